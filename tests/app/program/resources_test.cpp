// Reads menu 100 and accelerator table 300 back from the built Quavelle.exe
// and holds them against the command table.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/program/commands.h"
#include "resources/command_ids.h"
#include "tests/support/test_paths.h"

namespace {

// Loads the program file as data and holds its menu and accelerator table against two lists kept
// by hand, kExpectedMenu and kExpectedKeys. ReadItem and ReadAccelerators turn the Win32 handles
// into plain values for the comparison. Menu rows are compared place by place, keys as sets in
// which order does not count, and each command found on either side must also have a handler. The
// module is loaded once for the whole suite and shared by its tests. A change to the menu or the
// keys has to be made both in the resource and in these lists.
constexpr int kSeparator = -1;
// Both markers are negative, so they cannot meet a real command identifier, which is an unsigned
// 16-bit number in ACCEL and WM_COMMAND.
constexpr int kRecentPopup = -2;

struct MenuRow {
    int id;  // kSeparator, kRecentPopup or a command
    // Null for separators, which the test leaves behind before it compares any text.
    const wchar_t* text;
};

struct Popup {
    const wchar_t* text;
    std::vector<MenuRow> rows;
};

// Separators count as rows, because row r here is compared with position r of the popup. The &
// marks and the part after the tab belong to the compared text. That part is only a label: the
// working keys are those of the accelerator table, listed in kExpectedKeys.
const std::vector<Popup> kExpectedMenu = {
    {L"&File",
     {{CMD_OPEN, L"&Open...\tCtrl+O"},
      {CMD_ADD_FOLDER, L"Add &Folder...\tCtrl+Shift+O"},
      {CMD_PLAYLIST, L"&Playlist...\tCtrl+P"},
      {CMD_OPEN_URL, L"Open &URL...\tCtrl+U"},
      {CMD_PASTE, L"Paste from clip&board\tCtrl+V"},
      {CMD_YOUTUBE, L"&YouTube...\tCtrl+Y"},
      {CMD_RADIO, L"&Radio...\tCtrl+R"},
      {CMD_ADD_TO_FAVORITES, L"&Add Stream to Favorites...\tCtrl+D"},
      {CMD_PODCASTS, L"&Podcasts...\tCtrl+Shift+P"},
      {CMD_SCHEDULE, L"&Schedule...\tCtrl+S"},
      {CMD_SONG_HISTORY, L"Song &History...\tCtrl+Shift+H"},
      {kSeparator, nullptr},
      {kRecentPopup, L"Recent &Files"},
      {kSeparator, nullptr},
      {CMD_HIDE_TO_TRAY, L"&Hide to Tray\tCtrl+H"},
      {kSeparator, nullptr},
      {CMD_OPTIONS, L"O&ptions...\tCtrl+,"},
      {kSeparator, nullptr},
      {CMD_EXIT, L"E&xit\tAlt+F4"}}},
    {L"&Playback",
     {{CMD_PLAY, L"&Play\tX"},
      {CMD_PAUSE, L"Pa&use\tC"},
      {CMD_PLAY_PAUSE, L"Play/Pause\tSpace"},
      {CMD_STOP, L"&Stop\tV"},
      {kSeparator, nullptr},
      {CMD_PREVIOUS, L"P&revious\tZ"},
      {CMD_NEXT, L"&Next\tB"},
      {kSeparator, nullptr},
      {CMD_SHUFFLE, L"S&huffle\tH"},
      {CMD_REPEAT, L"R&epeat\tE"},
      {kSeparator, nullptr},
      {CMD_SEEK_BACK, L"Seek &Backward\tLeft"},
      {CMD_SEEK_FORWARD, L"Seek &Forward\tRight"},
      {CMD_BEGINNING, L"&Beginning\tHome"},
      {CMD_JUMP_TO_TIME, L"&Jump to Time...\tJ"},
      {kSeparator, nullptr},
      {CMD_VOLUME_UP, L"Volume &Up\tUp"},
      {CMD_VOLUME_DOWN, L"Volume &Down\tDown"},
      {kSeparator, nullptr},
      {CMD_SPEAK_ELAPSED, L"Speak &Elapsed\tCtrl+Shift+E"},
      {CMD_SPEAK_REMAINING, L"Speak &Remaining\tCtrl+Shift+R"},
      {CMD_SPEAK_TOTAL, L"Speak &Total\tCtrl+Shift+T"}}},
    {L"&Video",
     {{CMD_FULLSCREEN, L"&Fullscreen\tF11"},
      {kSeparator, nullptr},
      {CMD_CYCLE_SUBTITLES, L"Cycle &Subtitles"},
      {CMD_LOAD_SUBTITLE, L"&Load Subtitle File..."},
      {CMD_SUBTITLES_OFF, L"Subtitles &Off"},
      {kSeparator, nullptr},
      {CMD_CYCLE_AUDIO_TRACK, L"Cycle &Audio Track"},
      {kSeparator, nullptr},
      {CMD_CYCLE_ASPECT, L"Cycle Aspect &Ratio"},
      {kSeparator, nullptr},
      {CMD_SCREENSHOT, L"Take Scr&eenshot"}}},
    {L"&Help",
     {{CMD_MANUAL, L"&Manual\tF1"},
      {CMD_README, L"&Readme"},
      {CMD_CHECK_UPDATES, L"Check for &Updates..."},
      {kSeparator, nullptr},
      {CMD_LOADED_PLUGINS, L"&Loaded Plugins..."},
      {kSeparator, nullptr},
      {CMD_TEST_YOUTUBE, L"&Test YouTube playback"},
      {CMD_CLEAR_YOUTUBE_CACHE, L"C&lear YouTube cache..."},
      {kSeparator, nullptr},
      {CMD_AUDIT_LAYOUT, L"Audit dialog &layout..."}}},
};

// The table combines these bits: C | S is Control and Shift together, 0 a key pressed alone.
constexpr BYTE C = FCONTROL;
constexpr BYTE S = FSHIFT;

// modifiers holds only the Control and Shift bits. FVIRTKEY is not written here, as the test
// checks it separately and masks it off before comparing.
struct Key {
    BYTE modifiers;
    WORD key;
    int command;
};

// The order of the rows is free, but each may stand here once: a repeated row would vanish in the
// set and then fail the final count. Letters and digits are virtual-key codes, equal to their
// uppercase ASCII characters, so 'O' with C and 'O' with C | S are two different keys.
const std::vector<Key> kExpectedKeys = {
    {C, 'O', CMD_OPEN},          {C, VK_OEM_COMMA, CMD_OPTIONS},     {C, 'U', CMD_OPEN_URL},
    {C, 'Y', CMD_YOUTUBE},       {C, 'H', CMD_HIDE_TO_TRAY},         {C, 'R', CMD_RADIO},
    {C, 'S', CMD_SCHEDULE},      {C | S, 'O', CMD_ADD_FOLDER},       {C, 'P', CMD_PLAYLIST},
    {C, 'D', CMD_ADD_TO_FAVORITES}, {0, VK_F1, CMD_MANUAL},          {C, 'V', CMD_PASTE},
    {0, VK_SPACE, CMD_PLAY_PAUSE}, {0, 'V', CMD_STOP},               {0, 'Z', CMD_PREVIOUS},
    {0, 'B', CMD_NEXT},          {0, VK_LEFT, CMD_SEEK_BACK},        {0, VK_RIGHT, CMD_SEEK_FORWARD},
    {C, VK_UP, CMD_VOLUME_UP},   {C, VK_DOWN, CMD_VOLUME_DOWN},      {C | S, 'E', CMD_SPEAK_ELAPSED},
    {C | S, 'R', CMD_SPEAK_REMAINING}, {C | S, 'T', CMD_SPEAK_TOTAL}, {0, 'X', CMD_PLAY},
    {0, 'C', CMD_PAUSE},         {0, 'H', CMD_SHUFFLE},              {0, VK_HOME, CMD_BEGINNING},
    {0, 'J', CMD_JUMP_TO_TIME},  {0, 'U', CMD_MUTE},                 {0, 'E', CMD_REPEAT},
    {0, VK_OEM_COMMA, CMD_PREV_SEEK_STEP}, {0, VK_OEM_PERIOD, CMD_NEXT_SEEK_STEP},
    {0, VK_OEM_4, CMD_PREV_EFFECT}, {0, VK_OEM_6, CMD_NEXT_EFFECT},  {0, VK_UP, CMD_EFFECT_UP},
    {0, VK_DOWN, CMD_EFFECT_DOWN}, {0, VK_BACK, CMD_EFFECT_RESET},   {C, VK_HOME, CMD_EFFECT_MIN},
    {C, VK_END, CMD_EFFECT_MAX}, {0, 'A', CMD_DEVICE_MENU},          {0, 'P', CMD_PRESETS_MENU},
    {C, '1', CMD_TOGGLE_VOLUME}, {C, '2', CMD_TOGGLE_PITCH},         {C, '3', CMD_TOGGLE_TEMPO},
    {C, '4', CMD_TOGGLE_RATE},   {C, '5', CMD_TOGGLE_REVERB},        {C, '6', CMD_TOGGLE_ECHO},
    {C, '7', CMD_TOGGLE_EQ},     {C, '8', CMD_TOGGLE_COMPRESSOR},    {C, '9', CMD_TOGGLE_STEREO_WIDTH},
    {C, '0', CMD_TOGGLE_CENTER_CANCEL}, {C, VK_OEM_PLUS, CMD_TOGGLE_3D_AUDIO},
    {C, VK_OEM_MINUS, CMD_TOGGLE_CONVOLUTION},
    {0, '0', CMD_INFO_SOURCE},   {0, '1', CMD_INFO_TITLE},           {0, '2', CMD_INFO_ARTIST},
    {0, '3', CMD_INFO_ALBUM},    {0, '4', CMD_INFO_YEAR},            {0, '5', CMD_INFO_TRACK},
    {0, '6', CMD_INFO_GENRE},    {0, '7', CMD_INFO_COMMENT},         {0, '8', CMD_INFO_BITRATE},
    {0, '9', CMD_INFO_DURATION},
    {S, '1', CMD_SHOW_TITLE},    {S, '2', CMD_SHOW_ARTIST},          {S, '3', CMD_SHOW_ALBUM},
    {S, '4', CMD_SHOW_YEAR},     {S, '5', CMD_SHOW_TRACK},           {S, '6', CMD_SHOW_GENRE},
    {S, '7', CMD_SHOW_COMMENT},  {S, '8', CMD_SHOW_BITRATE},         {S, '9', CMD_SHOW_DURATION},
    {S, '0', CMD_SHOW_FILENAME},
    {0, 'M', CMD_ADD_BOOKMARK},  {C, 'M', CMD_BOOKMARKS},            {0, 'R', CMD_TOGGLE_RECORDING},
    {C | S, 'P', CMD_PODCASTS},  {C | S, 'H', CMD_SONG_HISTORY},     {0, VK_F11, CMD_FULLSCREEN},
    {C | S, 'A', CMD_CYCLE_AUDIO_TRACK}, {C | S, 'S', CMD_SCREENSHOT},
};

class ProgramResources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::wstring exe = testing_support::BuildDir() + L"\\app\\Quavelle.exe";
        // Loaded as data, the program's code does not run, but its resources can be read. A failed
        // load leaves null here, which SetUp then reports.
        module_ = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    static void TearDownTestSuite() {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running. With a null module the resource
    // calls would search the test program itself.
    void SetUp() override { ASSERT_NE(module_, nullptr) << "Quavelle.exe could not be loaded as data"; }
    static HMODULE module_;
};
HMODULE ProgramResources::module_ = nullptr;

// The defaults are also what a failed read returns. The submenu handle belongs to the menu it was
// read from and must not be destroyed on its own.
struct ItemRead {
    UINT type = 0;
    UINT state = 0;
    UINT id = 0;
    HMENU submenu = nullptr;
    std::wstring text;
};

ItemRead ReadItem(HMENU menu, int position) {
    wchar_t text[256] = {};
    MENUITEMINFOW info = {};
    info.cbSize = sizeof(info);
    // Each flag names a field to be filled in; the separator bit comes with MIIM_FTYPE, the label
    // with MIIM_STRING.
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    // Must be set before the call, as it tells how much room the buffer has. The buffer is zeroed
    // and one character larger, so the text stays terminated, and an item without a string reads
    // as empty.
    info.cch = 255;
    ItemRead item;
    // TRUE means by position, not by identifier. On failure the empty item goes back, and the
    // caller's comparisons on text, type or submenu then fail.
    if (!GetMenuItemInfoW(menu, position, TRUE, &info)) return item;
    item.type = info.fType;
    item.state = info.fState;
    item.id = info.wID;
    item.submenu = info.hSubMenu;
    item.text = text;
    return item;
}

TEST_F(ProgramResources, MenuBarHasFourPopupsWithTheItemsInOrder) {
    HMENU bar = LoadMenuW(module_, MAKEINTRESOURCEW(IDR_MAIN_MENU));
    ASSERT_NE(bar, nullptr);
    // The counts are checked fatally before the loops, so each position read below exists on both
    // sides.
    ASSERT_EQ(GetMenuItemCount(bar), static_cast<int>(kExpectedMenu.size()));
    int checkedItems = 0;
    for (size_t p = 0; p < kExpectedMenu.size(); ++p) {
        ItemRead top = ReadItem(bar, static_cast<int>(p));
        EXPECT_EQ(top.text, kExpectedMenu[p].text);
        ASSERT_NE(top.submenu, nullptr) << "top item " << p << " is not a popup";
        const auto& rows = kExpectedMenu[p].rows;
        ASSERT_EQ(GetMenuItemCount(top.submenu), static_cast<int>(rows.size())) << "popup " << p;
        for (size_t r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE(testing::Message() << "popup " << p << " row " << r);
            ItemRead item = ReadItem(top.submenu, static_cast<int>(r));
            // Counted before the branches that leave the loop early, so separators and the
            // recent-files row are included.
            if (item.state & MFS_CHECKED) ++checkedItems;
            if (rows[r].id == kSeparator) {
                EXPECT_TRUE(item.type & MFT_SEPARATOR);
                continue;
            }
            EXPECT_FALSE(item.type & MFT_SEPARATOR);
            EXPECT_EQ(item.text, rows[r].text);
            if (rows[r].id == kRecentPopup) {
                // The only popup inside File: one grayed "(Empty)" item, id 0.
                ASSERT_NE(item.submenu, nullptr);
                ASSERT_EQ(GetMenuItemCount(item.submenu), 1);
                ItemRead empty = ReadItem(item.submenu, 0);
                EXPECT_EQ(empty.text, L"(Empty)");
                EXPECT_EQ(empty.id, 0u);
                EXPECT_TRUE(empty.state & MFS_GRAYED);
                continue;
            }
            // What reaches this point is an ordinary command, so a popup here would be one the
            // list does not know.
            EXPECT_EQ(item.submenu, nullptr);
            EXPECT_EQ(static_cast<int>(item.id), rows[r].id);
            EXPECT_TRUE(CommandHasHandler(rows[r].id)) << "menu item without a handler: " << rows[r].id;
        }
    }
    // The shuffle mark is set by the window at creation, not by the resource.
    EXPECT_EQ(checkedItems, 0);
    // A loaded menu that is attached to no window is not freed with one; this call takes its
    // submenus along.
    DestroyMenu(bar);
}

// Copies the table out and destroys it, so the result needs no clean-up by the caller. A missing
// table gives an empty list.
std::vector<ACCEL> ReadAccelerators(HMODULE module) {
    HACCEL table = LoadAcceleratorsW(module, MAKEINTRESOURCEW(IDR_ACCELERATORS));
    if (!table) return {};
    // Without a buffer the call only returns the number of entries, which sizes the vector for the
    // second call.
    int count = CopyAcceleratorTableW(table, nullptr, 0);
    std::vector<ACCEL> entries(count);
    CopyAcceleratorTableW(table, entries.data(), count);
    DestroyAcceleratorTable(table);
    return entries;
}

TEST_F(ProgramResources, AcceleratorTableHoldsExactlyTheKeysOfTheCommands) {
    std::vector<ACCEL> entries = ReadAccelerators(module_);
    ASSERT_FALSE(entries.empty());
    // Leaves the command out on purpose: Ctrl+P bound to two commands would be two different
    // triples in the set below, but is one combination here and fails as a repeat.
    std::set<std::pair<int, int>> combinations;
    std::set<std::tuple<int, int, int>> actual;
    for (const ACCEL& entry : entries) {
        SCOPED_TRACE(testing::Message() << "key " << entry.key << " command " << entry.cmd);
        // Without FVIRTKEY the key field would be a character code, not comparable with the
        // virtual-key codes in the list.
        EXPECT_TRUE(entry.fVirt & FVIRTKEY);
        EXPECT_FALSE(entry.fVirt & FALT);
        EXPECT_FALSE(entry.fVirt & FNOINVERT);
        // Drops FVIRTKEY so the value matches Key::modifiers: a Control key is stored as 9 (8 for
        // FCONTROL, 1 for FVIRTKEY) and becomes 8.
        const int modifiers = entry.fVirt & (FCONTROL | FSHIFT);
        EXPECT_TRUE(combinations.insert({modifiers, entry.key}).second) << "key combination twice";
        actual.insert({modifiers, entry.key, entry.cmd});
        EXPECT_TRUE(CommandHasHandler(entry.cmd)) << "key without a handler";
    }
    std::set<std::tuple<int, int, int>> expected;
    for (const Key& key : kExpectedKeys) expected.insert({key.modifiers, key.key, key.command});
    // Comparing in both directions names each difference: a key moved to another command shows up
    // once as missing and once as unexpected.
    for (const auto& key : expected)
        EXPECT_TRUE(actual.count(key)) << "missing: modifiers " << std::get<0>(key) << " key "
                                       << std::get<1>(key) << " command " << std::get<2>(key);
    for (const auto& key : actual)
        EXPECT_TRUE(expected.count(key)) << "unexpected: modifiers " << std::get<0>(key) << " key "
                                         << std::get<1>(key) << " command " << std::get<2>(key);
    // Sets swallow repeats, so the raw counts are compared as well: an extra row in kExpectedKeys
    // that repeats another shows only here.
    EXPECT_EQ(entries.size(), kExpectedKeys.size());
}

TEST_F(ProgramResources, KeyOnlyAndHotkeyOnlyCommandsStayOutOfTheMenu) {
    // Mute, the seek-step keys, the effect keys and the global-hotkey actions
    // have no menu item; the subtitle cycle has no key.
    HMENU bar = LoadMenuW(module_, MAKEINTRESOURCEW(IDR_MAIN_MENU));
    ASSERT_NE(bar, nullptr);
    for (int id : {CMD_MUTE, CMD_PREV_SEEK_STEP, CMD_EFFECT_UP, CMD_SPEAK_NOW_PLAYING, CMD_SPEAK_SEEK_STEP,
                   CMD_TOGGLE_WINDOW, CMD_ADD_BOOKMARK, CMD_TRAY_EXIT}) {
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID;
        // FALSE searches by identifier, and that search goes down into the submenus, so one call
        // on the bar covers the whole menu. The call is expected to fail.
        EXPECT_FALSE(GetMenuItemInfoW(bar, id, FALSE, &info)) << id;
    }
    DestroyMenu(bar);
    for (const ACCEL& entry : ReadAccelerators(module_)) {
        EXPECT_NE(entry.cmd, CMD_CYCLE_SUBTITLES);
        // The menu shows Alt+F4 for this command, but Windows itself turns that key into a close
        // request, so it needs no entry in the table.
        EXPECT_NE(entry.cmd, CMD_EXIT);
        EXPECT_NE(entry.cmd, CMD_SPEAK_NOW_PLAYING);
    }
}

}  // namespace
