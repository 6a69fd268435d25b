// Downloads against a real server on 127.0.0.1: what one transfer leaves on
// disk for each kind of answer, a cut one resumed to the same bytes, the
// reasons of failures in the log, and the manager running several at once
// (at most three), with a failing one, a cut one continued by the next
// download, and cancelled at exit.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "common/text_conversion.h"
#include "online/download_manager.h"
#include "online/download_transfer.h"
#include "speech/log.h"
#include "tests/support/test_paths.h"
#include "tests/support/web/web_server.h"

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using web_test::Scheme;
using web_test::WebServer;

namespace {

std::string Payload(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return bytes;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The second attempt at a cut transfer follows at once.
TransferLimits QuickRetry() {
    TransferLimits limits;
    limits.retryWaitMs = 100;
    return limits;
}

// `body` with a validator header (or none), as a server with byte ranges
// answers; the first `cuts` answers end after `cutAfter` bytes of theirs, by
// an orderly close (a body short of its length: every byte sent arrives) or
// by a reset.
WebServer::Handler CutThenRanged(const std::string& body, const std::string& validatorHeader,
                                 const std::string& validator, int cuts, size_t cutAfter,
                                 web_test::Behaviour cut = web_test::Behaviour::CloseMidBody) {
    auto seen = std::make_shared<std::atomic<int>>(0);
    return [=](const web_test::Request& r) {
        web_test::Response whole = web_test::Bytes(body, "audio/mpeg");
        if (!validatorHeader.empty()) whole.headers.emplace_back(validatorHeader, validator);
        web_test::Response answer = web_test::Ranged(r, whole);
        if ((*seen)++ < cuts) {
            answer.behaviour = cut;
            answer.resetAfterBytes = cutAfter;
        }
        return answer;
    };
}

TEST(DownloadTransfer, OnlyAWholeAnswerBecomesAFile) {
    WebServer server(Scheme::Http), secure(Scheme::Https);
    ASSERT_TRUE(server.Ready()) << server.Error();
    ASSERT_TRUE(secure.Ready()) << secure.Error();
    const std::string body = Payload(100000, 1);
    secure.Route("/ep.mp3", web_test::Bytes(body, "audio/mpeg"));
    server.Route("/moved.mp3", web_test::Redirect(302, secure.Url("/ep.mp3")));
    server.Route("/missing.mp3", web_test::Text(404, "<html>Not Found</html>", "text/html"));
    server.Route("/error.mp3", web_test::Text(500, "oops"));
    server.Route("/empty.mp3", web_test::Bytes(""));
    web_test::Response reset = web_test::Bytes(body);
    reset.behaviour = web_test::Behaviour::ResetMidBody;
    reset.resetAfterBytes = 30000;
    server.Route("/reset.mp3", reset);
    web_test::Response shortBody = web_test::Bytes(body.substr(0, 20000));
    shortBody.contentLength = false;
    shortBody.headers.push_back({"Content-Length", std::to_string(body.size())});
    server.Route("/short.mp3", shortBody);

    struct Case {
        std::string url;
        bool complete;
    } cases[] = {
        {secure.Url("/ep.mp3"), true},      {server.Url("/moved.mp3"), true},   {server.Url("/missing.mp3"), false},
        {server.Url("/error.mp3"), false},  {server.Url("/empty.mp3"), false},  {server.Url("/reset.mp3"), false},
        {server.Url("/short.mp3"), false},  {"ftp://127.0.0.1/ep.mp3", false},  {"file:///C:/windows/win.ini", false},
        {"http://127.0.0.1:1/refused.mp3", false},
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        const std::wstring path = dir.file(L"feed\\episode " + std::to_wstring(++n) + L".mp3");
        DownloadCancel cancel;
        EXPECT_EQ(DownloadToFile(Utf8ToWide(c.url), path, cancel, nullptr, QuickRetry()).ok, c.complete) << c.url;
        EXPECT_EQ(Exists(path), c.complete) << c.url;
        EXPECT_FALSE(Exists(PartFilePath(path))) << c.url;
        if (c.complete) {
            EXPECT_EQ(ReadFileBytes(path), body) << c.url;
        }
    }
    for (const auto& r : server.Requests()) EXPECT_EQ(r.Header("user-agent"), "Quavelle/1.0");
}

// A download is kept only when its body is known whole: by its length, or,
// without one, by asking for the byte after the last one; a server without
// ranges and lengths leaves the end of the transfer, as the connection or
// the chunks end it. A chunk size that is no number, or a body short of its
// length, is a cut, which the second attempt continues: Wine's WinINet takes
// the bad size for the last chunk, and then the question after the body
// finds the rest. A redirect loop ends after five hops instead of holding
// the slot for ever.
TEST(DownloadTransfer, ALengthlessEpisodeIsKeptWholeAndARedirectLoopLeavesNoFile) {
    const std::string chunk(100, 'c'), second(100, 'r');
    WebServer server([&](SOCKET client, const web_test::Request& request, WebServer&) {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n";
        const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n64\r\n" + chunk + "\r\n";
        const bool rest = request.Header("range") == "bytes=100-";
        if (request.path == "/whole.mp3")
            WebServer::SendBytes(client, head + "Content-Length: 100\r\n\r\n" + chunk);
        else if (request.path == "/chunked.mp3")  // no ranges: every request gets it all
            WebServer::SendBytes(client, chunked + "0\r\n\r\n");
        else if (request.path == "/until-close.mp3")
            WebServer::SendBytes(client, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + chunk);
        else if (rest && (request.path == "/bad-chunk.mp3" || request.path == "/short.mp3"))
            WebServer::SendBytes(client, "HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\nETag: \"b\"\r\n"
                                         "Content-Range: bytes 100-199/200\r\nContent-Length: 100\r\n\r\n" + second);
        else if (request.path == "/bad-chunk.mp3")  // a chunk, then a size that is no number
            WebServer::SendBytes(client, head + "ETag: \"b\"\r\nAccept-Ranges: bytes\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" +
                                             chunk + "\r\nzz\r\n" + second);
        else if (request.path == "/short.mp3")  // closes before its length
            WebServer::SendBytes(client, head + "ETag: \"b\"\r\nAccept-Ranges: bytes\r\nContent-Length: 200\r\n\r\n" + chunk);
        else if (request.path == "/loop.mp3")
            WebServer::SendBytes(client, "HTTP/1.1 302 Found\r\nLocation: /loop.mp3\r\nContent-Length: 0\r\n\r\n");
    });
    ASSERT_TRUE(server.Ready()) << server.Error();
    const std::string body = Payload(30000, 3);
    web_test::Response ranged = web_test::Bytes(body, "audio/mpeg");
    ranged.chunked = true;
    server.Route("/chunked-ranges.mp3", [=](const web_test::Request& r) { return web_test::Ranged(r, ranged); });
    const struct {
        const char* path;
        const std::string* kept;  // null: no file
        size_t requests;
    } cases[] = {
        {"/whole.mp3", &chunk, 1},
        {"/chunked.mp3", &chunk, 2},          // the question after it is answered with all of it again
        {"/until-close.mp3", &chunk, 2},
        {"/chunked-ranges.mp3", &body, 2},    // 416: nothing after it
        {"/bad-chunk.mp3", nullptr, 2},       // chunk + rest, below
        {"/short.mp3", nullptr, 2},
        {"/loop.mp3", nullptr, 6},
    };
    const std::string whole = chunk + second;
    TempDir dir;
    for (const auto& c : cases) {
        const std::wstring path = dir.file(Utf8ToWide(c.path + 1));
        const bool cutAndContinued = !c.kept && std::string(c.path) != "/loop.mp3";
        DownloadCancel cancel;
        EXPECT_EQ(DownloadToFile(Utf8ToWide(server.Url(c.path)), path, cancel, nullptr, QuickRetry()).ok,
                  c.kept || cutAndContinued)
            << c.path;
        EXPECT_EQ(Exists(path), c.kept || cutAndContinued) << c.path;
        EXPECT_FALSE(Exists(PartFilePath(path))) << c.path;
        if (c.kept) {
            EXPECT_EQ(ReadFileBytes(path), *c.kept) << c.path;
        }
        if (cutAndContinued) {
            EXPECT_EQ(ReadFileBytes(path), whole) << c.path;
        }
        const auto requests = server.RequestsTo(c.path);
        EXPECT_EQ(requests.size(), c.requests) << c.path;
        if (c.requests == 2) {
            EXPECT_NE(requests[1].Header("range"), "") << c.path;
        }
    }
    for (const auto& r : server.Requests()) EXPECT_EQ(r.version, "HTTP/1.1") << r.path;
}

// A download cut off (a reset) goes on where it stopped, at the second
// attempt or, when that is cut too, at the next download of the same file,
// with If-Range on the answer's ETag or Last-Modified; without either it
// starts again.
TEST(DownloadTransfer, ACutEpisodeResumesToTheSameBytes) {
    WebServer server(Scheme::Http);
    ASSERT_TRUE(server.Ready()) << server.Error();
    const std::string body = Payload(100000, 5);
    const std::string date = "Tue, 01 Apr 2025 10:00:00 GMT";
    server.Route("/once.mp3", CutThenRanged(body, "ETag", "\"e1\"", 1, 30000));
    server.Route("/reset.mp3", CutThenRanged(body, "ETag", "\"e1\"", 1, 30000, web_test::Behaviour::ResetMidBody));
    server.Route("/dated.mp3", CutThenRanged(body, "Last-Modified", date, 1, 30000));
    server.Route("/untagged.mp3", CutThenRanged(body, "", "", 1, 30000));
    server.Route("/twice.mp3", CutThenRanged(body, "ETag", "\"e2\"", 2, 30000));
    const struct {
        const char* path;
        const char* secondRange;
        std::string secondIfRange;
    } once[] = {
        {"/once.mp3", "bytes=30000-", "\"e1\""},
        {"/dated.mp3", "bytes=30000-", date},
        {"/untagged.mp3", "", ""},  // nothing names the bytes held: all of it again
    };
    TempDir dir;
    for (const auto& c : once) {
        const std::wstring path = dir.file(Utf8ToWide(c.path + 1));
        DownloadCancel cancel;
        const DownloadResult result = DownloadToFile(Utf8ToWide(server.Url(c.path)), path, cancel, nullptr, QuickRetry());
        EXPECT_TRUE(result.ok) << c.path << ": " << result.failure;
        EXPECT_EQ(ReadFileBytes(path), body) << c.path;
        const auto requests = server.RequestsTo(c.path);
        ASSERT_EQ(requests.size(), 2u) << c.path;
        EXPECT_EQ(requests[1].Header("range"), c.secondRange) << c.path;
        EXPECT_EQ(requests[1].Header("if-range"), c.secondIfRange) << c.path;
    }
    // A reset: from wherever the bytes that arrived end.
    const std::wstring reset = dir.file(L"reset.mp3");
    DownloadCancel resetCancel;
    EXPECT_TRUE(DownloadToFile(Utf8ToWide(server.Url("/reset.mp3")), reset, resetCancel, nullptr, QuickRetry()).ok);
    EXPECT_EQ(ReadFileBytes(reset), body);
    const auto resumed = server.RequestsTo("/reset.mp3");
    ASSERT_EQ(resumed.size(), 2u);
    const std::string range = resumed[1].Header("range");
    EXPECT_EQ(range.rfind("bytes=", 0), 0u) << range;
    EXPECT_GT(std::atoi(range.c_str() + 6), 0) << range;

    // Both attempts cut: the part file stays for the next download, which
    // goes on from its end.
    const std::wstring path = dir.file(L"twice.mp3");
    DownloadResume resume;
    DownloadCancel cancel;
    const DownloadResult first = DownloadToFile(Utf8ToWide(server.Url("/twice.mp3")), path, cancel, &resume, QuickRetry());
    EXPECT_FALSE(first.ok);
    EXPECT_FALSE(Exists(path));
    const std::string held = ReadFileBytes(PartFilePath(path));
    EXPECT_EQ(held.size(), 60000u);
    EXPECT_EQ(held, body.substr(0, held.size()));
    EXPECT_EQ(resume.validator, L"\"e2\"");
    const DownloadResult next = DownloadToFile(Utf8ToWide(server.Url("/twice.mp3")), path, cancel, &resume, QuickRetry());
    EXPECT_TRUE(next.ok) << next.failure;
    EXPECT_EQ(ReadFileBytes(path), body);
    EXPECT_FALSE(Exists(PartFilePath(path)));
    EXPECT_EQ(resume.validator, L"");
    const auto requests = server.RequestsTo("/twice.mp3");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].Header("range"), "bytes=30000-");
    EXPECT_EQ(requests[2].Header("range"), "bytes=60000-");
}

