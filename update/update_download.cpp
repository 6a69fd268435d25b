// The update download: temporary names, the GET into a file and the digest
// check that decides whether the file may ever run.
#include "update/update_download.h"

#include <windows.h>

#include <cstdio>

#include "common/file_sha256.h"
#include "common/http/http_request.h"
#include "common/text_conversion.h"
#include "speech/log.h"

// Fetches an update into a uniquely named temporary file and keeps it only when its digest
// matches. DownloadUpdateFile empties the suffix, records which kind of file is coming, builds the
// target path and hands it to HttpDownloadToFile, then judges the status and the digest itself.
// The suffix outlives the download: until the next one starts, the path functions return the same
// names, so the finished file can be found again. A broken transfer is deleted by
// HttpDownloadToFile, a whole but unacceptable file by DownloadUpdateFile.
bool UpdateIsInstaller = false;

namespace {

// The download thread writes it, the UI thread reads it after
// MSG_INSTALL_UPDATE; one download at a time.
std::wstring UpdateFileSuffix;

// Installers and archives of this program are far smaller; past this an
// endless body stops instead of filling the disk.
constexpr uint64_t kMaxDownloadBytes = 1ull << 30;
// A slow line still gets through in this time; the user may cancel sooner.
constexpr unsigned kDownloadLimitMs = 60 * 60 * 1000;

std::wstring TempFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    // GetTempPathW returns the length without the terminator, or the size it needs when the buffer
    // is too small, so a count above MAX_PATH is a failure. The path ends in a backslash; names
    // are appended directly.
    return n > 0 && n <= MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

} // namespace

std::wstring GetUpdateFileSuffix() {
    if (UpdateFileSuffix.empty()) {
        wchar_t text[32] = {};
        // At most 16 and 8 hex digits, which fit the 32 characters with their terminator. Tick
        // count 4096 and process id 255 give "1000ff".
        swprintf(text, 32, L"%llx%x", static_cast<unsigned long long>(GetTickCount64()),
                 static_cast<unsigned>(GetCurrentProcessId()));
        UpdateFileSuffix = text;
    }
    return UpdateFileSuffix;
}

std::wstring GetInstallerTempPath() { return TempFolder() + L"Quavelle-Setup-" + GetUpdateFileSuffix() + L".exe"; }
std::wstring GetZipTempPath() { return TempFolder() + L"Quavelle-update-" + GetUpdateFileSuffix() + L".zip"; }

bool HttpDownloadToFile(const std::wstring& url, const std::wstring& file, const UpdateProgressFn& progress,
                        int redirectsLeft, unsigned* status, HttpCancel* cancel) {
    *status = 0;
    HANDLE out = INVALID_HANDLE_VALUE;
    bool writeFailed = false;
    uint64_t received = 0, total = 0;
    HttpRequest request = WinHttpsRequest(url);
    request.maxRedirects = redirectsLeft;
    request.maxBodyBytes = kMaxDownloadBytes;
    request.totalTimeoutMs = kDownloadLimitMs;
    request.cancel = cancel;
    request.onHead = [&](const HttpHead& head) {
        total = head.length > 0 ? static_cast<uint64_t>(head.length) : 0;
        return true;
    };
    request.onBody = [&](const char* data, size_t size) {
        // The file is created at the first block, so an answer without a body leaves an existing
        // file untouched.
        if (out == INVALID_HANDLE_VALUE) {
            out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (out == INVALID_HANDLE_VALUE) {
                writeFailed = true;
                return false;
            }
        }
        DWORD written = 0;
        // A short write counts as a failure too.
        if (!WriteFile(out, data, static_cast<DWORD>(size), &written, nullptr) || written != size) {
            writeFailed = true;
            return false;
        }
        received += size;
        return progress ? progress(received, total) : true;
    };
    const HttpResult result = HttpFetch(request);
    bool flushed = true;
    // The handle is closed before DeleteFileW, which its share mode of 0 would make fail; out
    // keeps its value and still tells below that the file was created.
    if (out != INVALID_HANDLE_VALUE) {
        flushed = FlushFileBuffers(out) != FALSE;
        CloseHandle(out);
    }
    *status = static_cast<unsigned>(result.head.status);
    bool ok = result.outcome == HttpOutcome::Complete && !writeFailed && flushed && received > 0;
    if (!ok) {
        LogPrintf("Update", "download failed: %s%s", result.failure.c_str(), writeFailed ? " (file not written)" : "");
        if (out != INVALID_HANDLE_VALUE) DeleteFileW(file.c_str());
    }
    return ok;
}

bool DownloadUpdateFile(const std::string& url, bool installer, const std::string& expectedSha256,
                        const UpdateProgressFn& progress, HttpCancel* cancel) {
    // Must precede the path call, which would otherwise reuse the last download's name.
    UpdateFileSuffix.clear();
    UpdateIsInstaller = installer;
    std::wstring target = installer ? GetInstallerTempPath() : GetZipTempPath();
    if (expectedSha256.size() != 64) {
        // Downloaded code is never run unchecked.
        LogPrintf("Update", "the release lists no SHA-256 digest for the download: refused");
        return false;
    }
    unsigned status = 0;
    if (!HttpDownloadToFile(Utf8ToWide(url), target, progress, 5, &status, cancel)) return false;
    // The transfer also succeeds for an error page with a body, so the status is judged here.
    if (status != 200) {
        LogPrintf("Update", "download answered with status %u", status);
        DeleteFileW(target.c_str());
        return false;
    }
    std::string actual = FileSha256Hex(target);
    if (actual != expectedSha256) {
        LogPrintf("Update", "download does not match its published digest: deleted");
        DeleteFileW(target.c_str());
        return false;
    }
    return true;
}
