// The Options dialog in the running player, driven through window messages
// as a screen-reader user's keys would change its controls: what OK stores,
// what Cancel leaves, what is refused or replaced, the output device kept,
// the language switch, the global hotkeys and the hotkey dialog, file types
// and the layout audit's report.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "resources/command_ids.h"
#include "resources/options_dialog_ids.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/web/web_server.h"

using testing_support::PlayerHarness;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

constexpr char kQuietStart[] = "[Playback]\r\nCheckForUpdates=0\r\n";

struct Query {
    DWORD pid;
    const wchar_t* caption;
    HWND found;
};

BOOL CALLBACK FindShownDialog(HWND window, LPARAM lParam) {
    auto* query = reinterpret_cast<Query*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != query->pid || !IsWindowVisible(window)) return TRUE;
    wchar_t name[32] = {}, caption[256] = {};
    GetClassNameW(window, name, 32);
    GetWindowTextW(window, caption, 256);
    if (wcscmp(name, L"#32770") != 0 || wcscmp(caption, query->caption) != 0) return TRUE;
    query->found = window;
    return FALSE;
}

// A shown dialog or message box of the player with this caption.
HWND WaitForDialog(const PlayerHarness& player, const wchar_t* caption, DWORD timeoutMs = 10000) {
    DWORD start = GetTickCount();
    do {
        Query query{player.ProcessId(), caption, nullptr};
        EnumWindows(FindShownDialog, reinterpret_cast<LPARAM>(&query));
        if (query.found) return query.found;
        Sleep(30);
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
}

bool WaitGone(HWND window, DWORD timeoutMs = 10000) {
    DWORD start = GetTickCount();
    while (IsWindow(window)) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs = 5000) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(30);
    }
    return true;
}

LRESULT Send(HWND dialog, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(GetDlgItem(dialog, id), message, wParam, lParam, SMTO_NORMAL, 5000, &result);
    return static_cast<LRESULT>(result);
}
void Check(HWND dialog, int id, bool on) { Send(dialog, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED); }
void Choose(HWND dialog, int id, int index) { Send(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(index)); }
void Type(HWND dialog, int id, const std::wstring& text) {
    Send(dialog, id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}
std::wstring TextOf(HWND window) {
    wchar_t text[1024] = {};
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, &ignored);
    return text;
}
std::wstring LineOf(HWND dialog, int id, int line) {
    wchar_t text[512] = {};
    Send(dialog, id, LB_GETTEXT, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(text));
    return text;
}
// A button pressed or a list changed as the control itself reports it:
// posted for what opens a dialog or a box, sent (and so done on return) for
// the rest.
void Notify(HWND dialog, int id, WORD code = BN_CLICKED) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}
void Press(HWND dialog, int id, WORD code = BN_CLICKED) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)),
                        SMTO_NORMAL, 5000, &ignored);
}
// The text of a message box (its static text).
std::wstring BoxText(HWND box) {
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[32] = {};
        GetClassNameW(child, name, 32);
        if (_wcsicmp(name, L"Static") == 0 && GetDlgCtrlID(child) == 0xFFFF && !TextOf(child).empty())
            return TextOf(child);
    }
    return L"";
}

HWND OpenOptions(PlayerHarness& player) {
    if (!player.PostCommand(CMD_OPTIONS)) return nullptr;
    return WaitForDialog(player, L"Options");
}

// OK, then the dialog is gone once the settings are written.
bool Confirm(HWND dialog) {
    Notify(dialog, IDOK);
    return WaitGone(dialog);
}

class OptionsInPlayer : public ::testing::Test {
protected:
    void Start(const std::string& ini, const std::vector<std::wstring>& args = {}) {
        ASSERT_TRUE(player_.Ready());
        ASSERT_TRUE(player_.WriteIni(ini));
        ASSERT_TRUE(player_.Start(args));
        ASSERT_NE(player_.WaitForWindow(), nullptr);
    }
    void TearDown() override {
        if (player_.Running()) {
            player_.Close();
            player_.WaitForExit();
        }
    }
    std::wstring Ini(const wchar_t* section, const wchar_t* key) { return player_.IniValue(section, key, L"<none>"); }
    PlayerHarness player_;
};

