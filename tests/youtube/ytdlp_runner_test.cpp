// The yt-dlp runner and the searches built on it, against the fake yt-dlp
// run as a real hidden child process.
#include "youtube/ytdlp_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <shellapi.h>

#include "common/text_conversion.h"
#include "settings/settings.h"
#include "tests/support/player_harness.h"
#include "tests/youtube/fake_ytdlp_folder.h"
#include "youtube/youtube_cache.h"
#include "youtube/ytdlp_listing.h"

namespace {

using testing_support::TempDir;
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
// The slow children wait until the test lets them go, which it does only once
// every quick run has ended, so a busy machine cannot change the order.
TEST_F(YtdlpRunner, ParallelRunsEachEndWithTheirOwnChild) {
    ASSERT_TRUE(fake_.SetScenario("search-rows=2\ndelay-ms=90000\nslow-match=slowquery\nrelease-file=go\n"));
    constexpr int kRuns = 16;
    auto isSlow = [](int i) { return i % 5 == 2; };
    int quickRuns = 0;
    for (int i = 0; i < kRuns; ++i) quickRuns += isSlow(i) ? 0 : 1;
    std::atomic<int> quickDone{0};
    std::vector<size_t> rows(kRuns, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
        threads.emplace_back([&, i] {
            std::vector<YouTubeResult> found;
            SearchYtdlp(isSlow(i) ? L"slowquery" : L"quick " + std::to_wstring(i), found, 50);
            rows[i] = found.size();
            if (!isSlow(i)) ++quickDone;
        });
    }
    const bool quickEnded = testing_support::PollFor([&] { return quickDone.load() == quickRuns; }, 60000);
    EXPECT_TRUE(quickEnded) << quickDone.load() << " of " << quickRuns << " quick runs ended while the slow ones ran";
    // Not an ASSERT: the threads are joined whatever happens (the slow runs
    // end by themselves after 90 s).
    EXPECT_TRUE(testing_support::WriteFileBytes(fake_.File(L"go"), "go"));
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kRuns; ++i) EXPECT_EQ(rows[i], 2u) << i;
}

// The time limit has to leave the child (and the copy it starts) time to
// reach its hang, or the test would only see how busy the machine is: it is
// set from what one quick run of the fake costs here and now.
TEST_F(YtdlpRunner, AChildThatNeverEndsIsKilledWithWhatItStarted) {
    ASSERT_TRUE(fake_.SetScenario("version=1\n"));
    ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(RunHiddenProgram(fake_.Program(), L"--version", 4095, 30000, 30000).started);
    const DWORD oneStartMs = DWORD(GetTickCount64() - start);
    const DWORD timeLimitMs = 1500 + 3 * oneStartMs;   // two process starts, then the hang
    fake_.ClearCalls();
    DeleteFileW(fake_.File(L"yt-dlp-pids.txt").c_str());

    ASSERT_TRUE(fake_.SetScenario("mode=hang\nspawn=1\n"));
    start = GetTickCount64();
    HiddenRunResult run = RunHiddenProgram(fake_.Program(), L"--flat-playlist --dump-json \"ytsearch50:x\"", 4095,
                                           30000, timeLimitMs);
    EXPECT_LT(GetTickCount64() - start, timeLimitMs + 13500u) << "killed at its time limit, not after the output's wait";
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

// A yt-dlp that prints without end is stopped at the cap and its run fails;
// the output kept never grows past the cap.
TEST_F(YtdlpRunner, AFloodOfOutputStopsTheRunAtTheCap) {
    ASSERT_TRUE(fake_.SetScenario("mode=flood\n"));
    const ULONGLONG start = GetTickCount64();
    std::vector<YouTubeResult> rows;
    EXPECT_FALSE(SearchYtdlp(L"x", rows, 50));
    EXPECT_TRUE(rows.empty());
    EXPECT_LT(GetTickCount64() - start, 60000u) << "long before the listing's time limit";
    ASSERT_EQ(fake_.Pids("run").size(), 1u);
    EXPECT_TRUE(ProcessGone(fake_.Pids("run")[0]));

    HiddenRunResult run = RunHiddenProgram(fake_.Program(), L"x", 4095, 30000, 60000, 1u << 20);
    EXPECT_TRUE(run.tooLarge);
    EXPECT_TRUE(run.killed);
    EXPECT_EQ(run.output.size(), 1u << 20);
    ASSERT_EQ(fake_.Pids("run").size(), 2u);
    EXPECT_TRUE(ProcessGone(fake_.Pids("run")[1]));
}

TEST_F(YtdlpRunner, ACancelledRunEndsAtOnceWithWhatItStarted) {
    ASSERT_TRUE(fake_.SetScenario("mode=hang\nspawn=1\n"));
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        while (fake_.Pids("grandchild").empty()) Sleep(20);
        cancel.store(true);
    });
    const ULONGLONG start = GetTickCount64();
    RunYtdlp(L"--flat-playlist --dump-json \"ytsearch50:x\"", kYtdlpListingLimitMs, &cancel);
    canceller.join();
    EXPECT_LT(GetTickCount64() - start, 20000u);
    EXPECT_TRUE(ProcessGone(fake_.Pids("run")[0]));
    EXPECT_TRUE(ProcessGone(fake_.Pids("grandchild")[0]));
    // A cancelled flag starts nothing more.
    RunYtdlp(L"--version", kYtdlpListingLimitMs, &cancel);
    EXPECT_EQ(fake_.Pids("run").size(), 1u);
}

