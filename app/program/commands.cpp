// The command dispatch: one table from identifier to action, the text-dialog
// table, and the identifier ranges filled at run time. UI thread only.
#include "app/program/commands.h"

#include "app/playing/audio_output.h"
#include "app/dialogs/bookmarks_dialog.h"
#include "app/program/command_handlers.h"
#include "app/effects/effect_commands.h"
#include "app/dialogs/jump_to_time_dialog.h"
#include "app/program/main_window.h"
#include "app/dialogs/playlist_dialog.h"
#include "app/playlists/playlist_files.h"
#include "app/effects/preset_menu.h"
#include "app/recording/recording.h"
#include "app/scheduler/scheduler.h"
#include "app/status/spoken_info.h"
#include "app/status/status_bar.h"
#include "app/tags/tag_display.h"
#include "app/playing/output_devices.h"
#include "app/playing/transport.h"
#include "common/no_throw.h"
#include "online/podcasts_dialog.h"
#include "online/radio_dialog.h"
#include "options/layout_audit.h"
#include "options/options_dialog.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "update/update_check.h"
#include "video/video_engine.h"
#include "youtube/youtube_dialog.h"

namespace {

// When a command may run.
enum class When {
    Always,
    VideoMode,   // MediaMode is 2 (a video is loaded)
    VideoShown,  // VideoActive (the video area is shown)
};

struct CommandEntry {
    int id;
    When when;
    void (*run)();
};

void ExitProgram() {
    // The destruction of the main window saves state and settings.
    if (MainWindow) DestroyWindow(MainWindow);
}

const CommandEntry kCommands[] = {
    // File
    {CMD_OPEN, When::Always, [] { OpenFiles(); }},
    {CMD_EXIT, When::Always, ExitProgram},
    {CMD_OPTIONS, When::Always, [] { ShowOptionsDialog(); }},
    {CMD_OPEN_URL, When::Always, [] { ShowOpenUrlDialog(); }},
    {CMD_YOUTUBE, When::Always, [] { OpenYouTubeDialog(MainWindow); }},
    {CMD_HIDE_TO_TRAY, When::Always, [] { HideToTray(MainWindow); }},
    {CMD_RADIO, When::Always, [] { ShowRadioDialog(); }},
    {CMD_SCHEDULE, When::Always, [] { ShowSchedulerDialog(); }},
    {CMD_ADD_FOLDER, When::Always, [] { AddFolder(); }},
    {CMD_PLAYLIST, When::Always, [] { ShowPlaylistDialog(); }},
    {CMD_ADD_TO_FAVORITES, When::Always, [] { AddStreamToFavorites(); }},
    {CMD_PASTE, When::Always, PasteFromClipboard},
    {CMD_PODCASTS, When::Always, [] { ShowPodcastsDialog(); }},
    {CMD_SONG_HISTORY, When::Always, [] { ShowSongHistoryDialog(); }},

    // Help
    {CMD_LOADED_PLUGINS, When::Always, ShowLoadedPlugins},
    {CMD_CHECK_UPDATES, When::Always, [] { StartManualUpdateCheck(MainWindow, false); }},
    {CMD_README, When::Always, [] { OpenDocument(CMD_README); }},
    {CMD_MANUAL, When::Always, [] { OpenDocument(CMD_MANUAL); }},
    {CMD_TEST_YOUTUBE, When::Always, [] { TestYouTubePlayback(); }},
    {CMD_CLEAR_YOUTUBE_CACHE, When::Always, ConfirmClearYouTubeCache},
    {CMD_AUDIT_LAYOUT, When::Always, [] { RunLayoutAudit(); }},

    // Playback
    {CMD_PLAY_PAUSE, When::Always, [] { TogglePlayPause(); }},
    {CMD_STOP, When::Always, [] { Stop(); }},
    {CMD_PREVIOUS, When::Always, [] { PlayPrevious(); }},
    {CMD_SEEK_BACK, When::Always, [] { SeekByStep(-1); }},
    {CMD_SEEK_FORWARD, When::Always, [] { SeekByStep(+1); }},
    {CMD_VOLUME_UP, When::Always, [] { SetVolume(Playback.Volume + Playback.VolumeStep); }},
    {CMD_VOLUME_DOWN, When::Always, [] { SetVolume(Playback.Volume - Playback.VolumeStep); }},
    {CMD_SPEAK_ELAPSED, When::Always, [] { SpeakElapsed(); }},
    {CMD_SPEAK_REMAINING, When::Always, [] { SpeakRemaining(); }},
    {CMD_SPEAK_TOTAL, When::Always, [] { SpeakTotal(); }},
    {CMD_PLAY, When::Always, [] { Play(); }},
    {CMD_PAUSE, When::Always, [] { Pause(); }},
    {CMD_SPEAK_NOW_PLAYING, When::Always, [] { SpeakTitle(); }},
    {CMD_SHUFFLE, When::Always, ToggleShuffle},
    {CMD_BEGINNING, When::Always, [] { SeekTo(0.0); }},
    {CMD_JUMP_TO_TIME, When::Always, [] { JumpToTime(); }},
    {CMD_MUTE, When::Always, [] { ToggleMute(); }},
    {CMD_REPEAT, When::Always, [] { CycleRepeatMode(); }},
    {CMD_PREV_SEEK_STEP, When::Always, [] { CycleSeekStep(-1); }},
    {CMD_NEXT_SEEK_STEP, When::Always, [] { CycleSeekStep(+1); }},
    {CMD_SPEAK_SEEK_STEP, When::Always, [] { SpeakSeekStep(); }},

    // Effects
    {CMD_PREV_EFFECT, When::Always, [] { SelectAdjacentParameter(-1); }},
    {CMD_NEXT_EFFECT, When::Always, [] { SelectAdjacentParameter(+1); }},
    {CMD_EFFECT_UP, When::Always, [] { AdjustSelectedParameter(+1); }},
    {CMD_EFFECT_DOWN, When::Always, [] { AdjustSelectedParameter(-1); }},
    {CMD_EFFECT_RESET, When::Always, [] { ResetSelectedParameter(); }},
    {CMD_EFFECT_MIN, When::Always, [] { MinimizeSelectedParameter(); }},
    {CMD_EFFECT_MAX, When::Always, [] { MaximizeSelectedParameter(); }},
    {CMD_DEVICE_MENU, When::Always, [] { ShowDeviceMenu(MainWindow); }},
    {CMD_PRESETS_MENU, When::Always, [] { ShowPresetsMenu(MainWindow); }},
    {CMD_TOGGLE_VOLUME, When::Always, [] { ToggleStreamParameter(0); }},
    {CMD_TOGGLE_PITCH, When::Always, [] { ToggleStreamParameter(1); }},
    {CMD_TOGGLE_TEMPO, When::Always, [] { ToggleStreamParameter(2); }},
    {CMD_TOGGLE_RATE, When::Always, [] { ToggleStreamParameter(3); }},
    {CMD_TOGGLE_REVERB, When::Always, [] { ToggleEffect(0); }},
    {CMD_TOGGLE_ECHO, When::Always, [] { ToggleEffect(1); }},
    {CMD_TOGGLE_EQ, When::Always, [] { ToggleEffect(2); }},
    {CMD_TOGGLE_COMPRESSOR, When::Always, [] { ToggleEffect(3); }},
    {CMD_TOGGLE_STEREO_WIDTH, When::Always, [] { ToggleEffect(4); }},
    {CMD_TOGGLE_CENTER_CANCEL, When::Always, [] { ToggleEffect(5); }},
    {CMD_TOGGLE_3D_AUDIO, When::Always, [] { ToggleEffect(7); }},
    {CMD_TOGGLE_CONVOLUTION, When::Always, [] { ToggleEffect(6); }},
    {CMD_PRESET_SAVE, When::Always, [] { SavePresetCommand(); }},

    // Spoken information
    {CMD_INFO_SOURCE, When::Always, [] { SpeakFileName(); }},
    {CMD_INFO_TITLE, When::Always, [] { SpeakTitle(); }},
    {CMD_INFO_ARTIST, When::Always, [] { SpeakArtist(); }},
    {CMD_INFO_ALBUM, When::Always, [] { SpeakAlbum(); }},
    {CMD_INFO_YEAR, When::Always, [] { SpeakYear(); }},
    {CMD_INFO_TRACK, When::Always, [] { SpeakTrack(); }},
    {CMD_INFO_GENRE, When::Always, [] { SpeakGenre(); }},
    {CMD_INFO_COMMENT, When::Always, [] { SpeakComment(); }},
    {CMD_INFO_BITRATE, When::Always, [] { SpeakBitrate(); }},
    {CMD_INFO_DURATION, When::Always, [] { SpeakDuration(); }},

    // Tray and window
    {CMD_TRAY_RESTORE, When::Always, [] { RestoreFromTray(MainWindow); }},
    {CMD_TRAY_EXIT, When::Always, [] { ExitFromTray(MainWindow); }},
    {CMD_TOGGLE_WINDOW, When::Always, [] { ToggleTray(MainWindow); }},

    // Bookmarks, recording
    {CMD_ADD_BOOKMARK, When::Always, AddBookmarkHere},
    {CMD_BOOKMARKS, When::Always, [] { ShowBookmarksDialog(); }},
    {CMD_TOGGLE_RECORDING, When::Always, [] { ToggleRecording(); }},

    // Video
    {CMD_FULLSCREEN, When::VideoShown, [] { ToggleVideoFullscreen(MainWindow, StatusBar); }},
    {CMD_CYCLE_SUBTITLES, When::VideoMode, [] { CycleSubtitles(); }},
    {CMD_LOAD_SUBTITLE, When::VideoMode, ChooseSubtitleFile},
    {CMD_SUBTITLES_OFF, When::VideoMode, [] { SelectSubtitleTrack(0); }},
    {CMD_CYCLE_AUDIO_TRACK, When::VideoMode, [] { CycleAudioTrack(); }},
    {CMD_CYCLE_ASPECT, When::VideoMode, [] { CycleVideoAspect(); }},
    {CMD_SCREENSHOT, When::VideoMode, [] { TakeVideoScreenshot(); }},
};

// Shift+digit: a tag text in the read-only text dialog, under its
// translated caption.
struct TextDialogEntry {
    int id;
    const char* caption;
    std::wstring (*text)();
};

const TextDialogEntry kTextDialogs[] = {
    {CMD_SHOW_TITLE, TextKey("Title"), GetTitleText},
    {CMD_SHOW_ARTIST, TextKey("Artist"), GetArtistText},
    {CMD_SHOW_ALBUM, TextKey("Album"), GetAlbumText},
    {CMD_SHOW_YEAR, TextKey("Year"), GetYearText},
    {CMD_SHOW_TRACK, TextKey("Track"), GetTrackText},
    {CMD_SHOW_GENRE, TextKey("Genre"), GetGenreText},
    {CMD_SHOW_COMMENT, TextKey("Comment"), GetCommentText},
    {CMD_SHOW_BITRATE, TextKey("Bitrate"), GetBitrateText},
    {CMD_SHOW_DURATION, TextKey("Duration"), GetDurationText},
    {CMD_SHOW_FILENAME, TextKey("Filename"), GetSourceText},
};

bool InRange(int id, int first, int count) { return id >= first && id < first + count; }

}  // namespace

