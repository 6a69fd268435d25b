// HttpsGet on WinHTTP: one session per call, one connection and request per
// hop, each closed before the next hop opens. The call runs on a thread of
// its own, which the caller leaves at its deadline or its stop (see the
// header).
#include "common/https_get.h"

#include <windows.h>
#include <winhttp.h>

#include <process.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The most one read takes, and so the largest piece the sink is handed.
constexpr DWORD kBlockBytes = 65536;
constexpr size_t kMaxHostChars = 256;
constexpr size_t kMaxTargetChars = 8192;

// Closes its handle at the end of the scope. In Run the request is declared after its connection,
// so it closes first, on a return as well as on the `continue` that starts the next hop.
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
    // A length of -1 with a null pointer asks for a pointer into `url` itself plus a length. Those
    // parts are not zero-terminated, which is why they are copied below with their lengths.
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return false;
    if (!parts.lpszHostName || parts.dwHostNameLength == 0 || parts.dwHostNameLength > kMaxHostChars) return false;
    out->host.assign(parts.lpszHostName, parts.dwHostNameLength);
    out->target.assign(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.lpszUrlPath ? parts.dwUrlPathLength : 0);
    // The query comes apart from the path and keeps its question mark: "/a" and "?b=1" join to
    // "/a?b=1".
    if (parts.lpszExtraInfo) out->target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (out->target.empty()) out->target = L"/";
    if (out->target.size() > kMaxTargetChars) return false;
    out->port = parts.nPort;
    out->https = parts.nScheme == INTERNET_SCHEME_HTTPS;
    out->scheme = out->https ? L"https:" : L"http:";
    return true;
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    // A text shorter than the prefix compares as different at its terminator, so it needs no
    // length check.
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
    // The query goes first, because a slash inside it would be taken for the end of the folder.
    // From "/a/b?x=/c" this leaves "/a/b", the next line cuts it to "/a/", and a Location of "d"
    // becomes "/a/d" on the same origin.
    std::wstring folder = from.target.substr(0, from.target.find_first_of(L"?#"));
    folder.erase(folder.find_last_of(L'/') + 1);
    return origin + folder + location;
}

std::wstring QueryHeaderText(HINTERNET request, DWORD which) {
    // Asks for the size first: the call without a buffer fails with ERROR_INSUFFICIENT_BUFFER and
    // sets `bytes`. Other errors, and texts above 65536 bytes, count as no header.
    DWORD bytes = 0;
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0 || bytes > 65536) return L"";
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX))
        return L"";
    return std::wstring(text.data());
}

// 0 stands for "unknown" here: an empty text, a character that is not a digit and a number too
// large all give it.
uint64_t ParseLength(const std::wstring& text) {
    uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return 0;
        // Keeps value * 10 + 9 within 64 bits whatever digit follows. The bound is
        // 1844674407370955160, so the last few numbers below UINT64_MAX are turned down too.
        if (value > (UINT64_MAX - 9) / 10) return 0;
        value = value * 10 + static_cast<uint64_t>(c - L'0');
    }
    return value;
}

// What the request's thread and its caller share. The caller may leave
// before the request ends (deadline, stop): then `abandoned` is set under
// `lock`, and the sink is never called again.
struct Call {
    std::wstring url;
    // Copies, as is the address: the request's thread may still read them after the caller has
    // returned.
    HttpsGetOptions options;
    HttpsBodySink sink;
    // Guards `abandoned` and `outcome`, and is held during each call of the sink.
    std::mutex lock;
    bool abandoned = false;
    // Atomic because Run polls it without taking the lock.
    std::atomic<bool> stopped{false};
    HANDLE done = nullptr, stop = nullptr;  // manual-reset events
    HttpsGetOutcome outcome;
    // Runs when the last shared_ptr goes, held by the caller or by the request's thread, so
    // neither can close an event the other still uses.
    ~Call() {
        if (done) CloseHandle(done);
        if (stop) CloseHandle(stop);
    }
};

// The stop step of HttpsGetOptions::watch. It never waits: the request's
// own thread closes its handles, however long WinHTTP takes over that.
void StopRequest(void* context) {
    auto* call = static_cast<Call*>(context);
    // The flag is set before the event, so whoever the event wakes already finds it.
    call->stopped.store(true);
    SetEvent(call->stop);
}

