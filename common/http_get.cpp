// HttpGet on WinINet. Each hop runs on a thread of its own (see the header):
// root, connection and request handles, closed in that order's reverse once
// the hop has published its answer.
#include "common/http_get.h"

#include <windows.h>
#include <wininet.h>

#include <process.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "common/text_conversion.h"

namespace {

constexpr DWORD kReadBlockBytes = 4096;

constexpr int kMaxRedirects = 5;
// How long past its deadline the caller waits for the hop's own answer,
// which says more than "out of time" (the hop's waits end by the deadline).
constexpr ULONGLONG kDeadlineGraceMs = 500;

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

// The declared body length; -1 when the answer has none or it is not a number.
long long QueryContentLength(HINTERNET request) {
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) return -1;
    wchar_t* end = nullptr;
    const long long n = wcstoll(text, &end, 10);
    while (end && (*end == L' ' || *end == L'\t')) ++end;
    return end != text && end && *end == L'\0' && text[0] >= L'0' && text[0] <= L'9' ? n : -1;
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

// The answer names a transfer coding (chunked or another): its declared
// length, if any, says nothing about the body.
bool HasTransferCoding(HINTERNET request) {
    wchar_t text[64] = {};
    DWORD size = sizeof text;
    return HttpQueryInfoW(request, HTTP_QUERY_TRANSFER_ENCODING, text, &size, nullptr) ||
           GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpGetResult Failed(HttpGetResult& result, DWORD error) {
    result.error = error;
    return result;
}

// What a hop's thread and its caller share. The caller may leave before the
// hop ends (deadline, cancel): then `abandoned` is set under `lock`, and the
// hop calls no callback and touches nothing of the caller's any more.
struct Hop {
    std::wstring url;
    HttpGetOptions options;  // a copy; its callbacks are called only under `lock`
    ULONGLONG deadline = 0;
    std::mutex lock;
    bool abandoned = false;
    std::atomic<bool> stop{false};  // the caller has gone or cancelled: end at the next step
    HANDLE done = nullptr;          // set once `result` is published
    HttpGetResult result;
    ~Hop() {
        if (done) CloseHandle(done);
    }
};

// The handles of a hop, closed only after it has published its answer:
// closing a request whose body is still coming reads the rest first.
struct HopHandles {
    // Declared in opening order, so they close in the reverse.
    std::unique_ptr<InternetHandle> root, session, request;
};

HttpGetResult RunHop(Hop& hop, HopHandles& handles) {
    HttpGetResult result;
    const HttpGetOptions& options = hop.options;
    const ULONGLONG deadline = hop.deadline;
    const std::wstring& url = hop.url;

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

    const auto stopped = [&] {
        result.outcome = HttpOutcome::Stopped;
        return result;
    };
    if (hop.stop) return stopped();
    handles.root = std::make_unique<InternetHandle>(
        InternetOpenW(L"Quavelle/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    HINTERNET root = handles.root->handle;
    if (!root) return Failed(result, GetLastError());
    handles.session = std::make_unique<InternetHandle>(
        InternetConnectW(root, host.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    HINTERNET session = handles.session->handle;
    if (!session) return Failed(result, GetLastError());
    // The time-outs go on every handle: Wine hands those of the connection
    // handle on to its requests, those of the root handle reach the connect.
    for (HINTERNET h : {root, session}) {
        DWORD retries = 1;
        InternetSetOptionW(h, INTERNET_OPTION_CONNECT_RETRIES, &retries, sizeof retries);
    }

    // Redirects are always ours: WinINet's have no hop limit under Wine.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                  INTERNET_FLAG_NO_AUTO_REDIRECT;
    if (https) flags |= INTERNET_FLAG_SECURE;
    if (!options.cookies) flags |= INTERNET_FLAG_NO_COOKIES;
    if (!options.winInetAuthentication) flags |= INTERNET_FLAG_NO_AUTH;
    handles.request = std::make_unique<InternetHandle>(
        HttpOpenRequestW(session, L"GET", target.c_str(), options.http10 ? L"HTTP/1.0" : nullptr, nullptr, nullptr,
                         flags, 0));
    HINTERNET request = handles.request->handle;
    if (!request) return Failed(result, GetLastError());
    {
        // Each line on its own, an Accept of the caller's after the general one.
        WipedText headers{(options.acceptAnyType ? L"Accept: */*\r\n" : L"") + options.extraHeaders};
        if (!headers.text.empty())
            HttpAddRequestHeadersW(request, headers.text.c_str(), static_cast<DWORD>(headers.text.size()),
                                   HTTP_ADDREQ_FLAG_ADD);
    }
    if (hop.stop) return stopped();
    const StepTimeouts opening = Within(options, deadline);
    for (HINTERNET h : {root, session, request}) {
        SetTimeout(h, INTERNET_OPTION_CONNECT_TIMEOUT, opening.connect);
        SetTransferTimeouts(h, opening);
    }
    if (!HttpSendRequestW(request, nullptr, 0, nullptr, 0)) return hop.stop ? stopped() : Failed(result, GetLastError());
    if (hop.stop) return stopped();
    result.status = QueryStatus(request);
    if (result.status <= 0) return Failed(result, ERROR_HTTP_INVALID_SERVER_RESPONSE);  // no status line
    if (IsRedirect(result.status)) {
        result.location = ResolveLocation(url, QueryLocation(request));
        if (!result.location.empty()) {
            result.outcome = HttpOutcome::Redirected;
            return result;
        }
    }
    // The callbacks run under the lock, and never once the caller has gone.
    const auto callerGone = [&] { return hop.abandoned || hop.stop; };
    if (options.onStatus) {
        std::lock_guard<std::mutex> guard(hop.lock);
        if (callerGone() || !options.onStatus(result.status)) return stopped();
    }
    const long long declared = HasTransferCoding(request) ? -1 : QueryContentLength(request);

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
        if (hop.stop) return stopped();
        SetTransferTimeouts(request, Within(options, deadline));
        if (!InternetQueryDataAvailable(request, &available, 0, 0)) {
            if (hop.stop) return stopped();
            result.outcome = GetTickCount64() >= deadline ? HttpOutcome::TimedOut : HttpOutcome::Broken;
            if (result.outcome == HttpOutcome::TimedOut) result.error = ERROR_INTERNET_TIMEOUT;
            return result;
        }
        DWORD read = 0;
        const DWORD want = available == 0 ? 1 : (available < kReadBlockBytes ? available : kReadBlockBytes);
        if (hop.stop) return stopped();
        if (!InternetReadFile(request, block, want, &read)) {
            if (hop.stop) return stopped();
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
            continue;
        }
        std::lock_guard<std::mutex> guard(hop.lock);
        if (callerGone() || !options.onBody(block, read)) return stopped();
    }
    // A connection that closes before the declared length is a broken
    // transfer. Only a declared length vouches for the end: WinINet's reading
    // of chunks under Wine cannot tell a terminating chunk from a bad one.
    const bool shortBody = declared >= 0 && static_cast<long long>(result.bodyBytes) < declared;
    result.outcome = shortBody ? HttpOutcome::Broken : HttpOutcome::Complete;
    result.whole = declared >= 0 && static_cast<long long>(result.bodyBytes) == declared;
    return result;
}

unsigned __stdcall HopThread(void* parameter) {
    std::shared_ptr<Hop> hop(std::move(*static_cast<std::shared_ptr<Hop>*>(parameter)));
    delete static_cast<std::shared_ptr<Hop>*>(parameter);
    HopHandles handles;
    HttpGetResult result;
    try {
        result = RunHop(*hop, handles);
    } catch (...) {
        result = HttpGetResult{};  // out of memory: no answer
    }
    {
        std::lock_guard<std::mutex> guard(hop->lock);
        hop->result = std::move(result);
    }
    SetEvent(hop->done);
    return 0;  // the handles close here, however long WinINet takes
}

// One hop on its own thread; the caller's wait ends with the hop's answer,
// the deadline or a cancel, whichever comes first.
HttpGetResult GetOneHop(const std::wstring& url, const HttpGetOptions& options, ULONGLONG deadline) {
    HttpGetResult result;
    HttpCancel* const cancel = options.cancel;
    if (cancel && cancel->Cancelled()) {
        result.outcome = HttpOutcome::Stopped;
        return result;
    }
    auto hop = std::make_shared<Hop>();
    hop->url = url;
    hop->options = options;
    hop->options.cancel = nullptr;
    hop->deadline = deadline;
    hop->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!hop->done) return Failed(result, GetLastError());
    auto* parameter = new std::shared_ptr<Hop>(hop);
    const uintptr_t thread = _beginthreadex(nullptr, 0, HopThread, parameter, 0, nullptr);
    if (thread == 0) {
        delete parameter;
        return Failed(result, ERROR_NOT_ENOUGH_MEMORY);
    }
    CloseHandle(reinterpret_cast<HANDLE>(thread));

    HANDLE waits[2] = {hop->done, cancel ? static_cast<HANDLE>(cancel->Event()) : nullptr};
    const DWORD count = cancel && cancel->Event() ? 2 : 1;
    DWORD woke = WAIT_TIMEOUT;
    for (;;) {
        const ULONGLONG now = GetTickCount64(), end = deadline + kDeadlineGraceMs;
        if (now >= end) break;
        const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(end - now, 0x7fffffff));
        woke = WaitForMultipleObjects(count, waits, FALSE, slice);
        if (woke != WAIT_TIMEOUT) break;
    }
    std::lock_guard<std::mutex> guard(hop->lock);
    if (woke == WAIT_OBJECT_0 || WaitForSingleObject(hop->done, 0) == WAIT_OBJECT_0) return std::move(hop->result);
    // Left to end on its own thread.
    hop->abandoned = true;
    hop->stop = true;
    if (woke == WAIT_OBJECT_0 + 1) {
        result.outcome = HttpOutcome::Stopped;
    } else {
        result.outcome = HttpOutcome::TimedOut;
        result.error = ERROR_INTERNET_TIMEOUT;
    }
    return result;
}

}  // namespace

HttpCancel::HttpCancel() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

HttpCancel::~HttpCancel() {
    if (event_) CloseHandle(static_cast<HANDLE>(event_));
}

void HttpCancel::Cancel() {
    cancelled_ = true;
    if (event_) SetEvent(static_cast<HANDLE>(event_));
}

HttpGetResult HttpGet(const std::wstring& firstUrl, const HttpGetOptions& options) {
    const ULONGLONG deadline = GetTickCount64() + options.totalTimeoutMs;
    std::wstring url = firstUrl;
    for (int redirects = 0;; ++redirects) {
        HttpGetResult result = GetOneHop(url, options, deadline);
        if (result.outcome != HttpOutcome::Redirected || !options.followRedirects || redirects >= kMaxRedirects)
            return result;
        url = result.location;
    }
}

bool IsCertificateError(unsigned long code) {
    switch (code) {
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:  // 12037
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:    // 12038
    case ERROR_INTERNET_INVALID_CA:             // 12045
    case ERROR_INTERNET_SEC_CERT_ERRORS:        // 12055
    case ERROR_INTERNET_SEC_CERT_NO_REV:        // 12056
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:    // 12057
    case ERROR_INTERNET_SEC_INVALID_CERT:       // 12169
    case ERROR_INTERNET_SEC_CERT_REVOKED:       // 12170
        return true;
    default: return false;
    }
}

std::wstring HttpGetText(const std::wstring& url, const std::wstring& extraHeaders) {
    HttpGetOptions options;
    options.extraHeaders = extraHeaders;
    HttpGetResult result = HttpGet(url, options);
    if (result.outcome != HttpOutcome::Complete || result.body.empty()) return {};
    return Utf8ToWide(result.body);
}
