// The proof that a body is whole, and its resumption, against real servers
// on 127.0.0.1: a body without a length is asked for the byte after it, a
// cut one is never taken for whole, bytes held go on from their end while
// their validator holds, and a part nobody asked for is refused.
#include "common/http/whole_body.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>

#include "tests/support/web/web_server.h"

using web_test::Behaviour;
using web_test::Request;
using web_test::Response;
using web_test::Scheme;
using web_test::WebServer;

namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

using Memory = MemoryBody;

std::string Payload(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + (i >> 8)) & 0xFF);
    return bytes;
}

WholeBodyResult Fetch(const std::string& url, Memory& store, const std::wstring& validator = L"") {
    HttpRequest request;
    request.url = Wide(url);
    return FetchWholeBody(request, store, validator);
}

TEST(WholeBody, ContentRangesAreRead) {
    const struct {
        const wchar_t* text;
        bool valid, hasBytes;
        uint64_t first, last;
        long long total;
    } cases[] = {
        {L"bytes 0-99/100", true, true, 0, 99, 100},
        {L"BYTES 100-199/*", true, true, 100, 199, -1},
        {L"bytes */100", true, false, 0, 0, 100},
        {L" bytes 5-9/10 ", true, true, 5, 9, 10},
        {L"bytes 9-5/10", false, false, 0, 0, -1},   // last before first
        {L"bytes 0-10/10", false, false, 0, 0, -1},  // past the total
        {L"bytes */*", false, false, 0, 0, -1},
        {L"bytes 1-2/3 x", false, false, 0, 0, -1},
        {L"items 0-1/2", false, false, 0, 0, -1},
        {L"bytes 1234567890123456789-1234567890123456790/*", false, false, 0, 0, -1},  // too many digits
        {L"", false, false, 0, 0, -1},
    };
    for (const auto& c : cases) {
        const ContentRange range = ParseContentRange(c.text);
        EXPECT_EQ(range.valid, c.valid) << c.text;
        if (!c.valid) continue;
        EXPECT_EQ(range.hasBytes, c.hasBytes) << c.text;
        EXPECT_EQ(range.first, c.first) << c.text;
        EXPECT_EQ(range.last, c.last) << c.text;
        EXPECT_EQ(range.total, c.total) << c.text;
    }
    HttpHead head;
    head.entityTag = L"W/\"weak\"";
    head.lastModified = L"Tue, 01 Apr 2025 10:00:00 GMT";
    EXPECT_EQ(ValidatorOf(head), head.lastModified) << "a weak tag names no bytes";
    head.entityTag = L"\"strong\"";
    EXPECT_EQ(ValidatorOf(head), L"\"strong\"");
}

// A body the server sends without a length: kept when the question after it
// says nothing is missing, or when the server gives no ranges and no length.
TEST(WholeBody, ABodyWithoutALengthIsAskedForTheByteAfterIt) {
    const std::string body = Payload(50000);
    WebServer server(Scheme::Http);
    ASSERT_TRUE(server.Ready()) << server.Error();
    Response chunked = web_test::Bytes(body);
    chunked.chunked = true;
    chunked.headers.emplace_back("ETag", "\"c1\"");
    Response untilClose = web_test::Bytes(body);
    untilClose.contentLength = false;
    Response noRanges = chunked;
    noRanges.headers.emplace_back("Accept-Ranges", "none");
    server.Route("/length", web_test::Bytes(body));
    server.Route("/chunked-ranges", [=](const Request& r) { return web_test::Ranged(r, chunked); });
    server.Route("/close-ranges", [=](const Request& r) { return web_test::Ranged(r, untilClose); });
    server.Route("/chunked", chunked);  // every request gets all of it, in chunks
    server.Route("/ranges-none", noRanges);
    const struct {
        const char* path;
        size_t requests;  // the body, and the question after it
    } cases[] = {
        {"/length", 1}, {"/chunked-ranges", 2}, {"/close-ranges", 2}, {"/chunked", 2}, {"/ranges-none", 1},
    };
    for (const auto& c : cases) {
        Memory store;
        const WholeBodyResult result = Fetch(server.Url(c.path), store);
        EXPECT_TRUE(result.whole) << c.path << ": " << result.failure;
        EXPECT_EQ(store.bytes, body) << c.path;
        const auto requests = server.RequestsTo(c.path);
        ASSERT_EQ(requests.size(), c.requests) << c.path;
        EXPECT_EQ(requests[0].Header("range"), "") << c.path;
        if (c.requests > 1) {
            EXPECT_EQ(requests[1].Header("range"), "bytes=50000-") << c.path;
        }
    }
    EXPECT_EQ(server.RequestsTo("/chunked-ranges")[1].Header("if-range"), "\"c1\"");
}

