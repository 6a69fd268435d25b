// Which controls each tab of the Options dialog shows.
#include "options/options_tabs.h"

#include "resources/options_dialog_ids.h"

namespace {

// Holds the page layout of the Options dialog as plain data: one array of control identifiers per
// tab, gathered in kOptionsTabs. Tab wraps an array with its name and length, and
// OptionsTabOfControl searches the table in the other direction, from a control to its tab. The
// position in kOptionsTabs is the tab number used throughout, so the order of the entries matters.
// Nothing here changes at run time.
const int kPlayback[] = {
    IDC_OPT_DEVICE_LABEL,      IDC_OPT_DEVICE,          IDC_OPT_ALLOW_AMPLIFY,      IDC_OPT_REMEMBER_STATE,
    IDC_OPT_REMEMBER_POS_LABEL, IDC_OPT_REMEMBER_POS,   IDC_OPT_BRING_TO_FRONT,     IDC_OPT_LOAD_FOLDER,
    IDC_OPT_MINIMIZE_TO_TRAY,  IDC_OPT_SHOW_TITLE,      IDC_OPT_AUTO_ADVANCE,       IDC_OPT_PLAYLIST_FOLLOW,
    IDC_OPT_CHECK_UPDATES,     IDC_OPT_MULTIPLE_INSTANCES, IDC_OPT_REGISTER_FILE_TYPES, IDC_OPT_REWIND_LABEL,
    IDC_OPT_REWIND,            IDC_OPT_VOLUME_STEP_LABEL, IDC_OPT_VOLUME_STEP,      IDC_OPT_LANGUAGE_LABEL,
    IDC_OPT_LANGUAGE,
};
// Labels and hints are listed next to their fields. A label missing from the array would count as
// belonging to no tab.
const int kRecording[] = {
    IDC_OPT_RECORDING_INTRO, IDC_OPT_RECORDING_FOLDER_LABEL, IDC_OPT_RECORDING_FOLDER, IDC_OPT_RECORDING_BROWSE,
    IDC_OPT_TEMPLATE_LABEL,  IDC_OPT_TEMPLATE,               IDC_OPT_TEMPLATE_HINT,    IDC_OPT_FORMAT_LABEL,
    IDC_OPT_FORMAT,          IDC_OPT_BITRATE_LABEL,          IDC_OPT_BITRATE,          IDC_OPT_BITRATE_HINT,
};
const int kDownloads[] = {
    IDC_OPT_DOWNLOADS_INTRO, IDC_OPT_DOWNLOADS_FOLDER_LABEL, IDC_OPT_DOWNLOADS_FOLDER, IDC_OPT_DOWNLOADS_BROWSE,
    IDC_OPT_ORGANIZE_BY_FEED,
};
const int kSpeech[] = {
    IDC_OPT_SPEECH_INTRO, IDC_OPT_SPEAK_TRACK_CHANGE, IDC_OPT_SPEAK_VOLUME, IDC_OPT_SPEAK_EFFECT,
    IDC_OPT_SPEAK_YT_HYBRID,
};
// Twelve step boxes followed by the chapter box, which is a separate setting from the steps.
const int kMovement[] = {
    IDC_OPT_MOVEMENT_INTRO, IDC_OPT_SEEK_1S,  IDC_OPT_SEEK_5S,  IDC_OPT_SEEK_10S, IDC_OPT_SEEK_30S,
    IDC_OPT_SEEK_1M,        IDC_OPT_SEEK_5M,  IDC_OPT_SEEK_10M, IDC_OPT_SEEK_30M, IDC_OPT_SEEK_1H,
    IDC_OPT_SEEK_1T,        IDC_OPT_SEEK_5T,  IDC_OPT_SEEK_10T, IDC_OPT_SEEK_CHAPTER,
};
const int kGlobalHotkeys[] = {
    IDC_OPT_HOTKEYS_ENABLE, IDC_OPT_HOTKEY_LIST, IDC_OPT_HOTKEY_ADD, IDC_OPT_HOTKEY_EDIT, IDC_OPT_HOTKEY_REMOVE,
};
// This page combines the four stream parameter boxes and the rate step with the DSP effect boxes,
// the reverb list and the impulse response controls.
const int kEffects[] = {
    IDC_OPT_STREAM_EFFECTS_INTRO, IDC_OPT_PARAM_VOLUME, IDC_OPT_PARAM_PITCH,   IDC_OPT_PARAM_TEMPO,
    IDC_OPT_PARAM_RATE,           IDC_OPT_RATE_STEP_LABEL, IDC_OPT_RATE_STEP,  IDC_OPT_DSP_EFFECTS_INTRO,
    IDC_OPT_REVERB_LABEL,         IDC_OPT_REVERB,       IDC_OPT_ECHO,          IDC_OPT_EQ,
    IDC_OPT_COMPRESSOR,           IDC_OPT_STEREO_WIDTH, IDC_OPT_CENTER_CANCEL, IDC_OPT_3D_AUDIO,
    IDC_OPT_CONVOLUTION,          IDC_OPT_IR_LABEL,     IDC_OPT_IR_FILE,       IDC_OPT_IR_BROWSE,
};
const int kAdvanced[] = {
    IDC_OPT_BUFFER_INTRO,    IDC_OPT_BUFFER_SIZE_LABEL, IDC_OPT_BUFFER_SIZE,    IDC_OPT_UPDATE_PERIOD_LABEL,
    IDC_OPT_UPDATE_PERIOD,   IDC_OPT_LATENCY_HINT,      IDC_OPT_TEMPO_ALGORITHM_LABEL, IDC_OPT_TEMPO_ALGORITHM,
    IDC_OPT_EQ_INTRO,        IDC_OPT_EQ_BASS_LABEL,     IDC_OPT_EQ_BASS,        IDC_OPT_EQ_MID_LABEL,
    IDC_OPT_EQ_MID,          IDC_OPT_EQ_TREBLE_LABEL,   IDC_OPT_EQ_TREBLE,      IDC_OPT_LEGACY_VOLUME,
    IDC_OPT_DISABLE_BATCH_DELAY, IDC_OPT_RESET_ORDER,
};
const int kYouTube[] = {IDC_OPT_API_KEY_LABEL, IDC_OPT_API_KEY, IDC_OPT_API_KEY_HINT, IDC_OPT_YTDLP_HINT};
const int kSoundTouch[] = {
    IDC_OPT_SOUNDTOUCH_INTRO,    IDC_OPT_ANTI_ALIAS,      IDC_OPT_AA_LENGTH_LABEL, IDC_OPT_AA_LENGTH,
    IDC_OPT_QUICK_ALGORITHM,     IDC_OPT_PREVENT_CLICK,   IDC_OPT_INTERPOLATION_LABEL, IDC_OPT_INTERPOLATION,
    IDC_OPT_SEQUENCE_LABEL,      IDC_OPT_SEQUENCE,        IDC_OPT_SEEK_WINDOW_LABEL, IDC_OPT_SEEK_WINDOW,
    IDC_OPT_OVERLAP_LABEL,       IDC_OPT_OVERLAP,         IDC_OPT_SOUNDTOUCH_HINT,
};
const int kSpeedy[] = {IDC_OPT_SPEEDY_INTRO, IDC_OPT_SPEEDY_TEXT1, IDC_OPT_SPEEDY_TEXT2, IDC_OPT_NONLINEAR_SPEEDUP};
const int kSignalsmith[] = {
    IDC_OPT_SIGNALSMITH_INTRO, IDC_OPT_QUALITY_PRESET_LABEL, IDC_OPT_QUALITY_PRESET, IDC_OPT_TONALITY_LABEL,
    IDC_OPT_TONALITY,          IDC_OPT_TONALITY_HINT1,       IDC_OPT_TONALITY_HINT2,
};
const int kMidi[] = {
    IDC_OPT_MIDI_INTRO,      IDC_OPT_SOUNDFONT_LABEL, IDC_OPT_SOUNDFONT,       IDC_OPT_SOUNDFONT_BROWSE,
    IDC_OPT_MAX_VOICES_LABEL, IDC_OPT_MAX_VOICES,     IDC_OPT_MAX_VOICES_HINT, IDC_OPT_SINC_INTERP,
};

// N is deduced from the array, so adding or removing an identifier changes controlCount with it
// and no length is kept by hand.
template <int N>
constexpr OptionsTab Tab(const char* name, const int (&controls)[N]) {
    // Only a pointer to the array is stored. That works because the arrays have static storage and
    // live as long as the program.
    return OptionsTab{name, controls, N};
}

} // namespace

