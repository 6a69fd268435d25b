#pragma once
// A small HTTP server on 127.0.0.1 for the network stream tests (Winsock, so
// it runs under Wine too). Each connection is served on its own thread by
// the handler, which gets the request text and writes the raw response.
#include <winsock2.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_http {

class Server {
public:
    // The handler returns when the response is complete; it should poll
    // stopping() in long responses.
    using Handler = std::function<void(SOCKET client, const std::string& request, Server& server)>;
    explicit Server(Handler handler);
    ~Server();
    int port() const { return port_; }
    bool stopping() const { return stop_; }
    std::string url(const std::string& path, const char* scheme = "http") const;
    // Sends all bytes; false when the client went away.
    static bool Send(SOCKET s, const std::string& bytes);

private:
    void AcceptLoop();
    Handler handler_;
    SOCKET listen_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptThread_;
    std::mutex lock_;
    std::vector<std::thread> workers_;
    std::vector<SOCKET> clients_;
};

// A port on 127.0.0.1 where nothing listens.
int UnusedPort();

} // namespace test_http
