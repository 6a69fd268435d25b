// The yt-dlp runner and the searches built on it, against the fake yt-dlp
// run as a real hidden child process.
#include "youtube/ytdlp_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/text_conversion.h"
#include "settings/settings.h"
#include "tests/youtube/fake_ytdlp_folder.h"
#include "youtube/ytdlp_listing.h"

namespace {

using youtube_tests::FakeYtdlpFolder;
using youtube_tests::ProcessGone;

class YtdlpRunner : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake_.Ready());
        SetYtdlpPath(fake_.Program());
    }
    void TearDown() override { SetYtdlpPath(L""); }
    std::string Quoted() const { return "\"" + WideToUtf8(fake_.Program()) + "\" "; }
    FakeYtdlpFolder fake_;
};

TEST_F(YtdlpRunner, SearchAndPlaylistCommandLinesAreExactlyTheOnesYtdlpReceives) {
    ASSERT_TRUE(fake_.SetScenario("search-rows=3\nplaylist-rows=2\nsearch-title=Caf\xC3\xA9 \"live\"\n"));
    std::vector<YouTubeResult> rows;
    ASSERT_TRUE(SearchYtdlp(L"AC/DC \"live\" & more 100%", rows, 50));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].videoId, L"v0001");
    EXPECT_EQ(rows[0].title, L"Caf\u00e9 \"live\" 1");  // UTF-8 decoded, escapes read
    EXPECT_EQ(rows[2].duration, L"3:05");

    std::wstring token = L"stale";
    rows.assign(4, YouTubeResult{L"old", L"old", L"", L""});
    ASSERT_TRUE(LoadYouTubePlaylist(L"PL<x>|y\"&%", rows, token));
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(token, L"");
    EXPECT_TRUE(SearchYtdlp(L"ends in backslash\\", rows, 100));

    std::vector<std::string> calls = fake_.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], Quoted() + "--flat-playlist --dump-json \"ytsearch50:AC/DC live  more 100\"");
    EXPECT_EQ(calls[1], Quoted() + "--flat-playlist --dump-json \"https://www.youtube.com/playlist?list=PLxy\"");
    EXPECT_EQ(calls[2], Quoted() + "--flat-playlist --dump-json \"ytsearch100:ends in backslash\\\\\"");
}

TEST_F(YtdlpRunner, MissingOrFailingYtdlpGivesNoRows) {
    ASSERT_TRUE(fake_.SetScenario("mode=fail\n"));
    std::vector<YouTubeResult> rows;
    EXPECT_NE(RunYtdlp(L"--flat-playlist --dump-json \"ytsearch50:x\"").find(L"ERROR:"), std::wstring::npos);
    EXPECT_FALSE(SearchYtdlp(L"x", rows, 50));
    EXPECT_TRUE(rows.empty());

    for (const std::wstring& path : {std::wstring(), fake_.File(L"missing.exe"), fake_.Folder()}) {
        fake_.ClearCalls();
        SetYtdlpPath(path);
        EXPECT_FALSE(IsYtdlpAvailable());
        EXPECT_EQ(RunYtdlp(L"--version"), L"");
        std::wstring token = L"t";
        rows.assign(2, YouTubeResult{L"a", L"b", L"", L""});
        EXPECT_FALSE(LoadYouTubePlaylist(L"PL", rows, token));
        EXPECT_TRUE(rows.empty());
        EXPECT_EQ(token, L"");
        EXPECT_TRUE(fake_.Calls().empty());
    }
}

// Two slow runs start among many quick ones, over and over: a quick run must
// never wait for a slow child that inherited its pipe.
TEST_F(YtdlpRunner, ParallelRunsEachEndWithTheirOwnChild) {
    ASSERT_TRUE(fake_.SetScenario("search-rows=2\ndelay-ms=2500\nslow-match=slowquery\n"));
    for (int round = 0; round < 2; ++round) {
        std::atomic<ULONGLONG> slowDone{~0ull};
        std::vector<ULONGLONG> quickDone(8, 0);
        std::vector<size_t> quickRows(8, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < 10; ++i) {
            threads.emplace_back([&, i] {
                std::vector<YouTubeResult> rows;
                if (i == 3 || i == 6) {
                    SearchYtdlp(L"slowquery", rows, 50);
                    ULONGLONG now = GetTickCount64();
                    ULONGLONG seen = slowDone.load();
                    while (now < seen && !slowDone.compare_exchange_weak(seen, now)) {}
                    return;
                }
                int slot = i < 3 ? i : (i < 6 ? i - 1 : i - 2);
                SearchYtdlp(L"quick " + std::to_wstring(i), rows, 50);
                quickRows[slot] = rows.size();
                quickDone[slot] = GetTickCount64();
            });
        }
        for (std::thread& t : threads) t.join();
        for (int q = 0; q < 8; ++q) {
            EXPECT_EQ(quickRows[q], 2u) << q;
            EXPECT_LT(quickDone[q], slowDone.load()) << "round " << round << ", quick run " << q;
        }
    }
}

TEST_F(YtdlpRunner, AChildThatNeverEndsIsKilledWithWhatItStarted) {
    ASSERT_TRUE(fake_.SetScenario("mode=hang\nspawn=1\n"));
    ULONGLONG start = GetTickCount64();
    HiddenRunResult run = RunHiddenProgram(fake_.Program(), L"--flat-playlist --dump-json \"ytsearch50:x\"", 4095,
                                           30000, 1500);
    EXPECT_LT(GetTickCount64() - start, 15000u);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.killed);
    EXPECT_NE(run.output.find("[youtube] Extracting URL"), std::string::npos);
    ASSERT_EQ(fake_.Pids("run").size(), 1u);
    ASSERT_EQ(fake_.Pids("grandchild").size(), 1u);
    EXPECT_TRUE(ProcessGone(fake_.Pids("run")[0]));
    EXPECT_TRUE(ProcessGone(fake_.Pids("grandchild")[0]));
}

// It is killed after the wait that follows its output, or (where the console
// host keeps the output open, as under Wine) at the time limit.
TEST_F(YtdlpRunner, AChildThatStaysAfterClosingItsOutputIsKilled) {
    ASSERT_TRUE(fake_.SetScenario("search-rows=1\nmode=linger\n"));
    HiddenRunResult run =
        RunHiddenProgram(fake_.Program(), L"--flat-playlist --dump-json \"ytsearch5:x\"", 4095, 300, 2500);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.killed);
    std::vector<YouTubeResult> rows;
    ReadYtdlpJsonLines(Utf8ToWide(run.output), rows);
    EXPECT_EQ(rows.size(), 1u);
    ASSERT_EQ(fake_.Pids("run").size(), 1u);
    EXPECT_TRUE(ProcessGone(fake_.Pids("run")[0]));
}

}  // namespace