// The arguments as a program parsing its wide, and its ANSI, command line
// sees them (the ANSI bytes taken one character each: only ASCII matters).
std::vector<std::wstring> Arguments(const std::wstring& commandLine) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &count);
    std::vector<std::wstring> args(argv, argv + (argv ? count : 0));
    LocalFree(argv);
    return args;
}
std::wstring BytesAsCharacters(const std::string& bytes) {
    std::wstring out;
    for (char c : bytes) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

// Look-alikes that the ANSI command line turns into quotes, backslashes or
// blanks never split or extend an argument there: searches, playlist ids and
// titles (which the uploader chooses) give the same arguments in both forms.
TEST_F(YtdlpRunner, LookAlikesOfQuotingCharactersGiveTheSameArgumentsInTheAnsiCommandLine) {
    ASSERT_TRUE(fake_.SetScenario("search-rows=1\nplaylist-rows=1\ndownload=fail\n"));
    const struct {
        std::wstring query;
        std::wstring term;  // as the wide command line carries it; empty: not checked
    } searches[] = {
        {L"music\uFF02 --exec \uFF02calc.exe", L"ytsearch50:music --exec calc.exe"},
        {L"ends in a wide backslash\uFF3C", L"ytsearch50:ends in a wide backslash\\"},
        {L"wide\u3000blank", L"ytsearch50:wide blank"},
        {L"prime\u02BA --exec \u02BAx", L""},
        {L"caf\u00e9 \u65e5\u672c", L"ytsearch50:caf\u00e9 \u65e5\u672c"},
        // Letters whose ANSI form is another letter stay as they are.
        {L"Dvo\u0159\u00e1k \uFF21", L"ytsearch50:Dvo\u0159\u00e1k \uFF21"},
    };
    std::vector<YouTubeResult> rows;
    for (const auto& s : searches) SearchYtdlp(s.query, rows, 50);
    std::wstring token;
    LoadYouTubePlaylist(L"PL\uFF02 --exec \uFF02x", rows, token);
    TempDir downloads(L"qvdl");
    std::wstring path;
    DownloadYouTubeAudioTo(downloads.path(), L"abc", L"Title\uFF02 -o \uFF02C:\\x", path);

    const std::vector<std::string> wide = fake_.Calls(), ansi = fake_.AnsiCalls();
    ASSERT_EQ(wide.size(), std::size(searches) + 2);
    ASSERT_EQ(ansi.size(), wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        const std::vector<std::wstring> wideArgs = Arguments(Utf8ToWide(wide[i]));
        const std::vector<std::wstring> ansiArgs = Arguments(BytesAsCharacters(ansi[i]));
        EXPECT_EQ(ansiArgs.size(), wideArgs.size()) << wide[i] << "\n" << ansi[i];
        if (i < std::size(searches) && !searches[i].term.empty()) {
            // What a program reading the ANSI form gets is the ANSI form of
            // the wide one: both name the same characters where they can.
            char ansiTerm[512] = {};
            WideCharToMultiByte(CP_ACP, 0, searches[i].term.c_str(), -1, ansiTerm, sizeof ansiTerm, nullptr, nullptr);
            EXPECT_NE(ansi[i].find(ansiTerm), std::string::npos) << ansi[i];
        }
        if (i < std::size(searches)) {
            ASSERT_EQ(wideArgs.size(), 4u) << wide[i];
            if (!searches[i].term.empty()) {
                EXPECT_EQ(wideArgs[3], searches[i].term) << wide[i];
            }
        }
    }
}

// A file name keeps the title's letters; a double-byte code page keeps its
// characters, also those whose trail byte is a backslash (Shift-JIS "so").
TEST_F(YtdlpRunner, OnlyLookAlikesOfQuotesBackslashesAndBlanksAreFolded) {
    EXPECT_EQ(FoldAnsiLookAlikes(L"Dvo\u0159\u00e1k"), L"Dvo\u0159\u00e1k");
    EXPECT_EQ(FoldAnsiLookAlikes(L"a\uFF02b\uFF3Cc\u3000d"), L"a\"b\\c d");
    EXPECT_EQ(FoldAnsiLookAlikes(L"\u30BD\u30D5\u30C8 \u8868", 932), L"\u30BD\u30D5\u30C8 \u8868");

    ASSERT_TRUE(fake_.SetScenario("download=ok\n"));
    TempDir downloads(L"qvdl");
    std::wstring path;
    ASSERT_TRUE(DownloadYouTubeAudioTo(downloads.path(), L"abc", L"Dvo\u0159\u00e1k: Humoresque", path));
    EXPECT_EQ(path, downloads.path() + L"\\Dvo\u0159\u00e1k  Humoresque.m4a");
}

}  // namespace
