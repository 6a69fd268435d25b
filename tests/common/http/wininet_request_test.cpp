// The request core on WinINet against real servers on 127.0.0.1: what a
// complete answer gives, and how every misbehaving server ends in a failure
// of its own kind within the limits the request was given.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>

#include "common/http/http_request.h"
#include "common/http_get.h"
#include "tests/support/web/web_server.h"

using web_test::Behaviour;
using web_test::Response;
using web_test::Scheme;
using web_test::WebServer;

namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

HttpResult Get(const std::wstring& url, HttpRequest request = {}) {
    request.url = url;
    return HttpFetch(request);
}

Response Misbehaving(Behaviour behaviour) {
    Response r = web_test::Text(200, std::string(20000, 'x'));
    r.behaviour = behaviour;
    r.resetAfterBytes = 1000;
    r.chunkBytes = 100;
    r.chunkDelayMs = 200;
    return r;
}

TEST(WinInetRequest, AnswersAsTheyArriveWithTheIdentityOfThePlayer) {
    WebServer plain(Scheme::Http), secure(Scheme::Https);
    ASSERT_TRUE(plain.Ready()) << plain.Error();
    ASSERT_TRUE(secure.Ready()) << secure.Error();
    for (WebServer* server : {&plain, &secure}) {
        server->Route("/ok", web_test::Json("{\"caf\\u00e9\":\"\xC3\xA9\"}"));
        server->Route("/missing-page", web_test::Text(404, "<html>Not here</html>", "text/html"));
        server->Route("/zero", web_test::Bytes(std::string("before\0after", 12)));
        server->Route("/moved", web_test::Redirect(302, server->Url("/ok")));
    }

    // The scheme in capitals still goes over TLS.
    std::wstring upper = Wide(secure.Url("/ok"));
    upper.replace(0, 5, L"HTTPS");
    const HttpResult ok = Get(upper);
    EXPECT_EQ(ok.outcome, HttpOutcome::Complete);
    EXPECT_EQ(ok.head.status, 200);
    EXPECT_EQ(HttpGetText(Wide(plain.Url("/ok"))), L"{\"caf\\u00e9\":\"\u00e9\"}");

    struct Case {
        const char* path;
        int status;
        const wchar_t* text;
    } cases[] = {
        {"/missing-page", 404, L"<html>Not here</html>"},  // the status is not examined
        {"/zero", 200, L"before"},                          // up to the first zero byte
        {"/moved", 200, L"{\"caf\\u00e9\":\"\u00e9\"}"},     // redirects are followed
        {"/unknown", 404, nullptr},                          // the server's own 404 text
    };
    for (WebServer* server : {&plain, &secure}) {
        for (const Case& c : cases) {
            const std::wstring url = Wide(server->Url(c.path));
            const HttpResult result = Get(url);
            EXPECT_EQ(result.outcome, HttpOutcome::Complete) << c.path;
            EXPECT_EQ(result.head.status, c.status) << c.path;
            if (c.text) EXPECT_EQ(HttpGetText(url), c.text) << c.path;
        }
    }

    HttpRequest withHeader;
    withHeader.headers = L"Accept: application/json\r\n";
    EXPECT_EQ(Get(Wide(secure.Url("/ok")), withHeader).outcome, HttpOutcome::Complete);
    const auto requests = secure.RequestsTo("/ok");
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.Header("user-agent"), "Quavelle/1.0");
        EXPECT_NE(request.Header("accept"), "");
    }
    // The caller's line follows the general one.
    web_test::Headers accepts;
    for (const auto& header : requests.back().headers)
        if (header.first == "accept") accepts.push_back(header);
    EXPECT_EQ(accepts, (web_test::Headers{{"accept", "*/*"}, {"accept", "application/json"}}));
}