class Deadline {
public:
    // The end is fixed once, so all hops of one request draw on the same time.
    explicit Deadline(unsigned ms) : end_(GetTickCount64() + ms) {}
    ULONGLONG Left() const {
        ULONGLONG now = GetTickCount64();
        // The difference is unsigned: without the comparison, a passed end would wrap to a huge
        // remaining time.
        return now < end_ ? end_ - now : 0;
    }
    // A step's own time-out cut to what is left; never 0, which WinHTTP reads as "none".
    int Cut(unsigned stepMs) const {
        // With a step of 10000 ms and 3000 ms left this gives 3000; with nothing left it gives 1.
        ULONGLONG ms = std::min<ULONGLONG>(stepMs, Left());
        return static_cast<int>(std::max<ULONGLONG>(ms, 1));
    }

private:
    ULONGLONG end_;
};

// Called before the send and again before the wait for the answer, because the first step has used
// up some of the time.
void CutTimeouts(HINTERNET request, const HttpsGetOptions& options, const Deadline& deadline) {
    WinHttpSetTimeouts(request, deadline.Cut(options.resolveTimeoutMs), deadline.Cut(options.connectTimeoutMs),
                       deadline.Cut(options.sendTimeoutMs), deadline.Cut(options.receiveTimeoutMs));
    // Wine waits for the answer's head by this one, not by the receive time-out.
    DWORD response = static_cast<DWORD>(deadline.Cut(options.receiveTimeoutMs));
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response, sizeof response);
}

// What WinHTTP said of a refused certificate, as the error code the same
// refusal has in WinINet; 0 for none. WinHTTP itself only answers
// ERROR_WINHTTP_SECURE_FAILURE and names the reason in a status callback.
DWORD CertificateErrorOf(DWORD flags) {
    // Several flags can be set at once; the first match in this order is the one reported.
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return ERROR_WINHTTP_SECURE_INVALID_CA;
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) return ERROR_WINHTTP_SECURE_CERT_CN_INVALID;
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) return ERROR_WINHTTP_SECURE_CERT_DATE_INVALID;
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return ERROR_WINHTTP_SECURE_CERT_REVOKED;
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED) return ERROR_WINHTTP_SECURE_CERT_REV_FAILED;
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT) return ERROR_WINHTTP_SECURE_INVALID_CERT;
    return 0;
}

void CALLBACK NoteSecureFailure(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length) {
    if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || !context || !information || length < sizeof(DWORD)) return;
    *reinterpret_cast<DWORD*>(context) |= *static_cast<DWORD*>(information);
}

std::string WithError(const char* what) { return std::string(what) + " (error " + std::to_string(GetLastError()) + ")"; }

