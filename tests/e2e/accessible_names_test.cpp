// The controls that have no label a screen reader can find get a name of
// their own, in the interface's language: read from the running player's
// dialogs through the accessibility interface, as a screen reader reads them.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <set>
#include <string>
#include <vector>

#include "resources/command_ids.h"
#include "resources/options_dialog_ids.h"
#include "resources/playlist_manager_ids.h"
#include "resources/podcasts_ids.h"
#include "resources/radio_ids.h"
#include "resources/scheduler_ids.h"
#include "tests/support/player_harness.h"

using testing_support::PlayerHarness;
using testing_support::PollFor;

namespace {

// The control's own accessible name, or "(none)".
std::wstring AccessibleName(HWND control) {
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(control, OBJID_CLIENT, __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&object))) ||
        !object)
        return L"(no object)";
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    const HRESULT result = object->get_accName(self, &name);
    std::wstring text = result == S_OK && name ? std::wstring(name) : L"(none)";
    SysFreeString(name);
    object->Release();
    return text;
}

struct Control {
    int id;
    const wchar_t* english;
    const wchar_t* french;
};

struct DialogCase {
    int command;           // opens the dialog from the main window
    int openFromDialog;    // then this button of it opens the one checked (0: none)
    std::vector<Control> controls;
};

class AccessibleNames : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }
};

TEST_P(AccessibleNames, UnlabelledControlsHaveANameInTheLanguageShown) {
    const bool french = GetParam();
    const DialogCase dialogs[] = {
        {CMD_PLAYLIST, 0, {{IDC_PLAYLIST_LIST, L"Playlist", L"Liste de lecture"}}},
        {CMD_RADIO, 0, {{IDC_RADIO_FAVORITES, L"Favorites", L"Favoris"}}},
        {CMD_OPTIONS, 0,
         {{IDC_OPT_HOTKEY_LIST, L"Global Hotkeys", L"Raccourcis globaux"},
          {IDC_OPT_IR_BROWSE, L"Browse for impulse response file", L"Choisir le fichier de réponse impulsionnelle"}}},
        {CMD_PODCASTS, 0,
         {{IDC_PODCAST_DESCRIPTION, L"Episode description", L"Description de l'épisode"},
          {IDC_PODCAST_RESULTS, L"Search results", L"Résultats de la recherche"}}},
        {CMD_SCHEDULE, IDC_SCHEDULE_ADD, {{IDC_EVENT_BROWSE, L"Browse for file", L"Choisir le fichier"}}},
    };
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni(std::string("[General]\r\nLanguage=") + (french ? "fr" : "en") + "\r\n"));
    ASSERT_TRUE(player.Start());
    ASSERT_NE(player.WaitForWindow(), nullptr);

    for (const DialogCase& dialog : dialogs) {
        SCOPED_TRACE(dialog.command);
        std::set<HWND> known;
        ASSERT_TRUE(player.PostCommand(dialog.command));
        HWND shown = player.FindWindowOfClass(L"#32770", nullptr, &known);
        ASSERT_NE(shown, nullptr);
        known.insert(shown);
        HWND checked = shown;
        if (dialog.openFromDialog) {
            PostMessageW(shown, WM_COMMAND, MAKEWPARAM(dialog.openFromDialog, BN_CLICKED), 0);
            checked = player.FindWindowOfClass(L"#32770", nullptr, &known);
            ASSERT_NE(checked, nullptr);
        }
        for (const Control& control : dialog.controls) {
            HWND window = GetDlgItem(checked, control.id);
            ASSERT_NE(window, nullptr) << control.id;
            EXPECT_EQ(AccessibleName(window), french ? control.french : control.english) << control.id;
        }
        // Closed from the front, as Escape closes them.
        for (HWND open : {checked, shown}) {
            if (!IsWindow(open)) continue;
            PostMessageW(open, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            EXPECT_TRUE(PollFor([&] { return !IsWindow(open); }, 10000));
        }
    }
    ASSERT_TRUE(player.Close());
    EXPECT_EQ(player.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, AccessibleNames, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "French" : "English"; });

} // namespace
