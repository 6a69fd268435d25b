// One hop on WinHTTP: session, connection and request handles, closed in the
// reverse order when the hop is destroyed.
#include <windows.h>
#include <winhttp.h>

#include <vector>

#include "common/http/http_hop.h"

namespace {

// Owns one WinHTTP handle and closes it once; copying is deleted because two owners would close it
// twice.
struct Handle {
    HINTERNET handle = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (handle) WinHttpCloseHandle(handle);
    }
};

// Asks twice: the first call has no buffer and fails on purpose to learn the size in bytes, the
// second fetches the text. An absent header, or one above 16384 bytes, gives an empty string.
std::wstring QueryText(HINTERNET request, DWORD which) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0 || bytes > 16384) return {};
    // The size is in bytes, the buffer in wide characters: 20 bytes give 10, plus one that stays
    // zero so that the text is terminated.
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX))
        return {};
    return std::wstring(text.data());
}

// What WinHTTP said of a refused certificate, as the error code the same
// refusal has in WinINet; 0 for none. WinHTTP itself only answers
// ERROR_WINHTTP_SECURE_FAILURE and names the reason in a status callback.
DWORD CertificateErrorOf(DWORD flags) {
    // Several flags can be set at once and the first match wins: an unknown authority together
    // with a passed date is reported as the unknown authority.
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) return ERROR_WINHTTP_SECURE_INVALID_CA;
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) return ERROR_WINHTTP_SECURE_CERT_CN_INVALID;
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID) return ERROR_WINHTTP_SECURE_CERT_DATE_INVALID;
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED) return ERROR_WINHTTP_SECURE_CERT_REVOKED;
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED) return ERROR_WINHTTP_SECURE_CERT_REV_FAILED;
    if (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT) return ERROR_WINHTTP_SECURE_INVALID_CERT;
    return 0;
}

// Runs during the calls made by Send. `context` is the address of the hop's secureFailure_, and
// the flags are OR-ed in so that a second notice does not erase the first.
void CALLBACK NoteSecureFailure(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length) {
    if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || !context || !information || length < sizeof(DWORD)) return;
    *reinterpret_cast<DWORD*>(context) |= *static_cast<DWORD*>(information);
}

// Send must succeed before Status, Header or Read, which all work on the request handle it opens.
// An object serves one Send: the handles are plain assignments, and a second would overwrite them
// unclosed.
class WinHttpHop : public HttpHop {
public:
    explicit WinHttpHop(bool tls12Only) : tls12Only_(tls12Only) {}

