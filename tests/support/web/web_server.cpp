/*
 * Runs a small HTTP server on the loopback address whose answers can misbehave on purpose. One
 * thread accepts connections and gives each a worker, which reads a single request, logs it,
 * answers through a route's handler or the fallback writer, and closes the connection. For https a
 * python3 helper is started in front with the plain server as its backend, and Port() then gives
 * the helper's port. lock_ guards the routes, the log and the list of client sockets, while
 * handlers and writers run without it. The destructor ends the accept thread before it joins the
 * workers.
 */
#include "tests/support/web/web_server.h"

#include <windows.h>
#include <wincrypt.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "tests/support/test_paths.h"

namespace web_test {
namespace {

// Constructing the global object calls WSAStartup, which has to come before any other Winsock
// call.
struct WinsockUser {
    WinsockUser() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
} winsock;

// No answer or wait of a test server lasts longer than this.
constexpr DWORD kSocketLimitMs = 10000;
// Bounds a deliberately silent or endless answer as a whole, at two minutes, where the socket
// limit bounds one call.
constexpr ULONGLONG kMisbehaviourLimitMs = 120000;
// The request limits are 1 MiB for the head and 16 MiB for the body, so that a runaway client
// cannot grow the strings without end.
constexpr size_t kMaxRequestHead = 1 << 20;
constexpr size_t kMaxRequestBody = 16 << 20;

// The port is left at 0 in the address, so the system picks a free one and getsockname reads it
// back. That lets several servers run at once. *port is written only on success.
SOCKET ListenOnLoopback(int* port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 || listen(s, 32) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    *port = ntohs(address.sin_port);
    return s;
}

// Waits until the socket can be read, at most timeoutMs; false on time-out.
bool WaitReadable(SOCKET s, DWORD timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // The limit is split into seconds and microseconds: 100 ms becomes 0 s and 100000 us. Winsock
    // ignores the first argument of select.
    timeval limit{static_cast<long>(timeoutMs / 1000), static_cast<long>((timeoutMs % 1000) * 1000)};
    // A connection closed by the other side counts as readable too; the recv that follows then
    // tells the caller.
    return select(0, &set, nullptr, nullptr, &limit) == 1;
}

bool SendAll(SOCKET s, const char* data, size_t size) {
    while (size > 0) {
        // send may take fewer bytes than offered, so the loop goes on from what was taken. The cap
        // of 65536 keeps the size within an int.
        int n = send(s, data, static_cast<int>(std::min<size_t>(size, 65536)), 0);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SendAll(SOCKET s, const std::string& bytes) { return SendAll(s, bytes.data(), bytes.size()); }

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    // Text of nothing but blanks has no first character to cut from.
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

const char* ReasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Response headers keep the spelling the test gave them, so each name is lowered before the
// comparison.
bool HasHeader(const Headers& headers, const char* lowerName) {
    for (const auto& h : headers)
        if (Lower(h.first) == lowerName) return true;
    return false;
}

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Reads one request (head and a body by Content-Length); false when the
// client sent nothing usable. `tlsHello` tells that it began a TLS
// handshake, which a plain server cannot read as a request.
bool ReadRequest(SOCKET s, Request* request, bool* tlsHello) {
    std::string data;
    char buffer[8192];
    size_t headEnd;
    // The head may arrive in any number of pieces, so the search for the blank line is repeated
    // over all that has come so far.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > kMaxRequestHead) return false;
        int n = recv(s, buffer, sizeof buffer, 0);
        // Covers a closed connection and also the receive time-out that AcceptLoop set on the
        // socket.
        if (n <= 0) return false;
        data.append(buffer, static_cast<size_t>(n));
        // A TLS handshake record begins with the byte 0x16, which no HTTP method does. Without
        // this check the loop would wait for a blank line that does not come.
        if (data[0] == 0x16) {
            *tlsHello = true;
            return false;
        }
    }
    std::string head = data.substr(0, headEnd);
    // The last recv may have brought the start of the body along with the head.
    std::string rest = data.substr(headEnd + 4);

    size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    // "GET /a?b=1 HTTP/1.1" splits into the method "GET", the target "/a?b=1" and the version
    // "HTTP/1.1"; the target then gives the path "/a" and the query "b=1".
    size_t space1 = requestLine.find(' ');
    size_t space2 = requestLine.find(' ', space1 == std::string::npos ? 0 : space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos) return false;
    request->method = requestLine.substr(0, space1);
    request->target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    request->version = requestLine.substr(space2 + 1);
    size_t question = request->target.find('?');
    request->path = request->target.substr(0, question);
    request->query = question == std::string::npos ? "" : request->target.substr(question + 1);

    // A head of one line has no line break in it, and the header loop is then skipped.
    size_t position = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (position < head.size()) {
        size_t next = head.find("\r\n", position);
        if (next == std::string::npos) next = head.size();
        std::string line = head.substr(position, next - position);
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            request->headers.emplace_back(Lower(Trim(line.substr(0, colon))), Trim(line.substr(colon + 1)));
        position = next + 2;
    }

    // Without the header the text is empty and the length 0, so no body is waited for.
    size_t length = std::strtoul(request->Header("content-length").c_str(), nullptr, 10);
    if (length > kMaxRequestBody) return false;
    while (rest.size() < length) {
        int n = recv(s, buffer, sizeof buffer, 0);
        // A client that stops early still gets its request handled, with the shorter body.
        if (n <= 0) break;
        rest.append(buffer, static_cast<size_t>(n));
    }
    // Bytes beyond the announced length are left out of the body.
    request->body = rest.substr(0, length);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Answers
// ---------------------------------------------------------------------------

Response Text(int status, std::string body, std::string contentType) {
    Response r;
    r.status = status;
    r.headers = {{"Content-Type", std::move(contentType)}};
    r.body = std::move(body);
    return r;
}

Response Json(std::string body, int status) {
    return Text(status, std::move(body), "application/json; charset=utf-8");
}

Response Bytes(std::string body, std::string contentType) { return Text(200, std::move(body), std::move(contentType)); }

Response Redirect(int status, std::string location) {
    Response r = Text(status, "moved\n");
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

Response HugeHeaders(size_t bytes) {
    Response r = Text(200, "big head\n");
    r.headers.emplace_back("X-Filler", std::string(bytes, 'h'));
    return r;
}

Response Ranged(const Request& request, Response whole) {
    whole.headers.emplace_back("Accept-Ranges", "bytes");
    const std::string range = request.Header("range");
    // Only the open form "bytes=N-", as used to resume a download, is cut out here. A request such
    // as "bytes=0-99" gets the whole body with its own status. The prefix check comes first, so
    // back() is not reached on an empty string.
    if (range.rfind("bytes=", 0) != 0 || range.back() != '-') return whole;
    const std::string ifRange = request.Header("if-range");
    // If-Range asks for a part only if the resource is still the one the client knows. Its value
    // must equal the ETag or Last-Modified being sent; otherwise the client gets the whole body
    // and starts afresh.
    if (!ifRange.empty()) {
        bool names = false;
        for (const auto& h : whole.headers)
            if ((Lower(h.first) == "etag" || Lower(h.first) == "last-modified") && h.second == ifRange) names = true;
        if (!names) return whole;
    }
    const size_t from = std::strtoull(range.c_str() + 6, nullptr, 10);
    const size_t size = whole.body.size();
    // Starting right at the end already leaves nothing to send. This also catches an empty body,
    // for which size - 1 below would wrap round.
    if (from >= size) {
        Response none = whole;
        none.status = 416;
        none.body.clear();
        none.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return none;
    }
    Response part = whole;
    part.status = 206;
    // For "bytes=100-" and a body of 250 bytes this sends the last 150, with Content-Range "bytes
    // 100-249/250".
    part.body = whole.body.substr(from);
    part.headers.emplace_back("Content-Range",
                              "bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
    return part;
}

// The comparison is exact, so the name must be given in lower case. Of repeated headers the first
// one counts, and a missing one looks the same as an empty one.
std::string Request::Header(const std::string& lowerName) const {
    for (const auto& h : headers)
        if (h.first == lowerName) return h.second;
    return "";
}

// ---------------------------------------------------------------------------
// The TLS front: a native helper process bound to a control connection
// ---------------------------------------------------------------------------

struct WebServer::TlsFront {
    // Open for as long as the helper is to run; it also carries the line in which the helper tells
    // its port.
    SOCKET control = INVALID_SOCKET;
    int port = 0;

    ~TlsFront() {
        // The helper ends when this connection does.
        if (control != INVALID_SOCKET) closesocket(control);
    }

    bool Start(int backendPort, bool untrusted, std::string* error) {
        std::string source = EnvOrEmpty("QUAVELLE_SOURCE_DIR");
        std::string build = EnvOrEmpty("QUAVELLE_BUILD_DIR");
        if (source.empty() || build.empty()) {
            *error = "QUAVELLE_SOURCE_DIR and QUAVELLE_BUILD_DIR must be set (ctest sets them)";
            return false;
        }
        int controlPort = 0;
        // The listener exists before the helper starts, so the helper can connect back at once.
        SOCKET listener = ListenOnLoopback(&controlPort);
        if (listener == INVALID_SOCKET) {
            *error = "no control socket";
            return false;
        }
        // Wine starts a native program through CreateProcess; its handle
        // cannot be waited for, so the control connection bounds its life.
        std::string ca = build + "/tests/web-ca";
        const std::string name = untrusted ? "untrusted" : "server";
        std::string command = "Z:\\usr\\bin\\python3 \"" + source + "/tests/support/web/tls_front.py\" --backend " +
                              std::to_string(backendPort) + " --control " + std::to_string(controlPort) +
                              " --cert \"" + ca + "/" + name + ".pem\" --key \"" + ca + "/" + name + ".key\"";
        // CreateProcessW may write into the command line, so it gets a buffer of its own and not a
        // constant.
        std::wstring wide(command.begin(), command.end());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process)) {
            closesocket(listener);
            *error = "python3 could not be started (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        // For a native program Wine gives no process handle and leaves
        // garbage in hThread: closing that could close any handle of ours
        // (a server's listening socket, say).
        if (process.hProcess) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }

        // Without this limit accept would block for good if the helper ended before connecting.
        bool connected = WaitReadable(listener, kSocketLimitMs);
        control = connected ? accept(listener, nullptr, nullptr) : INVALID_SOCKET;
        closesocket(listener);
        if (control == INVALID_SOCKET) {
            *error = "the TLS front did not report (is python3 installed?)";
            return false;
        }
        // The port line is read byte by byte, up to the line break, 32 characters, a time-out or
        // the end of the connection.
        std::string line;
        char c;
        while (line.size() < 32 && WaitReadable(control, kSocketLimitMs) && recv(control, &c, 1, 0) == 1 &&
               c != '\n')
            line += c;
        if (line.rfind("PORT ", 0) != 0) {
            *error = "the TLS front said \"" + line + "\"";
            return false;
        }
        // "PORT 40123" has its number at offset 5. Text that is no number gives 0, which counts as
        // failure.
        port = std::atoi(line.c_str() + 5);
        return port > 0;
    }
};

// ---------------------------------------------------------------------------
// The server
// ---------------------------------------------------------------------------

WebServer::WebServer(Scheme scheme) : scheme_(scheme) { Start(); }

// The writer takes the requests that match no route, in place of the 404 answer.
WebServer::WebServer(Writer writer, Scheme scheme) : scheme_(scheme), fallback_(std::move(writer)) { Start(); }

void WebServer::Start() {
    listen_ = ListenOnLoopback(&plainPort_);
    if (listen_ == INVALID_SOCKET) {
        error_ = "no listening socket";
        return;
    }
    // Accepting begins before the helper is started, so the backend already answers when the
    // helper first connects. If a later step fails, ready_ stays false, the reason is in error_,
    // and the destructor still joins this thread.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    if (scheme_ != Scheme::Http) {
        if (!TrustTestAuthority(&error_)) return;
        front_ = std::make_unique<TlsFront>();
        if (!front_->Start(plainPort_, scheme_ == Scheme::HttpsUntrusted, &error_)) return;
    }
    ready_ = true;
}

WebServer::~WebServer() {
    // The TLS front goes first: closing its control connection ends the helper, which would
    // otherwise go on passing connections to this server.
    front_.reset();
    stop_ = true;
    // No socket is closed while another thread may still use it: a closed
    // handle value comes back for the next socket made, and a thread then
    // waiting on that one would keep its join waiting for ever. A connection
    // of our own wakes the accept, a shutdown the workers' waits; each
    // worker closes its own socket.
    if (acceptThread_.joinable()) {
        SOCKET wake = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<u_short>(plainPort_));
        const bool woken = wake != INVALID_SOCKET &&
                           connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // If no connection can be made, closing the listening socket is what is left to make
        // accept return.
        if (!woken) {
            closesocket(listen_);
            listen_ = INVALID_SOCKET;
        }
        // After this join no further client or worker can be added, so workers_ can be walked
        // below without the lock.
        acceptThread_.join();
        if (wake != INVALID_SOCKET) closesocket(wake);
    }
    if (listen_ != INVALID_SOCKET) closesocket(listen_);
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Serve takes its socket off the list and closes it under the same lock, so every handle
        // found here is still open.
        for (SOCKET c : clients_) shutdown(c, SD_BOTH);
    }
    // The lock is free again by now. Each worker needs it to finish, so joining while holding it
    // would never end.
    for (auto& worker : workers_) worker.join();
}

void WebServer::Route(const std::string& path, Response response) {
    // The lambda keeps its own copy of the answer and returns a fresh copy for each request.
    Route(path, [response](const Request&) { return response; });
}

bool WebServer::SendBytes(SOCKET client, const std::string& bytes) { return SendAll(client, bytes); }

void WebServer::Route(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> guard(lock_);
    // A path has one entry at most: a second call replaces the handler, so a test can change an
    // answer while the server runs.
    for (auto& route : routes_) {
        if (route.first == path) {
            route.second = std::move(handler);
            return;
        }
    }
    routes_.emplace_back(path, std::move(handler));
}

// Without a front, as after a failed https start, this falls back to the plain port.
int WebServer::Port() const { return scheme_ != Scheme::Http && front_ ? front_->port : plainPort_; }

std::string WebServer::BaseUrl() const {
    return std::string(scheme_ != Scheme::Http ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port());
}

std::wstring WebServer::BaseUrlWide() const {
    std::string base = BaseUrl();
    // The address holds nothing but ASCII, so widening it character by character is exact.
    return std::wstring(base.begin(), base.end());
}

std::vector<Request> WebServer::Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    // Returns a copy, which stays valid while workers add to the log.
    return log_;
}

