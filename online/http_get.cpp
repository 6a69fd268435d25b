// HttpGet on WinINet: root, connection and request handles, closed in that
// order's reverse before it returns.
#include "online/http_get.h"

#include <windows.h>
#include <wininet.h>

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

    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return result;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return result;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    InternetHandle root(InternetOpenW(L"Quavelle/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!root.handle) return result;
    // The time-outs go on the connection handle: Wine hands only those on to
    // its requests (those of the root handle reach the connect alone).
    InternetHandle session(InternetConnectW(root.handle, host.c_str(), parts.nPort, nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0));
    if (!session.handle) return result;
    for (HINTERNET h : {root.handle, session.handle}) {
        SetTimeout(h, INTERNET_OPTION_CONNECT_TIMEOUT, options.connectTimeoutMs);
        SetTimeout(h, INTERNET_OPTION_SEND_TIMEOUT, options.receiveTimeoutMs);
        SetTimeout(h, INTERNET_OPTION_RECEIVE_TIMEOUT, options.receiveTimeoutMs);
        SetTimeout(h, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, options.receiveTimeoutMs);
        DWORD retries = 1;
        InternetSetOptionW(h, INTERNET_OPTION_CONNECT_RETRIES, &retries, sizeof retries);
    }

    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
    InternetHandle request(
        HttpOpenRequestW(session.handle, L"GET", target.c_str(), nullptr, nullptr, nullptr, flags, 0));
    if (!request.handle) return result;
    // One Accept line: an Accept of the caller's joins the general one.
    const std::wstring headers = L"Accept: */*\r\n" + options.extraHeaders;
    HttpAddRequestHeadersW(request.handle, headers.c_str(), static_cast<DWORD>(headers.size()),
                           HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA);
    if (!HttpSendRequestW(request.handle, nullptr, 0, nullptr, 0)) return result;
    result.status = QueryStatus(request.handle);
    if (result.status <= 0) return result;  // no status line: no answer
    const long long declared = QueryContentLength(request.handle);

    char block[kReadBlockBytes];
    for (;;) {
        if (GetTickCount64() > deadline) {
            result.outcome = HttpOutcome::TimedOut;
            return result;
        }
        // Only what has arrived, so a trickling body cannot hold one read
        // for long past the deadline (a full block would wait to be filled).
        DWORD available = 0;
        if (!InternetQueryDataAvailable(request.handle, &available, 0, 0)) {
            result.outcome = HttpOutcome::Broken;
            return result;
        }
        DWORD read = 0;
        const DWORD want = available == 0 ? 1 : (available < kReadBlockBytes ? available : kReadBlockBytes);
        if (!InternetReadFile(request.handle, block, want, &read)) {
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