// One change on every tab; OK writes each of them, and the tabs show only
// their own page.
TEST_F(OptionsInPlayer, OneChangePerTabReachesTheFile) {
    ASSERT_NO_FATAL_FAILURE(Start(kQuietStart));
    HWND dialog = OpenOptions(player_);
    ASSERT_NE(dialog, nullptr);
    HWND tabs = GetDlgItem(dialog, IDC_OPT_TABS);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 13);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDC_OPT_ALLOW_AMPLIFY)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_OPT_SEEK_30S)));
    EXPECT_NE(Send(dialog, IDC_OPT_DEVICE, CB_GETCURSEL), CB_ERR) << "the device in use is selected";

    Check(dialog, IDC_OPT_MULTIPLE_INSTANCES, true);                      // Playback
    Choose(dialog, IDC_OPT_VOLUME_STEP, 2);                               // 5%
    Choose(dialog, IDC_OPT_FORMAT, 1);                                    // Recording: MP3
    Press(dialog, IDC_OPT_FORMAT, CBN_SELCHANGE);
    Type(dialog, IDC_OPT_TEMPLATE, L"rec-%H");
    const std::wstring longFolder = L"C:\\" + std::wstring(300, L'd');  // Downloads: longer than a path
    Type(dialog, IDC_OPT_DOWNLOADS_FOLDER, longFolder);
    Check(dialog, IDC_OPT_ORGANIZE_BY_FEED, true);
    Check(dialog, IDC_OPT_SPEAK_TRACK_CHANGE, true);                      // Speech
    Check(dialog, IDC_OPT_SEEK_30S, true);                                // Movement
    Check(dialog, IDC_OPT_HOTKEYS_ENABLE, false);                         // Global Hotkeys
    Press(dialog, IDC_OPT_HOTKEYS_ENABLE);
    Choose(dialog, IDC_OPT_RATE_STEP, 1);                                 // Effects: semitone
    Check(dialog, IDC_OPT_PARAM_TEMPO, true);
    Choose(dialog, IDC_OPT_BUFFER_SIZE, 4);                               // Advanced: 1000 ms
    Type(dialog, IDC_OPT_EQ_BASS, L"120");
    Type(dialog, IDC_OPT_API_KEY, L"AIzaTestKey123");                     // YouTube
    Type(dialog, IDC_OPT_SEQUENCE, L"40");                                // SoundTouch
    Check(dialog, IDC_OPT_NONLINEAR_SPEEDUP, false);                      // Speedy
    Type(dialog, IDC_OPT_TONALITY, L"5000");                              // Signalsmith
    Type(dialog, IDC_OPT_MAX_VOICES, L"256");                             // MIDI

    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_OPT_BITRATE))) << "MP3 has a bitrate";
    // A Right key on the tab control moves to the next tab, whose page alone
    // is shown.
    Send(dialog, IDC_OPT_TABS, TCM_SETCURSEL, 3);
    PostMessageW(tabs, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(GetDlgItem(dialog, IDC_OPT_SEEK_30S)) != FALSE; }));
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 4);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_OPT_ALLOW_AMPLIFY)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_OPT_SPEAK_VOLUME)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDOK)));

    ASSERT_TRUE(Confirm(dialog));
    EXPECT_EQ(Ini(L"Playback", L"AllowMultipleInstances"), L"1");
    EXPECT_EQ(Ini(L"Playback", L"VolumeStep"), L"5");
    EXPECT_EQ(Ini(L"Recording", L"Format"), L"1");
    EXPECT_EQ(Ini(L"Recording", L"Template"), L"rec-%H");
    EXPECT_NE(Ini(L"Recording", L"Path"), L"") << "an empty folder became the music folder";
    EXPECT_EQ(Ini(L"Downloads", L"Path"), longFolder) << "kept whole, as wide as the setting";
    EXPECT_EQ(Ini(L"Downloads", L"OrganizeByFeed"), L"1");
    EXPECT_EQ(Ini(L"Speech", L"TrackChange"), L"1");
    EXPECT_EQ(Ini(L"Movement", L"Seek30s"), L"1");
    EXPECT_EQ(Ini(L"Hotkeys", L"Enabled"), L"0");
    EXPECT_EQ(Ini(L"Effects", L"RateStepMode"), L"1");
    EXPECT_EQ(Ini(L"Effects", L"Tempo"), L"1");
    EXPECT_EQ(Ini(L"Advanced", L"BufferSize"), L"1000");
    EXPECT_EQ(Ini(L"Advanced", L"EQBassFreq"), L"120.0");
    std::wstring key = Ini(L"YouTube", L"ApiKey");
    EXPECT_FALSE(key.empty());
    EXPECT_EQ(key.find(L"AIzaTestKey123"), std::wstring::npos) << "the key is never stored in the clear";
    EXPECT_EQ(Ini(L"SoundTouch", L"SequenceMs"), L"40");
    EXPECT_EQ(Ini(L"Speedy", L"NonlinearSpeedup"), L"0");
    EXPECT_EQ(Ini(L"Signalsmith", L"TonalityLimit"), L"5000");
    EXPECT_EQ(Ini(L"MIDI", L"MaxVoices"), L"256");

    // Opened again, the dialog shows what was stored.
    dialog = OpenOptions(player_);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_OPT_API_KEY)).size(), 14u);
    EXPECT_EQ(Send(dialog, IDC_OPT_BUFFER_SIZE, CB_GETCURSEL), 4);
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_OPT_DOWNLOADS_FOLDER)), longFolder);
    Notify(dialog, IDCANCEL);
    ASSERT_TRUE(WaitGone(dialog));
}

