// Hostile files in the running player: playlists of paths with thousands of
// parts, damaged WAV files, ID3v2 tags of 100 000 frames and a 20 MiB title,
// a playlist whose files vanish while it plays. Each must leave the window
// answering (a message round trip within 2 s while the file is read and
// opened) and the player running.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "resources/command_ids.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"

using testing_support::PlayerHarness;
using testing_support::WriteFileBytes;

namespace {

// Handed-over files play at once, without the batching delay.
const char kIni[] = "[Playback]\r\nCheckForUpdates=0\r\n[Advanced]\r\nDisableBatchDelay=1\r\n";

// Longest text the player puts in its window title and speech.
constexpr size_t kShownLimit = 4096;
// Longest text of the text dialog's field (line breaks added included).
constexpr size_t kFieldLimit = 32767;

std::string Repeat(const std::string& part, int times) {
    std::string out;
    out.reserve(part.size() * size_t(times));
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

std::string Be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Synchsafe(uint32_t v) {
    return std::string{char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}

// An ID3v2.3 tag of these frames.
std::string Id3v2Tag(const std::string& frames) {
    return std::string("ID3\x03\0\0", 6) + Synchsafe(uint32_t(frames.size())) + frames;
}
std::string Id3Frame(const char* id, const std::string& body) {
    return std::string(id, 4) + Be32(uint32_t(body.size())) + std::string(2, '\0') + body;
}

// MPEG-1 layer III frames at 128 kbit/s and 44100 Hz whose side information
// is all zero: silence that decodes (26 ms a frame).
std::string SilentMp3Frames(int count) {
    std::string frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    return Repeat(frame, count);
}

// About `bytes` of 16-bit stereo noise as a WAV file; noise holds the
// byte pairs that look like MPEG frame headers, as real recordings do.
std::string NoiseWav(size_t bytes) {
    uint32_t state = 12345;
    return testing_support::Pcm16Wav(44100, 2, uint32_t(bytes / 4), [&](uint32_t) {
        state = state * 1103515245u + 12345u;
        return int16_t(int((state >> 16) % 24000) - 12000);
    });
}

// Sends messages to the player's window, each answered within 2 s, until
// `done` holds; fails when one is not answered in time, the player ends or
// `done` never holds within timeoutMs.
::testing::AssertionResult AnswersUntil(PlayerHarness& player, const std::function<bool()>& done,
                                        DWORD timeoutMs = 30000) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (!player.Running()) return ::testing::AssertionFailure() << "the player ended";
        DWORD_PTR result = 0;
        const ULONGLONG asked = GetTickCount64();
        if (!SendMessageTimeoutW(player.Window(), WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result)) {
            const bool late = SendMessageTimeoutW(player.Window(), WM_NULL, 0, 0, SMTO_NORMAL, 120000, &result);
            return ::testing::AssertionFailure() << "the window did not answer within 2 s ("
                                                 << (late ? "it did " + std::to_string(GetTickCount64() - asked) +
                                                                " ms after the question"
                                                          : std::string("not within two minutes"))
                                                 << ")";
        }
        if (done()) return ::testing::AssertionSuccess();
        if (GetTickCount64() >= end) return ::testing::AssertionFailure() << "the awaited state never came";
        Sleep(100);
    }
}

// The length of a window's text, read across processes.
size_t TextLength(HWND window) {
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 5000, &length);
    return size_t(length);
}

HWND BoxOfPlayer(PlayerHarness& player) { return player.WaitForMessageBox(0); }

// A closed box or dialog is gone once the player's thread has ended it.
bool Gone(HWND box) {
    for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(100);
    return !IsWindow(box);
}

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(player.Ready());
        ASSERT_TRUE(player.WriteIni(kIni));
    }
    void TearDown() override {
        if (!player.Running()) return;
        player.Close();
        EXPECT_EQ(player.WaitForExit(), 0);
    }
    // Hands a file to the running player as a second start would.
    void HandOver(const std::wstring& path) { ASSERT_EQ(player.SendCopyDataPath(1, path), TRUE) << "hand-over refused"; }
    bool TitleIs(const std::wstring& title) { return player.Title() == title; }
    // Waits for the error box of an open and closes it; its text.
    std::wstring ErrorBoxText() {
        HWND box = nullptr;
        EXPECT_TRUE(AnswersUntil(player, [&] { return (box = BoxOfPlayer(player)) != nullptr; }));
        if (!box) return L"<no box>";
        std::wstring text = PlayerHarness::MessageBoxText(box);
        PlayerHarness::PressOk(box);
        EXPECT_TRUE(Gone(box));
        EXPECT_TRUE(AnswersUntil(player, [] { return true; }));
        return text;
    }

    PlayerHarness player;
};