std::vector<Request> WebServer::RequestsTo(const std::string& path) const {
    std::vector<Request> matching;
    // Works on the copy from Requests(), so the lock is not held during the comparison. Paths are
    // compared without their query.
    for (const Request& r : Requests())
        if (r.path == path) matching.push_back(r);
    return matching;
}

void WebServer::ClearRequests() {
    std::lock_guard<std::mutex> guard(lock_);
    log_.clear();
}

void WebServer::AcceptLoop() {
    for (;;) {
        SOCKET client = accept(listen_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        // Held until the client and its worker are both on their lists, so a quick worker cannot
        // look for its socket before it is there.
        std::lock_guard<std::mutex> guard(lock_);
        // The connection the destructor makes to wake this loop ends here.
        if (stop_) {
            closesocket(client);
            return;
        }
        // The time-outs keep a silent client from holding its worker, and so the destructor's
        // join, for good.
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&kSocketLimitMs),
                   sizeof kSocketLimitMs);
        setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&kSocketLimitMs),
                   sizeof kSocketLimitMs);
        clients_.push_back(client);
        workers_.emplace_back([this, client] { Serve(client); });
    }
}

void WebServer::Find(const Request& request, Handler* handler, Writer* writer) {
    std::lock_guard<std::mutex> guard(lock_);
    // Logging comes before the lookup, so requests without a route are recorded too, and a handler
    // already finds its own request in the log.
    log_.push_back(request);
    // The handler is copied out and called by Serve after the lock is released. It may therefore
    // call Route or Requests itself, which take the same lock.
    for (const auto& route : routes_)
        if (route.first == request.path) *handler = route.second;
    if (!*handler) *writer = fallback_;
}

