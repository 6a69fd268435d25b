// The video engine against the fake libmpv loaded through the real loader:
// the options and their order, every command as the engine receives it,
// the events the fake's own thread reports, fullscreen, and shutdown with a
// player that plays and one that is stuck. The tests share one process and
// run in the order written: the last ones destroy the player.
#include "video/video_engine.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "resources/command_ids.h"
#include "speech/speech_queue.h"
#include "tests/speech/fake_engine_table.h"
#include "tests/support/test_paths.h"
#include "video/mpv_loader.h"

namespace {

using testing_support::FakesDir;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

// The windows the player core would give the engine.
HWND MainWindow = nullptr;
// Stays null until the fullscreen test gives it a static control; the tests before that one never
// use it.
HWND StatusBar = nullptr;

// A player drawing into `video` that reports its ends to MainWindow as the
// player core asks: the Next command.
MpvPlayerHost Host(HWND video, const std::wstring& ytdlpPath = L"") {
    // The message and the command id make a notification with lParam 0, which is the exact shape
    // TestWindowProc counts.
    return {video, MainWindow, WM_COMMAND, CMD_NEXT, ytdlpPath};
}

// Written by TestWindowProc, which runs on the thread that created the window, so plain integers
// do without a lock. They change while that thread pumps messages, not while it sleeps.
int NextCommands = 0;
// Counts WM_SIZE messages whose wParam and lParam are both 0. A real resize carries the new client
// size in lParam, so it does not disturb this count.
int EmptySizeMessages = 0;

// Receives what the engine reports to its owner window. NextCommands and EmptySizeMessages are
// only counted and still go on to DefWindowProcW, while a pending-speech message is answered here.
LRESULT CALLBACK TestWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND && LOWORD(wParam) == CMD_NEXT && lParam == 0) ++NextCommands;
    if (msg == WM_SIZE && wParam == 0 && lParam == 0) ++EmptySizeMessages;
    if (msg == MSG_SPEECH_PENDING) {
        // Moves the queued texts on to the fake screen reader. Without this, Spoken would find
        // nothing, however long it pumped.
        FlushSpeechQueue();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// One line of the fake's log, whose parts are separated by tabs. The line "T12, tab, mpv_command,
// tab, stop" gives thread "T12" and words "mpv_command" and "stop".
struct Field {
    std::string thread;
    std::vector<std::string> words;  // function, then its arguments
};

// Drives the engine's public functions and judges them by three traces: the log the fake library
// writes, the messages TestWindowProc counts and the texts in FakeRows[2]. Nothing is reset
// between tests: the player made by the first test serves the following ones, and the fake keeps
// its Control settings. Each test therefore clears the traces it is about to check.
class VideoEngine : public ::testing::Test {
protected:
    // Runs once for the suite: the loaded library, the window class and the speech queue belong to
    // the process, and later tests build on them.
    static void SetUpTestSuite() {
        program_ = new TempDir(L"qvvideo");
        CreateDirectoryW(program_->file(L"lib").c_str(), nullptr);
        // The fake is copied rather than loaded from its own folder because its log appears beside
        // the library; this way the log lands in the temporary folder.
        ASSERT_TRUE(CopyFileW((FakesDir() + L"\\libmpv-2.dll").c_str(),
                              program_->file(L"lib\\libmpv-2.dll").c_str(), FALSE));
        ASSERT_TRUE(LoadMpvFromFolder(program_->path() + L"\\"));
        WNDCLASSW wc{};
        wc.lpfnWndProc = TestWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QuavelleVideoEngineTest";
        RegisterClassW(&wc);
        MainWindow = CreateWindowW(wc.lpszClassName, L"video", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 500, 300,
                                   nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(MainWindow, nullptr);
        ResetFakeEngines();
        // Spoken reads the texts of this same row, so the two indexes must stay equal.
        FakeRows[2].running = true;
        InitSpeechQueue(MainWindow);
    }

    // Splits the whole log into fields on each call, so a caller sees the calls made up to that
    // moment. After ClearLog the file is absent, which reads as an empty list.
    std::vector<Field> Log() const {
        std::vector<Field> fields;
        std::string text = ReadFileBytes(program_->file(L"lib\\fake-mpv-log.txt"));
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // A last line without a line break still counts: end becomes the text's size, start
            // passes it and the loop stops.
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            Field f;
            size_t at = 0;
            bool first = true;
            // The comparison includes the end of the line so that an empty last argument is kept:
            // a line ending in a tab yields one more, empty word. Each pass moves at past the tab,
            // so the loop ends once it is beyond the line.
            while (at <= line.size()) {
                size_t tab = line.find('\t', at);
                if (tab == std::string::npos) tab = line.size();
                std::string word = line.substr(at, tab - at);
                if (first) f.thread = word;
                else f.words.push_back(word);
                first = false;
                at = tab + 1;
            }
            fields.push_back(f);
        }
        return fields;
    }
    // The fake's event thread opens the log for every event it hands out,
    // without sharing deletion: a delete meanwhile fails and is tried again.
    void ClearLog() const {
        const std::wstring log = program_->file(L"lib\\fake-mpv-log.txt");
        for (int i = 0; i < 5000; ++i) {
            // A log that does not exist is already clear, as when no call was made since the last
            // deletion.
            if (DeleteFileW(log.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return;
            Sleep(1);
        }
        ADD_FAILURE() << "the fake's log could not be cleared: error " << GetLastError();
    }
    // The calls logged since the last ClearLog, without the event waits.
    std::vector<std::string> Calls() const {
        std::vector<std::string> calls;
        for (const Field& f : Log()) {
            // Event waits are logged from another thread at moments no test controls, so exact
            // comparisons of the calls must leave them out.
            if (f.words.empty() || f.words[0] == "mpv_wait_event") continue;
            std::string joined;
            // Words are joined with single spaces, so an argument that holds a space looks like
            // two. A test that cares about the split has to look at the words from Log.
            for (size_t i = 0; i < f.words.size(); ++i) joined += (i ? " " : "") + f.words[i];
            calls.push_back(joined);
        }
        return calls;
    }
    // Sends settings or events to the fake, one per line of the text. Settings last until they are
    // changed again, also across tests.
    static void Control(const char* line) {
        // The module is looked up by name, not loaded again, so the settings reach the very copy
        // the engine uses.
        auto control = reinterpret_cast<void (*)(const char*)>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"libmpv-2.dll"), "fake_mpv_control")));
        ASSERT_NE(control, nullptr);
        control(line);
    }
    // Runs the message loop until `done` holds or `ms` pass.
    static bool PumpUntil(const std::function<bool()>& done, DWORD ms = 5000) {
        // With an empty condition the loop pumps for the full time and returns false; callers use
        // this to let late or unwanted messages arrive.
        ULONGLONG end = GetTickCount64() + ms;
        for (;;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            // The condition is tested after the queue is drained and before the deadline, so a
            // message that arrives in the last round still counts.
            if (done && done()) return true;
            if (GetTickCount64() >= end) return false;
            Sleep(10);
        }
    }
    // What the screen reader was given since the last call.
    static std::vector<std::wstring> Spoken() {
        // Speech reaches the fake through a message to the window, so the queue must be pumped
        // before the texts are read. Every check of silence costs these 50 ms.
        PumpUntil(nullptr, 50);
        std::vector<std::wstring> texts = FakeRows[2].texts;
        FakeRows[2].texts.clear();
        return texts;
    }
    // Built like the first word of a log line, so the two can be compared as text.
    static std::string MainThread() { return "T" + std::to_string(GetCurrentThreadId()); }

    static TempDir* program_;
};
TempDir* VideoEngine::program_ = nullptr;

