#pragma once
// The update code's HTTPS requests on WinHTTP: one GET that follows
// redirects by hand, https at every hop (the first included), at most
// maxRedirects of them, WinHTTP's own redirect handling off. Blocking: worker
// threads only (the release check and the update download).
#include <cstdint>
#include <functional>
#include <string>

struct HttpsGetOptions {
    const wchar_t* extraHeaders = nullptr;  // CR LF separated lines, added as new headers
    bool tls12Only = false;                 // the secure protocols limited to TLS 1.2
    int maxRedirects = 5;
    uint64_t maxBodyBytes = 0;              // 0: no limit; past it the body counts as failed
    uint32_t totalLimitMs = 0;              // 0: none; the whole request, redirects included
};

struct HttpsGetOutcome {
    bool answered = false;   // a final answer (not a redirect) arrived
    bool complete = false;   // and its body was read to the end without a failure
    bool stopped = false;    // the body callback asked to stop
    unsigned status = 0;     // the final answer's status code
    uint64_t bodyBytes = 0;
    std::string failure;     // why it did not complete, for the log (English)
};

// Called for each block of the final answer's body with the Content-Length
// (0 when the answer gives none); returning false stops the request.
using HttpsBodySink = std::function<bool(const char* data, size_t size, uint64_t total)>;

HttpsGetOutcome HttpsGet(const std::wstring& url, const HttpsGetOptions& options, const HttpsBodySink& sink);

// The body of a GET of the release API (the two API headers, TLS 1.2, at most
// 8 MiB within 60 s) when one was read whole, whatever its status; empty
// otherwise. *outcome, when given, says what happened (the status among it).
std::string FetchHttpsText(const std::wstring& url, HttpsGetOutcome* outcome = nullptr);
