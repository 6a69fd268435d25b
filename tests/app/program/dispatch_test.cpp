// The command dispatch in a hidden main window of this process: commands are
// posted as WM_COMMAND and observed through the player's state, the boxes and
// dialogs they open (a watcher thread answers them) and what they speak (a
// screen reader of our own records it).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/program_folder.h"
#include "app/playing/audio_output.h"
#include "app/playing/audio_plugins.h"
#include "app/dialogs/bookmarks_dialog.h"
#include "app/program/command_handlers.h"
#include "app/program/commands.h"
#include "app/playing/current_entry.h"
#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "app/playlists/playlist_files.h"
#include "app/tags/tag_display.h"
#include "app/program/text_helpers.h"
#include "app/playing/transport.h"
#include "resources/command_ids.h"
#include "settings/database.h"
#include "settings/database_internal.h"
#include "settings/hotkeys.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/speech_output.h"
#include "speech/speech_queue.h"
#include "tests/support/test_paths.h"

namespace {

// ---- What the player says ----

std::mutex SpokenLock;
// Filled by RecordingSay and emptied by TakeSpoken, both under SpokenLock. The order of the calls
// is kept, so a test can compare a whole sequence of announcements.
std::vector<std::wstring> Spoken;

int RecordingDetect() { return 1; }
// A null text is stored as an empty string, so the call still counts as one announcement in the
// tests. The second argument is ignored.
int RecordingSay(const wchar_t* text, int) {
    std::lock_guard<std::mutex> hold(SpokenLock);
    Spoken.push_back(text ? text : L"");
    return 1;
}
int RecordingStop() { return 1; }
int RecordingBraille(const wchar_t*) { return 1; }
int RecordingSetValue(int, int) { return 0; }
int RecordingGetValue(int) { return 0; }
int RecordingSetString(int, const wchar_t*) { return 0; }
const wchar_t* RecordingGetString(int) { return L""; }
void RecordingUnload() {}

// The row of nulls ends the table: SetScreenReaderEnginesForTesting is handed the array without a
// count.
const ScreenReaderEngine kRecordingEngines[] = {
    {L"Recorder", RecordingDetect, RecordingSay, RecordingStop, RecordingBraille, RecordingSetValue,
     RecordingGetValue, RecordingSetString, RecordingGetString, RecordingUnload},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Swapping under the lock returns the announcements and leaves the list empty, so each check sees
// just what was said since the previous call. A test that doesn't care about earlier speech calls
// it and drops the result.
std::vector<std::wstring> TakeSpoken() {
    std::lock_guard<std::mutex> hold(SpokenLock);
    std::vector<std::wstring> out;
    out.swap(Spoken);
    return out;
}

// With a length of -1 the returned count includes the terminating null: "abcd" gives n = 5 and a
// string of 4 characters, and the second call writes its null onto the string's own terminator. An
// empty input gives n = 1 and a failed conversion n = 0; both return an empty string without the
// second call.
std::wstring W(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), n);
    return out;
}

// ---- Boxes and dialogs the commands open ----

struct SeenBox {
    std::wstring caption;
    std::wstring text;     // the message of a message box, empty for other dialogs
    // Set when the dialog has the text control of a message box; this is how a test tells a file
    // dialog from a plain message.
    bool messageBox;
};

