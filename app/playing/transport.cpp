// Transport: playlist movement, play, pause, stop, seeking, volume, mute,
// repeat and the seek step. UI thread only.
#include "app/playing/transport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/dialogs/playlist_dialog.h"
#include "app/playing/audio_output.h"
#include "app/playing/chapters.h"
#include "app/playing/current_entry.h"
#include "app/playing/output_device_watch.h"
#include "app/playlists/playlist_files.h"
#include "app/program/main_window.h"
#include "app/program/text_helpers.h"
#include "app/recording/recording.h"
#include "app/status/status_bar.h"
#include "app/status/track_announcement.h"
#include "audio/effect_chain.h"
#include "audio/tempo_processor.h"
#include "audio/volume_dsp.h"
#include "platform/bass/include/bass.h"
#include "settings/localization.h"
#include "settings/playback_state.h"
#include "settings/settings.h"
#include "speech/speech_queue.h"
#include "video/video_engine.h"

Playlist CurrentPlaylist;
int CurrentIndex = -1;
bool PlayItemBusy = false;
bool Muted = false;

const SeekStep SeekSteps[kSeekStepCount] = {
    {1, "1 second", 510, false},     {5, "5 seconds", 511, false},   {10, "10 seconds", 512, false},
    {30, "30 seconds", 513, false},  {60, "1 minute", 514, false},   {300, "5 minutes", 515, false},
    {600, "10 minutes", 516, false}, {1800, "30 minutes", 545, false}, {3600, "1 hour", 546, false},
    {1, "1 track", 517, true},       {5, "5 tracks", 518, true},     {10, "10 tracks", 519, true},
};

namespace {

constexpr int kMaxOpenAttempts = 10;
constexpr double kRestartThresholdSeconds = 3.0;

int PlaylistSize() { return static_cast<int>(CurrentPlaylist.size()); }
bool NamesEntry(int index) { return PlaylistEntry(index) != nullptr; }

// The current stage when it has a playing output attached, else null.
TempoProcessor* ActiveStage() {
    TempoProcessor* stage = GetTempoProcessor();
    return (stage && stage->IsActive()) ? stage : nullptr;
}

bool OutputIsPlaying() { return OutputStream && BASS_ChannelIsActive(OutputStream) == BASS_ACTIVE_PLAYING; }

// While video plays (MediaMode 2) the transport acts on libmpv: the action
// runs there, the status bar follows, and true tells the caller it is done.
template <typename VideoAction>
bool DoneOnVideo(VideoAction action) {
    if (MediaMode != 2) return false;
    action();
    UpdateStatusBar();
    return true;
}

// Play from step 2 on; `restartWhenPlaying` is false for the toggle.
void PlayCurrent(bool restartWhenPlaying) {
    // A lost device is tried again now rather than at its next attempt.
    RetryLostOutputDevice();
    // An address still connecting will play by itself: a second request
    // while one is starting is ignored.
    if (UrlOpenPending()) return;
    if (OutputStream) {
        if (restartWhenPlaying && OutputIsPlaying()) {
            if (TempoProcessor* stage = ActiveStage()) stage->SetPosition(0.0);
        }
        BASS_ChannelPlay(OutputStream, FALSE);
        UpdateWindowTitle();
        UpdateStatusBar();
        return;
    }
    if (NamesEntry(CurrentIndex)) {
        const std::wstring entry = CurrentPlaylist[static_cast<size_t>(CurrentIndex)];
        // An address that connects plays once its stream has come, and
        // refreshes the title and status itself.
        if (IsUrl(entry)) OpenUrl(entry, false);
        else OpenFile(entry);
        if (OutputStream) {
            BASS_ChannelPlay(OutputStream, FALSE);
            UpdateWindowTitle();
            UpdateStatusBar();
        }
        return;
    }
    if (!CurrentPlaylist.empty()) PlayPlaylistItem(0, true);
}

// The request of PlayPlaylistItem under way. An entry that is an address
// connects on a worker; the next attempt starts when it has failed. UI thread.
struct PlayRequest {
    unsigned serial = 0;
    int index = 0;
    int attempts = 0;
    bool autoplay = true;
    std::wstring entry;  // a copy: a box inside the open runs a modal loop
    AfterPlayRequest then;
};
PlayRequest Request;
unsigned LastRequestSerial = 0;

void EndPlayRequest(bool started) {
    PlayRequest done = std::move(Request);
    Request = PlayRequest{};
    // The forward search went past the first entry and found nothing that
    // plays: the files it tried were skipped in silence, so this is said.
    if (!started && done.attempts >= 1 && PlaylistSize() >= 2)
        SayTranslated("Nothing in the playlist could be played");
    if (started) {
        AddRecentFile(done.entry);
        if (!done.autoplay && OutputStream) BASS_ChannelPause(OutputStream);
        NotifyPlaylistDialog();
        if (Speech.TrackChange) AnnounceTrack(done.entry);
    } else {
        // The old item's streams are gone: the title must not name it.
        UpdateWindowTitle();
    }
    PlayItemBusy = false;
    // The open's own refresh came while the request was busy, and skipped.
    UpdateStatusBar();
    if (done.then) done.then();
}

// Forward only, never wrapping to the start; false when there is no next try.
bool MoveToNextEntry() {
    if (PlaylistSize() < 2) return false;
    // The list may have been edited while the entry connected (the
    // Playlist Manager keeps CurrentIndex on it): the next try is the entry
    // after the one tried, wherever that is now.
    if (NamesEntry(CurrentIndex)) Request.index = CurrentIndex;
    ++Request.index;
    return true;
}

void OnAttemptEnded(unsigned serial, OpenEnd end);

// Opens the entries from Request.index on until one plays, one connects, or
// the attempts or the list run out.
void RunAttempts() {
    while (Request.attempts < kMaxOpenAttempts && NamesEntry(Request.index)) {
        ++Request.attempts;
        CurrentIndex = Request.index;
        Request.entry = CurrentPlaylist[static_cast<size_t>(Request.index)];
        const unsigned serial = Request.serial;
        OpenResult result = OpenFile(Request.entry, [serial](OpenEnd end) { OnAttemptEnded(serial, end); });
        if (result == OpenResult::Playing) {
            EndPlayRequest(true);
            return;
        }
        if (result == OpenResult::Connecting) return;  // goes on in OnAttemptEnded
        if (!MoveToNextEntry()) break;
    }
    EndPlayRequest(false);
}

void OnAttemptEnded(unsigned serial, OpenEnd end) {
    if (!PlayItemBusy || serial != Request.serial) return;
    if (end == OpenEnd::Playing) {
        EndPlayRequest(true);
    } else if (end == OpenEnd::Dropped) {
        // Given up for a newer open or a stop: that one has the say now.
        Request = PlayRequest{};
        PlayItemBusy = false;
    } else if (MoveToNextEntry()) {
        RunAttempts();
    } else {
        EndPlayRequest(false);
    }
}

}  // namespace

