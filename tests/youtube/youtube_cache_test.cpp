// The YouTube audio cache in a folder of its own, its downloads through the
// fake yt-dlp, the user's downloads, and ids that try to leave the folder.
#include "youtube/youtube_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "common/text_conversion.h"
#include "settings/settings.h"
#include "tests/youtube/fake_ytdlp_folder.h"
#include "youtube/youtube_cache_files.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using youtube_tests::FakeYtdlpFolder;

// True for files and folders alike; the tests use it for both.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The cache and the downloads folder lie side by side under one root, so a path that climbs out of
// the cache lands in the root, where a test can see it. No test touches the user's real folders.
class YouTubeCache : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake_.Ready());
        SetYtdlpPath(fake_.Program());
        cache_ = root_.file(L"cache");
        downloads_ = root_.file(L"downloads");
        CreateDirectoryW(cache_.c_str(), nullptr);
        CreateDirectoryW(downloads_.c_str(), nullptr);
    }
    void TearDown() override { SetYtdlpPath(L""); }
    std::wstring Cached(const std::wstring& name) const { return cache_ + L"\\" + name; }
    // The start of each logged command line: the program's path in quotes and a space.
    std::string Quoted() const { return "\"" + WideToUtf8(fake_.Program()) + "\" "; }

    TempDir root_{L"qvcache"};
    FakeYtdlpFolder fake_;
    std::wstring cache_, downloads_;
};

// The arguments shared by cache downloads, refreshes and user downloads. yt-dlp tries the formats
// between the slashes from left to right and takes the first that exists.
const char kFormat[] = "-f \"bestaudio[ext=m4a]/bestaudio[acodec=aac]/140\" --no-playlist --no-progress "
                       "--no-warnings --quiet ";

TEST_F(YouTubeCache, HostileIdsNeverTouchAPathOutsideTheCache) {
    // Each of these would name root\victim.* from inside the cache folder.
    const std::wstring ids[] = {L"\\..\\..\\victim", L"/../../victim", L"\\..\\..\\victim\"", L"..\\x", L"C:victim",
                                L"a b", L""};
    // Two real files serve as bait. An id placed after "yt-" gives cache\yt-\..\..\victim, where
    // the first step back undoes "yt-" and the second leaves the cache, which ends at root\victim.
    ASSERT_TRUE(WriteFileBytes(root_.file(L"victim.m4a"), "keep"));
    ASSERT_TRUE(WriteFileBytes(root_.file(L"victim.refresh.m4a"), "keep too"));
    for (const std::wstring& id : ids) {
        EXPECT_EQ(FindCachedAudio(cache_, id), L"") << WideToUtf8(id);
        // These three calls return nothing to check, so their effect is judged after the loop by
        // the files and the call log.
        WriteCacheMarker(cache_, id);
        PromoteRefreshedCache(cache_, id);
        StartCacheRefreshIn(cache_, id);
        std::wstring path;
        EXPECT_FALSE(EnsureCachedAudioIn(cache_, id, path));
        EXPECT_FALSE(DownloadYouTubeAudioTo(downloads_, id, L"title", path));
    }
    Sleep(300);  // a refresh worker, had one started, would have run by now
    EXPECT_EQ(ReadFileBytes(root_.file(L"victim.m4a")), "keep");
    EXPECT_EQ(ReadFileBytes(root_.file(L"victim.refresh.m4a")), "keep too");
    // This is the name a marker would have taken outside the cache.
    EXPECT_FALSE(Exists(root_.file(L"victim.v2")));
    EXPECT_TRUE(fake_.Calls().empty());
    // Nothing to clear means that no refused id left a file inside the cache either.
    EXPECT_EQ(ClearCacheFolder(cache_), 0);
}

