// Output devices. The choice is saved by name, not number: the library
// numbers devices in the order the system lists them, which changes when a
// device is plugged in or removed.
#include "app/playing/output_devices.h"

#include "app/playing/audio_output.h"
#include "app/playing/current_entry.h"
#include "app/playing/transport.h"
#include "app/program/main_window.h"
#include "app/program/text_helpers.h"
#include "app/status/status_bar.h"
#include "audio/tempo_processor.h"
#include "platform/bass/include/bass.h"
#include "resources/command_ids.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/speech_queue.h"

namespace {

constexpr int kLastDeviceCommand = CMD_DEVICE_FIRST + 99;

}  // namespace

int FindDeviceByName(const std::wstring& name) {
    if (name.empty()) return -1;
    BASS_DEVICEINFO info{};
    for (DWORD n = 1; BASS_GetDeviceInfo(n, &info); ++n) {
        if (!(info.flags & BASS_DEVICE_ENABLED)) continue;
        if (AnsiToWide(info.name) == name) return static_cast<int>(n);
    }
    return -1;
}

std::wstring GetDeviceName(int device) {
    if (device <= 0) return std::wstring();
    BASS_DEVICEINFO info{};
    if (!BASS_GetDeviceInfo(static_cast<DWORD>(device), &info)) return std::wstring();
    return AnsiToWide(info.name);
}

bool ReinitOutputDevice(int device) {
    bool wasPlaying = OutputStream && BASS_ChannelIsActive(OutputStream) == BASS_ACTIVE_PLAYING;
    double position = 0.0;
    std::wstring path;
    // The address that connects is the item: it connects again on the new
    // device, for the request that opened it (its forward retry, its
    // announcement and what follows it), and plays from its start.
    PendingUrlOpen connecting;
    const bool wasConnecting = TakePendingUrlOpen(connecting);
    if (OutputStream) {
        TempoProcessor* stage = GetTempoProcessor();
        if (stage && stage->IsActive()) position = stage->GetPosition();
        // The item that plays: the last one opened (a YouTube item plays
        // without entering the playlist), else the current entry.
        path = LastOpenRequest();
        if (path.empty())
            if (const std::wstring* entry = PlaylistEntry(CurrentIndex)) path = *entry;
        ReleaseAudioStreams();
    }
    BASS_Free();
    if (BASS_Init(device, 44100, 0, MainWindow, nullptr)) {
        OutputDeviceNumber = device;
        Playback.DeviceName = GetDeviceName(device);
        if (wasConnecting) {
            OpenEnded ended = connecting.ended;
            const OpenResult result = OpenUrl(connecting.address, connecting.silent, std::move(connecting.ended));
            if (result != OpenResult::Connecting && ended) ended(result == OpenResult::Playing ? OpenEnd::Playing
                                                                                                : OpenEnd::Failed);
            return true;
        }
        if (!path.empty()) {
            // An address comes back once it has connected again.
            auto resume = [position, wasPlaying] {
                if (!OutputStream) return;
                TempoProcessor* stage = GetTempoProcessor();
                if (stage && stage->IsActive()) stage->SetPosition(position);
                if (!wasPlaying) BASS_ChannelPause(OutputStream);
                UpdateWindowTitle();
                UpdateStatusBar();
            };
            OpenResult result = OpenFile(path, [resume](OpenEnd end) {
                if (end == OpenEnd::Playing) resume();
            });
            if (result != OpenResult::Connecting) resume();
        }
        return true;
    }
    if (device != -1 && BASS_Init(-1, 44100, 0, MainWindow, nullptr)) {
        OutputDeviceNumber = -1;
        Playback.DeviceName.clear();
    }
    // Nothing is opened again: the request that connected ends here.
    if (wasConnecting && connecting.ended) connecting.ended(OpenEnd::Dropped);
    return false;
}

void SaySwitchedTo(const std::wstring& name) {
    std::string text = TranslateUtf8("Switched to ") + WideToUtf8(name);
    SpeakUtf8(text.c_str(), true);
}

void SwitchOutputDevice(int device) {
    if (device <= 0) return;
    std::wstring name = GetDeviceName(device);
    if (ReinitOutputDevice(device)) {
        OutputDeviceNumber = device;
        Playback.DeviceName = name;
        SaveSettings();
        SaySwitchedTo(name);
    } else {
        SayTranslated("Failed to switch audio device");
    }
}

void ShowDeviceMenu(HWND window) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    int items = 0;
    BASS_DEVICEINFO info{};
    for (DWORD n = 1; BASS_GetDeviceInfo(n, &info); ++n) {
        if (!(info.flags & BASS_DEVICE_ENABLED)) continue;
        bool checked = static_cast<int>(n) == OutputDeviceNumber ||
                       (OutputDeviceNumber == -1 && (info.flags & BASS_DEVICE_DEFAULT));
        std::wstring name = AnsiToWide(info.name);
        AppendMenuW(menu, MF_STRING | (checked ? MF_CHECKED : MF_UNCHECKED), CMD_DEVICE_FIRST + n, name.c_str());
        ++items;
    }
    if (items == 0) {
        DestroyMenu(menu);
        SayTranslated("No audio devices found");
        return;
    }
    bool wasHidden = window && !IsWindowVisible(window);
    if (wasHidden) ShowWindow(window, SW_SHOW);
    POINT cursor{};
    GetCursorPos(&cursor);
    SetForegroundWindow(window);
    int chosen = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD, cursor.x, cursor.y, 0, window, nullptr));
    DestroyMenu(menu);
    if (chosen >= CMD_DEVICE_FIRST && chosen <= kLastDeviceCommand) SwitchOutputDevice(chosen - CMD_DEVICE_FIRST);
    if (wasHidden) ShowWindow(window, SW_HIDE);
}
