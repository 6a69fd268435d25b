#pragma once
// A scripted web server on 127.0.0.1 for the tests of web clients (release
// check, radio, podcasts, YouTube): a route table (path -> response with its
// misbehaviour) and a log of every request received. Plain HTTP, or HTTPS
// through the native TLS front (tls_front.py, see README.md) with a
// certificate of the test authority, which the server makes the Wine prefix
// trust before it starts. Winsock, so it runs inside the Windows test
// program; each connection is served on its own thread and closed after one
// answer.
//
//   web_test::WebServer server(web_test::Scheme::Https);
//   ASSERT_TRUE(server.Ready()) << server.Error();
//   server.Route("/repos/x/releases", web_test::Json("[{...}]"));
//   server.Route("/old", web_test::Redirect(302, server.Url("/new")));
//   ... the client fetches server.Url("/repos/x/releases") ...
//   EXPECT_EQ(server.RequestsTo("/repos/x/releases").size(), 1u);
//   EXPECT_EQ(server.Requests()[0].Header("user-agent"), "Quavelle/1.0");
#include <winsock2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace web_test {

using Headers = std::vector<std::pair<std::string, std::string>>;

// How an answer goes wrong, on purpose.
enum class Behaviour {
    Normal,             // status line, headers, body, close
    SlowBody,           // the body in pieces of chunkBytes, chunkDelayMs apart
    EndlessBody,        // headers (no length), then filler until the client leaves
    ResetMidBody,       // headers and resetAfterBytes of the body, then a TCP reset
    CloseMidBody,       // headers and resetAfterBytes of the body, then an orderly close (a short body)
    StallMidBody,       // headers and resetAfterBytes of the body, then silence until the client leaves
    NoAnswer,           // reads the request and says nothing until the client leaves
    CloseWithoutAnswer, // reads the request and closes at once
};

struct Response {
    int status = 200;
    Headers headers;                 // sent as given, in this order
    std::string body;
    bool contentLength = true;       // add "Content-Length" (unless headers hold one, or chunked)
    // "Transfer-Encoding: chunked": the body goes in chunks (of chunkBytes
    // with SlowBody and EndlessBody), ended by the last chunk only when all
    // of it went out.
    bool chunked = false;
    Behaviour behaviour = Behaviour::Normal;
    size_t chunkBytes = 1024;        // SlowBody, EndlessBody
    int chunkDelayMs = 50;           // SlowBody, EndlessBody
    size_t resetAfterBytes = 0;      // ResetMidBody, StallMidBody
};

// Common answers. The content type is whatever the test wants, right or wrong.
Response Text(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
Response Json(std::string body, int status = 200);
Response Bytes(std::string body, std::string contentType = "application/octet-stream");
Response Redirect(int status, std::string location);
// A 200 whose headers carry one header of `bytes` filler characters.
Response HugeHeaders(size_t bytes);

struct Request;
// `whole` as a server with byte ranges answers `request`: a "Range:
// bytes=<n>-" gets a 206 of the bytes from n on with its Content-Range, or
// a 416 when n is past the end; an If-Range that names neither the ETag nor
// the Last-Modified of `whole`'s headers gets all of it, as does a request
// without a range. "Accept-Ranges: bytes" is added; the misbehaviour stays.
Response Ranged(const Request& request, Response whole);

struct Request {
    std::string method;
    std::string target;   // as sent: path and query
    std::string path;     // before "?"
    std::string query;    // after "?", without it; empty when none
    std::string version;  // the request line's protocol, as "HTTP/1.1"
    Headers headers;      // names in lower case, values trimmed
    std::string body;     // by Content-Length
    // The first header of that (lower-case) name, empty when absent.
    std::string Header(const std::string& lowerName) const;
};

// HttpsUntrusted: TLS with a certificate that no authority of the prefix
// vouches for, as a server with a self-signed certificate has.
enum class Scheme { Http, Https, HttpsUntrusted };

class WebServer {
public:
    using Handler = std::function<Response(const Request&)>;
    // Writes the whole answer itself, byte for byte (any status line, a body
    // made as it goes out); returns when done, or soon after Stopping().
    using Writer = std::function<void(SOCKET client, const Request& request, WebServer& server)>;

    explicit WebServer(Scheme scheme = Scheme::Http);
    // Paths without a route go to `writer` instead of the 404.
    explicit WebServer(Writer writer, Scheme scheme = Scheme::Http);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // False when the server (or its TLS front) could not start; Error() says why.
    bool Ready() const { return ready_; }
    const std::string& Error() const { return error_; }

    // Answers for a path (the query is not part of the match). A later route
    // for the same path replaces the earlier one. Unknown paths get 404.
    void Route(const std::string& path, Response response);
    void Route(const std::string& path, Handler handler);
    // The server is being destroyed: a writer's endless answer ends.
    bool Stopping() const { return stop_; }
    // An https address pointed at this plain server sends a TLS greeting.
    // Unless refused here, it waits for a request head that never comes and
    // the client times out; refused, it gets a 400 at once and its
    // handshake fails.
    void RefuseTlsGreetings() { refuseTls_ = true; }
    // Sends all bytes; false when the client went away.
    static bool SendBytes(SOCKET client, const std::string& bytes);

    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>", no slash.
    std::string BaseUrl() const;
    std::wstring BaseUrlWide() const;
    std::string Url(const std::string& pathAndQuery) const { return BaseUrl() + pathAndQuery; }
    int Port() const;

    // Every request so far, in order of arrival; those to one path.
    std::vector<Request> Requests() const;
    std::vector<Request> RequestsTo(const std::string& path) const;
    void ClearRequests();

private:
    struct TlsFront;
    void Start();
    void AcceptLoop();
    void Serve(SOCKET client);
    // Logs the request and finds what answers it: a route's handler, else
    // the fallback writer; neither means 404.
    void Find(const Request& request, Handler* handler, Writer* writer);
    void Send(SOCKET client, const Response& response);

    Scheme scheme_;
    bool ready_ = false;
    std::string error_;
    SOCKET listen_ = INVALID_SOCKET;
    int plainPort_ = 0;
    std::unique_ptr<TlsFront> front_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> refuseTls_{false};
    std::thread acceptThread_;
    mutable std::mutex lock_;
    std::vector<std::pair<std::string, Handler>> routes_;
    Writer fallback_;
    std::vector<Request> log_;
    std::vector<std::thread> workers_;
    std::vector<SOCKET> clients_;
};

// A port on 127.0.0.1 where nothing listens.
int UnusedPort();

// Adds the test authority (made by the build, see README.md) to the
// local-machine Root store of the Wine prefix; idempotent. False when the
// certificate is missing or the store refuses it.
bool TrustTestAuthority(std::string* error = nullptr);

} // namespace web_test
