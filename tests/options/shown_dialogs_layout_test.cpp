// Every dialog the running player opens, in English and in French, page by
// page and mode by mode: what it shows is measured as the layout audit
// measures the Options dialog. A caption wider than its control, two shown
// controls on top of each other or a control past the dialog's edge fails,
// with the dialog, the control and its text. The dialogs the user can size
// are measured as their own code lays them out at their first size.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "resources/bookmarks_ids.h"
#include "resources/command_ids.h"
#include "resources/jump_to_time_ids.h"
#include "resources/open_url_ids.h"
#include "resources/options_dialog_ids.h"
#include "resources/playlist_manager_ids.h"
#include "resources/podcasts_ids.h"
#include "resources/preset_name_ids.h"
#include "resources/radio_ids.h"
#include "resources/scheduler_ids.h"
#include "resources/youtube_dialog_ids.h"
#include "tests/options/shown_layout.h"
#include "tests/support/dialog_resource.h"
#include "tests/support/player_harness.h"

namespace {

using namespace testing_support;

// One state of a dialog: a page, or a mode of it.
struct View {
    std::string name;
    std::function<void(HWND)> show;
};

// A dialog, opened by a command of the main window or by a button of the
// dialog it comes from, and the dialogs it opens in turn.
struct DialogCase {
    const char* name;
    int templateId;
    int command;  // of the main window; 0 for a dialog opened by `button`
    int button;
    int marker;  // a control only this dialog has
    std::vector<View> views;
    std::vector<DialogCase> children;
};

LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendWait(window, message, wParam, lParam);
}

