#pragma once
// One HTTP or HTTPS GET through WinINet, for the station directories, the
// stream playlists and the podcast feeds. Every request sends the user agent
// "Quavelle/1.0" and "Accept: */*", reads no cache entry and writes none, and
// is bounded: a connect and a receive time-out, a limit on the whole request
// and a cap on the body, so a silent, slow or endless server ends in a
// failure instead of holding the calling thread. Redirects are followed by
// WinINet; certificates are checked as usual.
//
// Blocking. Any thread: each call opens and closes its own handles and shares
// nothing with another call.
#include <cstddef>
#include <string>

enum class HttpOutcome {
    Complete,    // the whole body arrived (whatever the status)
    OpenFailed,  // no answer: name, connection, TLS or protocol failure, or no WinINet
    Broken,      // the transfer broke off; `body` holds what arrived
    TimedOut,    // the whole request took longer than totalTimeoutMs
    TooLarge,    // the body grew past maxBodyBytes
};

struct HttpGetOptions {
    // Further request header lines, each ending in "\r\n".
    std::wstring extraHeaders;
    unsigned connectTimeoutMs = 10000;
    // Longest silence while waiting for the answer or for the next piece of it.
    unsigned receiveTimeoutMs = 10000;
    // The whole request, from the first connect to the last byte.
    unsigned totalTimeoutMs = 30000;
    size_t maxBodyBytes = 4u << 20;
};

struct HttpGetResult {
    HttpOutcome outcome = HttpOutcome::OpenFailed;
    int status = 0;    // HTTP status code; 0 when no answer arrived
    std::string body;  // the bytes received
};

HttpGetResult HttpGet(const std::wstring& url, const HttpGetOptions& options = {});

// The text GET of the radio: the body of a complete transfer decoded from
// UTF-8 (invalid sequences become U+FFFD) up to its first zero byte. Empty
// when the request failed in any way of HttpOutcome. The status is not
// examined: an error page comes back like any other body and the callers
// simply find nothing in it.
std::wstring HttpGetText(const std::wstring& url, const std::wstring& extraHeaders = L"");
