// Opening, transport, volume and device switching driven in process on the
// audio engine stand-in's default device, with real WAV files.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <cmath>
#include <map>
#include <winternl.h>
#include <cstring>

#include "app/playing/audio_output.h"
#include "app/playing/audio_plugins.h"
#include "app/program/main_window.h"
#include "app/playing/output_devices.h"
#include "app/playing/transport.h"
#include "audio/soundtouch_processor.h"
#include "audio/tempo_processor.h"
#include "bass_fx.h"
#include "audio/volume_dsp.h"
#include "bass.h"
#include "settings/settings.h"
#include "tests/app/playing/playback_support.h"
#include "tests/support/test_paths.h"

using namespace playback_test;
using testing_support::TempDir;

namespace {

class PlaybackTest : public InProcessPlayerTest {
protected:
    void SetUp() override {
        ReleaseAudioStreams();
        DropPostedCommands();
        SetTempoProcessorFactory(nullptr);
        ResetPlaybackState();
    }
    void TearDown() override {
        ReleaseAudioStreams();
        DropPostedCommands();
        SetTempoProcessorFactory(nullptr);
    }

    std::wstring Wav(const std::wstring& name, double seconds, int rate = 22050) {
        std::wstring path = dir_.file(name);
        EXPECT_TRUE(WriteSineWav(path, seconds, rate));
        return path;
    }
    std::wstring Missing(const std::wstring& name) { return dir_.file(name); }

