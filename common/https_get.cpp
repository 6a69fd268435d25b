// HttpsGet on WinHTTP: one session per call, one connection and request per
// hop, each closed before the next hop opens.
#include "common/https_get.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

constexpr DWORD kBlockBytes = 65536;
constexpr size_t kMaxHostChars = 256;
constexpr size_t kMaxTargetChars = 8192;

struct Handle {
    HINTERNET h = nullptr;
    explicit Handle(HINTERNET handle) : h(handle) {}
    ~Handle() {
        if (h) WinHttpCloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

struct CrackedUrl {
    std::wstring scheme;  // "https:" or "http:" as written, lower case
    std::wstring host;
    std::wstring target;  // path and query
    INTERNET_PORT port = 0;
    bool https = false;
};

bool CrackUrl(const std::wstring& url, CrackedUrl* out) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return false;
    if (!parts.lpszHostName || parts.dwHostNameLength == 0 || parts.dwHostNameLength > kMaxHostChars) return false;
    out->host.assign(parts.lpszHostName, parts.dwHostNameLength);
    out->target.assign(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.lpszUrlPath ? parts.dwUrlPathLength : 0);
    if (parts.lpszExtraInfo) out->target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (out->target.empty()) out->target = L"/";
    if (out->target.size() > kMaxTargetChars) return false;
    out->port = parts.nPort;
    out->https = parts.nScheme == INTERNET_SCHEME_HTTPS;
    out->scheme = out->https ? L"https:" : L"http:";
    return true;
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    return _wcsnicmp(text.c_str(), prefix, wcslen(prefix)) == 0;
}

// A Location taken against the address it answered: absolute, without a
// scheme ("//host/..."), from the root ("/..."), or beside the current path.
std::wstring ResolveLocation(const std::wstring& location, const CrackedUrl& from) {
    if (StartsWithNoCase(location, L"https://") || StartsWithNoCase(location, L"http://")) return location;
    if (location.compare(0, 2, L"//") == 0) return from.scheme + location;
    std::wstring origin = from.scheme + L"//" + from.host;
    const INTERNET_PORT standard = from.https ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    if (from.port != standard) origin += L":" + std::to_wstring(from.port);
    if (!location.empty() && location[0] == L'/') return origin + location;
    std::wstring folder = from.target.substr(0, from.target.find_first_of(L"?#"));
    folder.erase(folder.find_last_of(L'/') + 1);
    return origin + folder + location;
}

std::wstring QueryHeaderText(HINTERNET request, DWORD which) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0 || bytes > 65536) return L"";
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX))
        return L"";
    return std::wstring(text.data());
}

uint64_t ParseLength(const std::wstring& text) {
    uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return 0;
        if (value > (UINT64_MAX - 9) / 10) return 0;
        value = value * 10 + static_cast<uint64_t>(c - L'0');
    }
    return value;
}

// What the stop step of HttpsGetOptions::watch reaches.
struct StopTarget {
    std::atomic<bool> stopped{false};
    HINTERNET session = nullptr;
};

void StopRequest(void* context) {
    auto* target = static_cast<StopTarget*>(context);
    target->stopped.store(true);
    WinHttpCloseHandle(target->session);
}

class Deadline {
public:
    explicit Deadline(unsigned ms) : end_(GetTickCount64() + ms) {}
    ULONGLONG Left() const {
        ULONGLONG now = GetTickCount64();
        return now < end_ ? end_ - now : 0;
    }
    // A step's own time-out cut to what is left; never 0, which WinHTTP reads as "none".
    int Cut(unsigned stepMs) const {
        ULONGLONG ms = std::min<ULONGLONG>(stepMs, Left());
        return static_cast<int>(std::max<ULONGLONG>(ms, 1));
    }

private:
    ULONGLONG end_;
};

void CutTimeouts(HINTERNET request, const HttpsGetOptions& options, const Deadline& deadline) {
    WinHttpSetTimeouts(request, deadline.Cut(options.resolveTimeoutMs), deadline.Cut(options.connectTimeoutMs),
                       deadline.Cut(options.sendTimeoutMs), deadline.Cut(options.receiveTimeoutMs));
    // Wine waits for the answer's head by this one, not by the receive time-out.
    DWORD response = static_cast<DWORD>(deadline.Cut(options.receiveTimeoutMs));
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response, sizeof response);
}

std::string WithError(const char* what) { return std::string(what) + " (error " + std::to_string(GetLastError()) + ")"; }

