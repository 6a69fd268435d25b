// The status refresh, set only while something it shows can change by itself.
#include "app/status/status_timer.h"

#include <windows.h>

#include "app/playing/audio_output.h"
#include "app/playing/output_device_watch.h"
#include "app/playing/transport.h"
#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "app/recording/recording.h"
#include "app/status/status_bar.h"
#include "platform/bass/include/bass_device.h"
#include "video/video_engine.h"

namespace {

HWND TimerWindow = nullptr;  // the window TIMER_STATUS is set on; null while it is not

}  // namespace

bool StatusChangesByItself() {
    if (UrlOpenPending() || IsOpening || PlayItemBusy) return true;
    // The video engine's state comes from its own thread, which tells nobody:
    // while an item is loaded, paused too, the bar follows it by the tick.
    if (MediaMode == 2) return IsMpvPlaying() || IsMpvPaused();
    if (IsRecording()) return true;
    if (BASS_IsStarted() == BASS_ACTIVE_PAUSED_DEVICE || ChosenOutputDeviceAway()) return true;
    if (!OutputStream) return false;
    const DWORD state = BASS_ChannelIsActive(OutputStream);
    return state == BASS_ACTIVE_PLAYING || state == BASS_ACTIVE_STALLED;
}

void KeepStatusTimerInStep() {
    if (!MainWindow || PlayerClosing()) return;
    // A window made again (the tests make one per suite) has no timer yet.
    if (TimerWindow != MainWindow) TimerWindow = nullptr;
    const bool wanted = StatusChangesByItself();
    if (wanted == (TimerWindow != nullptr)) return;
    if (wanted) {
        if (SetTimer(MainWindow, TIMER_STATUS, STATUS_TIMER_MS, nullptr)) TimerWindow = MainWindow;
    } else {
        StopStatusTimer();
    }
}

void OnStatusTimer() {
    WatchOutputDevice();
    WatchRecording();
    // A hidden or minimised window's bar is not read: it catches up within a
    // tick of being shown again. The tick that ends the refresh sets it all
    // the same, since no later one will.
    const bool shown = MainWindow && IsWindowVisible(MainWindow) && !IsIconic(MainWindow);
    if (shown || !StatusChangesByItself()) UpdateStatusBar();
}

void StopStatusTimer() {
    if (TimerWindow) KillTimer(TimerWindow, TIMER_STATUS);
    TimerWindow = nullptr;
}

bool StatusTimerRunning() { return TimerWindow != nullptr && TimerWindow == MainWindow; }
