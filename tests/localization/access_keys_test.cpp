// Access keys in every dialog of the built program, in both languages: a
// control whose English text has an access key keeps one in French, and the
// controls shown at the same time never share one, so Alt and a letter
// always reach the one control it names.
#include "tests/localization/translation_fixture.h"

#include <cwctype>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "options/options_tabs.h"
#include "resources/podcasts_ids.h"
#include "resources/radio_ids.h"
#include "resources/scheduler_ids.h"
#include "tests/support/dialog_resource.h"
#include "tests/support/player_harness.h"

namespace {

using testing_support::DialogItem;
using testing_support::DialogTemplate;

constexpr int kOptionsDialog = 500;  // its pages: OptionsTabOfControl

// The dialogs with tab pages besides Options, and the controls of each page
// (the dialog shows one page at a time; controls listed under none are shown
// with every page).
struct PagedDialog {
    int dialog;
    std::vector<std::vector<int>> pages;
};
const PagedDialog kPagedDialogs[] = {
    {IDD_PODCASTS,
     {{IDC_PODCAST_SUBSCRIPTIONS_LABEL, IDC_PODCAST_SUBSCRIPTIONS, IDC_PODCAST_EPISODES_LABEL, IDC_PODCAST_EPISODES,
       IDC_PODCAST_DESCRIPTION, IDC_PODCAST_SUBSCRIPTIONS_HINT, IDC_PODCAST_DOWNLOAD, IDC_PODCAST_DOWNLOAD_ALL,
       IDC_PODCAST_EXPORT, IDC_PODCAST_REFRESH},
      {IDC_PODCAST_SEARCH_LABEL, IDC_PODCAST_SEARCH_TEXT, IDC_PODCAST_SEARCH, IDC_PODCAST_RESULTS,
       IDC_PODCAST_SEARCH_HINT, IDC_PODCAST_SUBSCRIBE, IDC_PODCAST_IMPORT, IDC_PODCAST_ADD_URL}}},
    // The Radio dialog's hints stay whatever the page; the search fields
    // come with their labels and the search page.
    {IDD_RADIO,
     {{IDC_RADIO_FAVORITES, IDC_RADIO_ADD, IDC_RADIO_IMPORT, IDC_RADIO_EXPORT},
      {IDC_RADIO_SOURCE_LABEL, IDC_RADIO_SOURCE, IDC_RADIO_QUERY_LABEL, IDC_RADIO_QUERY, IDC_RADIO_SEARCH,
       IDC_RADIO_COUNTRY_LABEL, IDC_RADIO_COUNTRY, IDC_RADIO_STATIONS_LABEL, IDC_RADIO_RESULTS, IDC_RADIO_ADD_RESULT}}},
};

// The pairs of English texts, shown together, that share their access key
// as the dialog resources write them ("&Episodes:" and "&Export OPML..." on
// one page of the Podcasts dialog, for instance): dialog, then the two
// texts in resource order. Their French texts share none.
const std::set<std::tuple<int, std::string, std::string>> kEnglishSharedKeys = {
    {kOptionsDialog, "&Browse...", "&Bitrate:"},
    {kOptionsDialog, "&Buffer size:", "Disable &batch delay (only catches one file at a time)"},
    {kOptionsDialog, "&Enable global hotkeys", "&Edit..."},
    {kOptionsDialog, "&Follow playback in playlist dialog", "Register all supported &file types"},
    {kOptionsDialog, "&Minimize to system tray", "Allow &multiple instances"},
    {kOptionsDialog, "&Minimize to system tray", "Volu&me step:"},
    {kOptionsDialog, "Allow &multiple instances", "Volu&me step:"},
    {kOptionsDialog, "&Output device:", "Remember p&osition if longer than:"},
    {kOptionsDialog, "&Volume (0-400%)", "Re&verb:"},
    {kOptionsDialog, "1 &hour", "1 c&hapter (if available)"},
    {kOptionsDialog, "1&0 seconds", "3&0 minutes"},
    {kOptionsDialog, "Ce&nter Cancel (-100 to +100%)", "Co&nvolution Reverb"},
    {IDD_RADIO, "&Source:", "&Search"},
    {IDD_SCHEDULED_EVENT, "&Time:", "S&top:"},
    {IDD_SCHEDULED_EVENT, "Ra&dio:", "&Date:"},
    {IDD_PODCASTS, "&Episodes:", "&Export OPML..."},
    {IDD_PODCASTS, "&Search iTunes:", "&Search"},
    {IDD_ADD_PODCAST, "Feed &URL:", "&Username:"},
};

// The page of a control, -1 when it is shown with every page.
int PageOf(int dialog, int control) {
    if (dialog == kOptionsDialog) return OptionsTabOfControl(control);
    for (const PagedDialog& paged : kPagedDialogs) {
        if (paged.dialog != dialog) continue;
        for (size_t page = 0; page < paged.pages.size(); ++page)
            for (int id : paged.pages[page])
                if (id == control) return static_cast<int>(page);
    }
    return -1;
}

// The access key of a text ("&x", not "&&"), lower case; 0 without one.
wchar_t AccessKey(const std::wstring& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != L'&') continue;
        if (text[i + 1] == L'&') {
            ++i;
            continue;
        }
        return static_cast<wchar_t>(std::towlower(text[i + 1]));
    }
    return 0;
}

