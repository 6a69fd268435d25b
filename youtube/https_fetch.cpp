// WinHTTP GET with hand-followed redirects. Any thread.
#include "youtube/https_fetch.h"

#include <winhttp.h>

#include <vector>

#include "youtube/youtube_workers.h"

namespace {

// Fetches an https address with WinHTTP, one Request per hop, and passes the final answer to a
// callback that collects text or writes a file. Fetch owns the loop: it splits the address, sends,
// and on a redirect builds the next address and starts again with a new session. One deadline, set
// by the public function, covers the hops and the body together. Each session is registered as a
// cancel step, so shutdown can close it from another thread.
struct Target {
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;  // path and query
};

// An https address split up; false for any other scheme.
bool CrackHttps(const std::wstring& url, Target& target) {
    // WinHttpCrackUrl copies into these buffers; an address with a part too long for its buffer
    // makes the call fail, and the address is refused.
    std::vector<wchar_t> host(256), path(2048), extra(2048);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = static_cast<DWORD>(host.size());
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = static_cast<DWORD>(path.size());
    parts.lpszExtraInfo = extra.data();
    parts.dwExtraInfoLength = static_cast<DWORD>(extra.size());
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
    target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    target.port = parts.nPort;
    target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The extra part holds the query, which has to travel with the path in the request line.
    target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.path.empty()) target.path = L"/";
    return !target.host.empty();
}

// A Location relative to the host is taken on the same host and port.
std::wstring AbsoluteLocation(const std::wstring& location, const Target& from) {
    if (location.empty() || location[0] != L'/' || (location.size() > 1 && location[1] == L'/')) return location;
    std::wstring base = L"https://" + from.host;
    if (from.port != INTERNET_DEFAULT_HTTPS_PORT) base += L":" + std::to_wstring(from.port);
    return base + location;
}

void CloseSession(void* session) { WinHttpCloseHandle(static_cast<HINTERNET>(session)); }

