#pragma once
// In-process playback fixture: the player's own open, transport and device
// code on the audio engine stand-in's default device, with a hidden window
// standing in for the main window (its WM_COMMAND goes to the real command
// dispatch, so the end of a track advances as in the player), short WAV files
// made on the spot, a watcher that reads and closes message boxes, and a tap
// after the gain stage that measures what is rendered.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/playing/audio_output.h"

namespace playback_test {

// A 16-bit PCM WAV of a 440 Hz sine at half scale.
bool WriteSineWav(const std::wstring& path, double seconds, int rate = 22050, int channels = 2,
                  double amplitude = 0.5);

// Pumps this thread's messages for `ms` milliseconds.
void PumpFor(DWORD ms);
// Pumps messages until `done` returns true or `timeoutMs` passes; its last answer.
template <class F>
bool PumpUntil(F done, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return done();
        PumpFor(10);
    }
    return true;
}

// OpenUrl, then this thread's messages pumped until the address has
// connected or failed: true when it plays.
bool OpenUrlAndWait(const std::wstring& address, bool silent, DWORD timeoutMs = 20000);
// PlayPlaylistItem, then pumped until the request has ended (an address
// connects on a worker); false when it had not ended in time.
bool PlayItemAndWait(int index, bool autoplay = true, DWORD timeoutMs = 20000);

// Creates the hidden window, sets MainWindow to it and starts the audio
// output (InitAudio). False when the output could not start.
bool StartPlayer();
// Frees what plays, destroys the tempo stage, stops the output, the window.
void StopPlayer();

// Settings and playlist to the defaults the tests assume.
void ResetPlaybackState();

// A suite on the in-process player: started once for the suite, and each
// test begins and ends with nothing open and the default settings.
class InProcessPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartPlayer()); }
    static void TearDownTestSuite() { StopPlayer(); }
    void SetUp() override {
        ReleaseAudioStreams();
        ResetPlaybackState();
    }
    void TearDown() override { ReleaseAudioStreams(); }
};

// Reads and closes every message box of this process while it lives.
class BoxWatcher {
public:
    BoxWatcher();
    ~BoxWatcher();
    std::vector<std::wstring> Texts();

private:
    void Run();
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::wstring> texts_;
    std::thread thread_;
};

// A DSP set on OutputStream below the gain stage: the peak of what leaves the
// chain since the last Reset.
class RenderTap {
public:
    explicit RenderTap(DWORD stream);
    ~RenderTap();
    void Reset() { peak_.store(0.0f); blocks_.store(0); }
    float Peak() const { return peak_.load(); }
    int Blocks() const { return blocks_.load(); }
    // Resets, waits until `blocks` new blocks were rendered (pumping), and
    // returns their peak.
    float PeakOfNextBlocks(int blocks = 4, DWORD timeoutMs = 3000);

private:
    static void CALLBACK Proc(DWORD handle, DWORD channel, void* buffer, DWORD length, void* user);
    DWORD stream_;
    DWORD dsp_ = 0;
    std::atomic<float> peak_{0.0f};
    std::atomic<int> blocks_{0};
};

}  // namespace playback_test