// Answers dialogs from a second thread, because a modal box keeps the test thread inside the
// command's handler until somebody presses a button. Each dialog is recorded once and then closed,
// and the test collects the records with Take after the command has returned.
class BoxWatcher {
public:
    explicit BoxWatcher(DWORD uiThread) : uiThread_(uiThread), thread_([this] { Run(); }) {}
    // The thread has to be joined before the fields it reads go away, and a std::thread destroyed
    // while joinable ends the process. The wait is at most about one polling round.
    ~BoxWatcher() {
        stop_ = true;
        thread_.join();
    }
    // The button pressed in yes/no boxes.
    void AnswerYes(bool yes) { yes_ = yes; }
    std::vector<SeenBox> Take() {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<SeenBox> out;
        out.swap(seen_);
        return out;
    }

private:
    // Returning TRUE keeps the enumeration going, so several open dialogs are all visited in one
    // round.
    static BOOL CALLBACK Visit(HWND window, LPARAM self) {
        reinterpret_cast<BoxWatcher*>(self)->Answer(window);
        return TRUE;
    }
    void Answer(HWND window) {
        wchar_t className[64] = {};
        GetClassNameW(window, className, 64);
        // #32770 is the window class of standard dialogs. One that isn't visible yet is left for a
        // later round, when its controls and texts are in place.
        if (wcscmp(className, L"#32770") != 0 || !IsWindowVisible(window)) return;
        // A dialog can stay open for several rounds of 30 ms. Remembering its handle keeps it from
        // being recorded and clicked again. Only the watcher thread touches answered_, so it needs
        // no lock.
        if (answered_ == window) return;
        answered_ = window;
        SeenBox box;
        // Holds both the caption and the message in turn; text beyond 1023 characters is cut.
        wchar_t text[1024] = {};
        GetWindowTextW(window, text, 1024);
        box.caption = text;
        // A message box gives its text control the identifier 0xFFFF, so finding that control both
        // identifies the box and yields its message.
        HWND message = GetDlgItem(window, 0xFFFF);
        box.messageBox = message != nullptr;
        if (message) {
            GetWindowTextW(message, text, 1024);
            box.text = text;
        }
        {
            // The record is stored before the button is pressed. Once the command has returned
            // because its box closed, Take is therefore sure to contain that box.
            std::lock_guard<std::mutex> hold(lock_);
            seen_.push_back(box);
        }
        int button = IDCANCEL;
        // A box with a Yes button gets the answer chosen through AnswerYes, any other message box
        // gets OK, and a dialog that isn't a message box is cancelled.
        if (box.messageBox) button = GetDlgItem(window, IDYES) ? (yes_ ? IDYES : IDNO) : IDOK;
        // Posted, not sent: a sent message would hold the watcher until the dialog's thread had
        // handled it.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    }
    void Run() {
        while (!stop_) {
            // Limited to the top-level windows of the test's own thread, so dialogs of other
            // threads and programs are left alone.
            EnumThreadWindows(uiThread_, Visit, reinterpret_cast<LPARAM>(this));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }
    DWORD uiThread_;
    // Both flags are written by the test thread while the watcher reads them, hence the atomics.
    std::atomic<bool> stop_{false};
    std::atomic<bool> yes_{false};
    HWND answered_ = nullptr;
    std::mutex lock_;
    std::vector<SeenBox> seen_;
    // Declared last because members are initialised in declaration order: Run starts at once and
    // uses the flags, the lock and the list above.
    std::thread thread_;
};

// ---- The window ----

LRESULT CALLBACK TestWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND: HandleCommand(LOWORD(wParam), lParam); return 0;
    // Queued speech is passed on when this message is dispatched, so a test has to pump messages
    // before it looks at what was said.
    case MSG_SPEECH_PENDING: FlushSpeechQueue(); return 0;
    case MSG_URL_SOURCE_READY: OnUrlSourceReady(lParam); return 0;
    }
    // WM_DESTROY ends up here too, so destroying a test window posts no quit message and later
    // tests can keep using the thread's queue.
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeWindow(HMENU menu) {
    // The style lacks WS_VISIBLE and nothing shows the window later, so it stays hidden. A null
    // menu is allowed and gives a window without a menu bar.
    return CreateWindowExW(0, L"QuavelleCommandTest", L"Quavelle", WS_OVERLAPPEDWINDOW, 0, 0, 500, 150, nullptr,
                           menu, GetModuleHandleW(nullptr), nullptr);
}

// Runs the posted messages (and the speech flush) until the queue stays quiet.
void Pump(int quietMs = 150) {
    // The quiet time restarts after each round that found a message. With 150 ms, if the last
    // message is finished at 200 ms, the return comes shortly after 350 ms. Work that posts its
    // result later than that is missed unless the caller waits longer.
    auto quietSince = std::chrono::steady_clock::now();
    // Bounds the wait when messages keep coming, such as from a repeating timer. It is checked
    // between rounds, so it can't interrupt a handler that blocks.
    auto deadline = quietSince + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        MSG msg;
        bool any = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            any = true;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Read after the dispatching, so time spent in a handler, including an open modal box,
        // doesn't count as quiet.
        if (any) quietSince = std::chrono::steady_clock::now();
        else if (std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(quietMs)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// One window, database, settings file and watcher serve all tests of the fixture. The player's
// state is global, so SetUp resets the parts that the tests depend on; a test that changes
// anything else, such as the language or the recent files, has to put it back itself.
class Dispatch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        temp_ = new testing_support::TempDir(L"qvcmd");
        InitTranslations();
        SetCurrentLanguage("en");
        // Settings and database are pointed into the temporary folder before any command can run,
        // so the tests don't touch the user's own files.
        IniPath = temp_->file(L"Quavelle.ini");
        OpenDatabaseAt(temp_->file(L"Quavelle.db"));

        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = TestWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QuavelleCommandTest";
        RegisterClassExW(&wc);

        std::wstring exe = testing_support::BuildDir() + L"\\app\\Quavelle.exe";
        // Mapped as data, the program's resources can be read without running its code. If the
        // file can't be loaded the menu is null and the window is still created; the shuffle test
        // then reports the missing menu.
        HMODULE program = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        HMENU menu = program ? LoadMenuW(program, MAKEINTRESOURCEW(IDR_MAIN_MENU)) : nullptr;
        window_ = MakeWindow(menu);
        MainWindow = window_;
        SetScreenReaderEnginesForTesting(kRecordingEngines);
        InitSpeechQueue(window_);
        // The watcher needs the identifier of the thread that creates the window and runs the
        // handlers, which is the one executing this line.
        watcher_ = new BoxWatcher(GetCurrentThreadId());
    }
    static void TearDownTestSuite() {
        // The watcher goes first, so its thread no longer looks at windows while they are torn
        // down. The database is closed before the temporary folder that holds its file is removed.
        delete watcher_;
        ShutdownSpeechQueue();
        CloseDatabase();
        if (IsWindow(window_)) DestroyWindow(window_);
        MainWindow = nullptr;
        delete temp_;
    }
    void SetUp() override {
        MainWindow = window_;
        CurrentPlaylist.clear();
        CurrentIndex = -1;
        MediaMode = 0;
        VideoActive = false;
        watcher_->AnswerYes(false);
        // Messages left by the previous test are run first and their speech and boxes dropped
        // afterwards; in the other order they would turn up in the next test's results.
        Pump(50);
        TakeSpoken();
        watcher_->Take();
    }
    static void Post(int id, LPARAM lParam = 0) {
        // The high word of wParam is 0, as for a menu choice. Pump then runs the command, its
        // boxes and its speech to the end, so callers can check results right away.
        PostMessageW(window_, WM_COMMAND, MAKEWPARAM(id, 0), lParam);
        Pump();
    }
    static std::wstring Ini(const wchar_t* section, const wchar_t* key) {
        wchar_t value[64] = {};
        // The default text sets an absent key apart from one saved with an empty value.
        GetPrivateProfileStringW(section, key, L"(missing)", value, 64, IniPath.c_str());
        return value;
    }

    static testing_support::TempDir* temp_;
    static HWND window_;
    static BoxWatcher* watcher_;
};
testing_support::TempDir* Dispatch::temp_ = nullptr;
HWND Dispatch::window_ = nullptr;
BoxWatcher* Dispatch::watcher_ = nullptr;

using Words = std::vector<std::wstring>;

// ---- Shuffle ----

TEST_F(Dispatch, ShuffleTogglesSpeaksMarksTheMenuAndSavesEachTime) {
    ASSERT_NE(GetMenu(window_), nullptr) << "menu 100 could not be read from Quavelle.exe";
    Playback.Shuffle = false;
    struct Step { bool on; const wchar_t* said; const wchar_t* saved; };
    // The same command is posted twice from a known off state, so both directions of the toggle
    // are checked.
    for (Step step : {Step{true, L"Shuffle on", L"1"}, Step{false, L"Shuffle off", L"0"}}) {
        Post(CMD_SHUFFLE);
        EXPECT_EQ(Playback.Shuffle, step.on);
        EXPECT_EQ(TakeSpoken(), Words{step.said});
        // For an item that doesn't exist the result has every bit set. The first step would pass
        // with that, but the second, which expects no check mark, would fail.
        UINT state = GetMenuState(GetMenu(window_), CMD_SHUFFLE, MF_BYCOMMAND);
        EXPECT_EQ((state & MF_CHECKED) != 0, step.on);
        EXPECT_EQ(Ini(L"Playback", L"Shuffle"), step.saved);
    }
}

// ---- Bookmarks and the current entry ----

TEST_F(Dispatch, BookmarkNamesOnlyTheEntryThatReallyPlays) {
    const std::wstring first = L"C:\\Music\\first.mp3";
    const std::wstring second = L"C:\\Music\\second.mp3";
    CurrentPlaylist = {first, second};
    CurrentIndex = 0;
    // Marks the path as the item opened last without opening it, so no such file has to exist.
    NoteOpenRequest(first);
    // The database is shared by the fixture's tests, so the counts below are relative to what is
    // already there.
    size_t before = GetBookmarks().size();

    Post(CMD_ADD_BOOKMARK);
    EXPECT_EQ(TakeSpoken(), Words{L"Bookmark added"});
    std::vector<Bookmark> marks = GetBookmarks();
    ASSERT_EQ(marks.size(), before + 1);
    EXPECT_EQ(marks.front().path, first);
    ASSERT_NE(GetCurrentEntry(), nullptr);
    EXPECT_EQ(*GetCurrentEntry(), first);

    // A YouTube item opened outside the playlist: CurrentIndex still points
    // at the first entry, but that entry is not what plays.
    // The YouTube code describes its items and opens them through the
    // player's own open operations, which report them (the open itself
    // cannot succeed here).
    const std::wstring watch = L"https://www.youtube.com/watch?v=abcdefghijk";
    // The description is given before the open, so that it is known when the open is reported.
    DescribeItemToOpen(watch, {watch, L"A Tune", nullptr});
    OpenUrl(watch, true);
    Pump();
    // Whatever the failed open said or showed is dropped here, so that the check below sees the
    // bookmark command alone.
    TakeSpoken();
    watcher_->Take();
    // Set by hand, as the failed open leaves nothing playing. With this, the bookmark is refused
    // because of the item opened last and not because the player is idle.
    MediaMode = 2;
    Post(CMD_ADD_BOOKMARK);
    EXPECT_TRUE(TakeSpoken().empty());
    EXPECT_EQ(GetBookmarks().size(), before + 1);
    EXPECT_EQ(GetCurrentEntry(), nullptr);
    // Shift+0 names the YouTube item, as key 0 and the window title do.
    EXPECT_EQ(GetSourceText(), watch);

    // Back in the playlist.
    CurrentIndex = 1;
    NoteOpenRequest(second);
    MediaMode = 1;
    Post(CMD_ADD_BOOKMARK);
    EXPECT_EQ(TakeSpoken(), Words{L"Bookmark added"});
    marks = GetBookmarks();
    ASSERT_EQ(marks.size(), before + 2);
    EXPECT_TRUE(marks[0].path == second || marks[1].path == second);  // both made within one second
    EXPECT_EQ(GetSourceText(), L"second.mp3");

    // No current entry at all.
    CurrentIndex = -1;
    Post(CMD_ADD_BOOKMARK);
    EXPECT_TRUE(TakeSpoken().empty());
    EXPECT_EQ(GetBookmarks().size(), before + 2);
}

// Shift+0 and key 0 name what plays, or played last: the entry at
// CurrentIndex while it is the item opened last, else the item outside the
// playlist its opener described (a YouTube item, opened as its address or
// its cached copy), whether it plays or not.
TEST_F(Dispatch, SourceTextAndKeyZeroNameWhatPlays) {
    const std::wstring watch = L"https://www.youtube.com/watch?v=abcdefghijk";
    struct Case {
        Playlist list;
        int index;
        std::wstring opened;
        bool describedAsWatch;  // the opener described `opened` as the item at `watch`
        int mode;
        std::wstring expected;
    };
    // An index outside the list counts as no entry: 5 with a single file gives "Nothing playing",
    // just as -1 does.
    const Case cases[] = {
        {{}, -1, L"C:\\a\\b.mp3", false, 0, L"Nothing playing"},
        {{L"C:\\a\\b.mp3"}, 5, L"C:\\a\\b.mp3", false, 0, L"Nothing playing"},
        {{}, -1, L"https://youtu.be/abcdefghijk", false, 2, L"Nothing playing"},
        {{L"C:\\a\\b.mp3"}, 0, L"C:\\a\\b.mp3", false, 1, L"b.mp3"},
        {{L"C:\\a\\b.mp3"}, 0, L"C:\\a\\b.mp3", false, 0, L"b.mp3"},  // opened, then stopped or failed
        // Something else opened: the entry is not what plays.
        {{L"C:\\a\\b.mp3"}, 0, L"https://youtu.be/abcdefghijk", false, 2, L"Nothing playing"},
        {{L"C:\\a\\b.mp3"}, 0, L"C:\\Cache\\yt-abc.m4a", false, 1, L"Nothing playing"},
        // A YouTube item, streamed or from its cached copy, playing or not.
        {{L"C:\\a\\b.mp3"}, 0, watch, true, 2, watch},
        {{L"C:\\a\\b.mp3"}, 0, L"C:\\Cache\\yt-abc.m4a", true, 1, watch},
        {{L"C:\\a\\b.mp3"}, 0, L"C:\\Cache\\yt-abc.m4a", true, 0, watch},
        {{}, -1, L"C:\\Cache\\yt-abc.m4a", true, 1, watch},
        {{L"HTTP://radio.example/live"}, 0, L"HTTP://radio.example/live", false, 1, L"HTTP://radio.example/live"},
        {{L"a\\b/c.mp3"}, 0, L"a\\b/c.mp3", false, 1, L"b/c.mp3"},  // the backslash wins
        {{L"a/b/c.mp3"}, 0, L"a/b/c.mp3", false, 1, L"c.mp3"},
        {{L"plain.mp3"}, 0, L"plain.mp3", false, 1, L"plain.mp3"},
    };
    for (const Case& c : cases) {
        CurrentPlaylist = c.list;
        CurrentIndex = c.index;
        // Follows the order of a real open: the description first, then the request that takes it
        // up. Without a description, an item outside the playlist has no name to give.
        if (c.describedAsWatch) DescribeItemToOpen(c.opened, {watch, L"A Tune", nullptr});
        NoteOpenRequest(c.opened);
        MediaMode = c.mode;
        const std::string opened(c.opened.begin(), c.opened.end());
        EXPECT_EQ(GetSourceText(), c.expected) << "opened " << opened;
        TakeSpoken();
        Post(CMD_INFO_SOURCE);
        std::wstring said = c.expected;
        // Key 0 puts a prefix before the bare name that GetSourceText returns: "b.mp3" is spoken
        // as "Filename: b.mp3", and a web address follows "URL: ". "Nothing playing" is spoken as
        // it is.
        if (c.expected != L"Nothing playing") said.insert(0, IsUrl(c.expected) ? L"URL: " : L"Filename: ");
        EXPECT_EQ(TakeSpoken(), Words{said}) << "opened " << opened;
    }
}

// ---- Seek step ----

TEST(SeekStepRules, EachStepKindMovesAsItShould) {
    // Builds the switches of the 12 steps from a list of those that are on: only({0, 1}) sets the
    // first two and leaves ten off. An index of 12 or more would write past the vector.
    auto only = [](std::initializer_list<int> on) {
        std::vector<char> flags(12, 0);
        for (int i : on) flags[i] = 1;
        return flags;
    };
    struct Case {
        int current, direction;
        // Holds char because vector<bool> is packed and has no plain array behind it; the loop
        // below copies the flags into the bool array that the function takes.
        std::vector<char> enabled;
        size_t playlist;
        bool chapters;
        SeekMove move;
        double amount;
    };
    const auto defaults = only({1});
    // Steps 0 to 8 are times, 9 to 11 move 1, 5 or 10 tracks, and 12 is the chapter step. With
    // fewer than two entries a track step falls back to the first time step switched on: step 9
    // with 6 and 2 enabled gives 10 seconds, because index 2 comes first in the table whatever the
    // order written here.
    const Case cases[] = {
        {1, -1, defaults, 1, false, SeekMove::Seconds, -5},
        {1, +1, defaults, 1, true, SeekMove::Seconds, 5},
        {0, +1, defaults, 1, false, SeekMove::Seconds, 1},          // the current step applies even when switched off
        {8, -1, defaults, 3, false, SeekMove::Seconds, -3600},
        {10, -1, defaults, 1, false, SeekMove::Seconds, -5},        // "5 tracks" with a single file
        {10, -1, defaults, 3, false, SeekMove::Tracks, -5},
        {9, +1, only({9}), 2, false, SeekMove::Tracks, 1},
        {11, +1, only({11}), 40, false, SeekMove::Tracks, 10},
        {11, -1, only({0, 1}), 1, false, SeekMove::Seconds, -1},    // first enabled time step in table order
        {9, +1, only({3, 9}), 1, false, SeekMove::Seconds, 30},
        {9, +1, only({6, 2}), 0, false, SeekMove::Seconds, 10},
        {11, +1, only({9, 10, 11}), 1, false, SeekMove::Nothing, 0},  // no time step switched on
        {12, -1, defaults, 5, false, SeekMove::Nothing, 0},          // chapter step without chapters
        {12, +1, defaults, 5, false, SeekMove::Nothing, 0},
        {12, -1, defaults, 1, true, SeekMove::Chapter, -1},
        {12, +1, defaults, 1, true, SeekMove::Chapter, 1},
        {13, +1, defaults, 1, false, SeekMove::Seconds, 5},          // out of the table: 5 seconds
        {-1, -1, defaults, 1, false, SeekMove::Seconds, -5},
    };
    for (const Case& c : cases) {
        bool enabled[12];
        for (int i = 0; i < 12; ++i) enabled[i] = c.enabled[i] != 0;
        SeekStepAction action = ChooseSeekStepAction(c.current, c.direction, enabled, c.playlist, c.chapters);
        EXPECT_EQ(action.move, c.move) << "step " << c.current << " direction " << c.direction;
        // The amount carries the direction as its sign: step 10 backwards in a list of three gives
        // -5.
        EXPECT_DOUBLE_EQ(action.amount, c.amount) << "step " << c.current << " direction " << c.direction;
    }
}

// ---- Paste ----

TEST_F(Dispatch, PasteAnnouncementsCountTheItems) {
    struct Case { const char* language; size_t count; std::wstring said; };
    const Case cases[] = {
        {"en", 1, L"Pasted 1 item"},
        {"en", 2, L"2 items pasted"},
        {"en", 3, L"3 items pasted"},
        {"en", 12, L"12 items pasted"},
        {"fr", 3, L"3 \u00e9l\u00e9ments coll\u00e9s"},
        {"fr", 1, L"1 \u00e9l\u00e9ment coll\u00e9"},
    };
    for (const Case& c : cases) {
        SetCurrentLanguage(c.language);
        EXPECT_EQ(W(PasteAnnouncement(c.count)), c.said);
    }
    // The language is global and SetUp doesn't reset it, so later tests that compare English text
    // depend on this line.
    SetCurrentLanguage("en");
}

TEST_F(Dispatch, PasteWithoutMediaSaysSoAndKeepsThePlaylist) {
    ASSERT_TRUE(OpenClipboard(window_));
    EmptyClipboard();
    // Closed again before the command is posted, because the clipboard can be open for one window
    // at a time and the paste has to open it itself.
    CloseClipboard();
    CurrentPlaylist = {L"C:\\a.mp3", L"C:\\b.mp3"};
    CurrentIndex = 1;
    Post(CMD_PASTE);
    EXPECT_EQ(TakeSpoken(), Words{L"No media in clipboard"});
    EXPECT_EQ(CurrentPlaylist, (Playlist{L"C:\\a.mp3", L"C:\\b.mp3"}));
    EXPECT_EQ(CurrentIndex, 1);
}

// ---- Documents, reports, the YouTube cache ----

TEST(DocumentPaths, ManualFollowsTheInterfaceLanguage) {
    struct Case { int command; const char* language; const wchar_t* path; };
    // The language code is matched exactly: "FR" and an empty code both get the English manual.
    // The readme is the same file in either language.
    const Case cases[] = {
        {CMD_README, "en", L"docs\\readme.txt"},    {CMD_README, "fr", L"docs\\readme.txt"},
        {CMD_MANUAL, "en", L"docs\\manual_en.html"}, {CMD_MANUAL, "fr", L"docs\\manual_fr.html"},
        {CMD_MANUAL, "", L"docs\\manual_en.html"},   {CMD_MANUAL, "FR", L"docs\\manual_en.html"},
    };
    for (const Case& c : cases) EXPECT_EQ(DocumentRelativePath(c.command, c.language), c.path);
    // Asks for a file known to exist, the running test program, to show that the path points to
    // the program's folder. The name has to match that of the built test executable.
    std::wstring exe = ProgramFilePath(L"commands_dispatch_tests.exe");
    ASSERT_FALSE(exe.empty());
    EXPECT_NE(GetFileAttributesW(exe.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Dispatch, MissingDocumentsShowTheWarning) {
    // The test programs' folder has no docs folder.
    struct Case { const char* language; int command; const char* caption; const char* text; };
    const Case cases[] = {
        {"en", CMD_README, "Readme",
         "Could not open readme.txt. Make sure the docs folder is present alongside Quavelle.exe."},
        {"en", CMD_MANUAL, "Manual",
         "Could not open the manual. Make sure the docs folder is present alongside Quavelle.exe."},
        {"fr", CMD_MANUAL, "Manual",
         "Could not open the manual. Make sure the docs folder is present alongside Quavelle.exe."},
    };
    for (const Case& c : cases) {
        SetCurrentLanguage(c.language);
        Post(c.command);
        std::vector<SeenBox> boxes = watcher_->Take();
        ASSERT_EQ(boxes.size(), 1u) << c.caption << " " << c.language;
        // The English text is the key for the lookup, and the language set for the command still
        // applies here, so both sides are translated alike.
        EXPECT_EQ(boxes[0].caption, std::wstring(TranslateText(c.caption)));
        EXPECT_EQ(boxes[0].text, std::wstring(TranslateText(c.text)));
    }
    SetCurrentLanguage("en");
}

TEST_F(Dispatch, LoadedPluginsShowsTheReport) {
    Post(CMD_LOADED_PLUGINS);
    std::vector<SeenBox> boxes = watcher_->Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Loaded Plugins");
    // The report is fetched again after the box has closed, so it has to come out the same on both
    // calls.
    EXPECT_EQ(boxes[0].text, GetPluginReport());
}

TEST_F(Dispatch, ClearingTheYouTubeCacheAsksFirst) {
    const std::wstring question = L"Clear all cached YouTube audio?\n\n0.0 MB";
    watcher_->AnswerYes(false);
    Post(CMD_CLEAR_YOUTUBE_CACHE);
    std::vector<SeenBox> boxes = watcher_->Take();
    // Just the question appears: after No there is no second box with a result. The size of 0.0 MB
    // holds for an empty cache.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Clear YouTube cache");
    EXPECT_EQ(boxes[0].text, question);

    watcher_->AnswerYes(true);
    Post(CMD_CLEAR_YOUTUBE_CACHE);
    boxes = watcher_->Take();
    // After Yes the question comes first and the result second, so the result is at index 1.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].caption, L"Clear YouTube cache");
    EXPECT_EQ(boxes[1].text, L"Removed 0 cached files.");
}

TEST(CountFormats, FillCountReplacesTheFirstCountAndCuts) {
    EXPECT_EQ(FillCount(L"Removed %d cached files.", 7, 128), L"Removed 7 cached files.");
    EXPECT_EQ(FillCount(L"%d fichiers supprim\u00e9s.", 12, 128), L"12 fichiers supprim\u00e9s.");
    EXPECT_EQ(FillCount(L"%s %d %n", 3, 128), L"%s 3 %n");  // nothing but %d is ever interpreted
    // The limit includes the terminating null: a limit of 8 leaves 7 characters, which is exactly
    // "Removed".
    EXPECT_EQ(FillCount(L"Removed %d cached files.", 5, 8), L"Removed");
}

// ---- Commands that need something that is not there ----

TEST_F(Dispatch, VideoCommandsWaitForVideo) {
    const int video[] = {CMD_FULLSCREEN,        CMD_CYCLE_SUBTITLES, CMD_LOAD_SUBTITLE, CMD_SUBTITLES_OFF,
                         CMD_CYCLE_AUDIO_TRACK, CMD_CYCLE_ASPECT,    CMD_SCREENSHOT};
    // SetUp has left MediaMode at 0, so none of these may open a dialog or speak.
    for (int id : video) Post(id);
    EXPECT_TRUE(watcher_->Take().empty());
    EXPECT_TRUE(TakeSpoken().empty());
    EXPECT_TRUE(IsWindow(window_));

    // In video mode the subtitle command opens its file dialog.
    MediaMode = 2;
    Post(CMD_LOAD_SUBTITLE);
    std::vector<SeenBox> boxes = watcher_->Take();
    ASSERT_EQ(boxes.size(), 1u);
    // The file dialog lacks the text control of a message box, so the watcher cancels it and no
    // subtitle gets loaded.
    EXPECT_FALSE(boxes[0].messageBox);
}

TEST_F(Dispatch, RecentFilesAndPresetsBeyondTheirListsDoNothing) {
    RecentFiles = {L"Z:\\nowhere\\recent-one.mp3", L"Z:\\nowhere\\recent-two.mp3"};
    CurrentPlaylist = {L"C:\\keep.mp3"};
    CurrentIndex = 0;
    // Two files are listed, at offsets 0 and 1, so the commands from offset 2 on have no file
    // behind them.
    for (int i = 2; i < CMD_RECENT_COUNT; ++i) Post(CMD_RECENT_FIRST + i);
    for (int id : {CMD_PRESET_LOAD_FIRST, CMD_PRESET_LOAD_FIRST + 99, CMD_PRESET_DELETE_FIRST,
                   CMD_PRESET_DELETE_FIRST + 99})
        Post(id);
    EXPECT_EQ(CurrentPlaylist, Playlist{L"C:\\keep.mp3"});
    EXPECT_EQ(CurrentIndex, 0);
    EXPECT_TRUE(TakeSpoken().empty());

    // A listed recent file becomes the whole playlist. It cannot open here;
    // the player's error box is answered by the watcher.
    Post(CMD_RECENT_FIRST + 1);
    EXPECT_EQ(CurrentPlaylist, Playlist{L"Z:\\nowhere\\recent-two.mp3"});
    watcher_->Take();
    // SetUp doesn't clear this list, so the test empties it itself.
    RecentFiles.clear();
}

TEST_F(Dispatch, UnknownIdentifiersAreIgnored) {
    const int unknown[] = {0, 99, 115, 116, 117, 123, 200, 222, 239, 253, 280, 699, 703, 799, 802, 821,
                           1199, 1204, 4999, 5100, 6010, 7201, 9999, 65535};
    CurrentPlaylist = {L"C:\\keep.mp3"};
    CurrentIndex = 0;
    for (int id : unknown) {
        // Each identifier is checked twice over: the lookup must not know it, and posting it must
        // leave speech, boxes, window and playlist position untouched. The last one, 65535, is the
        // largest that fits in the low word of wParam.
        EXPECT_FALSE(CommandHasHandler(id)) << id;
        Post(id);
    }
    EXPECT_TRUE(TakeSpoken().empty());
    EXPECT_TRUE(watcher_->Take().empty());
    EXPECT_TRUE(IsWindow(window_));
    EXPECT_EQ(CurrentIndex, 0);
}

// ---- Commands handed to the transport, observed by what they say ----

TEST_F(Dispatch, TransportCommandsReachTheirOperations) {
    // The settings that affect the result are fixed first: one step up from 0.5 gives 0.6, or 60%,
    // and two steps down give 0.4. The values are floats, so they are compared with a small
    // tolerance.
    Playback.AllowAmplify = false;
    Speech.Volume = true;
    Playback.VolumeStep = 0.1f;
    Playback.Volume = 0.5f;
    Post(CMD_VOLUME_UP);
    EXPECT_NEAR(Playback.Volume, 0.6f, 1e-5);
    EXPECT_EQ(TakeSpoken(), Words{L"Volume 60%"});
    Post(CMD_VOLUME_DOWN);
    Post(CMD_VOLUME_DOWN);
    EXPECT_NEAR(Playback.Volume, 0.4f, 1e-5);
    // Two announcements were made, and the last one is compared.
    EXPECT_EQ(TakeSpoken().back(), L"Volume 40%");

    Playback.RepeatMode = 0;
    Post(CMD_REPEAT);
    EXPECT_EQ(Playback.RepeatMode, 1);
    EXPECT_EQ(TakeSpoken(), Words{L"Repeat track"});

    // The starting state isn't set by the fixture, so the checks are relative to it; the second
    // command restores it, and both are announced.
    const bool wasMuted = Muted;
    Post(CMD_MUTE);
    EXPECT_NE(Muted, wasMuted);
    Post(CMD_MUTE);
    EXPECT_EQ(Muted, wasMuted);
    EXPECT_EQ(TakeSpoken().size(), 2u);

    // Step 1 is the five-second step, the same index that the seek table above uses.
    Movement.CurrentSeek = 1;
    Post(CMD_SPEAK_SEEK_STEP);
    EXPECT_EQ(TakeSpoken(), Words{L"5 seconds"});

    // The next command moves through the playlist; entries that cannot open
    // are skipped silently when the list holds several.
    CurrentPlaylist = {L"Z:\\nowhere\\a.mp3", L"Z:\\nowhere\\b.mp3"};
    CurrentIndex = 0;
    // With shuffle off the next entry is certain to be index 1.
    Playback.Shuffle = false;
    Post(CMD_NEXT, 0);
    EXPECT_EQ(CurrentIndex, 1);
    watcher_->Take();
}

// ---- Exit ----

TEST_F(Dispatch, ExitCommandsDestroyTheMainWindow) {
    for (int id : {CMD_EXIT, CMD_TRAY_EXIT}) {
        // Created without a menu, since Windows destroys a window's menu along with it. The shared
        // menu stays with the fixture's window.
        HWND doomed = MakeWindow(nullptr);
        ASSERT_NE(doomed, nullptr);
        // The exit commands act on MainWindow, so it is pointed at a window that may be lost.
        MainWindow = doomed;
        // Called directly, because Post sends its commands to the fixture's window. The
        // destruction happens within the call, so the handle can be checked straight away.
        HandleCommand(id, 0);
        EXPECT_FALSE(IsWindow(doomed)) << id;
    }
    MainWindow = window_;
}

}  // namespace

namespace {

// Guards the hotkey table against entries whose command nothing handles: a new action without a
// handler fails here with its index and command number. No command is posted, so the test needs no
// window.
TEST(HotkeyActions, EveryGlobalHotkeyActionReachesAHandler) {
    for (int i = 0; i < kHotkeyActionCount; ++i)
        EXPECT_TRUE(CommandHasHandler(HotkeyActions[i].commandId))
            << "action " << i << " command " << HotkeyActions[i].commandId;
}

}  // namespace
