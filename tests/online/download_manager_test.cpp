// Downloads against a real server on 127.0.0.1: what one transfer leaves on
// disk for each kind of answer, and the manager running several at once (at
// most three), with a failing one, and cancelled at exit.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/messages.h"
#include "common/text_conversion.h"
#include "online/download_manager.h"
#include "online/download_transfer.h"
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
        EXPECT_EQ(DownloadToFile(Utf8ToWide(c.url), path, cancel), c.complete) << c.url;
        EXPECT_EQ(Exists(path), c.complete) << c.url;
        EXPECT_FALSE(Exists(PartFilePath(path))) << c.url;
        if (c.complete) {
            EXPECT_EQ(ReadFileBytes(path), body) << c.url;
        }
    }
    for (const auto& r : server.Requests()) EXPECT_EQ(r.Header("user-agent"), "Quavelle/1.0");
}

// A download is kept only when its body is known whole, by the length it
// announced, and a redirect loop ends after five hops instead of holding the
// slot for ever. The request asks for HTTP/1.0, so a server that keeps to it
// never sends chunks; one that sends them all the same fails, since the end
// of chunks cannot be checked under Wine.
TEST(DownloadTransfer, ABodyOfUnknownEndOrARedirectLoopLeavesNoFile) {
    const std::string chunk(100, 'c');
    WebServer server([&](SOCKET client, const web_test::Request& request, WebServer&) {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n";
        const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n64\r\n" + chunk + "\r\n";
        if (request.path == "/whole.mp3")
            WebServer::SendBytes(client, head + "Content-Length: 100\r\n\r\n" + chunk);
        else if (request.path == "/chunked.mp3")
            WebServer::SendBytes(client, chunked + "0\r\n\r\n");
        else if (request.path == "/bad-chunk.mp3")  // a chunk, then a size that is no number
            WebServer::SendBytes(client, chunked + "zz\r\n" + chunk);
        else if (request.path == "/chunked-with-length.mp3")
            WebServer::SendBytes(client, head + "Content-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" +
                                             chunk + "\r\nzz\r\n");
        else if (request.path == "/short.mp3")  // closes before its length
            WebServer::SendBytes(client, head + "Content-Length: 200\r\n\r\n" + chunk);
        else if (request.path == "/until-close.mp3")  // may be cut: nothing says it is not
            WebServer::SendBytes(client, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + chunk);
        else if (request.path == "/loop.mp3")
            WebServer::SendBytes(client, "HTTP/1.1 302 Found\r\nLocation: /loop.mp3\r\nContent-Length: 0\r\n\r\n");
    });
    ASSERT_TRUE(server.Ready()) << server.Error();
    const struct {
        const char* path;
        bool complete;
    } cases[] = {
        {"/whole.mp3", true},          {"/chunked.mp3", false},     {"/bad-chunk.mp3", false},
        {"/chunked-with-length.mp3", false}, {"/short.mp3", false}, {"/until-close.mp3", false},
        {"/loop.mp3", false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::wstring path = dir.file(Utf8ToWide(c.path + 1));
        DownloadCancel cancel;
        EXPECT_EQ(DownloadToFile(Utf8ToWide(server.Url(c.path)), path, cancel), c.complete) << c.path;
        EXPECT_EQ(Exists(path), c.complete) << c.path;
        EXPECT_FALSE(Exists(PartFilePath(path))) << c.path;
        if (c.complete) EXPECT_EQ(ReadFileBytes(path), chunk);
    }
    EXPECT_EQ(server.RequestsTo("/loop.mp3").size(), 6u);
    for (const auto& r : server.Requests()) EXPECT_EQ(r.version, "HTTP/1.0") << r.path;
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
