// OK of the Options dialog: every page applied in a fixed order, then the
// whole settings file saved. A field whose value is outside what it accepts
// leaves its setting as it was, without a message.
#include "app/playing/audio_output.h"
#include "app/playing/output_devices.h"
#include "app/playing/transport.h"
#include "app/program/main_menu.h"
#include "app/program/main_window.h"
#include "app/status/status_bar.h"
#include "audio/effect_chain.h"
#include "audio/tempo_processor.h"
#include "audio/volume_dsp.h"
#include "options/options_internal.h"
#include "platform/bass/include/bass.h"
#include "settings/file_types.h"
#include "settings/localization.h"
#include "settings/settings.h"

namespace {

void ApplyPlaybackBoxes(HWND dialog) {
    ApplySettingBoxes(dialog, kPlaybackBoxes);
    // The end sync of the playing stream reads its own copy.
    PublishEndOfTrackSettings();
}

void ApplyMovement(HWND dialog) {
    for (int i = 0; i < kSeekStepCount; ++i) Movement.SeekEnabled[i] = IsChecked(dialog, kSeekStepBoxes[i]);
    Movement.ChapterSeek = IsChecked(dialog, IDC_OPT_SEEK_CHAPTER);
    Movement.CurrentSeek = CurrentSeekAfterChange(Movement.CurrentSeek, Movement.SeekEnabled);
}

// Only a change of the box registers or releases: the state at OK is
// compared with the stored setting.
void ApplyFileTypes(HWND dialog) {
    bool on = IsChecked(dialog, IDC_OPT_REGISTER_FILE_TYPES);
    if (on && !Playback.RegisterFileTypes) RegisterAllFileTypes();
    if (!on && Playback.RegisterFileTypes) UnregisterAllFileTypes();
    Playback.RegisterFileTypes = on;
}

void ApplyEffects(HWND dialog) {
    for (int i = 0; i < 4; ++i) StreamParameterEnabled[i] = IsChecked(dialog, kStreamParameterBoxes[i]);
    SelectedChoice(dialog, IDC_OPT_RATE_STEP, &Effects.RateStepMode);
    Effects.CurrentEffect = CurrentEffectAfterChange(Effects.CurrentEffect, StreamParameterEnabled);
    int reverb = 0;
    // Set even when unchanged: the reverb is rebuilt on the playing stream.
    if (SelectedChoice(dialog, IDC_OPT_REVERB, &reverb)) SetReverbAlgorithm(reverb);
    for (const EffectGroupBox& entry : kEffectGroupBoxes)
        SetEffectGroupEnabled(entry.group, IsChecked(dialog, entry.box));
}

void ApplyAudioBuffers(HWND dialog) {
    int value = 0;
    if (SelectedChoice(dialog, IDC_OPT_BUFFER_SIZE, &value)) {
        Advanced.BufferSize = value;
        BASS_SetConfig(BASS_CONFIG_BUFFER, static_cast<DWORD>(value));
    }
    if (SelectedChoice(dialog, IDC_OPT_UPDATE_PERIOD, &value)) {
        Advanced.UpdatePeriod = value;
        BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, static_cast<DWORD>(value));
    }
    if (SelectedChoice(dialog, IDC_OPT_TEMPO_ALGORITHM, &value)) {
        Advanced.TempoAlgorithm = value;
        SetTempoAlgorithm(value);
    }
}

void ApplyEqualizerCentres(HWND dialog) {
    AcceptDecimal(FieldText(dialog, IDC_OPT_EQ_BASS, 32), 20, 500, &Advanced.EQBassFreq);
    AcceptDecimal(FieldText(dialog, IDC_OPT_EQ_MID, 32), 200, 5000, &Advanced.EQMidFreq);
    AcceptDecimal(FieldText(dialog, IDC_OPT_EQ_TREBLE, 32), 2000, 20000, &Advanced.EQTrebleFreq);
}

// The volume moves between the stream's volume attribute (legacy) and the
// gain stage at the end of the effect chain.
void ApplyLegacyVolume(HWND dialog) {
    bool legacy = IsChecked(dialog, IDC_OPT_LEGACY_VOLUME);
    bool changed = legacy != Advanced.LegacyVolume;
    Advanced.LegacyVolume = legacy;
    Advanced.DisableBatchDelay = IsChecked(dialog, IDC_OPT_DISABLE_BATCH_DELAY);
    PublishGainValues();
    if (!changed || !OutputStream) return;
    if (legacy) {
        BASS_ChannelSetAttribute(OutputStream, BASS_ATTRIB_VOL, LegacyVolumeAttribute(Playback.Volume, Muted));
    } else {
        BASS_ChannelSetAttribute(OutputStream, BASS_ATTRIB_VOL, 1.0f);
        ApplyEffectChain(PlayingChainTarget());
    }
}