void WebServer::Serve(SOCKET client) {
    Request request;
    bool reset = false;
    bool tlsHello = false;
    if (ReadRequest(client, &request, &tlsHello)) {
        Handler handler;
        Writer writer;
        Find(request, &handler, &writer);
        if (writer) {
            // The writer gets the bare socket and sends the entire answer itself, status line
            // included. Closing is still done below.
            writer(client, request, *this);
        } else {
            Response response = handler ? handler(request) : Text(404, "no route for " + request.path + "\n");
            // Remembered for the end of the connection, because the reset comes from the way the
            // socket is closed and not from anything Send writes.
            reset = response.behaviour == Behaviour::ResetMidBody;
            Send(client, response);
        }
    } else if (tlsHello && refuseTls_) {
        // Plain text where the client expects a handshake record makes its handshake fail at once,
        // with no time-out to sit through.
        SendAll(client, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
    } else if (tlsHello) {
        // As a plain server does: it waits for a request head that never
        // comes, until the client gives up.
        char c;
        while (!stop_ && recv(client, &c, 1, 0) > 0) {
        }
    }
    // Covers both the removal from the list and the close, so that the destructor cannot shut down
    // a handle value already reused by another socket.
    std::lock_guard<std::mutex> guard(lock_);
    clients_.erase(std::find(clients_.begin(), clients_.end(), client));
    if (reset) {
        // Lingering switched on with a time of 0 makes closesocket drop the connection with a
        // reset, where a normal close would end it in order.
        linger abortive{1, 0};
        setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof abortive);
    } else {
        // Announces the end of the data, by which a client recognises the end of a body sent
        // without a length.
        shutdown(client, SD_SEND);
    }
    closesocket(client);
}

