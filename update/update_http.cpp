// One GET with hand-made redirects on WinHTTP. Every hop is checked before a
// byte is sent: an http:// address, the configured base included, is refused
// like a downgrade would be.
#include "update/update_http.h"

#include <windows.h>
#include <winhttp.h>

#include <vector>

namespace {

// Per request; Wine reads the receive limits only from the request handle.
constexpr int kResolveMs = 10000, kConnectMs = 10000, kSendMs = 15000, kReceiveMs = 30000;
// The most one read takes. With 100000 bytes available, the first read asks for 65536 and the next
// availability query reports what is left.
constexpr DWORD kBlockBytes = 65536;

// Closes its WinHTTP handle at scope exit; copying is off so that no handle is closed twice. In
// HttpsGet the reverse order of destruction closes the request before its connection, and the
// connection before the session.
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
    std::wstring host;
    std::wstring target;  // path and query
    INTERNET_PORT port = 0;
    bool https = false;
};

// Splits an absolute address into what WinHttpConnect and WinHttpOpenRequest take: path "/a" and
// extra part "?b=1" become the target "/a?b=1". *out may be partly filled when the result is
// false.
bool CrackUrl(const std::wstring& url, CrackedUrl* out) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks for a pointer into url instead of a copy. The pieces
    // are not zero-terminated, so they are read by length while url is alive.
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return false;
    if (!parts.lpszHostName || parts.dwHostNameLength == 0 || parts.dwHostNameLength > 256) return false;
    out->host.assign(parts.lpszHostName, parts.dwHostNameLength);
    out->target.assign(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) out->target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (out->target.empty()) out->target = L"/";
    if (out->target.size() > 2048) return false;
    out->port = parts.nPort;
    out->https = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return true;
}

// The first call has no buffer and fails on purpose to learn the size in bytes; the second reads
// the text. An absent header fails with another error and gives an empty result.
std::wstring QueryHeaderText(HINTERNET request, DWORD which) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return L"";
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX))
        return L"";
    return std::wstring(text.data());
}

// Reads a whole decimal number; empty text, a character other than a digit or a number too large
// gives 0, which the sink takes as length unknown. "120" runs through 1, 12 and 120, while "12a"
// gives 0.
uint64_t ParseLength(const std::wstring& text) {
    uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return 0;
        // Tested before multiplying: up to this bound, value * 10 + 9 still fits in 64 bits.
        if (value > (UINT64_MAX - 9) / 10) return 0;
        value = value * 10 + static_cast<uint64_t>(c - L'0');
    }
    return value;
}

} // namespace