// An answer that is no episode leaves no file, and why each download failed
// is in the log: a part nobody asked for (206), a web page, a refusal with
// its status, no answer, a cut.
TEST(DownloadTransfer, AnUnaskedPartAndAWebPageAreRefusedAndEachReasonLogged) {
    WebServer server(Scheme::Http);
    ASSERT_TRUE(server.Ready()) << server.Error();
    web_test::Response part = web_test::Text(206, "<html>not here</html>\r\n", "audio/mpeg");
    part.headers.emplace_back("Content-Range", "bytes 0-22/23");
    server.Route("/partial.mp3", part);
    server.Route("/page.mp3", web_test::Text(200, "<html><body>Sign in</body></html>", "Text/HTML; charset=utf-8"));
    server.Route("/missing.mp3", web_test::Text(404, "gone", "text/plain"));
    server.Route("/reset.mp3", CutThenRanged(Payload(50000, 1), "", "", 2, 20000, web_test::Behaviour::ResetMidBody));
    const std::string unused = "http://127.0.0.1:" + std::to_string(web_test::UnusedPort()) + "/x.mp3";
    const struct {
        std::string url;
        const char* reason;
    } cases[] = {
        {server.Url("/partial.mp3"), "(206) came where all of it was asked for"},
        {server.Url("/page.mp3"), "not a media file: Text/HTML; charset=utf-8"},
        {server.Url("/missing.mp3"), "refused by the server: status 404"},
        {unused, "no answer"},
        {server.Url("/reset.mp3"), "cut off"},
    };
    TempDir dir, logs;
    LogInitInFolder(logs.path());
    int n = 0;
    for (const auto& c : cases) {
        const std::wstring path = dir.file(L"ep" + std::to_wstring(++n) + L".mp3");
        DownloadCancel cancel;
        EXPECT_FALSE(DownloadToFile(Utf8ToWide(c.url), path, cancel, nullptr, QuickRetry()).ok) << c.url;
        EXPECT_FALSE(Exists(path)) << c.url;
        EXPECT_FALSE(Exists(PartFilePath(path))) << c.url;
    }
    LogShutdown();
    const std::string log = ReadFileBytes(logs.path() + L"\\Quavelle\\quavelle.log");
    for (const auto& c : cases) {
        const std::string line = "[Downloads] " + c.url + " failed: ";
        const size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << c.url << "\n" << log;
        EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(c.reason), std::string::npos) << log;
    }
    EXPECT_EQ(server.RequestsTo("/partial.mp3").size(), 1u) << "a refusal is not tried again";
    EXPECT_EQ(server.RequestsTo("/reset.mp3").size(), 2u) << "a cut is tried once more";
}

