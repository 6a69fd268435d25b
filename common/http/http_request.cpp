// The request core: the redirect loop with its hop limit and rules, the
// deadline, the hand-off of a hop that does not end in time, the cap, and
// the count of the body against its declared length. The libraries are
// beneath, one hop at a time (wininet_hop.cpp, winhttp_hop.cpp).
#include "common/http/http_request.h"

#include <windows.h>
#include <wininet.h>

#include <process.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <mutex>
#include <vector>

#include "common/http/http_hop.h"

namespace {

constexpr size_t kMaxHostChars = 256;
constexpr size_t kMaxTargetChars = 8192;
constexpr size_t kMaxLocationChars = 16384;
// How long past its deadline the caller waits for the hop's own answer,
// which says more than "out of time" (the hop's waits end by the deadline).
constexpr ULONGLONG kDeadlineGraceMs = 500;

// Wipes a text that may hold credentials when it goes out of scope.
struct WipedText {
    std::wstring text;
    WipedText() = default;
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    ~WipedText() { SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t)); }
};

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The waits of a step, none longer than what is left of the whole request:
// each step's own time-out would otherwise let the last step run on past it.
// Never 0, which WinHTTP reads as "no limit".
HopTimeouts Within(const HttpRequest& request, ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    const unsigned left = now >= deadline ? 1u : static_cast<unsigned>(std::min<ULONGLONG>(deadline - now, 0x7fffffff));
    const auto cut = [left](unsigned ms) { return std::max(1u, std::min(ms, left)); };
    const unsigned send = request.sendTimeoutMs ? request.sendTimeoutMs : request.receiveTimeoutMs;
    return {cut(request.resolveTimeoutMs), cut(request.connectTimeoutMs), cut(send), cut(request.receiveTimeoutMs)};
}

std::string WithError(const char* what, unsigned long error) {
    return std::string(what) + " (error " + std::to_string(error) + ")";
}

HttpResult Ended(HttpResult& result, HttpOutcome outcome, std::string failure, unsigned long error = 0) {
    result.outcome = outcome;
    result.failure = std::move(failure);
    result.error = error;
    return std::move(result);
}

// A Content-Length's decimal digits; -1 for anything else.
long long ParseContentLength(const std::wstring& text) {
    if (text.empty() || text.size() > 18) return -1;
    long long n = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return -1;
        n = n * 10 + (c - L'0');
    }
    return n;
}

HttpHead ReadHead(HttpHop& transport) {
    HttpHead head;
    head.status = transport.Status();
    // A transfer coding frames the body itself; a length beside it says nothing.
    const bool coded = !transport.Header(HttpHeader::TransferEncoding).empty();
    head.length = coded ? -1 : ParseContentLength(transport.Header(HttpHeader::ContentLength));
    head.contentType = transport.Header(HttpHeader::ContentType);
    head.contentRange = transport.Header(HttpHeader::ContentRange);
    head.entityTag = transport.Header(HttpHeader::ETag);
    head.lastModified = transport.Header(HttpHeader::LastModified);
    head.acceptRanges = transport.Header(HttpHeader::AcceptRanges);
    head.location = transport.Header(HttpHeader::Location);
    return head;
}

// What a hop's thread and its caller share. The caller may leave before the
// hop ends (deadline, cancel): then `abandoned` is set under `lock`, and the
// hop calls no callback and touches nothing of the caller's any more.
struct Hop {
    HttpRequest request;  // a copy; its callbacks are called only under `lock`
    std::wstring url;
    HttpAddress address;
    WipedText headers;    // the lines this hop sends
    ULONGLONG deadline = 0;
    std::mutex lock;
    bool abandoned = false;
    std::atomic<bool> stop{false};  // the caller has gone or cancelled: end at the next step
    HANDLE done = nullptr;          // set once `result` is published
    HttpResult result;
    ~Hop() {
        SecureZeroMemory(request.headers.data(), request.headers.size() * sizeof(wchar_t));
        if (done) CloseHandle(done);
    }
};

