// The main window procedure: the status bar, the video area and the rest of
// the start once it is shown (StartPlayer), shutdown inside
// WM_DESTROY, layout, timers, video input, global hotkeys and the private
// messages of other threads. UI thread only.
#include "app/program/main_window.h"

#include <commctrl.h>

#include "app/playing/audio_output.h"
#include "app/playing/chapters.h"
#include "app/program/commands.h"
#include "app/playing/current_entry.h"
#include "app/playing/handover.h"
#include "app/program/hotkey_registration.h"
#include "app/program/main_menu.h"
#include "app/program/messages.h"
#include "app/playlists/playlist_files.h"
#include "app/program/periodic_save.h"
#include "app/recording/recording.h"
#include "app/program/restore_state.h"
#include "app/scheduler/scheduler.h"
#include "app/playlists/startup_playlist.h"
#include "app/program/startup_workers.h"
#include "app/status/status_bar.h"
#include "app/status/status_timer.h"
#include "app/playing/stream_interruption.h"
#include "app/tags/tag_reading.h"
#include "app/playing/transport.h"
#include "app/playing/url_source.h"
#include "audio/effect_chain.h"
#include "audio/effect_parameters.h"
#include "common/no_throw.h"
#include "online/download_manager.h"
#include "online/podcasts_dialog.h"
#include "resources/command_ids.h"
#include "settings/database.h"
#include "settings/hotkeys.h"
#include "settings/localization.h"
#include "settings/playback_state.h"
#include "settings/settings.h"
#include "speech/log.h"
#include "speech/speech_queue.h"
#include "update/update_check.h"
#include "video/video_engine.h"
#include "youtube/youtube_cache.h"
#include "youtube/youtube_dialog.h"
#include "youtube/youtube_playback.h"
#include "youtube/youtube_workers.h"
#include "youtube/ytdlp_check.h"
#include "youtube/ytdlp_update.h"

HWND MainWindow = nullptr;
HWND VideoHostWindow = nullptr;
DWORD StartTick = 0;
Playlist PendingFiles;
bool StartupCompleted = false;

// The window whose destruction sequence has run. A creation that fails
// reaches the window procedure with WM_DESTROY on some systems and only with
// WM_NCDESTROY on others (Wine); the sequence runs once, on the first.
static HWND ShutDownWindow = nullptr;

bool PlayerClosing() { return ShutDownWindow != nullptr && ShutDownWindow == MainWindow; }

static void PostCommand(HWND hwnd, int id) {
    PostMessageW(hwnd, WM_COMMAND, static_cast<WPARAM>(id), 0);
}

static LRESULT OnCreate(HWND hwnd) {
    MainWindow = hwnd;
    return 0;
}

// The status bar along the bottom, the video area above it.
static void LayOutChildren(HWND hwnd) {
    if (StatusBar) SendMessageW(StatusBar, WM_SIZE, 0, 0);
    if (!VideoHostWindow || IsIconic(hwnd)) return;
    RECT client;
    GetClientRect(hwnd, &client);
    int height = client.bottom - client.top;
    if (StatusBar && IsWindowVisible(StatusBar)) {
        RECT bar;
        GetWindowRect(StatusBar, &bar);
        height -= bar.bottom - bar.top;
    }
    if (height < 0) height = 0;
    MoveWindow(VideoHostWindow, 0, 0, client.right - client.left, height, TRUE);
}

bool StartPlayer(HWND hwnd) {
    // The status bar and the video area are made once the common controls
    // have loaded on their worker (the video area's static control is theirs
    // too): until then the shown window answers at once.
    TakeCommonControls();
    // Closed by another program meanwhile: the shutdown has run.
    if (ShutDownWindow == hwnd) return true;
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE));
    CreateStatusBar(hwnd, instance);
    VideoHostWindow = CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_CLIPSIBLINGS | SS_BLACKRECT, 0, 0, 100,
                                      100, hwnd, nullptr, instance, nullptr);
    LayOutChildren(hwnd);

    // The audio output and the database were started on a worker as the
    // window was shown (app/program/startup_workers.h); the window answers while
    // they finish. Without audio output the player does not run; the
    // destruction finds StartupCompleted false and leaves the saved state
    // alone.
    const bool audioStarted = TakeAudioAndDatabase();
    // Closed by another program meanwhile: the shutdown has run.
    if (ShutDownWindow == hwnd) return true;
    if (!CompleteAudioStart(hwnd, audioStarted)) {
        if (ShutDownWindow != hwnd) DestroyWindow(hwnd);
        return false;
    }

    OpenDatabase();   // already open, unless the worker could not run
    ResetEffectParameters();
    LoadEffectSettings();
    AnswerSentMessages();
    if (ShutDownWindow == hwnd) return true;
    InitSpeechQueue(hwnd);
    RegisterHotkeys();

    if (HMENU menu = GetMenu(hwnd)) {
        PrepareMainMenu(menu);
        DrawMenuBar(hwnd);
    }
    AnswerSentMessages();
    if (ShutDownWindow == hwnd) return true;

    SetTimer(hwnd, TIMER_SCHEDULER, SCHEDULER_TIMER_MS, nullptr);
    StartPeriodicSave(hwnd);
    StartTick = GetTickCount();
    StartupCompleted = true;

    StartStartupPlaylist(hwnd);
    // Closed while a box about the first item was up: the shutdown has run,
    // nothing more may start.
    if (ShutDownWindow == hwnd) return true;
    // Sets the status refresh going when the first item plays.
    UpdateStatusBar();
    ScheduleStartupUpdateCheck();
    StartYtdlpUpdate();
    return true;
}