TEST_F(OptionsInPlayer, CancelLeavesTheFileAsItWas) {
    ASSERT_NO_FATAL_FAILURE(Start(std::string(kQuietStart) + "BufferSize=300\r\n"));
    ASSERT_TRUE(player_.Ping());
    std::string before = ReadFileBytes(player_.IniPath());
    HWND dialog = OpenOptions(player_);
    ASSERT_NE(dialog, nullptr);
    Check(dialog, IDC_OPT_MULTIPLE_INSTANCES, true);
    Choose(dialog, IDC_OPT_BUFFER_SIZE, 5);
    Type(dialog, IDC_OPT_MAX_VOICES, L"999");
    Choose(dialog, IDC_OPT_LANGUAGE, 1);
    Notify(dialog, IDCANCEL);
    ASSERT_TRUE(WaitGone(dialog));
    ASSERT_TRUE(player_.Ping());
    EXPECT_EQ(ReadFileBytes(player_.IniPath()), before);
    EXPECT_EQ(WaitForDialog(player_, L"Quavelle", 300), nullptr) << "no language note";
}

// Opening and confirming keeps every value, except those outside their
// lists, which become the lists' fallbacks; then fields one at a time.
TEST_F(OptionsInPlayer, OutOfRangeValuesAreReplacedOrRefused) {
    ASSERT_NO_FATAL_FAILURE(Start(std::string(kQuietStart) +
                                  "RewindOnPauseMs=300\r\nVolumeStep=3\r\nRememberPosMinutes=15\r\nAllowAmplify=1\r\n"
                                  "Volume=200\r\n[Advanced]\r\nBufferSize=250\r\nEQBassFreq=5\r\n"
                                  "[Recording]\r\nBitrate=200\r\n[SoundTouch]\r\nAAFilterLength=48\r\n"
                                  "[Movement]\r\nSeek5s=1\r\nSeek30s=1\r\nCurrentSeek=3\r\n"));
    HWND dialog = OpenOptions(player_);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Confirm(dialog));
    EXPECT_EQ(Ini(L"Advanced", L"BufferSize"), L"500");
    EXPECT_EQ(Ini(L"Playback", L"VolumeStep"), L"2");
    EXPECT_EQ(Ini(L"Playback", L"RememberPosMinutes"), L"0");
    EXPECT_EQ(Ini(L"Recording", L"Bitrate"), L"192");
    EXPECT_EQ(Ini(L"SoundTouch", L"AAFilterLength"), L"32");
    EXPECT_EQ(Ini(L"Advanced", L"EQBassFreq"), L"5.0") << "shown, refused by its range, kept";
    EXPECT_EQ(Ini(L"Playback", L"RewindOnPauseMs"), L"300");
    EXPECT_EQ(Ini(L"Playback", L"Volume"), L"200");
    EXPECT_EQ(Ini(L"Movement", L"CurrentSeek"), L"3");

    // Fields of different settings share an opening; each round is one.
    const struct {
        int round;
        int field;
        const wchar_t* text;
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* stored;
    } cases[] = {
        {0, IDC_OPT_EQ_BASS, L"600", L"Advanced", L"EQBassFreq", L"5.0"},
        {0, IDC_OPT_EQ_TREBLE, L"1999", L"Advanced", L"EQTrebleFreq", L"12000.0"},
        {0, IDC_OPT_MAX_VOICES, L"", L"MIDI", L"MaxVoices", L"128"},
        {0, IDC_OPT_SEQUENCE, L"", L"SoundTouch", L"SequenceMs", L"0"},
        {0, IDC_OPT_SEEK_WINDOW, L"101", L"SoundTouch", L"SeekWindowMs", L"28"},
        {0, IDC_OPT_TONALITY, L"30000", L"Signalsmith", L"TonalityLimit", L"0"},
        {0, IDC_OPT_REWIND, L"4294967295", L"Playback", L"RewindOnPauseMs", L"0"},
        {1, IDC_OPT_EQ_BASS, L"20", L"Advanced", L"EQBassFreq", L"20.0"},
        {1, IDC_OPT_MAX_VOICES, L"1001", L"MIDI", L"MaxVoices", L"128"},
        {1, IDC_OPT_REWIND, L"250", L"Playback", L"RewindOnPauseMs", L"250"},
        {2, IDC_OPT_EQ_BASS, L"500", L"Advanced", L"EQBassFreq", L"500.0"},
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        dialog = OpenOptions(player_);
        ASSERT_NE(dialog, nullptr);
        for (const auto& c : cases) {
            if (c.round == round) Type(dialog, c.field, c.text);
        }
        ASSERT_TRUE(Confirm(dialog));
        for (const auto& c : cases) {
            if (c.round != round) continue;
            EXPECT_EQ(Ini(c.section, c.key), c.stored) << c.field << " = " << testing::PrintToString(std::wstring(c.text));
        }
    }

    // Amplification turned off at 200 %: the volume comes down to 100 %, as
    // the volume keys would say it; the 30-second step cleared moves the
    // current step to the first one on.
    dialog = OpenOptions(player_);
    ASSERT_NE(dialog, nullptr);
    Check(dialog, IDC_OPT_ALLOW_AMPLIFY, false);
    Check(dialog, IDC_OPT_SEEK_30S, false);
    ASSERT_TRUE(Confirm(dialog));
    EXPECT_EQ(Ini(L"Playback", L"AllowAmplify"), L"0");
    EXPECT_EQ(Ini(L"Playback", L"Volume"), L"100");
    EXPECT_EQ(Ini(L"Movement", L"CurrentSeek"), L"1");
    EXPECT_TRUE(WaitFor([&] { return player_.SpeechLog().find("Volume 100%") != std::string::npos; }))
        << player_.SpeechLog();
}

