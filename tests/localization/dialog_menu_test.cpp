// TranslateDialog on a real dialog built from an in-memory template, and
// TranslateMenu on a real menu shaped like the main menu.
#include "tests/localization/translation_fixture.h"

#include <map>
#include <vector>

namespace {

using DialogAndMenu = TranslationTest;

// ---- dialog ---------------------------------------------------------------

const wchar_t kTemplateHint[] = L"(Uses strftime format: %Y=year, %m=month, %d=day, %H=hour, %M=min, %S=sec)";

// The parts of a dialog item that differ from control to control; BuildTemplate works out position
// and size itself. The text must not be null, because Put reads it up to its terminator: a control
// without text carries L"".
struct ControlDefinition {
    WORD id;
    WORD windowClass;  // 0x0080 button, 0x0081 edit, 0x0082 static
    DWORD style;
    const wchar_t* text;
};

// BuildTemplate creates the controls from this table and Capture reads them back through it, so a
// row added here reaches both. The test's ids and its two expected arrays are written by hand and
// need the matching entry.
const ControlDefinition kControls[] = {
    {601, 0x0082, SS_LEFT, L"&Hotkey:"},
    {602, 0x0081, ES_LEFT | WS_BORDER, L"a value the user typed"},
    {603, 0x0082, SS_LEFT, kTemplateHint},
    {604, 0x0081, ES_LEFT | WS_BORDER, L"Close"},  // an edit showing a key is looked up too
    {605, 0x0082, SS_LEFT, L""},
    {606, 0x0082, SS_LEFT, L"&Not a text of ours"},
    {IDOK, 0x0080, BS_DEFPUSHBUTTON, L"OK"},
    {IDCANCEL, 0x0080, BS_PUSHBUTTON, L"Cancel"},
};
// Shares the captured maps with the control ids and with 0 for the caption, so it has to differ
// from them all.
constexpr int kGrandchildId = 699;

// The terminator is written even for an empty text, so L"" becomes a single zero word, which the
// template format reads as no text.
void Put(std::vector<WORD>& out, const wchar_t* text) {
    for (; *text; ++text) out.push_back(*text);
    out.push_back(0);
}
// Counts in words from the start of the vector: an odd size is two bytes past a DWORD boundary,
// and one zero word closes the gap.
void AlignToDword(std::vector<WORD>& out) {
    if (out.size() % 2) out.push_back(0);
}
// Low word first, which is how a DWORD lies in memory on Windows.
void PutDword(std::vector<WORD>& out, DWORD value) {
    out.push_back(LOWORD(value));
    out.push_back(HIWORD(value));
}

// A DLGTEMPLATE with the caption of the hotkey dialog and the controls above.
std::vector<WORD> BuildTemplate() {
    std::vector<WORD> t;
    // The style has no DS_SETFONT, so the caption ends the header. Adding that flag would make
    // Windows expect a font size and a typeface name after the caption.
    PutDword(t, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
    PutDword(t, 0);
    // Windows reads as many items as this count says. Taking it from the table that the loop below
    // walks keeps the two equal.
    t.push_back(static_cast<WORD>(std::size(kControls)));
    t.push_back(0); t.push_back(0); t.push_back(240); t.push_back(120);
    t.push_back(0);  // no menu
    t.push_back(0);  // default class
    Put(t, L"Assign Global Hotkey");
    short y = 4;
    for (const ControlDefinition& c : kControls) {
        // An item must start on a DWORD boundary. The header takes 11 words and the caption 21, so
        // the first item starts at word 32 without padding; it is 21 words long and ends at 53, so
        // one zero is added and the second starts at 54.
        AlignToDword(t);
        PutDword(t, WS_CHILD | WS_VISIBLE | c.style);
        PutDword(t, 0);
        // Dialog units: rows 12 high, 14 apart. The eighth control is at 4 + 7 * 14 = 102 and ends
        // at 114, inside the dialog's height of 120.
        t.push_back(4); t.push_back(static_cast<WORD>(y)); t.push_back(230); t.push_back(12);
        t.push_back(c.id);
        // 0xFFFF says that the next word is a predefined class number and not the first letter of
        // a class name.
        t.push_back(0xFFFF); t.push_back(c.windowClass);
        Put(t, c.text);
        t.push_back(0);  // no creation data
        y += 14;
    }
    return t;
}

// What the dialog showed after one call of TranslateDialog and after a second one on the same
// windows.
struct Captured {
    std::map<int, std::wstring> first, second;  // control id (0 = caption) -> text
};

// The buffer starts zeroed, so a window that cannot be read gives an empty text. Longer texts are
// cut at 1023 characters.
std::wstring TextOf(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

// GetDlgItem finds direct children only, so the grandchild is reached through its parent, control
// 601.
void Capture(HWND dialog, std::map<int, std::wstring>& into) {
    into[0] = TextOf(dialog);
    for (const ControlDefinition& c : kControls) into[c.id] = TextOf(GetDlgItem(dialog, c.id));
    into[kGrandchildId] = TextOf(GetDlgItem(GetDlgItem(dialog, 601), kGrandchildId));
}

// Does the whole test run inside WM_INITDIALOG and ends the dialog there, so no user input is
// needed and the modal call returns by itself.
INT_PTR CALLBACK RecordingDialogProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_INITDIALOG) return FALSE;
    auto* captured = reinterpret_cast<Captured*>(lParam);
    // A grandchild carrying a key: only direct children are translated.
    CreateWindowExW(0, L"STATIC", L"Cancel", WS_CHILD, 0, 0, 50, 10, GetDlgItem(dialog, 601),
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kGrandchildId)), nullptr, nullptr);
    TranslateDialog(dialog);
    // Has to be read before the second translation, which works on the same windows and would hide
    // what the first one did.
    Capture(dialog, captured->first);
    TranslateDialog(dialog);
    Capture(dialog, captured->second);
    // RunDialog expects this 1; DialogBoxIndirectParamW returns -1 or 0 when it fails.
    EndDialog(dialog, 1);
    return TRUE;
}