TEST_F(HostileFiles, PathsOfThousandsOfPartsInAPlaylistAtStartAndHandedOver) {
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(player.File(L"first.wav")));
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(player.File(L"second.wav")));
    // 2000 folders deep, absolute and relative; one past the system's limit
    // of 32 767 characters. The playable file comes last: the others fail
    // silently in a playlist of several.
    const std::string deep = "Z:\\" + Repeat("b\\", 2000) + "x.mp3\r\n" + Repeat("b/", 2000) + "x.mp3\r\n" +
                             "Z:\\" + Repeat("b\\", 17000) + "x.mp3\r\n";
    ASSERT_TRUE(WriteFileBytes(player.File(L"deep.m3u"), deep + "first.wav\r\n"));
    ASSERT_TRUE(WriteFileBytes(player.File(L"deep2.m3u"), deep + "second.wav\r\n"));
    ASSERT_TRUE(WriteFileBytes(player.File(L"toolong.m3u"), "Z:\\" + Repeat("b\\", 17000) + "x.mp3\r\n"));

    ASSERT_TRUE(player.Start({player.File(L"deep.m3u")}));
    ASSERT_NE(player.WaitForWindow(), nullptr) << "no window: the player ended with " << player.WaitForExit(0);
    EXPECT_TRUE(AnswersUntil(player, [&] { return TitleIs(L"Quavelle - first.wav"); })) << player.Title().c_str();

    // A second start hands the playlist over and ends; the running player
    // goes on to the playable entry.
    EXPECT_EQ(player.RunSecondInstance({player.File(L"deep2.m3u")}), 0);
    EXPECT_TRUE(AnswersUntil(player, [&] { return TitleIs(L"Quavelle - second.wav"); })) << player.Title().c_str();

    // Alone in its playlist, the over-long path gets the usual box.
    HandOver(player.File(L"toolong.m3u"));
    EXPECT_EQ(ErrorBoxText(), L"Cannot play file:\nx.mp3\n\nCould not open the file.");
}

TEST_F(HostileFiles, DamagedWavFilesOf21MegabytesAreRefusedWhileTheWindowAnswers) {
    const std::string wav = NoiseWav(21u << 20);
    std::string damagedId = wav;
    damagedId.replace(36, 4, std::string("dat\0", 4));
    std::string randomHeader = wav;
    uint32_t state = 777;
    for (size_t i = 4; i < 68; ++i) {
        state = state * 1103515245u + 12345u;
        randomHeader[i] = char(state >> 16);
    }
    struct Case {
        const wchar_t* name;
        const std::string* bytes;
    } cases[] = {{L"damaged-id.wav", &damagedId}, {L"random-header.wav", &randomHeader}};
    ASSERT_TRUE(player.Start());
    ASSERT_NE(player.WaitForWindow(), nullptr);
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileBytes(player.File(c.name), *c.bytes));
        HandOver(player.File(c.name));
        EXPECT_EQ(ErrorBoxText(), std::wstring(L"Cannot play file:\n") + c.name + L"\n\nUnsupported file format.")
            << c.name;
    }
}

// The text dialog is for reading and copying long comments: it shows the
// whole comment, all of it selected, while the window title and speech keep
// to their few thousand characters.
TEST_F(HostileFiles, ALongCommentIsShownWholeInTheTextDialog) {
    std::string comment;
    for (int i = 0; comment.size() < 30000; ++i) comment += "Line " + std::to_string(i) + " of the show notes.\r\n";
    ASSERT_TRUE(WriteFileBytes(player.File(L"notes.mp3"),
                               Id3v2Tag(Id3Frame("COMM", std::string("\0eng\0", 5) + comment)) + SilentMp3Frames(100)));
    ASSERT_TRUE(player.Start());
    ASSERT_NE(player.WaitForWindow(), nullptr);
    HandOver(player.File(L"notes.mp3"));
    EXPECT_TRUE(AnswersUntil(player, [&] { return TitleIs(L"Quavelle - notes.mp3"); })) << player.Title().c_str();
    player.PostCommand(CMD_SHOW_COMMENT);
    HWND dialog = nullptr;
    ASSERT_TRUE(AnswersUntil(player, [&] { return (dialog = BoxOfPlayer(player)) != nullptr; }));
    HWND edit = GetDlgItem(dialog, 911);
    const size_t length = TextLength(edit);
    EXPECT_GE(length, comment.size() - 2) << "not the whole comment";
    DWORD_PTR selection = 0;
    SendMessageTimeoutW(edit, EM_GETSEL, 0, 0, SMTO_NORMAL, 5000, &selection);
    EXPECT_EQ(LOWORD(selection), 0u);
    EXPECT_EQ(size_t(HIWORD(selection)), length & 0xFFFF) << "not all of it selected";
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(Gone(dialog));
}