// An endless stream served here: each connection is one opening of it.
struct LiveStream {
    std::atomic<int> connections{0};
    web_test::WebServer server{[this](SOCKET client, const web_test::Request&, web_test::WebServer& s) { Serve(client, s); }};

    void Serve(SOCKET client, web_test::WebServer& s) {
        ++connections;
        std::string header = "HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\n\r\nRIFF\xFF\xFF\xFF\xFFWAVEfmt ";
        const unsigned char format[] = {16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0};
        header.append(reinterpret_cast<const char*>(format), sizeof format);
        header += "data\xFF\xFF\xFF\xFF";
        // Ten seconds at once, so the opening need not wait, then in time.
        if (!web_test::WebServer::SendBytes(client, header + std::string(160000, '\0'))) return;
        while (!s.Stopping()) {
            if (!web_test::WebServer::SendBytes(client, std::string(1600, '\0'))) return;
            Sleep(100);
        }
    }
};

// With the default device in use, OK without touching the list must not
// start the output again: a live stream would reconnect and lose its place.
TEST_F(OptionsInPlayer, OkWithTheDefaultDeviceKeepsALiveStreamPlaying) {
    LiveStream live;
    // The stream comes back as the saved playlist of the last run.
    ASSERT_NO_FATAL_FAILURE(Start(std::string(kQuietStart) + "RememberState=1\r\n[State]\r\nTrackCount=1\r\n"
                                  "CurrentTrack=0\r\n[Playlist]\r\nTrack0=" + live.server.Url("/live") + "\r\n"));
    ASSERT_TRUE(WaitFor([&] { return live.connections.load() >= 1; }, 10000));
    Sleep(1500);  // the opening has settled: it may probe the address first
    const int opened = live.connections.load();

    HWND dialog = OpenOptions(player_);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(Send(dialog, IDC_OPT_DEVICE, CB_GETCURSEL), CB_ERR);
    ASSERT_TRUE(Confirm(dialog));
    dialog = OpenOptions(player_);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Confirm(dialog));
    Sleep(1500);
    ASSERT_TRUE(player_.Ping());
    EXPECT_EQ(live.connections.load(), opened) << "the stream was opened again";
    EXPECT_EQ(Ini(L"Playback", L"DeviceName"), L"");
}