// The call is modal, so the local template and the local result both outlive the dialog that uses
// them through pointers. If the dialog does not run, the maps come back empty and the at() lookups
// in the test throw.
Captured RunDialog() {
    std::vector<WORD> dialogTemplate = BuildTemplate();
    Captured captured;
    INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                             reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()), nullptr,
                                             RecordingDialogProc, reinterpret_cast<LPARAM>(&captured));
    EXPECT_EQ(result, 1) << "dialog did not run, error " << GetLastError();
    return captured;
}

TEST_F(DialogAndMenu, DialogShowsTheActiveLanguageAndTranslatingAgainChangesNothing) {
    // Both arrays follow the order of ids below: caption, controls, grandchild. The strftime hint
    // is a key whose English differs from the resource text, so that control changes in English
    // too.
    const std::wstring french[] = {L"Affecter un raccourci global", L"&Raccourci :", L"a value the user typed",
                                   L"(Disponibles : {année}, {mois}, {jour}, {heure}, {minute}, {seconde})",
                                   L"Fermer", L"", L"&Not a text of ours", L"OK", L"Annuler", L"Cancel"};
    const std::wstring english[] = {L"Assign Global Hotkey", L"&Hotkey:", L"a value the user typed",
                                    L"(Available: {year}, {month}, {day}, {hour}, {minute}, {second})",
                                    L"Close", L"", L"&Not a text of ours", L"OK", L"Cancel", L"Cancel"};
    const int ids[] = {0, 601, 602, 603, 604, 605, 606, IDOK, IDCANCEL, kGrandchildId};
    // The languages are set in turn before the dialog is built, so the last one decides. "English
    // after French" starts from a fresh dialog with its original texts and must show no trace of
    // the French.
    struct Case { const char* name; std::vector<const char*> languages; const std::wstring* expected; };
    const Case cases[] = {
        {"French", {"fr"}, french},
        {"English", {"en"}, english},
        {"English after French", {"fr", "en"}, english},
    };
    for (const Case& c : cases) {
        for (const char* language : c.languages) SetCurrentLanguage(language);
        const Captured captured = RunDialog();
        for (size_t i = 0; i < std::size(ids); ++i) {
            EXPECT_EQ(captured.first.at(ids[i]), c.expected[i]) << c.name << ", control " << ids[i];
            EXPECT_EQ(captured.second.at(ids[i]), c.expected[i]) << c.name << " twice, control " << ids[i];
        }
    }
    // Nothing to compare: the call only has to return when given no window.
    TranslateDialog(nullptr);
}