TEST_F(YouTubeCache, SizeAndClearCountEveryCacheFileAndNothingElse) {
    EXPECT_EQ(CacheFolderSize(cache_), 0u);
    const struct {
        const wchar_t* name;
        size_t bytes;
    } files[] = {{L"yt-a.m4a", 100}, {L"yt-b.webm", 200}, {L"yt-c.mp3", 300},
                 {L"yt-a.v2", 0},    {L"yt-b.v2", 0},     {L"yt-c.refresh.m4a", 50}};
    for (const auto& f : files) ASSERT_TRUE(WriteFileBytes(Cached(f.name), std::string(f.bytes, 'x')));
    ASSERT_TRUE(WriteFileBytes(Cached(L"notes.txt"), "not ours"));
    // A folder with the cache's own prefix, to show that the name alone does not make an entry
    // count.
    CreateDirectoryW(Cached(L"yt-folder").c_str(), nullptr);
    // The sum is 100 + 200 + 300 + 50; the two markers are empty and add nothing.
    EXPECT_EQ(CacheFolderSize(cache_), 650u);
    // All six are removed, markers and the refresh copy included.
    EXPECT_EQ(ClearCacheFolder(cache_), 6);
    EXPECT_EQ(CacheFolderSize(cache_), 0u);
    EXPECT_TRUE(Exists(Cached(L"notes.txt")));
    EXPECT_TRUE(Exists(Cached(L"yt-folder")));
}

// A cached item is yt-ID.ext, its freshly downloaded copy yt-ID.refresh.ext and its marker
// yt-ID.v2. Promotion turns the second into the first and then writes the marker, so a marker
// stands for a copy that is really in place.
TEST_F(YouTubeCache, PromotionReplacesTheCachedCopyInOneMove) {
    // Same extension: replaced in place.
    ASSERT_TRUE(WriteFileBytes(Cached(L"yt-A.m4a"), "old"));
    ASSERT_TRUE(WriteFileBytes(Cached(L"yt-A.refresh.m4a"), "new"));
    PromoteRefreshedCache(cache_, L"A");
    EXPECT_EQ(ReadFileBytes(Cached(L"yt-A.m4a")), "new");
    EXPECT_FALSE(Exists(Cached(L"yt-A.refresh.m4a")));
    EXPECT_TRUE(HasCacheMarker(cache_, L"A"));

    // Another extension: the new copy takes its own name, the old one goes.
    ASSERT_TRUE(WriteFileBytes(Cached(L"yt-B.m4a"), "old"));
    ASSERT_TRUE(WriteFileBytes(Cached(L"yt-B.refresh.mp4"), "new"));
    PromoteRefreshedCache(cache_, L"B");
    // The lookup must find the new extension. Were the old file to stay, two copies would answer
    // to the same id.
    EXPECT_EQ(FindCachedAudio(cache_, L"B"), Cached(L"yt-B.mp4"));
    EXPECT_FALSE(Exists(Cached(L"yt-B.m4a")));

    // A .webm refresh copy is never promoted.
    ASSERT_TRUE(WriteFileBytes(Cached(L"yt-C.m4a"), "old"));
    ASSERT_TRUE(WriteFileBytes(Cached(L"yt-C.refresh.webm"), "new"));
    PromoteRefreshedCache(cache_, L"C");
    EXPECT_EQ(ReadFileBytes(Cached(L"yt-C.m4a")), "old");
    EXPECT_FALSE(HasCacheMarker(cache_, L"C"));

    // A move that fails leaves the old copy playable and writes no marker.
    ASSERT_TRUE(WriteFileBytes(Cached(L"yt-D.m4a"), "old"));
    ASSERT_TRUE(WriteFileBytes(Cached(L"yt-D.refresh.m4a"), "new"));
    // Opened without any sharing, the file cannot be renamed while this handle is open, which
    // makes the move fail on purpose.
    HANDLE busy = CreateFileW(Cached(L"yt-D.refresh.m4a").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    PromoteRefreshedCache(cache_, L"D");
    CloseHandle(busy);
    EXPECT_EQ(ReadFileBytes(Cached(L"yt-D.m4a")), "old");
    EXPECT_FALSE(HasCacheMarker(cache_, L"D"));
}

TEST_F(YouTubeCache, ADownloadRunsOncePerIdEvenWhenAskedForAtOnce) {
    // The delay keeps the first download running while the other two threads ask for the same id.
    ASSERT_TRUE(fake_.SetScenario("download-delay-ms=800\n"));
    std::vector<std::wstring> paths(3);
    std::vector<char> ok(3);  // not vector<bool>: its bits share words, which three threads write
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            // Each thread fills a string of its own and then writes to its own slot, so the
            // vectors need no lock.
            std::wstring path;
            ok[i] = EnsureCachedAudioIn(cache_, L"Id_1-x", path);
            paths[i] = path;
        });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(ok[i]);
        EXPECT_EQ(paths[i], Cached(L"yt-Id_1-x.m4a"));
    }
    EXPECT_TRUE(HasCacheMarker(cache_, L"Id_1-x"));
    std::wstring again;
    EXPECT_TRUE(EnsureCachedAudioIn(cache_, L"Id_1-x", again));  // cached: no run

    std::vector<std::string> calls = fake_.Calls();
    // Four requests, three at once and one later, must add up to a single run.
    ASSERT_EQ(calls.size(), 1u);
    // yt-dlp fills in the extension itself, so the code has to look up the finished file by id
    // afterwards.
    EXPECT_EQ(calls[0], Quoted() + kFormat + "--embed-chapters -o \"" + WideToUtf8(cache_) +
                            "\\yt-Id_1-x.%(ext)s\" \"https://www.youtube.com/watch?v=Id_1-x\"");

    ASSERT_TRUE(fake_.SetScenario("fail-ids=gone\n"));
    // A failed run returns false and writes no marker, so the item does not pass for a finished
    // one.
    EXPECT_FALSE(EnsureCachedAudioIn(cache_, L"gone", again));
    EXPECT_FALSE(HasCacheMarker(cache_, L"gone"));
}

