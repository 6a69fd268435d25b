// The effect keys, presets and 3D audio in the running Quavelle.exe: what it
// says through the fake screen reader, in English and French, what it saves
// for the next start (and says when it cannot), and how it meets the fake
// phonon.dll in its lib folder (rendering in both modes, each fault, playing
// on afterwards).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "app/playing/handover.h"
#include "resources/command_ids.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"

namespace {

using testing_support::PlayerHarness;

const char kQuiet[] = "[Playback]\r\nCheckForUpdates=0\r\n";

// Posts the command and waits until what the player says afterwards holds `text`.
bool Says(PlayerHarness& player, int command, const std::string& text, DWORD timeoutMs = 5000) {
    const size_t before = player.SpeechLog().size();
    if (!player.PostCommand(command)) return false;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        if (player.SpeechLog().find(text, before) != std::string::npos) return true;
        Sleep(30);
    }
    return false;
}

bool Hears(PlayerHarness& player, const std::string& text, size_t from, DWORD timeoutMs = 8000) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        if (player.SpeechLog().find(text, from) != std::string::npos) return true;
        Sleep(30);
    }
    return false;
}

#define EXPECT_SAYS(command, text) EXPECT_TRUE(Says(player, command, text)) << (text) << "\n" << player.SpeechLog()

// Starts the player on a stereo file of `seconds` at `rate`.
bool StartPlaying(PlayerHarness& player, const std::string& ini, int rate = 44100, double seconds = 30.0) {
    if (!player.WriteIni(ini)) return false;
    const std::wstring file = player.File(L"music.wav");
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds * rate);
    if (!testing_support::WriteFileBytes(file, testing_support::Pcm16Wav(rate, 2, frames, [](std::uint32_t i) {
            return static_cast<std::int16_t>((i * 37u) % 2000u) - 1000;
        })))
        return false;
    return player.Start({file}) && player.WaitForWindow() != nullptr;
}

