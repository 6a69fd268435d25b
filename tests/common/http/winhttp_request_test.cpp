// The request core on WinHTTP against real servers on 127.0.0.1 (TLS through
// the test authority): every misbehaving server ends by the whole request's
// limit even when each step alone would wait far longer, and redirects are
// resolved, checked and counted.
#include "common/http/http_request.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>

#include "tests/support/web/web_server.h"

using web_test::Behaviour;
using web_test::Response;
using web_test::Scheme;
using web_test::WebServer;

namespace {

// Widens byte by byte, with no UTF-8 decoding, so it is right only for ASCII. The addresses built
// here are ASCII.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The release services' request, with what the test changes in it.
HttpRequest Options() { return WinHttpsRequest(L""); }

// Takes the request by value: the address is set on a copy, so one set of options can serve
// several calls, as in the loops below. The body is copied out only when asked for, whatever the
// outcome was.
HttpResult Get(const std::string& url, HttpRequest request, std::string* body = nullptr) {
    request.url = Wide(url);
    HttpResult result = HttpFetch(request);
    if (body) *body = result.body;
    return result;
}

// Runs four servers that would each outlast the limit and checks the kind of failure as well as
// the time taken. A failure of the wrong kind would mean that something other than the intended
// limit ended the request.
TEST(WinHttpRequest, SilentTricklingAndEndlessServersEndByTheWholeRequestsLimit) {
    WebServer server(Scheme::Https), plain(Scheme::Http);
    ASSERT_TRUE(server.Ready()) << server.Error();
    ASSERT_TRUE(plain.Ready()) << plain.Error();
    Response silent = web_test::Text(200, "never sent");
    silent.behaviour = Behaviour::NoAnswer;
    // 20000 bytes in pieces of 10, one every 200 ms, would take 2000 pieces or about 400 s, while
    // no single wait is longer than a fifth of a second.
    Response trickle = web_test::Text(200, std::string(20000, 't'));
    trickle.behaviour = Behaviour::SlowBody;
    trickle.chunkBytes = 10;
    trickle.chunkDelayMs = 200;
    // Without a delay the data comes far too fast for the time limit to matter: 16 blocks of 65536
    // bytes already fill the 1 MiB cap set below.
    Response endless = web_test::Bytes("");
    endless.behaviour = Behaviour::EndlessBody;
    endless.chunkBytes = 65536;
    endless.chunkDelayMs = 0;
    server.Route("/silent", silent);
    server.Route("/trickle", trickle);
    server.Route("/endless", endless);
    plain.Route("/silent", silent);

    HttpRequest options = Options();
    options.totalTimeoutMs = 2500;
    // The cap must stay above the trickled body's 20000 bytes, or that case could end by size
    // instead of by time.
    options.maxBodyBytes = 1u << 20;  // every step keeps its own, far longer, time-out
    const struct {
        std::string url;
        bool timedOut;
        const char* what;
    } cases[] = {
        {server.Url("/silent"), true, "accepts and never answers"},
        {server.Url("/trickle"), true, "trickles"},
        // A plain server behind an https address reads the TLS greeting as a
        // request head that never ends, and says nothing.
        {"https://127.0.0.1:" + std::to_string(plain.Port()) + "/silent", true, "no TLS answer"},
        {server.Url("/endless"), false, "endless body"},
    };
    for (const auto& c : cases) {
        const ULONGLONG start = GetTickCount64();
        const HttpResult outcome = Get(c.url, options);
        const ULONGLONG took = GetTickCount64() - start;
        EXPECT_NE(outcome.outcome, HttpOutcome::Complete) << c.what;
        // Compares both ways: the first three cases must time out, and the endless body must fail
        // for another reason.
        EXPECT_EQ(outcome.outcome == HttpOutcome::TimedOut, c.timedOut) << c.what << ": " << outcome.failure;
        // The extra 1500 ms is slack for a slow machine, so each case has to be back in under 4 s.
        EXPECT_LT(took, 2500u + 1500u) << c.what << ": " << outcome.failure;
    }
}

TEST(WinHttpRequest, RedirectsAreResolvedKeptOnHttpsAndCounted) {
    WebServer server(Scheme::Https), plain(Scheme::Http);
    ASSERT_TRUE(server.Ready()) << server.Error();
    ASSERT_TRUE(plain.Ready()) << plain.Error();
    server.Route("/dir/final", web_test::Text(200, "arrived"));
    server.Route("/from-root", web_test::Redirect(302, "/dir/final"));
    // A relative address replaces the last segment of the current path: from /dir/beside it gives
    // /dir/final?x=1.
    server.Route("/dir/beside", web_test::Redirect(301, "final?x=1"));
    // An address that starts with two slashes takes over only the scheme, here https, so it has to
    // name host and port itself.
    server.Route("/no-scheme", web_test::Redirect(307, "//127.0.0.1:" + std::to_string(server.Port()) + "/dir/final"));
    server.Route("/absolute", web_test::Redirect(308, server.Url("/dir/final")));
    server.Route("/to-plain", web_test::Redirect(302, plain.Url("/dir/final")));
    server.Route("/no-location", web_test::Text(302, "moved, but where?"));
    server.Route("/loop", web_test::Redirect(302, "/loop"));
    plain.Route("/dir/final", web_test::Text(200, "in the clear"));

    for (const char* path : {"/from-root", "/dir/beside", "/no-scheme", "/absolute"}) {
        std::string body;
        const HttpResult outcome = Get(server.Url(path), Options(), &body);
        EXPECT_EQ(outcome.outcome, HttpOutcome::Complete) << path << ": " << outcome.failure;
        EXPECT_EQ(outcome.head.status, 200) << path;
        EXPECT_EQ(body, "arrived") << path;
    }
    // The requests are in order of arrival, so index 1 belongs to /dir/beside, second in the loop
    // above. Reordering that list breaks the check on the query.
    const auto arrivals = server.RequestsTo("/dir/final");
    ASSERT_EQ(arrivals.size(), 4u);
    EXPECT_EQ(arrivals[1].target, "/dir/final?x=1") << "beside the path, query kept";

    // Without a Location the 302 is the answer.
    std::string body;
    HttpResult outcome = Get(server.Url("/no-location"), Options(), &body);
    EXPECT_EQ(outcome.outcome, HttpOutcome::Complete);
    EXPECT_EQ(outcome.head.status, 302);
    EXPECT_EQ(body, "moved, but where?");

    // Never to http, not even the first address.
    EXPECT_EQ(Get(server.Url("/to-plain"), Options()).outcome, HttpOutcome::Refused);
    EXPECT_EQ(Get(plain.Url("/dir/final"), Options()).outcome, HttpOutcome::Refused);
    // Covers both refusals: neither the redirect nor the direct address may reach the plain
    // server.
    EXPECT_TRUE(plain.Requests().empty());

    // maxRedirects are followed, one more fails.
    HttpRequest two = Options();
    two.maxRedirects = 2;
    server.ClearRequests();
    outcome = Get(server.Url("/loop"), two);
    EXPECT_EQ(outcome.outcome, HttpOutcome::Redirected);
    EXPECT_EQ(outcome.failure, "too many redirects");
    // The first request and two followed redirects make three. The third 302 is the one too many,
    // and its target is not requested.
    EXPECT_EQ(server.RequestsTo("/loop").size(), 3u);
}

TEST(WinHttpRequest, ARequestCancelledBeforeItStartsSendsNothing) {
    WebServer server(Scheme::Https);
    ASSERT_TRUE(server.Ready()) << server.Error();
    server.Route("/x", web_test::Text(200, "x"));
    HttpCancel cancel;
    cancel.Cancel();  // the shutdown has begun
    HttpRequest options = Options();
    // The request holds a pointer, so the cancel object has to outlive the fetch.
    options.cancel = &cancel;
    EXPECT_EQ(Get(server.Url("/x"), options).outcome, HttpOutcome::Stopped);
    EXPECT_TRUE(server.Requests().empty());
}

// Atomic because the server's handler adds to them while the test reads them. They are not reset,
// so each of the two paths should be requested only once per run.
std::atomic<size_t> HeadBytesSent{0}, BodyBytesSent{0};

// A head a byte at a time, and a body of 1 GB.
void Hostile(SOCKET client, const web_test::Request& request, WebServer& server) {
    // Any path other than this one gets the large body.
    if (request.path == "/trickled-head") {
        // These 133 bytes at 300 ms each take about 40 s.
        const std::string head = "HTTP/1.1 200 OK\r\nX-Slow: " + std::string(100, 'h') + "\r\n\r\nbody";
        for (char c : head) {
            if (server.Stopping() || !WebServer::SendBytes(client, std::string(1, c))) return;
            ++HeadBytesSent;
            Sleep(300);
        }
        return;
    }
    const size_t total = size_t(1) << 30;
    if (!WebServer::SendBytes(client, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n"))
        return;
    const std::string block(65536, 'g');
    // 16384 blocks of 65536 bytes make exactly the declared length. A failed send, as when the
    // client has gone, ends the loop early.
    while (!server.Stopping() && BodyBytesSent < total && WebServer::SendBytes(client, block))
        BodyBytesSent += block.size();
}

TEST(WinHttpRequest, TheCallerHasItsAnswerByItsLimitOrCapWhateverWinHttpDoes) {
    WebServer server(Hostile, Scheme::Https);
    ASSERT_TRUE(server.Ready()) << server.Error();
    HttpRequest options = Options();
    // Longer than the whole request's limit, and each byte arrives well within it, so only the 2 s
    // limit can end this request.
    options.receiveTimeoutMs = 20000;
    options.totalTimeoutMs = 2000;
    const HttpResult trickled = Get(server.Url("/trickled-head"), options);
    EXPECT_EQ(trickled.outcome, HttpOutcome::TimedOut) << trickled.failure;
    // About 7 bytes go out in 2 s, and 60 would take about 18 s. The gap leaves room for delays
    // but still catches a call that waits for the head.
    EXPECT_LT(HeadBytesSent.load(), 60u) << "returned only when most of the head had come";

    // Ten minutes takes the time limit out of play, so that the cap has to end the transfer.
    options.totalTimeoutMs = 600000;
    options.maxBodyBytes = 1u << 20;
    const HttpResult huge = Get(server.Url("/gigabyte"), options);
    EXPECT_EQ(huge.outcome, HttpOutcome::TooLarge);
    EXPECT_EQ(huge.failure, "the body is too large");
    // Far above the 1 MiB cap, since data already sent or buffered counts too, but still only
    // about 107 MB of the gigabyte.
    EXPECT_LT(BodyBytesSent.load(), (size_t(1) << 30) / 10) << "returned only after most of the body";
}

// Wine's WinHTTP calls the refusal a failed secure channel (12157) and
// names no reason; the release check asks WinINet why.
TEST(WinHttpRequest, ACertificateNothingVouchesForIsRefusedBeforeAnythingIsSent) {
    WebServer untrusted(Scheme::HttpsUntrusted);
    ASSERT_TRUE(untrusted.Ready()) << untrusted.Error();
    untrusted.Route("/x", web_test::Text(200, "x"));
    const HttpResult outcome = Get(untrusted.Url("/x"), Options());
    EXPECT_EQ(outcome.outcome, HttpOutcome::OpenFailed);
    // Checks only that some error code is reported, not which one.
    EXPECT_NE(outcome.error, 0u) << outcome.failure;
    EXPECT_TRUE(untrusted.Requests().empty());
}

}  // namespace
