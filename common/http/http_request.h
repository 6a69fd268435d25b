#pragma once
// The one way the player asks a web server for something: a GET through
// WinINet or WinHTTP with the network's rules kept here, whatever library is
// beneath.
//
// - Redirects (301, 302, 303, 307, 308 with a Location) are followed by hand,
//   at most maxRedirects hops, to http and https addresses only (to https
//   only with httpsOnly, the first address included); the libraries' own
//   redirects stay off, since they have no hop limit under Wine.
// - Bounded: each step (resolve, connect, send, every wait for the answer or
//   its next piece) has its own time-out, cut to what is left of the whole
//   request's limit before the step starts, and the body is capped.
// - Each hop runs on a thread of its own and the caller waits only for its
//   answer, its deadline, its cap or a cancel: a head trickled a byte at a
//   time holds one library call for as long as it lasts, and under Wine
//   neither closing a handle from another thread ends a call blocked on it,
//   nor does closing a request whose body is still coming return before the
//   rest has been read. Such a hop is left to end on its own thread, which
//   nothing waits for, the exit included.
// - How a body's end is known (`whole`): only a declared length vouches for
//   it here; whole_body.h asks for the byte after the last one when there is
//   none.
//
// The user agent is "Quavelle/1.0"; nothing is read from or written to a
// cache; certificates are checked as the system does.
//
// Blocking. Any thread: each call opens and closes its own handles.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum class HttpLibrary { WinInet, WinHttp };

enum class HttpOutcome {
    Complete,    // the body ended without an error (whatever the status); see `whole`
    OpenFailed,  // no answer: name, connection, TLS or protocol failure
    Broken,      // the transfer broke off (or ended short of its length); `body` holds what arrived
    TimedOut,    // the whole request took longer than totalTimeoutMs
    TooLarge,    // the body grew past maxBodyBytes
    Redirected,  // one redirect more than maxRedirects allows; `head.location` names it
    Refused,     // an address (the first or a redirect's) that the rules refuse: nothing was sent to it
    Stopped,     // cancelled, or onHead or onBody said to stop
};

// Lets another thread end a request at once: Cancel makes the request in
// progress return at once, whatever the library is waiting for, and every
// later request given this object end before it opens anything. Such a
// request ends as Stopped. Cancel itself never waits.
class HttpCancel {
public:
    HttpCancel();
    ~HttpCancel();
    HttpCancel(const HttpCancel&) = delete;
    HttpCancel& operator=(const HttpCancel&) = delete;
    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }
    // An event (HANDLE) set by Cancel, for a wait that a cancel must end.
    void* Event() const { return event_; }

private:
    std::atomic<bool> cancelled_{false};
    void* event_ = nullptr;
};

// What the head of an answer says, as sent (texts empty when absent).
struct HttpHead {
    int status = 0;
    // Content-Length; -1 when absent, not a number, or beside a transfer
    // coding (chunks), where it says nothing about the body.
    long long length = -1;
    std::wstring contentType;
    std::wstring contentRange;  // of a 206 or a 416
    std::wstring entityTag;     // ETag
    std::wstring lastModified;
    std::wstring acceptRanges;
    std::wstring location;      // of a redirect, resolved against the address it answered
};

struct HttpRequest {
    std::wstring url;
    HttpLibrary library = HttpLibrary::WinInet;
    // Further request header lines, each ending in "\r\n". They may carry
    // credentials: every copy made here is wiped before the call returns.
    std::wstring headers;
    // The lines of `headers` go only to hops with the scheme, host and port
    // of the first address (credentials stay with their own server).
    bool headersToFirstOriginOnly = false;
    bool acceptAnyType = true;  // "Accept: */*" (an Accept of `headers` follows on a line of its own)
    bool httpsOnly = false;     // every hop must be https, the first included
    int maxRedirects = 5;

    unsigned resolveTimeoutMs = 10000;  // WinHTTP; WinINet's resolving counts to the connect
    unsigned connectTimeoutMs = 10000;
    unsigned sendTimeoutMs = 0;         // 0 takes receiveTimeoutMs
    // Longest silence while waiting for the answer or for the next piece of it.
    unsigned receiveTimeoutMs = 10000;
    // The whole request, from the first connect to the last byte, redirects included.
    unsigned totalTimeoutMs = 30000;
    uint64_t maxBodyBytes = 4u << 20;
    // The most one read takes; a read delivers only what has arrived.
    size_t readBlockBytes = 4096;

    // WinINet only: its cookie store, read and written; its answers to
    // authentication challenges, which keep credentials for later requests.
    bool cookies = true;
    bool libraryAuthentication = true;
    // WinHTTP only: the secure protocols limited to TLS 1.2.
    bool tls12Only = false;

    // Above 0: only the bytes from this offset on are asked for
    // ("Range: bytes=<rangeFrom>-"), and with ifRange ("If-Range: <ifRange>")
    // only while the body is still the one that validator names.
    uint64_t rangeFrom = 0;
    std::wstring ifRange;

    // When set, Cancel on it ends the request from another thread.
    HttpCancel* cancel = nullptr;
    // Called once with the final answer's head (not a redirect's), before
    // any of its body; false stops.
    std::function<bool(const HttpHead& head)> onHead;
    // When set, each piece of the body goes here instead of into `body`;
    // false stops. The cap and the declared length count what it was given.
    // Both callbacks run on the hop's own thread while the caller waits,
    // never after HttpFetch has returned.
    std::function<bool(const char* data, size_t size)> onBody;
};

struct HttpResult {
    HttpOutcome outcome = HttpOutcome::OpenFailed;
    HttpHead head;            // of the final answer; status 0 when none arrived
    std::string body;         // the bytes received (none with onBody)
    uint64_t bodyBytes = 0;   // how many bytes of the body arrived
    // Complete, and the body came with a declared length and no transfer
    // coding, and was that long. A body that ends with the connection, or
    // whose chunks end, is Complete but not known whole here.
    bool whole = false;
    std::wstring url;         // the address the final answer came from
    // The system error code of the failed step (OpenFailed: an answer
    // without a status line gives ERROR_HTTP_INVALID_SERVER_RESPONSE, a
    // refused certificate one of IsCertificateError's codes),
    // ERROR_INTERNET_TIMEOUT for TimedOut; 0 otherwise.
    unsigned long error = 0;
    std::string failure;      // why it is not Complete, in English, for the log
};

HttpResult HttpFetch(const HttpRequest& request);

// The requests of the release checks and downloads (the player's and
// yt-dlp's): WinHTTP, https at every hop, no header added, reads of up to
// 64 KiB, 10 s to resolve and to connect, 15 s to send, 30 s of silence.
// The caller sets the cap, the whole limit and the hop count.
HttpRequest WinHttpsRequest(const std::wstring& url);

// A WinINet or WinHTTP error code (they share these) that says the server's
// certificate was refused: unknown authority, wrong name, out of date,
// revoked or otherwise invalid.
bool IsCertificateError(unsigned long code);
