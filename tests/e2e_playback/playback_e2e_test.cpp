// The player started with files: failing files and their boxes, a file no
// tempo stage takes opened while the window is created, what the track
// announcement says of an ID3v1 tag, the end of a track advancing as the
// settings say (seen in the state the player saves when it ends), and a
// station whose host never answers, which never holds the window, and a
// MIDI file without a SoundFont and with a large one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <map>
#include <string>

#include <windows.h>
#include <winternl.h>

#include "resources/command_ids.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"
#include "tests/support/web/web_server.h"

using testing_support::PlayerHarness;
using testing_support::PollFor;

namespace {

// A mono 16-bit 22050 Hz sine.
std::string SineWav(double seconds) { return testing_support::MonoSineWav(seconds, 22050, 12000, 0.125); }

const char kQuietStart[] = "[Playback]\r\nCheckForUpdates=0\r\n";

// A 128-byte ID3v1 tag with a title and an artist (Latin-1 bytes).
std::string Id3v1Tag(const std::string& title, const std::string& artist) {
    std::string tag(128, '\0');
    tag.replace(0, 3, "TAG");
    tag.replace(3, title.size(), title);
    tag.replace(33, artist.size(), artist);
    tag[127] = static_cast<char>(255);  // no genre
    return tag;
}

// A stereo 16-bit sine at `rate` Hz.
std::string StereoSineWav(double seconds, std::uint32_t rate) {
    return testing_support::Pcm16Wav(rate, 2, static_cast<std::uint32_t>(seconds * rate), [rate](std::uint32_t i) {
        return static_cast<std::int16_t>(8000.0 * std::sin(6.283185307179586 * 440.0 * i / rate));
    });
}

TEST(PlaybackEndToEnd, AFailingSoleFileIsBoxedWhileFailingEntriesOfAListAreSkippedQuietly) {
    {
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        ASSERT_TRUE(player.WriteIni(kQuietStart));
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"bad.wav"), "this is not audio at all"));
        ASSERT_TRUE(player.Start({player.File(L"bad.wav")}));
        // The first item opens while the window is being created: the box
        // comes before the window is shown.
        HWND box = player.WaitForMessageBox(20000);
        ASSERT_NE(box, nullptr);
        std::wstring text = PlayerHarness::MessageBoxText(box);
        EXPECT_NE(text.find(L"Cannot play file:"), std::wstring::npos) << text;
        EXPECT_NE(text.find(L"bad.wav"), std::wstring::npos) << text;
        PlayerHarness::PressOk(box);
        ASSERT_NE(player.WaitForWindow(), nullptr);
        player.Close();
        EXPECT_EQ(player.WaitForExit(), 0);
    }
    {
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        ASSERT_TRUE(player.WriteIni(kQuietStart));
        std::vector<std::wstring> files;
        for (const wchar_t* name : {L"bad1.wav", L"bad2.wav", L"bad3.wav"}) {
            ASSERT_TRUE(testing_support::WriteFileBytes(player.File(name), "not audio"));
            files.push_back(player.File(name));
        }
        ASSERT_TRUE(player.Start(files));
        ASSERT_NE(player.WaitForWindow(), nullptr);
        EXPECT_EQ(player.WaitForMessageBox(4000), nullptr);
        EXPECT_TRUE(player.Ping());
        player.Close();
        EXPECT_EQ(player.WaitForExit(), 0);
    }
}

// A 384 kHz file given at start is opened while the window is being created:
// it is refused with its reason, and the player comes up and answers.
TEST(PlaybackEndToEnd, AFileNoTempoStageTakesIsRefusedWhileThePlayerStarts) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(kQuietStart));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"high.wav"), StereoSineWav(0.2, 384000)));
    ASSERT_TRUE(player.Start({player.File(L"high.wav")}));
    HWND box = player.WaitForMessageBox(20000);
    ASSERT_NE(box, nullptr);
    std::wstring text = PlayerHarness::MessageBoxText(box);
    EXPECT_NE(text.find(L"high.wav"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"Sample rate 384000 Hz is not supported"), std::wstring::npos) << text;
    PlayerHarness::PressOk(box);
    ASSERT_NE(player.WaitForWindow(), nullptr);
    EXPECT_TRUE(player.Ping());
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
}

