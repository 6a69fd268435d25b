// The worker's transfer on the shared bounded GET (common/http_get.h), which
// follows redirects by hand (at most five, http and https only). No limit on
// the whole transfer or its size: an episode may be long and the line slow;
// the time-outs bound every silence and the user can cancel.
#include "online/download_transfer.h"

#include <climits>
#include <cstdint>

#include "common/http_get.h"
#include "online/podcast_feed.h"

namespace {

// While a part file is marked, closing its last handle removes it: a worker
// that the exit cannot stop in time (a read that waits for a silent server
// outlives the closing of its request under Wine) leaves nothing behind
// when the process ends.
bool MarkForRemoval(HANDLE file, bool remove) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Writes the body of a 2xx answer to `part`; false for anything less.
bool Transfer(const std::wstring& url, const std::wstring& part, DownloadCancel& cancel,
              const TransferLimits& limits) {
    HANDLE file = INVALID_HANDLE_VALUE;
    bool written = true;
    HttpGetOptions options;
    options.connectTimeoutMs = limits.connectTimeoutMs;
    options.receiveTimeoutMs = limits.receiveTimeoutMs;
    options.sendTimeoutMs = limits.sendTimeoutMs;
    options.totalTimeoutMs = UINT_MAX;
    options.maxBodyBytes = SIZE_MAX;
    options.cookies = false;
    // Asked as HTTP/1.0, a server gives the length or closes: a chunked body's
    // end cannot be checked under Wine (see common/http_get.h).
    options.http10 = true;
    options.cancel = &cancel.request;
    options.onStatus = [&](int status) {
        if (cancel.requested || status < 200 || status > 299) return false;
        file = CreateFileW(part.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        MarkForRemoval(file, true);
        return true;
    };
    options.onBody = [&](const char* data, size_t size) {
        if (cancel.requested) return false;
        DWORD done = 0;
        written = WriteFile(file, data, static_cast<DWORD>(size), &done, nullptr) && done == size;
        return written;
    };
    const HttpGetResult result = HttpGet(url, options);
    // Kept only when the body is known whole, by its announced length. A
    // connection that just ends, or chunks whose end cannot be checked, may
    // have cut it.
    bool ok = result.outcome == HttpOutcome::Complete && result.whole && result.bodyBytes > 0 && written &&
              !cancel.requested;
    if (file != INVALID_HANDLE_VALUE && ok && !MarkForRemoval(file, false)) ok = false;
    if (file != INVALID_HANDLE_VALUE && !CloseHandle(file)) ok = false;
    return ok;
}

} // namespace

std::wstring PartFilePath(const std::wstring& path) { return path + L".part"; }

bool DownloadToFile(const std::wstring& url, const std::wstring& path, DownloadCancel& cancel,
                    const TransferLimits& limits) {
    if (!IsHttpAddress(url) || path.empty() || cancel.requested) return false;
    const size_t slash = path.rfind(L'\\');
    if (slash != std::wstring::npos && slash > 0) CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);

    const std::wstring part = PartFilePath(path);
    const bool ok = Transfer(url, part, cancel, limits);
    if (ok && !cancel.requested && MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    DeleteFileW(part.c_str());
    return false;
}