// A request while an entry connects is ignored (the one under way has the
// say), and the user hears why instead of nothing.
bool IgnoredWhileConnecting() {
    if (!PlayItemBusy || !UrlOpenPending()) return false;
    SayTranslated("Still connecting");
    return true;
}

const std::wstring* PlaylistEntry(int index) {
    if (index < 0 || index >= PlaylistSize()) return nullptr;
    return &CurrentPlaylist[static_cast<size_t>(index)];
}

void PlayPlaylistItem(int index, bool autoplay, AfterPlayRequest then) {
    // A list replaced (CurrentIndex -1) while an entry of the old one
    // connects: the new list wins, the old address is given up.
    if (PlayItemBusy && CurrentIndex == -1 && UrlOpenPending()) DropPendingUrlOpen();
    if (IgnoredWhileConnecting()) return;
    if (PlayItemBusy || !NamesEntry(index)) return;
    PlayItemBusy = true;
    // Only when the entry at CurrentIndex is what plays: YouTube items play
    // without entering the playlist, and their position belongs to no entry.
    if (OutputStream) {
        if (const std::wstring* playing = GetCurrentEntry()) SaveResumePosition(std::wstring(*playing));
    }
    Request = PlayRequest{};
    Request.serial = ++LastRequestSerial;
    Request.index = index;
    Request.autoplay = autoplay;
    Request.then = std::move(then);
    RunAttempts();
}

void PlayNext(bool autoplay) {
    if (IgnoredWhileConnecting() || PlayItemBusy) return;
    // Repeat track repeats what played: an item opened outside the playlist
    // (YouTube) plays again by its own road, not the entry before it.
    if (Playback.RepeatMode == 1 && !GetCurrentEntry()) {
        if (const OutsideItem* outside = OpenedOutsideItem(); outside && outside->playAgain) {
            const std::function<void()> playAgain = outside->playAgain;  // the play describes a new item
            playAgain();
            return;
        }
    }
    if (CurrentPlaylist.empty()) return;
    int count = PlaylistSize();
    int next;
    if (Playback.RepeatMode == 1 && NamesEntry(CurrentIndex)) {
        next = CurrentIndex;
    } else if (Playback.Shuffle && count >= 2) {
        do {
            next = std::rand() % count;
        } while (next == CurrentIndex);
    } else {
        next = NamesEntry(CurrentIndex) ? CurrentIndex + 1 : 0;
        if (next >= count) {
            if (Playback.RepeatMode != 2) {
                Stop();
                return;
            }
            next = 0;
        }
    }
    PlayPlaylistItem(next, autoplay);
}

