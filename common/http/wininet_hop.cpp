// One hop on WinINet: root, connection and request handles, closed in the
// reverse order when the hop is destroyed.
#include <windows.h>
#include <wininet.h>

#include <vector>

#include "common/http/http_hop.h"

namespace {

struct InternetHandle {
    // Null means nothing was opened, and the destructor then skips the close. Send stores the
    // result of each open call straight into this field.
    HINTERNET handle = nullptr;
    InternetHandle() = default;
    // A copy would close the same HINTERNET twice, so copying is off.
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() {
        if (handle) InternetCloseHandle(handle);
    }
};

void SetTimeout(HINTERNET handle, DWORD option, unsigned ms) {
    // WinINet takes the option through a pointer to a DWORD, hence the local. The result is
    // ignored: if the option is refused, the request goes on with the time-out already in force.
    DWORD value = ms;
    InternetSetOptionW(handle, option, &value, sizeof value);
}

void SetTransferTimeouts(HINTERNET handle, const HopTimeouts& t) {
    SetTimeout(handle, INTERNET_OPTION_SEND_TIMEOUT, t.send);
    SetTimeout(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, t.receive);
    SetTimeout(handle, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, t.receive);
}

// A header's text; empty when absent or implausibly long.
std::wstring QueryText(HINTERNET request, DWORD which) {
    // The first call passes no buffer and is expected to fail, leaving the needed size in `bytes`.
    // A different error, such as an absent header, gives an empty string.
    DWORD bytes = 0;
    HttpQueryInfoW(request, which, nullptr, &bytes, nullptr);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0 || bytes > 16384) return {};
    // One element more than the text needs, filled with zeros, so the string built below always
    // finds a terminator: 10 bytes give 6 elements.
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!HttpQueryInfoW(request, which, text.data(), &bytes, nullptr)) return {};
    return std::wstring(text.data());
}

// Send comes first, since the other calls work on the request handle it opens. Each object serves
// one Send, because the handles are assigned without closing an earlier value.
class WinInetHop : public HttpHop {
public:
    WinInetHop(bool cookies, bool authentication) : cookies_(cookies), authentication_(authentication) {}

    bool Send(const HttpAddress& address, const std::wstring& headers, const HopTimeouts& t) override {
        root_.handle = InternetOpenW(L"Quavelle/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        if (!root_.handle) return Fail();
        session_.handle = InternetConnectW(root_.handle, address.host.c_str(), address.port, nullptr, nullptr,
                                           INTERNET_SERVICE_HTTP, 0, 0);
        if (!session_.handle) return Fail();
        for (HINTERNET h : {root_.handle, session_.handle}) {
            // One connect attempt, so an unreachable host costs a single connect time-out and not
            // several.
            DWORD retries = 1;
            InternetSetOptionW(h, INTERNET_OPTION_CONNECT_RETRIES, &retries, sizeof retries);
        }
        // Redirects are always the core's.
        DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                      INTERNET_FLAG_NO_AUTO_REDIRECT;
        // The port alone does not turn TLS on; this flag does, also for https on an unusual port.
        if (address.https) flags |= INTERNET_FLAG_SECURE;
        if (!cookies_) flags |= INTERNET_FLAG_NO_COOKIES;
        if (!authentication_) flags |= INTERNET_FLAG_NO_AUTH;
        request_handle_.handle =
            HttpOpenRequestW(session_.handle, L"GET", address.target.c_str(), nullptr, nullptr, nullptr, flags, 0);
        if (!request_handle_.handle) return Fail();
        if (!headers.empty())
            HttpAddRequestHeadersW(request_handle_.handle, headers.c_str(), static_cast<DWORD>(headers.size()),
                                   HTTP_ADDREQ_FLAG_ADD);
        // On every handle: Wine hands those of the connection handle on to
        // its requests, those of the root handle reach the connect.
        for (HINTERNET h : {root_.handle, session_.handle, request_handle_.handle}) {
            SetTimeout(h, INTERNET_OPTION_CONNECT_TIMEOUT, t.connect);
            SetTransferTimeouts(h, t);
        }
        // On this synchronous handle the call returns once the answer's head is in, so Status and
        // Header can be asked from then on.
        if (!HttpSendRequestW(request_handle_.handle, nullptr, 0, nullptr, 0)) return Fail();
        return true;
    }

    int Status() override {
        DWORD status = 0, size = sizeof status;
        if (!HttpQueryInfoW(request_handle_.handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                            nullptr))
            return 0;
        return static_cast<int>(status);
    }

    std::wstring Header(HttpHeader which) override {
        // Indexed by the numeric value of HttpHeader, so the order here must match that enum. A
        // new enumerator needs its entry at the same position.
        static const DWORD kQueries[] = {HTTP_QUERY_TRANSFER_ENCODING, HTTP_QUERY_CONTENT_LENGTH, HTTP_QUERY_CONTENT_TYPE,
                                         HTTP_QUERY_CONTENT_RANGE,     HTTP_QUERY_ETAG,           HTTP_QUERY_LAST_MODIFIED,
                                         HTTP_QUERY_ACCEPT_RANGES,     HTTP_QUERY_LOCATION};
        return QueryText(request_handle_.handle, kQueries[static_cast<int>(which)]);
    }

    bool Read(char* buffer, size_t size, size_t* read, const HopTimeouts& t) override {
        *read = 0;
        HINTERNET request = request_handle_.handle;
        // Set again for each read, so the caller can pass shorter limits as its time runs down.
        SetTransferTimeouts(request, t);
        // Only what has arrived, so a trickling body cannot hold one read
        // for long (a full block would wait to be filled).
        DWORD available = 0;
        if (!InternetQueryDataAvailable(request, &available, 0, 0)) return Fail();
        // With 5000 bytes waiting and room for 4096 this asks for 4096, with 300 waiting for 300.
        // With none waiting it still asks for one byte, so the end of the body shows as success
        // with `*read` at 0.
        const DWORD want = available == 0 ? 1 : static_cast<DWORD>(available < size ? available : size);
        DWORD got = 0;
        if (!InternetReadFile(request, buffer, want, &got)) return Fail();
        *read = got;
        return true;
    }

    unsigned long Error() const override { return error_; }

private:
    bool Fail() {
        // Read at once, before another system call can overwrite it.
        error_ = GetLastError();
        return false;
    }

    const bool cookies_, authentication_;
    // Declared in opening order, so they close in the reverse.
    InternetHandle root_, session_, request_handle_;
    unsigned long error_ = 0;
};

}  // namespace

std::unique_ptr<HttpHop> MakeWinInetHop(const HttpRequest& request) {
    return std::make_unique<WinInetHop>(request.cookies, request.libraryAuthentication);
}
