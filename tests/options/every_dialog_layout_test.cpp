// The layout audit's measurement over every dialog of the player, in English
// and in French: no caption is wider than its control, and no two controls
// shown together overlap (controls of different pages or modes share their
// place by design). Dialogs that the user can size are laid out by their own
// code: the walk of the running player measures them (and every dialog again
// as it is shown, page by page), in shown_dialogs_layout_test.cpp.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "options/layout_audit.h"
#include "resources/options_dialog_ids.h"
#include "resources/podcasts_ids.h"
#include "resources/radio_ids.h"
#include "resources/scheduler_ids.h"
#include "settings/localization.h"
#include "tests/options/dialog_templates.h"
#include "tests/support/player_harness.h"

namespace {

// Controls that only show on one page (or in one mode) of their dialog.
struct Pages {
    int dialog;
    std::vector<std::vector<int>> pages;
};

const Pages kPagedDialogs[] = {
    {IDD_RADIO,
     {{IDC_RADIO_FAVORITES, IDC_RADIO_ADD, IDC_RADIO_IMPORT, IDC_RADIO_EXPORT},
      {IDC_RADIO_SOURCE_LABEL, IDC_RADIO_SOURCE, IDC_RADIO_QUERY_LABEL, IDC_RADIO_QUERY, IDC_RADIO_SEARCH,
       IDC_RADIO_COUNTRY_LABEL, IDC_RADIO_COUNTRY, IDC_RADIO_STATIONS_LABEL, IDC_RADIO_RESULTS, IDC_RADIO_ADD_RESULT}}},
    {IDD_PODCASTS,
     {{IDC_PODCAST_SUBSCRIPTIONS_LABEL, IDC_PODCAST_SUBSCRIPTIONS, IDC_PODCAST_EPISODES_LABEL, IDC_PODCAST_EPISODES,
       IDC_PODCAST_DESCRIPTION, IDC_PODCAST_SUBSCRIPTIONS_HINT, IDC_PODCAST_DOWNLOAD, IDC_PODCAST_DOWNLOAD_ALL,
       IDC_PODCAST_EXPORT, IDC_PODCAST_REFRESH},
      {IDC_PODCAST_SEARCH_LABEL, IDC_PODCAST_SEARCH_TEXT, IDC_PODCAST_SEARCH, IDC_PODCAST_RESULTS,
       IDC_PODCAST_SEARCH_HINT, IDC_PODCAST_SUBSCRIBE, IDC_PODCAST_IMPORT, IDC_PODCAST_ADD_URL}}},
    {IDD_SCHEDULED_EVENT,
     {{IDC_EVENT_FILE_LABEL, IDC_EVENT_FILE, IDC_EVENT_BROWSE}, {IDC_EVENT_RADIO_LABEL, IDC_EVENT_RADIO}}},
};

// The page of a control, -1 when it shows with every page.
int PageOf(int dialog, int control) {
    for (const Pages& paged : kPagedDialogs) {
        if (paged.dialog != dialog) continue;
        for (size_t page = 0; page < paged.pages.size(); ++page)
            for (int id : paged.pages[page])
                if (id == control) return static_cast<int>(page);
    }
    return -1;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The dialog `id` of the module, hidden, with a procedure that does nothing
// and its texts in the active language.
HWND CreateHidden(HMODULE module, int id) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_DIALOG));
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const BYTE* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    if (!bytes) return nullptr;
    std::vector<BYTE> copy(bytes, bytes + SizeofResource(module, found));
    // DIALOGEX keeps its style after the version, signature, help id and
    // extended style; DIALOG starts with it.
    const bool extended = copy.size() > 4 && copy[2] == 0xFF && copy[3] == 0xFF;
    DWORD* style = reinterpret_cast<DWORD*>(copy.data() + (extended ? 12 : 0));
    *style &= ~static_cast<DWORD>(WS_VISIBLE);
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(copy.data()),
                                             nullptr, options_testing::PlainDialogProc, 0);
    if (dialog) TranslateDialog(dialog);
    return dialog;
}