// The track change is announced from the ID3v1 tag with its accents intact.
TEST(PlaybackEndToEnd, Latin1TagsAreAnnouncedIntact) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(std::string(kQuietStart) + "[Speech]\r\nTrackChange=1\r\n"));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"cafe.wav"),
                                                SineWav(2.0) + Id3v1Tag("Caf\xe9 cr\xe8me", "Zo\xe9")));
    ASSERT_TRUE(player.Start({player.File(L"cafe.wav")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    const std::string expected = "Zo\xc3\xa9 - Caf\xc3\xa9 cr\xc3\xa8me";  // UTF-8
    std::string spoken;
    for (int i = 0; i < 100 && spoken.find(expected) == std::string::npos; ++i) {
        Sleep(100);
        spoken = player.SpeechLog();
    }
    EXPECT_NE(spoken.find(expected), std::string::npos) << spoken;
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
}

TEST(PlaybackEndToEnd, TheEndOfATrackOpensTheNextPlayingOrPausedAsAutoAdvanceSays) {
    struct Case {
        const char* autoAdvance;
        bool nextPlays;
    } cases[] = {{"1", true}, {"0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoAdvance);
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        std::string ini = std::string("[Playback]\r\nCheckForUpdates=0\r\nRememberState=1\r\nAutoAdvance=") +
                          c.autoAdvance + "\r\n[Speech]\r\nTrackChange=1\r\n";
        ASSERT_TRUE(player.WriteIni(ini));
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"short.wav"), SineWav(0.3)));
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"long.wav"), SineWav(10.0)));
        ASSERT_TRUE(player.Start({player.File(L"short.wav"), player.File(L"long.wav")}));
        ASSERT_NE(player.WaitForWindow(), nullptr);
        Sleep(3000);  // the short file ends after 0.3 s; the long one then plays (or waits)
        EXPECT_TRUE(player.Ping());
        player.Close();
        ASSERT_EQ(player.WaitForExit(), 0);
        EXPECT_EQ(player.IniValue(L"State", L"CurrentTrack"), L"1");
        double position = std::wcstod(player.IniValue(L"State", L"LastPosition", L"-1").c_str(), nullptr);
        if (c.nextPlays) {
            EXPECT_GT(position, 1.0);
        } else {
            EXPECT_GE(position, 0.0);
            EXPECT_LT(position, 0.5);
        }
        // With the screen-reader fake in place, both tracks were announced.
        std::string spoken = player.SpeechLog();
        if (!spoken.empty()) {
            EXPECT_NE(spoken.find("short.wav"), std::string::npos) << spoken;
            EXPECT_NE(spoken.find("long.wav"), std::string::npos) << spoken;
        }
    }
}

// The window answers each message within `answerMs`, again and again for
// `forMs`, while it waits for something (a station whose host accepts and
// never answers, a font's samples).
bool AnswersWhileItWaits(HWND window, DWORD forMs, DWORD answerMs = 2000) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < forMs) {
        const DWORD sent = GetTickCount();
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, answerMs, &result)) return false;
        if (GetTickCount() - sent >= answerMs) return false;
        Sleep(200);
    }
    return true;
}