TEST_F(VideoEngine, CreationSetsTheOptionsInOrderOnTheCallingThread) {
    // The backslashes must arrive as forward slashes, and the comma tests the quoting. The
    // converted path has 24 characters, so the option's value reads %24% followed by the path.
    const std::wstring ytdlp = L"C:\\Tools, Inc\\yt-dlp.exe";
    HWND video = CreateWindowW(L"STATIC", nullptr, WS_CHILD, 0, 0, 10, 10, MainWindow, nullptr, nullptr, nullptr);
    ASSERT_TRUE(CreateMpvPlayer(Host(video, ytdlp)));
    EXPECT_TRUE(HasMpvPlayer());
    const std::string path = "C:/Tools, Inc/yt-dlp.exe";
    // Order is part of the check: the options come before mpv_initialize and the observed
    // properties after it. The closing numbers are libmpv's formats: 4 is a 64-bit integer, 5 a
    // double and 3 a flag.
    const std::vector<std::string> expected = {
        "mpv_create",
        "mpv_set_option wid 4 " + std::to_string(reinterpret_cast<intptr_t>(video)),
        "mpv_set_option_string vo gpu",
        "mpv_set_option_string hwdec auto",
        "mpv_set_option_string keep-open yes",
        "mpv_set_option_string input-default-bindings no",
        "mpv_set_option_string input-vo-keyboard no",
        "mpv_set_option_string osd-level 1",
        "mpv_set_option_string ytdl yes",
        // The comma would end the value inside the option's list: quoted by length.
        "mpv_set_option_string script-opts ytdl_hook-ytdl_path=%" + std::to_string(path.size()) + "%" + path,
        "mpv_set_option_string cache yes",
        "mpv_set_option_string demuxer-max-bytes 150MiB",
        "mpv_set_option_string sub-auto fuzzy",
        "mpv_initialize",
        "mpv_observe_property 0 time-pos 5",
        "mpv_observe_property 0 duration 5",
        "mpv_observe_property 0 pause 3",
        "mpv_observe_property 0 idle-active 3",
        "mpv_observe_property 0 eof-reached 3",
    };
    // The log has not been cleared since the library was loaded, so this also shows that loading
    // it makes no logged call.
    EXPECT_EQ(Calls(), expected);
    for (const Field& f : Log()) EXPECT_EQ(f.thread, MainThread()) << f.words[0];
    ClearLog();
    // A second request succeeds without touching the engine: the existing player stays, with no
    // new instance and no option set again.
    EXPECT_TRUE(CreateMpvPlayer(Host(video, ytdlp)));  // one player only
    EXPECT_TRUE(Calls().empty());
}

