// The worker's transfer on the request core's whole-body GET
// (common/http/whole_body.h), which follows redirects by hand (at most five,
// http and https only). No limit on the whole transfer or its size: an
// episode may be long and the line slow; the time-outs bound every silence
// and the user can cancel.
#include "online/download_transfer.h"

#include <climits>
#include <cstdint>
#include <cwctype>

#include "common/http/whole_body.h"
#include "common/text_conversion.h"
#include "online/podcast_feed.h"
#include "speech/log.h"

namespace {

constexpr size_t kReadBlockBytes = 8192;

std::string WithError(const std::string& what, unsigned long error) {
    return what + " (error " + std::to_string(error) + ")";
}

// The part file, kept across the requests (and attempts) that complete it.
// While it is marked, closing its last handle removes it: a worker that the
// exit cannot stop in time (a read that waits for a silent server outlives
// the closing of its request under Wine) leaves nothing behind when the
// process ends.
class PartFile final : public HttpBodyStore {
public:
    explicit PartFile(std::wstring path) : path_(std::move(path)) {}
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile() { Remove(); }

    // Opens it; with `continued`, what an earlier download left is kept.
    bool Open(bool continued) {
        file_ = CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                            continued ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) return Failed();
        LARGE_INTEGER size = {};
        if (!GetFileSizeEx(file_, &size) || !SetFilePointerEx(file_, LARGE_INTEGER{}, nullptr, FILE_END)) return Failed();
        size_ = static_cast<uint64_t>(size.QuadPart);
        return MarkForRemoval(true) || Failed();
    }
    uint64_t Size() const override { return size_; }
    bool Restart() override {
        if (!SetFilePointerEx(file_, LARGE_INTEGER{}, nullptr, FILE_BEGIN) || !SetEndOfFile(file_)) return Failed();
        size_ = 0;
        return true;
    }
    bool Append(const char* data, size_t size) override {
        DWORD done = 0;
        if (!WriteFile(file_, data, static_cast<DWORD>(size), &done, nullptr) || done != size) {
            writeFailed_ = true;
            return Failed();
        }
        size_ += size;
        return true;
    }
    // Closes it and leaves it on the disk.
    bool Keep() {
        if (file_ == INVALID_HANDLE_VALUE || !MarkForRemoval(false)) return false;
        const bool closed = CloseHandle(file_) != 0;
        file_ = INVALID_HANDLE_VALUE;
        return closed || Failed();
    }
    // Closes and removes it.
    void Remove() {
        if (file_ == INVALID_HANDLE_VALUE) return;
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        DeleteFileW(path_.c_str());
    }
    unsigned long Error() const { return error_; }
    bool WriteFailed() const { return writeFailed_; }

private:
    bool MarkForRemoval(bool remove) {
        FILE_DISPOSITION_INFO disposition = {};
        disposition.DeleteFile = remove ? TRUE : FALSE;
        return SetFileInformationByHandle(file_, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    }
    bool Failed() {
        error_ = GetLastError();
        return false;
    }

    std::wstring path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    uint64_t size_ = 0;
    unsigned long error_ = 0;
    bool writeFailed_ = false;
};

// "text/html", whatever its parameters and case: a web page (a server's
// error or sign-in page) where a media file was linked.
bool IsWebPage(const std::wstring& contentType) {
    std::wstring type = contentType.substr(0, contentType.find(L';'));
    while (!type.empty() && (type.back() == L' ' || type.back() == L'\t')) type.pop_back();
    const size_t start = type.find_first_not_of(L" \t");
    type.erase(0, start == std::wstring::npos ? type.size() : start);
    for (wchar_t& c : type) c = static_cast<wchar_t>(std::towlower(c));
    return type == L"text/html";
}

// Why a fetch did not bring the whole body, for the log.
std::string WhyNotWhole(const WholeBodyResult& fetched, const std::string& refusal, const PartFile& part) {
    if (!refusal.empty()) return refusal;
    if (part.WriteFailed()) return WithError("the file could not be written", part.Error());
    return fetched.failure;  // "no answer (error n)", "cut off after n bytes", ...
}

// Waits before the next attempt; false when cancelled meanwhile.
bool WaitToRetry(DownloadCancel& cancel, unsigned ms) {
    if (cancel.request.Event()) WaitForSingleObject(static_cast<HANDLE>(cancel.request.Event()), ms);
    return !cancel.requested;
}

} // namespace