// Each pass of the outer loop is one hop with its own connection and request; a redirect swaps url
// and goes round, and a final answer is read in the inner loop. An early return leaves complete
// false with failure set; complete becomes true only after the body's end.
HttpsGetOutcome HttpsGet(const std::wstring& firstUrl, const HttpsGetOptions& options, const HttpsBodySink& sink) {
    HttpsGetOutcome outcome;
    const ULONGLONG start = GetTickCount64();
    // Asked between hops and after each delivered block; it cannot interrupt a WinHTTP call, which
    // ends by the timeouts set on its request.
    auto overTime = [&] { return options.totalLimitMs && GetTickCount64() - start > options.totalLimitMs; };

    Handle session(WinHttpOpen(L"Quavelle/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.h) {
        outcome.failure = "WinHTTP could not be opened";
        return outcome;
    }
    if (options.tls12Only) {
        // Set on the session before any connection exists, so it holds for every hop.
        DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }

    std::wstring url = firstUrl;
    for (int redirects = 0;; ++redirects) {
        CrackedUrl cracked;
        if (!CrackUrl(url, &cracked)) {
            outcome.failure = "not an absolute address";
            return outcome;
        }
        if (!cracked.https) {
            outcome.failure = "refused: not an https address";
            return outcome;
        }
        Handle connection(WinHttpConnect(session.h, cracked.host.c_str(), cracked.port, 0));
        if (!connection.h) {
            outcome.failure = "no connection";
            return outcome;
        }
        Handle request(WinHttpOpenRequest(connection.h, L"GET", cracked.target.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
        if (!request.h) {
            outcome.failure = "no request";
            return outcome;
        }
        // Redirects are ours to follow and to count.
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
        WinHttpSetTimeouts(request.h, kResolveMs, kConnectMs, kSendMs, kReceiveMs);
        DWORD receiveMs = kReceiveMs;
        WinHttpSetOption(request.h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receiveMs, sizeof receiveMs);
        WinHttpSetOption(request.h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &receiveMs, sizeof receiveMs);
        // Each hop has a fresh request handle, so the headers are added again; the length -1 means
        // zero-terminated text.
        if (options.extraHeaders)
            WinHttpAddRequestHeaders(request.h, options.extraHeaders, static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_ADD);

        if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !WinHttpReceiveResponse(request.h, nullptr)) {
            outcome.failure = "no answer (error " + std::to_string(GetLastError()) + ")";
            return outcome;
        }
        DWORD status = 0, size = sizeof status;
        WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
        // A 3xx answer without a Location falls through and counts as the final answer, its status
        // left for the caller to judge.
        if (status >= 300 && status <= 399) {
            std::wstring location = QueryHeaderText(request.h, WINHTTP_QUERY_LOCATION);
            if (!location.empty()) {
                // redirects counts those already followed: with a maximum of 5, the sixth redirect
                // answer ends the request.
                if (redirects >= options.maxRedirects) {
                    outcome.failure = "too many redirects";
                    return outcome;
                }
                if (overTime()) {
                    outcome.failure = "out of time";
                    return outcome;
                }
                // continue destroys this hop's request and connection, then the new address passes
                // the same checks from the top, https included.
                url = location;
                continue;
            }
        }

        outcome.answered = true;
        outcome.status = status;
        uint64_t total = ParseLength(QueryHeaderText(request.h, WINHTTP_QUERY_CONTENT_LENGTH));
        std::vector<char> block(kBlockBytes);
        for (;;) {
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request.h, &available)) {
                outcome.failure = "the body broke off (error " + std::to_string(GetLastError()) + ")";
                return outcome;
            }
            if (available == 0) break;
            DWORD read = 0;
            if (!WinHttpReadData(request.h, block.data(), available < kBlockBytes ? available : kBlockBytes, &read))
                continue;  // the next availability query reports a broken connection
            if (read == 0) break;
            // Counted before the limit is tested, so the block that crosses it never reaches the
            // sink, while a body of exactly maxBodyBytes passes.
            outcome.bodyBytes += read;
            if (options.maxBodyBytes && outcome.bodyBytes > options.maxBodyBytes) {
                outcome.failure = "the body is too large";
                return outcome;
            }
            if (!sink(block.data(), read, total)) {
                outcome.stopped = true;
                outcome.failure = "stopped";
                return outcome;
            }
            if (overTime()) {
                outcome.failure = "out of time";
                return outcome;
            }
        }
        outcome.complete = true;
        return outcome;
    }
}

std::string FetchHttpsText(const std::wstring& url, HttpsGetOutcome* outcomeOut) {
    HttpsGetOptions options;
    options.extraHeaders = L"Accept: application/vnd.github.v3+json\r\nUser-Agent: Quavelle/1.0";
    options.tls12Only = true;
    options.maxBodyBytes = 8u << 20;
    options.totalLimitMs = 60000;
    std::string body;
    HttpsGetOutcome outcome = HttpsGet(url, options, [&](const char* data, size_t size, uint64_t) {
        body.append(data, size);
        return true;
    });
    if (outcomeOut) *outcomeOut = outcome;
    // Pieces gathered before a failure are dropped, so the caller never parses a cut-off body.
    if (!outcome.complete) return "";
    return body;
}