TEST_F(VideoEngine, CommandsReachTheEngineAsItsOwnWords) {
    ASSERT_TRUE(HasMpvPlayer());
    struct Case {
        std::function<void()> action;
        std::string call;
        const wchar_t* spoken;  // null: nothing
    };
    // The rows run in order on one player, so an item opened in one row is still loaded until the
    // stop further down. Volumes are scaled by 100: 0.5 becomes 50, and 1.5 becomes 150 without
    // being cut at 100.
    const Case cases[] = {
        {[] { SeekMpvRelative(-5); }, "mpv_command seek -5.0 relative", nullptr},
        {[] { SeekMpvAbsolute(90); }, "mpv_command seek 90.0 absolute", nullptr},
        {[] { SetMpvVolume(0.5f); }, "mpv_set_property volume double 50", nullptr},
        {[] { SetMpvVolume(1.5f); }, "mpv_set_property volume double 150", nullptr},
        {[] { SetMpvMute(true); }, "mpv_set_property mute flag 1", nullptr},
        {[] { PauseMpv(); }, "mpv_set_property pause flag 1", nullptr},
        {[] { ResumeMpv(); }, "mpv_set_property pause flag 0", nullptr},
        {[] { SetMpvAudioOnly(true); }, "mpv_set_property_string vid no", nullptr},
        {[] { SetMpvAudioOnly(false); }, "mpv_set_property_string vid auto", nullptr},
        {[] { OpenMpvFile(L"C:\\Vid\u00e9os\\a b.mkv"); }, "mpv_command loadfile C:\\Vid\xC3\xA9os\\a b.mkv", nullptr},
        {[] { OpenMpvUrl(L"https://www.youtube.com/watch?v=x"); },
         "mpv_command loadfile https://www.youtube.com/watch?v=x", nullptr},
        {[] { StopMpv(); }, "mpv_command stop", nullptr},
        {[] { TakeVideoScreenshot(); }, "mpv_command screenshot", L"Screenshot saved"},
        {[] { EXPECT_TRUE(LoadSubtitleFile(L"C:\\s.srt")); }, "mpv_command sub-add C:\\s.srt", L"Subtitle loaded"},
        {[] { SelectSubtitleTrack(0); }, "mpv_set_property_string sid no", L"Subtitles off"},
    };
    // Drops whatever earlier steps left to speak, so that the first row is judged by its own
    // texts.
    Spoken();
    for (const Case& c : cases) {
        ClearLog();
        c.action();
        std::vector<std::string> calls = Calls();
        ASSERT_FALSE(calls.empty()) << c.call;
        // Only the first call is compared; an action may make further calls after it.
        EXPECT_EQ(calls[0], c.call);
        std::vector<std::wstring> spoken = Spoken();
        if (c.spoken) EXPECT_EQ(spoken, std::vector<std::wstring>{c.spoken}) << c.call;
        else EXPECT_TRUE(spoken.empty()) << c.call;
    }
    EXPECT_EQ(GetMpvLoadedItem(), L"");  // stopped

    // Makes the fake refuse the command, to show that the failure reaches both the return value
    // and the speech. The setting would last, so it is taken back below.
    Control("sub-add=fail");
    EXPECT_FALSE(LoadSubtitleFile(L"C:\\bad.srt"));
    EXPECT_EQ(Spoken(), std::vector<std::wstring>{L"Failed to load subtitle"});
    Control("sub-add=ok");

    // Numbers keep their point whatever the locale of the process.
    if (setlocale(LC_ALL, "French_France.1252") || setlocale(LC_ALL, "fr-FR") || setlocale(LC_ALL, "fr_FR")) {
        // French writes a decimal comma, so a number formatted by the process locale would reach
        // the engine as -2,5. Where none of the three locale names is known, this check is
        // skipped.
        ClearLog();
        SeekMpvRelative(-2.5);
        EXPECT_EQ(Calls(), std::vector<std::string>{"mpv_command seek -2.5 relative"});
        // The locale belongs to the whole process, so it is put back for the tests that follow.
        setlocale(LC_ALL, "C");
    }
}