// ---- menu -----------------------------------------------------------------

enum Kind { kPopup, kNested, kItem, kGrayed, kSeparator, kEnd };

// The texts are null for separators and kEnd alone, which BuildMainMenu handles without passing
// the row on to add.
struct MenuRow {
    Kind kind;
    const wchar_t* english;
    const wchar_t* french;
};

// The main menu as the resource has it (a nested popup ends with kEnd), with
// the French each item must show.
const MenuRow kMainMenu[] = {
    {kPopup, L"&File", L"&Fichier"},
    {kItem, L"&Open...\tCtrl+O", L"&Ouvrir...\tCtrl+O"},
    {kItem, L"Add &Folder...\tCtrl+Shift+O", L"Ajouter un &dossier...\tCtrl+Shift+O"},
    {kItem, L"&Playlist...\tCtrl+P", L"&Liste de lecture...\tCtrl+P"},
    {kItem, L"Open &URL...\tCtrl+U", L"Ouvrir une &URL...\tCtrl+U"},
    {kItem, L"Paste from clip&board\tCtrl+V", L"Coller depuis le &presse-papiers\tCtrl+V"},
    {kSeparator, nullptr, nullptr},
    {kItem, L"&YouTube...\tCtrl+Y", L"&YouTube...\tCtrl+Y"},
    {kItem, L"&Radio...\tCtrl+R", L"&Radio...\tCtrl+R"},
    {kItem, L"&Add Stream to Favorites...\tCtrl+D", L"&Ajouter le flux aux favoris...\tCtrl+D"},
    {kItem, L"&Podcasts...\tCtrl+Shift+P", L"&Podcasts...\tCtrl+Shift+P"},
    {kItem, L"&Schedule...\tCtrl+S", L"&Planificateur...\tCtrl+S"},
    {kItem, L"Song &History...\tCtrl+Shift+H", L"&Historique des morceaux...\tCtrl+Shift+H"},
    {kSeparator, nullptr, nullptr},
    {kNested, L"Recent &Files", L"&Fichiers récents"},
    {kGrayed, L"(Empty)", L"(Vide)"},
    {kEnd, nullptr, nullptr},
    {kItem, L"&Hide to Tray\tCtrl+H", L"Réduire dans la &barre d'état\tCtrl+H"},
    {kItem, L"O&ptions...\tCtrl+,", L"O&ptions...\tCtrl+,"},
    {kSeparator, nullptr, nullptr},
    {kItem, L"E&xit\tAlt+F4", L"&Quitter\tAlt+F4"},
    {kPopup, L"&Playback", L"&Lecture"},
    {kItem, L"&Play\tX", L"&Lire\tX"},
    {kItem, L"Pa&use\tC", L"Pa&use\tC"},
    {kItem, L"Play/Pause\tSpace", L"Lecture/Pause\tEspace"},
    {kItem, L"&Stop\tV", L"&Arrêter\tV"},
    {kItem, L"P&revious\tZ", L"P&récédent\tZ"},
    {kItem, L"&Next\tB", L"&Suivant\tB"},
    {kItem, L"S&huffle\tH", L"Lecture a&léatoire\tH"},
    {kItem, L"R&epeat\tE", L"R&épéter\tE"},
    {kItem, L"Seek &Backward\tLeft", L"&Reculer\tGauche"},
    {kItem, L"Seek &Forward\tRight", L"A&vancer\tDroite"},
    {kItem, L"&Beginning\tHome", L"&Début\tHome"},
    {kItem, L"&Jump to Time...\tJ", L"&Aller à un instant...\tJ"},
    {kItem, L"Volume &Up\tUp", L"&Augmenter le volume\tHaut"},
    {kItem, L"Volume &Down\tDown", L"&Diminuer le volume\tBas"},
    {kItem, L"Speak &Elapsed\tCtrl+Shift+E", L"Annoncer le temps &écoulé\tCtrl+Shift+E"},
    {kItem, L"Speak &Remaining\tCtrl+Shift+R", L"Annoncer le temps &restant\tCtrl+Shift+R"},
    {kItem, L"Speak &Total\tCtrl+Shift+T", L"Annoncer la durée &totale\tCtrl+Shift+T"},
    {kPopup, L"&Video", L"&Vidéo"},
    {kItem, L"&Fullscreen\tF11", L"&Plein écran\tF11"},
    {kItem, L"Cycle &Subtitles", L"Changer de &sous-titres"},
    {kItem, L"&Load Subtitle File...", L"&Charger un fichier de sous-titres..."},
    {kItem, L"Subtitles &Off", L"Désactiver les sous-titres (&O)"},
    {kItem, L"Cycle &Audio Track", L"Changer de piste &audio"},
    {kItem, L"Cycle Aspect &Ratio", L"Changer le format d'&image"},
    {kItem, L"Take Scr&eenshot", L"Prendre une &capture d'écran"},
    {kPopup, L"&Help", L"&Aide"},
    {kItem, L"&Manual\tF1", L"&Manuel\tF1"},
    {kItem, L"&Readme", L"Lis&ez-moi"},
    {kItem, L"Check for &Updates...", L"Rechercher des &mises à jour..."},
    {kItem, L"&Loaded Plugins...", L"&Modules chargés..."},
    {kItem, L"&Test YouTube playback", L"&Tester la lecture YouTube"},
    {kItem, L"C&lear YouTube cache...", L"Vider le cache &YouTube..."},
    {kItem, L"Audit dialog &layout...", L"Audit de &mise en page..."},
};