TEST(EffectKeys, StepsResetsLimitsAndTogglesSpeakTheirValues) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(StartPlaying(player, kQuiet));
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Volume 100%");  // only the volume is in the list
    EXPECT_SAYS(CMD_EFFECT_UP, "Volume 100%");    // not above 100 % without amplification
    EXPECT_SAYS(CMD_EFFECT_DOWN, "Volume 98%");
    EXPECT_SAYS(CMD_EFFECT_MIN, "Volume 0%");
    EXPECT_SAYS(CMD_EFFECT_RESET, "Volume 100%");
    EXPECT_SAYS(CMD_TOGGLE_PITCH, "Pitch enabled");
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Pitch +0 semitones");
    EXPECT_SAYS(CMD_EFFECT_UP, "Pitch +1 semitone");
    EXPECT_SAYS(CMD_EFFECT_MAX, "Pitch +12 semitones");
    EXPECT_SAYS(CMD_TOGGLE_RATE, "Rate enabled");
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Rate 1.00x");
    EXPECT_SAYS(CMD_EFFECT_UP, "Rate 1.01x");
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Rate 1.01x");  // the last stays selected
    EXPECT_SAYS(CMD_TOGGLE_REVERB, "Reverb: Freeverb");
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Reverb Mix 30%");
    EXPECT_SAYS(CMD_EFFECT_MIN, "Reverb Mix 0%");
    EXPECT_SAYS(CMD_TOGGLE_REVERB, "Reverb: DX8 Reverb");
    // Reverb Mix left the list: the next step acts on its first entry.
    EXPECT_SAYS(CMD_EFFECT_DOWN, "Volume 98%");
    EXPECT_SAYS(CMD_TOGGLE_REVERB, "Reverb: I3DL2 Reverb");
    EXPECT_SAYS(CMD_TOGGLE_REVERB, "Reverb: Off");
    EXPECT_SAYS(CMD_TOGGLE_ECHO, "Echo enabled");
    EXPECT_SAYS(CMD_TOGGLE_EQ, "EQ enabled");
    EXPECT_SAYS(CMD_TOGGLE_COMPRESSOR, "Compressor enabled");
    EXPECT_SAYS(CMD_TOGGLE_STEREO_WIDTH, "Stereo Width enabled");
    EXPECT_SAYS(CMD_TOGGLE_CENTER_CANCEL, "Center Cancel enabled");
    EXPECT_SAYS(CMD_TOGGLE_CONVOLUTION, "Convolution enabled");
    EXPECT_SAYS(CMD_PREV_EFFECT, "Volume 98%");  // the first stays selected
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Pitch +12 semitones");
    EXPECT_SAYS(CMD_TOGGLE_PITCH, "Pitch disabled");
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Volume 98%");  // the selection left the list: back to its start
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Rate 1.01x");
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Echo Delay 300ms");
    EXPECT_SAYS(CMD_EFFECT_UP, "Echo Delay 350ms");
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Echo Feedback 40%");
    EXPECT_TRUE(player.Ping());
    EXPECT_TRUE(player.Close());
    EXPECT_EQ(player.WaitForExit(), 0);
    // All of it for the next start.
    EXPECT_EQ(player.IniValue(L"DSPEffects", L"Echo"), L"1");
    EXPECT_EQ(player.IniValue(L"DSPEffects", L"Convolution"), L"1");
    EXPECT_EQ(player.IniValue(L"DSPEffects", L"SpatialAudio"), L"0");
    EXPECT_EQ(player.IniValue(L"DSPParams", L"EchoDelay"), L"350.00");
    EXPECT_EQ(player.IniValue(L"DSPParams", L"ReverbMix"), L"0.00");
    EXPECT_EQ(player.IniValue(L"Effects", L"Rate"), L"1");
    EXPECT_EQ(player.IniValue(L"Effects", L"Pitch"), L"0");

    ASSERT_TRUE(player.Start({player.File(L"music.wav")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Rate 1.01x");
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Echo Delay 350ms");
    // Nothing in the list: the choice says so, a step says nothing.
    for (int command : {CMD_TOGGLE_VOLUME, CMD_TOGGLE_RATE, CMD_TOGGLE_ECHO, CMD_TOGGLE_EQ, CMD_TOGGLE_COMPRESSOR,
                        CMD_TOGGLE_STEREO_WIDTH, CMD_TOGGLE_CENTER_CANCEL, CMD_TOGGLE_CONVOLUTION})
        EXPECT_SAYS(command, "disabled");
    EXPECT_SAYS(CMD_NEXT_EFFECT, "No parameters available");
    const std::string before = player.SpeechLog();
    ASSERT_TRUE(player.PostCommand(CMD_EFFECT_UP));
    ASSERT_TRUE(player.PostCommand(CMD_EFFECT_RESET));
    EXPECT_TRUE(player.Ping());
    Sleep(300);
    EXPECT_EQ(player.SpeechLog(), before);
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
}

TEST(EffectKeys, FrenchInterfaceTranslatesTheNoticesAndTheValues) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(StartPlaying(player, std::string(kQuiet) + "[General]\r\nLanguage=fr\r\n"));
    // French decimals take a comma; one semitone is singular.
    EXPECT_SAYS(CMD_TOGGLE_RATE, "Vitesse de lecture activée");
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Vitesse 1,00x");
    EXPECT_SAYS(CMD_EFFECT_UP, "Vitesse 1,01x");
    EXPECT_SAYS(CMD_TOGGLE_PITCH, "Hauteur activée");
    EXPECT_SAYS(CMD_PREV_EFFECT, "Hauteur +0 demi-ton");
    EXPECT_SAYS(CMD_EFFECT_UP, "Hauteur +1 demi-ton");
    EXPECT_SAYS(CMD_TOGGLE_PITCH, "Hauteur désactivée");
    EXPECT_SAYS(CMD_TOGGLE_RATE, "Vitesse de lecture désactivée");
    EXPECT_SAYS(CMD_TOGGLE_VOLUME, "Volume désactivé");
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Aucun paramètre disponible");
    EXPECT_SAYS(CMD_TOGGLE_ECHO, "Écho activé");
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Retard de l'écho 300ms");
    EXPECT_SAYS(CMD_EFFECT_DOWN, "Retard de l'écho 250ms");
    EXPECT_SAYS(CMD_TOGGLE_REVERB, "Réverbération : Freeverb");
    // No lib\phonon.dll here: the box says why, 3D is off again and says so.
    const size_t before = player.SpeechLog().size();
    ASSERT_TRUE(player.PostCommand(CMD_TOGGLE_3D_AUDIO));
    HWND box = player.WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(PlayerHarness::MessageBoxText(box),
              L"Impossible de charger phonon.dll depuis le dossier lib\\. Vérifiez que phonon.dll se trouve dans le "
              L"sous-dossier lib à côté de Quavelle.exe.");
    wchar_t caption[64] = {};
    GetWindowTextW(box, caption, 64);
    EXPECT_STREQ(caption, L"Erreur audio 3D");
    PlayerHarness::PressOk(box);
    EXPECT_TRUE(Hears(player, "Audio 3D désactivé", before)) << player.SpeechLog();
    EXPECT_TRUE(player.Ping());
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
    EXPECT_EQ(player.IniValue(L"DSPEffects", L"SpatialAudio"), L"0");
}

// The message boxes of the player's process now shown.
int VisibleBoxes(DWORD processId) {
    struct Query {
        DWORD pid;
        int count;
    } query{processId, 0};
    EnumWindows([](HWND hwnd, LPARAM param) -> BOOL {
        auto* q = reinterpret_cast<Query*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        wchar_t cls[16];
        if (pid == q->pid && IsWindowVisible(hwnd) && GetClassNameW(hwnd, cls, 16) && wcscmp(cls, L"#32770") == 0)
            ++q->count;
        return TRUE;
    }, reinterpret_cast<LPARAM>(&query));
    return query.count;
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The 3D key pressed 15 times at once without lib\phonon.dll: one box, and
// while it is up each further failure is said instead of boxed.
TEST(EffectKeys, RepeatedThreeDFailuresShowOneBoxAndSayTheRest) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(StartPlaying(player, kQuiet));
    const size_t before = player.SpeechLog().size();
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(player.PostCommand(CMD_TOGGLE_3D_AUDIO));
    HWND box = player.WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    // A failed 3D audio is off at once: each further press switches it on
    // again, which fails at once and is said while the first box waits or
    // is up.
    const std::string said = "3D Audio Error: Failed to load phonon.dll";
    int most = 0;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 8000) {
        most = std::max(most, VisibleBoxes(player.ProcessId()));
        if (Occurrences(player.SpeechLog().substr(before), said) >= 14) break;
        Sleep(30);
    }
    Sleep(300);
    most = std::max(most, VisibleBoxes(player.ProcessId()));
    EXPECT_EQ(most, 1);
    EXPECT_EQ(Occurrences(player.SpeechLog().substr(before), said), 14u) << player.SpeechLog().substr(before);
    PlayerHarness::PressOk(box);
    for (int i = 0; i < 100 && IsWindow(box) && IsWindowVisible(box); ++i) Sleep(50);
    // Nothing was queued behind the box.
    EXPECT_EQ(player.WaitForMessageBox(1000), nullptr);
    EXPECT_TRUE(player.Ping());
    EXPECT_TRUE(player.Close());
    EXPECT_EQ(player.WaitForExit(10000), 0);
    EXPECT_EQ(player.IniValue(L"DSPEffects", L"SpatialAudio"), L"0");
}

