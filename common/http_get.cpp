// HttpGet on WinINet: root, connection and request handles, closed in that
// order's reverse before it returns.
#include "common/http_get.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <vector>

#include "common/text_conversion.h"

namespace {

constexpr DWORD kReadBlockBytes = 4096;

// A handle a canceller may close first; it is closed once, by whoever lets
// go of it first.
struct InternetHandle {
    HINTERNET handle = nullptr;
    HttpCancel* cancel = nullptr;
    InternetHandle(HINTERNET h, HttpCancel* c) : handle(h), cancel(c) {
        if (handle && cancel && !cancel->Hold(handle)) {
            InternetCloseHandle(handle);
            handle = nullptr;
        }
    }
    ~InternetHandle() {
        if (handle && (!cancel || cancel->Release(handle))) InternetCloseHandle(handle);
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

// The waits of a request, none longer than what is left of the whole
// request's limit: each step's own time-out would otherwise let the last
// step run on past it.
struct StepTimeouts {
    unsigned connect, send, receive;
};

StepTimeouts Within(const HttpGetOptions& options, ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    const unsigned left = now >= deadline ? 1u : static_cast<unsigned>(std::min<ULONGLONG>(deadline - now, 0x7fffffff));
    const unsigned send = options.sendTimeoutMs ? options.sendTimeoutMs : options.receiveTimeoutMs;
    return {std::min(options.connectTimeoutMs, left), std::min(send, left), std::min(options.receiveTimeoutMs, left)};
}

void SetTransferTimeouts(HINTERNET handle, const StepTimeouts& t) {
    SetTimeout(handle, INTERNET_OPTION_SEND_TIMEOUT, t.send);
    SetTimeout(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, t.receive);
    SetTimeout(handle, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, t.receive);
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

void HttpCancel::Cancel() {
    std::lock_guard<std::mutex> guard(lock_);
    cancelled_ = true;
    // The request first: closing it ends a read that waits for the server.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) InternetCloseHandle(static_cast<HINTERNET>(*it));
    held_.clear();
}

bool HttpCancel::Cancelled() {
    std::lock_guard<std::mutex> guard(lock_);
    return cancelled_;
}

bool HttpCancel::Hold(void* handle) {
    std::lock_guard<std::mutex> guard(lock_);
    if (cancelled_) return false;
    held_.push_back(handle);
    return true;
}

bool HttpCancel::Release(void* handle) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (*it != handle) continue;
        held_.erase(it);
        return true;
    }
    return false;
}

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

    // A cancelled request's handles are closed and may soon name another
    // request's: nothing touches them once the cancel is seen.
    HttpCancel* const cancel = options.cancel;
    const auto cancelled = [&] { return cancel && cancel->Cancelled(); };
    const auto stopped = [&] {
        result.outcome = HttpOutcome::Stopped;
        return result;
    };
    if (cancelled()) return stopped();
    InternetHandle root(InternetOpenW(L"Quavelle/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0), cancel);
    if (!root.handle) return cancelled() ? stopped() : Failed(result, GetLastError());
    InternetHandle session(
        InternetConnectW(root.handle, host.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0), cancel);
    if (!session.handle) return cancelled() ? stopped() : Failed(result, GetLastError());
    // The time-outs go on every handle: Wine hands those of the connection
    // handle on to its requests, those of the root handle reach the connect.
    for (HINTERNET h : {root.handle, session.handle}) {
        DWORD retries = 1;
        InternetSetOptionW(h, INTERNET_OPTION_CONNECT_RETRIES, &retries, sizeof retries);
    }

    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI;
    if (https) flags |= INTERNET_FLAG_SECURE;
    if (!options.followRedirects) flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
    if (!options.cookies) flags |= INTERNET_FLAG_NO_COOKIES;
    if (!options.winInetAuthentication) flags |= INTERNET_FLAG_NO_AUTH;
    InternetHandle request(
        HttpOpenRequestW(session.handle, L"GET", target.c_str(), nullptr, nullptr, nullptr, flags, 0), cancel);
    if (!request.handle) return cancelled() ? stopped() : Failed(result, GetLastError());
    {
        // Each line on its own, an Accept of the caller's after the general one.
        WipedText headers{(options.acceptAnyType ? L"Accept: */*\r\n" : L"") + options.extraHeaders};
        if (!headers.text.empty())
            HttpAddRequestHeadersW(request.handle, headers.text.c_str(), static_cast<DWORD>(headers.text.size()),
                                   HTTP_ADDREQ_FLAG_ADD);
    }
    if (cancelled()) return stopped();
    const StepTimeouts opening = Within(options, deadline);
    for (HINTERNET h : {root.handle, session.handle, request.handle}) {
        SetTimeout(h, INTERNET_OPTION_CONNECT_TIMEOUT, opening.connect);
        SetTransferTimeouts(h, opening);
    }
    if (!HttpSendRequestW(request.handle, nullptr, 0, nullptr, 0))
        return cancelled() ? stopped() : Failed(result, GetLastError());
    if (cancelled()) return stopped();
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
        if (cancelled()) return stopped();
        SetTransferTimeouts(request.handle, Within(options, deadline));
        if (!InternetQueryDataAvailable(request.handle, &available, 0, 0)) {
            if (cancelled()) return stopped();
            result.outcome = GetTickCount64() >= deadline ? HttpOutcome::TimedOut : HttpOutcome::Broken;
            if (result.outcome == HttpOutcome::TimedOut) result.error = ERROR_INTERNET_TIMEOUT;
            return result;
        }
        DWORD read = 0;
        const DWORD want = available == 0 ? 1 : (available < kReadBlockBytes ? available : kReadBlockBytes);
        if (cancelled()) return stopped();
        if (!InternetReadFile(request.handle, block, want, &read)) {
            if (cancelled()) return stopped();
            result.outcome = GetTickCount64() >= deadline ? HttpOutcome::TimedOut : HttpOutcome::Broken;
            if (result.outcome == HttpOutcome::TimedOut) result.error = ERROR_INTERNET_TIMEOUT;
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