// Each turn of the outer loop is one hop with its own connection and request. A redirect replaces
// `url` and goes round again; every other path returns. The function polls `stopped` and the
// deadline between WinHTTP calls and does not interrupt one that is blocked.
HttpsGetOutcome Run(const std::wstring& firstUrl, const HttpsGetOptions& options, const HttpsBodySink& sink,
                    HINTERNET session, const std::atomic<bool>& stopped) {
    HttpsGetOutcome outcome;
    const Deadline deadline(options.totalTimeoutMs);
    // True (with the reason set) when the request must end before its next step.
    auto mustEnd = [&] {
        // Asked before the deadline, so a request that was stopped and has also run out of time
        // reports "cancelled".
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
        const DWORD error = GetLastError();
        // mustEnd fills in the reason itself when it returns true, so `error` stays 0 for a step
        // cut short by the deadline or a stop.
        if (!mustEnd()) {
            outcome.error = error;
            outcome.failure = WithError(what);
        }
        return outcome;
    };

    // Set on the session before the first connection is opened, so it holds for every hop.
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
        // Checked on each turn, so a redirect from https to http is refused before a connection to
        // it is opened.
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

        // A refused certificate is named by a callback: kept to say so.
        DWORD secureFailure = 0;
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&secureFailure);
        WinHttpSetOption(request.h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
        WinHttpSetStatusCallback(request.h, NoteSecureFailure, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
        const auto failSecureStep = [&](const char* what) {
            // failStep runs first and settles whether time had run out. The certificate's reason
            // then replaces the general one, unless the deadline was the cause.
            failStep(what);
            if (!outcome.timedOut && CertificateErrorOf(secureFailure)) {
                outcome.error = CertificateErrorOf(secureFailure);
                outcome.failure = std::string("the server's certificate is not trusted (error ") +
                                  std::to_string(outcome.error) + ")";
            }
            return outcome;
        };

        CutTimeouts(request.h, options, deadline);
        if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
            return failSecureStep("not sent");
        if (mustEnd()) return outcome;
        CutTimeouts(request.h, options, deadline);
        if (!WinHttpReceiveResponse(request.h, nullptr)) return failSecureStep("no answer");

        // Stays 0 if the code cannot be read; that is no redirect, so the answer is then taken as
        // the final one.
        DWORD status = 0, size = sizeof status;
        WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
        if (status >= 300 && status <= 399) {
            std::wstring location = QueryHeaderText(request.h, WINHTTP_QUERY_LOCATION);
            // A 3xx without a Location, such as 304, falls through and counts as the final answer.
            if (!location.empty()) {
                // `redirects` counts those already followed. With a limit of 5 the sixth redirect
                // is refused, so at most six requests go out.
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
        // Only passed on to the sink. The end of the body is found by reading, not by counting up
        // to this.
        const uint64_t total = ParseLength(QueryHeaderText(request.h, WINHTTP_QUERY_CONTENT_LENGTH));
        std::vector<char> block(kBlockBytes);
        for (;;) {
            if (mustEnd()) return outcome;
            // Cut afresh for each piece: with 1000 ms of the whole limit left, a receive time-out
            // of 30000 becomes 1000.
            DWORD receive = static_cast<DWORD>(deadline.Cut(options.receiveTimeoutMs));
            WinHttpSetOption(request.h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request.h, &available)) return failStep("the body broke off");
            // Success with nothing available is how WinHTTP reports the end of the body.
            if (available == 0) break;
            DWORD read = 0;
            if (!WinHttpReadData(request.h, block.data(), std::min(available, kBlockBytes), &read))
                continue;  // the next availability query reports a broken connection
            if (read == 0) break;
            outcome.bodyBytes += read;
            // Checked before the sink is called, so a piece that crosses the limit is not
            // delivered. A body of exactly maxBodyBytes still passes.
            if (outcome.bodyBytes > options.maxBodyBytes) {
                outcome.tooLarge = true;
                outcome.failure = "the body is too large";
                return outcome;
            }
            if (!sink(block.data(), read, total)) {
                // HttpsGet's wrapper also returns false once the caller has left, and by then
                // `stopped` is set. Asking mustEnd first keeps that apart from a sink that chose
                // to stop.
                if (mustEnd()) return outcome;
                outcome.stopped = true;
                outcome.failure = "stopped";
                return outcome;
            }
        }
        // The only place that sets `complete`, reached when the body has ended without a failure.
        outcome.complete = true;
        return outcome;
    }
}

}  // namespace