HttpsGetOutcome Run(const std::wstring& firstUrl, const HttpsGetOptions& options, const HttpsBodySink& sink,
                    HINTERNET session, const std::atomic<bool>& stopped) {
    HttpsGetOutcome outcome;
    const Deadline deadline(options.totalTimeoutMs);
    // True (with the reason set) when the request must end before its next step.
    auto mustEnd = [&] {
        if (stopped.load()) {
            outcome.failure = "cancelled";
            return true;
        }
        if (deadline.Left() == 0) {
            outcome.timedOut = true;
            outcome.failure = "out of time";
            return true;
        }
        return false;
    };
    // A failed step that the deadline (or a stop) cut short says so.
    auto failStep = [&](const char* what) {
        if (!mustEnd()) outcome.failure = WithError(what);
        return outcome;
    };

    if (options.tls12Only) {
        DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
    std::wstring url = firstUrl;
    for (int redirects = 0;; ++redirects) {
        if (mustEnd()) return outcome;
        CrackedUrl cracked;
        if (!CrackUrl(url, &cracked)) {
            outcome.failure = "not an absolute address";
            return outcome;
        }
        if (!cracked.https) {
            outcome.failure = "refused: not an https address";
            return outcome;
        }
        Handle connection(WinHttpConnect(session, cracked.host.c_str(), cracked.port, 0));
        if (!connection.h) return failStep("no connection");
        Handle request(WinHttpOpenRequest(connection.h, L"GET", cracked.target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
        if (!request.h) return failStep("no request");
        // Redirects are ours to check, resolve and count.
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
        DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
        if (!options.extraHeaders.empty())
            WinHttpAddRequestHeaders(request.h, options.extraHeaders.c_str(), static_cast<DWORD>(-1L),
                                     WINHTTP_ADDREQ_FLAG_ADD);

        CutTimeouts(request.h, options, deadline);
        if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
            return failStep("not sent");
        if (mustEnd()) return outcome;
        CutTimeouts(request.h, options, deadline);
        if (!WinHttpReceiveResponse(request.h, nullptr)) return failStep("no answer");

        DWORD status = 0, size = sizeof status;
        WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
        if (status >= 300 && status <= 399) {
            std::wstring location = QueryHeaderText(request.h, WINHTTP_QUERY_LOCATION);
            if (!location.empty()) {
                if (redirects >= options.maxRedirects) {
                    outcome.failure = "too many redirects";
                    return outcome;
                }
                url = ResolveLocation(location, cracked);
                continue;
            }
        }

        outcome.answered = true;
        outcome.status = status;
        const uint64_t total = ParseLength(QueryHeaderText(request.h, WINHTTP_QUERY_CONTENT_LENGTH));
        std::vector<char> block(kBlockBytes);
        for (;;) {
            if (mustEnd()) return outcome;
            DWORD receive = static_cast<DWORD>(deadline.Cut(options.receiveTimeoutMs));
            WinHttpSetOption(request.h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request.h, &available)) return failStep("the body broke off");
            if (available == 0) break;
            DWORD read = 0;
            if (!WinHttpReadData(request.h, block.data(), std::min(available, kBlockBytes), &read))
                continue;  // the next availability query reports a broken connection
            if (read == 0) break;
            outcome.bodyBytes += read;
            if (outcome.bodyBytes > options.maxBodyBytes) {
                outcome.failure = "the body is too large";
                return outcome;
            }
            if (!sink(block.data(), read, total)) {
                outcome.stopped = true;
                outcome.failure = "stopped";
                return outcome;
            }
        }
        outcome.complete = true;
        return outcome;
    }
}

}  // namespace

HttpsGetOutcome HttpsGet(const std::wstring& url, const HttpsGetOptions& options, const HttpsBodySink& sink) {
    StopTarget stop;
    stop.session = WinHttpOpen(L"Quavelle/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0);
    if (!stop.session) {
        HttpsGetOutcome outcome;
        outcome.failure = "WinHTTP could not be opened";
        return outcome;
    }
    int ticket = 0;
    if (options.watch) {
        ticket = options.watch(StopRequest, &stop);
        if (!ticket) {
            WinHttpCloseHandle(stop.session);
            HttpsGetOutcome outcome;
            outcome.failure = "cancelled";
            return outcome;
        }
    }
    HttpsGetOutcome outcome = Run(url, options, sink, stop.session, stop.stopped);
    // The stop step closes the session itself when it runs.
    const bool stillOurs = !ticket || !options.unwatch || options.unwatch(ticket);
    if (stillOurs) WinHttpCloseHandle(stop.session);
    return outcome;
}

std::string HttpsGetBody(const std::wstring& url, const HttpsGetOptions& options, HttpsGetOutcome* outcomeOut) {
    std::string body;
    HttpsGetOutcome outcome = HttpsGet(url, options, [&](const char* data, size_t size, uint64_t) {
        body.append(data, size);
        return true;
    });
    if (outcomeOut) *outcomeOut = outcome;
    if (!outcome.complete) body.clear();
    return body;
}