void ApplyRecording(HWND dialog) {
    Recording.Path = FieldText(dialog, IDC_OPT_RECORDING_FOLDER, 512);
    Recording.Template = FieldText(dialog, IDC_OPT_TEMPLATE, 512);
    SelectedChoice(dialog, IDC_OPT_FORMAT, &Recording.Format);
    SelectedChoice(dialog, IDC_OPT_BITRATE, &Recording.Bitrate);
}

void ApplyTempoStages(HWND dialog) {
    ApplySettingBoxes(dialog, kSoundTouchBoxes);
    AcceptInteger(FieldText(dialog, IDC_OPT_AA_LENGTH, 32), 8, 128, &SoundTouch.AAFilterLength);
    // An emptied field reads 0, which these accept (0 = automatic).
    AcceptInteger(FieldText(dialog, IDC_OPT_SEQUENCE, 32), 0, 200, &SoundTouch.SequenceMs);
    AcceptInteger(FieldText(dialog, IDC_OPT_SEEK_WINDOW, 32), 0, 100, &SoundTouch.SeekWindowMs);
    AcceptInteger(FieldText(dialog, IDC_OPT_OVERLAP, 32), 0, 50, &SoundTouch.OverlapMs);
    SelectedChoice(dialog, IDC_OPT_INTERPOLATION, &SoundTouch.Algorithm);

    Speedy.NonlinearSpeedup = IsChecked(dialog, IDC_OPT_NONLINEAR_SPEEDUP);

    SelectedChoice(dialog, IDC_OPT_QUALITY_PRESET, &Signalsmith.Preset);
    AcceptInteger(FieldText(dialog, IDC_OPT_TONALITY, 32), 0, 20000, &Signalsmith.TonalityLimit);
}

void ApplyMidi(HWND dialog) {
    MIDI.SoundFont = FieldText(dialog, IDC_OPT_SOUNDFONT, 260);
    AcceptInteger(FieldText(dialog, IDC_OPT_MAX_VOICES, 32), 1, 1000, &MIDI.MaxVoices);
    MIDI.SincInterp = IsChecked(dialog, IDC_OPT_SINC_INTERP);
}

// Menus are translated from their English texts, so the menu bar is rebuilt
// from the resource rather than translated again: a French menu would stay
// French otherwise.
void ApplyLanguage(HWND dialog) {
    int french = 0;
    SelectedChoice(dialog, IDC_OPT_LANGUAGE, &french);
    std::string language = french == 1 ? "fr" : "en";
    if (language == General.Language) return;
    General.Language = language;
    SetCurrentLanguage(language.c_str());
    RebuildMainMenu(MainWindow);
    MessageBoxW(dialog, TranslateText("Language change will fully apply after restart."), L"Quavelle",
                MB_ICONINFORMATION);
}

} // namespace

void ApplyOptionsDialog(HWND dialog, const OptionsDialogState& state) {
    int device = -1;
    SelectedChoice(dialog, IDC_OPT_DEVICE, &device);
    bool amplify = IsChecked(dialog, IDC_OPT_ALLOW_AMPLIFY);

    ApplyPlaybackBoxes(dialog);
    UpdateWindowTitle();

    UINT rewind = GetDlgItemInt(dialog, IDC_OPT_REWIND, nullptr, FALSE);
    Playback.RewindOnPauseMs = static_cast<int>(rewind) < 0 ? 0 : static_cast<int>(rewind);

    Downloads.Path = FieldText(dialog, IDC_OPT_DOWNLOADS_FOLDER, 512);
    Downloads.OrganizeByFeed = IsChecked(dialog, IDC_OPT_ORGANIZE_BY_FEED);

    int value = 0;
    if (SelectedChoice(dialog, IDC_OPT_VOLUME_STEP, &value)) Playback.VolumeStep = static_cast<float>(value) / 100.0f;
    SelectedChoice(dialog, IDC_OPT_REMEMBER_POS, &Playback.RememberPosMinutes);

    // Against the choice shown at opening, not OutputDeviceNumber: the
    // default device (-1) opens on its own number, and switching to it anew
    // would restart the output and lose a live stream's place.
    if (device != state.openedDevice) ReinitOutputDevice(device);

    Playback.AllowAmplify = amplify;
    if (!amplify && Playback.Volume > 1.0f) SetVolume(1.0f);

    ApplyMovement(dialog);
    ApplyFileTypes(dialog);
    ApplyEffects(dialog);
    ApplyAudioBuffers(dialog);
    ApplyEqualizerCentres(dialog);
    ApplyLegacyVolume(dialog);

    YouTubeApiKey = FieldText(dialog, IDC_OPT_API_KEY, 512);
    ApplyRecording(dialog);
    ApplySettingBoxes(dialog, kSpeechBoxes);
    ApplyTempoStages(dialog);
    ApplyMidi(dialog);
    ApplyLanguage(dialog);

    SaveSettings();
}