// English to French switches at once and says so in French; back to
// English says so in English; the language already set says nothing.
TEST_F(OptionsInPlayer, LanguageSwitchesBothWays) {
    ASSERT_NO_FATAL_FAILURE(Start(std::string(kQuietStart) + "[General]\r\nLanguage=en\r\n"));
    HWND dialog = OpenOptions(player_);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_OPT_LANGUAGE)), L"English");
    Choose(dialog, IDC_OPT_LANGUAGE, 1);
    Notify(dialog, IDOK);
    HWND note = WaitForDialog(player_, L"Quavelle");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(BoxText(note), L"Le changement de langue sera pleinement appliqu\u00e9 apr\u00e8s red\u00e9marrage.");
    PostMessageW(note, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitGone(dialog));
    EXPECT_EQ(Ini(L"General", L"Language"), L"fr");

    dialog = OpenOptions(player_);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_OPT_ALLOW_AMPLIFY)), L"&Autoriser un volume sup\u00e9rieur \u00e0 100 %");
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_OPT_LANGUAGE)), L"Fran\u00e7ais");
    Choose(dialog, IDC_OPT_LANGUAGE, 0);
    Notify(dialog, IDOK);
    note = WaitForDialog(player_, L"Quavelle");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(BoxText(note), L"Language change will fully apply after restart.");
    PostMessageW(note, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitGone(dialog));
    EXPECT_EQ(Ini(L"General", L"Language"), L"en");

    dialog = OpenOptions(player_);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_OPT_ALLOW_AMPLIFY)), L"&Allow volume above 100%");
    ASSERT_TRUE(Confirm(dialog));
    EXPECT_EQ(WaitForDialog(player_, L"Quavelle", 300), nullptr);
}

// ---- global hotkeys -------------------------------------------------------

// Whether some program holds the combination: taking it here fails.
bool Held(UINT modifiers, UINT key) {
    if (RegisterHotKey(nullptr, 0xBEEF, modifiers, key)) {
        UnregisterHotKey(nullptr, 0xBEEF);
        return false;
    }
    return GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED;
}
bool MediaKeysHeld() {
    return Held(0, VK_MEDIA_PLAY_PAUSE) && Held(0, VK_MEDIA_STOP) && Held(0, VK_MEDIA_PREV_TRACK) &&
           Held(0, VK_MEDIA_NEXT_TRACK);
}
constexpr UINT kAll3 = MOD_CONTROL | MOD_ALT | MOD_SHIFT;

