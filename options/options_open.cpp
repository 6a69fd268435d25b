// Opening the Options dialog: every control filled from the settings as they
// are now. Only the empty recording folder changes a setting (it becomes the
// music folder, kept even when the dialog is cancelled).
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <cwchar>

#include "app/playing/audio_output.h"
#include "audio/effect_chain.h"
#include "common/text_conversion.h"
#include "options/options_dialog.h"
#include "options/options_internal.h"
#include "options/options_tabs.h"
#include "platform/bass/include/bass.h"
#include "resources/options_dialog_ids.h"
#include "settings/localization.h"
#include "settings/playback_state.h"
#include "settings/settings.h"

namespace {

// Fills the Options dialog from the current settings, starting at FillOptionsDialog. It inserts
// the tabs first, then passes values to the controls of one tab after another through small
// helpers, and finishes by translating the dialog and showing tab 0. Drop-downs pair a ChoiceList
// with the stored value, and check boxes take their flags directly. FillDevices also notes the
// opened device in the OptionsDialogState. The helpers assume that the dialog's controls already
// exist.
void InsertTabs(HWND dialog) {
    HWND tabs = GetDlgItem(dialog, IDC_OPT_TABS);
    for (int i = 0; i < kOptionsTabCount; ++i) {
        // pszText is not const, so each name needs a writable local string. It has to live until
        // SendMessageW returns, by which time the tab control has its own copy.
        std::wstring name = TranslateText(kOptionsTabs[i].name);
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        item.pszText = &name[0];
        // The tab goes in at position i, so the control's tab index equals the index in
        // kOptionsTabs, which is also what OptionsTabOfControl returns.
        SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
}

// One item per enabled device from 1 up (device 0 plays nothing). The one
// in use is selected: its number, or for the default device the last one
// flagged as default; item 0 when none matches.
void FillDevices(HWND dialog, OptionsDialogState& state) {
    HWND box = GetDlgItem(dialog, IDC_OPT_DEVICE);
    int selected = -1;
    BASS_DEVICEINFO info = {};
    // The loop ends at the first number for which BASS_GetDeviceInfo fails, so the device count is
    // not needed beforehand.
    for (DWORD device = 1; BASS_GetDeviceInfo(device, &info); ++device) {
        // Skipped devices still use up a number, so list position and device number can differ.
        // With device 1 disabled and 2 and 3 enabled, the first item added stands for device 2.
        if (!(info.flags & BASS_DEVICE_ENABLED)) continue;
        std::wstring name = AnsiToWide(info.name);
        LRESULT index = SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        // CB_ADDSTRING returns a negative value on failure. Such a device has no item to carry its
        // number and is left out.
        if (index < 0) continue;
        // The device number travels as item data, because the position in the list does not tell
        // it.
        SendMessageW(box, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(device));
        // An OutputDeviceNumber of -1 means the default device, which is recognised by its flag.
        // For other values the numbers are compared.
        bool inUse = OutputDeviceNumber == -1 ? (info.flags & BASS_DEVICE_DEFAULT) != 0
                                              : static_cast<int>(device) == OutputDeviceNumber;
        if (inUse) selected = static_cast<int>(index);
    }
    // With an empty list nothing is selected and state.openedDevice keeps its earlier value.
    if (SendMessageW(box, CB_GETCOUNT, 0, 0) <= 0) return;
    SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(selected < 0 ? 0 : selected), 0);
    // Comes after CB_SETCURSEL so that openedDevice matches the item shown, including the fallback
    // to item 0.
    SelectedChoice(dialog, IDC_OPT_DEVICE, &state.openedDevice);
}

void SetDecimalField(HWND dialog, int id, float value) {
    wchar_t text[32] = {};
    // The format rounds to a whole number without a decimal point: 99.6 is shown as 100.
    std::swprintf(text, 32, L"%.0f", static_cast<double>(value));
    SetFieldText(dialog, id, text);
}

void SetIntegerField(HWND dialog, int id, int value) { SetFieldText(dialog, id, std::to_wstring(value)); }

} // namespace