TEST(WinInetRequest, MisbehavingServersEndInAFailureWithinTheLimits) {
    WebServer server(Scheme::Http);
    ASSERT_TRUE(server.Ready()) << server.Error();
    server.Route("/silent", Misbehaving(Behaviour::NoAnswer));
    server.Route("/closes", Misbehaving(Behaviour::CloseWithoutAnswer));
    server.Route("/reset", Misbehaving(Behaviour::ResetMidBody));
    server.Route("/slow", Misbehaving(Behaviour::SlowBody));
    Response endless = Misbehaving(Behaviour::EndlessBody);
    endless.chunkBytes = 65536;
    endless.chunkDelayMs = 0;
    server.Route("/endless", endless);
    server.Route("/big", web_test::Bytes(std::string(300000, 'b')));

    HttpRequest tight;
    tight.connectTimeoutMs = 2000;
    tight.receiveTimeoutMs = 1000;
    tight.totalTimeoutMs = 2500;
    tight.maxBodyBytes = 200000;
    struct Case {
        const char* path;
        HttpOutcome outcome;
    } cases[] = {
        {"/silent", HttpOutcome::OpenFailed},  // the receive time-out
        {"/closes", HttpOutcome::OpenFailed},
        {"/reset", HttpOutcome::Broken},
        {"/slow", HttpOutcome::TimedOut},      // 20000 bytes at 500 a second
        {"/endless", HttpOutcome::TooLarge},
        {"/big", HttpOutcome::TooLarge},
    };
    for (const Case& c : cases) {
        const ULONGLONG start = GetTickCount64();
        const HttpResult result = Get(Wide(server.Url(c.path)), tight);
        const ULONGLONG took = GetTickCount64() - start;
        EXPECT_EQ(result.outcome, c.outcome) << c.path << " status " << result.head.status << " body " << result.body.size();
        // Ends within the limits: the whole request plus one receive wait.
        EXPECT_LT(took, 2500u + 1000u + 1500u) << c.path;
    }

    // The whole request's limit ends a wait that its own time-out would let
    // run on: an answer that never comes, and a body whose next piece comes
    // only after the limit.
    Response late = Misbehaving(Behaviour::SlowBody);
    late.chunkBytes = 10;
    late.chunkDelayMs = 6000;
    server.Route("/late", late);
    HttpRequest patient;
    patient.receiveTimeoutMs = 8000;
    patient.totalTimeoutMs = 2000;
    for (const char* path : {"/silent", "/late"}) {
        const ULONGLONG start = GetTickCount64();
        const HttpResult result = Get(Wide(server.Url(path)), patient);
        const ULONGLONG took = GetTickCount64() - start;
        EXPECT_NE(result.outcome, HttpOutcome::Complete) << path;
        EXPECT_LT(took, 2000u + 1500u) << path;
    }

    // A closed port and a host that does not resolve.
    EXPECT_EQ(Get(L"http://127.0.0.1:9/x", tight).outcome, HttpOutcome::OpenFailed);
    EXPECT_EQ(Get(L"http://no-such-host.invalid/x", tight).outcome, HttpOutcome::OpenFailed);
    EXPECT_EQ(HttpGetText(L"http://127.0.0.1:9/x"), L"");
}

// What the hostile writers below have sent so far.
std::atomic<size_t> HeadBytesSent{0}, BodyBytesSent{0};