int PreviousTrackTarget(int currentIndex, bool canRestart, double positionSeconds) {
    if (canRestart && positionSeconds > kRestartThresholdSeconds) return -1;
    return currentIndex - 1 > 0 ? currentIndex - 1 : 0;
}

void PlayPrevious() {
    if (CurrentPlaylist.empty() || IgnoredWhileConnecting() || PlayItemBusy) return;
    TempoProcessor* stage = OutputStream ? ActiveStage() : nullptr;
    int target = PreviousTrackTarget(CurrentIndex, stage != nullptr, stage ? stage->GetPosition() : 0.0);
    if (target < 0) {
        stage->SetPosition(0.0);
        UpdateStatusBar();
        return;
    }
    PlayPlaylistItem(target, true);
}

void JumpTracks(int delta) {
    if (CurrentPlaylist.empty() || IgnoredWhileConnecting() || PlayItemBusy) return;
    long long target = static_cast<long long>(CurrentIndex) + delta;
    if (target < 0) target = 0;
    if (target > PlaylistSize() - 1) target = PlaylistSize() - 1;
    if (target != CurrentIndex) PlayPlaylistItem(static_cast<int>(target), true);
}

void Play() {
    if (DoneOnVideo(ResumeMpv)) return;
    PlayCurrent(true);
}

void TogglePlayPause() {
    if (DoneOnVideo(ToggleMpvPause)) return;
    if (OutputIsPlaying()) {
        if (IsLiveStream) Stop();
        else Pause();
        return;
    }
    PlayCurrent(false);
}

void Pause() {
    if (DoneOnVideo(PauseMpv)) return;
    if (!OutputStream) return;
    if (IsLiveStream) {
        SayTranslated("Cannot pause live stream");
        return;
    }
    BASS_ChannelPause(OutputStream);
    if (Playback.RewindOnPauseMs > 0) SeekRelative(-(Playback.RewindOnPauseMs / 1000.0));
    UpdateWindowTitle();
    UpdateStatusBar();
}

void Stop() {
    // An address still connecting is given up; its stream, when it comes, is
    // freed unheard; so is an item still downloading to play.
    DropPendingUrlOpen();
    NoteStopRequest();
    // Playback ends here, and with it the recording of it, as at the next
    // track: a recording left running would capture nothing more, and the
    // record key would then stop it when the user means to start one.
    StopRecording();
    if (MediaMode == 2) {
        StopMpv();
        if (VideoHostWindow) ShowWindow(VideoHostWindow, SW_HIDE);
        MediaMode = 0;
        VideoActive = false;
        ResizeMainWindowForAudio();
    } else if (OutputStream && IsLiveStream) {
        // A station cannot resume where it stopped: tear it down; CurrentIndex
        // stays, so Play opens the station again.
        ReleaseAudioStreams();
        IsLiveStream = false;
    } else if (OutputStream) {
        BASS_ChannelStop(OutputStream);
        if (TempoProcessor* stage = ActiveStage()) stage->SetPosition(0.0);
    }
    UpdateWindowTitle();
    UpdateStatusBar();
}

void SeekRelative(double seconds) {
    if (DoneOnVideo([seconds] { SeekMpvRelative(seconds); })) return;
    if (!OutputStream || PlayItemBusy || IsOpening) return;
    if (BASS_ChannelIsActive(OutputStream) == BASS_ACTIVE_STOPPED && BASS_ErrorGetCode() == BASS_ERROR_HANDLE) {
        // The stream is gone. Its effect handles go with it: left set, they
        // would keep the next item's chain (the gain stage too) from attaching.
        RemoveEffectChain();
        EndSync = 0;
        OutputStream = 0;
        SourceStream = 0;
        EndRecordingWithStream();
        return;
    }
    TempoProcessor* stage = ActiveStage();
    if (!stage) return;
    double length = stage->GetLength();
    if (length <= 0.0) return;  // a live stream
    double target = stage->GetPosition() + seconds;
    if (target < 0.0) target = 0.0;
    if (target > length) target = length;
    stage->SetPosition(target);
    if (!stage->IsActive()) {
        AbandonLostTempoStage();
        return;
    }
    UpdateStatusBar();
}