// A saved hotkey is registered and fires its command; turning hotkeys off
// releases it but keeps the media keys; Cancel does not undo the switch.
TEST_F(OptionsInPlayer, HotkeysFireAndTheSwitchKeepsTheMediaKeys) {
    ASSERT_NO_FATAL_FAILURE(Start(std::string(kQuietStart) + "Shuffle=0\r\n[Hotkeys]\r\nCount=1\r\nHotkey0=7,120,36\r\n"));
    // A posted command waits for the start's last steps, the hotkeys' and
    // the media keys' registration among them.
    ASSERT_TRUE(player_.PostCommand(CMD_INFO_TITLE));
    ASSERT_TRUE(WaitFor([&] { return player_.SpeechLog().find("Nothing playing") != std::string::npos; }))
        << player_.SpeechLog();
    EXPECT_TRUE(MediaKeysHeld());
    EXPECT_TRUE(Held(kAll3, VK_F9));

    // The key press as the system delivers it: Toggle Shuffle runs.
    PostMessageW(player_.Window(), WM_HOTKEY, 1, MAKELPARAM(kAll3, VK_F9));
    EXPECT_TRUE(WaitFor([&] { return player_.SpeechLog().find("Shuffle on") != std::string::npos; }))
        << player_.SpeechLog();
    EXPECT_TRUE(WaitFor([&] { return Ini(L"Playback", L"Shuffle") == L"1"; }));

    HWND dialog = OpenOptions(player_);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(LineOf(dialog, IDC_OPT_HOTKEY_LIST, 0), L"Ctrl+Alt+Shift+F9 - Toggle Shuffle");
    Check(dialog, IDC_OPT_HOTKEYS_ENABLE, false);
    Press(dialog, IDC_OPT_HOTKEYS_ENABLE);
    EXPECT_FALSE(Held(kAll3, VK_F9)) << "the user's hotkey is released";
    EXPECT_TRUE(MediaKeysHeld()) << "the media keys stay";
    EXPECT_EQ(Ini(L"Hotkeys", L"Enabled"), L"0") << "saved at once";
    Notify(dialog, IDCANCEL);
    ASSERT_TRUE(WaitGone(dialog));
    EXPECT_EQ(Ini(L"Hotkeys", L"Enabled"), L"0") << "Cancel does not undo it";
    EXPECT_FALSE(Held(kAll3, VK_F9));

    dialog = OpenOptions(player_);
    ASSERT_NE(dialog, nullptr);
    Check(dialog, IDC_OPT_HOTKEYS_ENABLE, true);
    Press(dialog, IDC_OPT_HOTKEYS_ENABLE);
    EXPECT_TRUE(Held(kAll3, VK_F9));
    ASSERT_TRUE(Confirm(dialog));
    EXPECT_EQ(Ini(L"Hotkeys", L"Enabled"), L"1");

    player_.Close();
    ASSERT_EQ(player_.WaitForExit(), 0);
    EXPECT_FALSE(MediaKeysHeld()) << "released with the window";
}