// Expects a dialog whose controls are created but not yet filled. Apart from the recording folder
// it reads settings without changing them, so what the user edits stays in the controls.
void FillOptionsDialog(HWND dialog, OptionsDialogState& state) {
    InsertTabs(dialog);
    FillHotkeysTab(dialog);
    FillDevices(dialog, state);

    SetCheck(dialog, IDC_OPT_ALLOW_AMPLIFY, Playback.AllowAmplify);
    CheckSettingBoxes(dialog, kPlaybackBoxes);
    SetDlgItemInt(dialog, IDC_OPT_REWIND, static_cast<UINT>(Playback.RewindOnPauseMs), FALSE);

    SetFieldText(dialog, IDC_OPT_DOWNLOADS_FOLDER, Downloads.Path);
    SetCheck(dialog, IDC_OPT_ORGANIZE_BY_FEED, Downloads.OrganizeByFeed);

    // The setting is a fraction while the list holds percentages, so it is converted first: 0.05
    // becomes 5 and selects "5%".
    FillChoices(dialog, IDC_OPT_VOLUME_STEP, kVolumeStepChoices, VolumeStepPercent(Playback.VolumeStep));
    FillChoices(dialog, IDC_OPT_REMEMBER_POS, kRememberPosChoices, Playback.RememberPosMinutes);

    // Box i and flag i describe the same step, so kSeekStepBoxes and Movement.SeekEnabled must
    // keep the same order.
    for (int i = 0; i < kSeekStepCount; ++i) SetCheck(dialog, kSeekStepBoxes[i], Movement.SeekEnabled[i]);
    SetCheck(dialog, IDC_OPT_SEEK_CHAPTER, Movement.ChapterSeek);

    SetCheck(dialog, IDC_OPT_REGISTER_FILE_TYPES, Playback.RegisterFileTypes);
    // The boxes and StreamParameterEnabled are matched by position here as well, for four entries.
    for (int i = 0; i < 4; ++i) SetCheck(dialog, kStreamParameterBoxes[i], StreamParameterEnabled[i]);

    FillChoices(dialog, IDC_OPT_RATE_STEP, kRateStepChoices, Effects.RateStepMode);
    FillChoices(dialog, IDC_OPT_REVERB, kReverbChoices, CurrentReverbAlgorithm);

    for (const EffectGroupBox& entry : kEffectGroupBoxes) SetCheck(dialog, entry.box, IsEffectGroupEnabled(entry.group));
    // Without an impulse response the file name control is left as the dialog created it.
    if (!DSPEffectsConvolutionIR.empty()) ShowImpulseResponseName(dialog, DSPEffectsConvolutionIR);

    // A stored value that is not in the list opens on the list's fallback. A BufferSize of 400,
    // for instance, leads to index 3, which is 500 ms.
    FillChoices(dialog, IDC_OPT_BUFFER_SIZE, kBufferSizeChoices, Advanced.BufferSize);
    FillChoices(dialog, IDC_OPT_UPDATE_PERIOD, kUpdatePeriodChoices, Advanced.UpdatePeriod);
    FillChoices(dialog, IDC_OPT_TEMPO_ALGORITHM, kTempoAlgorithmChoices, Advanced.TempoAlgorithm);
    SetDecimalField(dialog, IDC_OPT_EQ_BASS, Advanced.EQBassFreq);
    SetDecimalField(dialog, IDC_OPT_EQ_MID, Advanced.EQMidFreq);
    SetDecimalField(dialog, IDC_OPT_EQ_TREBLE, Advanced.EQTrebleFreq);
    SetCheck(dialog, IDC_OPT_LEGACY_VOLUME, Advanced.LegacyVolume);
    SetCheck(dialog, IDC_OPT_DISABLE_BATCH_DELAY, Advanced.DisableBatchDelay);

    SetFieldText(dialog, IDC_OPT_API_KEY, YouTubeApiKey);

    if (Recording.Path.empty()) {
        // SHGetFolderPathW takes no buffer length and expects room for MAX_PATH characters. If the
        // call fails, Recording.Path stays empty and so does the field.
        wchar_t music[MAX_PATH] = {};
        if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_MYMUSIC, nullptr, SHGFP_TYPE_CURRENT, music)))
            Recording.Path = music;
    }
    SetFieldText(dialog, IDC_OPT_RECORDING_FOLDER, Recording.Path);
    SetFieldText(dialog, IDC_OPT_TEMPLATE, Recording.Template);
    FillChoices(dialog, IDC_OPT_FORMAT, kRecordingFormatChoices, Recording.Format);
    FillChoices(dialog, IDC_OPT_BITRATE, kBitrateChoices, Recording.Bitrate);
    // Whether the bitrate can be chosen depends on the format, so the control's state is set from
    // the same value that selected the format.
    EnableBitrateFor(dialog, Recording.Format);

    CheckSettingBoxes(dialog, kSpeechBoxes);

    CheckSettingBoxes(dialog, kSoundTouchBoxes);
    FillChoices(dialog, IDC_OPT_AA_LENGTH, kAAFilterLengthChoices, SoundTouch.AAFilterLength);
    FillChoices(dialog, IDC_OPT_INTERPOLATION, kInterpolationChoices, SoundTouch.Algorithm);
    SetIntegerField(dialog, IDC_OPT_SEQUENCE, SoundTouch.SequenceMs);
    SetIntegerField(dialog, IDC_OPT_SEEK_WINDOW, SoundTouch.SeekWindowMs);
    SetIntegerField(dialog, IDC_OPT_OVERLAP, SoundTouch.OverlapMs);

    SetCheck(dialog, IDC_OPT_NONLINEAR_SPEEDUP, Speedy.NonlinearSpeedup);
    FillChoices(dialog, IDC_OPT_QUALITY_PRESET, kQualityPresetChoices, Signalsmith.Preset);
    SetIntegerField(dialog, IDC_OPT_TONALITY, Signalsmith.TonalityLimit);

    SetFieldText(dialog, IDC_OPT_SOUNDFONT, MIDI.SoundFont);
    SetIntegerField(dialog, IDC_OPT_MAX_VOICES, MIDI.MaxVoices);
    SetCheck(dialog, IDC_OPT_SINC_INTERP, MIDI.SincInterp);

    // The language is stored as text but listed by number: "fr" gives 1, and any other text gives
    // 0, English.
    FillChoices(dialog, IDC_OPT_LANGUAGE, kLanguageChoices, General.Language == "fr" ? 1 : 0);

    TranslateDialog(dialog);
    // Page 0 is Playback, the first entry of kOptionsTabs. Showing it last leaves the dialog on
    // one page after the controls of all pages have been filled.
    ShowOptionsTab(dialog, 0);
}