    // Returns true once the head of the answer is there, whatever its status; false leaves the
    // reason in error_. The session is opened without the asynchronous flag, so each call blocks
    // this thread until it is done.
    bool Send(const HttpAddress& address, const std::wstring& headers, const HopTimeouts& t) override {
        session_.handle = WinHttpOpen(L"Quavelle/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0);
        if (!session_.handle) return Fail();
        if (tls12Only_) {
            // Set on the session before the request is opened, since a request takes over the
            // session's options when it is created.
            DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
            WinHttpSetOption(session_.handle, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
        }
        connection_.handle = WinHttpConnect(session_.handle, address.host.c_str(), address.port, 0);
        if (!connection_.handle) return Fail();
        request_.handle = WinHttpOpenRequest(connection_.handle, L"GET", address.target.c_str(), nullptr,
                                             WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                             address.https ? WINHTTP_FLAG_SECURE : 0);
        if (!request_.handle) return Fail();
        // Redirects are always the core's.
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        // If WinHTTP followed a redirect itself, the caller would see only the last answer and
        // could not apply its hop limit or address rules.
        WinHttpSetOption(request_.handle, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
        DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption(request_.handle, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
        if (!headers.empty())
            WinHttpAddRequestHeaders(request_.handle, headers.c_str(), static_cast<DWORD>(headers.size()),
                                     WINHTTP_ADDREQ_FLAG_ADD);
        // A refused certificate is named by a callback: kept to say so.
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&secureFailure_);
        // The context has to be in place before sending: with a context of 0 NoteSecureFailure
        // drops the notice, and the refusal would keep only its general error code.
        WinHttpSetOption(request_.handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
        WinHttpSetStatusCallback(request_.handle, NoteSecureFailure, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);

        // Must come before the send, which does the resolving and connecting that these limits are
        // for.
        SetTimeouts(t);
        if (!WinHttpSendRequest(request_.handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
            return FailSecure();
        if (!WinHttpReceiveResponse(request_.handle, nullptr)) return FailSecure();
        return true;
    }

    // The number flag makes WinHTTP convert the status to a DWORD; 0 stands for an answer whose
    // status could not be read.
    int Status() override {
        DWORD status = 0, size = sizeof status;
        if (!WinHttpQueryHeaders(request_.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            return 0;
        return static_cast<int>(status);
    }

    std::wstring Header(HttpHeader which) override {
        // Indexed by the value of HttpHeader, so the order here must match that enumeration, and a
        // new enumerator needs its entry at the same place.
        static const DWORD kQueries[] = {WINHTTP_QUERY_TRANSFER_ENCODING, WINHTTP_QUERY_CONTENT_LENGTH,
                                         WINHTTP_QUERY_CONTENT_TYPE,      WINHTTP_QUERY_CONTENT_RANGE,
                                         WINHTTP_QUERY_ETAG,              WINHTTP_QUERY_LAST_MODIFIED,
                                         WINHTTP_QUERY_ACCEPT_RANGES,     WINHTTP_QUERY_LOCATION};
        return QueryText(request_.handle, kQueries[static_cast<int>(which)]);
    }

    // True with `*read` at 0 means the end of the body, while false means a failure, with its code
    // in Error().
    bool Read(char* buffer, size_t size, size_t* read, const HopTimeouts& t) override {
        *read = 0;
        // Set anew for each read, because the time allowed may have shrunk since Send.
        DWORD receive = t.receive;
        WinHttpSetOption(request_.handle, WINHTTP_OPTION_RECEIVE_TIMEOUT, &receive, sizeof receive);
        // A read that fails is followed by one more look at what is
        // available, which tells a broken connection from a passing fault.
        for (int tries = 0; tries < 2; ++tries) {
            DWORD available = 0;
            // Waits until something has arrived, or the body has ended.
            if (!WinHttpQueryDataAvailable(request_.handle, &available)) return Fail();
            if (available == 0) return true;  // the end of the body
            DWORD got = 0;
            // Asking for no more than is available keeps the read from waiting to fill the buffer.
            // With a 4096-byte buffer, 300 available bytes are read as 300; of 10000, 4096 are
            // read and the rest is left for later calls.
            if (WinHttpReadData(request_.handle, buffer, static_cast<DWORD>(available < size ? available : size), &got)) {
                *read = got;
                return true;
            }
        }
        return Fail();
    }

    unsigned long Error() const override { return error_; }

private:
    // WinHTTP takes 0 as no limit, so a zero in `t` would lift a time-out instead of making it
    // short.
    void SetTimeouts(const HopTimeouts& t) {
        WinHttpSetTimeouts(request_.handle, static_cast<int>(t.resolve), static_cast<int>(t.connect),
                           static_cast<int>(t.send), static_cast<int>(t.receive));
        // Wine waits for the answer's head by this one, not by the receive time-out.
        DWORD response = t.receive;
        WinHttpSetOption(request_.handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response, sizeof response);
    }
    // Call it directly after the failed call, since any other system call in between may replace
    // the thread's last error.
    bool Fail() {
        error_ = GetLastError();
        return false;
    }
    // Prefers the certificate reason noted by the callback. For an expired certificate the general
    // ERROR_WINHTTP_SECURE_FAILURE becomes ERROR_WINHTTP_SECURE_CERT_DATE_INVALID; with no known
    // flag noted, the original code stays.
    bool FailSecure() {
        Fail();
        if (CertificateErrorOf(secureFailure_)) error_ = CertificateErrorOf(secureFailure_);
        return false;
    }

    const bool tls12Only_;
    // Written through the pointer given to WinHTTP as context. Declared before the handles, it is
    // destroyed after they are closed.
    DWORD secureFailure_ = 0;
    // Declared in opening order, so they close in the reverse.
    Handle session_, connection_, request_;
    unsigned long error_ = 0;
};

}  // namespace

// The caller owns the hop, and destroying it closes its handles. Only the TLS choice is copied
// from `request`, so the hop keeps no reference to it.
std::unique_ptr<HttpHop> MakeWinHttpHop(const HttpRequest& request) {
    return std::make_unique<WinHttpHop>(request.tls12Only);
}