TEST_F(VideoEngine, EventsFromTheEnginesThreadKeepTheMirrorsAndEndAnItemOnce) {
    ASSERT_TRUE(HasMpvPlayer());
    // The item lasts one second and advances by 0.25 every 20 ms, so four steps take it from 0 to
    // 1.0. These values are exact in binary, which allows the checks to compare doubles for
    // equality.
    Control("play=1\nstart=0\nstep=0.25\ntick-ms=20\nend=eof\nend-events=both");
    ClearLog();
    NextCommands = 0;
    ASSERT_TRUE(OpenMpvFile(L"C:\\one.mkv"));
    EXPECT_TRUE(PumpUntil([] { return GetMpvDuration() == 1.0 && IsMpvPlaying(); }));
    // END_FILE (eof) and eof-reached both report the one end: one advance.
    EXPECT_TRUE(PumpUntil([] { return NextCommands > 0; }));
    // The first advance has already arrived; this wait gives a wrong second one time to show up
    // before the count is checked.
    PumpUntil(nullptr, 400);
    EXPECT_EQ(NextCommands, 1);
    EXPECT_EQ(GetMpvPosition(), 1.0);

    // Ends of other kinds, and reports without data, change nothing.
    for (const char* line : {"emit end-file stop", "emit end-file quit", "emit end-file error", "emit end-file redirect",
                             "emit end-file nodata", "emit property time-pos none", "emit property duration none"})
        Control(line);
    PumpUntil(nullptr, 400);
    EXPECT_EQ(NextCommands, 1);
    EXPECT_EQ(GetMpvPosition(), 1.0);
    EXPECT_EQ(GetMpvDuration(), 1.0);

    // Sought back from the end, a new end counts again; a new item too.
    Control("emit property eof-reached flag 0");
    // The flag going back to 0 makes the engine ready for a new end, so this event raises the
    // count from 1 to 2. Without that step it would be taken for the end already reported.
    Control("emit end-file eof");
    EXPECT_TRUE(PumpUntil([] { return NextCommands == 2; }));
    // The second item reports its end in one way only, which shows that END_FILE alone is enough
    // to advance.
    Control("end-events=end-file");
    ASSERT_TRUE(OpenMpvFile(L"C:\\two.mkv"));
    EXPECT_TRUE(PumpUntil([] { return NextCommands == 3; }));
    PumpUntil(nullptr, 300);
    EXPECT_EQ(NextCommands, 3);

    // Only the event waits happen on another thread, and always the same one.
    std::string eventThread;
    for (const Field& f : Log()) {
        if (f.words[0] == "mpv_wait_event") {
            EXPECT_NE(f.thread, MainThread());
            // The first wait seen sets the thread that all later ones must match.
            if (eventThread.empty()) eventThread = f.thread;
            EXPECT_EQ(f.thread, eventThread);
        } else {
            EXPECT_EQ(f.thread, MainThread()) << f.words[0];
        }
    }
    // Without a single logged wait, the thread checks in the loop above would pass without having
    // tested anything.
    EXPECT_FALSE(eventThread.empty());
    Control("play=0");
    StopMpv();
}

