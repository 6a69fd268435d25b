// The Options dialog's buttons: the impulse response (loaded at once, not
// undone by Cancel), the station and podcast order (reset at once), and the
// browse buttons, which only fill their field for OK.
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include "audio/convolution.h"
#include "common/file_names.h"
#include "options/options_internal.h"
#include "settings/database.h"
#include "settings/database_notice.h"
#include "settings/localization.h"
#include "settings/playback_state.h"
#include "speech/speech_queue.h"

namespace {

// Pairs of description and pattern, each ended by a zero, the list by two.
constexpr wchar_t kImpulseResponseFilter[] =
    L"IR Files (*.wav;*.flac;*.ogg;*.mp3)\0*.wav;*.flac;*.ogg;*.mp3\0"
    L"WAV Files (*.wav)\0*.wav\0"
    L"FLAC Files (*.flac)\0*.flac\0"
    L"All Files (*.*)\0*.*\0";
constexpr wchar_t kSoundFontFilter[] =
    L"SoundFont Files (*.sf2;*.sf3;*.sfz)\0*.sf2;*.sf3;*.sfz\0"
    L"All Files (*.*)\0*.*\0";

// An existing file chosen by the user; empty when the dialog was cancelled.
std::wstring ChooseExistingFile(HWND dialog, const wchar_t* filter, const char* title) {
    wchar_t path[MAX_PATH] = {};
    std::wstring caption = TranslateText(title);
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = dialog;
    const std::wstring filters = TranslateFilterNames(filter);
    ofn.lpstrFilter = filters.c_str();
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = caption.c_str();
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameW(&ofn)) return std::wstring();
    return path;
}

} // namespace

void ShowImpulseResponseName(HWND dialog, const std::wstring& path) {
    SetFieldText(dialog, IDC_OPT_IR_FILE, GetFileNameFromPath(path));
}

void ChooseImpulseResponse(HWND dialog) {
    std::wstring path = ChooseExistingFile(dialog, kImpulseResponseFilter, "Select Impulse Response file");
    if (path.empty()) return;
    DSPEffectsConvolutionIR = path;
    ShowImpulseResponseName(dialog, path);
    if (ConvolutionEngine* engine = GetConvolutionEngine()) LoadImpulseResponse(engine, path);
}

void ChooseSoundFont(HWND dialog) {
    std::wstring path = ChooseExistingFile(dialog, kSoundFontFilter, "Select SoundFont file");
    if (!path.empty()) SetFieldText(dialog, IDC_OPT_SOUNDFONT, path);
}

void ChooseFolder(HWND dialog, int fieldId, const char* title) {
    std::wstring caption = TranslateText(title);
    BROWSEINFOW info = {};
    info.hwndOwner = dialog;
    info.lpszTitle = caption.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    // The new dialog style needs COM on this thread; a nested start is
    // harmless and undone below.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (chosen) {
        wchar_t path[MAX_PATH] = {};
        if (SHGetPathFromIDListW(chosen, path)) SetFieldText(dialog, fieldId, path);
        CoTaskMemFree(chosen);
    }
    if (SUCCEEDED(com)) CoUninitialize();
}

void ResetStationAndPodcastOrder() {
    const bool stations = ResetFavoriteStationOrder();
    const bool podcasts = ResetPodcastSubscriptionOrder();
    if (stations && podcasts) SpeakText(TranslateUtf8("Order reset to alphabetical"), true);
    else SayDatabaseWriteFailed();
}

void EnableBitrateFor(HWND dialog, int format) {
    EnableWindow(GetDlgItem(dialog, IDC_OPT_BITRATE), format == 1 || format == 2);
}
