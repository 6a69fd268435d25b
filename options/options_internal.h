#pragma once
// Inside the Options dialog: the state one opening keeps, the control
// helpers, and the parts of the dialog procedure kept in their own files
// (opening, OK, the actions of the buttons and the Global Hotkeys tab).
// UI thread only.
#include <windows.h>

#include <span>
#include <string>

#include "options/options_values.h"
#include "resources/options_dialog_ids.h"

// The boxes of the twelve seek steps, in SeekSteps order.
inline constexpr int kSeekStepBoxes[12] = {
    IDC_OPT_SEEK_1S,  IDC_OPT_SEEK_5S,  IDC_OPT_SEEK_10S, IDC_OPT_SEEK_30S, IDC_OPT_SEEK_1M, IDC_OPT_SEEK_5M,
    IDC_OPT_SEEK_10M, IDC_OPT_SEEK_30M, IDC_OPT_SEEK_1H,  IDC_OPT_SEEK_1T,  IDC_OPT_SEEK_5T, IDC_OPT_SEEK_10T,
};
// The boxes of StreamParameterEnabled 0..3 (volume, pitch, tempo, rate).
inline constexpr int kStreamParameterBoxes[4] = {IDC_OPT_PARAM_VOLUME, IDC_OPT_PARAM_PITCH, IDC_OPT_PARAM_TEMPO,
                                                 IDC_OPT_PARAM_RATE};
// Effect groups 1..7 and their boxes; the reverb (group 0) is its list.
struct EffectGroupBox {
    int group;
    int box;
};
inline constexpr EffectGroupBox kEffectGroupBoxes[7] = {
    {1, IDC_OPT_ECHO},          {2, IDC_OPT_EQ},          {3, IDC_OPT_COMPRESSOR}, {4, IDC_OPT_STEREO_WIDTH},
    {5, IDC_OPT_CENTER_CANCEL}, {6, IDC_OPT_CONVOLUTION}, {7, IDC_OPT_3D_AUDIO},
};

// A box that shows one setting and sets it at OK, with nothing more to do.
struct SettingBox {
    int box;
    bool* setting;
};
// The plain boxes of the Playback page, of the spoken announcements and of
// the SoundTouch stage; each group is applied at its own step of OK.
extern const SettingBox kPlaybackBoxes[9];
extern const SettingBox kSpeechBoxes[4];
extern const SettingBox kSoundTouchBoxes[3];

// What the dialog remembers of its own opening.
struct OptionsDialogState {
    // Item data of the device selected at opening, -1 when none was: OK
    // switches the output only when the user chose another one.
    int openedDevice = -1;
};

// ---- Controls ----
void SetCheck(HWND dialog, int id, bool on);
// On only in the checked state.
bool IsChecked(HWND dialog, int id);
// Each box checked as its setting is; each setting as its box is.
void CheckSettingBoxes(HWND dialog, std::span<const SettingBox> boxes);
void ApplySettingBoxes(HWND dialog, std::span<const SettingBox> boxes);
// Fills a drop-down list with the items and their values and selects the
// item for `value` (or the list's fallback).
void FillChoices(HWND dialog, int id, const ChoiceList& list, int value);
// The value of the selected item; false when nothing is selected.
bool SelectedChoice(HWND dialog, int id, int* value);
// The field's text, at most width - 1 characters.
std::wstring FieldText(HWND dialog, int id, int width);
void SetFieldText(HWND dialog, int id, const std::wstring& text);

// ---- Opening and OK (options_open.cpp, options_apply.cpp) ----
void FillOptionsDialog(HWND dialog, OptionsDialogState& state);
void ApplyOptionsDialog(HWND dialog, const OptionsDialogState& state);

// ---- Buttons that act at once or fill a field (options_actions.cpp) ----
void ShowImpulseResponseName(HWND dialog, const std::wstring& path);
void ChooseImpulseResponse(HWND dialog);
void ChooseSoundFont(HWND dialog);
void ChooseFolder(HWND dialog, int fieldId, const char* title);
void ResetStationAndPodcastOrder();
// The bitrate list follows the format: only MP3 and OGG Vorbis have one.
void EnableBitrateFor(HWND dialog, int format);

// ---- Global Hotkeys tab (options_hotkeys_tab.cpp) ----
void FillHotkeysTab(HWND dialog);
void AddHotkey(HWND dialog);
void EditHotkey(HWND dialog);
void RemoveHotkey(HWND dialog);
void SwitchHotkeys(HWND dialog);