TEST_F(YouTubeCache, UserDownloadsKeepTitlesAndNeverReportAnotherItemsFile) {
    std::wstring first, second;
    ASSERT_TRUE(DownloadYouTubeAudioTo(downloads_, L"v1", L"100% AC/DC: Live?", first));
    // The slash and the colon each become a space, which leaves two before "Live", and the
    // question mark at the end vanishes. The percent sign is allowed in file names and stays.
    EXPECT_EQ(first, downloads_ + L"\\100% AC DC  Live.m4a");
    ASSERT_TRUE(DownloadYouTubeAudioTo(downloads_, L"v2", L"100% AC/DC: Live?", second));
    // Another item with the same title gets a number. Otherwise yt-dlp would leave the existing
    // file alone and the first item's path would be reported for the second.
    EXPECT_EQ(second, downloads_ + L"\\100% AC DC  Live (2).m4a");
    EXPECT_NE(ReadFileBytes(second).size(), 0u);

    std::vector<std::string> calls = fake_.Calls();
    ASSERT_EQ(calls.size(), 2u);
    // In yt-dlp's output template a percent sign starts a field, so the one from the title is
    // doubled; the file on disk has just one.
    EXPECT_EQ(calls[0], Quoted() + kFormat + "--no-overwrites --embed-chapters -o \"" + WideToUtf8(downloads_) +
                            "\\100%% AC DC  Live.%(ext)s\" \"https://www.youtube.com/watch?v=v1\"");
    EXPECT_NE(calls[1].find("Live (2).%(ext)s\" \"https://www.youtube.com/watch?v=v2\""), std::string::npos);

    ASSERT_TRUE(fake_.SetScenario("download=fail\n"));
    std::wstring failed;
    EXPECT_FALSE(DownloadYouTubeAudioTo(downloads_, L"v3", L"Other", failed));
    // Without a program path the download fails as well.
    SetYtdlpPath(L"");
    EXPECT_FALSE(DownloadYouTubeAudioTo(downloads_, L"v3", L"Other", failed));
}

