// The three status-bar parts (time, volume, state), the window title and the
// tray icon with its menu.
#include "app/status/status_bar.h"

#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>

#include "app/playing/audio_output.h"
#include "app/playing/current_entry.h"
#include "app/playing/stream_interruption.h"
#include "app/playing/transport.h"
#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "app/program/text_helpers.h"
#include "app/recording/recording.h"
#include "app/status/status_timer.h"
#include "app/tags/tag_display.h"
#include "audio/tempo_processor.h"
#include "common/file_names.h"
#include "common/no_throw.h"
#include "common/shown_text.h"
#include "platform/bass/include/bass.h"
#include "resources/command_ids.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "video/video_engine.h"

HWND StatusBar = nullptr;
bool TrayIconAdded = false;

namespace {

NOTIFYICONDATAW TrayIconData;

void Append(std::wstring& state, const std::wstring& detail) {
    if (!state.empty()) state += L" | ";
    state += detail;
}

// While a position moves the refresh comes four times a second and the texts
// change far less often (the time once a second): a part is only set, and so
// redrawn, when its text is new.
void SetPartText(int part, const std::wstring& text) {
    const LRESULT info = SendMessageW(StatusBar, SB_GETTEXTLENGTHW, part, 0);
    if (size_t(LOWORD(info)) == text.size()) {
        std::wstring shown(text.size() + 1, L'\0');
        SendMessageW(StatusBar, SB_GETTEXTW, part, reinterpret_cast<LPARAM>(shown.data()));
        shown.resize(text.size());
        if (shown == text) return;
    }
    SendMessageW(StatusBar, SB_SETTEXTW, part, reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace

std::wstring StatusTimeText(double position, double length) {
    if (!(length > 0)) return L"--:-- / --:--";
    return FormatTime(position) + L" / " + FormatTime(length);
}

std::wstring StatusBitrateText(int kbps, bool variable) {
    wchar_t text[48];
    swprintf(text, 48, variable ? L"~%d kbps VBR" : L"%d kbps", kbps);
    return text;
}

void CreateStatusBar(HWND mainWindow, HINSTANCE instance) {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    StatusBar = CreateWindowExW(0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP,
                                0, 0, 0, 0, mainWindow, nullptr, instance, nullptr);
    if (StatusBar) {
        int edges[3] = {200, 300, -1};
        SendMessageW(StatusBar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
    }
}

namespace {

std::wstring VolumeText() {
    wchar_t volume[32];
    swprintf(volume, 32, L"%ls: %d%%", TranslateText("Vol"), static_cast<int>(Playback.Volume * 100 + 0.5));
    return volume;
}

}  // namespace

void UpdateStatusBar() {
    NoThrow([&] {
        if (!StatusBar) return;
        // Nothing plays while an address connects: what played before is
        // gone, and the state says so.
        if (ConnectingAddress()) {
            SetPartText(0, StatusTimeText(0, 0));
            SetPartText(1, VolumeText());
            SetPartText(2, TranslateText("Connecting"));
            return;
        }
        if (IsOpening || PlayItemBusy) return;
        std::wstring time = StatusTimeText(0, 0);
        std::wstring state;
        if (MediaMode == 2) {
            double duration = GetMpvDuration();
            if (duration > 0) time = StatusTimeText(GetMpvPosition(), duration);
            state = TranslateText(IsMpvPlaying() ? "Playing" : IsMpvPaused() ? "Paused" : "Stopped");
            if (VideoActive) Append(state, TranslateText("Video"));
        } else if (OutputStream) {
            TempoProcessor* processor = CurrentTempoProcessor;
            // Source time: a tempo change does not distort it.
            if (processor && processor->IsActive() && processor->GetLength() > 0)
                time = StatusTimeText(processor->GetPosition(), processor->GetLength());
            switch (BASS_ChannelIsActive(OutputStream)) {
            case BASS_ACTIVE_STOPPED: state = TranslateText("Stopped"); break;
            case BASS_ACTIVE_PLAYING: state = TranslateText("Playing"); break;
            case BASS_ACTIVE_PAUSED: state = TranslateText("Paused"); break;
            default: break;  // stalled, device paused
            }
            int kbps = GetCurrentBitrate();
            if (kbps > 0) {
                float vbr = 0.0f;
                bool variable = InfoChannel && BASS_ChannelGetAttribute(InfoChannel, BASS_ATTRIB_VBR, &vbr) && vbr > 0;
                Append(state, StatusBitrateText(kbps, variable));
            }
            if (IsRecording()) Append(state, TranslateText("REC"));
        }
        // A network stream that stopped says why until the next item opens.
        if (!NetworkStreamNotice().empty()) Append(state, NetworkStreamNotice());
        SetPartText(0, time);
        SetPartText(1, VolumeText());
        SetPartText(2, state);
    });
    // Whatever refreshed the bar may have set a position moving or stopped it.
    KeepStatusTimerInStep();
}

void UpdateWindowTitle() {
    NoThrow([&] {
        std::wstring title = L"Quavelle";
        // What plays: an item opened outside the playlist (YouTube) is named
        // by its own title and address, not by the entry before it.
        const std::wstring* source = PlayingSource();
        if (Playback.ShowTitleInWindow) {
            std::wstring shown;
            if (const std::wstring* address = ConnectingAddress()) {
                shown = *address;
            } else if (MediaMode == 2) {
                shown = OpenedItemTitle();
                if (shown.empty()) shown = GetMpvMediaTitle();
                if (shown.empty() && source) shown = GetFileNameFromPath(*source);
            } else if (source) {
                shown = GetTitleText();
                // Its placeholders name no item: the file name does.
                if (shown.empty() || shown == TranslateText("No title") || shown == TranslateText("Nothing playing"))
                    shown = GetFileNameFromPath(*source);
            }
            if (!shown.empty()) title += L" - " + shown;
        }
        if (MainWindow) SetWindowTextW(MainWindow, ShownText(title).c_str());
    });
}

void HideToTray(HWND mainWindow) {
    if (!TrayIconAdded) {
        TrayIconData = {};
        TrayIconData.cbSize = sizeof(NOTIFYICONDATAW);
        TrayIconData.hWnd = mainWindow;
        TrayIconData.uID = 1;
        TrayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        TrayIconData.uCallbackMessage = MSG_TRAY_CALLBACK;
        TrayIconData.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        wcsncpy(TrayIconData.szTip, L"Quavelle", sizeof(TrayIconData.szTip) / sizeof(wchar_t) - 1);
        Shell_NotifyIconW(NIM_ADD, &TrayIconData);  // a failure still hides; a second start brings it back
        TrayIconAdded = true;
    }
    ShowWindow(mainWindow, SW_HIDE);
}

void RestoreFromTray(HWND mainWindow) {
    ShowWindow(mainWindow, SW_SHOW);
    SetForegroundWindow(mainWindow);
    if (IsIconic(mainWindow)) ShowWindow(mainWindow, SW_RESTORE);
}

void ToggleTray(HWND mainWindow) {
    if (IsWindowVisible(mainWindow)) HideToTray(mainWindow);
    else RestoreFromTray(mainWindow);
}

void RemoveTrayIcon() {
    if (!TrayIconAdded) return;
    Shell_NotifyIconW(NIM_DELETE, &TrayIconData);
    TrayIconAdded = false;
}

void ShowTrayMenu(HWND mainWindow) {
    POINT cursor = {};
    GetCursorPos(&cursor);
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    AppendMenuW(menu, MF_STRING, CMD_TRAY_RESTORE, TranslateText("&Restore"));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, CMD_PLAY_PAUSE, TranslateText("&Play/Pause"));
    AppendMenuW(menu, MF_STRING, CMD_STOP, TranslateText("&Stop"));
    AppendMenuW(menu, MF_STRING, CMD_PREVIOUS, TranslateText("P&revious"));
    AppendMenuW(menu, MF_STRING, CMD_NEXT, TranslateText("&Next"));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, CMD_TRAY_EXIT, TranslateText("E&xit"));
    SetForegroundWindow(mainWindow);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, mainWindow, nullptr);
    // Makes the menu close when the user clicks elsewhere.
    PostMessageW(mainWindow, WM_NULL, 0, 0);
    DestroyMenu(menu);
}

void ExitFromTray(HWND mainWindow) {
    if (!mainWindow) return;
    if (!IsWindowEnabled(mainWindow)) {
        RestoreFromTray(mainWindow);
        HWND modal = GetLastActivePopup(mainWindow);
        if (modal && modal != mainWindow) SetForegroundWindow(modal);
        return;
    }
    DestroyWindow(mainWindow);  // the destruction saves state and settings
}
