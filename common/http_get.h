#pragma once
// One HTTP or HTTPS GET through WinINet, for the station directories, the
// stream playlists, the podcast feeds, the episode downloads and the YouTube
// Data API search. Every
// request sends the user agent "Quavelle/1.0", reads no cache entry and
// writes none, and is bounded: a connect, a send and a receive time-out, a
// limit on the whole request that cuts every wait short, and a cap on the
// body, so a silent, slow or endless server ends in a failure instead of
// holding the calling thread.
// WinINet works on a thread of its own for each hop, and the caller waits
// only for the answer, its deadline, its cap or a cancel: under Wine a
// response head trickled a byte at a time holds one WinINet call for as long
// as it lasts, and closing a request whose body is still coming reads the
// rest of it first. Such a hop is left to end on its own thread, which
// nothing waits for, the exit included.
// Certificates are checked as usual. By default "Accept: */*" goes with the
// request, redirects are followed (by hand, at most five hops, http and https
// only: WinINet's own have no limit), WinINet keeps cookies and answers
// authentication challenges; the options turn each of these off.
//
// Blocking. Any thread: each call opens and closes its own handles and shares
// nothing with another call.
#include <cstddef>
#include <atomic>
#include <functional>
#include <string>

enum class HttpOutcome {
    Complete,    // the body ended without an error (whatever the status); see `whole`
    OpenFailed,  // no answer: name, connection, TLS or protocol failure, or no WinINet
    Broken,      // the transfer broke off; `body` holds what arrived
    TimedOut,    // the whole request took longer than totalTimeoutMs
    TooLarge,    // the body grew past maxBodyBytes
    // The answer names another address (`location`): followRedirects off, or
    // on and a sixth hop was asked for.
    Redirected,
    Stopped,     // onStatus or onBody said to stop
};

// Lets another thread end a request at once: Cancel makes the request in
// progress return at once, whatever WinINet is waiting for, and every later
// request given this object end before it opens anything. Such a request
// ends as Stopped. Cancel itself never waits.
class HttpCancel {
public:
    HttpCancel();
    ~HttpCancel();
    HttpCancel(const HttpCancel&) = delete;
    HttpCancel& operator=(const HttpCancel&) = delete;
    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }
    // For HttpGet: an event (HANDLE) set by Cancel.
    void* Event() const { return event_; }

private:
    std::atomic<bool> cancelled_{false};
    void* event_ = nullptr;
};

struct HttpGetOptions {
    // Further request header lines, each ending in "\r\n". They may carry
    // credentials: the client's own copies are wiped before it returns.
    std::wstring extraHeaders;
    unsigned connectTimeoutMs = 10000;
    // Longest silence while waiting for the answer or for the next piece of it.
    unsigned receiveTimeoutMs = 10000;
    // Longest wait while sending the request; 0 takes receiveTimeoutMs.
    unsigned sendTimeoutMs = 0;
    // The whole request, from the first connect to the last byte.
    unsigned totalTimeoutMs = 30000;
    size_t maxBodyBytes = 4u << 20;
    bool acceptAnyType = true;  // "Accept: */*" (an Accept of extraHeaders follows on a line of its own)
    // Off: an answer 301, 302, 303, 307 or 308 whose Location resolves ends
    // the call as Redirected, its body unread.
    bool followRedirects = true;
    bool cookies = true;  // WinINet's cookie store, read and written
    // Off: WinINet answers no challenge itself and keeps no credentials for
    // later requests; only extraHeaders authenticate.
    bool winInetAuthentication = true;
    // The request goes as HTTP/1.0, so the server ends the body by its
    // length or by closing, never in chunks (see `whole`).
    bool http10 = false;
    // When set, Cancel on it ends the request from another thread.
    HttpCancel* cancel = nullptr;
    // Called once the status is known, before any of the body; false stops.
    std::function<bool(int status)> onStatus;
    // When set, each piece of the body goes here instead of into `body`;
    // false stops. The cap and the declared length count what it was given.
    // Both callbacks run on the request's own thread while the caller waits,
    // never after HttpGet has returned.
    std::function<bool(const char* data, size_t size)> onBody;
};

struct HttpGetResult {
    HttpOutcome outcome = HttpOutcome::OpenFailed;
    int status = 0;          // HTTP status code; 0 when no answer arrived
    std::string body;        // the bytes received (none with onBody)
    size_t bodyBytes = 0;    // how many bytes of the body arrived
    // Complete, and the body is known to be whole: it came with a declared
    // length and no transfer coding, and was that long. A body that simply
    // ends with the connection is Complete but not whole, and so is a
    // chunked one: Wine's WinINet ends a chunked body without an error at a
    // malformed chunk size as at the terminating chunk, so its end tells
    // nothing.
    bool whole = false;
    std::wstring location;   // Redirected: the address named, resolved against the request's
    // The system error code of the failed step (OpenFailed; an answer
    // without a status line gives ERROR_HTTP_INVALID_SERVER_RESPONSE),
    // ERROR_INTERNET_TIMEOUT for TimedOut; 0 otherwise.
    unsigned long error = 0;
};

HttpGetResult HttpGet(const std::wstring& url, const HttpGetOptions& options = {});

// A WinINet or WinHTTP error code (they share these) that says the server's
// certificate was refused: unknown authority, wrong name, out of date,
// revoked or otherwise invalid.
bool IsCertificateError(unsigned long code);

// The radio's text GET: a complete body as UTF-8 text, cut at a zero byte
// (bad sequences become U+FFFD); "" for every failed outcome. The status is
// left alone on purpose: the radio readers search the text for their keys,
// and an error page, having none of them, reads as an empty reply.
std::wstring HttpGetText(const std::wstring& url, const std::wstring& extraHeaders = L"");