// What arrives before a cut is never taken for the whole body. Where the
// library reports the cut (a reset, a body short of its length) the bytes
// held can be resumed. Wine's WinINet ends a chunked body without an error
// where the connection closes before the last chunk, and at a chunk size
// that is no number, as at the last chunk; there the question after the
// bytes finds the rest. Windows reports both as a broken transfer.
TEST(WholeBody, ACutBodyIsNeverTakenForWhole) {
    const std::string body = Payload(60000);
    WebServer server(Scheme::Http);
    ASSERT_TRUE(server.Ready()) << server.Error();
    const auto cutFirst = [&](Behaviour behaviour, bool chunked) {
        return [=](const Request& r) {
            Response whole = web_test::Bytes(body);
            whole.chunked = chunked;
            whole.headers.emplace_back("ETag", "\"e1\"");
            Response answer = web_test::Ranged(r, whole);
            if (r.Header("range").empty()) {
                answer.behaviour = behaviour;
                answer.resetAfterBytes = 20000;
            }
            return answer;
        };
    };
    server.Route("/reset-length", cutFirst(Behaviour::ResetMidBody, false));
    server.Route("/short-length", cutFirst(Behaviour::CloseMidBody, false));
    server.Route("/reset-chunked", cutFirst(Behaviour::ResetMidBody, true));
    server.Route("/cut-chunked", cutFirst(Behaviour::CloseMidBody, true));
    const struct {
        const char* path;
        bool libraryMayMissTheCut;
    } cases[] = {
        {"/reset-length", false}, {"/short-length", false}, {"/reset-chunked", false}, {"/cut-chunked", true},
    };
    for (const auto& c : cases) {
        Memory store;
        const WholeBodyResult result = Fetch(server.Url(c.path), store);
        const auto requests = server.RequestsTo(c.path);
        if (result.whole) {
            // Only where the library took the cut for the end: the rest was asked for.
            EXPECT_TRUE(c.libraryMayMissTheCut) << c.path;
            EXPECT_EQ(store.bytes, body) << c.path;
            ASSERT_EQ(requests.size(), 2u) << c.path;
            EXPECT_EQ(requests[1].Header("range"), "bytes=20000-") << c.path;
            EXPECT_EQ(requests[1].Header("if-range"), "\"e1\"") << c.path;
            continue;
        }
        EXPECT_TRUE(result.cut) << c.path << ": " << result.failure;
        EXPECT_TRUE(result.resumable) << c.path;
        EXPECT_EQ(result.validator, L"\"e1\"") << c.path;
        EXPECT_EQ(store.bytes, body.substr(0, store.bytes.size())) << c.path;
        EXPECT_GT(store.bytes.size(), 0u) << c.path;
        ASSERT_EQ(requests.size(), 1u) << c.path;
        // What is held goes on from its end.
        const WholeBodyResult resumed = Fetch(server.Url(c.path), store, result.validator);
        EXPECT_TRUE(resumed.whole) << c.path << ": " << resumed.failure;
        EXPECT_EQ(store.bytes, body) << c.path;
    }

    // A chunk size that is no number, from a server without ranges: nothing
    // is there to ask, so only the library can tell; Wine's cannot.
    WebServer raw([&](SOCKET client, const Request&, WebServer&) {
        WebServer::SendBytes(client, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" +
                                         std::string(100, 'c') + "\r\nzz\r\n" + std::string(100, 'd'));
    });
    ASSERT_TRUE(raw.Ready()) << raw.Error();
    Memory store;
    const WholeBodyResult bad = Fetch(raw.Url("/bad-size"), store);
    EXPECT_EQ(store.bytes.substr(0, 100), std::string(100, 'c'));
    if (bad.whole) {
        EXPECT_EQ(store.bytes, std::string(100, 'c')) << "Wine's WinINet: the bad size read as the last chunk";
    }
}