TEST_F(VideoEngine, TracksAndAspectSpeakWhatTheEngineNames) {
    ASSERT_TRUE(HasMpvPlayer());
    // Each track is written as title, bar, language, and semicolons part the tracks. The three
    // subtitle tracks have both parts, a language alone, and neither; the single audio track has
    // neither.
    Control("subs=English|eng;|fre;|\naudios=|");
    ClearLog();
    Spoken();
    const std::vector<std::wstring> subtitles = {L"Subtitle: English", L"Subtitle: fre", L"Subtitles off",
                                                 L"Subtitles off"};
    // The title is spoken when there is one, otherwise the language. The nameless third track is
    // expected to sound like the off state that follows it.
    for (const std::wstring& expected : subtitles) {
        CycleSubtitles();
        std::vector<std::wstring> spoken = Spoken();
        ASSERT_EQ(spoken.size(), 1u);
        EXPECT_EQ(spoken[0], expected);
    }
    CycleAudioTrack();  // a track with neither title nor language
    EXPECT_TRUE(Spoken().empty());

    const wchar_t* labels[] = {L"4:3", L"16:9", L"16:10", L"2.35:1", L"Auto", L"4:3"};
    const char* values[] = {"4:3", "16:9", "16:10", "2.35:1", "-1", "4:3"};
    // The two lists are read side by side. The fifth step, -1, gives the choice back to the
    // engine, and the sixth shows that the cycle starts over at 4:3.
    for (int i = 0; i < 6; ++i) {
        ClearLog();
        CycleVideoAspect();
        EXPECT_EQ(Spoken(), std::vector<std::wstring>{std::wstring(L"Aspect: ") + labels[i]});
        EXPECT_EQ(Calls(), std::vector<std::string>{std::string("mpv_set_property_string video-aspect-override ") +
                                                    values[i]});
    }

    ClearLog();
    SelectSubtitleTrack(2);
    std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    // The last call is checked because the engine may ask about the track before or while
    // selecting it.
    EXPECT_EQ(calls.back(), "mpv_set_property_string sid 2");

    // Every string the engine handed out went back to it.
    int handedOut = 0, freed = 0;
    for (const Field& f : Log()) {
        // A failed request is logged with "(null)" as its last word and leaves nothing to free.
        // Every other result belongs to the caller until mpv_free.
        if (f.words[0] == "mpv_get_property_string" && f.words.back() != "(null)") ++handedOut;
        if (f.words[0] == "mpv_free") {
            ++freed;
            EXPECT_EQ(f.words.size(), 1u) << "a pointer the engine never gave";
        }
    }
    EXPECT_EQ(freed, handedOut);
}