// MainWindow stands for the player's window: the workers post their reports
// here and the test hands them to the manager, as the main window does.
class DownloadManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Ready()) << server_.Error();
        window_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        MainWindow = window_;
    }
    void TearDown() override {
        manager_->CancelAllDownloads();
        MainWindow = nullptr;
        DestroyWindow(window_);
    }
    // Hands reports to the manager until `count` arrived or the time is up.
    int Pump(int count, DWORD ms, std::vector<bool>* outcomes = nullptr) {
        int handled = 0;
        const ULONGLONG end = GetTickCount64() + ms;
        while (handled < count && GetTickCount64() < end) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == MSG_DOWNLOAD_FINISHED) {
                    EXPECT_LE(manager_->ActiveCount(), 3u);
                    manager_->OnDownloadFinished(static_cast<int>(msg.wParam), msg.lParam != 0);
                    if (outcomes) outcomes->push_back(msg.lParam != 0);
                    ++handled;
                } else {
                    DispatchMessageW(&msg);
                }
            }
            Sleep(10);
        }
        return handled;
    }
    WebServer server_{Scheme::Http};
    HWND window_ = nullptr;
    DownloadManager* manager_ = new DownloadManager();  // never destroyed, as the player's
    TempDir dir_;
};

TEST_F(DownloadManagerTest, ThreeAtOnceAndAFailingOneLeavesNoFile) {
    std::vector<EpisodeDownload> batch;
    std::vector<std::string> bodies;
    for (int i = 0; i < 5; ++i) {
        const std::string path = "/ep" + std::to_string(i) + ".mp3";
        bodies.push_back(Payload(40000 + static_cast<size_t>(i) * 777, static_cast<unsigned>(i)));
        web_test::Response answer = web_test::Bytes(bodies.back(), "audio/mpeg");
        answer.behaviour = web_test::Behaviour::SlowBody;
        answer.chunkBytes = 8000;
        answer.chunkDelayMs = 60;
        if (i == 2) answer = web_test::Text(404, "<html>gone</html>", "text/html");
        server_.Route(path, answer);
        batch.push_back({dir_.file(L"Show\\ep" + std::to_wstring(i) + L".mp3"), Utf8ToWide(server_.Url(path))});
    }
    batch.push_back(batch[0]);  // the same address twice: one job
    EXPECT_EQ(manager_->EnqueueDownloadBatch(batch), 5);
    EXPECT_EQ(manager_->ActiveCount(), 3u);
    EXPECT_EQ(manager_->QueuedCount(), 2u);

    std::vector<bool> outcomes;
    ASSERT_EQ(Pump(5, 30000, &outcomes), 5);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), false), 1);
    EXPECT_EQ(manager_->ActiveCount() + manager_->QueuedCount(), 0u);
    for (int i = 0; i < 5; ++i) {
        const std::wstring path = batch[static_cast<size_t>(i)].path;
        EXPECT_FALSE(Exists(PartFilePath(path))) << i;
        if (i == 2) {
            EXPECT_FALSE(Exists(path)) << "a 404 page is no episode";
        } else {
            EXPECT_EQ(ReadFileBytes(path), bodies[static_cast<size_t>(i)]) << i;
        }
    }
    EXPECT_EQ(server_.RequestsTo("/ep0.mp3").size(), 1u);

    // What is on disk now is not fetched again; the failed one is, once.
    EXPECT_EQ(manager_->EnqueueDownloadBatch(batch), 1);
    EXPECT_FALSE(manager_->EnqueueDownload(batch[2].url, batch[2].path + L".other")) << "already running";
    EXPECT_EQ(manager_->ActiveCount(), 1u);
    EXPECT_EQ(Pump(1, 10000), 1);
    EXPECT_EQ(server_.RequestsTo("/ep2.mp3").size(), 2u);
    EXPECT_EQ(server_.RequestsTo("/ep0.mp3").size(), 1u);
}

