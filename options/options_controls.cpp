// Small helpers the Options dialog fills and reads its controls with.
#include "options/options_internal.h"

#include "common/text_conversion.h"
#include "settings/localization.h"
#include "settings/settings.h"

#include <vector>

void SetCheck(HWND dialog, int id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }

// An indeterminate three-state box also counts as off here.
bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Each row pairs a control with the address of its setting, so one table serves both opening and
// OK, and a new row is covered by both. The size must match the number of rows and the header's
// declaration: a row left out would be zero-filled, and the loops below would follow its null
// pointer.
const SettingBox kPlaybackBoxes[9] = {
    {IDC_OPT_REMEMBER_STATE, &Playback.RememberState},
    {IDC_OPT_BRING_TO_FRONT, &Playback.BringToFront},
    {IDC_OPT_LOAD_FOLDER, &Playback.LoadFolder},
    {IDC_OPT_MINIMIZE_TO_TRAY, &Playback.MinimizeToTray},
    {IDC_OPT_SHOW_TITLE, &Playback.ShowTitleInWindow},
    {IDC_OPT_AUTO_ADVANCE, &Playback.AutoAdvance},
    {IDC_OPT_PLAYLIST_FOLLOW, &Playback.PlaylistFollow},
    {IDC_OPT_CHECK_UPDATES, &Playback.CheckForUpdates},
    {IDC_OPT_MULTIPLE_INSTANCES, &Playback.AllowMultipleInstances},
};

const SettingBox kSpeechBoxes[4] = {
    {IDC_OPT_SPEAK_TRACK_CHANGE, &Speech.TrackChange},
    {IDC_OPT_SPEAK_VOLUME, &Speech.Volume},
    {IDC_OPT_SPEAK_EFFECT, &Speech.Effect},
    {IDC_OPT_SPEAK_YT_HYBRID, &Speech.YTHybrid},
};

const SettingBox kSoundTouchBoxes[3] = {
    {IDC_OPT_ANTI_ALIAS, &SoundTouch.AntiAliasFilter},
    {IDC_OPT_QUICK_ALGORITHM, &SoundTouch.QuickAlgorithm},
    {IDC_OPT_PREVENT_CLICK, &SoundTouch.PreventClick},
};

void CheckSettingBoxes(HWND dialog, std::span<const SettingBox> boxes) {
    for (const SettingBox& entry : boxes) SetCheck(dialog, entry.box, *entry.setting);
}

void ApplySettingBoxes(HWND dialog, std::span<const SettingBox> boxes) {
    for (const SettingBox& entry : boxes) *entry.setting = IsChecked(dialog, entry.box);
}

// Expects an empty box that keeps its items in insertion order, because the final selection uses
// the position in `list`, not an index the box returned.
void FillChoices(HWND dialog, int id, const ChoiceList& list, int value) {
    HWND box = GetDlgItem(dialog, id);
    for (int i = 0; i < list.count; ++i) {
        // Each language is named in its own words, the other choices in the
        // interface's; the value goes with the item, not its text.
        std::wstring text = ChoiceText(list, i);
        // The language list is recognised by its address, not its content, so a copy of
        // kLanguageChoices would have its names translated.
        if (&list != &kLanguageChoices) text = TranslateText(WideToUtf8(text));
        LRESULT index = SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // A negative index means the item was not added, so there is nothing to attach the value
        // to.
        if (index >= 0) SendMessageW(box, CB_SETITEMDATA, static_cast<WPARAM>(index), list.items[i].value);
    }
    SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(ChoiceIndexFor(list, value)), 0);
}

// On failure `*value` is left untouched. ApplyOptionsDialog relies on this by passing settings
// directly: with no selection the old setting stays. An item whose data is -1 reads the same as
// CB_ERR, so it also returns false and the caller keeps its preset value.
bool SelectedChoice(HWND dialog, int id, int* value) {
    LRESULT index = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return false;
    LRESULT data = SendDlgItemMessageW(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    if (data == CB_ERR) return false;
    *value = static_cast<int>(data);
    return true;
}

std::wstring FieldText(HWND dialog, int id, int width) {
    // `width` counts the closing zero and must be at least 1; 32 gives up to 31 characters. The
    // zero-filled buffer yields an empty string when nothing is read.
    std::vector<wchar_t> text(static_cast<size_t>(width), L'\0');
    GetDlgItemTextW(dialog, id, text.data(), width);
    return text.data();
}

void SetFieldText(HWND dialog, int id, const std::wstring& text) { SetDlgItemTextW(dialog, id, text.c_str()); }