namespace {

void RunCommand(int id, LPARAM lParam) {
    if (id == CMD_NEXT) {
        // Other threads post this at the end of a track or video; lParam 1
        // opens the next entry paused.
        PlayNext(lParam == 0);
        return;
    }
    if (InRange(id, CMD_DEVICE_FIRST, CMD_DEVICE_COUNT)) {
        SwitchOutputDevice(id - CMD_DEVICE_FIRST);
        return;
    }
    if (InRange(id, CMD_RECENT_FIRST, CMD_RECENT_COUNT)) {
        PlayRecentFile(id - CMD_RECENT_FIRST);
        return;
    }
    if (InRange(id, CMD_PRESET_LOAD_FIRST, CMD_PRESET_COUNT)) {
        LoadPresetAt(id - CMD_PRESET_LOAD_FIRST);
        return;
    }
    if (InRange(id, CMD_PRESET_DELETE_FIRST, CMD_PRESET_COUNT)) {
        DeletePresetAt(id - CMD_PRESET_DELETE_FIRST);
        return;
    }
    for (const TextDialogEntry& entry : kTextDialogs) {
        if (entry.id == id) {
            NoThrow([&] { ShowTextDialog(TranslateText(entry.caption), entry.text()); });
            return;
        }
    }
    for (const CommandEntry& entry : kCommands) {
        if (entry.id != id) continue;
        if (entry.when == When::VideoMode && MediaMode != 2) return;
        if (entry.when == When::VideoShown && !VideoActive) return;
        entry.run();
        return;
    }
    // Any other identifier is ignored.
}

}  // namespace

void HandleCommand(int id, LPARAM lParam) {
    RunCommand(id, lParam);
    // The status refresh runs only while a position moves: whatever a
    // command changed of the bar (volume, language, a paused seek) is shown
    // now. Exit has destroyed the window.
    if (!PlayerClosing()) UpdateStatusBar();
}

bool CommandHasHandler(int id) {
    if (id == CMD_NEXT || InRange(id, CMD_DEVICE_FIRST, CMD_DEVICE_COUNT) ||
        InRange(id, CMD_RECENT_FIRST, CMD_RECENT_COUNT) || InRange(id, CMD_PRESET_LOAD_FIRST, CMD_PRESET_COUNT) ||
        InRange(id, CMD_PRESET_DELETE_FIRST, CMD_PRESET_COUNT))
        return true;
    for (const TextDialogEntry& entry : kTextDialogs)
        if (entry.id == id) return true;
    for (const CommandEntry& entry : kCommands)
        if (entry.id == id) return true;
    return false;
}