// A download cut off at both attempts leaves its part file; the next
// download of the episode goes on from its end, and a part file that no
// download has continued goes with the run.
TEST_F(DownloadManagerTest, ACutDownloadIsContinuedByTheNextOne) {
    const std::string body = Payload(80000, 9);
    server_.Route("/cut.mp3", CutThenRanged(body, "ETag", "\"m1\"", 2, 20000));
    const std::wstring path = dir_.file(L"cut.mp3");
    const std::wstring url = Utf8ToWide(server_.Url("/cut.mp3"));
    ASSERT_TRUE(manager_->EnqueueDownload(url, path));
    std::vector<bool> outcomes;
    ASSERT_EQ(Pump(1, 20000, &outcomes), 1);
    EXPECT_FALSE(outcomes[0]);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(ReadFileBytes(PartFilePath(path)), body.substr(0, 40000));
    ASSERT_TRUE(manager_->EnqueueDownload(url, path));
    ASSERT_EQ(Pump(1, 20000, &outcomes), 1);
    EXPECT_TRUE(outcomes[1]);
    EXPECT_EQ(ReadFileBytes(path), body);
    EXPECT_FALSE(Exists(PartFilePath(path)));
    const auto requests = server_.RequestsTo("/cut.mp3");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].Header("range"), "bytes=40000-");
    EXPECT_EQ(requests[2].Header("if-range"), "\"m1\"");

    server_.Route("/left.mp3", CutThenRanged(body, "ETag", "\"m2\"", 2, 20000));
    const std::wstring left = dir_.file(L"left.mp3");
    ASSERT_TRUE(manager_->EnqueueDownload(Utf8ToWide(server_.Url("/left.mp3")), left));
    ASSERT_EQ(Pump(1, 20000), 1);
    EXPECT_TRUE(Exists(PartFilePath(left)));
    manager_->CancelAllDownloads();
    EXPECT_FALSE(Exists(PartFilePath(left)));
}