TEST_F(YouTubeCache, UserDownloadsAtOnceTakeNamesOfTheirOwn) {
    // The delay makes the two downloads overlap, so neither can count on seeing the other's
    // finished file when it picks its name.
    ASSERT_TRUE(fake_.SetScenario("download-delay-ms=1500\n"));
    std::wstring paths[2];
    std::thread other([&] { DownloadYouTubeAudioTo(downloads_, L"v1", L"Same", paths[0]); });
    DownloadYouTubeAudioTo(downloads_, L"v2", L"same", paths[1]);
    other.join();
    EXPECT_FALSE(paths[0].empty());
    EXPECT_FALSE(paths[1].empty());
    // Windows file names ignore case by default, so "Same" and "same" would be one file.
    EXPECT_NE(_wcsicmp(paths[0].c_str(), paths[1].c_str()), 0) << "names differ only in case";
}

// Closing the dialog or the player cancels a download: the run ends at once
// and what it wrote so far goes; a file of its own name that is not yt-dlp's
// stays.
TEST_F(YouTubeCache, ACancelledUserDownloadLeavesNoPartialFile) {
    // Ten minutes is far beyond the 20 s allowed below, so only the cancellation can end the run
    // in time.
    ASSERT_TRUE(fake_.SetScenario("download-delay-ms=600000\n"));
    const std::wstring base = downloads_ + L"\\Cancel me";
    // Stand for what yt-dlp can leave behind besides its main partial file; a run this short would
    // not produce them. The text file shares the title but is not one of its names.
    ASSERT_TRUE(WriteFileBytes(base + L".temp.m4a", "post-processing copy"));
    ASSERT_TRUE(WriteFileBytes(base + L".m4a.part-Frag3", "fragment"));
    ASSERT_TRUE(WriteFileBytes(base + L".txt", "the user's"));
    std::atomic<bool> cancel{false};
    // Cancels once the partial file exists, so the run is stopped in the middle and there is
    // something to clean up.
    std::thread canceller([&] {
        while (!Exists(base + L".m4a.part")) Sleep(20);
        cancel.store(true);
    });
    const ULONGLONG start = GetTickCount64();
    std::wstring path;
    EXPECT_FALSE(DownloadYouTubeAudioTo(downloads_, L"v9", L"Cancel me", path, &cancel));
    canceller.join();
    EXPECT_LT(GetTickCount64() - start, 20000u);
    for (const wchar_t* gone : {L".m4a.part", L".temp.m4a", L".m4a.part-Frag3", L".m4a"})
        EXPECT_FALSE(Exists(base + gone)) << WideToUtf8(gone);
    EXPECT_TRUE(Exists(base + L".txt"));
    ASSERT_EQ(fake_.Pids("run").size(), 1u);
    // The process itself must have ended, not just the call that waited for it.
    EXPECT_TRUE(youtube_tests::ProcessGone(fake_.Pids("run")[0]));
}

