// HttpGet on WinINet: root, connection and request handles, closed in that
// order's reverse before it returns.
#include "common/http_get.h"

#include <windows.h>
#include <wininet.h>

#include <vector>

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

// Wipes a header text that may hold credentials when it goes out of scope.
struct WipedText {
    std::wstring text;
    ~WipedText() { SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t)); }
};

void SetTimeout(HINTERNET handle, DWORD option, unsigned ms) {
    DWORD value = ms;
    InternetSetOptionW(handle, option, &value, sizeof value);
}

void SetTransferTimeouts(HINTERNET handle, const HttpGetOptions& options) {
    SetTimeout(handle, INTERNET_OPTION_SEND_TIMEOUT,
               options.sendTimeoutMs ? options.sendTimeoutMs : options.receiveTimeoutMs);
    SetTimeout(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, options.receiveTimeoutMs);
    SetTimeout(handle, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, options.receiveTimeoutMs);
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

std::wstring QueryLocation(HINTERNET request) {
    DWORD bytes = 0;
    HttpQueryInfoW(request, HTTP_QUERY_LOCATION, nullptr, &bytes, nullptr);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0 || bytes > 16384) return {};
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, text.data(), &bytes, nullptr)) return {};
    return std::wstring(text.data());
}

// The address a Location header names, relative ones resolved against base.
std::wstring ResolveLocation(const std::wstring& base, const std::wstring& location) {
    DWORD size = 0;
    InternetCombineUrlW(base.c_str(), location.c_str(), nullptr, &size, ICU_NO_ENCODE);
    if (size == 0 || size > 16384) return {};
    std::vector<wchar_t> out(size + 1, L'\0');
    if (!InternetCombineUrlW(base.c_str(), location.c_str(), out.data(), &size, ICU_NO_ENCODE)) return {};
    return std::wstring(out.data());
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpGetResult Failed(HttpGetResult& result, DWORD error) {
    result.error = error;
    return result;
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
    if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
        return Failed(result, GetLastError() ? GetLastError() : ERROR_INTERNET_INVALID_URL);
    if ((parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) || !parts.lpszHostName ||
        parts.dwHostNameLength == 0)
        return Failed(result, ERROR_INTERNET_INVALID_URL);
    const bool https = parts.nScheme == INTERNET_SCHEME_HTTPS;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.lpszUrlPath ? parts.dwUrlPathLength : 0);
    if (parts.lpszExtraInfo) target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty() || target[0] != L'/') target.insert(0, L"/");
    const INTERNET_PORT port = parts.nPort ? parts.nPort : (https ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);

    InternetHandle root(InternetOpenW(L"Quavelle/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!root.handle) return Failed(result, GetLastError());
    InternetHandle session(
        InternetConnectW(root.handle, host.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!session.handle) return Failed(result, GetLastError());
    // The time-outs go on every handle: Wine hands those of the connection
    // handle on to its requests, those of the root handle reach the connect.
    for (HINTERNET h : {root.handle, session.handle}) {
        SetTimeout(h, INTERNET_OPTION_CONNECT_TIMEOUT, options.connectTimeoutMs);
        SetTransferTimeouts(h, options);
        DWORD retries = 1;
        InternetSetOptionW(h, INTERNET_OPTION_CONNECT_RETRIES, &retries, sizeof retries);
    }

    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI;
    if (https) flags |= INTERNET_FLAG_SECURE;
    if (!options.followRedirects) flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
    if (!options.cookies) flags |= INTERNET_FLAG_NO_COOKIES;
    if (!options.winInetAuthentication) flags |= INTERNET_FLAG_NO_AUTH;
    InternetHandle request(
        HttpOpenRequestW(session.handle, L"GET", target.c_str(), nullptr, nullptr, nullptr, flags, 0));
    if (!request.handle) return Failed(result, GetLastError());
    SetTransferTimeouts(request.handle, options);
    {
        // One Accept line: an Accept of the caller's joins the general one.
        WipedText headers{(options.acceptAnyType ? L"Accept: */*\r\n" : L"") + options.extraHeaders};
        if (!headers.text.empty())
            HttpAddRequestHeadersW(request.handle, headers.text.c_str(), static_cast<DWORD>(headers.text.size()),
                                   HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA);
    }
    if (!HttpSendRequestW(request.handle, nullptr, 0, nullptr, 0)) return Failed(result, GetLastError());
    result.status = QueryStatus(request.handle);
    if (result.status <= 0) return Failed(result, ERROR_HTTP_INVALID_SERVER_RESPONSE);  // no status line
    if (!options.followRedirects && IsRedirect(result.status)) {
        result.location = ResolveLocation(url, QueryLocation(request.handle));
        if (!result.location.empty()) {
            result.outcome = HttpOutcome::Redirected;
            return result;
        }
    }
    if (options.onStatus && !options.onStatus(result.status)) {
        result.outcome = HttpOutcome::Stopped;
        return result;
    }
    const long long declared = QueryContentLength(request.handle);

    char block[kReadBlockBytes];
    for (;;) {
        if (GetTickCount64() > deadline) {
            result.outcome = HttpOutcome::TimedOut;
            result.error = ERROR_INTERNET_TIMEOUT;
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
        if (result.bodyBytes + read > options.maxBodyBytes) {
            result.outcome = HttpOutcome::TooLarge;
            return result;
        }
        result.bodyBytes += read;
        if (!options.onBody) {
            result.body.append(block, read);
        } else if (!options.onBody(block, read)) {
            result.outcome = HttpOutcome::Stopped;
            return result;
        }
    }
    // A connection that closes before the declared length is a broken transfer.
    const bool shortBody = declared >= 0 && static_cast<long long>(result.bodyBytes) < declared;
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