// One request's handles; the session may be closed from the stopping thread.
class Request {
public:
    // Each early return leaves `sent_` false, and the destructor then closes whichever handles
    // were opened. Callers must check Sent() before asking for the status, headers or body.
    explicit Request(const Target& target) {
        session_ = WinHttpOpen(L"Quavelle/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0);
        if (!session_) return;
        // Registered before connecting and sending, so the blocking calls below already run with a
        // session that can be cancelled. A ticket of 0 means no registration, and the request is
        // abandoned.
        ticket_ = RegisterCancelStep(CloseSession, session_);
        if (!ticket_) return;
        WinHttpSetTimeouts(session_, 15000, 15000, 30000, 30000);
        connect_ = WinHttpConnect(session_, target.host.c_str(), target.port, 0);
        if (!connect_) return;
        request_ = WinHttpOpenRequest(connect_, L"GET", target.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
        if (!request_) return;
        // On the request as well: Wine's WinHTTP does not pass the session's on.
        WinHttpSetTimeouts(request_, 15000, 15000, 30000, 30000);
        DWORD receive = 30000;
        WinHttpSetOption(request_, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receive, sizeof(receive));
        WinHttpSetOption(request_, WINHTTP_OPTION_RECEIVE_TIMEOUT, &receive, sizeof(receive));
        // Without this WinHTTP would follow redirects itself, and Fetch could neither count them
        // nor check each new address for https.
        DWORD feature = WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption(request_, WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof(feature));
        sent_ = WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
                WinHttpReceiveResponse(request_, nullptr);
    }
    ~Request() {
        // Unregistering comes first because its answer decides who closes the session. False means
        // the cancel step has taken it, and closing it here as well would close the handle twice.
        // Without a ticket the session was never shared and belongs to this object.
        bool ownSession = ticket_ ? UnregisterCancelStep(ticket_) : true;
        if (request_) WinHttpCloseHandle(request_);
        if (connect_) WinHttpCloseHandle(connect_);
        if (session_ && ownSession) WinHttpCloseHandle(session_);
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    bool Sent() const { return sent_; }
    DWORD Status() const {
        // Stays 0 when the query fails, which is no redirect and therefore reaches `finish` as the
        // final status.
        DWORD status = 0, size = sizeof(status);
        WinHttpQueryHeaders(request_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                            &status, &size, WINHTTP_NO_HEADER_INDEX);
        return status;
    }
    std::wstring Location() const {
        std::vector<wchar_t> buffer(2048);
        DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        if (!WinHttpQueryHeaders(request_, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &size,
                                 WINHTTP_NO_HEADER_INDEX))
            return std::wstring();
        // WinHTTP reports the length in bytes without the terminator, hence the division. A header
        // too long for the buffer gives an empty string, which ends the fetch.
        return std::wstring(buffer.data(), size / sizeof(wchar_t));
    }
    // Calls `take` with each piece of the body; false when a read failed or
    // `take` refused a piece. A body that simply ends is complete.
    template <typename Take>
    bool ReadBody(ULONGLONG deadline, Take take) const {
        std::vector<char> piece(32768);
        for (;;) {
            // Looked at between pieces only; a call already waiting ends by its own time-out.
            if (GetTickCount64() >= deadline) return false;
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request_, &available)) return false;
            if (available == 0) return true;
            DWORD got = 0;
            // Capped at the buffer: with 50000 bytes waiting, the first read asks for 32768 and
            // the rest comes in later rounds.
            DWORD want = available < piece.size() ? available : static_cast<DWORD>(piece.size());
            if (!WinHttpReadData(request_, piece.data(), want, &got)) return false;
            if (got == 0) return true;
            if (!take(piece.data(), got)) return false;
        }
    }

private:
    HINTERNET session_ = nullptr, connect_ = nullptr, request_ = nullptr;
    int ticket_ = 0;
    bool sent_ = false;
};

bool IsRedirect(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Follows redirects to the final answer and hands it to `finish`.
template <typename Finish>
bool Fetch(std::wstring url, int redirects, ULONGLONG deadline, Finish finish) {
    for (;;) {
        if (GetTickCount64() >= deadline) return false;
        Target target;
        if (YouTubeShuttingDown() || !CrackHttps(url, target)) return false;
        // Lives for one round of the loop, so its handles are closed before the next hop opens its
        // own.
        Request request(target);
        if (!request.Sent()) return false;
        DWORD status = request.Status();
        if (!IsRedirect(status)) return finish(request, status);
        std::wstring location = request.Location();
        // The count is tested before it is lowered: with 2, two redirects are followed and a third
        // fails; with 0 the first one already fails.
        if (location.empty() || redirects-- <= 0) return false;
        url = AbsoluteLocation(location, target);
    }
}

}  // namespace

// The status is ignored, so the text of an error page is returned like any other. An empty body
// counts as failure.
bool HttpsGetText(const std::wstring& url, int redirects, size_t limitBytes, DWORD limitMs, std::string& body) {
    body.clear();
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    bool complete = Fetch(url, redirects, deadline, [&](const Request& request, DWORD) {
        return request.ReadBody(deadline, [&](const char* data, DWORD size) {
            body.append(data, size);
            // Tested after appending: a body of exactly `limitBytes` passes, one byte more stops
            // the reading, and the partial text is cleared below.
            return body.size() <= limitBytes;
        });
    });
    if (!complete) body.clear();
    return !body.empty();
}

bool HttpsDownloadToFile(const std::wstring& url, int redirects, size_t limitBytes, DWORD limitMs,
                         const std::wstring& file) {
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    return Fetch(url, redirects, deadline, [&](const Request& request, DWORD status) {
        if (status != 200) return false;
        // Reached only on a 200, so an earlier failure leaves a file already at this path as it
        // was. From here on its old content is gone.
        HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) return false;
        size_t total = 0;
        bool ok = request.ReadBody(deadline, [&](const char* data, DWORD size) {
            total += size;
            DWORD written = 0;
            // The limit is tested before the write, so the file never grows past `limitBytes`. A
            // short write counts as failure.
            return total <= limitBytes && WriteFile(out, data, size, &written, nullptr) && written == size;
        });
        // Closed before the delete, since the handle was opened without sharing and would make
        // DeleteFileW fail.
        CloseHandle(out);
        if (!ok) DeleteFileW(file.c_str());
        return ok;
    });
}
