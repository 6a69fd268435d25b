// The running player with tagged files and a station: the window title, the
// status-bar parts read back from the control, the information keys through
// the fake screen reader (English and French), the text dialog, a changing
// stream title (also behind an "ICY 200 OK" answer), an HLS recording's
// length, network streams that
// stop before their end (said and shown), and the tray round trip with Exit
// under a dialog.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <sqlite3.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>

#include "resources/command_ids.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"
#include "tests/support/web/web_server.h"

using testing_support::PlayerHarness;

namespace {

constexpr UINT kTrayCallback = WM_USER + 10;
const char kQuiet[] = "[Playback]\r\nCheckForUpdates=0\r\n";

std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

std::string StereoWav(double seconds, uint32_t rate = 44100) {
    return testing_support::Pcm16Wav(rate, 2, uint32_t(seconds * rate), [rate](uint32_t i) {
        return int16_t(6000.0 * std::sin(6.283185307179586 * 440.0 * i / rate));
    });
}

// The WAV with a LIST INFO chunk after its data.
std::string WithInfo(std::string wav, std::initializer_list<std::pair<const char*, std::string>> entries) {
    std::string list = "INFO";
    for (const auto& [id, value] : entries) {
        std::string text = value + std::string(1, '\0');
        if (text.size() & 1) text.push_back('\0');
        list += std::string(id, 4) + Le32(uint32_t(text.size())) + text;
    }
    wav += "LIST" + Le32(uint32_t(list.size())) + list;
    wav.replace(4, 4, Le32(uint32_t(wav.size() - 8)));
    return wav;
}

std::string Be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The WAV with an "id3 " chunk: an ID3v2.3 tag of CHAP frames, each titled
// by a TIT2 of that body (encoding byte and text).
std::string WithChapters(std::string wav, std::initializer_list<std::pair<uint32_t, std::string>> chapters) {
    auto frame = [](const char* id, const std::string& body) {
        return std::string(id, 4) + Be32(uint32_t(body.size())) + std::string(2, '\0') + body;
    };
    std::string frames;
    int n = 0;
    for (const auto& [startMs, title] : chapters) {
        std::string element = "ch" + std::to_string(++n);
        frames += frame("CHAP", element + std::string(1, '\0') + Be32(startMs) + Be32(startMs + 1000) +
                                    Be32(0xFFFFFFFFu) + Be32(0xFFFFFFFFu) + frame("TIT2", title));
    }
    const uint32_t size = uint32_t(frames.size());
    std::string tag = std::string("ID3\x03\0\0", 6) +
                      std::string{char((size >> 21) & 0x7F), char((size >> 14) & 0x7F), char((size >> 7) & 0x7F),
                                  char(size & 0x7F)} +
                      frames;
    if (tag.size() & 1) tag.push_back('\0');
    wav += "id3 " + Le32(uint32_t(tag.size())) + tag;
    wav.replace(4, 4, Le32(uint32_t(wav.size() - 8)));
    return wav;
}

bool Eventually(const std::function<bool()>& done, DWORD timeoutMs = 10000) {
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        if (done()) return true;
        Sleep(50);
    }
    return done();
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Posts the command and waits for the fake screen reader to be asked for the
// text (UTF-8); the log's new part is returned for the failure message.
std::string SaysAfter(PlayerHarness& player, int command, const std::string& expected) {
    const size_t before = player.SpeechLog().size();
    player.PostCommand(command);
    std::string fresh;
    Eventually([&] {
        std::string log = player.SpeechLog();
        fresh = log.size() > before ? log.substr(before) : std::string();
        return fresh.find(expected) != std::string::npos;
    }, 5000);
    return fresh;
}

// SB_GETTEXTW into a buffer of the player's process: the status bar is
// another process's control, as a screen reader reads it.
std::wstring StatusPart(PlayerHarness& player, int part) {
    HWND bar = FindWindowExW(player.Window(), nullptr, L"msctls_statusbar32", nullptr);
    if (!bar) return L"<no status bar>";
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, player.ProcessId());
    if (!process) return L"<no process>";
    const SIZE_T bytes = 512 * sizeof(wchar_t);
    void* remote = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
    std::wstring text;
    if (remote) {
        wchar_t local[512] = {};
        DWORD_PTR result = 0;
        if (SendMessageTimeoutW(bar, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 5000,
                                &result) &&
            ReadProcessMemory(process, remote, local, bytes - sizeof(wchar_t), nullptr))
            text = local;
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return text;
}

bool StatusShows(PlayerHarness& player, int part, const std::wstring& expected) {
    return Eventually([&] { return StatusPart(player, part) == expected; }, 5000);
}

// WM_GETTEXT, which crosses processes (GetWindowText does not read another
// process's controls).
std::wstring WindowText(HWND window) {
    wchar_t text[512] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &copied);
    return text;
}

