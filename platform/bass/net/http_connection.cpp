#include "platform/bass/net/http_connection.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "bass.h"
#include "platform/bass/net/icy_metadata.h"

namespace bassnet {

HttpConnection::~HttpConnection() { Close(); }

void HttpConnection::AbortRequest() {
    if (HINTERNET r = InterlockedExchangePointer(&request, nullptr)) InternetCloseHandle(r);
    if (HINTERNET c = InterlockedExchangePointer(&connection, nullptr)) InternetCloseHandle(c);
}

std::unique_ptr<HttpConnection> HttpConnection::TakeRequest() {
    auto taken = std::make_unique<HttpConnection>();
    taken->request = InterlockedExchangePointer(&request, nullptr);
    taken->connection = InterlockedExchangePointer(&connection, nullptr);
    return taken;
}

void HttpConnection::Close() {
    AbortRequest();
    if (HINTERNET s = InterlockedExchangePointer(&session, nullptr)) InternetCloseHandle(s);
}

int MapWinInetError(DWORD error) {
    switch (error) {
    case ERROR_INTERNET_TIMEOUT:
        return BASS_ERROR_TIMEOUT;
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED:
        return BASS_ERROR_SSL;
    default:
        return BASS_ERROR_FILEOPEN;
    }
}

namespace {

std::string QueryText(HINTERNET request, DWORD what) {
    DWORD size = 0;
    HttpQueryInfoA(request, what, nullptr, &size, nullptr);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::string();
    std::vector<char> buf(size + 2, '\0');
    if (!HttpQueryInfoA(request, what, buf.data(), &size, nullptr)) return std::string();
    return std::string(buf.data(), size);
}

// WinINet's raw headers are "line\0line\0\0"; ours are the same list, made sure.
std::string HeaderList(const std::string& raw) {
    std::string list;
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t end = raw.find('\0', pos);
        if (end == std::string::npos) end = raw.size();
        if (end > pos) {
            list.append(raw, pos, end - pos);
            list += '\0';
        }
        pos = end + 1;
    }
    list += '\0';
    return list;
}

constexpr int kMaxRedirects = 5;   // as every HTTP client of the player
constexpr DWORD kTimeoutSlackMs = 500;

bool IsHttpUrl(const std::string& url) {
    return _strnicmp(url.c_str(), "http://", 7) == 0 || _strnicmp(url.c_str(), "https://", 8) == 0;
}

// A Location value (absolute or relative) against the address it came from.
std::string CombineUrl(const std::string& base, const std::string& location) {
    DWORD size = DWORD(base.size() + location.size() + 64);
    std::vector<char> buf(size);
    if (!InternetCombineUrlA(base.c_str(), location.c_str(), buf.data(), &size, ICU_NO_ENCODE)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::string();
        buf.resize(size + 1);
        if (!InternetCombineUrlA(base.c_str(), location.c_str(), buf.data(), &size, ICU_NO_ENCODE)) return std::string();
    }
    return std::string(buf.data(), size);
}

// Opens the request on its own connection handle, so that its time-outs can
// be set before anything is sent (Wine keeps them only per request).
int SendRequest(const std::string& url, const std::string& headers, DWORD flags, DWORD timeoutMs,
                HttpConnection* out) {
    char host[INTERNET_MAX_HOST_NAME_LENGTH] = {};
    std::vector<char> path(url.size() + 2, '\0'), extra(url.size() + 2, '\0');
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = DWORD(path.size());
    parts.lpszExtraInfo = extra.data();
    parts.dwExtraInfoLength = DWORD(extra.size());
    if (!InternetCrackUrlA(url.c_str(), DWORD(url.size()), 0, &parts)) return BASS_ERROR_FILEOPEN;
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    out->connection = InternetConnectA(out->session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!out->connection) return MapWinInetError(GetLastError());
    std::string object = std::string(path.data()) + extra.data();
    if (object.empty()) object = "/";
    out->request = HttpOpenRequestA(out->connection, "GET", object.c_str(), nullptr, nullptr, nullptr,
                                    flags | (secure ? INTERNET_FLAG_SECURE : 0), 0);
    if (!out->request) return MapWinInetError(GetLastError());
    // A little past the opener's own deadline, so that a slow answer is told
    // as the time-out it is and not as whatever WinINet makes of it.
    DWORD limit = timeoutMs + kTimeoutSlackMs;
    for (DWORD option : {DWORD(INTERNET_OPTION_CONNECT_TIMEOUT), DWORD(INTERNET_OPTION_RECEIVE_TIMEOUT),
                         DWORD(INTERNET_OPTION_SEND_TIMEOUT)})
        InternetSetOptionA(out->request, option, &limit, sizeof limit);
    if (!HttpSendRequestA(out->request, headers.c_str(), DWORD(headers.size()), nullptr, 0))
        return MapWinInetError(GetLastError());
    return BASS_OK;
}

// The value of a header in a header list ("line\0line\0\0"), empty when absent.
std::string HeaderValue(const std::string& list, const char* name) {
    const size_t nameLength = strlen(name);
    for (size_t at = 0; at < list.size() && list[at] != '\0';) {
        const size_t end = list.find('\0', at);
        if (end - at > nameLength && list[at + nameLength] == ':' && _strnicmp(list.c_str() + at, name, nameLength) == 0) {
            size_t from = at + nameLength + 1;
            while (from < end && (list[from] == ' ' || list[from] == '\t')) ++from;
            return list.substr(from, end - from);
        }
        at = end + 1;
    }
    return std::string();
}

std::string LowerMediaType(std::string type) {
    type = type.substr(0, type.find(';'));
    for (char& c : type) c = char(std::tolower(static_cast<unsigned char>(c)));
    while (!type.empty() && type.back() == ' ') type.pop_back();
    return type;
}

// An answer without headers may be a SHOUTcast 1 server's "ICY 200 OK",
// which Wine's WinINet takes for a body without a head: the head is read
// from the body here, within the time-out; the bytes after it stay the
// body's. BASS_OK (also when the body is no ICY answer), or an error.
int ReadIcyHead(HttpConnection* out, uint64_t deadline) {
    char chunk[1024];
    for (;;) {
        std::string list;
        size_t headBytes = 0;
        const IcyHead found = FindIcyHead(out->bodyStart, &list, &headBytes);
        if (found == IcyHead::None) return BASS_OK;
        if (found == IcyHead::Found) {
            // The status line as the server sent it; WinINet took it, and
            // only an ICY one leaves its head behind.
            if (list.compare(0, 4, "ICY ") != 0)
                list.insert(0, "ICY " + std::to_string(out->status) + " OK" + std::string(1, '\0'));
            const int status = atoi(list.c_str() + 4);
            if (status < 200 || status >= 300) return BASS_ERROR_FILEOPEN;
            out->status = status;
            out->headerList = list;
            out->icyStatus = true;
            out->contentType = LowerMediaType(HeaderValue(list, "content-type"));
            out->contentLength = -1;
            out->bodyStart.erase(0, headBytes);
            return BASS_OK;
        }
        DWORD available = 0, got = 0;
        if (GetTickCount64() >= deadline) return BASS_ERROR_TIMEOUT;
        if (!InternetQueryDataAvailable(out->request, &available, 0, 0)) return MapWinInetError(GetLastError());
        const DWORD want = available == 0 ? 1 : std::min<DWORD>(available, sizeof chunk);
        if (!InternetReadFile(out->request, chunk, want, &got)) return MapWinInetError(GetLastError());
        if (got == 0) return BASS_OK;   // a short body, whatever it is
        out->bodyStart.append(chunk, got);
    }
}

} // namespace