TEST(EffectPresets, SavedFromTheDialogLoadedAndDeletedByTheMenuCommands) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(StartPlaying(player, kQuiet));
    // Types the name into the dialog and presses OK; what was said then.
    auto saveAs = [&](const std::wstring& typed, bool saved) {
        const size_t before = player.SpeechLog().size();
        if (!player.PostCommand(CMD_PRESET_SAVE)) return std::string();
        HWND dialog = player.WaitForMessageBox();
        if (!dialog) return std::string();
        SendMessageTimeoutW(GetDlgItem(dialog, 916), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()), SMTO_NORMAL,
                            5000, nullptr);
        PlayerHarness::PressOk(dialog);
        for (DWORD start = GetTickCount(); IsWindow(dialog) && GetTickCount() - start < 5000;) Sleep(30);
        if (saved) Hears(player, "Saved preset", before);
        player.Ping();
        return player.SpeechLog().substr(before);
    };
    EXPECT_SAYS(CMD_TOGGLE_PITCH, "Pitch enabled");
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Pitch +0 semitones");
    EXPECT_SAYS(CMD_EFFECT_UP, "Pitch +1 semitone");
    EXPECT_SAYS(CMD_TOGGLE_ECHO, "Echo enabled");
    EXPECT_NE(saveAs(L"  my [best] =mix  ", true).find("Saved preset my _best_ _mix"), std::string::npos) << player.SpeechLog();
    EXPECT_SAYS(CMD_EFFECT_UP, "Pitch +2 semitones");
    EXPECT_NE(saveAs(L"Chœur d'été", true).find("Saved preset Chœur d'été"), std::string::npos) << player.SpeechLog();
    EXPECT_SAYS(CMD_EFFECT_UP, "Pitch +3 semitones");
    // A name that differs only in case is listed again and shares the
    // section; what is said is the same as for any save.
    const std::string twin = saveAs(L"CHœUR D'éTé", true);
    EXPECT_NE(twin.find("speak:Saved preset CHœUR D'éTé\n"), std::string::npos) << twin;
    // Blanks only: nothing is saved or said.
    const std::string blank = saveAs(L" \t ", false);
    EXPECT_EQ(blank.find("Saved preset"), std::string::npos) << blank;
    EXPECT_EQ(player.IniValue(L"Presets", L"Count"), L"3");

    // P shows the menu; Up from the top reaches its last item, the save
    // command, whose dialog Enter opens.
    ASSERT_TRUE(player.PostCommand(CMD_PRESETS_MENU));
    // The player's own menu: other tests' players may show menus meanwhile,
    // and the first window of the class may be theirs.
    HWND popup = player.FindWindowOfClass(L"#32768", nullptr, nullptr, 5000);
    ASSERT_NE(popup, nullptr);
    PostMessageW(popup, WM_KEYDOWN, VK_UP, 0);
    PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
    HWND saveDialog = player.WaitForMessageBox();
    ASSERT_NE(saveDialog, nullptr);
    wchar_t caption[64] = {};
    GetWindowTextW(saveDialog, caption, 64);
    EXPECT_STREQ(caption, L"Save Effect Preset");
    PostMessageW(saveDialog, WM_COMMAND, IDCANCEL, 0);
    for (DWORD start = GetTickCount(); IsWindow(saveDialog) && GetTickCount() - start < 5000;) Sleep(30);
    EXPECT_TRUE(player.Ping());

    EXPECT_SAYS(CMD_TOGGLE_ECHO, "Echo disabled");
    EXPECT_SAYS(CMD_EFFECT_RESET, "Pitch +0 semitones");
    EXPECT_SAYS(CMD_PRESET_LOAD_FIRST + 0, "Loaded preset my _best_ _mix");
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Echo Delay 300ms");  // echo is on again
    EXPECT_SAYS(CMD_PREV_EFFECT, "Pitch +1 semitone");
    // The two names that differ only in case share the settings saved last.
    EXPECT_SAYS(CMD_PRESET_LOAD_FIRST + 1, "Loaded preset Chœur d'été");
    EXPECT_SAYS(CMD_NEXT_EFFECT, "Echo Delay 300ms");
    EXPECT_SAYS(CMD_PREV_EFFECT, "Pitch +3 semitones");
    EXPECT_SAYS(CMD_PRESET_DELETE_FIRST + 0, "Deleted preset my _best_ _mix");
    const size_t before = player.SpeechLog().size();
    ASSERT_TRUE(player.PostCommand(CMD_PRESET_LOAD_FIRST + 5));  // beyond the list: nothing
    EXPECT_TRUE(player.Ping());
    EXPECT_EQ(player.SpeechLog().size(), before);
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
    EXPECT_EQ(player.IniValue(L"Presets", L"Count"), L"2");
    EXPECT_EQ(player.IniValue(L"Presets", L"Name0"), L"Chœur d'été");
    EXPECT_EQ(player.IniValue(L"Presets", L"Name1"), L"CHœUR D'éTé");
    EXPECT_EQ(player.IniValue(L"Preset_Chœur d'été", L"Pitch"), L"3.0000");
}