HttpsGetOutcome HttpsGet(const std::wstring& url, const HttpsGetOptions& options, const HttpsBodySink& sink) {
    HttpsGetOutcome outcome;
    auto call = std::make_shared<Call>();
    call->url = url;
    call->options = options;
    // The sink runs on the request's thread, under the lock, and never once
    // the caller has gone.
    call->sink = [raw = call.get(), &sink](const char* data, size_t size, uint64_t total) {
        // Held for the whole sink call. HttpsGet takes the same lock before it returns, so it
        // cannot leave while the sink is still using the caller's data; a slow sink delays the
        // return accordingly.
        std::lock_guard<std::mutex> guard(raw->lock);
        if (raw->abandoned) return false;
        return sink(data, size, total);
    };
    // Manual-reset, since `done` is tested again after the wait; an auto-reset event would have
    // been cleared by the wait itself.
    call->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    call->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!call->done || !call->stop) {
        outcome.failure = "no event";
        return outcome;
    }
    int ticket = 0;
    if (options.watch) {
        // Registered before the thread starts, so a stop that arrives in between is seen by Run's
        // first check, before it connects.
        ticket = options.watch(StopRequest, call.get());
        if (!ticket) {
            outcome.failure = "cancelled";
            return outcome;
        }
    }
    // A thread takes one plain pointer, so its share of the call travels in a heap copy. The
    // thread moves the share out and deletes the copy; if no thread starts, the failure branch
    // below deletes it.
    auto* parameter = new std::shared_ptr<Call>(call);
    const uintptr_t thread = _beginthreadex(
        nullptr, 0,
        [](void* p) -> unsigned {
            std::shared_ptr<Call> c(std::move(*static_cast<std::shared_ptr<Call>*>(p)));
            delete static_cast<std::shared_ptr<Call>*>(p);
            HttpsGetOutcome result;
            HINTERNET session = WinHttpOpen(L"Quavelle/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                            WINHTTP_NO_PROXY_BYPASS, 0);
            if (!session) {
                result.failure = "WinHTTP could not be opened";
            } else {
                // An exception that left the thread function would end the process. What the sink
                // throws is caught here as well and reported with the same text.
                try {
                    result = Run(c->url, c->options, c->sink, session, c->stopped);
                } catch (...) {
                    result = HttpsGetOutcome{};
                    result.failure = "out of memory";
                }
            }
            {
                // The outcome is stored before `done` is set, so whoever sees the event finds it
                // filled in. The inner scope releases the lock before the caller is woken.
                std::lock_guard<std::mutex> guard(c->lock);
                c->outcome = std::move(result);
            }
            SetEvent(c->done);
            // Closed after `done` is set, so the caller does not wait for WinHTTP to tidy up.
            // Run's connection and request handles are already closed by then.
            if (session) WinHttpCloseHandle(session);
            return 0;
        },
        parameter, 0, nullptr);
    if (thread == 0) {
        delete parameter;
        if (ticket && options.unwatch) options.unwatch(ticket);
        outcome.failure = "no thread for the request";
        return outcome;
    }
    // Closing the handle does not end the thread; it only gives up the means to wait for it.
    CloseHandle(reinterpret_cast<HANDLE>(thread));

    // The request's own waits end by the deadline; a little grace lets its
    // answer say more than "out of time".
    const ULONGLONG end = GetTickCount64() + options.totalTimeoutMs + 500;
    HANDLE waits[2] = {call->done, call->stop};
    DWORD woke = WAIT_TIMEOUT;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) break;
        // The cap keeps a very long wait below INFINITE (0xffffffff). If a capped wait runs out
        // early, the loop goes round with the rest.
        woke = WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 0x7fffffff)));
        if (woke != WAIT_TIMEOUT) break;
    }
    // The stop step may still be running: taken back first, the call object
    // stays alive through it either way (the caller holds it).
    if (ticket && options.unwatch) options.unwatch(ticket);
    // Once this is held no sink call is in progress, and none can start before `abandoned` is set
    // below.
    std::lock_guard<std::mutex> guard(call->lock);
    // Asked again under the lock, because the request may have finished since the wait ended. A
    // stored result is used even if the stop or the time-out woke the caller.
    if (WaitForSingleObject(call->done, 0) == WAIT_OBJECT_0) {
        outcome = std::move(call->outcome);
        // A stop that came after the body was complete does not spoil the result.
        if (call->stopped.load() && !outcome.complete) outcome.failure = "cancelled";
        return outcome;
    }
    // `abandoned` blocks the sink, while `stopped` makes Run give up at its next check. The thread
    // then finishes by itself and drops its share of the call.
    call->abandoned = true;
    call->stopped.store(true);
    // The index counts from WAIT_OBJECT_0, so + 1 is waits[1], the stop event.
    if (woke == WAIT_OBJECT_0 + 1) {
        outcome.failure = "cancelled";
    } else {
        outcome.timedOut = true;
        outcome.failure = "out of time";
    }
    return outcome;
}

std::string HttpsGetBody(const std::wstring& url, const HttpsGetOptions& options, HttpsGetOutcome* outcomeOut) {
    std::string body;
    // `body` needs no lock of its own: the sink is not called after HttpsGet returns, and only
    // then is `body` read here.
    HttpsGetOutcome outcome = HttpsGet(url, options, [&](const char* data, size_t size, uint64_t) {
        body.append(data, size);
        return true;
    });
    if (outcomeOut) *outcomeOut = outcome;
    // A part of a body is thrown away, so the caller does not mistake it for the whole;
    // `outcomeOut` still tells how far it got.
    if (!outcome.complete) body.clear();
    return body;
}
