// Running due scheduled events and ending timed ones. UI thread: both run
// from window timers of the main window.
#include "app/scheduler/scheduler.h"

#include <windows.h>

#include <ctime>

#include "app/playing/audio_output.h"
#include "app/playing/transport.h"
#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "app/program/text_helpers.h"
#include "app/recording/recording.h"
#include "app/scheduler/schedule_times.h"
#include "app/status/status_bar.h"
#include "audio/volume_dsp.h"
#include "platform/bass/include/bass.h"
#include "settings/database.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/speech_queue.h"
#include "video/video_engine.h"

namespace {

// stop_action of the last started event with a duration.
int ScheduledStopAction = 0;
// A record-only event has muted playback.
bool RecordOnlyActive = false;
// RunScheduledEvents runs: an open inside it may show a box whose modal
// loop dispatches the next check.
bool RunningEvents = false;

// Mute as the user's mute key sets it, legacy volume attribute included.
void ApplyMute(bool muted) {
    SetMuted(muted);
    if (MediaMode == 2) SetMpvMute(muted);
    if (Advanced.LegacyVolume && OutputStream)
        BASS_ChannelSetAttribute(OutputStream, BASS_ATTRIB_VOL, LegacyVolumeAttribute(Playback.Volume, muted));
    UpdateStatusBar();
}

void StartSource(const ScheduledEvent& event) {
    CurrentPlaylist.clear();
    CurrentPlaylist.push_back(event.source_path);
    CurrentIndex = -1;
}

void RunEvent(const ScheduledEvent& event, int64_t now) {
    SetScheduledEventLastRun(event.id, now);
    if (event.action >= 0 && event.action <= 2) {
        // A recording still running would belong to what played before: it
        // ends here, so the event's own recording really starts (and is not
        // merely announced).
        if (event.action != 0) StopRecording();
        StartSource(event);
        if (event.action == 1) {
            ApplyMute(true);
            RecordOnlyActive = true;
        }
        // A station records once it has connected.
        const bool record = event.action != 0;
        PlayPlaylistItem(0, true, [record] {
            if (record && !IsRecording()) ToggleRecording();
        });
        if (event.duration > 0) {
            ScheduledStopAction = event.stop_action;
            SetTimer(MainWindow, TIMER_SCHEDULED_STOP, StopTimerMilliseconds(event.duration), nullptr);
        }
    }
    SpeakText(WideToUtf8(TranslateText("Scheduled event:")) + " " + WideToUtf8(event.name), true);
    if (event.repeat_type == 0)
        SetScheduledEventEnabled(event.id, false);
    else
        SetScheduledEventTime(event.id, NextScheduledTime(event.scheduled_time, event.repeat_type, now));
}

}  // namespace

void RunScheduledEvents() {
    if (RunningEvents || IsOpening || PlayItemBusy) return;
    RunningEvents = true;
    try {
        int64_t now = static_cast<int64_t>(std::time(nullptr));
        for (const ScheduledEvent& event : GetDueScheduledEvents()) RunEvent(event, now);
    } catch (...) {
        // Out of memory: the remaining events stay due for the next check.
    }
    RunningEvents = false;
}

void EndScheduledEvent() {
    try {
        if (RecordOnlyActive) {
            RecordOnlyActive = false;
            ApplyMute(false);
        }
        switch (ScheduledStopAction) {
        case 0:
            Stop();
            StopRecording();
            SayTranslated("Scheduled event ended");
            break;
        case 1:
            Stop();
            SayTranslated("Scheduled playback ended");
            break;
        case 2:
            if (IsRecording()) {
                StopRecording();
                SayTranslated("Scheduled recording ended");
            }
            break;
        default: break;
        }
    } catch (...) {
        // Only an announcement can fail here.
    }
}