static void OnDestroy(HWND hwnd) {
    if (ShutDownWindow == hwnd) return;
    ShutDownWindow = hwnd;
    // What the start's workers opened is closed below with the rest.
    JoinStartupWorkers();
    StopStatusTimer();
    KillTimer(hwnd, TIMER_SCHEDULER);
    KillTimer(hwnd, TIMER_SCHEDULED_STOP);
    StopPeriodicSave(hwnd);
    RemoveTrayIcon();
    UnregisterHotkeys();
    StopRecording();
    StopStartupScan();
    if (StartupCompleted) {
        // Only for the entry that plays: a YouTube item plays outside the
        // playlist, and its position belongs to no entry.
        if (OutputStream != 0)
            if (const std::wstring* playing = GetCurrentEntry()) SaveResumePosition(std::wstring(*playing));
        SavePlaybackState();
        // A save that fails here is the last chance to hear of it.
        if (!SaveSettings()) FlushSpeechQueue();
    }
    ResetYouTubeState();
    CancelYouTubeDownloads();
    StopYouTubeWorkers();
    CloseDatabase();
    DestroyMpvPlayer();
    LogShutdown();
    ShutdownAudio();
    ShutdownSpeechQueue();
    PostQuitMessage(0);
}

void ResizeMainWindowForAudio() {
    if (MainWindow) SetWindowPos(MainWindow, nullptr, 0, 0, 500, 150, SWP_NOMOVE | SWP_NOZORDER);
}

static void OnSize(HWND hwnd, WPARAM wParam) {
    LayOutChildren(hwnd);
    if (wParam == SIZE_MINIMIZED && Playback.MinimizeToTray) HideToTray(hwnd);
}

static void OnTimer(HWND hwnd, UINT_PTR id) {
    switch (id) {
    case TIMER_STATUS: OnStatusTimer(); break;
    case TIMER_PENDING_FILES: OnPendingFilesTimer(hwnd); break;
    case TIMER_SCHEDULER: RunScheduledEvents(); break;
    case TIMER_PERIODIC_SAVE: OnPeriodicSaveTimer(); break;
    case TIMER_STREAM_STALL: NoThrow(OnStreamStallTimer); break;
    case TIMER_SCHEDULED_STOP:
        KillTimer(hwnd, TIMER_SCHEDULED_STOP);
        EndScheduledEvent();
        break;
    case TIMER_HIDE_CURSOR: {
        KillTimer(hwnd, TIMER_HIDE_CURSOR);
        POINT cursor;
        RECT window;
        if (VideoFullscreen && GetCursorPos(&cursor) && GetWindowRect(hwnd, &window) && PtInRect(&window, cursor)) {
            while (ShowCursor(FALSE) >= 0) {}
        }
        break;
    }
    default: break;
    }
}

static void ShowVideoContextMenu(HWND hwnd) {
    HMENU popup = CreatePopupMenu();
    if (!popup) return;
    AppendMenuW(popup, MF_STRING, CMD_FULLSCREEN, TranslateText("Fullscreen\tF11"));
    AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(popup, MF_STRING, CMD_CYCLE_SUBTITLES, TranslateText("Cycle Subtitles"));
    AppendMenuW(popup, MF_STRING, CMD_LOAD_SUBTITLE, TranslateText("Load Subtitle File..."));
    AppendMenuW(popup, MF_STRING, CMD_CYCLE_AUDIO_TRACK, TranslateText("Cycle Audio Track"));
    AppendMenuW(popup, MF_STRING, CMD_CYCLE_ASPECT, TranslateText("Cycle Aspect Ratio"));
    AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(popup, MF_STRING, CMD_SCREENSHOT, TranslateText("Take Screenshot"));
    POINT cursor = {};
    GetCursorPos(&cursor);
    TrackPopupMenu(popup, 0, cursor.x, cursor.y, 0, hwnd, nullptr);
    DestroyMenu(popup);
}

