// The scripted web server as a WinHTTP client sees it, over HTTP and over
// HTTPS through the TLS front with the test authority: routes and the request
// log, redirects left to the client, and each misbehaviour.
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/web/web_server.h"

using web_test::Behaviour;
using web_test::Response;
using web_test::Scheme;
using web_test::WebServer;

namespace {

// The flags and the error together tell how a fetch ended. Not answered, with an error: no
// response head came. Answered with an error: the body broke off. Answered, not complete and error
// 0: Get stopped at its own size limit. A URL that cannot be parsed leaves all fields at their
// defaults, error 0 included.
struct Fetched {
    bool answered = false;  // status line and headers arrived
    bool complete = false;  // the body was read to its end without an error
    DWORD error = 0;        // the first WinHTTP error
    DWORD status = 0;
    // A header that the response lacks leaves its string empty, which the range table below relies
    // on for its L"" rows.
    std::wstring contentType, location, contentRange;
    std::string body;
};

// One GET without automatic redirects; reads at most maxBody bytes.
Fetched Get(const std::wstring& url, const wchar_t* extraHeaders = nullptr, DWORD receiveTimeoutMs = 5000,
            size_t maxBody = 1 << 24) {
    Fetched f;
    URL_COMPONENTS parts{};
    // WinHttpCrackUrl fails unless the structure's size is set first.
    parts.dwStructSize = sizeof parts;
    wchar_t host[256] = {}, path[2048] = {};
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return f;
    // No buffer is offered for the query, so it stays on the end of the path and the pointer stays
    // null; L"" stands in for it.
    std::wstring target = path + std::wstring(parts.lpszExtraInfo ? parts.lpszExtraInfo : L"");
    // Without a proxy the requests go straight to the loopback address. The agent name is what the
    // log test expects under "user-agent".
    HINTERNET session = WinHttpOpen(L"web-test", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    HINTERNET connection = WinHttpConnect(session, host, parts.nPort, 0);
    // The URL's scheme decides on TLS, not the port, so a test can speak TLS to a plain port or
    // plain HTTP to a TLS port.
    HINTERNET request = WinHttpOpenRequest(connection, L"GET", target.c_str(), nullptr, nullptr, nullptr,
                                           parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    // Wine takes the receive limits only from the request handle.
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receiveTimeoutMs, sizeof receiveTimeoutMs);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &receiveTimeoutMs, sizeof receiveTimeoutMs);
    // The option is passed by address, hence the variable. By default WinHTTP would follow a 302
    // itself, and the redirect test would see the answer of "/b" instead.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    // A length of -1 makes WinHTTP measure the null-terminated headers itself. If either call
    // fails, the else branch takes the error before the handles are closed, since closing could
    // overwrite it.
    if (WinHttpSendRequest(request, extraHeaders, extraHeaders ? static_cast<DWORD>(-1L) : 0, nullptr, 0, 0, 0) &&
        WinHttpReceiveResponse(request, nullptr)) {
        f.answered = true;
        DWORD size = sizeof f.status;
        WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &f.status,
                            &size, nullptr);
        wchar_t text[4096];
        // The size is in bytes, not characters, and the query overwrites it with the length it
        // found, so it is set again before the next one.
        size = sizeof text;
        if (WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_TYPE, nullptr, text, &size, nullptr))
            f.contentType = text;
        size = sizeof text;
        if (WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, nullptr, text, &size, nullptr)) f.location = text;
        size = sizeof text;
        if (WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_RANGE, nullptr, text, &size, nullptr)) f.contentRange = text;
        char buffer[65536];
        for (;;) {
            DWORD got = 0;
            // A failed read keeps what arrived before it in the body, so tests can look at a
            // partial answer. A successful read of 0 bytes is how WinHTTP reports the end, and
            // nothing else sets complete.
            if (!WinHttpReadData(request, buffer, sizeof buffer, &got)) {
                f.error = GetLastError();
                break;
            }
            if (got == 0) {
                f.complete = true;
                break;
            }
            f.body.append(buffer, got);
            // Checked after appending, so the body may pass maxBody by up to one buffer less a
            // byte. Leaving here keeps complete false and error 0.
            if (f.body.size() >= maxBody) break;
        }
    } else {
        f.error = GetLastError();
    }
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    WinHttpCloseHandle(session);
    return f;
}

// The parameter is the server's scheme, so the TEST_P bodies run once over plain HTTP and once
// through the TLS front.
class WebServerTest : public ::testing::TestWithParam<Scheme> {};