class AccessKeys : public TranslationTest {
protected:
    static void SetUpTestSuite() {
        TranslationTest::SetUpTestSuite();
        module_ = LoadLibraryExW(testing_support::PlayerExePath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    static void TearDownTestSuite() {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }
    static HMODULE module_;
};
HMODULE AccessKeys::module_ = nullptr;

TEST_F(AccessKeys, EveryDialogKeepsItsKeysInFrenchAndNoTwoControlsShownTogetherShareOne) {
    ASSERT_NE(module_, nullptr) << "the built player is needed for its dialogs";
    const std::vector<int> dialogs = testing_support::DialogResourceIds(module_);
    EXPECT_GE(dialogs.size(), 15u);
    std::set<std::tuple<int, std::string, std::string>> sharedInEnglish;
    int keyed = 0;
    for (int id : dialogs) {
        DialogTemplate dialog;
        ASSERT_TRUE(testing_support::ReadDialogTemplate(module_, id, &dialog)) << id;
        for (const char* language : {"en", "fr"}) {
            SetCurrentLanguage(language);
            // As the dialog shows it after TranslateDialog: the resource text looked up.
            struct Shown {
                std::string key;
                std::wstring text;
                int page;
            };
            std::map<wchar_t, std::vector<Shown>> byKey;
            for (const DialogItem& item : dialog.items) {
                if (item.text.empty()) continue;
                const std::string key = Utf8(item.text);
                const std::wstring shown = TranslateText(key);
                const wchar_t english = AccessKey(item.text), here = AccessKey(shown);
                const bool inEnglish = std::string(language) == "en";
                if (english) {
                    keyed += inEnglish;
                    EXPECT_NE(here, 0) << "dialog " << id << ", " << language << ": " << key << " -> " << Utf8(shown);
                }
                if (!here) continue;
                const int page = PageOf(id, item.id);
                for (const Shown& other : byKey[here]) {
                    const bool together = other.page < 0 || page < 0 || other.page == page;
                    if (!together) continue;
                    if (inEnglish) {
                        sharedInEnglish.insert({id, other.key, key});
                    } else {
                        ADD_FAILURE() << "dialog " << id << ", " << language << ": \"" << Utf8(other.text) << "\" and \""
                                      << Utf8(shown) << "\" share Alt+" << Utf8(std::wstring(1, here));
                    }
                }
                byKey[here].push_back({key, shown, page});
            }
        }
    }
    EXPECT_GT(keyed, 100);  // guards the reading itself: the dialogs have this many keys
    EXPECT_EQ(sharedInEnglish, kEnglishSharedKeys);
}

}  // namespace