// Remembers how an item was built, so ExpectMenu can tell whether translating changed more than
// its text. Separators are not recorded, though they do take up a position. The rows point into
// the static table.
struct BuiltMenu {
    HMENU bar = nullptr;
    struct Item { HMENU menu; int position; const MenuRow* row; HMENU submenu; UINT id; };
    std::vector<Item> items;
};

// Builds the menu in one pass over the flat table: current takes the items, and outer keeps the
// one menu to return to at kEnd. That allows a single level of nesting; a second kNested before
// kEnd would overwrite outer. A kPopup row goes on the bar and needs no end row.
BuiltMenu BuildMainMenu() {
    BuiltMenu built;
    built.bar = CreateMenu();
    HMENU current = nullptr, outer = nullptr;
    UINT nextId = 40001;
    auto add = [&](HMENU menu, const MenuRow* row, UINT flags, UINT_PTR idOrMenu) {
        // Read before appending, when the count equals the index the new item will get. Separators
        // count: File has five items at 0 to 4 and a separator at 5, so YouTube is at 6.
        int position = GetMenuItemCount(menu);
        AppendMenuW(menu, flags, idOrMenu, row->english);
        HMENU submenu = (flags & MF_POPUP) ? reinterpret_cast<HMENU>(idOrMenu) : nullptr;
        // A popup has no command id; -1 stands in its place, and ExpectMenu compares the submenu
        // handle instead.
        built.items.push_back({menu, position, row, submenu, (flags & MF_POPUP) ? UINT(-1) : UINT(idOrMenu)});
    };
    for (const MenuRow& row : kMainMenu) {
        switch (row.kind) {
        case kPopup: current = CreatePopupMenu(); add(built.bar, &row, MF_POPUP, UINT_PTR(current)); break;
        // The parent must be saved before current is replaced, since the nested popup is appended
        // to it and later rows return to it.
        case kNested: outer = current; current = CreatePopupMenu(); add(outer, &row, MF_POPUP, UINT_PTR(current)); break;
        case kEnd: current = outer; break;
        case kSeparator: AppendMenuW(current, MF_SEPARATOR, 0, nullptr); break;
        case kItem: add(current, &row, MF_STRING, nextId++); break;
        case kGrayed: add(current, &row, MF_STRING | MF_GRAYED, 0); break;
        }
    }
    return built;
}