TEST_P(WebServerTest, ServesRoutesAndLogsRequests) {
    WebServer server(GetParam());
    ASSERT_TRUE(server.Ready()) << server.Error();
    server.Route("/api/list", web_test::Json("[1,2,3]"));
    server.Route("/echo", [](const web_test::Request& r) { return web_test::Text(200, r.query); });
    server.Route("/error", web_test::Text(500, "<html>broken</html>", "text/html"));

    Fetched list = Get(server.BaseUrlWide() + L"/api/list?x=1&y=%C3%A9", L"Accept: application/json\r\nX-Test: yes");
    ASSERT_TRUE(list.complete) << list.error;
    EXPECT_EQ(list.status, 200u);
    EXPECT_EQ(list.body, "[1,2,3]");
    EXPECT_EQ(list.contentType, L"application/json; charset=utf-8");

    EXPECT_EQ(Get(server.BaseUrlWide() + L"/echo?a=b").body, "a=b");
    Fetched missing = Get(server.BaseUrlWide() + L"/nowhere");
    EXPECT_EQ(missing.status, 404u);
    // The server's own 404 names the path that was asked for.
    EXPECT_NE(missing.body.find("/nowhere"), std::string::npos);
    Fetched error = Get(server.BaseUrlWide() + L"/error");
    EXPECT_EQ(error.status, 500u);
    EXPECT_EQ(error.body, "<html>broken</html>");

    auto log = server.Requests();
    // Four fetches, four entries: the request that got a 404 is logged as well. They ran one after
    // another, so the list request is entry 0.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/api/list");
    EXPECT_EQ(log[0].query, "x=1&y=%C3%A9");
    EXPECT_EQ(log[0].Header("user-agent"), "web-test");
    EXPECT_EQ(log[0].Header("x-test"), "yes");
    EXPECT_EQ(log[0].Header("host"), "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(server.RequestsTo("/echo").size(), 1u);
    server.ClearRequests();
    EXPECT_TRUE(server.Requests().empty());
}

TEST_P(WebServerTest, RedirectsAreLeftToTheClient) {
    WebServer server(GetParam());
    ASSERT_TRUE(server.Ready()) << server.Error();
    server.Route("/a", web_test::Redirect(302, server.Url("/b")));
    Fetched f = Get(server.BaseUrlWide() + L"/a");
    EXPECT_EQ(f.status, 302u);
    EXPECT_EQ(f.location, server.BaseUrlWide() + L"/b");
    // An empty log for the target shows that neither the client nor the server followed the
    // redirect.
    EXPECT_TRUE(server.RequestsTo("/b").empty());
}

TEST_P(WebServerTest, MisbehavesOnRequest) {
    WebServer server(GetParam());
    ASSERT_TRUE(server.Ready()) << server.Error();
    const std::string body(200000, 'b');

    // 5000 bytes in pieces of 1000 make five pieces, 20 ms apart: about a tenth of a second, far
    // below the 5 s receive limit.
    Response slow = web_test::Bytes(std::string(5000, 's'));
    slow.behaviour = Behaviour::SlowBody;
    slow.chunkBytes = 1000;
    slow.chunkDelayMs = 20;
    server.Route("/slow", slow);

    Response endless = web_test::Bytes("");
    endless.behaviour = Behaviour::EndlessBody;
    // Large pieces without a pause let the client reach its 1 MiB limit quickly, after 16 pieces
    // of 65536 bytes.
    endless.chunkBytes = 65536;
    endless.chunkDelayMs = 0;
    server.Route("/endless", endless);

    Response reset = web_test::Bytes(body);
    reset.behaviour = Behaviour::ResetMidBody;
    reset.resetAfterBytes = 1000;
    server.Route("/reset", reset);

    Response silent;
    silent.behaviour = Behaviour::NoAnswer;
    server.Route("/silent", silent);

    Response hangUp;
    hangUp.behaviour = Behaviour::CloseWithoutAnswer;
    server.Route("/hangup", hangUp);

    Response unsized = web_test::Text(200, "ends with the connection");
    // With neither a length nor chunks, the closing of the connection marks the end of the body,
    // and the client must still count it as complete.
    unsized.contentLength = false;
    server.Route("/unsized", unsized);

    server.Route("/bighead", web_test::HugeHeaders(200000));
    server.Route("/wrongtype", web_test::Text(200, "{\"not\":\"html\"}", "text/html"));

    Fetched f = Get(server.BaseUrlWide() + L"/slow");
    EXPECT_TRUE(f.complete);
    EXPECT_EQ(f.body.size(), 5000u);

    f = Get(server.BaseUrlWide() + L"/unsized", nullptr, 2000);
    EXPECT_TRUE(f.complete);
    EXPECT_EQ(f.body, "ends with the connection");

    // The size limit is what ends this fetch, so complete is false although no read failed.
    f = Get(server.BaseUrlWide() + L"/endless", nullptr, 5000, 1 << 20);
    EXPECT_TRUE(f.answered);
    EXPECT_FALSE(f.complete);
    EXPECT_GE(f.body.size(), size_t(1 << 20));

    f = Get(server.BaseUrlWide() + L"/reset");
    EXPECT_TRUE(f.answered);
    EXPECT_FALSE(f.complete) << "a reset is not a complete body";
    // Just an upper bound: a reset may discard bytes already on their way, so the client need not
    // see all 1000.
    EXPECT_LT(f.body.size(), body.size());

    ULONGLONG start = GetTickCount64();
    f = Get(server.BaseUrlWide() + L"/silent", nullptr, 500);
    EXPECT_FALSE(f.answered);
    EXPECT_NE(f.error, 0u);  // Wine says WSAETIMEDOUT where Windows says ERROR_WINHTTP_TIMEOUT
    // Staying below Get's default of 5000 ms shows that the 500 ms limit took effect.
    EXPECT_LT(GetTickCount64() - start, 5000u);

    f = Get(server.BaseUrlWide() + L"/hangup");
    EXPECT_FALSE(f.answered);

    // Wine's WinHTTP takes a 200 kB head (Windows refuses one past 64 kB).
    f = Get(server.BaseUrlWide() + L"/bighead");
    EXPECT_TRUE(f.answered);

    f = Get(server.BaseUrlWide() + L"/wrongtype");
    EXPECT_EQ(f.contentType, L"text/html");
}

TEST_P(WebServerTest, SendsChunksShortBodiesAndRanges) {
    WebServer server(GetParam());
    ASSERT_TRUE(server.Ready()) << server.Error();
    const std::string body = "0123456789abcdef";
    Response chunked = web_test::Bytes(body);
    chunked.chunked = true;
    chunked.behaviour = Behaviour::SlowBody;
    // 16 bytes in chunks of 5 go out as 5, 5, 5 and 1, so the last chunk is a partial one.
    chunked.chunkBytes = 5;
    chunked.chunkDelayMs = 1;
    server.Route("/chunked", chunked);
    Response shortBody = web_test::Bytes(body);
    shortBody.behaviour = Behaviour::CloseMidBody;
    shortBody.resetAfterBytes = 6;
    server.Route("/short", shortBody);
    Response tagged = web_test::Bytes(body);
    tagged.headers.emplace_back("ETag", "\"t\"");
    // The handler keeps its own copy of the response. It runs on a server thread, and the local is
    // destroyed before the server is, so a reference could outlive it.
    server.Route("/ranged", [=](const web_test::Request& r) { return web_test::Ranged(r, tagged); });

    Fetched f = Get(server.BaseUrlWide() + L"/chunked");
    EXPECT_TRUE(f.complete);
    EXPECT_EQ(f.body, body);
    EXPECT_EQ(Get(server.BaseUrlWide() + L"/short").body, "012345");
    // The body has 16 bytes, at offsets 0 to 15. From 10 on leaves six, "abcdef"; 16 is the first
    // offset past the end and gets a 416. A matching If-Range keeps the range, while an outdated
    // tag or no Range header brings the whole body with status 200 and no Content-Range.
    const struct {
        const wchar_t* headers;
        DWORD status;
        const char* body;
        const wchar_t* contentRange;
    } ranges[] = {
        {L"Range: bytes=10-\r\nIf-Range: \"t\"\r\n", 206, "abcdef", L"bytes 10-15/16"},
        {L"Range: bytes=0-\r\n", 206, "0123456789abcdef", L"bytes 0-15/16"},
        {L"Range: bytes=16-\r\n", 416, "", L"bytes */16"},
        {L"Range: bytes=10-\r\nIf-Range: \"old\"\r\n", 200, "0123456789abcdef", L""},
        {L"X-None: 1\r\n", 200, "0123456789abcdef", L""},
    };
    for (const auto& r : ranges) {
        f = Get(server.BaseUrlWide() + L"/ranged", r.headers);
        EXPECT_EQ(f.status, r.status) << f.contentRange.c_str();
        EXPECT_EQ(f.body, r.body);
        EXPECT_EQ(f.contentRange, r.contentRange);
    }
}

// The name function calls anything but Http "Https", so adding HttpsUntrusted to the values would
// produce a duplicate test name.
INSTANTIATE_TEST_SUITE_P(BothSchemes, WebServerTest, ::testing::Values(Scheme::Http, Scheme::Https),
                         [](const auto& info) { return info.param == Scheme::Http ? "Http" : "Https"; });

// A writer's bytes reach the client as written, for paths without a route
// only; an endless one ends with the server.
TEST(WebServerWriter, AnswersWhatNoRouteDoesByteForByte) {
    WebServer server([](SOCKET client, const web_test::Request& request, WebServer& self) {
        if (request.path == "/endless") {
            // No length is sent, so the body lasts as long as the connection. The loop ends when
            // the client leaves, as SendBytes then returns false, or when the server is being
            // destroyed.
            WebServer::SendBytes(client, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
            while (!self.Stopping() && WebServer::SendBytes(client, std::string(4096, 'z'))) Sleep(10);
            return;
        }
        // Echoing a request header and the target shows that the writer gets the parsed request;
        // the unusual 203 line shows that its own status line is what reaches the client.
        WebServer::SendBytes(client, "HTTP/1.0 203 Written\r\nContent-Type: text/x-written\r\n\r\n" +
                                         request.Header("x-probe") + " " + request.target);
    });
    ASSERT_TRUE(server.Ready()) << server.Error();
    server.Route("/routed", web_test::Text(200, "routed"));
    Fetched f = Get(server.BaseUrlWide() + L"/any?q=1", L"X-Probe: seen\r\n");
    EXPECT_EQ(f.status, 203u);
    EXPECT_EQ(f.contentType, L"text/x-written");
    EXPECT_EQ(f.body, "seen /any?q=1");
    EXPECT_EQ(Get(server.BaseUrlWide() + L"/routed").body, "routed");
    // At 4096 bytes every 10 ms, the limit of 100000 is passed with the 25th piece, after roughly
    // a quarter of a second.
    f = Get(server.BaseUrlWide() + L"/endless", nullptr, 5000, 100000);
    EXPECT_GE(f.body.size(), 100000u);
    // Requests answered by the writer are logged just like the routed one.
    EXPECT_EQ(server.Requests().size(), 3u);
}

// A TLS client at the plain port waits for its time-out, unless the server
// refuses TLS greetings: then it fails at once.
TEST(WebServerTls, TlsToThePlainPortWaitsUnlessRefused) {
    WebServer silent, refusing;
    ASSERT_TRUE(silent.Ready()) << silent.Error();
    ASSERT_TRUE(refusing.Ready()) << refusing.Error();
    refusing.RefuseTlsGreetings();
    for (WebServer* server : {&silent, &refusing}) {
        server->Route("/x", web_test::Text(200, "x"));
        // Built by hand, because the server's own BaseUrl would say http.
        std::wstring tls = L"https://127.0.0.1:" + std::to_wstring(server->Port()) + L"/x";
        ULONGLONG start = GetTickCount64();
        EXPECT_FALSE(Get(tls, nullptr, 3000).answered);
        ULONGLONG took = GetTickCount64() - start;
        // The silent server holds the client for its full 3000 ms limit, with 500 ms of slack
        // allowed. The refusing one must end well before that limit, so its failure cannot be the
        // time-out.
        if (server == &silent) EXPECT_GE(took, 2500u);
        else EXPECT_LT(took, 2000u);
        // A TLS greeting is not an HTTP request head, so neither server logs it, refused or not.
        EXPECT_TRUE(server->Requests().empty());
    }
}

TEST(WebServerTls, PlainRequestsToTheTlsPortFail) {
    WebServer server(Scheme::Https);
    ASSERT_TRUE(server.Ready()) << server.Error();
    server.Route("/x", web_test::Text(200, "x"));
    std::wstring plain = L"http://127.0.0.1:" + std::to_wstring(server.Port()) + L"/x";
    // Checks complete rather than answered, so it holds whether the exchange fails before a
    // response head or after one.
    EXPECT_FALSE(Get(plain, nullptr, 2000).complete);
}

} // namespace
