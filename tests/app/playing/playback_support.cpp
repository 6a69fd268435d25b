/*
 * Runs the player's own open and transport code in one test process and observes it from outside.
 * StartPlayer creates a window whose procedure hands commands and connected addresses to the
 * player, so nothing posted there takes effect until the test's thread pumps messages; PumpFor and
 * the waiting helpers built on it do that. Two observers work beside the pumping: BoxWatcher polls
 * for message boxes on its own thread, and RenderTap measures samples inside the audio engine's
 * callback. Both share results with the test through a lock or atomics. StopPlayer undoes
 * StartPlayer.
 */
#include "tests/app/playing/playback_support.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>

#include "app/playing/audio_output.h"
#include "app/playing/chapters.h"
#include "app/playing/transport.h"
#include "app/program/commands.h"
#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "audio/tempo_processor.h"
#include "audio/volume_dsp.h"
#include "bass.h"
#include "settings/settings.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"

namespace playback_test {

namespace {

LRESULT CALLBACK TestMainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND) {
        HandleCommand(LOWORD(wParam), lParam);
        return 0;
    }
    // An address connects on a worker; its result is taken over here, on the thread that owns the
    // window.
    if (msg == MSG_URL_SOURCE_READY) {
        OnUrlSourceReady(lParam);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

bool WriteSineWav(const std::wstring& path, double seconds, int rate, int channels, double amplitude) {
    // The fraction of a frame is dropped: 3.0 s at 22050 Hz gives 66150 frames.
    std::uint32_t frames = static_cast<std::uint32_t>(seconds * rate);
    std::string out = testing_support::Pcm16Wav(static_cast<std::uint32_t>(rate), static_cast<std::uint16_t>(channels),
                                                frames, [&](std::uint32_t i) {
        double v = amplitude * std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate);
        // At amplitude 0.5 the peak is 16383.5, rounded to 16384. An amplitude above 1 would not
        // fit in 16 bits.
        return static_cast<std::int16_t>(std::lround(v * 32767.0));
    });
    return testing_support::WriteFileBytes(path, out);
}

void PumpFor(DWORD ms) {
    DWORD start = GetTickCount();
    // The body runs before the time is checked, so even 0 ms empties the queue once. The unsigned
    // difference stays right when the tick count wraps.
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    } while (GetTickCount() - start < ms);
}

bool OpenUrlAndWait(const std::wstring& address, bool silent, DWORD timeoutMs) {
    // Shared with the callback, which may still run after a time-out has ended this function; a
    // plain local would be gone by then. -1 means not ended yet.
    auto end = std::make_shared<int>(-1);
    OpenResult result = OpenUrl(address, silent, [end](OpenEnd how) { *end = static_cast<int>(how); });
    if (result != OpenResult::Connecting) return result == OpenResult::Playing;
    PumpUntil([&] { return *end >= 0; }, timeoutMs);
    return *end == static_cast<int>(OpenEnd::Playing);
}

bool PlayItemAndWait(int index, bool autoplay, DWORD timeoutMs) {
    PlayPlaylistItem(index, autoplay);
    // True says only that the request has ended, also when the item failed to open; callers check
    // OutputStream for success.
    return PumpUntil([] { return !PlayItemBusy; }, timeoutMs);
}

bool StartPlayer() {
    // Commands that save the settings (device switch, repeat) write here.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    IniPath = std::wstring(temp) + L"quavelle-transport-tests.ini";
    WNDCLASSW wc{};
    wc.lpfnWndProc = TestMainProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuavelleTransportTestWindow";
    RegisterClassW(&wc);
    MainWindow = CreateWindowExW(0, wc.lpszClassName, L"test", WS_OVERLAPPEDWINDOW, 0, 0, 500, 150, nullptr,
                                 nullptr, wc.hInstance, nullptr);
    if (!MainWindow) return false;
    ResetPlaybackState();
    return InitAudio(MainWindow);
}

void StopPlayer() {
    // Streams go before the tempo stage and the audio output they depend on. The window goes last,
    // because end syncs post to it.
    ReleaseAudioStreams();
    DestroyTempoProcessor();
    SetTempoProcessorFactory(nullptr);
    ShutdownAudio();
    if (MainWindow) DestroyWindow(MainWindow);
    MainWindow = nullptr;
}