// Adding, editing and removing through the tab: the dialog turns away a
// missing key and a key with no modifier, accepts a combination another
// program has taken (the user is not told), and every button writes
// [Hotkeys] straight away.
TEST_F(OptionsInPlayer, HotkeyDialogAddsEditsAndRemoves) {
    ASSERT_NO_FATAL_FAILURE(Start(std::string(kQuietStart) + "[Hotkeys]\r\nCount=1\r\nHotkey0=8,65,0\r\n"));
    HWND holder = CreateWindowExW(0, L"STATIC", L"holder", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(RegisterHotKey(holder, 5, MOD_CONTROL | MOD_ALT, 'B'));

    HWND dialog = OpenOptions(player_);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(LineOf(dialog, IDC_OPT_HOTKEY_LIST, 0), L"Win+A - Play/Pause");

    Notify(dialog, IDC_OPT_HOTKEY_ADD);
    HWND add = WaitForDialog(player_, L"Add Global Hotkey");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(Send(add, IDC_HOTKEY_ACTION, CB_GETCOUNT), 39);
    EXPECT_EQ(Send(add, IDC_HOTKEY_ACTION, CB_GETCURSEL), 0);
    const struct {
        WORD key;
        const wchar_t* refusal;
    } refusals[] = {
        {0, L"Please enter a hotkey."},
        {'B', L"Global hotkeys require at least one modifier key (Ctrl, Alt, or Shift)."},
    };
    for (const auto& r : refusals) {
        Send(add, IDC_HOTKEY_KEY, HKM_SETHOTKEY, r.key);
        Notify(add, IDOK);
        HWND box = WaitForDialog(player_, L"Error");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(BoxText(box), r.refusal);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(WaitGone(box));
        EXPECT_TRUE(IsWindow(add)) << "stays open";
    }
    Send(add, IDC_HOTKEY_KEY, HKM_SETHOTKEY, MAKEWORD('B', HOTKEYF_CONTROL | HOTKEYF_ALT));
    Choose(add, IDC_HOTKEY_ACTION, 13);
    Notify(add, IDOK);
    ASSERT_TRUE(WaitGone(add));
    EXPECT_EQ(WaitForDialog(player_, L"Error", 300), nullptr) << "a combination held elsewhere is not reported";
    ASSERT_TRUE(WaitFor([&] { return Send(dialog, IDC_OPT_HOTKEY_LIST, LB_GETCOUNT) == 2; }));
    EXPECT_EQ(LineOf(dialog, IDC_OPT_HOTKEY_LIST, 1), L"Ctrl+Alt+B - Speak Elapsed");
    EXPECT_EQ(Ini(L"Hotkeys", L"Count"), L"2");
    EXPECT_EQ(Ini(L"Hotkeys", L"Hotkey1"), L"3,66,13");

    // Win+A edited: the control shows A alone, so OK needs a modifier, and
    // the saved hotkey has no Win.
    Send(dialog, IDC_OPT_HOTKEY_LIST, LB_SETCURSEL, 0);
    Notify(dialog, IDC_OPT_HOTKEY_EDIT);
    HWND edit = WaitForDialog(player_, L"Edit Global Hotkey");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(Send(edit, IDC_HOTKEY_KEY, HKM_GETHOTKEY), 'A');
    Notify(edit, IDOK);
    HWND box = WaitForDialog(player_, L"Error");
    ASSERT_NE(box, nullptr);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitGone(box));
    Send(edit, IDC_HOTKEY_KEY, HKM_SETHOTKEY, MAKEWORD(VK_F8, HOTKEYF_CONTROL | HOTKEYF_SHIFT));
    Notify(edit, IDOK);
    ASSERT_TRUE(WaitGone(edit));
    EXPECT_TRUE(WaitFor([&] { return Ini(L"Hotkeys", L"Hotkey0") == L"6,119,0"; })) << Ini(L"Hotkeys", L"Hotkey0");
    EXPECT_EQ(LineOf(dialog, IDC_OPT_HOTKEY_LIST, 0), L"Ctrl+Shift+F8 - Play/Pause");
    EXPECT_TRUE(Held(MOD_CONTROL | MOD_SHIFT, VK_F8));

    // Removing the first leaves the second, selected, and the old entry past
    // the new count in the file.
    Press(dialog, IDC_OPT_HOTKEY_REMOVE);
    ASSERT_TRUE(WaitFor([&] { return Send(dialog, IDC_OPT_HOTKEY_LIST, LB_GETCOUNT) == 1; }));
    EXPECT_EQ(Send(dialog, IDC_OPT_HOTKEY_LIST, LB_GETCURSEL), 0);
    EXPECT_TRUE(WaitFor([&] { return Ini(L"Hotkeys", L"Count") == L"1"; }));
    EXPECT_EQ(Ini(L"Hotkeys", L"Hotkey0"), L"3,66,13");
    EXPECT_EQ(Ini(L"Hotkeys", L"Hotkey1"), L"3,66,13");
    EXPECT_FALSE(Held(MOD_CONTROL | MOD_SHIFT, VK_F8)) << "released with its record";
    Notify(dialog, IDCANCEL);
    ASSERT_TRUE(WaitGone(dialog));
    EXPECT_EQ(Ini(L"Hotkeys", L"Count"), L"1") << "Cancel keeps the tab's changes";

    UnregisterHotKey(holder, 5);
    DestroyWindow(holder);
}

// ---- file types and the layout audit --------------------------------------

std::wstring ClassesValue(const std::wstring& key) {
    wchar_t text[512] = {};
    DWORD bytes = sizeof(text);
    std::wstring path = L"Software\\Classes\\" + key;
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS)
        return L"<none>";
    return text;
}

void SetClassesValue(const std::wstring& key, const std::wstring& value) {
    std::wstring path = L"Software\\Classes\\" + key;
    RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), nullptr, REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

TEST_F(OptionsInPlayer, FileTypesFollowTheBoxAtOk) {
    SetClassesValue(L".mp3", L"Other.Player");
    ASSERT_NO_FATAL_FAILURE(Start(kQuietStart));
    HWND dialog = OpenOptions(player_);
    ASSERT_NE(dialog, nullptr);
    Check(dialog, IDC_OPT_REGISTER_FILE_TYPES, true);
    ASSERT_TRUE(Confirm(dialog));
    EXPECT_EQ(Ini(L"Playback", L"RegisterFileTypes"), L"1");
    EXPECT_EQ(ClassesValue(L".mp3"), L"Quavelle.AudioFile");
    EXPECT_EQ(ClassesValue(L".m4v"), L"Quavelle.AudioFile");
    EXPECT_EQ(ClassesValue(L"Quavelle.AudioFile\\shell\\open\\command"), L"\"" + player_.ExePath() + L"\" \"%1\"");

    // Off and on again while the dialog stays open: nothing happens at OK.
    dialog = OpenOptions(player_);
    ASSERT_NE(dialog, nullptr);
    Check(dialog, IDC_OPT_REGISTER_FILE_TYPES, false);
    Check(dialog, IDC_OPT_REGISTER_FILE_TYPES, true);
    SetClassesValue(L".ogg", L"Elsewhere.Ogg");
    ASSERT_TRUE(Confirm(dialog));
    EXPECT_EQ(ClassesValue(L".ogg"), L"Elsewhere.Ogg");

    dialog = OpenOptions(player_);
    ASSERT_NE(dialog, nullptr);
    Check(dialog, IDC_OPT_REGISTER_FILE_TYPES, false);
    ASSERT_TRUE(Confirm(dialog));
    EXPECT_EQ(Ini(L"Playback", L"RegisterFileTypes"), L"0");
    EXPECT_EQ(ClassesValue(L".mp3"), L"Other.Player");
    EXPECT_EQ(ClassesValue(L".m4v"), L"<none>");
    EXPECT_EQ(ClassesValue(L".ogg"), L"Elsewhere.Ogg");

    for (const wchar_t* key : {L".mp3", L".ogg", L"Quavelle.AudioFile"})
        RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(L"Software\\Classes\\") + key).c_str());
}

