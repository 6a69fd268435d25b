/*
 * Accepts loopback connections on one thread and gives each accepted client a worker thread of its
 * own. The worker collects the request up to the blank line after the headers, passes it to the
 * handler, then ends its sending side and drains the client before closing. The accept loop fills
 * the lists of sockets and workers under a lock; the destructor raises the stop flag, closes the
 * sockets to wake blocked threads, and joins them.
 */
#include "tests/platform_bass/test_http_server.h"

#include <ws2tcpip.h>

namespace test_http {
namespace {

struct WinsockUser {
    WinsockUser() {
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
    }
} winsock;

SOCKET BoundSocket(int* port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
    a.sin_port = 0;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return s;
}

} // namespace

Server::Server(Handler handler) : handler_(std::move(handler)) {
    // Binding and listening come before the thread starts, so the port is known and clients can
    // connect once the constructor returns.
    listen_ = BoundSocket(&port_);
    listen(listen_, 16);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

Server::~Server() {
    // Set before the listening socket closes, so that a client accepted in between is closed by
    // AcceptLoop and gets no worker.
    stop_ = true;
    closesocket(listen_);
    acceptThread_.join();
    {
        // Closing a client's socket ends whatever its worker waits for.
        std::lock_guard<std::mutex> l(lock_);
        for (SOCKET c : clients_) closesocket(c);
        clients_.clear();
    }
    // Joined without the lock, because a finishing worker takes it; the accept thread has ended,
    // so the list no longer grows.
    for (auto& t : workers_) t.join();
}

std::string Server::url(const std::string& path, const char* scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
}

bool Server::Send(SOCKET s, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take fewer bytes than offered, hence the loop.
        const int n = send(s, bytes.data() + done, int(std::min<size_t>(bytes.size() - done, 65536)), 0);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

void Server::AcceptLoop() {
    for (;;) {
        SOCKET c = accept(listen_, nullptr, nullptr);
        if (c == INVALID_SOCKET) return;
        std::lock_guard<std::mutex> l(lock_);
        if (stop_) {
            closesocket(c);
            return;
        }
        clients_.push_back(c);
        const DWORD limitMs = 10000;  // nothing in a test waits longer on a client
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limitMs), sizeof limitMs);
        setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limitMs), sizeof limitMs);
        workers_.emplace_back([this, c] {
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, size_t(n));
                if (request[0] == 0x16) break;  // a TLS handshake: this server speaks plain HTTP
            }
            if (!request.empty() && request[0] == 0x16)
                Send(c, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
            else if (!request.empty())
                handler_(c, request, *this);
            shutdown(c, SD_SEND);
            // Let the client read to the end before the socket goes.
            while (recv(c, buf, sizeof buf, 0) > 0) {
            }
            // The destructor may have closed this socket and emptied the list already; then
            // nothing is found and it is not closed twice.
            std::lock_guard<std::mutex> l2(lock_);
            for (auto it = clients_.begin(); it != clients_.end(); ++it) {
                if (*it == c) {
                    closesocket(c);
                    clients_.erase(it);
                    break;
                }
            }
        });
    }
}

int UnusedPort() {
    int port = 0;
    SOCKET s = BoundSocket(&port);
    closesocket(s);
    return port;
}

} // namespace test_http