TEST(TagsEndToEnd, TitleStatusKeysAndTextDialogOfATaggedFile) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(kQuiet));
    ASSERT_TRUE(testing_support::WriteFileBytes(
        player.File(L"tagged.wav"),
        WithChapters(WithInfo(StereoWav(3.0), {{"INAM", "Tagged Title"}, {"IART", "Some Artist"}, {"IPRD", "The Disc"},
                                               {"ICRD", "2001"}, {"IGNR", "Jazz"}, {"ICMT", "Fine"}}),
                     // Latin-1, and UTF-16 after a mark of two bytes that is neither FF FE nor FE FF.
                     {{2000, std::string("\0Closing", 8)},
                      {0, std::string("\0Opening", 8)},
                      {1000, std::string("\x01\xFE\xFEM\0i\0d\0d\0l\0e\0", 15)}})));
    ASSERT_TRUE(player.Start({player.File(L"tagged.wav")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    EXPECT_TRUE(Eventually([&] { return player.Title() == L"Quavelle - Some Artist - Tagged Title"; }))
        << std::string(player.Title().begin(), player.Title().end());

    player.PostCommand(CMD_PLAY_PAUSE);
    EXPECT_TRUE(StatusShows(player, 2, L"Paused | 1411 kbps")) << StatusPart(player, 2).c_str();
    EXPECT_EQ(StatusPart(player, 1), L"Vol: 100%");
    EXPECT_NE(StatusPart(player, 0).find(L" / 0:03"), std::wstring::npos);

    struct Key {
        int command;
        const char* expected;
    } keys[] = {
        {CMD_INFO_TITLE, "Some Artist - Tagged Title"}, {CMD_INFO_ARTIST, "Artist: Some Artist"},
        {CMD_INFO_ALBUM, "Album: The Disc"},            {CMD_INFO_YEAR, "Year: 2001"},
        {CMD_INFO_TRACK, "No track number"},            {CMD_INFO_GENRE, "Genre: Jazz"},
        {CMD_INFO_COMMENT, "Comment: Fine"},            {CMD_INFO_BITRATE, "1411 kbps, 44100 Hz, stereo"},
        {CMD_INFO_DURATION, "Duration: 3 seconds"},     {CMD_INFO_SOURCE, "Filename: tagged.wav"},
        {CMD_SPEAK_TOTAL, "0:03"},
    };
    for (const Key& key : keys) {
        std::string fresh = SaysAfter(player, key.command, key.expected);
        EXPECT_NE(fresh.find(key.expected), std::string::npos) << key.expected << " / said: " << fresh;
    }

    // Shift+2: the artist in the dialog, all of it selected; Escape closes it.
    // Shift+7 then Enter: the comment, the same way.
    struct Dialog {
        int command;
        const wchar_t* caption;
        const wchar_t* text;
        WPARAM closeKey;
    } dialogs[] = {{CMD_SHOW_ARTIST, L"Artist", L"Some Artist", VK_ESCAPE},
                   {CMD_SHOW_COMMENT, L"Comment", L"Fine", VK_RETURN}};
    for (const Dialog& d : dialogs) {
        player.PostCommand(d.command);
        HWND dialog = player.WaitForMessageBox(5000);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(WindowText(dialog), d.caption);
        HWND edit = GetDlgItem(dialog, 911);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(WindowText(edit), d.text);
        DWORD_PTR selection = 0;
        SendMessageTimeoutW(edit, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &selection);
        EXPECT_EQ(LOWORD(selection), 0);
        EXPECT_EQ(HIWORD(selection), wcslen(d.text));
        PostMessageW(edit, WM_KEYDOWN, d.closeKey, 0);
        EXPECT_TRUE(Eventually([&] { return !IsWindow(dialog); }, 5000)) << "dialog stays open";
    }

    // The chapter step comes after the 5-second step; the moves, paused.
    std::string fresh = SaysAfter(player, CMD_NEXT_SEEK_STEP, "Chapter");
    struct Move {
        int command;
        const char* expected;
    } moves[] = {
        {CMD_SEEK_FORWARD, "Chapter 2: Middle"}, {CMD_SEEK_FORWARD, "Chapter 3: Closing"},
        {CMD_SEEK_BACK, "Chapter 2: Middle"},    {CMD_SEEK_BACK, "Chapter 1: Opening"},
        {CMD_SEEK_BACK, "Beginning"},
    };
    for (const Move& move : moves) {
        fresh = SaysAfter(player, move.command, move.expected);
        EXPECT_NE(fresh.find(move.expected), std::string::npos) << move.expected << " / said: " << fresh;
    }
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
}

TEST(TagsEndToEnd, FileNameTitleFrenchTextsAndALongFile) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(std::string(kQuiet) + "[General]\r\nLanguage=fr\r\n"));
    // 75 minutes at 1000 Hz mono: about 9 MB.
    ASSERT_TRUE(testing_support::WriteFileBytes(
        player.File(L"long.wav"), testing_support::Pcm16Wav(1000, 1, 75 * 60 * 1000, [](uint32_t) { return 0; })));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"plain.wav"), StereoWav(2.0)));
    ASSERT_TRUE(player.Start({player.File(L"plain.wav")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    EXPECT_TRUE(Eventually([&] { return player.Title() == L"Quavelle - plain.wav"; }));
    std::string fresh = SaysAfter(player, CMD_INFO_ARTIST, "Aucun artiste");
    EXPECT_NE(fresh.find("Aucun artiste"), std::string::npos) << fresh;
    fresh = SaysAfter(player, CMD_INFO_TRACK, "Aucun num\xC3\xA9ro de piste");
    EXPECT_NE(fresh.find("Aucun num\xC3\xA9ro de piste"), std::string::npos) << fresh;

    // A second start hands the long file over; paused at 1:05.
    EXPECT_EQ(player.RunSecondInstance({player.File(L"long.wav")}), 0);
    EXPECT_TRUE(Eventually([&] { return player.Title() == L"Quavelle - long.wav"; }));
    player.PostCommand(CMD_PLAY_PAUSE);
    EXPECT_TRUE(StatusShows(player, 2, L"En pause | 16 kbps")) << StatusPart(player, 2).c_str();
    player.PostCommand(CMD_JUMP_TO_TIME);
    HWND jump = player.WaitForMessageBox(5000);
    ASSERT_NE(jump, nullptr);
    HWND edit = FindWindowExW(jump, nullptr, L"Edit", nullptr);
    ASSERT_NE(edit, nullptr);
    SetWindowTextW(edit, L"1:05");
    PostMessageW(jump, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(StatusShows(player, 0, L"1:05 / 1:15:00")) << StatusPart(player, 0).c_str();
    EXPECT_EQ(StatusPart(player, 1), L"Vol.: 100%");
    // One hour is singular.
    fresh = SaysAfter(player, CMD_INFO_DURATION, "Dur\xC3\xA9" "e : 1 heure, 15 minutes, 0 secondes");
    EXPECT_NE(fresh.find("Dur\xC3\xA9" "e : 1 heure, 15 minutes, 0 secondes"), std::string::npos) << fresh;
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
}

TEST(TagsEndToEnd, TrayRoundTripAndExitUnderADialog) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(kQuiet));
    ASSERT_TRUE(player.Start());
    HWND window = player.WaitForWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(StatusShows(player, 0, L"--:-- / --:--"));
    EXPECT_EQ(StatusPart(player, 1), L"Vol: 100%");
    EXPECT_EQ(StatusPart(player, 2), L"");
    EXPECT_EQ(player.Title(), L"Quavelle");

    auto visible = [&](bool shown) { return Eventually([&] { return bool(IsWindowVisible(window)) == shown; }, 5000); };
    player.PostCommand(CMD_HIDE_TO_TRAY);
    EXPECT_TRUE(visible(false));
    player.PostCommand(CMD_HIDE_TO_TRAY);  // twice: still one icon, still hidden
    EXPECT_TRUE(visible(false));
    PostMessageW(window, kTrayCallback, 1, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(visible(true));
    player.PostCommand(CMD_TOGGLE_WINDOW);
    EXPECT_TRUE(visible(false));
    player.PostCommand(CMD_TOGGLE_WINDOW);
    EXPECT_TRUE(visible(true));
    player.PostCommand(CMD_HIDE_TO_TRAY);
    EXPECT_TRUE(visible(false));
    player.PostCommand(CMD_TRAY_RESTORE);
    EXPECT_TRUE(visible(true));

    // Exit from the tray while the text dialog runs its modal loop: the
    // window comes back with the dialog, and nothing is destroyed.
    player.PostCommand(CMD_HIDE_TO_TRAY);
    EXPECT_TRUE(visible(false));
    player.PostCommand(CMD_SHOW_TITLE);
    HWND dialog = player.WaitForMessageBox(5000);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(WindowText(GetDlgItem(dialog, 911)), L"Nothing playing");
    player.PostCommand(CMD_TRAY_EXIT);
    EXPECT_TRUE(visible(true));
    Sleep(300);
    EXPECT_TRUE(player.Running());
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(IsWindow(dialog));
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(Eventually([&] { return !IsWindow(dialog); }, 5000));
    // Without a dialog, Exit ends the program through the full shutdown.
    player.PostCommand(CMD_TRAY_EXIT);
    EXPECT_EQ(player.WaitForExit(), 0);
}

// An endless WAV station with ICY metadata every kInterval bytes: "Band -
// First" in the first block, "Band - Second" from block kChange on, repeated
// every 20 blocks.
constexpr size_t kInterval = 16000;
constexpr int kChange = 60;

std::string IcyBlock(const std::string& text) {
    if (text.empty()) return std::string(1, '\0');
    std::string padded = text;
    padded.resize((text.size() + 15) / 16 * 16, '\0');
    return std::string(1, char(padded.size() / 16)) + padded;
}

// "/icy" answers with the status line of a SHOUTcast 1 server.
void Station(SOCKET client, const web_test::Request& request, web_test::WebServer& server) {
    const std::string status = request.path == "/icy" ? "ICY 200 OK" : "HTTP/1.0 200 OK";
    if (!web_test::WebServer::SendBytes(client, status + "\r\nContent-Type: audio/wav\r\nicy-name: Test Radio\r\n"
                                         "icy-br: 1411\r\nicy-metaint: " + std::to_string(kInterval) + "\r\n\r\n"))
        return;
    std::string audio = StereoWav(0.0).substr(0, 44);
    audio.replace(40, 4, Le32(0xFFFFFFFFu));
    audio.replace(4, 4, Le32(0xFFFFFFFFu));
    for (int block = 0; !server.Stopping(); ++block) {
        while (audio.size() < kInterval) audio += std::string(4000, '\0');
        std::string out = audio.substr(0, kInterval);
        audio.erase(0, kInterval);
        if (block == 0) out += IcyBlock("StreamTitle='Band - First';");
        else if (block >= kChange && (block - kChange) % 20 == 0) out += IcyBlock("StreamTitle='Band - Second';");
        else out += IcyBlock("");
        if (!web_test::WebServer::SendBytes(client, out)) return;
        Sleep(40);  // about real time: 16000 bytes are 90 ms of audio
    }
}

std::vector<std::string> SongHistory(const std::wstring& database) {
    std::vector<std::string> titles;
    sqlite3* db = nullptr;
    std::string path(database.begin(), database.end());
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT title FROM song_history ORDER BY id;", -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                titles.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(db);
    return titles;
}

TEST(TagsEndToEnd, AStationsNewTitleIsAnnouncedOnceKeptAndShown) {
    web_test::WebServer server(Station);
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    // The station is the playlist left by the last session.
    ASSERT_TRUE(player.WriteIni("[Playback]\r\nCheckForUpdates=0\r\nRememberState=1\r\n[Speech]\r\nTrackChange=1\r\n"
                                "[State]\r\nTrackCount=1\r\nCurrentTrack=0\r\n[Playlist]\r\nTrack0=" +
                                server.Url("/live") + "\r\n"));
    ASSERT_TRUE(player.Start());
    ASSERT_NE(player.WaitForWindow(), nullptr);
    EXPECT_TRUE(Eventually([&] { return player.Title() == L"Quavelle - Band - First"; }, 15000));
    EXPECT_TRUE(StatusShows(player, 0, L"--:-- / --:--"));
    EXPECT_TRUE(StatusShows(player, 2, L"Playing | 1411 kbps")) << StatusPart(player, 2).c_str();
    EXPECT_TRUE(Eventually([&] { return player.Title() == L"Quavelle - Band - Second"; }, 20000));
    Sleep(4500);  // two more repeats of the same title
    std::string spoken = player.SpeechLog();
    EXPECT_EQ(Count(spoken, "Band - Second"), 1u) << spoken;
    // The opened station's title, said by its announcement, is not said
    // again when its first metadata block arrives.
    EXPECT_EQ(Count(spoken, "Band - First"), 1u) << spoken;
    std::string fresh = SaysAfter(player, CMD_INFO_ALBUM, "Station: Test Radio");
    EXPECT_NE(fresh.find("Station: Test Radio"), std::string::npos) << fresh;
    fresh = SaysAfter(player, CMD_INFO_DURATION, "Live stream");
    EXPECT_NE(fresh.find("Live stream"), std::string::npos) << fresh;
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
    std::vector<std::string> history = SongHistory(player.File(L"Quavelle.db"));
    EXPECT_EQ(std::count(history.begin(), history.end(), "Band - Second"), 1) << history.size();
    EXPECT_EQ(std::count(history.begin(), history.end(), "Band - First"), 1) << history.size();
}

// The same station behind a SHOUTcast 1 server's "ICY 200 OK": its name
// and titles are known and spoken as with an HTTP/1.0 answer.
TEST(TagsEndToEnd, AStationAnsweringIcy200OkHasItsTitlesSpoken) {
    web_test::WebServer server(Station);
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(std::string(kQuiet) + "[Speech]\r\nTrackChange=1\r\n"));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"icy.m3u"), server.Url("/icy") + "\r\n"));
    ASSERT_TRUE(player.Start({player.File(L"icy.m3u")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    EXPECT_TRUE(Eventually([&] { return player.Title() == L"Quavelle - Band - First"; }, 15000)) << player.Title();
    EXPECT_TRUE(Eventually([&] { return Count(player.SpeechLog(), "Band - Second") == 1; }, 20000)) << player.SpeechLog();
    std::string fresh = SaysAfter(player, CMD_INFO_ALBUM, "Station: Test Radio");
    EXPECT_NE(fresh.find("Station: Test Radio"), std::string::npos) << fresh;
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
}

// An HLS recording (its playlist ends with #EXT-X-ENDLIST) is no live
// stream: it has its length, shown and said. Nine one-second ADTS segments,
// the engine tests' three cut by the native ffmpeg, each thrice.
TEST(TagsEndToEnd, AnHlsRecordingHasItsLength) {
    web_test::WebServer server;
    ASSERT_TRUE(server.Ready()) << server.Error();
    std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    for (int n = 0; n < 3; ++n) {
        const std::wstring fixture = testing_support::BuildDir() + L"\\tests\\platform_bass\\fixtures\\hls" +
                                     std::to_wstring(n) + L".aac";
        server.Route("/hls" + std::to_string(n) + ".aac",
                     web_test::Bytes(testing_support::ReadFileBytes(fixture), "audio/aac"));
    }
    for (int i = 0; i < 9; ++i) playlist += "#EXTINF:1.0,\nhls" + std::to_string(i % 3) + ".aac\n";
    server.Route("/recording.m3u8", web_test::Text(200, playlist + "#EXT-X-ENDLIST\n", "application/vnd.apple.mpegurl"));
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(kQuiet));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"hls.m3u"), server.Url("/recording.m3u8") + "\r\n"));
    ASSERT_TRUE(player.Start({player.File(L"hls.m3u")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    ASSERT_TRUE(Eventually([&] { return StatusPart(player, 2).rfind(L"Playing", 0) == 0; }))
        << StatusPart(player, 2).c_str();
    const std::string duration = SaysAfter(player, CMD_INFO_DURATION, "Duration: 9 seconds");
    EXPECT_NE(duration.find("Duration: 9 seconds"), std::string::npos) << duration;
    EXPECT_TRUE(Eventually([&] {
        const std::wstring time = StatusPart(player, 0);
        return time.size() > 6 && time.compare(time.size() - 6, 6, L"/ 0:09") == 0;
    }, 5000)) << StatusPart(player, 0).c_str();
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
}

// Network streams that stop before their end. A station's body is 3 s of
// WAV audio sent at once; then "/closes" closes the connection, "/stalls"
// keeps it open and sends nothing more. "/cut.wav" declares 10 s and ends
// after 3; "/whole.wav" is 2 s, all of it.
void StoppingServer(SOCKET client, const web_test::Request& request, web_test::WebServer& server) {
    const std::string audio = StereoWav(3.0).substr(44);
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\n";
    std::string body;
    if (request.path == "/cut.wav") {
        const std::string file = StereoWav(10.0);
        head += "Content-Length: " + std::to_string(file.size()) + "\r\n";
        body = file.substr(0, 44 + audio.size());
    } else if (request.path == "/whole.wav") {
        body = StereoWav(2.0);
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    } else {
        body = StereoWav(0.0).substr(0, 44);
        body.replace(40, 4, Le32(0xFFFFFFFFu));
        body.replace(4, 4, Le32(0xFFFFFFFFu));
        body += audio;
    }
    if (!web_test::WebServer::SendBytes(client, head + "\r\n" + body)) return;
    if (request.path == "/stalls")
        while (!server.Stopping()) Sleep(50);
}

constexpr char kClosedText[] = "Stream ended: the server closed the connection";
constexpr char kCutText[] = "Stream cut short: the server stopped before the end of the file";

TEST(TagsEndToEnd, ANetworkStreamThatEndsBeforeItsEndIsSaidOnceAndShown) {
    web_test::WebServer server(StoppingServer);
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(kQuiet));
    // A file cut short, a whole one, then a station that closes, the last entry.
    ASSERT_TRUE(testing_support::WriteFileBytes(
        player.File(L"stops.m3u"),
        server.Url("/cut.wav") + "\r\n" + server.Url("/whole.wav") + "\r\n" + server.Url("/closes") + "\r\n"));
    ASSERT_TRUE(player.Start({player.File(L"stops.m3u")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    EXPECT_TRUE(Eventually([&] { return Count(player.SpeechLog(), kCutText) == 1; }, 20000)) << player.SpeechLog();
    EXPECT_TRUE(Eventually([&] { return Count(player.SpeechLog(), kClosedText) == 1; }, 30000)) << player.SpeechLog();
    // Shown after the state until another item opens.
    EXPECT_TRUE(Eventually([&] { return StatusPart(player, 2).find(L"Stream ended: the server closed the connection") !=
                                        std::wstring::npos; }, 5000))
        << StatusPart(player, 2).c_str();
    Sleep(1000);
    const std::string spoken = player.SpeechLog();
    EXPECT_EQ(Count(spoken, kCutText), 1u) << spoken;     // the whole file said nothing of its own
    EXPECT_EQ(Count(spoken, kClosedText), 1u) << spoken;
    EXPECT_EQ(Count(spoken, "Stream stalled"), 0u) << spoken;
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
}

// A station that keeps its connection but sends nothing more: said once the
// player's network time-out (30 s) has passed, here in French.
TEST(TagsEndToEnd, AStationThatStallsPastTheNetworkTimeOutIsSaidOnceAndShown) {
    web_test::WebServer server(StoppingServer);
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(std::string(kQuiet) + "[General]\r\nLanguage=fr\r\n"));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"stalls.m3u"), server.Url("/stalls") + "\r\n"));
    ASSERT_TRUE(player.Start({player.File(L"stalls.m3u")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    const std::string stalled = "Flux bloqu\xC3\xA9 : le serveur n'envoie plus de donn\xC3\xA9" "es";
    EXPECT_TRUE(Eventually([&] { return Count(player.SpeechLog(), stalled) == 1; }, 60000)) << player.SpeechLog();
    EXPECT_TRUE(Eventually([&] { return StatusPart(player, 2).find(L"Flux bloqu\u00e9") != std::wstring::npos; }, 5000))
        << StatusPart(player, 2).size();
    Sleep(1500);
    EXPECT_EQ(Count(player.SpeechLog(), stalled), 1u) << player.SpeechLog();
    EXPECT_EQ(Count(player.SpeechLog(), "Flux termin"), 0u) << player.SpeechLog();
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
}

// Accepts and answers only once the test lets it: an address that connects.
std::atomic<bool> AnswerNow{false};
void AnswersWhenLet(SOCKET client, const web_test::Request& request, web_test::WebServer& server) {
    while (!AnswerNow.load() && !server.Stopping()) Sleep(20);
    if (!server.Stopping()) Station(client, request, server);
}

// While an address connects nothing plays: the title and the status bar name
// it with the state "Connecting" (in French too), the title key says so, and
// a connect that takes longer than a second is said once.
TEST(TagsEndToEnd, AnAddressThatConnectsIsNamedWithTheStateConnecting) {
    web_test::WebServer server(AnswersWhenLet);
    for (const bool french : {false, true}) {
        SCOPED_TRACE(french ? "French" : "English");
        AnswerNow = false;
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        // A hand-over right after the start would join the playlist instead.
        ASSERT_TRUE(player.WriteIni(std::string(kQuiet) + "[Advanced]\r\nDisableBatchDelay=1\r\n" +
                                    (french ? "[General]\r\nLanguage=fr\r\n" : "")));
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"song.wav"), StereoWav(30.0)));
        const std::string url = server.Url("/radio");
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"radio.m3u"), url + "\r\n"));
        ASSERT_TRUE(player.Start({player.File(L"song.wav")}));
        ASSERT_NE(player.WaitForWindow(), nullptr);
        ASSERT_TRUE(StatusShows(player, 2, french ? L"Lecture | 1411 kbps" : L"Playing | 1411 kbps"))
            << StatusPart(player, 2).c_str();
        ASSERT_EQ(player.SendCopyDataPath(1, player.File(L"radio.m3u")), TRUE);
        const std::wstring address(url.begin(), url.end());
        EXPECT_TRUE(StatusShows(player, 2, french ? L"Connexion" : L"Connecting")) << StatusPart(player, 2).c_str();
        EXPECT_EQ(StatusPart(player, 0), L"--:-- / --:--");
        EXPECT_TRUE(Eventually([&] { return player.Title() == L"Quavelle - " + address; }))
            << StatusPart(player, 2).size();
        const std::string connecting = french ? "Connexion" : "Connecting";
        EXPECT_TRUE(Eventually([&] { return Count(player.SpeechLog(), connecting) >= 1; }, 5000)) << player.SpeechLog();
        const std::string key = SaysAfter(player, CMD_INFO_TITLE, (french ? "Connexion \xC3\xA0 " : "Connecting to ") + url);
        EXPECT_NE(key.find((french ? "Connexion \xC3\xA0 " : "Connecting to ") + url), std::string::npos) << key;
        Sleep(1500);
        EXPECT_EQ(Count(player.SpeechLog(), connecting), 2u) << "said once, and once by the key: " << player.SpeechLog();
        // Next is ignored while the entry connects, and says why.
        const std::string still = french ? "Connexion en cours" : "Still connecting";
        const std::string next = SaysAfter(player, CMD_NEXT, still);
        EXPECT_NE(next.find(still), std::string::npos) << next;
        AnswerNow = true;
        EXPECT_TRUE(StatusShows(player, 2, french ? L"Lecture | 1411 kbps" : L"Playing | 1411 kbps"))
            << StatusPart(player, 2).c_str();
        player.Close();
        EXPECT_EQ(player.WaitForExit(), 0);
    }
}

} // namespace