HttpResult RunHop(Hop& hop, std::unique_ptr<HttpHop>& transport) {
    const HttpRequest& request = hop.request;
    const ULONGLONG deadline = hop.deadline;
    HttpResult result;
    result.url = hop.url;
    const auto stopped = [&] { return Ended(result, HttpOutcome::Stopped, "cancelled"); };
    const auto outOfTime = [&] { return Ended(result, HttpOutcome::TimedOut, "out of time", ERROR_INTERNET_TIMEOUT); };

    if (hop.stop) return stopped();
    transport = request.library == HttpLibrary::WinHttp ? MakeWinHttpHop(request) : MakeWinInetHop(request);
    if (!transport->Send(hop.address, hop.headers.text, Within(request, deadline))) {
        if (hop.stop) return stopped();
        if (GetTickCount64() >= deadline) return outOfTime();
        const unsigned long error = transport->Error();
        return Ended(result, HttpOutcome::OpenFailed,
                     WithError(IsCertificateError(error) ? "the server's certificate is not trusted" : "no answer", error),
                     error);
    }
    if (hop.stop) return stopped();
    HttpHead head = ReadHead(*transport);
    if (head.status <= 0)
        return Ended(result, HttpOutcome::OpenFailed, "no HTTP answer", ERROR_HTTP_INVALID_SERVER_RESPONSE);
    if (IsRedirect(head.status) && !head.location.empty() && head.location.size() <= kMaxLocationChars) {
        const std::wstring resolved = ResolveHttpLocation(hop.url, head.location);
        if (!resolved.empty()) {
            head.location = resolved;
            result.head = std::move(head);
            result.outcome = HttpOutcome::Redirected;
            return result;
        }
    }
    result.head = std::move(head);
    const long long declared = result.head.length;

    // The callbacks run under the lock, and never once the caller has gone.
    const auto callerGone = [&] { return hop.abandoned || hop.stop; };
    if (request.onHead) {
        std::lock_guard<std::mutex> guard(hop.lock);
        if (callerGone()) return stopped();
        if (!request.onHead(result.head)) return Ended(result, HttpOutcome::Stopped, "stopped at the answer's head");
    }

    std::vector<char> block(std::max<size_t>(request.readBlockBytes, 1));
    for (;;) {
        if (hop.stop) return stopped();
        if (GetTickCount64() > deadline) return outOfTime();
        size_t read = 0;
        if (!transport->Read(block.data(), block.size(), &read, Within(request, deadline))) {
            if (hop.stop) return stopped();
            if (GetTickCount64() >= deadline) return outOfTime();
            return Ended(result, HttpOutcome::Broken,
                         WithError(("cut off after " + std::to_string(result.bodyBytes) + " bytes").c_str(),
                                   transport->Error()),
                         transport->Error());
        }
        if (read == 0) break;
        if (result.bodyBytes + read > request.maxBodyBytes) return Ended(result, HttpOutcome::TooLarge, "the body is too large");
        result.bodyBytes += read;
        if (!request.onBody) {
            result.body.append(block.data(), read);
            continue;
        }
        std::lock_guard<std::mutex> guard(hop.lock);
        if (callerGone()) return stopped();
        if (!request.onBody(block.data(), read)) return Ended(result, HttpOutcome::Stopped, "stopped in the body");
    }
    // A connection that closes before the declared length is a broken
    // transfer; only a declared length vouches for the end here.
    const long long got = static_cast<long long>(result.bodyBytes);
    if (declared >= 0 && got < declared)
        return Ended(result, HttpOutcome::Broken,
                     "cut off after " + std::to_string(got) + " of " + std::to_string(declared) + " bytes");
    result.outcome = HttpOutcome::Complete;
    result.whole = declared >= 0 && got == declared;
    return result;
}

unsigned __stdcall HopThread(void* parameter) {
    std::shared_ptr<Hop> hop(std::move(*static_cast<std::shared_ptr<Hop>*>(parameter)));
    delete static_cast<std::shared_ptr<Hop>*>(parameter);
    std::unique_ptr<HttpHop> transport;
    HttpResult result;
    try {
        result = RunHop(*hop, transport);
    } catch (...) {
        HttpResult none;
        result = Ended(none, HttpOutcome::OpenFailed, "out of memory", ERROR_NOT_ENOUGH_MEMORY);
    }
    {
        std::lock_guard<std::mutex> guard(hop->lock);
        hop->result = std::move(result);
    }
    SetEvent(hop->done);
    transport.reset();  // the handles close here, however long the library takes
    return 0;
}

// One hop on its own thread; the caller's wait ends with the hop's answer,
// the deadline or a cancel, whichever comes first.
HttpResult GetOneHop(const HttpRequest& request, const std::wstring& url, const HttpAddress& address,
                     const std::wstring& headers, ULONGLONG deadline) {
    HttpResult result;
    result.url = url;
    HttpCancel* const cancel = request.cancel;
    if (cancel && cancel->Cancelled()) return Ended(result, HttpOutcome::Stopped, "cancelled");
    auto hop = std::make_shared<Hop>();
    hop->request = request;
    hop->request.cancel = nullptr;
    hop->url = url;
    hop->address = address;
    hop->headers.text = headers;
    hop->deadline = deadline;
    hop->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!hop->done) return Ended(result, HttpOutcome::OpenFailed, "no event", GetLastError());
    auto* parameter = new std::shared_ptr<Hop>(hop);
    const uintptr_t thread = _beginthreadex(nullptr, 0, HopThread, parameter, 0, nullptr);
    if (thread == 0) {
        delete parameter;
        return Ended(result, HttpOutcome::OpenFailed, "no thread for the request", ERROR_NOT_ENOUGH_MEMORY);
    }
    CloseHandle(reinterpret_cast<HANDLE>(thread));

    HANDLE waits[2] = {hop->done, cancel ? static_cast<HANDLE>(cancel->Event()) : nullptr};
    const DWORD count = cancel && cancel->Event() ? 2 : 1;
    DWORD woke = WAIT_TIMEOUT;
    for (;;) {
        const ULONGLONG now = GetTickCount64(), end = deadline + kDeadlineGraceMs;
        if (now >= end) break;
        woke = WaitForMultipleObjects(count, waits, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 0x7fffffff)));
        if (woke != WAIT_TIMEOUT) break;
    }
    std::lock_guard<std::mutex> guard(hop->lock);
    if (woke == WAIT_OBJECT_0 || WaitForSingleObject(hop->done, 0) == WAIT_OBJECT_0) return std::move(hop->result);
    // Left to end on its own thread.
    hop->abandoned = true;
    hop->stop = true;
    if (woke == WAIT_OBJECT_0 + 1) return Ended(result, HttpOutcome::Stopped, "cancelled");
    return Ended(result, HttpOutcome::TimedOut, "out of time", ERROR_INTERNET_TIMEOUT);
}