// The report's form, whatever the fonts make of each caption: the box and
// the file hold the same lines, and every line names a truncated control.
TEST_F(OptionsInPlayer, LayoutAuditWritesItsReport) {
    ASSERT_NO_FATAL_FAILURE(Start(kQuietStart));
    const std::wstring report = player_.File(L"layout_audit.txt");
    ASSERT_TRUE(player_.PostCommand(CMD_AUDIT_LAYOUT));
    HWND box = WaitForDialog(player_, L"Layout audit");
    ASSERT_NE(box, nullptr);
    std::wstring text = BoxText(box);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitGone(box));

    EXPECT_EQ(text.find(L"Overlapping controls:"), std::wstring::npos) << testing::PrintToString(text);
    if (text == L"No truncated controls found.") {
        EXPECT_TRUE(ReadFileBytes(report).empty());
    } else {
        ASSERT_EQ(text.rfind(L"Truncated controls:\n\n", 0), 0u) << testing::PrintToString(text);
        const std::wstring saved = L"\nReport saved to:\n" + report;
        ASSERT_GE(text.size(), saved.size());
        EXPECT_EQ(text.substr(text.size() - saved.size()), saved);
        std::string bytes = ReadFileBytes(report);
        ASSERT_EQ(bytes.rfind("\xEF\xBB\xBF", 0), 0u) << "UTF-8 with a byte-order mark";
        std::string body = bytes.substr(3);
        std::string lf;
        for (size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '\n') {
                EXPECT_TRUE(i > 0 && body[i - 1] == '\r') << "line end at " << i;
            }
            if (body[i] != '\r') lf += body[i];
        }
        std::wstring fileText(lf.size(), L'\0');
        fileText.resize(MultiByteToWideChar(CP_UTF8, 0, lf.data(), int(lf.size()), &fileText[0], int(fileText.size())));
        EXPECT_EQ(fileText, text.substr(0, text.size() - saved.size()));
        // Every entry line: "  [id] Class — "caption" (needs n px, has m px)".
        size_t entries = 0;
        for (size_t at = fileText.find(L"\n  ["); at != std::wstring::npos; at = fileText.find(L"\n  [", at + 1)) {
            size_t end = fileText.find(L'\n', at + 1);
            std::wstring line = fileText.substr(at + 1, end - at - 1);
            int id = 0, needs = 0, has = 0;
            EXPECT_EQ(swscanf(line.c_str(), L"  [%d]", &id), 1) << testing::PrintToString(line);
            EXPECT_NE(line.find(L" \u2014 \""), std::wstring::npos) << testing::PrintToString(line);
            size_t paren = line.rfind(L"(needs ");
            ASSERT_NE(paren, std::wstring::npos);
            EXPECT_EQ(swscanf(line.c_str() + paren, L"(needs %d px, has %d px)", &needs, &has), 2);
            EXPECT_GT(needs, has);
            ++entries;
        }
        EXPECT_GT(entries, 0u);
    }
    // Like an opening of the dialog, the audit gave the empty recording
    // folder its default.
    player_.Close();
    ASSERT_EQ(player_.WaitForExit(), 0);
    EXPECT_NE(Ini(L"Recording", L"Path"), L"");
}

} // namespace