TEST_F(DownloadManagerTest, ExitStopsRunningJobsAndDropsQueuedOnes) {
    web_test::Response endless = web_test::Bytes("x");
    endless.behaviour = web_test::Behaviour::EndlessBody;
    endless.chunkBytes = 4096;
    endless.chunkDelayMs = 20;
    server_.Route("/live.mp3", endless);
    web_test::Response silent;
    silent.behaviour = web_test::Behaviour::NoAnswer;
    server_.Route("/silent.mp3", silent);
    std::vector<EpisodeDownload> batch;
    for (int i = 0; i < 5; ++i) {
        const std::string path = i == 1 ? "/silent.mp3" : "/live.mp3";
        batch.push_back({dir_.file(L"ep" + std::to_wstring(i) + L".mp3"),
                         Utf8ToWide(server_.Url(path + "?n=" + std::to_string(i)))});
    }
    manager_->EnqueueDownloadBatch(batch);
    for (int i = 0; i < 200 && server_.Requests().size() < 3; ++i) Sleep(20);
    ASSERT_EQ(server_.Requests().size(), 3u);
    Sleep(300);
    EXPECT_TRUE(Exists(PartFilePath(batch[0].path)));

    const ULONGLONG start = GetTickCount64();
    manager_->CancelAllDownloads();
    EXPECT_LT(GetTickCount64() - start, 9500u);
    for (const EpisodeDownload& item : batch) EXPECT_FALSE(Exists(item.path)) << WideToUtf8(item.path);
    EXPECT_FALSE(Exists(PartFilePath(batch[0].path))) << "a job that saw its flag removed its part file";
    EXPECT_FALSE(Exists(PartFilePath(batch[2].path)));
    Sleep(300);
    EXPECT_EQ(server_.Requests().size(), 3u) << "queued jobs never start";
    EXPECT_EQ(manager_->ActiveCount() + manager_->QueuedCount(), 0u);
}

TEST(DownloadSummary, Texts) {
    EXPECT_EQ(DownloadSummaryText(1, 1, 0, true), "Download complete");
    EXPECT_EQ(DownloadSummaryText(1, 0, 1, false), "Download failed");
    EXPECT_EQ(DownloadSummaryText(3, 3, 0, true), "3 downloads complete");
    EXPECT_EQ(DownloadSummaryText(3, 2, 1, true), "2 complete, 1 failed");
}

} // namespace