// Media keys map to fixed commands; any other identifier is one of the
// user's hotkeys, looked up by its registered identifier.
static int CommandForHotkey(int hotkeyId) {
    switch (hotkeyId) {
    case HOTKEY_MEDIA_PLAY_PAUSE: return CMD_PLAY_PAUSE;
    case HOTKEY_MEDIA_STOP: return CMD_STOP;
    case HOTKEY_MEDIA_PREV: return CMD_PREVIOUS;
    case HOTKEY_MEDIA_NEXT: return CMD_NEXT;
    default: break;
    }
    for (const Hotkey& hotkey : Hotkeys) {
        if (hotkey.id != hotkeyId) continue;
        if (hotkey.action < 0 || hotkey.action >= kHotkeyActionCount) return 0;
        return HotkeyActions[hotkey.action].commandId;
    }
    return 0;
}

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE: return OnCreate(hwnd);
    case WM_DESTROY: OnDestroy(hwnd); return 0;
    case WM_NCDESTROY: OnDestroy(hwnd); break;
    case WM_SIZE: OnSize(hwnd, wParam); return 0;
    case WM_COPYDATA: return OnCopyData(hwnd, reinterpret_cast<const COPYDATASTRUCT*>(lParam)) ? TRUE : FALSE;
    case WM_TIMER: OnTimer(hwnd, wParam); return 0;
    case WM_COMMAND: HandleCommand(LOWORD(wParam), lParam); return 0;

    case WM_KEYDOWN:
        if ((wParam == VK_F11 && VideoActive) || (wParam == VK_ESCAPE && VideoFullscreen)) {
            PostCommand(hwnd, CMD_FULLSCREEN);
            return 0;
        }
        break;
    case WM_MOUSEMOVE:
        if (VideoFullscreen) {
            while (ShowCursor(TRUE) < 0) {}
            SetTimer(hwnd, TIMER_HIDE_CURSOR, HIDE_CURSOR_DELAY_MS, nullptr);
        }
        break;
    case WM_LBUTTONDBLCLK:
        if (VideoActive) {
            PostCommand(hwnd, CMD_FULLSCREEN);
            return 0;
        }
        break;
    case WM_RBUTTONUP:
        if (VideoActive) {
            ShowVideoContextMenu(hwnd);
            return 0;
        }
        break;
    case WM_INITMENUPOPUP:
        if (HIWORD(lParam) == 0 && GetMenu(hwnd)) RebuildRecentMenu(GetMenu(hwnd));
        break;
    case WM_HOTKEY: {
        int command = CommandForHotkey(static_cast<int>(wParam));
        if (command) PostCommand(hwnd, command);
        return 0;
    }

    case MSG_SPEECH_PENDING: FlushSpeechQueue(); return 0;
    case MSG_STREAM_TITLE_CHANGED:
        OnStreamTitleChanged();
        UpdateWindowTitle();
        return 0;
    case MSG_STREAM_DOWNLOADED:
        if (Chapters.empty() && InfoChannel) LoadChapters(InfoChannel);
        return 0;
    case MSG_STREAM_STALLED: NoThrow([&] { OnNetworkStreamStalled(wParam, lParam); }); return 0;
    case MSG_NETWORK_STREAM_ENDED: NoThrow([&] { OnNetworkStreamEnded(lParam); }); return 0;
    case MSG_URL_SOURCE_READY: NoThrow([&] { OnUrlSourceReady(lParam); }); return 0;
    case MSG_SPATIAL_FAULT: OnSpatialDspFault(wParam, lParam); return 0;
    case MSG_SPATIAL_ERROR: ShowPendingSpatialError(); return 0;
    case MSG_STARTUP_SCAN_DONE: NoThrow(OnStartupScanDone); return 0;
    case MSG_YOUTUBE_CACHE_READY: {
        auto* videoId = reinterpret_cast<std::wstring*>(lParam);
        if (videoId) {
            OnYouTubeCacheReady(*videoId);
            delete videoId;
        }
        return 0;
    }
    case MSG_YOUTUBE_PLAY_DOWNLOADED:
        NoThrow([&] { OnYouTubePlayDownloaded(static_cast<unsigned>(wParam)); });
        return 0;
    case MSG_PODCAST_REQUEST_ENDED: NoThrow([&] { OnPodcastRequestEnded(lParam); }); return 0;
    case MSG_PODCAST_IMPORT_TITLE: NoThrow([&] { OnPodcastImportTitle(lParam); }); return 0;
    case MSG_YOUTUBE_DOWNLOAD_DONE:
        NoThrow([&] { OnYouTubeDownloadDone(static_cast<unsigned>(wParam)); });
        return 0;
    case MSG_YTDLP_CHECK_DONE: ShowYtdlpCheckResult(reinterpret_cast<YtdlpCheck*>(lParam)); return 0;
    case MSG_TRAY_CALLBACK:
        if (lParam == WM_LBUTTONDBLCLK) RestoreFromTray(hwnd);
        else if (lParam == WM_RBUTTONUP) ShowTrayMenu(hwnd);
        return 0;
    case MSG_DOWNLOAD_FINISHED:
        GetDownloadManager()->OnDownloadFinished(static_cast<int>(wParam), lParam != 0);
        return 0;
    case MSG_UPDATE_CHECK_RESULT: {
        auto* report = reinterpret_cast<UpdateCheckReport*>(lParam);
        if (report) {
            ShowUpdateCheckResult(hwnd, report, report->silent);
            delete report;
        }
        return 0;
    }
    case MSG_INSTALL_UPDATE: InstallUpdate(); return 0;
    default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
