// The controls that have no label a screen reader can find get a name of
// their own, in the interface's language: read from the running player's
// dialogs through the accessibility interface, as a screen reader reads them.
// The name is a dynamic annotation on the system's own object, which stays
// whole (it still leads on through IServiceProvider). Wine's oleacc does not
// implement IAccPropServices::SetHwndPropStr (E_NOTIMPL): there the names
// cannot be read back, and the test says so once it has checked the rest.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>
#include <servprov.h>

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

// The control's own accessible name, or "(none)"; whether its object
// offers IServiceProvider.
struct Accessible {
    std::wstring name;
    bool serviceProvider = false;
};
Accessible ReadAccessible(HWND control) {
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(control, OBJID_CLIENT, __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&object))) ||
        !object)
        return {L"(no object)", false};
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    const HRESULT result = object->get_accName(self, &name);
    Accessible read{result == S_OK && name ? std::wstring(name) : L"(none)", false};
    SysFreeString(name);
    IServiceProvider* provider = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&provider))) &&
        provider) {
        read.serviceProvider = true;
        provider->Release();
    }
    object->Release();
    return read;
}

// Whether this system's annotation service takes a name for a window.
bool AnnotationsWork() {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    IAccPropServices* services = nullptr;
    HRESULT result = CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                      reinterpret_cast<void**>(&services));
    if (SUCCEEDED(result) && services) {
        result = services->SetHwndPropStr(probe, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                                          L"probe");
        services->ClearHwndProps(probe, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &PROPID_ACC_NAME, 1);
        services->Release();
    }
    DestroyWindow(probe);
    return result == S_OK;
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
    const bool annotations = AnnotationsWork();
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
            const Accessible read = ReadAccessible(window);
            EXPECT_TRUE(read.serviceProvider) << control.id;
            if (annotations) {
                EXPECT_EQ(read.name, french ? control.french : control.english) << control.id;
            }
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
    if (!annotations)
        GTEST_SKIP() << "the names are not read here: this system's oleacc does not implement "
                        "IAccPropServices::SetHwndPropStr (E_NOTIMPL, as under Wine)";
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, AccessibleNames, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "French" : "English"; });

} // namespace