// A playlist of one station whose host never answers (the connection gives
// up only after 30 s): the window answers all the while, and a stop, a file
// handed over meanwhile, or closing the player wins at once.
TEST(PlaybackEndToEnd, AStationThatNeverAnswersNeverHoldsTheWindow) {
    web_test::WebServer server;
    ASSERT_TRUE(server.Ready()) << server.Error();
    web_test::Response silent;
    silent.behaviour = web_test::Behaviour::NoAnswer;
    server.Route("/station", silent);
    enum class Then { Stop, OpenFile, Close };
    struct Case {
        const char* what;
        Then then;
    } cases[] = {{"stop", Then::Stop}, {"a file handed over", Then::OpenFile}, {"closing", Then::Close}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.ClearRequests();
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        ASSERT_TRUE(player.WriteIni(std::string(kQuietStart) + "ShowTitleInWindow=1\r\n"));
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"station.m3u"), server.Url("/station") + "\r\n"));
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"song.wav"), SineWav(20.0)));
        ASSERT_TRUE(player.Start({player.File(L"station.m3u")}));
        HWND window = player.WaitForWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(PollFor([&] { return !server.RequestsTo("/station").empty(); }, 10000));
        EXPECT_TRUE(AnswersWhileItWaits(window, 3000));
        // Play while the station starts is a second request: ignored.
        ASSERT_TRUE(player.PostCommand(CMD_PLAY));
        EXPECT_TRUE(AnswersWhileItWaits(window, 1000));
        EXPECT_EQ(server.RequestsTo("/station").size(), 1u);

        const DWORD acted = GetTickCount();
        if (c.then == Then::Stop) {
            // Stopped, the station is no longer starting: Play asks for it anew.
            ASSERT_TRUE(player.PostCommand(CMD_STOP));
            ASSERT_TRUE(player.PostCommand(CMD_PLAY));
            EXPECT_TRUE(PollFor([&] { return server.RequestsTo("/station").size() == 2; }, 5000));
            EXPECT_TRUE(AnswersWhileItWaits(window, 1000));
        } else if (c.then == Then::OpenFile) {
            EXPECT_EQ(player.RunSecondInstance({player.File(L"song.wav")}), 0);
            EXPECT_TRUE(PollFor([&] { return player.Title() == L"Quavelle - song.wav"; }, 10000)) << player.Title();
            EXPECT_TRUE(AnswersWhileItWaits(window, 1000));
        }
        EXPECT_EQ(player.WaitForMessageBox(500), nullptr);
        player.Close();
        EXPECT_EQ(player.WaitForExit(15000), 0);
        // Well before the station's own time-out would have ended it.
        EXPECT_LT(GetTickCount() - acted, 15000u);
    }
}

// A MIDI file of one note on the piano, one second long.
std::string OneNoteMidi() {
    const std::string track = std::string("\x00\xC0\x00\x00\x90\x45\x64\x87\x40\x80\x45\x00\x00\xFF\x2F\x00", 16);
    return std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0MTrk", 18) + std::string("\x00\x00\x00", 3) +
           char(track.size()) + track;
}

// Without a SoundFont, a MIDI file is refused with the reason: the font.
TEST(PlaybackEndToEnd, AMidiFileWithoutASoundFontNamesTheMissingFont) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(kQuietStart));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"tune.mid"), OneNoteMidi()));
    ASSERT_TRUE(player.Start({player.File(L"tune.mid")}));
    HWND box = player.WaitForMessageBox(20000);
    ASSERT_NE(box, nullptr);
    const std::wstring text = PlayerHarness::MessageBoxText(box);
    EXPECT_NE(text.find(L"tune.mid"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"No SoundFont is set for MIDI files."), std::wstring::npos) << text;
    PlayerHarness::PressOk(box);
    ASSERT_NE(player.WaitForWindow(), nullptr);
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
}

// With Debian's 141 MB General MIDI font set (installed by
// scripts/install-packages.sh), the window answers within a second from the
// moment it appears while the font's samples load, and a MIDI file given at
// start opens and plays, through every tempo algorithm (Speedy's and the
// stretch engine's stages decode their source on the mixing thread alone).
TEST(PlaybackEndToEnd, TheWindowAnswersWhileALargeSoundFontLoads) {
    const std::wstring font = testing_support::WindowsPathFromUnix("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    ASSERT_NE(GetFileAttributesW(font.c_str()), INVALID_FILE_ATTRIBUTES) << "fluid-soundfont-gm is not installed";
    std::string fontUtf8(font.begin(), font.end());
    for (int algorithm : {0, 1, 2}) {
        SCOPED_TRACE(algorithm);
        PlayerHarness player;
        ASSERT_TRUE(player.Ready());
        ASSERT_TRUE(player.WriteIni(std::string(kQuietStart) + "ShowTitleInWindow=1\r\n[Advanced]\r\nTempoAlgorithm=" +
                                    std::to_string(algorithm) + "\r\n[MIDI]\r\nSoundFont=" + fontUtf8 + "\r\n"));
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"tune.mid"), OneNoteMidi()));
        ASSERT_TRUE(player.Start({player.File(L"tune.mid")}));
        HWND window = player.WaitForWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(AnswersWhileItWaits(window, 3000, 1000));
        // The first item opens once the start's workers are done.
        EXPECT_TRUE(PollFor([&] { return player.Title() == L"Quavelle - tune.mid"; }, 20000));
        EXPECT_TRUE(AnswersWhileItWaits(window, 1000, 1000));
        EXPECT_EQ(player.WaitForMessageBox(500), nullptr);
        player.Close();
        EXPECT_EQ(player.WaitForExit(), 0);
    }
}