    // End syncs of an earlier test may have posted CMD_NEXT.
    static void DropPostedCommands() {
        MSG msg;
        while (PeekMessageW(&msg, MainWindow, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
        }
    }
    static double Position() { return GetPlaybackPosition(); }
    static DWORD State() { return OutputStream ? BASS_ChannelIsActive(OutputStream) : BASS_ACTIVE_STOPPED; }

    TempDir dir_{L"qvtr"};
};

TEST_F(PlaybackTest, OpenedFilePlaysAndItsPositionAdvances) {
    CurrentPlaylist = {Wav(L"a.wav", 3.0)};
    PlayPlaylistItem(0, true);
    ASSERT_NE(OutputStream, 0u);
    EXPECT_EQ(MediaMode, 1);
    EXPECT_EQ(CurrentIndex, 0);
    EXPECT_FLOAT_EQ(SourceFrequency, 22050.0f);
    EXPECT_EQ(State(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    double before = Position();
    PumpFor(400);
    EXPECT_GT(Position(), before + 0.1);
}

// The end of a short item posts CMD_NEXT; the dispatch then advances (or
// not) as auto-advance and the repeat mode say.
TEST_F(PlaybackTest, EndOfTrackFollowsAutoAdvanceAndRepeat) {
    std::wstring shortFile = Wav(L"short.wav", 0.2);
    std::wstring longFile = Wav(L"long.wav", 3.0);
    struct Case {
        const char* what;
        bool autoAdvance;
        int repeat;
        int startIndex;
        int expectedIndex;
        DWORD expectedState;
    } cases[] = {
        {"auto-advance plays the next entry", true, 0, 0, 1, BASS_ACTIVE_PLAYING},
        {"no auto-advance opens the next entry paused", false, 0, 0, 1, BASS_ACTIVE_PAUSED},
        {"repeat track plays the same entry again", false, 1, 0, 0, BASS_ACTIVE_PLAYING},
        {"repeat all wraps from the last entry", true, 2, 1, 0, BASS_ACTIVE_PLAYING},
        {"end of the list stops", true, 0, 1, 1, BASS_ACTIVE_STOPPED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseAudioStreams();
        Playback.AutoAdvance = c.autoAdvance;
        Playback.RepeatMode = c.repeat;
        // The end of the list case needs the short file last.
        CurrentPlaylist = c.startIndex == 1 ? Playlist{longFile, shortFile} : Playlist{shortFile, longFile};
        CurrentIndex = -1;
        PlayPlaylistItem(c.startIndex, true);
        ASSERT_NE(OutputStream, 0u);
        DWORD firstOutput = OutputStream;
        // Wait for the end and the reaction: a new output (none when it stops).
        bool opened = PumpUntil([&] { return OutputStream != firstOutput; }, 3000);
        EXPECT_EQ(opened, c.expectedState != BASS_ACTIVE_STOPPED);
        PumpFor(100);
        EXPECT_EQ(CurrentIndex, c.expectedIndex);
        EXPECT_EQ(State(), c.expectedState);
    }
}

// The end sync runs on a library thread and reads only the copies that the
// UI thread publishes, never the settings while they change.
TEST_F(PlaybackTest, EndSyncPostsTheDecisionPublishedOnTheUiThread) {
    struct Case {
        bool autoAdvance;
        int repeat;
        LPARAM expected;
    } cases[] = {{false, 0, 1}, {true, 0, 0}, {false, 1, 0}, {false, 2, 0}, {true, 2, 0}};
    for (const Case& c : cases) {
        Playback.AutoAdvance = c.autoAdvance;
        Playback.RepeatMode = c.repeat;
        PublishEndOfTrackSettings();
        // The UI thread changes the settings again; the posted value is the
        // published one until the next publication.
        Playback.AutoAdvance = !c.autoAdvance;
        std::thread([] { EndSyncProc(0, 0, 0, nullptr); }).join();
        MSG msg{};
        ASSERT_TRUE(PeekMessageW(&msg, MainWindow, WM_COMMAND, WM_COMMAND, PM_REMOVE));
        EXPECT_EQ(LOWORD(msg.wParam), 204);
        EXPECT_EQ(msg.lParam, c.expected) << c.autoAdvance << " " << c.repeat;
        EXPECT_EQ(EndOfTrackNextParam(c.autoAdvance, c.repeat), c.expected);
    }
}

TEST_F(PlaybackTest, MissingFilesAreSkippedSilentlyExceptASoleEntry) {
    std::wstring good = Wav(L"good.wav", 3.0);
    {
        BoxWatcher boxes;
        CurrentPlaylist = {Missing(L"missing.wav")};
        PlayPlaylistItem(0, true);
        PumpUntil([&] { return !boxes.Texts().empty(); }, 3000);
        std::vector<std::wstring> texts = boxes.Texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(L"Cannot play file:"), std::wstring::npos) << texts[0];
        EXPECT_NE(texts[0].find(L"missing.wav"), std::wstring::npos);
        EXPECT_NE(texts[0].find(L"Could not open the file."), std::wstring::npos);
        EXPECT_EQ(OutputStream, 0u);
    }
    {
        BoxWatcher boxes;
        CurrentPlaylist = {Missing(L"m1.wav"), Missing(L"m2.wav"), Missing(L"m3.wav"), good};
        CurrentIndex = -1;
        PlayPlaylistItem(0, true);
        EXPECT_EQ(CurrentIndex, 3);
        EXPECT_NE(OutputStream, 0u);
        PumpFor(300);
        EXPECT_TRUE(boxes.Texts().empty());
    }
}

TEST_F(PlaybackTest, SkippingMovesForwardAtMostTenAttempts) {
    std::wstring good = Wav(L"good.wav", 3.0);
    BoxWatcher boxes;
    struct Case {
        const char* what;
        std::vector<bool> playable;
        int start;
        int expectedIndex;
        bool plays;
    } cases[] = {
        {"entries 1-3 fail, 4 plays", {true, false, false, false, true}, 1, 4, true},
        {"entries 1-4 fail: nothing plays, the last tried stays current", {true, false, false, false, false}, 1, 4, false},
        {"twelve failures: gives up after the tenth", {false, false, false, false, false, false, false, false, false,
                                                         false, false, false, true},
         0, 9, false},
        {"never wraps to the start", {true, true, false}, 2, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseAudioStreams();
        CurrentPlaylist.clear();
        for (size_t i = 0; i < c.playable.size(); ++i)
            CurrentPlaylist.push_back(c.playable[i] ? good : Missing(L"gone" + std::to_wstring(i) + L".wav"));
        CurrentIndex = -1;
        PlayPlaylistItem(c.start, true);
        EXPECT_EQ(CurrentIndex, c.expectedIndex);
        EXPECT_EQ(OutputStream != 0, c.plays);
    }
    PumpFor(200);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(PlaybackTest, MovingThroughThePlaylist) {
    std::wstring f[3] = {Wav(L"0.wav", 5.0), Wav(L"1.wav", 5.0), Wav(L"2.wav", 5.0)};
    auto play = [&](Playlist list, int index) {
        CurrentPlaylist = std::move(list);
        CurrentIndex = -1;
        PlayPlaylistItem(index, true);
    };

    play({f[0], f[1], f[2]}, 2);
    JumpTracks(-5);
    EXPECT_EQ(CurrentIndex, 0);
    DWORD output = OutputStream;
    JumpTracks(-1);  // already first: nothing is reopened
    EXPECT_EQ(OutputStream, output);
    JumpTracks(10);
    EXPECT_EQ(CurrentIndex, 2);

    // Previous: more than 3 s in restarts the entry, else the one before.
    SeekTo(3.5);
    output = OutputStream;
    PlayPrevious();
    EXPECT_EQ(CurrentIndex, 2);
    EXPECT_EQ(OutputStream, output);
    EXPECT_LT(Position(), 0.2);
    SeekTo(2.0);
    PlayPrevious();
    EXPECT_EQ(CurrentIndex, 1);

    // Repeat track without a current entry starts at the first.
    Playback.RepeatMode = 1;
    CurrentIndex = -1;
    PlayNext(true);
    EXPECT_EQ(CurrentIndex, 0);
    Playback.RepeatMode = 0;

    // Shuffle over two entries alternates; over one it is the plain order.
    Playback.Shuffle = true;
    play({f[0], f[1]}, 0);
    for (int expected : {1, 0, 1}) {
        PlayNext(true);
        EXPECT_EQ(CurrentIndex, expected);
    }
    play({f[0]}, 0);
    PlayNext(true);  // end of the list without repeat: stops
    EXPECT_EQ(CurrentIndex, 0);
    EXPECT_EQ(State(), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    Playback.RepeatMode = 2;
    output = OutputStream;
    PlayNext(true);
    EXPECT_NE(OutputStream, output);
    EXPECT_EQ(State(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    Playback.Shuffle = false;
    Playback.RepeatMode = 0;

    // Opened without autoplay: left paused.
    play({f[0], f[1]}, 0);
    PlayNext(false);
    EXPECT_EQ(CurrentIndex, 1);
    EXPECT_EQ(State(), static_cast<DWORD>(BASS_ACTIVE_PAUSED));
}

TEST_F(PlaybackTest, SeeksAreClampedToTheItem) {
    CurrentPlaylist = {Wav(L"a.wav", 4.0)};
    PlayPlaylistItem(0, true);
    ASSERT_NE(OutputStream, 0u);
    Pause();  // so the end of the item is not reached while we look
    double length = GetTempoProcessor()->GetLength();
    ASSERT_NEAR(length, 4.0, 0.01);
    struct Case {
        const char* what;
        bool absolute;
        double seconds;
        double expected;
    } cases[] = {
        {"absolute inside", true, 1.5, 1.5},       {"absolute below 0", true, -5.0, 0.0},
        {"absolute past the end", true, 1e9, length}, {"relative from 1.5 by +1", false, 1.0, 2.5},
        {"relative past the end", false, 30.0, length}, {"relative below 0", false, -100.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.absolute) SeekTo(1.5);
        if (c.absolute) SeekTo(c.seconds);
        else SeekRelative(c.seconds);
        EXPECT_NEAR(Position(), c.expected, 0.02);
    }
}

TEST_F(PlaybackTest, PauseHoldsThePositionAndPlayResumesOrRestarts) {
    CurrentPlaylist = {Wav(L"a.wav", 4.0)};
    PlayPlaylistItem(0, true);
    ASSERT_NE(OutputStream, 0u);
    PumpFor(500);
    Pause();
    EXPECT_EQ(State(), static_cast<DWORD>(BASS_ACTIVE_PAUSED));
    double paused = Position();
    PumpFor(300);
    EXPECT_NEAR(Position(), paused, 0.01);

    TogglePlayPause();  // resumes where it stood
    EXPECT_EQ(State(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
    EXPECT_NEAR(Position(), paused, 0.15);
    PumpFor(300);
    EXPECT_GT(Position(), paused + 0.1);

    Play();  // while playing: from the start
    EXPECT_LT(Position(), 0.15);

    // A rewind on pause longer than the position lands at the start.
    Playback.RewindOnPauseMs = 2000;
    SeekTo(1.5);
    Pause();
    EXPECT_NEAR(Position(), 0.0, 0.01);
    Playback.RewindOnPauseMs = 0;

    Stop();
    EXPECT_EQ(State(), static_cast<DWORD>(BASS_ACTIVE_STOPPED));
    EXPECT_NEAR(Position(), 0.0, 0.01);
    EXPECT_NE(OutputStream, 0u);  // a file stays loaded
}

TEST_F(PlaybackTest, VolumeAndMuteChangeTheRenderedSamples) {
    CurrentPlaylist = {Wav(L"a.wav", 6.0)};
    PlayPlaylistItem(0, true);
    ASSERT_NE(OutputStream, 0u);
    RenderTap tap(OutputStream);
    EXPECT_NEAR(tap.PeakOfNextBlocks(), 0.5f, 0.02f);

    SetVolume(0.5f);  // the gain is the square of the volume
    EXPECT_NEAR(tap.PeakOfNextBlocks(), 0.125f, 0.01f);

    ToggleMute();
    EXPECT_TRUE(Muted);
    EXPECT_FLOAT_EQ(tap.PeakOfNextBlocks(), 0.0f);
    SetVolume(1.0f);  // still muted
    EXPECT_FLOAT_EQ(tap.PeakOfNextBlocks(), 0.0f);
    ToggleMute();
    EXPECT_NEAR(tap.PeakOfNextBlocks(), 0.5f, 0.02f);
}

TEST_F(PlaybackTest, AfterTheOutputVanishedTheNextItemGetsItsGainStage) {
    CurrentPlaylist = {Wav(L"a.wav", 6.0), Wav(L"b.wav", 6.0)};
    PlayPlaylistItem(0, true);
    ASSERT_NE(OutputStream, 0u);
    ASSERT_NE(VolumeDsp, 0u);
    BASS_StreamFree(OutputStream);  // freed behind the player's back
    SeekRelative(1.0);              // notices it
    EXPECT_EQ(OutputStream, 0u);
    EXPECT_EQ(VolumeDsp, 0u);
    PlayPlaylistItem(1, true);
    ASSERT_NE(OutputStream, 0u);
    EXPECT_NE(VolumeDsp, 0u);
    RenderTap tap(OutputStream);
    SetVolume(0.5f);
    EXPECT_NEAR(tap.PeakOfNextBlocks(), 0.125f, 0.01f);
}

TEST_F(PlaybackTest, LegacyVolumeUsesTheVolumeAttribute) {
    Advanced.LegacyVolume = true;
    PublishGainValues();
    CurrentPlaylist = {Wav(L"a.wav", 4.0)};
    PlayPlaylistItem(0, true);
    ASSERT_NE(OutputStream, 0u);
    RenderTap tap(OutputStream);
    auto volumeAttribute = [] {
        float v = -1.0f;
        BASS_ChannelGetAttribute(OutputStream, BASS_ATTRIB_VOL, &v);
        return v;
    };
    SetVolume(0.5f);
    EXPECT_FLOAT_EQ(volumeAttribute(), 0.25f);
    EXPECT_NEAR(tap.PeakOfNextBlocks(), 0.5f, 0.02f);  // the gain stage leaves the samples alone
    ToggleMute();
    EXPECT_FLOAT_EQ(volumeAttribute(), 0.0f);
    SetVolume(0.8f);  // muted stays silent until unmuted
    EXPECT_FLOAT_EQ(volumeAttribute(), 0.0f);
    ToggleMute();
    EXPECT_NEAR(volumeAttribute(), 0.64f, 1e-5f);
}

TEST_F(PlaybackTest, RateIsTheOutputFrequencyOverTheSourceFrequency) {
    std::wstring file = Wav(L"a.wav", 3.0, 22050);
    Playback.Rate = 1.5f;
    CurrentPlaylist = {file};
    PlayPlaylistItem(0, true);
    ASSERT_NE(OutputStream, 0u);
    float freq = 0.0f;
    ASSERT_TRUE(BASS_ChannelGetAttribute(OutputStream, BASS_ATTRIB_FREQ, &freq));
    EXPECT_FLOAT_EQ(freq, 33075.0f);
}

// A tempo stage that does nothing: the stages below override what they test.
// The handles this process holds, by kind ("Event", "Thread", ...), found
// by asking the system about every possible handle value (GetProcessHandleCount
// answers 0 under Wine).
std::map<std::wstring, int> HandlesByKind() {
    using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    std::map<std::wstring, int> kinds;
    alignas(8) unsigned char buffer[1024];
    for (uintptr_t value = 4; value < (1u << 16); value += 4) {
        HANDLE h = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (!GetHandleInformation(h, &flags)) continue;
        std::wstring kind = L"?";
        ULONG length = 0;
        if (query && query(h, 2, buffer, sizeof(buffer), &length) >= 0) {
            const UNICODE_STRING* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
            kind.assign(name->Buffer, name->Length / sizeof(wchar_t));
        }
        ++kinds[kind];
    }
    return kinds;
}

int Total(const std::map<std::wstring, int>& kinds) {
    int n = 0;
    for (const auto& [kind, count] : kinds) n += count;
    return n;
}

// Every track change and seek makes streams, a tempo stage, locks and
// threads, and each must give back what it took: 200 of them leave the
// handles where they were. A few may come and go with Wine's own
// bookkeeping (its thread pool, the sound driver's threads, each holding an
// event or two); a leak of one a change would show as 200.
TEST_F(PlaybackTest, TwoHundredTrackChangesAndSeeksLeaveTheHandleCountWhereItWas) {
    CurrentPlaylist = {Wav(L"a.wav", 20.0), Wav(L"b.wav", 20.0, 44100)};
    auto changes = [](int count) {
        for (int i = 0; i < count; ++i) {
            PlayPlaylistItem(i % 2, true);
            SeekTo(5.0);
            SeekRelative(2.0);
            PumpFor(15);
        }
    };
    changes(20);  // the first ones start what stays for the run (threads, pools)
    PumpFor(300);
    std::map<std::wstring, int> before = HandlesByKind();
    changes(200);
    PumpFor(300);
    std::map<std::wstring, int> after = HandlesByKind();
    std::string counts;
    for (auto& [kind, n] : after)
        counts += std::string(kind.begin(), kind.end()) + " " + std::to_string(before[kind]) + " -> " + std::to_string(n) + "; ";
    EXPECT_GT(Total(before), 0) << "no handle could be found: the count says nothing";
    EXPECT_LE(Total(after), Total(before) + 8) << counts;
}

class StubStage : public TempoProcessor {
public:
    DWORD Attach(DWORD, float) override { return 0; }
    void Detach() override {}
    void SetTempo(float) override {}
    void SetPitch(float) override {}
    void SetRate(float) override {}
    float GetTempo() override { return 0; }
    float GetPitch() override { return 0; }
    float GetRate() override { return 1; }
    bool IsActive() override { return false; }
    int GetAlgorithm() override { return 1; }
    double GetLength() override { return 0; }
    double GetPosition() override { return 0; }
    void SetPosition(double) override {}
    DWORD GetSourceChannel() override { return 0; }
};

// A Speedy or Signalsmith stage that cannot attach, as when its output
// stream cannot be made.
class RefusingStage : public StubStage {
public:
    explicit RefusingStage(int algorithm) : algorithm_(algorithm) {}
    int GetAlgorithm() override { return algorithm_; }

private:
    int algorithm_;
};

TempoProcessor* MakeRefusingStage(int algorithm) {
    if (algorithm == TEMPO_ALGORITHM_SOUNDTOUCH) return CreateTempoProcessor(algorithm);
    return new RefusingStage(algorithm);
}

TEST_F(PlaybackTest, EachAlgorithmPlaysThroughItsOwnStageAndAFailingOneFallsBackToSoundTouch) {
    for (int algorithm : {1, 2}) {
        SCOPED_TRACE(algorithm);
        Advanced.TempoAlgorithm = algorithm;
        CurrentPlaylist = {Wav(L"a.wav", 3.0)};
        PlayPlaylistItem(0, true);
        ASSERT_NE(OutputStream, 0u);
        ASSERT_NE(CurrentTempoProcessor, nullptr);
        EXPECT_EQ(CurrentTempoProcessor->GetAlgorithm(), algorithm);
        EXPECT_NE(SourceStream, 0u);  // kept by the core, freed after the output
        EXPECT_NEAR(CurrentTempoProcessor->GetLength(), 3.0, 1e-3);

        SetTempoProcessorFactory(MakeRefusingStage);
        PlayPlaylistItem(0, true);
        ASSERT_NE(OutputStream, 0u);
        EXPECT_EQ(CurrentTempoProcessor->GetAlgorithm(), 0);
        EXPECT_EQ(SourceStream, 0u);  // the SoundTouch stage owns it
        EXPECT_EQ(Advanced.TempoAlgorithm, algorithm);
        SetTempoProcessorFactory(nullptr);
    }
}

TEST_F(PlaybackTest, DeviceSwitchComesBackAtTheSamePositionAndState) {
    CurrentPlaylist = {Wav(L"a.wav", 6.0)};
    for (bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "paused");
        PlayPlaylistItem(0, true);
        ASSERT_NE(OutputStream, 0u);
        SeekTo(2.0);
        if (!playing) Pause();
        double before = Position();
        ASSERT_TRUE(ReinitOutputDevice(1));
        ASSERT_NE(OutputStream, 0u);
        EXPECT_EQ(OutputDeviceNumber, 1);
        EXPECT_NEAR(Position(), before, 0.2);
        EXPECT_EQ(State(), static_cast<DWORD>(playing ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_PAUSED));
    }
    // A device that cannot start leaves the default device with nothing loaded.
    EXPECT_FALSE(ReinitOutputDevice(250));
    EXPECT_EQ(OutputDeviceNumber, -1);
    EXPECT_EQ(OutputStream, 0u);
    EXPECT_TRUE(Playback.DeviceName.empty());
    // The player still plays afterwards.
    PlayPlaylistItem(0, true);
    EXPECT_NE(OutputStream, 0u);
}

TEST_F(PlaybackTest, TheSoundTouchStageAppliesWhatWasSetBeforeAttach) {
    std::wstring file = Wav(L"a.wav", 3.0);
    DWORD source = BASS_StreamCreateFile(FALSE, file.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(source, 0u);
    SoundTouchProcessor stage;
    stage.SetTempo(25.0f);
    stage.SetPitch(-3.0f);
    DWORD output = stage.Attach(source, 22050.0f);
    ASSERT_NE(output, 0u);
    auto attribute = [&](DWORD which) {
        float v = -999.0f;
        BASS_ChannelGetAttribute(output, which, &v);
        return v;
    };
    EXPECT_FLOAT_EQ(attribute(BASS_ATTRIB_TEMPO), 25.0f);
    EXPECT_FLOAT_EQ(attribute(BASS_ATTRIB_TEMPO_PITCH), -3.0f);
    EXPECT_FLOAT_EQ(attribute(BASS_ATTRIB_TEMPO_FREQ), 22050.0f);
    EXPECT_NEAR(stage.GetLength(), 3.0, 0.01);  // the source's time line, whatever the tempo
    stage.SetPosition(1.25);
    EXPECT_NEAR(stage.GetPosition(), 1.25, 0.01);
    stage.Detach();
    EXPECT_FALSE(stage.IsActive());
    EXPECT_EQ(stage.GetLength(), 0.0);
    EXPECT_EQ(BASS_ChannelIsActive(source), static_cast<DWORD>(BASS_ACTIVE_STOPPED));  // freed with it
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    stage.Detach();  // twice: harmless
}

TEST_F(PlaybackTest, DeviceNamesAndThePluginReport) {
    EXPECT_EQ(FindDeviceByName(L""), -1);
    EXPECT_EQ(FindDeviceByName(L"No such device"), -1);
    std::wstring first = GetDeviceName(1);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(FindDeviceByName(first), 1);
    EXPECT_EQ(GetDeviceName(0), L"");  // "no sound" is never offered
    EXPECT_EQ(GetDeviceName(-1), L"");
    EXPECT_EQ(GetDeviceName(9999), L"");
    // No add-on file lies next to the test program: those whose formats the
    // engine has built in are loaded all the same, the others fail.
    EXPECT_EQ(GetPluginReport(),
              L"Loaded: bassflac.dll, bassopus.dll, basswma.dll, basswv.dll, bassape.dll, bassalac.dll, "
              L"bassmidi.dll, bassdsd.dll, bass_aac.dll\nFailed: basscd.dll, basshls.dll, bassmix.dll");
}

// A stage standing in for a tempo processor, to watch what the core does.
struct StageLog {
    std::vector<DWORD> sourceAtDetach;  // SourceStream/InfoChannel when Detach ran
    bool decodingOutput = false;        // Attach hands back a stream that cannot play
} stageLog;

DWORD CALLBACK Silence(HSTREAM, void* buffer, DWORD length, void*) {
    std::memset(buffer, 0, length);
    return length;
}

class WatchedStage : public StubStage {
public:
    DWORD Attach(DWORD source, float) override {
        source_ = source;
        DWORD flags = BASS_SAMPLE_FLOAT | (stageLog.decodingOutput ? BASS_STREAM_DECODE : 0);
        output_ = BASS_StreamCreate(22050, 2, flags, Silence, nullptr);
        return output_;
    }
    void Detach() override {
        stageLog.sourceAtDetach.push_back(InfoChannel);
        if (output_) BASS_StreamFree(output_);
        output_ = 0;
    }
    bool IsActive() override { return output_ != 0; }
    int GetAlgorithm() override { return 1; }  // keeps its source: the core frees it
    DWORD GetSourceChannel() override { return source_; }

private:
    DWORD source_ = 0;
    DWORD output_ = 0;
};

TempoProcessor* MakeWatchedStage(int) { return new WatchedStage(); }

TEST_F(PlaybackTest, TheOldTempoStageGoesBeforeTheNewSourceExists) {
    SetTempoProcessorFactory(MakeWatchedStage);
    stageLog = StageLog{};
    CurrentPlaylist = {Wav(L"a.wav", 3.0), Wav(L"b.wav", 3.0)};
    PlayPlaylistItem(0, true);
    ASSERT_NE(OutputStream, 0u);
    DWORD firstSource = InfoChannel;
    stageLog.sourceAtDetach.clear();
    PlayPlaylistItem(1, true);
    ASSERT_NE(OutputStream, 0u);
    DWORD secondSource = InfoChannel;
    ASSERT_NE(secondSource, firstSource);
    // Every Detach of the open of the second item ran while the first item's
    // source was the newest: none can have reached the new handles.
    ASSERT_FALSE(stageLog.sourceAtDetach.empty());
    for (DWORD seen : stageLog.sourceAtDetach) EXPECT_NE(seen, secondSource);
    EXPECT_EQ(BASS_ChannelIsActive(OutputStream), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
}

TEST_F(PlaybackTest, AStreamThatCannotStartIsAFailedOpen) {
    SetTempoProcessorFactory(MakeWatchedStage);
    stageLog = StageLog{};
    stageLog.decodingOutput = true;
    BoxWatcher boxes;
    std::wstring file = Wav(L"a.wav", 3.0);
    CurrentPlaylist = {file};
    EXPECT_EQ(OpenFile(file), OpenResult::Failed);
    EXPECT_EQ(OutputStream, 0u);
    EXPECT_EQ(SourceStream, 0u);
    EXPECT_FALSE(IsOpening);
    PumpUntil([&] { return !boxes.Texts().empty(); }, 3000);
    std::vector<std::wstring> texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(L"Cannot play file:"), std::wstring::npos) << texts[0];
    stageLog.decodingOutput = false;
}

// A stage whose seek cannot rebuild it (as when a Speedy stream cannot be
// made again): it goes inactive and gives up its output.
class LosingStage : public StubStage {
public:
    DWORD Attach(DWORD, float) override {
        output_ = BASS_StreamCreate(22050, 2, BASS_SAMPLE_FLOAT, Silence, nullptr);
        return output_;
    }
    void Detach() override {
        if (output_) BASS_StreamFree(output_);
        output_ = 0;
    }
    bool IsActive() override { return output_ != 0; }
    double GetLength() override { return 3.0; }
    void SetPosition(double) override { Detach(); }

private:
    DWORD output_ = 0;
};

TempoProcessor* MakeLosingStage(int) { return new LosingStage(); }

TEST_F(PlaybackTest, ASeekThatLosesTheTempoStageIsAFailedOpenNotEndlessSilence) {
    SetTempoProcessorFactory(MakeLosingStage);
    BoxWatcher boxes;
    CurrentPlaylist = {Wav(L"a.wav", 3.0)};
    PlayPlaylistItem(0, true);
    ASSERT_NE(OutputStream, 0u);
    SeekTo(1.0);
    EXPECT_EQ(OutputStream, 0u);
    EXPECT_EQ(SourceStream, 0u);
    PumpUntil([&] { return !boxes.Texts().empty(); }, 3000);
    std::vector<std::wstring> texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(L"Failed to create tempo stream."), std::wstring::npos) << texts[0];
}

// A tiny HTTP server on 127.0.0.1 serving one WAV body: with its length, or
// as an endless live stream without one.
class AudioServer {
public:
    AudioServer(std::string wav, bool live) : wav_(std::move(wav)), live_(live) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        int len = sizeof addr;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(socket_, 8);
        thread_ = std::thread([this] { Serve(); });
    }
    ~AudioServer() {
        stop_ = true;
        ::closesocket(socket_);
        thread_.join();
        for (std::thread& t : clients_) t.join();
        WSACleanup();
    }
    int Connections() const { return connections_.load(); }
    std::wstring Url() const { return L"http://127.0.0.1:" + std::to_wstring(port_) + L"/audio.wav"; }

private:
    void Serve() {
        for (;;) {
            SOCKET c = ::accept(socket_, nullptr, nullptr);
            if (c == INVALID_SOCKET) return;
            ++connections_;
            clients_.emplace_back([this, c] { Answer(c); });
        }
    }
    void Answer(SOCKET c) {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            int n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        std::string head = "HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\n";
        if (!live_) head += "Content-Length: " + std::to_string(wav_.size()) + "\r\n";
        head += "\r\n";
        bool ok = ::send(c, head.data(), static_cast<int>(head.size()), 0) > 0;
        if (!live_) {
            if (ok) ::send(c, wav_.data(), static_cast<int>(wav_.size()), 0);
        } else {
            // The header, then the same second of samples over and over.
            const size_t header = 44;
            ok = ok && ::send(c, wav_.data(), static_cast<int>(header), 0) > 0;
            while (ok && !stop_) {
                ok = ::send(c, wav_.data() + header, static_cast<int>(wav_.size() - header), 0) > 0;
                Sleep(200);
            }
        }
        ::closesocket(c);
    }
    std::string wav_;
    bool live_;
    SOCKET socket_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
    std::vector<std::thread> clients_;
};

TEST_F(PlaybackTest, NetworkStreamsWithAndWithoutLength) {
    std::wstring file = Wav(L"net.wav", 3.0);
    std::string wav = testing_support::ReadFileBytes(file);
    Playback.Tempo = 50.0f;
    Playback.Pitch = 2.0f;
    Playback.Rate = 1.5f;
    auto attribute = [](DWORD which) {
        float v = -999.0f;
        BASS_ChannelGetAttribute(OutputStream, which, &v);
        return v;
    };
    {
        AudioServer server(wav, false);
        CurrentPlaylist = {server.Url()};
        ASSERT_TRUE(PlayItemAndWait(0));
        ASSERT_NE(OutputStream, 0u);
        EXPECT_FALSE(IsLiveStream);
        EXPECT_FLOAT_EQ(attribute(BASS_ATTRIB_TEMPO), 50.0f);
        EXPECT_FLOAT_EQ(attribute(BASS_ATTRIB_FREQ), 1.5f * 22050.0f);
        EXPECT_FLOAT_EQ(attribute(BASS_ATTRIB_BUFFER), 1.0f);
        ReleaseAudioStreams();
    }
    {
        std::string endless = wav;
        endless.replace(40, 4, "\xFF\xFF\xFF\xFF");  // a data size that states no length
        AudioServer server(endless, true);
        CurrentPlaylist = {server.Url()};
        ASSERT_TRUE(PlayItemAndWait(0));
        ASSERT_NE(OutputStream, 0u);
        EXPECT_TRUE(IsLiveStream);
        // A station plays at its own tempo and rate, with the pitch asked for.
        EXPECT_FLOAT_EQ(attribute(BASS_ATTRIB_TEMPO), 0.0f);
        EXPECT_FLOAT_EQ(attribute(BASS_ATTRIB_TEMPO_PITCH), 2.0f);
        EXPECT_FLOAT_EQ(attribute(BASS_ATTRIB_FREQ), 22050.0f);
        Pause();  // refused
        EXPECT_EQ(State(), static_cast<DWORD>(BASS_ACTIVE_PLAYING));
        SeekRelative(10.0);  // no length: nothing happens
        TogglePlayPause();  // stops and unloads the station
        EXPECT_EQ(OutputStream, 0u);
        EXPECT_FALSE(IsLiveStream);
        EXPECT_EQ(CurrentIndex, 0);
        Play();  // opens it again
        EXPECT_TRUE(PumpUntil([] { return OutputStream != 0; }, 20000));
        EXPECT_TRUE(IsLiveStream);
        ReleaseAudioStreams();
    }
}

TEST_F(PlaybackTest, AddressesWithControlCharactersNeverReachTheNetwork) {
    AudioServer server(testing_support::ReadFileBytes(Wav(L"net.wav", 3.0)), false);
    std::wstring base = server.Url();
    std::wstring withNul = base + L"?a";
    withNul.push_back(L'\0');
    withNul += L"b";
    const std::wstring bad[] = {base + L"\r\nHost: elsewhere", base + L"\nX: 1", withNul};
    BoxWatcher boxes;
    for (const std::wstring& address : bad) {
        EXPECT_FALSE(OpenUrlAndWait(address, true));
        // From a playlist: refused too, with its error box.
        CurrentPlaylist = {address};
        CurrentIndex = -1;
        ASSERT_TRUE(PlayItemAndWait(0));
        EXPECT_EQ(OutputStream, 0u);
    }
    PumpUntil([&] { return boxes.Texts().size() >= 3; }, 5000);
    std::vector<std::wstring> texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 3u);  // silent opens show nothing; each playlist entry one box
    for (const std::wstring& t : texts) {
        EXPECT_NE(t.find(L"Cannot play URL:"), std::wstring::npos) << t;
        EXPECT_NE(t.find(L"(code 20)"), std::wstring::npos) << t;  // refused here, not by the network
    }
    EXPECT_EQ(server.Connections(), 0);
    // The same address without the control characters does reach the server.
    EXPECT_TRUE(OpenUrlAndWait(base, true));
    EXPECT_GE(server.Connections(), 1);  // one per attempt of the open sequence
    ReleaseAudioStreams();
}

}  // namespace