void SeekTo(double seconds) {
    if (DoneOnVideo([seconds] { SeekMpvAbsolute(seconds); })) return;
    if (!OutputStream) return;
    TempoProcessor* stage = ActiveStage();
    if (!stage) return;
    double length = stage->GetLength();
    double target = seconds > 0.0 ? seconds : 0.0;  // NaN counts as 0
    if (target > length) target = length;
    stage->SetPosition(target);
    if (!stage->IsActive()) {
        AbandonLostTempoStage();
        return;
    }
    UpdateStatusBar();
}

double GetPlaybackPosition() {
    if (MediaMode == 2) return GetMpvPosition();
    if (!OutputStream) return 0.0;
    TempoProcessor* stage = ActiveStage();
    return stage ? stage->GetPosition() : 0.0;
}

bool IsSeekStepAvailable(int index) {
    if (index >= 0 && index < kSeekStepCount) {
        if (!Movement.SeekEnabled[index]) return false;
        return !SeekSteps[index].isTracks || PlaylistSize() >= 2;
    }
    if (index == kChapterSeekStep) return Movement.ChapterSeek && !Chapters.empty();
    return false;
}

namespace {

const char* SeekStepName(int index) {
    if (index == kChapterSeekStep) return "1 chapter";
    if (index >= 0 && index < kSeekStepCount) return SeekSteps[index].name;
    return nullptr;
}

}  // namespace

void CycleSeekStep(int direction) {
    int available = 0;
    int first = -1;
    for (int i = 0; i <= kChapterSeekStep; ++i) {
        if (!IsSeekStepAvailable(i)) continue;
        if (first < 0) first = i;
        ++available;
    }
    if (available == 0) {
        Movement.CurrentSeek = 1;
        SayTranslated("5 seconds");
        return;
    }
    if (!IsSeekStepAvailable(Movement.CurrentSeek)) Movement.CurrentSeek = first;
    if (available > 1) {
        int index = Movement.CurrentSeek;
        for (int moves = 0; moves < kChapterSeekStep + 1; ++moves) {
            index += direction < 0 ? -1 : 1;
            if (index < 0 || index > kChapterSeekStep) break;  // no wrap-around
            if (IsSeekStepAvailable(index)) {
                Movement.CurrentSeek = index;
                break;
            }
        }
    }
    SayTranslated(SeekStepName(Movement.CurrentSeek));
}

double GetSeekStepSeconds() {
    if (Movement.CurrentSeek >= 0 && Movement.CurrentSeek < kSeekStepCount) return SeekSteps[Movement.CurrentSeek].amount;
    return 5.0;
}

void SpeakSeekStep() {
    if (const char* name = SeekStepName(Movement.CurrentSeek)) SayTranslated(name);
}

void SetVolume(float volume) {
    float ceiling = Playback.AllowAmplify ? 4.0f : 1.0f;
    if (!(volume > 0.0f)) volume = 0.0f;  // NaN counts as 0
    if (volume > ceiling) volume = ceiling;
    Playback.Volume = volume;
    PublishGainValues();
    if (MediaMode == 2) SetMpvVolume(volume);
    if (Advanced.LegacyVolume && OutputStream)
        BASS_ChannelSetAttribute(OutputStream, BASS_ATTRIB_VOL, LegacyVolumeAttribute(volume, Muted));
    if (Speech.Volume) {
        char text[64];
        std::snprintf(text, sizeof text, TranslateUtf8("Volume %d%%").c_str(),
                      static_cast<int>(Playback.Volume * 100.0f + 0.5f));
        SpeakUtf8(text, true);
    }
    UpdateStatusBar();
}

void PublishGainValues() {
    PublishGainVolume(Playback.Volume, Advanced.LegacyVolume);
    PublishGainMute(Muted);
}

void SetMuted(bool muted) {
    Muted = muted;
    PublishGainMute(muted);
}

void ToggleMute() {
    bool muted = !Muted;
    SetMuted(muted);
    if (MediaMode == 2) SetMpvMute(muted);
    if (Advanced.LegacyVolume && OutputStream)
        BASS_ChannelSetAttribute(OutputStream, BASS_ATTRIB_VOL, LegacyVolumeAttribute(Playback.Volume, muted));
    SayTranslated(muted ? "Muted" : "Unmuted");
    UpdateStatusBar();
}

void CycleRepeatMode() {
    int mode = Playback.RepeatMode;
    Playback.RepeatMode = (mode >= 0 && mode < 2) ? mode + 1 : 0;
    PublishEndOfTrackSettings();
    static const char* const kNames[] = {"Repeat off", "Repeat track", "Repeat all"};
    SayTranslated(kNames[Playback.RepeatMode]);
    SaveSettings();
}