// A play that is no longer wanted cancels its cache download: the run ends
// and its partial file goes. Another download of the same id that waited
// for it then fetches the item itself, and a waiter cancelled meanwhile
// stops waiting at once.
TEST_F(YouTubeCache, ACancelledCacheDownloadLeavesNoPartialFileAndItsWaiterFetchesTheItem) {
    const std::wstring part = Cached(L"yt-Id_2.m4a.part");
    // Polls every 50 ms for about 20 s and tests once more at the end, so the result reflects the
    // last state.
    auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) Sleep(50);
        return done();
    };
    ASSERT_TRUE(fake_.SetScenario("download-delay-ms=600000\n"));
    std::atomic<bool> cancel{false};
    std::wstring path;
    std::thread canceller([&] {
        waitFor([&] { return Exists(part); });
        cancel.store(true);
    });
    EXPECT_FALSE(EnsureCachedAudioIn(cache_, L"Id_2", path, &cancel));
    canceller.join();
    EXPECT_FALSE(Exists(part));
    ASSERT_EQ(fake_.Pids("run").size(), 1u);
    EXPECT_TRUE(youtube_tests::ProcessGone(fake_.Pids("run")[0]));

    std::atomic<bool> cancelFirst{false}, cancelWaiter{false};
    // The starting values are the opposite of what is expected, so a thread that never stored its
    // result would fail the checks.
    bool firstOk = true, waiterOk = true, secondOk = false;
    std::wstring firstPath, waiterPath, secondPath;
    std::thread first([&] { firstOk = EnsureCachedAudioIn(cache_, L"Id_2", firstPath, &cancelFirst); });
    ASSERT_TRUE(waitFor([&] { return Exists(part); }));
    // The first run has already started with the long delay; the new one applies to the run that
    // follows it.
    ASSERT_TRUE(fake_.SetScenario("download-delay-ms=200\n"));
    std::thread waiter([&] { waiterOk = EnsureCachedAudioIn(cache_, L"Id_2", waiterPath, &cancelWaiter); });
    std::thread second([&] { secondOk = EnsureCachedAudioIn(cache_, L"Id_2", secondPath); });
    Sleep(500);  // both wait for the first
    cancelWaiter.store(true);
    // Joined while the first download is still running, so the waiter can only have ended through
    // its own flag.
    waiter.join();
    EXPECT_FALSE(waiterOk);
    // The cancelled run from the start of the test and the first download; neither waiter has
    // started one.
    EXPECT_EQ(fake_.Pids("run").size(), 2u);
    // Ends the download the second thread waits for. That thread must not take over the failure
    // but start the third run itself.
    cancelFirst.store(true);
    first.join();
    second.join();
    EXPECT_FALSE(firstOk);
    EXPECT_TRUE(secondOk);
    EXPECT_EQ(secondPath, Cached(L"yt-Id_2.m4a"));
    EXPECT_TRUE(HasCacheMarker(cache_, L"Id_2"));
    EXPECT_EQ(fake_.Pids("run").size(), 3u);
    EXPECT_FALSE(Exists(part));
}

TEST_F(YouTubeCache, OneRefreshPerItemWithoutMarker) {
    // The refresh brings another extension than the cached file, so the promotion at the end has
    // to change the name too.
    ASSERT_TRUE(fake_.SetScenario("download-delay-ms=500\ndownload-ext=mp4\n"));
    ASSERT_TRUE(WriteFileBytes(Cached(L"yt-old.m4a"), "from an earlier version"));
    StartCacheRefreshIn(cache_, L"old");
    // Both calls come while no refresh copy exists yet, so the running download itself must be
    // what holds the second one back.
    StartCacheRefreshIn(cache_, L"old");  // the first one is still downloading
    for (int i = 0; i < 100 && !HasRefreshCopy(cache_, L"old"); ++i) Sleep(50);
    ASSERT_TRUE(HasRefreshCopy(cache_, L"old"));
    StartCacheRefreshIn(cache_, L"old");  // a copy waits for promotion
    // The marker says that the item needs no refresh, although its file looks just like the old
    // one.
    WriteCacheMarker(cache_, L"marked");
    ASSERT_TRUE(WriteFileBytes(Cached(L"yt-marked.m4a"), "has chapters"));
    StartCacheRefreshIn(cache_, L"marked");
    // Time for a refresh started by mistake to reach the call log.
    Sleep(300);

    std::vector<std::string> calls = fake_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // The refresh is written under its own name beside the cached file, which stays playable until
    // the promotion.
    EXPECT_EQ(calls[0], Quoted() + kFormat + "--embed-chapters --no-overwrites -o \"" + WideToUtf8(cache_) +
                            "\\yt-old.refresh.%(ext)s\" \"https://www.youtube.com/watch?v=old\"");
    PromoteRefreshedCache(cache_, L"old");
    EXPECT_EQ(FindCachedAudio(cache_, L"old"), Cached(L"yt-old.mp4"));
    EXPECT_TRUE(HasCacheMarker(cache_, L"old"));
}

}  // namespace
