#pragma once
// One hop of a request (one GET and its answer on one connection): the part
// that differs between WinINet and WinHTTP. The request core
// (http_request.cpp) runs each hop on a thread of its own; nothing here
// follows redirects, counts the body or keeps a deadline.
#include <cstddef>
#include <memory>
#include <string>

#include "common/http/http_request.h"

// An http or https address taken apart.
struct HttpAddress {
    bool https = false;
    std::wstring host;
    unsigned short port = 0;
    std::wstring target;  // path and query, from its "/"
};

// False for anything but an absolute http or https address with a host
// (the scheme in any case).
bool CrackHttpAddress(const std::wstring& url, HttpAddress* out);
// A Location taken against the address it answered; empty when it does not
// resolve.
std::wstring ResolveHttpLocation(const std::wstring& base, const std::wstring& location);
// Same scheme, host (in any case) and port.
bool SameHttpOrigin(const HttpAddress& a, const HttpAddress& b);

// The waits of one step, each already cut to what is left of the request.
struct HopTimeouts {
    unsigned resolve, connect, send, receive;
};

// The headers the core reads of an answer.
enum class HttpHeader { TransferEncoding, ContentLength, ContentType, ContentRange, ETag, LastModified, AcceptRanges, Location };

class HttpHop {
public:
    // Closes the handles; under Wine this may take as long as the rest of
    // the body does, which is why it happens on the hop's own thread.
    virtual ~HttpHop() = default;
    // Sends the GET with the header lines and waits for the answer's head.
    // False: no answer; Error() says why.
    virtual bool Send(const HttpAddress& address, const std::wstring& headers, const HopTimeouts& timeouts) = 0;
    // The answer's status; 0 without a status line.
    virtual int Status() = 0;
    // A header's text as sent; empty when absent or implausibly long.
    virtual std::wstring Header(HttpHeader which) = 0;
    // What has arrived of the body, at most `size` bytes (at least one byte
    // is waited for); true with *read 0 at its end, false when it broke off.
    virtual bool Read(char* buffer, size_t size, size_t* read, const HopTimeouts& timeouts) = 0;
    virtual unsigned long Error() const = 0;
};

std::unique_ptr<HttpHop> MakeWinInetHop(const HttpRequest& request);
std::unique_ptr<HttpHop> MakeWinHttpHop(const HttpRequest& request);