TEST(WholeBody, BytesHeldGoOnFromTheirEndWhileTheirValidatorHolds) {
    const std::string body = Payload(40000);
    WebServer server(Scheme::Http);
    ASSERT_TRUE(server.Ready()) << server.Error();
    Response tagged = web_test::Bytes(body);
    tagged.headers.emplace_back("ETag", "\"v2\"");
    Response dated = web_test::Bytes(body);
    dated.headers.emplace_back("Last-Modified", "Tue, 01 Apr 2025 10:00:00 GMT");
    server.Route("/tagged", [=](const Request& r) { return web_test::Ranged(r, tagged); });
    server.Route("/dated", [=](const Request& r) { return web_test::Ranged(r, dated); });
    const struct {
        const char* path;
        size_t held;
        const char* heldBytes;  // null: the body's own first bytes
        const wchar_t* validator;
        const char* range;      // asked for, "" for none
        int status;
    } cases[] = {
        {"/tagged", 15000, nullptr, L"\"v2\"", "bytes=15000-", 206},
        {"/dated", 15000, nullptr, L"Tue, 01 Apr 2025 10:00:00 GMT", "bytes=15000-", 206},
        {"/tagged", 15000, "old bytes", L"\"v1\"", "bytes=9-", 200},  // changed since: all of it again
        {"/tagged", 15000, nullptr, L"", "", 200},                    // nothing names the bytes held
        {"/tagged", 40000, nullptr, L"\"v2\"", "bytes=40000-", 416},  // all there already
    };
    for (const auto& c : cases) {
        server.ClearRequests();
        Memory store;
        store.bytes = c.heldBytes ? std::string(c.heldBytes) : body.substr(0, c.held);
        const WholeBodyResult result = Fetch(server.Url(c.path), store, c.validator);
        EXPECT_TRUE(result.whole) << c.path << " " << c.range << ": " << result.failure;
        EXPECT_EQ(store.bytes, body) << c.path << " " << c.range;
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u) << c.path << " " << c.range;
        EXPECT_EQ(requests[0].Header("range"), c.range);
        EXPECT_EQ(result.last.head.status, c.status) << c.range;
    }
}

TEST(WholeBody, APartNobodyAskedForIsRefused) {
    WebServer server(Scheme::Http);
    ASSERT_TRUE(server.Ready()) << server.Error();
    Response part = web_test::Text(206, "<html>not here</html>\r\n", "text/html");
    part.headers.emplace_back("Content-Range", "bytes 0-22/23");
    server.Route("/part", part);
    Response fromStart = web_test::Bytes(std::string(100, 'a'));
    fromStart.status = 206;
    fromStart.headers.emplace_back("Content-Range", "bytes 0-99/100");
    fromStart.headers.emplace_back("ETag", "\"x\"");
    server.Route("/from-start", fromStart);

    Memory store;
    WholeBodyResult result = Fetch(server.Url("/part"), store);
    EXPECT_FALSE(result.whole);
    EXPECT_NE(result.failure.find("206"), std::string::npos) << result.failure;
    // Asked from byte 50, answered from byte 0.
    store.bytes = std::string(50, 'a');
    result = Fetch(server.Url("/from-start"), store, L"\"x\"");
    EXPECT_FALSE(result.whole);
    EXPECT_NE(result.failure.find("not the one asked for"), std::string::npos) << result.failure;
}

}  // namespace