int OpenHttp(const std::string& url, DWORD offset, DWORD timeoutMs, const std::string& agent, HttpConnection* out) {
    out->session = InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!out->session) return BASS_ERROR_NONET;
    DWORD t = timeoutMs ? timeoutMs : 30000;
    InternetSetOptionA(out->session, INTERNET_OPTION_CONNECT_TIMEOUT, &t, sizeof t);
    InternetSetOptionA(out->session, INTERNET_OPTION_RECEIVE_TIMEOUT, &t, sizeof t);
    InternetSetOptionA(out->session, INTERNET_OPTION_SEND_TIMEOUT, &t, sizeof t);
    InternetSetOptionA(out->session, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &t, sizeof t);
    std::string headers = "Icy-MetaData: 1\r\n";
    if (offset > 0) headers += "Range: bytes=" + std::to_string(offset) + "-\r\n";
    // Redirects are followed here, not by WinINet, so that a loop or a long
    // chain ends after a few quick hops as a failed connection.
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                        INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_KEEP_CONNECTION |
                        INTERNET_FLAG_NO_AUTO_REDIRECT;
    // The hops share one network time-out, as the player's own clients' do
    // (each request keeps the whole one for the body's reads).
    const uint64_t deadline = GetTickCount64() + t;
    std::string current = url;
    for (int hop = 0;; ++hop) {
        if (GetTickCount64() >= deadline) {
            out->Close();
            return BASS_ERROR_TIMEOUT;
        }
        const int sent = SendRequest(current, headers, flags, t, out);
        if (sent != BASS_OK) {
            out->Close();
            return sent;
        }
        DWORD code = 0, codeSize = sizeof code;
        if (!HttpQueryInfoA(out->request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &codeSize, nullptr))
            break;   // checked again below
        if (code != 301 && code != 302 && code != 303 && code != 307 && code != 308) break;
        const std::string location = QueryText(out->request, HTTP_QUERY_LOCATION);
        out->AbortRequest();
        std::string next = location.empty() ? std::string() : CombineUrl(current, location);
        if (hop >= kMaxRedirects || !IsHttpUrl(next)) {
            out->Close();
            return BASS_ERROR_FILEOPEN;
        }
        current = next;
    }
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoA(out->request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
        out->Close();
        return BASS_ERROR_FILEOPEN;
    }
    out->status = int(status);
    out->finalUrl = current;
    out->headerList = HeaderList(QueryText(out->request, HTTP_QUERY_RAW_HEADERS));
    out->icyStatus = out->headerList.compare(0, 3, "ICY") == 0;
    const std::string length = QueryText(out->request, HTTP_QUERY_CONTENT_LENGTH);
    if (!length.empty()) {
        char* end = nullptr;
        const long long n = strtoll(length.c_str(), &end, 10);
        if (n >= 0) out->contentLength = n;
    }
    out->contentType = LowerMediaType(QueryText(out->request, HTTP_QUERY_CONTENT_TYPE));
    if (status < 200 || status >= 300) {   // errors, and redirects without a way on
        out->Close();
        return BASS_ERROR_FILEOPEN;
    }
    // Nothing but a status line: WinINet found no head of its own.
    if (out->headerList.find('\0') + 2 == out->headerList.size()) {
        const int icy = ReadIcyHead(out, deadline);
        if (icy != BASS_OK) {
            out->Close();
            return icy;
        }
    }
    return BASS_OK;
}

} // namespace bassnet