// The lines one hop sends: the general Accept, the caller's own where they
// may go, and the range asked for.
std::wstring HeaderLines(const HttpRequest& request, bool callersLines) {
    std::wstring lines = request.acceptAnyType ? L"Accept: */*\r\n" : L"";
    if (callersLines) lines += request.headers;
    if (request.rangeFrom > 0) {
        lines += L"Range: bytes=" + std::to_wstring(request.rangeFrom) + L"-\r\n";
        if (!request.ifRange.empty()) lines += L"If-Range: " + request.ifRange + L"\r\n";
    }
    return lines;
}

}  // namespace

bool CrackHttpAddress(const std::wstring& url, HttpAddress* out) {
    if (url.empty() || url.size() > kMaxLocationChars) return false;
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return false;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
    if (!parts.lpszHostName || parts.dwHostNameLength == 0 || parts.dwHostNameLength > kMaxHostChars) return false;
    out->https = parts.nScheme == INTERNET_SCHEME_HTTPS;
    out->host.assign(parts.lpszHostName, parts.dwHostNameLength);
    out->target.assign(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.lpszUrlPath ? parts.dwUrlPathLength : 0);
    if (parts.lpszExtraInfo) out->target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (out->target.empty() || out->target[0] != L'/') out->target.insert(0, L"/");
    if (out->target.size() > kMaxTargetChars) return false;
    out->port = parts.nPort ? parts.nPort : (out->https ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    return true;
}

std::wstring ResolveHttpLocation(const std::wstring& base, const std::wstring& location) {
    DWORD size = 0;
    InternetCombineUrlW(base.c_str(), location.c_str(), nullptr, &size, ICU_NO_ENCODE);
    if (size == 0 || size > kMaxLocationChars) return {};
    std::vector<wchar_t> out(size + 1, L'\0');
    if (!InternetCombineUrlW(base.c_str(), location.c_str(), out.data(), &size, ICU_NO_ENCODE)) return {};
    return std::wstring(out.data());
}

bool SameHttpOrigin(const HttpAddress& a, const HttpAddress& b) {
    if (a.https != b.https || a.port != b.port || a.host.size() != b.host.size()) return false;
    for (size_t i = 0; i < a.host.size(); ++i)
        if (std::towlower(a.host[i]) != std::towlower(b.host[i])) return false;
    return true;
}

HttpCancel::HttpCancel() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

HttpCancel::~HttpCancel() {
    if (event_) CloseHandle(static_cast<HANDLE>(event_));
}

void HttpCancel::Cancel() {
    cancelled_ = true;
    if (event_) SetEvent(static_cast<HANDLE>(event_));
}

HttpResult HttpFetch(const HttpRequest& request) {
    const ULONGLONG deadline = GetTickCount64() + request.totalTimeoutMs;
    HttpResult result;
    result.url = request.url;
    HttpAddress first;
    if (!CrackHttpAddress(request.url, &first)) return Ended(result, HttpOutcome::Refused, "not an http or https address");
    if (request.httpsOnly && !first.https) return Ended(result, HttpOutcome::Refused, "refused: not an https address");
    std::wstring url = request.url;
    HttpAddress address = first;
    for (int redirects = 0;; ++redirects) {
        WipedText lines;
        lines.text = HeaderLines(request, !request.headersToFirstOriginOnly || SameHttpOrigin(address, first));
        result = GetOneHop(request, url, address, lines.text, deadline);
        if (result.outcome != HttpOutcome::Redirected) return result;
        if (redirects >= request.maxRedirects) {
            result.failure = "too many redirects";
            return result;
        }
        HttpAddress next;
        if (!CrackHttpAddress(result.head.location, &next))
            return Ended(result, HttpOutcome::Refused, "redirected to an address that is not http or https");
        if (request.httpsOnly && !next.https)
            return Ended(result, HttpOutcome::Refused, "refused: redirected to an address that is not https");
        url = result.head.location;
        address = next;
    }
}

HttpRequest WinHttpsRequest(const std::wstring& url) {
    HttpRequest request;
    request.url = url;
    request.library = HttpLibrary::WinHttp;
    request.httpsOnly = true;
    request.acceptAnyType = false;
    request.sendTimeoutMs = 15000;
    request.receiveTimeoutMs = 30000;
    request.readBlockBytes = 65536;
    return request;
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