// A list item chosen as the user chooses it: the dialog is told.
void Choose(HWND dialog, int comboId, int index) {
    HWND combo = GetDlgItem(dialog, comboId);
    Send(combo, CB_SETCURSEL, static_cast<WPARAM>(index));
    Send(dialog, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

View Tab(const std::string& name, int tabsId, int tab) {
    return {name, [=](HWND dialog) { ShowTabByKeyboard(dialog, tabsId, tab); }};
}

std::vector<View> OptionsTabs() {
    std::vector<View> views;
    for (int tab = 0; tab < 13; ++tab) views.push_back(Tab("tab " + std::to_string(tab), IDC_OPT_TABS, tab));
    return views;
}

std::vector<View> RadioViews() {
    std::vector<View> views = {Tab("Favorites", IDC_RADIO_TABS, 0)};
    const char* sources[] = {"RadioBrowser", "TuneIn", "iHeartRadio"};
    for (int source = 0; source < 3; ++source)
        views.push_back({std::string("Search, ") + sources[source], [=](HWND dialog) {
                             ShowTabByKeyboard(dialog, IDC_RADIO_TABS, 1);
                             Choose(dialog, IDC_RADIO_SOURCE, source);
                         }});
    return views;
}

const std::vector<DialogCase>& Dialogs() {
    static const std::vector<DialogCase> dialogs = {
        {"Options", IDD_OPTIONS, CMD_OPTIONS, 0, IDC_OPT_TABS, OptionsTabs(),
         {{"Assign Global Hotkey", IDD_HOTKEY, 0, IDC_OPT_HOTKEY_ADD, IDC_HOTKEY_KEY, {}, {}}}},
        {"Open URL", IDD_OPEN_URL, CMD_OPEN_URL, 0, IDC_OPEN_URL_EDIT, {}, {}},
        {"Jump to Time", IDD_JUMP_TO_TIME, CMD_JUMP_TO_TIME, 0, IDC_JUMP_TIME_EDIT, {}, {}},
        {"Save Preset", IDD_PRESET_NAME, CMD_PRESET_SAVE, 0, IDC_PRESET_NAME_EDIT, {}, {}},
        {"Playlist Manager", IDD_PLAYLIST_MANAGER, CMD_PLAYLIST, 0, IDC_PLAYLIST_LIST, {}, {}},
        {"Bookmarks", IDD_BOOKMARKS, CMD_BOOKMARKS, 0, IDC_BOOKMARK_LIST, {}, {}},
        {"Song History", IDD_SONG_HISTORY, CMD_SONG_HISTORY, 0, IDC_SONG_HISTORY_LIST, {}, {}},
        {"Internet Radio", IDD_RADIO, CMD_RADIO, 0, IDC_RADIO_TABS, RadioViews(),
         {{"Add Radio Station", IDD_ADD_STATION, 0, IDC_RADIO_ADD, IDC_STATION_URL, {}, {}}}},
        {"Podcasts", IDD_PODCASTS, CMD_PODCASTS, 0, IDC_PODCAST_TABS,
         {Tab("Subscriptions", IDC_PODCAST_TABS, 0), Tab("Search", IDC_PODCAST_TABS, 1)},
         {{"Add Podcast", IDD_ADD_PODCAST, 0, IDC_PODCAST_ADD_URL, IDC_ADD_PODCAST_URL, {}, {}}}},
        {"Scheduler", IDD_SCHEDULER, CMD_SCHEDULE, 0, IDC_SCHEDULE_LIST, {},
         {{"Add Scheduled Event", IDD_SCHEDULED_EVENT, 0, IDC_SCHEDULE_ADD, IDC_EVENT_SOURCE,
           {{"file", [](HWND d) { Choose(d, IDC_EVENT_SOURCE, 0); }},
            {"radio", [](HWND d) { Choose(d, IDC_EVENT_SOURCE, 1); }}},
           {}}}},
        {"YouTube", IDD_YOUTUBE, CMD_YOUTUBE, 0, IDC_YOUTUBE_RESULTS, {}, {}},
    };
    return dialogs;
}

class DialogWalk {
public:
    DialogWalk(PlayerHarness& player, const std::string& language)
        : player_(player), language_(language),
          module_(LoadLibraryExW(player.ExePath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~DialogWalk() {
        if (module_) FreeLibrary(module_);
    }
    bool Ready() const { return module_ != nullptr; }

    // Opens the dialog (from `parent`, or from the main window), measures
    // each view, walks its children, and closes it.
    void Walk(const DialogCase& dialog, HWND parent, std::vector<std::string>* faults) {
        const std::string where = dialog.name + std::string(" (") + language_ + ")";
        std::set<HWND> known;
        if (parent) {
            known.insert(parent);
            PostMessageW(parent, WM_COMMAND, MAKEWPARAM(dialog.button, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(parent, dialog.button)));
        } else {
            player_.PostCommand(dialog.command);
        }
        HWND shown = player_.FindWindowOfClass(L"#32770", nullptr, &known, 20000);
        if (!shown || !GetDlgItem(shown, dialog.marker)) {
            faults->push_back(where + ": did not open" + (shown ? ", \"" + WideToUtf8(WindowText(shown)) + "\" did" : ""));
            if (shown) Close(shown);
            return;
        }
        TemplateFont font = FontOf(dialog.templateId);
        if (!font.handle) {
            faults->push_back(where + ": no template font");
        } else if (!(font.style & WS_THICKFRAME)) {
            // A fixed dialog keeps its template's size: the font measured
            // with is the one it was laid out in.
            RECT client;
            GetClientRect(shown, &client);
            const int expected = MulDiv(font.width, options_testing::HorizontalBaseUnit(font.handle.get()), 4);
            if (client.right != expected)
                faults->push_back(where + ": " + std::to_string(client.right) + " px wide, the template font gives " +
                                  std::to_string(expected));
        }
        std::vector<View> views = dialog.views;
        if (views.empty()) views.push_back({"", nullptr});
        MeasureViews(shown, views, font.handle.get(), where, faults);
        if (font.style & WS_THICKFRAME) {
            // Made larger, as the user may: its own code lays it out again.
            RECT frame;
            GetWindowRect(shown, &frame);
            SetWindowPos(shown, nullptr, 0, 0, frame.right - frame.left + kGrowth, frame.bottom - frame.top + kGrowth,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            Send(shown, WM_NULL);
            MeasureViews(shown, views, font.handle.get(), where + ", larger", faults);
        }
        for (const DialogCase& child : dialog.children) Walk(child, shown, faults);
        Close(shown);
    }

private:
    static constexpr int kGrowth = 80;  // pixels, each way

    static void MeasureViews(HWND shown, const std::vector<View>& views, HFONT font, const std::string& where,
                             std::vector<std::string>* faults) {
        for (const View& view : views) {
            if (view.show) view.show(shown);
            const std::string place = view.name.empty() ? where : where + ", " + view.name;
            for (const std::string& fault : options_testing::ShownLayoutFaults(shown, font, place))
                faults->push_back(fault);
        }
    }

    struct TemplateFont {
        std::shared_ptr<HFONT__> handle;
        DWORD style = 0;
        short width = 0;
    };
    TemplateFont FontOf(int id) const {
        TemplateFont font;
        DialogTemplate parsed;
        if (!ReadDialogTemplate(module_, id, &parsed)) return font;
        font.handle.reset(options_testing::CreateTemplateFont(parsed), [](HFONT f) {
            if (f) DeleteObject(f);
        });
        font.style = parsed.style;
        font.width = parsed.cx;
        return font;
    }
    static void Close(HWND dialog) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        PollFor([&] { return !IsWindow(dialog); }, 10000);
    }

    PlayerHarness& player_;
    std::string language_;
    HMODULE module_;
};

TEST(ShownDialogsLayout, NoCaptionIsCutAndNothingOverlapsInEitherLanguage) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    // A file where yt-dlp is looked for, so the YouTube dialog opens; the
    // services at a closed port, so nothing is asked of the network.
    const std::wstring ytdlp = player.File(L"yt-dlp.exe");
    HANDLE file = CreateFileW(ytdlp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    const std::string ytdlpPath = WideToUtf8(ytdlp);
    std::vector<std::string> faults;
    for (const char* language : {"en", "fr"}) {
        ASSERT_TRUE(player.WriteIni(std::string("[General]\r\nLanguage=") + language +
                                    "\r\n[Playback]\r\nCheckForUpdates=0\r\nMinimizeToTray=0\r\n"
                                    "[Services]\r\nRadioBrowser=http://127.0.0.1:9\r\nTuneIn=http://127.0.0.1:9\r\n"
                                    "Iheart=http://127.0.0.1:9\r\nItunes=http://127.0.0.1:9\r\n"
                                    "YouTubeApi=http://127.0.0.1:9\r\n[YouTube]\r\nYtdlpPath=" + ytdlpPath + "\r\n"));
        ASSERT_TRUE(player.Start());
        ASSERT_NE(player.WaitForWindow(), nullptr);
        DialogWalk walk(player, language);
        ASSERT_TRUE(walk.Ready());
        for (const DialogCase& dialog : Dialogs()) walk.Walk(dialog, nullptr, &faults);
        EXPECT_TRUE(player.Ping());
        player.Close();
        EXPECT_EQ(player.WaitForExit(), 0);
    }
    std::string report;
    for (const std::string& fault : faults) report += fault + "\n";
    EXPECT_EQ(report, "");
}

}  // namespace
