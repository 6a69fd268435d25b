// Global hotkeys. The action table and the records are real; loading,
// registering and saving are not built yet: they do nothing, so no user
// hotkey exists and none is registered.
#include "settings/hotkeys.h"

#include "app/command_ids.h"

const HotkeyAction HotkeyActions[kHotkeyActionCount] = {
    {CMD_PLAY_PAUSE, L"Play/Pause"},
    {CMD_PLAY, L"Play"},
    {CMD_PAUSE, L"Pause"},
    {CMD_STOP, L"Stop"},
    {CMD_PREVIOUS, L"Previous Track"},
    {CMD_NEXT, L"Next Track"},
    {CMD_SEEK_BACK, L"Seek Backward"},
    {CMD_SEEK_FORWARD, L"Seek Forward"},
    {CMD_PREV_SEEK_STEP, L"Previous Seek Unit"},
    {CMD_NEXT_SEEK_STEP, L"Next Seek Unit"},
    {CMD_SPEAK_SEEK_STEP, L"Speak Seek Unit"},
    {CMD_VOLUME_UP, L"Volume Up"},
    {CMD_VOLUME_DOWN, L"Volume Down"},
    {CMD_SPEAK_ELAPSED, L"Speak Elapsed"},
    {CMD_SPEAK_REMAINING, L"Speak Remaining"},
    {CMD_SPEAK_TOTAL, L"Speak Total"},
    {CMD_SPEAK_NOW_PLAYING, L"Speak Now Playing"},
    {CMD_PREV_EFFECT, L"Previous Effect"},
    {CMD_NEXT_EFFECT, L"Next Effect"},
    {CMD_EFFECT_UP, L"Increase Effect"},
    {CMD_EFFECT_DOWN, L"Decrease Effect"},
    {CMD_TOGGLE_VOLUME, L"Toggle Volume"},
    {CMD_TOGGLE_PITCH, L"Toggle Pitch"},
    {CMD_TOGGLE_TEMPO, L"Toggle Tempo"},
    {CMD_TOGGLE_RATE, L"Toggle Rate"},
    {CMD_TOGGLE_REVERB, L"Toggle Reverb"},
    {CMD_TOGGLE_ECHO, L"Toggle Echo"},
    {CMD_TOGGLE_EQ, L"Toggle EQ"},
    {CMD_TOGGLE_COMPRESSOR, L"Toggle Compressor"},
    {CMD_TOGGLE_STEREO_WIDTH, L"Toggle Stereo Width"},
    {CMD_TOGGLE_CENTER_CANCEL, L"Toggle Center Cancel"},
    // Convolution before 3D audio although their numbers run the other way.
    {CMD_TOGGLE_CONVOLUTION, L"Toggle Convolution Reverb"},
    {CMD_TOGGLE_3D_AUDIO, L"Toggle 3D Audio"},
    {CMD_TOGGLE_WINDOW, L"Toggle Window"},
    {CMD_YOUTUBE, L"YouTube Search"},
    {CMD_TOGGLE_RECORDING, L"Toggle Recording"},
    {CMD_SHUFFLE, L"Toggle Shuffle"},
    {CMD_DEVICE_MENU, L"Audio Device Menu"},
    {CMD_MUTE, L"Toggle Mute"},
};

std::vector<Hotkey> Hotkeys;
bool HotkeysEnabled = true;
int NextHotkeyId = 1;

// Not built yet: does nothing.
void LoadHotkeys() {}

// Not built yet: does nothing (not even the media keys are registered).
void RegisterHotkeys() {}

// Not built yet: does nothing.
void UnregisterHotkeys() {}

// Not built yet: does nothing.
void SaveHotkeys() {}

// Not built yet: gives no key names.
std::wstring FormatHotkeyText(unsigned int, unsigned int) { return std::wstring(); }

// Not built yet: the hotkey dialog closes as cancelled.
INT_PTR CALLBACK HotkeyDlgProc(HWND dialog, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) {
        EndDialog(dialog, 2);
        return TRUE;
    }
    return FALSE;
}
