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

// Slow runs start among many quick ones: a quick run must never wait for a
// slow child that inherited its pipe (it would end only after that child).
// The slow runs last long enough that a quick one never takes as long, even
// on a loaded machine.
TEST_F(YtdlpRunner, ParallelRunsEachEndWithTheirOwnChild) {
    ASSERT_TRUE(fake_.SetScenario("search-rows=2\ndelay-ms=6000\nslow-match=slowquery\n"));
    constexpr int kRuns = 16;
    std::atomic<ULONGLONG> slowDone{~0ull};
    std::vector<ULONGLONG> done(kRuns, 0);
    std::vector<size_t> rows(kRuns, 0);
    std::vector<std::thread> threads;
    auto isSlow = [](int i) { return i % 5 == 2; };
    for (int i = 0; i < kRuns; ++i) {
        threads.emplace_back([&, i] {
            std::vector<YouTubeResult> found;
            SearchYtdlp(isSlow(i) ? L"slowquery" : L"quick " + std::to_wstring(i), found, 50);
            rows[i] = found.size();
            done[i] = GetTickCount64();
            if (!isSlow(i)) return;
            ULONGLONG seen = slowDone.load();
            while (done[i] < seen && !slowDone.compare_exchange_weak(seen, done[i])) {}
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kRuns; ++i) {
        EXPECT_EQ(rows[i], 2u) << i;
        if (!isSlow(i)) {
            EXPECT_LT(done[i], slowDone.load()) << "quick run " << i;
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