// The fake's counters, published by the player's copy of it.
struct FakeCounters {
    long applyCalls, liveObjects, liveEffects;
};

bool ReadCounters(DWORD processId, FakeCounters& out) {
    const std::wstring name = L"QuavelleFakePhonon-" + std::to_wstring(processId);
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    if (!mapping) return false;
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(FakeCounters));
    if (view) out = *static_cast<const FakeCounters*>(view);
    if (view) UnmapViewOfFile(view);
    CloseHandle(mapping);
    return view != nullptr;
}

// True once the fake has rendered `more` apply calls beyond what it had.
bool Renders(const PlayerHarness& player, long more) {
    FakeCounters start{};
    if (!ReadCounters(player.ProcessId(), start)) return false;
    const DWORD t = GetTickCount();
    FakeCounters now{};
    while (GetTickCount() - t < 8000) {
        if (ReadCounters(player.ProcessId(), now) && now.applyCalls >= start.applyCalls + more) return true;
        Sleep(50);
    }
    return false;
}

// A settings file that cannot be written (read-only here, a full disk
// alike): the first failed save is said, once; a preset that could not be
// saved is said so, never "Saved preset".
TEST(EffectPresets, ASettingsFileThatCannotBeWrittenIsSaidOnceAndNoPresetPassesForSaved) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(StartPlaying(player, kQuiet));
    ASSERT_TRUE(SetFileAttributesW(player.IniPath().c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string notice = "Settings could not be saved to " + [&] {
        const std::wstring path = player.IniPath();
        return std::string(path.begin(), path.end());
    }();
    EXPECT_SAYS(CMD_SHUFFLE, "Shuffle on");
    EXPECT_TRUE(Hears(player, notice, 0)) << player.SpeechLog();
    EXPECT_SAYS(CMD_SHUFFLE, "Shuffle off");
    const size_t before = player.SpeechLog().size();
    ASSERT_TRUE(player.PostCommand(CMD_PRESET_SAVE));
    HWND dialog = player.WaitForMessageBox();
    ASSERT_NE(dialog, nullptr);
    SendMessageTimeoutW(GetDlgItem(dialog, 916), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Kept"), SMTO_NORMAL, 5000,
                        nullptr);
    PlayerHarness::PressOk(dialog);
    EXPECT_TRUE(Hears(player, "Preset could not be saved: Kept", before)) << player.SpeechLog();
    EXPECT_TRUE(player.Ping());
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
    EXPECT_EQ(player.SpeechLog().find("Saved preset"), std::string::npos) << player.SpeechLog();
    EXPECT_EQ(Occurrences(player.SpeechLog(), notice), 1u) << player.SpeechLog();
    SetFileAttributesW(player.IniPath().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(player.IniValue(L"Presets", L"Count", L"none"), L"none");
}

TEST(ThreeDAudio, RendersInBothModesAndPlaysOnAfterEveryFault) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(CreateDirectoryW(player.File(L"lib").c_str(), nullptr));
    ASSERT_TRUE(CopyFileW((testing_support::TestBinDir() + L"\\lib\\phonon.dll").c_str(), player.File(L"lib\\phonon.dll").c_str(), FALSE));
    auto arm = [&](const char* mode) { return testing_support::WriteFileBytes(player.File(L"lib\\phonon-fault.txt"), mode); };
    ASSERT_TRUE(StartPlaying(player, std::string(kQuiet) + "[Effects]\r\nVolume=0\r\n"));

    EXPECT_SAYS(CMD_TOGGLE_3D_AUDIO, "3D Audio enabled");
    EXPECT_TRUE(Renders(player, 200));
    FakeCounters counters{};
    ASSERT_TRUE(ReadCounters(player.ProcessId(), counters));
    EXPECT_EQ(counters.liveEffects, 2);  // binaural: two sources
    for (const char* step : {"3D Blend 100%", "3D Width 45 deg", "3D Rotation 0 deg", "3D Mode: Binaural"})
        EXPECT_SAYS(CMD_NEXT_EFFECT, step);
    EXPECT_SAYS(CMD_EFFECT_DOWN, "3D Mode: 5.1 Surround");
    EXPECT_TRUE(Renders(player, 600));
    ASSERT_TRUE(ReadCounters(player.ProcessId(), counters));
    EXPECT_EQ(counters.liveEffects, 6);  // six speakers

    // Faults while playing, armed when the mode switch makes the effects.
    struct PlayingFault {
        const char* mode;
        const char* said;
        const char* text;
    } playing[] = {
        {"illegal:300", "3D Mode: Binaural",
         "3D Audio crashed at step 5 dot 160 with exception 0xC000001D. 120 is fill, 130 is deinterleave, 150 is "
         "surround, 160 is binaural, 170 is done."},
        {"access:300", "3D Mode: 5.1 Surround", "3D Audio crashed at step 5 dot 150 with exception 0xC0000005."},
    };
    for (const PlayingFault& fault : playing) {
        SCOPED_TRACE(fault.mode);
        ASSERT_TRUE(arm(fault.mode));
        const size_t before = player.SpeechLog().size();
        EXPECT_SAYS(CMD_EFFECT_UP, fault.said);
        EXPECT_TRUE(Hears(player, fault.text, before)) << player.SpeechLog();
        EXPECT_TRUE(player.Ping());
        // Prepared again at once (the lock is free) and rendering: it plays on.
        EXPECT_SAYS(CMD_TOGGLE_3D_AUDIO, "3D Audio enabled");
        EXPECT_TRUE(Renders(player, 200));
    }

    // Failed preparations, for a stream at another rate, then on the way back.
    struct PreparationFault {
        const char* mode;
        std::wstring box;
    } preparing[] = {
        {"context", L"Steam Audio context creation failed (error 3): No compatible SIMD level found on this processor."},
        {"access",
         L"Steam Audio crashed with an access violation (0xC0000005) during processing. phonon.dll may be incompatible "
         L"with this system."},
        {"illegal",
         L"Steam Audio crashed with an illegal instruction (0xC000001D). Your CPU may not support the required "
         L"instruction set."},
        {"hrtf", L"HRTF creation failed (error 4, sample rate 48000 Hz). The audio format may be unsupported."},
    };
    const std::wstring other = player.File(L"other.wav");
    ASSERT_TRUE(testing_support::WriteFileBytes(other, testing_support::Pcm16Wav(48000, 2, 48000 * 20, [](std::uint32_t i) {
        return static_cast<std::int16_t>((i * 11u) % 3000u) - 1500;
    })));
    bool first = true;
    for (const PreparationFault& fault : preparing) {
        SCOPED_TRACE(fault.mode);
        ASSERT_TRUE(arm(fault.mode));
        const size_t before = player.SpeechLog().size();
        if (first)
            ASSERT_GE(player.SendCopyDataPath(HANDOVER_FIRST_FILE, other), 0);
        else
            ASSERT_TRUE(player.PostCommand(CMD_TOGGLE_3D_AUDIO));
        HWND box = player.WaitForMessageBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(PlayerHarness::MessageBoxText(box), fault.box);
        PlayerHarness::PressOk(box);
        // Gone before the next one is looked for.
        for (DWORD start = GetTickCount(); IsWindow(box) && GetTickCount() - start < 5000;) Sleep(30);
        if (!first) {
            EXPECT_TRUE(Hears(player, "3D Audio disabled", before)) << player.SpeechLog();
        }
        EXPECT_TRUE(player.Ping());
        first = false;
    }
    EXPECT_SAYS(CMD_TOGGLE_3D_AUDIO, "3D Audio enabled");
    EXPECT_TRUE(Renders(player, 200));
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
    EXPECT_EQ(player.IniValue(L"DSPEffects", L"SpatialAudio"), L"1");
    EXPECT_EQ(player.IniValue(L"DSPParams", L"SpatialMode"), L"1.00");
}

}  // namespace