TEST_F(HostileFiles, HugeTagsPlayWhileTheWindowAnswers) {
    // The title after the 100 000 frames: every lookup walks them all.
    std::string frames;
    for (int i = 0; i < 100000; ++i)
        frames += Id3Frame("TXXX", std::string(1, '\0') + "k" + std::to_string(i) + std::string(1, '\0') + "v");
    frames += Id3Frame("TIT2", std::string("\0Many Frames", 12));
    ASSERT_TRUE(WriteFileBytes(player.File(L"frames.mp3"), Id3v2Tag(frames) + SilentMp3Frames(100)));
    ASSERT_TRUE(WriteFileBytes(player.File(L"title.mp3"),
                               Id3v2Tag(Id3Frame("TIT2", std::string(1, '\0') + std::string(20u << 20, 'A'))) +
                                   SilentMp3Frames(100)));
    ASSERT_TRUE(player.Start());
    ASSERT_NE(player.WaitForWindow(), nullptr);

    HandOver(player.File(L"frames.mp3"));
    EXPECT_TRUE(AnswersUntil(player, [&] { return TitleIs(L"Quavelle - Many Frames"); })) << player.Title().c_str();

    // The 20 MiB title: the window title, the text dialog and speech get
    // its first few thousand characters.
    HandOver(player.File(L"title.mp3"));
    const std::wstring start = L"Quavelle - " + std::wstring(100, L'A');
    EXPECT_TRUE(AnswersUntil(player, [&] { return player.Title().compare(0, start.size(), start) == 0; }));
    EXPECT_EQ(TextLength(player.Window()), kShownLimit);
    const size_t heard = player.SpeechLog().size();
    player.PostCommand(CMD_INFO_TITLE);
    EXPECT_TRUE(AnswersUntil(player, [&] { return player.SpeechLog().find("AAAA", heard) != std::string::npos; }));
    Sleep(500);
    EXPECT_LT(player.SpeechLog().size() - heard, kShownLimit + 100);
    player.PostCommand(CMD_SHOW_TITLE);
    HWND dialog = nullptr;
    ASSERT_TRUE(AnswersUntil(player, [&] { return (dialog = BoxOfPlayer(player)) != nullptr; }));
    EXPECT_EQ(TextLength(GetDlgItem(dialog, 911)), kFieldLimit);
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(Gone(dialog));
    // The window is drawn with its title a few times over.
    for (int i = 0; i < 3; ++i) {
        ShowWindow(player.Window(), SW_MINIMIZE);
        ShowWindow(player.Window(), SW_RESTORE);
        EXPECT_TRUE(AnswersUntil(player, [] { return true; }));
    }
    Sleep(2000);
    EXPECT_TRUE(AnswersUntil(player, [] { return true; }));
}

} // namespace

// The entries after the one that plays vanish (their folder renamed, the
// files deleted): at the end of the first, the forward retry finds nothing
// it can play and says so, once, instead of stopping in silence.
TEST_F(HostileFiles, APlaylistOfWhichNothingPlaysAnyMoreSaysSoOnce) {
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(player.File(L"first.wav"), 3.0));
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(player.File(L"second.wav")));
    ASSERT_TRUE(PlayerHarness::WriteSilentWav(player.File(L"third.wav")));
    ASSERT_TRUE(WriteFileBytes(player.File(L"list.m3u"), "first.wav\r\nsecond.wav\r\nthird.wav\r\n"));
    ASSERT_TRUE(player.Start({player.File(L"list.m3u")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    ASSERT_TRUE(AnswersUntil(player, [&] { return TitleIs(L"Quavelle - first.wav"); })) << player.Title().c_str();
    ASSERT_TRUE(DeleteFileW(player.File(L"second.wav").c_str()));
    ASSERT_TRUE(DeleteFileW(player.File(L"third.wav").c_str()));
    testing_support::SpeechListener speech(player);
    EXPECT_TRUE(speech.WaitToHear("Nothing in the playlist could be played", 15000)) << player.SpeechLog();
    EXPECT_EQ(speech.SpokenLately(2000), "");
    EXPECT_EQ(BoxOfPlayer(player), nullptr);
}