// The handles of another process by kind ("Event", "Thread", ...): each
// possible handle value is copied into this process and asked its kind
// (Wine's GetProcessHandleCount answers 0).
std::map<std::wstring, int> HandlesOfProcessByKind(DWORD processId) {
    using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    std::map<std::wstring, int> kinds;
    HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, processId);
    if (!process) return kinds;
    alignas(8) unsigned char buffer[1024];
    for (uintptr_t value = 4; value < (1u << 16); value += 4) {
        HANDLE copy = nullptr;
        if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            continue;
        std::wstring kind = L"?";
        ULONG length = 0;
        if (query && query(copy, 2, buffer, sizeof(buffer), &length) >= 0) {
            const UNICODE_STRING* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
            kind.assign(name->Buffer, name->Length / sizeof(wchar_t));
        }
        CloseHandle(copy);
        ++kinds[kind];
    }
    CloseHandle(process);
    return kinds;
}

// Every track change and seek in the player makes a stream with its locks,
// its tags, a tempo stage and syncs, and the window's status refresh takes
// the stream's lock while the mixing thread holds it: a lock that made an
// event for that wait and was not given back whole leaked one a change or
// so. 200 changes and seeks leave the events and threads where they were.
// Room for one stays, for what Wine itself may make on a first wait (its
// sound driver's or thread pool's locks, made once); the leak showed as 3 to
// 7 over these 200 changes. Those made once come some way into a run, up to
// two events (800 and 2 400 changes made no more than 200 did): the count
// starts after as many changes as it then watches.
TEST(PlaybackEndToEnd, TwoHundredTrackChangesAndSeeksLeaveThePlayersHandlesWhereTheyWere) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(kQuietStart));
    std::vector<std::wstring> files;
    for (const wchar_t* name : {L"one.wav", L"two.wav", L"three.wav"}) {
        ASSERT_TRUE(testing_support::WriteFileBytes(player.File(name), StereoSineWav(4.0, 44100)));
        files.push_back(player.File(name));
    }
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"four.wav"), SineWav(4.0)));
    files.push_back(player.File(L"four.wav"));
    ASSERT_TRUE(player.Start(files));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    auto changes = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // Next and Previous in turn: the list never runs out.
            player.PostCommand(i % 2 ? CMD_PREVIOUS : CMD_NEXT);
            // Seeks take the stream's lock from the window's thread, as
            // the status refresh does, while the mixing thread may hold it.
            for (int command : {CMD_SEEK_FORWARD, CMD_SEEK_BACK, CMD_SEEK_FORWARD, CMD_SEEK_BACK})
                player.PostCommand(command);
            if (!player.Ping()) return false;
            Sleep(100);  // a status refresh or so on each stream
        }
        return true;
    };
    ASSERT_TRUE(changes(200));  // the first ones start what stays for the run
    Sleep(1500);
    std::map<std::wstring, int> before = HandlesOfProcessByKind(player.ProcessId());
    ASSERT_TRUE(changes(200));
    Sleep(1500);
    std::map<std::wstring, int> after = HandlesOfProcessByKind(player.ProcessId());
    std::string counts;
    for (auto& [kind, n] : after)
        counts += std::string(kind.begin(), kind.end()) + " " + std::to_string(before[kind]) + " -> " +
                  std::to_string(n) + "; ";
    EXPECT_GT(before[L"Thread"], 0) << "no handle of the player could be found: the count says nothing";
    EXPECT_LE(after[L"Event"], before[L"Event"] + 1) << counts;
    EXPECT_LE(after[L"Thread"], before[L"Thread"] + 1) << counts;
    std::printf("handles: %s\n", counts.c_str());
    EXPECT_TRUE(player.Ping());
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
}

}  // namespace