void WebServer::Send(SOCKET client, const Response& r) {
    // Nothing is written; Serve then closes the connection, and the client sees it end without a
    // status line.
    if (r.behaviour == Behaviour::CloseWithoutAnswer) return;
    const ULONGLONG start = GetTickCount64();
    auto expired = [&] { return stop_ || GetTickCount64() - start > kMisbehaviourLimitMs; };
    // Silence until the client goes away (or the limit).
    auto waitForClientToLeave = [&] {
        char c;
        while (!expired()) {
            // Waiting in steps of 100 ms lets a change of stop_ be noticed soon. Whatever the
            // client still sends is read and thrown away.
            if (WaitReadable(client, 100) && recv(client, &c, 1, 0) <= 0) return;
        }
    };
    if (r.behaviour == Behaviour::NoAnswer) {
        waitForClientToLeave();
        return;
    }

    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + ReasonPhrase(r.status) + "\r\n";
    for (const auto& h : r.headers) head += h.first + ": " + h.second + "\r\n";
    bool endless = r.behaviour == Behaviour::EndlessBody;
    // Chunked framing excludes a length of our own. An endless body gets none either, since no
    // number would be true, and a Content-Length given by the test is kept even if it does not
    // match the body.
    if (r.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (r.contentLength && !endless && !HasHeader(r.headers, "content-length"))
        head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    // Serve answers one request per connection, and this tells the client not to send another.
    head += "Connection: close\r\n\r\n";
    if (!SendAll(client, head)) return;

    // A piece of the body, in a chunk of its own when chunked.
    const auto piece = [&](const char* data, size_t size) {
        if (size == 0) return true;  // a chunk of 0 would be the last
        if (!r.chunked) return SendAll(client, data, size);
        char line[32];
        // Chunk sizes are hexadecimal: 1000 bytes are announced as "3e8".
        snprintf(line, sizeof line, "%zx\r\n", size);
        return SendAll(client, line) && SendAll(client, data, size) && SendAll(client, "\r\n");
    };
    // Ends a chunked body. The stalled, reset, closed and endless cases leave it out, so that the
    // client can tell that the body is incomplete.
    const auto last = [&] { return !r.chunked || SendAll(client, "0\r\n\r\n"); };
    // A cut beyond the end of the body sends all of it.
    const size_t cut = std::min(r.resetAfterBytes, r.body.size());
    switch (r.behaviour) {
    case Behaviour::SlowBody:
        // With 2500 bytes and chunkBytes at 1000 the pieces are 1000, 1000 and 500, with the delay
        // after each one.
        for (size_t done = 0; done < r.body.size() && !expired(); done += r.chunkBytes) {
            if (!piece(r.body.data() + done, std::min(r.chunkBytes, r.body.size() - done))) return;
            Sleep(static_cast<DWORD>(r.chunkDelayMs));
        }
        last();
        return;
    case Behaviour::EndlessBody: {
        // An empty body gets a filler made up for it, since empty pieces would send nothing while
        // the loop kept turning.
        std::string filler = r.body.empty() ? std::string(r.chunkBytes, 'x') : r.body;
        while (!expired() && piece(filler.data(), filler.size())) {
            if (r.chunkDelayMs > 0) Sleep(static_cast<DWORD>(r.chunkDelayMs));
        }
        return;
    }
    case Behaviour::StallMidBody:
        if (piece(r.body.data(), cut)) waitForClientToLeave();
        return;
    case Behaviour::ResetMidBody:
    case Behaviour::CloseMidBody:
        // Both cases send the same bytes; they differ in how Serve closes the socket afterwards.
        piece(r.body.data(), cut);
        // Let the bytes leave before a reset overtakes them.
        Sleep(100);
        return;
    default:
        // The end marker is sent only if the body went out in full.
        if (piece(r.body.data(), r.body.size())) last();
        return;
    }
}

// Lets the system pick a port and gives it up again at once, so that a connection to it finds no
// listener. The result is 0 if no socket could be had.
int UnusedPort() {
    int port = 0;
    SOCKET s = ListenOnLoopback(&port);
    if (s != INVALID_SOCKET) closesocket(s);
    return port;
}

// ---------------------------------------------------------------------------
// The test authority
// ---------------------------------------------------------------------------

bool TrustTestAuthority(std::string* error) {
    // The lock and the flag are shared by all servers of the process, so the certificate is added
    // once. After a failure the flag stays false and the next call tries again.
    static std::mutex onceLock;
    static bool trusted = false;
    std::lock_guard<std::mutex> guard(onceLock);
    if (trusted) return true;
    std::string der = testing_support::ReadFileBytes(testing_support::BuildDir() + L"\\tests\\web-ca\\ca.der");
    // ReadFileBytes gives an empty string for a file it cannot open.
    if (der.empty()) {
        if (error) *error = "tests/web-ca/ca.der is missing from the build folder";
        return false;
    }
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!root) {
        if (error) *error = "the local-machine Root store cannot be opened";
        return false;
    }
    // A certificate already in the store, say from an earlier test program, counts as success and
    // is left as it is.
    trusted = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                               static_cast<DWORD>(der.size()), CERT_STORE_ADD_USE_EXISTING,
                                               nullptr) != FALSE;
    CertCloseStore(root, 0);
    if (!trusted && error) *error = "the Root store refused the test authority";
    return trusted;
}

} // namespace web_test