// InsertTabs puts entry i at tab position i, so moving an entry moves its tab. The number of
// entries must match kOptionsTabCount: too many do not compile, while missing ones would be
// zero-filled, with a null name and no controls.
const OptionsTab kOptionsTabs[kOptionsTabCount] = {
    Tab("Playback", kPlayback),       Tab("Recording", kRecording),   Tab("Downloads", kDownloads),
    Tab("Speech", kSpeech),           Tab("Movement", kMovement),     Tab("Global Hotkeys", kGlobalHotkeys),
    Tab("Effects", kEffects),         Tab("Advanced", kAdvanced),     Tab("YouTube", kYouTube),
    Tab("SoundTouch", kSoundTouch),   Tab("Speedy", kSpeedy),         Tab("Signalsmith", kSignalsmith),
    Tab("MIDI", kMidi),
};

// Searches the tabs in order and returns the first match, so an identifier listed on two pages
// would be reported for the earlier one. IDC_OPT_TONALITY, for example, is found in kSignalsmith
// and gives 11.
int OptionsTabOfControl(int controlId) {
    for (int tab = 0; tab < kOptionsTabCount; ++tab) {
        for (int i = 0; i < kOptionsTabs[tab].controlCount; ++i) {
            if (kOptionsTabs[tab].controls[i] == controlId) return tab;
        }
    }
    // Reached when no list holds the identifier, which is how the always-shown controls get their
    // -1: they appear in none of the arrays.
    return -1;
}