// Looks the item up by position (the TRUE), because popups have no command id to search for.
std::wstring ItemText(HMENU menu, int position) {
    wchar_t text[512] = {};
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 512;
    GetMenuItemInfoW(menu, position, TRUE, &info);
    return text;
}

// Compares text, submenu, command id and grayed state, so a translation that replaced an item
// instead of renaming it would fail here.
void ExpectMenu(const BuiltMenu& built, bool french, const char* when) {
    for (const BuiltMenu::Item& item : built.items) {
        const wchar_t* expected = french ? item.row->french : item.row->english;
        EXPECT_EQ(ItemText(item.menu, item.position), expected) << when << ": " << Utf8(item.row->english);
        EXPECT_EQ(GetSubMenu(item.menu, item.position), item.submenu) << Utf8(item.row->english);
        if (!item.submenu) {
            EXPECT_EQ(GetMenuItemID(item.menu, item.position), item.id) << Utf8(item.row->english);
        }
        // For a popup the high byte of the state holds its item count; masking with MF_GRAYED
        // looks at the low flags only.
        const bool grayed = GetMenuState(item.menu, item.position, MF_BYPOSITION) & MF_GRAYED;
        EXPECT_EQ(grayed, item.row->kind == kGrayed) << Utf8(item.row->english);
    }
}

// One menu goes through all the steps, so their order matters: what a step leaves in the items is
// what the next one looks up. The English pass must leave the keys intact for the French pass to
// find.
TEST_F(DialogAndMenu, MainMenuTurnsFrenchOnceAndStaysFrenchAfterSwitchingBack) {
    BuiltMenu built = BuildMainMenu();
    SetCurrentLanguage("en");
    TranslateMenu(built.bar);
    ExpectMenu(built, false, "English");

    SetCurrentLanguage("fr");
    TranslateMenu(built.bar);
    ExpectMenu(built, true, "French");
    TranslateMenu(built.bar);
    ExpectMenu(built, true, "French twice");

    // French texts are no keys: going back to English leaves the menu as it is.
    SetCurrentLanguage("en");
    TranslateMenu(built.bar);
    ExpectMenu(built, true, "English after French");

    // Separators keep being separators.
    HMENU file = GetSubMenu(built.bar, 0);
    // Position 5 is the separator after the five opening items of File.
    EXPECT_TRUE(GetMenuState(file, 5, MF_BYPOSITION) & MF_SEPARATOR);
    // Frees the submenus as well. The bar belongs to no window, so nothing else would destroy it.
    DestroyMenu(built.bar);
    TranslateMenu(nullptr);
}

TEST_F(DialogAndMenu, ItemTooLongForTheMenuBufferIsLeftButItsSubmenuIsTranslated) {
    SetCurrentLanguage("fr");
    HMENU bar = CreateMenu();
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 1, L"Cancel");
    // 300 characters still fit the 512 that ItemText reads, so the comparison below sees the whole
    // text.
    const std::wstring longText(300, L'w');
    AppendMenuW(bar, MF_POPUP, UINT_PTR(popup), longText.c_str());
    // Comes after the long item to show that the walk goes on past it.
    AppendMenuW(bar, MF_STRING, 2, L"Close");
    TranslateMenu(bar);
    EXPECT_EQ(ItemText(bar, 0), longText);
    EXPECT_EQ(ItemText(popup, 0), L"Annuler");
    EXPECT_EQ(ItemText(bar, 1), L"Fermer");
    DestroyMenu(bar);
}

}  // namespace