void ResetPlaybackState() {
    Playback.AutoAdvance = true;
    Playback.RepeatMode = 0;
    Playback.Shuffle = false;
    Playback.Volume = 1.0f;
    Playback.AllowAmplify = false;
    Playback.Rate = 1.0f;
    Playback.Tempo = 0.0f;
    Playback.Pitch = 0.0f;
    Playback.RewindOnPauseMs = 0;
    Playback.RememberPosMinutes = 0;
    Advanced.LegacyVolume = false;
    Advanced.TempoAlgorithm = 0;
    Speech.TrackChange = false;
    Speech.Volume = false;
    SetMuted(false);
    // Published after the assignments above: the end sync reads the published copies, not the
    // settings themselves.
    PublishGainValues();
    PublishEndOfTrackSettings();
    CurrentPlaylist.clear();
    CurrentIndex = -1;
    Chapters.clear();
}

BoxWatcher::BoxWatcher() : thread_([this] { Run(); }) {}

BoxWatcher::~BoxWatcher() {
    // Set before the join, or Run would never leave its loop. The join keeps the members alive
    // until the thread is done with them.
    stop_ = true;
    thread_.join();
}

std::vector<std::wstring> BoxWatcher::Texts() {
    std::lock_guard<std::mutex> g(lock_);
    return texts_;
}

void BoxWatcher::Run() {
    while (!stop_) {
        EnumWindows(
            [](HWND hwnd, LPARAM self) -> BOOL {
                DWORD pid = 0;
                GetWindowThreadProcessId(hwnd, &pid);
                wchar_t cls[16] = {};
                GetClassNameW(hwnd, cls, 16);
                // #32770 is the window class of system dialogs, message boxes included. The
                // process check leaves other programs' dialogs alone.
                if (pid != GetCurrentProcessId() || wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(hwnd))
                    return TRUE;
                HWND textControl = GetDlgItem(hwnd, 0xFFFF);
                if (!textControl) return TRUE;  // not a message box
                wchar_t text[1024] = {};
                GetWindowTextW(textControl, text, 1024);
                auto* watcher = reinterpret_cast<BoxWatcher*>(self);
                {
                    std::lock_guard<std::mutex> g(watcher->lock_);
                    // Stored before the box is told to close, so its text is already there when
                    // the blocked caller continues.
                    watcher->texts_.push_back(text);
                }
                // Posted, not sent, so this thread does not wait for the box's thread to handle
                // it.
                PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
                Sleep(100);  // let it close before looking again
                return TRUE;
            },
            reinterpret_cast<LPARAM>(this));
        Sleep(20);
    }
}

RenderTap::RenderTap(DWORD stream) : stream_(stream) {
    // The lowest priority makes this DSP run after the others on the stream, so it sees samples
    // with the gain applied.
    dsp_ = BASS_ChannelSetDSP(stream, Proc, this, INT_MIN);
}

RenderTap::~RenderTap() {
    if (dsp_) BASS_ChannelRemoveDSP(stream_, dsp_);
}

void CALLBACK RenderTap::Proc(DWORD, DWORD channel, void* buffer, DWORD length, void* user) {
    auto* tap = static_cast<RenderTap*>(user);
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(channel, &info)) return;
    float peak = tap->peak_.load();
    if (info.flags & BASS_SAMPLE_FLOAT) {
        const float* s = static_cast<const float*>(buffer);
        // The length is in bytes: 4 per float sample, 2 per 16-bit sample below.
        for (DWORD i = 0; i < length / 4; ++i) peak = std::max(peak, std::fabs(s[i]));
    } else {
        const short* s = static_cast<const short*>(buffer);
        for (DWORD i = 0; i < length / 2; ++i) peak = std::max(peak, std::fabs(s[i] / 32768.0f));
    }
    tap->peak_.store(peak);
    // Counted after the peak is stored, so a reader that sees the count also sees the peak of that
    // block.
    tap->blocks_.fetch_add(1);
}

float RenderTap::PeakOfNextBlocks(int blocks, DWORD timeoutMs) {
    PumpFor(50);  // blocks already in flight were mixed before the change
    Reset();
    // A time-out is not reported: the peak so far is returned, 0 when no block was rendered.
    PumpUntil([&] { return Blocks() >= blocks; }, timeoutMs);
    return Peak();
}

}  // namespace playback_test
