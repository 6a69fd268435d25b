// HttpGet on WinINet. The time-outs are set on the root handle, where WinINet
// (Wine's too) hands them to the connection of each request.
#include "online/http_get.h"

#include <windows.h>
#include <wininet.h>

#include <cwctype>

#include "common/text_conversion.h"

namespace {

constexpr DWORD kReadBlockBytes = 4096;

struct InternetHandle {
    HINTERNET handle = nullptr;
    explicit InternetHandle(HINTERNET h) : handle(h) {}
    ~InternetHandle() {
        if (handle) InternetCloseHandle(handle);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
};

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= text.size() || std::towlower(text[i]) != prefix[i]) return false;
    }
    return true;
}

void SetTimeout(HINTERNET handle, DWORD option, unsigned ms) {
    DWORD value = ms;
    InternetSetOptionW(handle, option, &value, sizeof value);
}

int QueryStatus(HINTERNET request) {
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) return 0;
    return static_cast<int>(status);
}

// The declared body length; -1 when the answer has none.
long long QueryContentLength(HINTERNET request) {
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) return -1;
    wchar_t* end = nullptr;
    const long long n = wcstoll(text, &end, 10);
    return end != text && n >= 0 ? n : -1;
}

}  // namespace

HttpGetResult HttpGet(const std::wstring& url, const HttpGetOptions& options) {
    HttpGetResult result;
    const ULONGLONG deadline = GetTickCount64() + options.totalTimeoutMs;
    InternetHandle root(InternetOpenW(L"Quavelle/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!root.handle) return result;
    SetTimeout(root.handle, INTERNET_OPTION_CONNECT_TIMEOUT, options.connectTimeoutMs);
    SetTimeout(root.handle, INTERNET_OPTION_SEND_TIMEOUT, options.receiveTimeoutMs);
    SetTimeout(root.handle, INTERNET_OPTION_RECEIVE_TIMEOUT, options.receiveTimeoutMs);
    SetTimeout(root.handle, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, options.receiveTimeoutMs);
    DWORD retries = 1;
    InternetSetOptionW(root.handle, INTERNET_OPTION_CONNECT_RETRIES, &retries, sizeof retries);

    const std::wstring headers = L"Accept: */*\r\n" + options.extraHeaders;
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI;
    if (StartsWithNoCase(url, L"https://")) flags |= INTERNET_FLAG_SECURE;
    InternetHandle request(InternetOpenUrlW(root.handle, url.c_str(), headers.c_str(),
                                            static_cast<DWORD>(headers.size()), flags, 0));
    if (!request.handle) return result;
    result.status = QueryStatus(request.handle);
    const long long declared = QueryContentLength(request.handle);

    char block[kReadBlockBytes];
    for (;;) {
        if (GetTickCount64() > deadline) {
            result.outcome = HttpOutcome::TimedOut;
            return result;
        }
        DWORD read = 0;
        if (!InternetReadFile(request.handle, block, kReadBlockBytes, &read)) {
            result.outcome = HttpOutcome::Broken;
            return result;
        }
        if (read == 0) break;
        if (result.body.size() + read > options.maxBodyBytes) {
            result.outcome = HttpOutcome::TooLarge;
            return result;
        }
        result.body.append(block, read);
    }
    // A connection that closes before the declared length is a broken transfer.
    const bool shortBody = declared >= 0 && static_cast<long long>(result.body.size()) < declared;
    result.outcome = shortBody ? HttpOutcome::Broken : HttpOutcome::Complete;
    return result;
}

std::wstring HttpGetText(const std::wstring& url, const std::wstring& extraHeaders) {
    HttpGetOptions options;
    options.extraHeaders = extraHeaders;
    HttpGetResult result = HttpGet(url, options);
    if (result.outcome != HttpOutcome::Complete || result.body.empty()) return {};
    return Utf8ToWide(result.body);
}