std::wstring PartFilePath(const std::wstring& path) { return path + L".part"; }

DownloadResult DownloadToFile(const std::wstring& url, const std::wstring& path, DownloadCancel& cancel,
                              DownloadResume* resume, const TransferLimits& limits) {
    DownloadResult result;
    std::wstring validator = resume ? resume->validator : L"";
    if (resume) resume->validator.clear();
    const auto failed = [&](std::string why) {
        result.failure = std::move(why);
        LogPrintf("Downloads", "%s failed: %s", WideToUtf8(url).c_str(), result.failure.c_str());
        return result;
    };
    if (!IsHttpAddress(url) || path.empty()) return failed("not an http or https address");
    if (cancel.requested) return failed("cancelled");
    const size_t slash = path.rfind(L'\\');
    if (slash != std::wstring::npos && slash > 0) CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);

    PartFile part(PartFilePath(path));
    if (!part.Open(!validator.empty())) return failed(WithError("the part file could not be made", part.Error()));
    if (part.Size() == 0) validator.clear();

    HttpRequest request;
    request.url = url;
    request.connectTimeoutMs = limits.connectTimeoutMs;
    request.receiveTimeoutMs = limits.receiveTimeoutMs;
    request.sendTimeoutMs = limits.sendTimeoutMs;
    request.totalTimeoutMs = UINT_MAX;
    request.maxBodyBytes = UINT64_MAX;
    request.readBlockBytes = kReadBlockBytes;
    request.cookies = false;
    request.cancel = &cancel.request;
    std::string refusal;
    request.onHead = [&](const HttpHead& head) {
        if (cancel.requested) {
            refusal = "cancelled";
        } else if (head.status < 200 || head.status > 299) {
            refusal = "refused by the server: status " + std::to_string(head.status);
        } else if (IsWebPage(head.contentType)) {
            refusal = "not a media file: " + WideToUtf8(head.contentType);
        }
        return refusal.empty();
    };

    WholeBodyResult fetched;
    for (int attempt = 1;; ++attempt) {
        refusal.clear();
        fetched = FetchWholeBody(request, part, validator);
        if (cancel.requested) return failed("cancelled");
        if (fetched.whole) break;
        if (!fetched.cut || attempt > 1) break;
        const std::string from = fetched.resumable ? " from byte " + std::to_string(part.Size()) : "";
        LogPrintf("Downloads", "%s: %s; trying again%s", WideToUtf8(url).c_str(), fetched.failure.c_str(), from.c_str());
        if (!WaitToRetry(cancel, limits.retryWaitMs)) return failed("cancelled");
        validator = fetched.resumable ? fetched.validator : L"";
    }
    if (!fetched.whole) {
        const std::string why = WhyNotWhole(fetched, refusal, part);
        // Kept for the next attempt, which goes on from its end.
        if (fetched.resumable && resume && part.Keep()) resume->validator = fetched.validator;
        return failed(why);
    }
    if (part.Size() == 0) return failed("no bytes");
    if (!part.Keep()) return failed(WithError("the file could not be written", part.Error()));
    if (cancel.requested) {
        DeleteFileW(PartFilePath(path).c_str());
        return failed("cancelled");
    }
    if (!MoveFileExW(PartFilePath(path).c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const unsigned long error = GetLastError();
        DeleteFileW(PartFilePath(path).c_str());
        return failed(WithError("the file could not be named", error));
    }
    result.ok = true;
    return result;
}
