#pragma once
// One HTTPS GET through WinHTTP, for the release checks and downloads of the
// player and of yt-dlp. Every hop must be https, the first included: an
// http:// address is refused before a byte is sent. Redirects (a 3xx answer
// with a Location; a relative one is taken against the address it answers)
// are followed by hand and counted, WinHTTP's own are off. The user agent is
// "Quavelle/1.0"; certificates are checked as the system does.
//
// Bounded: each step (resolve, connect, send, the wait for the answer and
// for every piece of it) has its own time-out, and each is cut to what is
// left of the whole request's limit before the step starts, so a server that
// accepts and never answers, or trickles its body, ends the call by that
// limit. A head trickled byte by byte holds the one WinHTTP call that reads
// it, and under Wine a handle closed from another thread does not end a call
// blocked on it: so the request runs on a thread of its own, and the caller
// has its answer at the whole request's limit or its stop whatever WinHTTP
// is doing; the request's thread ends on its own, and nothing waits for it,
// the exit included. The body is capped.
//
// Blocking. Any thread: each call opens and closes its own handles.
#include <cstdint>
#include <functional>
#include <string>

struct HttpsGetOptions {
    std::wstring extraHeaders;  // CR LF separated lines, added as new headers
    bool tls12Only = false;     // the secure protocols limited to TLS 1.2
    int maxRedirects = 5;
    uint64_t maxBodyBytes = 8u << 20;  // past it the body counts as failed
    unsigned resolveTimeoutMs = 10000;
    unsigned connectTimeoutMs = 10000;
    unsigned sendTimeoutMs = 15000;
    // Longest silence while waiting for the answer or for its next piece.
    unsigned receiveTimeoutMs = 30000;
    // The whole request, redirects included.
    unsigned totalTimeoutMs = 60000;
    // For a request that another thread may have to end early (shutdown):
    // `watch` is handed a stop step for the time the request runs and returns
    // a ticket, 0 when it is already stopping (then nothing is sent);
    // `unwatch` takes the step back and is false when it ran meanwhile. The
    // step never waits: it marks the request stopped, and the caller returns
    // at once.
    int (*watch)(void (*stop)(void* context), void* context) = nullptr;
    bool (*unwatch)(int ticket) = nullptr;
};

struct HttpsGetOutcome {
    bool answered = false;  // a final answer (not a redirect) arrived
    bool complete = false;  // and its body was read to the end without a failure
    bool stopped = false;   // the body sink asked to stop
    bool timedOut = false;  // the whole request outlasted totalTimeoutMs
    unsigned status = 0;    // the final answer's status code
    uint64_t bodyBytes = 0;
    std::string failure;    // why it did not complete, for the log (English)
    unsigned long error = 0;  // the system error code of the failed step; 0 when none
    bool tooLarge = false;    // the body grew past maxBodyBytes
};

// Called for each piece of the final answer's body with its Content-Length
// (0 when the answer gives none); false stops the request. It runs on the
// request's thread while the caller waits, never after HttpsGet returned.
using HttpsBodySink = std::function<bool(const char* data, size_t size, uint64_t total)>;

HttpsGetOutcome HttpsGet(const std::wstring& url, const HttpsGetOptions& options, const HttpsBodySink& sink);

// The body of a GET read whole, whatever its status; empty when it was not.
std::string HttpsGetBody(const std::wstring& url, const HttpsGetOptions& options,
                         HttpsGetOutcome* outcome = nullptr);
