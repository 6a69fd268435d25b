// The worker's transfer: WinINet follows redirects itself (http and https
// only); the time-outs go on the root handle, which hands them to the
// connection.
#include "online/download_transfer.h"

#include <wininet.h>

#include <cwchar>

#include "online/podcast_feed.h"

namespace {

constexpr DWORD kChunkBytes = 8192;

void SetTimeout(HINTERNET handle, DWORD option, unsigned ms) {
    DWORD value = ms;
    InternetSetOptionW(handle, option, &value, sizeof value);
}

// The announced body length; -1 when the answer gives none.
long long ContentLength(HINTERNET request) {
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) return -1;
    wchar_t* end = nullptr;
    const long long n = std::wcstoll(text, &end, 10);
    return end != text && n >= 0 ? n : -1;
}

DWORD StatusCode(HINTERNET request) {
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) return 0;
    return status;
}

// Writes the body of a 2xx answer to `part`; false for anything less.
bool Transfer(const std::wstring& url, const std::wstring& part, HINTERNET root, const DownloadCancel& cancel) {
    HINTERNET request = InternetOpenUrlW(root, url.c_str(), nullptr, 0,
                                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                                             INTERNET_FLAG_NO_COOKIES,
                                         0);
    if (!request) return false;
    if (cancel.requested) {
        InternetCloseHandle(request);
        return false;
    }
    const DWORD status = StatusCode(request);
    const long long announced = ContentLength(request);
    HANDLE file = INVALID_HANDLE_VALUE;
    if (status >= 200 && status <= 299)
        file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    long long received = 0;
    char chunk[kChunkBytes];
    while (ok) {
        // A read waits until its whole chunk has arrived: take what is there,
        // so a cancelled job notices soon even on a slow connection.
        DWORD available = 0, read = 0;
        if (!InternetQueryDataAvailable(request, &available, 0, 0)) {
            ok = false;
            break;
        }
        if (available > 0 &&
            !InternetReadFile(request, chunk, available < kChunkBytes ? available : kChunkBytes, &read)) {
            ok = false;
            break;
        }
        if (cancel.requested) {
            ok = false;
            break;
        }
        if (read == 0) break;
        DWORD written = 0;
        if (!WriteFile(file, chunk, read, &written, nullptr) || written != read) {
            ok = false;
            break;
        }
        received += read;
    }
    // A connection that ends early reads as an end of body: only the count tells.
    if (ok && (received == 0 || (announced >= 0 && received != announced))) ok = false;
    if (file != INVALID_HANDLE_VALUE && !CloseHandle(file)) ok = false;
    InternetCloseHandle(request);
    return ok;
}

} // namespace

std::wstring PartFilePath(const std::wstring& path) { return path + L".part"; }

bool DownloadToFile(const std::wstring& url, const std::wstring& path, DownloadCancel& cancel,
                    const TransferLimits& limits) {
    if (!IsHttpAddress(url) || path.empty() || cancel.requested) return false;
    const size_t slash = path.rfind(L'\\');
    if (slash != std::wstring::npos && slash > 0) CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);

    HINTERNET root = InternetOpenW(L"Quavelle/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!root) return false;
    SetTimeout(root, INTERNET_OPTION_CONNECT_TIMEOUT, limits.connectTimeoutMs);
    SetTimeout(root, INTERNET_OPTION_SEND_TIMEOUT, limits.sendTimeoutMs);
    SetTimeout(root, INTERNET_OPTION_RECEIVE_TIMEOUT, limits.receiveTimeoutMs);
    SetTimeout(root, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, limits.receiveTimeoutMs);
    const std::wstring part = PartFilePath(path);
    const bool ok = Transfer(url, part, root, cancel);
    InternetCloseHandle(root);
    if (ok && !cancel.requested && MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    DeleteFileW(part.c_str());
    return false;
}