// Answers byte for byte: a head a byte at a time, a 1 GB body, a redirect
// loop, and bodies whose end is known or not.
void Hostile(SOCKET client, const web_test::Request& request, WebServer& server) {
    const std::string& path = request.path;
    if (path == "/trickled-head") {
        const std::string head = "HTTP/1.1 200 OK\r\nX-Slow: " + std::string(100, 'h') + "\r\n\r\nbody";
        for (char c : head) {
            if (server.Stopping() || !WebServer::SendBytes(client, std::string(1, c))) return;
            ++HeadBytesSent;
            Sleep(300);
        }
    } else if (path == "/gigabyte") {
        const size_t total = size_t(1) << 30;
        if (!WebServer::SendBytes(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n"))
            return;
        const std::string block(65536, 'g');
        while (!server.Stopping() && BodyBytesSent < total && WebServer::SendBytes(client, block))
            BodyBytesSent += block.size();
    } else if (path == "/loop") {
        WebServer::SendBytes(client, "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
    } else if (path == "/chunked-whole" || path == "/chunked-bad-size") {
        const bool bad = path == "/chunked-bad-size";
        WebServer::SendBytes(client, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" +
                                         std::string(100, 'c') + (bad ? "\r\nzz\r\n" : "\r\n0\r\n\r\n"));
    } else if (path == "/chunked-with-length") {
        WebServer::SendBytes(client, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n"
                                     "64\r\n" + std::string(100, 'c') + "\r\nzz\r\n");
    } else if (path == "/length-short") {
        WebServer::SendBytes(client, "HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n" + std::string(100, 's'));
    } else if (path == "/length-not-a-number") {
        WebServer::SendBytes(client, "HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\n" + std::string(100, 'n'));
    } else if (path == "/until-close") {
        WebServer::SendBytes(client, "HTTP/1.0 200 OK\r\n\r\n" + std::string(100, 'u'));
    } else if (path == "/length-whole") {
        WebServer::SendBytes(client, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'l'));
    } else {
        WebServer::SendBytes(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
}

TEST(WinInetRequest, TheCallerHasItsAnswerByItsDeadlineOrCapWhateverWinInetDoes) {
    WebServer server(Hostile);
    ASSERT_TRUE(server.Ready()) << server.Error();

    // A head a byte at a time keeps every single wait short: only the whole
    // request's limit ends it, long before the head is through.
    HttpRequest patient;
    patient.receiveTimeoutMs = 20000;
    patient.totalTimeoutMs = 2000;
    const HttpResult trickled = Get(Wide(server.Url("/trickled-head")), patient);
    EXPECT_EQ(trickled.outcome, HttpOutcome::TimedOut);
    EXPECT_LT(HeadBytesSent.load(), 60u) << "returned only when most of the head had come";

    // Past the cap the answer comes at once; WinINet may go on reading the
    // rest on its own time.
    HttpRequest capped;
    capped.maxBodyBytes = 1u << 20;
    capped.totalTimeoutMs = 600000;
    const HttpResult huge = Get(Wide(server.Url("/gigabyte")), capped);
    EXPECT_EQ(huge.outcome, HttpOutcome::TooLarge);
    EXPECT_LT(BodyBytesSent.load(), (size_t(1) << 30) / 10) << "returned only after most of the body";

    // A cancel from another thread ends the wait for the trickled head too.
    HttpCancel cancel;
    HttpRequest cancellable = patient;
    cancellable.totalTimeoutMs = 600000;
    cancellable.cancel = &cancel;
    HeadBytesSent = 0;
    HANDLE canceller = CreateThread(
        nullptr, 0,
        [](void* c) -> DWORD {
            Sleep(500);
            static_cast<HttpCancel*>(c)->Cancel();
            return 0;
        },
        &cancel, 0, nullptr);
    const HttpResult cancelled = Get(Wide(server.Url("/trickled-head")), cancellable);
    WaitForSingleObject(canceller, INFINITE);
    CloseHandle(canceller);
    EXPECT_EQ(cancelled.outcome, HttpOutcome::Stopped);
    EXPECT_LT(HeadBytesSent.load(), 60u);
    EXPECT_EQ(Get(Wide(server.Url("/length-whole")), cancellable).outcome, HttpOutcome::Stopped);
}

TEST(WinInetRequest, RedirectsAreFollowedByHandAtMostFiveHops) {
    WebServer server(Hostile);
    ASSERT_TRUE(server.Ready()) << server.Error();
    const HttpResult looped = Get(Wide(server.Url("/loop")));
    EXPECT_NE(looped.outcome, HttpOutcome::Complete);
    EXPECT_EQ(server.RequestsTo("/loop").size(), 6u);  // the first request and five redirects
}

// Only a declared length vouches for the end of a body here (the rest is
// whole_body.h's): Wine's WinINet ends a chunked body without an error at a
// size that is no number as at the terminating chunk.
TEST(WinInetRequest, ABodyIsWholeOnlyWhenItsEndIsKnown) {
    WebServer server(Hostile);
    ASSERT_TRUE(server.Ready()) << server.Error();
    const struct {
        const char* path;
        bool whole;
    } cases[] = {
        {"/length-whole", true},
        {"/length-short", false},         // Broken: the connection closed first
        {"/length-not-a-number", false},
        {"/chunked-whole", false},        // may be whole, nothing the client sees says so
        {"/chunked-bad-size", false},
        {"/chunked-with-length", false},  // the chunks rule, and their end is unknown
        {"/until-close", false},          // may be whole, nothing says so
    };
    for (const auto& c : cases) {
        const HttpResult result = Get(Wide(server.Url(c.path)));
        EXPECT_EQ(result.outcome == HttpOutcome::Complete && result.whole, c.whole)
            << c.path << " outcome " << static_cast<int>(result.outcome) << " bytes " << result.bodyBytes;
        EXPECT_FALSE(result.whole && result.outcome != HttpOutcome::Complete) << c.path;
    }
    const HttpResult cut = Get(Wide(server.Url("/length-short")));
    EXPECT_EQ(cut.outcome, HttpOutcome::Broken);
    EXPECT_EQ(cut.body, std::string(100, 's'));
    for (const auto& r : server.Requests()) EXPECT_EQ(r.version, "HTTP/1.1") << r.path;
}

}  // namespace