// The lines of text a static control has room for in the dialog's font.
int LinesOf(HWND dialog, HWND control) {
    HDC dc = GetDC(dialog);
    HGDIOBJ previous = nullptr;
    if (HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0))) previous = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    if (previous) SelectObject(dc, previous);
    ReleaseDC(dialog, dc);
    RECT box;
    GetWindowRect(control, &box);
    return metrics.tmHeight > 0 ? std::max(1, static_cast<int>((box.bottom - box.top) / metrics.tmHeight)) : 1;
}

std::string Describe(int dialog, const char* language, HWND control) {
    wchar_t text[256] = {};
    GetWindowTextW(control, text, 256);
    return "dialog " + std::to_string(dialog) + " (" + language + "): " + std::to_string(GetDlgCtrlID(control)) +
           " \"" + WideToUtf8(text) + "\"";
}

// Pairs of controls shown together whose rectangles overlap. Group boxes
// hold controls and the tab strip lies under its pages: neither is compared.
std::vector<std::string> Overlaps(int id, const char* language, HWND dialog) {
    std::vector<HWND> controls;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring cls = ClassOf(child);
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        if (_wcsicmp(cls.c_str(), WC_TABCONTROLW) == 0) continue;
        if (_wcsicmp(cls.c_str(), L"Button") == 0 && (style & BS_TYPEMASK) == BS_GROUPBOX) continue;
        controls.push_back(child);
    }
    std::vector<std::string> found;
    for (size_t i = 0; i < controls.size(); ++i) {
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const int first = PageOf(id, GetDlgCtrlID(controls[i])), second = PageOf(id, GetDlgCtrlID(controls[j]));
            if (first >= 0 && second >= 0 && first != second) continue;
            RECT a, b, both;
            GetWindowRect(controls[i], &a);
            GetWindowRect(controls[j], &b);
            if (IntersectRect(&both, &a, &b))
                found.push_back(Describe(id, language, controls[i]) + " overlaps " +
                                std::to_string(GetDlgCtrlID(controls[j])));
        }
    }
    return found;
}

TEST(EveryDialogLayout, NoCaptionIsCutAndNothingOverlapsInEitherLanguage) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_DATE_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    if (EnglishTexts.empty()) InitTranslations();
    HMODULE module = LoadLibraryExW(testing_support::PlayerExePath().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    const std::vector<int> ids = testing_support::DialogResourceIds(module);
    EXPECT_GT(ids.size(), 10u);
    std::vector<std::string> problems;
    for (const char* language : {"en", "fr"}) {
        SetCurrentLanguage(language);
        for (int id : ids) {
            HWND dialog = CreateHidden(module, id);
            ASSERT_NE(dialog, nullptr) << "dialog " << id << ", error " << GetLastError();
            if (GetWindowLongW(dialog, GWL_STYLE) & WS_THICKFRAME) {
                DestroyWindow(dialog);
                continue;
            }
            // Every control shown, as the audit shows them; the pages and
            // modes are told apart by the overlap check.
            for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                ShowWindow(child, SW_SHOW);
            for (const AuditEntry& entry : MeasureCaptions(dialog)) {
                // A static text of several lines wraps: it is cut only when
                // its lines together hold less than the text.
                HWND control = GetDlgItem(dialog, entry.controlId);
                if (control && _wcsicmp(entry.className.c_str(), L"Static") == 0 &&
                    entry.neededWidth <= LinesOf(dialog, control) * entry.availableWidth)
                    continue;
                problems.push_back("dialog " + std::to_string(id) + " (" + language + "): " +
                                   std::to_string(entry.controlId) + " \"" + WideToUtf8(entry.text) + "\" needs " +
                                   std::to_string(entry.neededWidth) + " px, has " +
                                   std::to_string(entry.availableWidth));
            }
            // The Options dialog's pages have a check of their own.
            if (id != IDD_OPTIONS)
                for (const std::string& overlap : Overlaps(id, language, dialog)) problems.push_back(overlap);
            DestroyWindow(dialog);
        }
    }
    SetCurrentLanguage("en");
    FreeLibrary(module);
    std::string report;
    for (const std::string& problem : problems) report += problem + "\n";
    EXPECT_EQ(report, "");
}

}  // namespace