TEST_F(VideoEngine, FullscreenComesBackToTheWindowAsItWas) {
    HWND window = MainWindow;
    HMENU menu = CreateMenu();
    HMENU playback = CreatePopupMenu();
    // The accented text and the check mark are state that a menu built anew could lose, so both
    // are looked at after the return.
    AppendMenuW(playback, MF_STRING | MF_CHECKED, CMD_SHUFFLE, L"Lecture a&l\u00e9atoire\tH");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(playback), L"&Lecture");
    SetMenu(window, menu);
    StatusBar = CreateWindowW(L"STATIC", L"status", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window, nullptr, nullptr,
                              nullptr);
    SetWindowPos(window, nullptr, 40, 30, 520, 310, SWP_NOZORDER);
    RECT before{};
    GetWindowRect(window, &before);
    const LONG_PTR styleBefore = GetWindowLongPtrW(window, GWL_STYLE);
    Spoken();
    EmptySizeMessages = 0;

    ToggleVideoFullscreen(window, StatusBar);
    EXPECT_TRUE(VideoFullscreen);
    // Windows adds WS_CLIPSIBLINGS to top-level windows by itself, so that bit is masked out of
    // the comparison.
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & ~WS_CLIPSIBLINGS, WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(GetMenu(window), nullptr);
    EXPECT_FALSE(IsWindowVisible(StatusBar));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT full{};
    GetWindowRect(window, &full);
    // The whole monitor is expected, not its work area, so the taskbar is covered too.
    EXPECT_TRUE(EqualRect(&full, &monitor.rcMonitor));
    EXPECT_EQ(Spoken(), std::vector<std::wstring>{L"Fullscreen"});
    // Each toggle must send one empty size message, the cue for the owner window to lay itself out
    // again. Spoken has just pumped the queue, so a posted one would be counted by now.
    EXPECT_EQ(EmptySizeMessages, 1);

    ToggleVideoFullscreen(window, StatusBar);
    EXPECT_FALSE(VideoFullscreen);
    RECT after{};
    GetWindowRect(window, &after);
    EXPECT_TRUE(EqualRect(&after, &before));
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE), styleBefore);
    EXPECT_TRUE(IsWindowVisible(StatusBar));
    // The same menu, still translated and still carrying its check mark.
    EXPECT_EQ(GetMenu(window), menu);
    EXPECT_TRUE(GetMenuState(menu, CMD_SHUFFLE, MF_BYCOMMAND) & MF_CHECKED);
    wchar_t text[64] = {};
    GetMenuStringW(menu, CMD_SHUFFLE, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(text, L"Lecture a&l\u00e9atoire\tH");
    EXPECT_EQ(Spoken(), std::vector<std::wstring>{L"Windowed"});
    EXPECT_EQ(EmptySizeMessages, 2);

    // A third toggle saves the window as it is then.
    SetWindowPos(window, nullptr, 70, 60, 600, 350, SWP_NOZORDER);
    GetWindowRect(window, &before);
    ToggleVideoFullscreen(window, StatusBar);
    ToggleVideoFullscreen(window, StatusBar);
    GetWindowRect(window, &after);
    EXPECT_TRUE(EqualRect(&after, &before));
    Spoken();
}

TEST_F(VideoEngine, DestroyingWhileAFilePlaysEndsTheEventThreadFirst) {
    ASSERT_TRUE(HasMpvPlayer());
    Control("play=600\nstep=0.5\ntick-ms=20");
    ASSERT_TRUE(OpenMpvFile(L"C:\\long.mkv"));
    // Waits until positions arrive, so that the event thread is busy when the player is destroyed.
    ASSERT_TRUE(PumpUntil([] { return GetMpvPosition() > 0.0; }));
    ClearLog();
    ULONGLONG start = GetTickCount64();
    DestroyMpvPlayer();
    // The bound stays below the 3 s limit, so a shutdown that ran into that limit fails here.
    EXPECT_LT(GetTickCount64() - start, 2500u);  // no wait for the 3 s limit
    EXPECT_FALSE(HasMpvPlayer());
    // The mirrored values must be reset with the player; otherwise callers would go on seeing a
    // file that plays.
    EXPECT_EQ(GetMpvPosition(), 0.0);
    EXPECT_EQ(GetMpvDuration(), 0.0);
    EXPECT_FALSE(IsMpvPlaying());
    EXPECT_FALSE(IsMpvPaused());
    bool destroyed = false;
    for (const Field& f : Log())
        if (f.words[0] == "mpv_terminate_destroy") {
            destroyed = true;
            EXPECT_EQ(f.words[1], "waiters=0");  // nobody still waits on the instance
        }
    EXPECT_TRUE(destroyed);
    ClearLog();
    StopMpv();  // no player: nothing happens
    SeekMpvRelative(1);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(VideoEngine, AStuckEngineIsNotDestroyedUnderItsEventThread) {
    // A player can also be created without a video window.
    ASSERT_TRUE(CreateMpvPlayer(Host(nullptr)));
    Control("stuck=1");
    Sleep(300);  // the event thread is now inside a wait that never returns
    ClearLog();
    ULONGLONG start = GetTickCount64();
    DestroyMpvPlayer();
    // The engine gives the thread its full 3 s before giving up; the 100 ms below that allow for
    // coarse timers.
    EXPECT_GE(GetTickCount64() - start, 2900u);
    EXPECT_FALSE(HasMpvPlayer());
    // The instance is left alone because the thread is still inside a call on it. The player still
    // counts as gone for callers, as checked above.
    for (const Field& f : Log()) EXPECT_NE(f.words[0], "mpv_terminate_destroy");
}

}  // namespace
