// Global hotkeys in process: [Hotkeys] read and written through a settings
// file of the test's own, the text shown for a combination, and what is
// registered with the system for a window of the test (real registrations:
// a combination held here cannot be taken by anyone else).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "app/program/hotkey_registration.h"
#include "app/program/main_window.h"
#include "options/hotkey_dialog.h"
#include "settings/hotkeys.h"
#include "settings/ini_file.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/support/test_paths.h"

using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// Tests global hotkeys in steps: one entry parsed and formatted, the whole list loaded and saved,
// a combination turned into text and into hotkey control flags, and registration with the system.
// The code under test works on process-wide state (Hotkeys, HotkeysEnabled, NextHotkeyId, IniPath,
// MainWindow), so the fixtures set it up before each case and reset the list and the switch
// afterwards. NextHotkeyId is not reset, so cases compare identifiers with its value at their
// start. File cases write the ini text, load it and look at the list, or save and read the file
// back. Registration cases ask the system itself what is held.
class HotkeyFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Forgotten before the path changes, so that settings held from an earlier file are not
        // taken for this one's.
        IniForgetDocument();
        IniPath = dir_.file(L"Quavelle.ini");
        Hotkeys.clear();
        HotkeysEnabled = true;
    }
    void TearDown() override {
        IniForgetDocument();
        Hotkeys.clear();
        HotkeysEnabled = true;
    }
    void Write(const std::string& text) {
        // The file is rewritten directly, not through the settings code, so whatever that code
        // holds in memory must go first or the next load could miss the new text.
        IniForgetDocument();
        ASSERT_TRUE(WriteFileBytes(IniPath, text));
    }
    // Reads through the Windows profile call instead of the settings code, so it shows what is on
    // disk. "<missing>" tells an absent key from an empty value.
    std::wstring Stored(const wchar_t* key) {
        wchar_t value[128] = {};
        GetPrivateProfileStringW(L"Hotkeys", key, L"<missing>", value, 128, IniPath.c_str());
        return value;
    }
    TempDir dir_;
};

TEST(HotkeyEntries, ParseTheThreeNumbers) {
    // The action is range checked: 38 is accepted, 39 and -1 are refused. Modifiers and key are
    // not, so "99,4000,1" passes. All three numbers must be there.
    const struct {
        const wchar_t* text;
        bool ok;
        unsigned modifiers, key;
        int action;
    } cases[] = {
        {L"3,65,0", true, 3, 65, 0},    {L"4,112,5", true, 4, 112, 5}, {L"8,65,38", true, 8, 65, 38},
        {L"3,65,39", false, 0, 0, 0},   {L"3,65,-1", false, 0, 0, 0},  {L"2,112", false, 0, 0, 0},
        {L"", false, 0, 0, 0},          {L"a,b,c", false, 0, 0, 0},    {L"99,4000,1", true, 99, 4000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        Hotkey hotkey;
        EXPECT_EQ(ParseHotkeyEntry(c.text, &hotkey), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(hotkey.modifiers, c.modifiers);
        EXPECT_EQ(hotkey.virtualKey, c.key);
        EXPECT_EQ(hotkey.action, c.action);
        // An accepted entry must format back to the same text, or saving would change entries the
        // user never touched.
        EXPECT_EQ(FormatHotkeyEntry(hotkey), c.text);
    }
}

// Skipped entries take no identifier; the counter runs on across loads.
TEST_F(HotkeyFile, LoadSkipsBadEntriesWithoutTakingIdentifiers) {
    // Count=4 covers Hotkey0 to Hotkey3. Of these, Hotkey1 has action 39 and Hotkey2 only two
    // numbers, so two entries remain. Hotkey4 is well formed and is left out by Count alone.
    Write("[Hotkeys]\r\nEnabled=0\r\nCount=4\r\nHotkey0=3,65,0\r\nHotkey1=3,65,39\r\nHotkey2=2,112\r\n"
          "Hotkey3=4,112,5\r\nHotkey4=1,66,2\r\n");
    // Taken from the counter, since earlier cases in the same process may already have used
    // identifiers.
    const int first = NextHotkeyId;
    LoadHotkeys();
    EXPECT_FALSE(HotkeysEnabled);
    ASSERT_EQ(Hotkeys.size(), 2u);
    EXPECT_EQ(Hotkeys[0].id, first);
    EXPECT_EQ(Hotkeys[0].modifiers, 3u);
    EXPECT_EQ(Hotkeys[0].virtualKey, 65u);
    EXPECT_EQ(Hotkeys[1].id, first + 1);
    EXPECT_EQ(Hotkeys[1].action, 5) << "Hotkey4 lies past Count";
    EXPECT_EQ(NextHotkeyId, first + 2);

    // Loading again gives new identifiers; none is ever given twice.
    LoadHotkeys();
    EXPECT_EQ(Hotkeys[0].id, first + 2);

    // An empty file must also undo the state of the load before it, which left hotkeys off and two
    // entries in the list.
    Write("");
    LoadHotkeys();
    EXPECT_TRUE(HotkeysEnabled) << "on when the section is missing";
    EXPECT_TRUE(Hotkeys.empty());
}

// A damaged Count must not keep the start busy with names that are not there.
TEST_F(HotkeyFile, HugeCountReadsOnlyTheEntriesPresent) {
    // HOTKEY7 stands ahead of Hotkey0 in the file, yet must come second in the list. Hotkey01 and
    // Hotkeyx carry valid values, but their names do not count as entries.
    Write("[Hotkeys]\r\nCount=2147483647\r\nHOTKEY7=2,70,13\r\nHotkey0=3,65,0\r\nHotkey01=3,66,0\r\n"
          "Hotkeyx=3,67,0\r\n");
    DWORD start = GetTickCount();
    LoadHotkeys();
    // The unsigned difference stays right even if the tick count wraps. The bound is loose: it
    // only has to rule out one lookup for each number up to Count.
    EXPECT_LT(GetTickCount() - start, 2000u);
    ASSERT_EQ(Hotkeys.size(), 2u);
    EXPECT_EQ(Hotkeys[0].virtualKey, 65u) << "entries come in the order of n";
    EXPECT_EQ(Hotkeys[1].virtualKey, 70u) << "names match without regard to case";
}

TEST_F(HotkeyFile, SaveWritesTheListAndLeavesOldEntriesPastCount) {
    Write("[Hotkeys]\r\nCount=3\r\nHotkey0=3,65,0\r\nHotkey1=3,66,1\r\nHotkey2=3,67,2\r\n");
    LoadHotkeys();
    ASSERT_EQ(Hotkeys.size(), 3u);
    // Removing the middle entry moves key 67 from Hotkey2 to Hotkey1, so the save has to renumber
    // the names.
    Hotkeys.erase(Hotkeys.begin() + 1);
    HotkeysEnabled = false;
    SaveHotkeys();  // reaches the disk at once
    EXPECT_EQ(Stored(L"Enabled"), L"0");
    EXPECT_EQ(Stored(L"Count"), L"2");
    EXPECT_EQ(Stored(L"Hotkey0"), L"3,65,0");
    EXPECT_EQ(Stored(L"Hotkey1"), L"3,67,2");
    EXPECT_EQ(Stored(L"Hotkey2"), L"3,67,2") << "left in the file, not read again";
    // Makes the load start from the file again, where Count=2 keeps the leftover Hotkey2 out.
    IniForgetDocument();
    LoadHotkeys();
    EXPECT_EQ(Hotkeys.size(), 2u);
}

TEST(HotkeyText, ModifiersInFixedOrderThenTheKeyName) {
    // 0xFF stands for a key without a name, which is shown as a hexadecimal number instead of an
    // empty text.
    const struct {
        unsigned modifiers, key;
        const wchar_t* text;
    } cases[] = {
        {MOD_CONTROL | MOD_ALT, 'A', L"Ctrl+Alt+A"},
        {MOD_CONTROL | MOD_WIN, 'A', L"Ctrl+Win+A"},
        {MOD_SHIFT, VK_F1, L"Shift+F1"},
        {MOD_WIN | MOD_SHIFT | MOD_ALT | MOD_CONTROL, 'Z', L"Ctrl+Alt+Shift+Win+Z"},
        {MOD_ALT, 0xFF, L"Alt+0xFF"},
        {0, 0xFF, L"0xFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatHotkeyText(c.modifiers, c.key), c.text);
    Hotkey line{1, MOD_CONTROL | MOD_ALT, 'A', 0};
    EXPECT_EQ(HotkeyLineText(line), L"Ctrl+Alt+A - Play/Pause");
    line.action = 31;
    EXPECT_EQ(HotkeyLineText(line), L"Ctrl+Alt+A - Toggle Convolution Reverb");
}

TEST(HotkeyText, HotkeyControlHasNoWinKey) {
    // The two sets of flags use different bits: MOD_ALT is 1 and MOD_SHIFT is 4, while
    // HOTKEYF_SHIFT is 1 and HOTKEYF_ALT is 4. Copying the number across would swap Shift and Alt.
    // Win has no flag, so Ctrl+Win comes back as Ctrl alone.
    const struct {
        unsigned modifiers, flags, back;
    } cases[] = {
        {MOD_SHIFT, HOTKEYF_SHIFT, MOD_SHIFT},
        {MOD_CONTROL | MOD_ALT, HOTKEYF_CONTROL | HOTKEYF_ALT, MOD_CONTROL | MOD_ALT},
        {MOD_WIN, 0, 0},
        {MOD_WIN | MOD_CONTROL, HOTKEYF_CONTROL, MOD_CONTROL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HotkeyControlFlags(c.modifiers), c.flags);
        EXPECT_EQ(ModifiersFromHotkeyControl(c.flags), c.back);
    }
    // HOTKEYF_EXT has the same value as MOD_WIN (8), so it must be dropped, or an extended key
    // would gain the Win modifier.
    EXPECT_EQ(ModifiersFromHotkeyControl(HOTKEYF_EXT | HOTKEYF_ALT), unsigned(MOD_ALT));
}

// What the system holds for the window after each call: a probe that tries
// to take the same combination fails while it is held.
class HotkeyRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = CreateWindowExW(0, L"STATIC", L"hotkeys", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        MainWindow = window_;
        Hotkeys = {Hotkey{NextHotkeyId++, MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F9, 0},
                   Hotkey{NextHotkeyId++, MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F10, 3}};
        HotkeysEnabled = true;
    }
    void TearDown() override {
        // Must run while MainWindow and the window still exist, since the registrations belong to
        // that window.
        UnregisterHotkeys();
        MainWindow = nullptr;
        DestroyWindow(window_);
        Hotkeys.clear();
        HotkeysEnabled = true;
    }
    // The probe registers for the thread, not for a window, and lets go at once when it succeeds,
    // so asking changes nothing. A failure for another reason does not count as held.
    static bool Held(UINT modifiers, UINT key) {
        if (RegisterHotKey(nullptr, 0xBEEF, modifiers, key)) {
            UnregisterHotKey(nullptr, 0xBEEF);
            return false;
        }
        return GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED;
    }
    static bool MediaKeysHeld() {
        return Held(0, VK_MEDIA_PLAY_PAUSE) && Held(0, VK_MEDIA_STOP) && Held(0, VK_MEDIA_PREV_TRACK) &&
               Held(0, VK_MEDIA_NEXT_TRACK);
    }
    static bool UserKeysHeld() {
        return Held(MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F9) && Held(MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F10);
    }
    // Samples one media key and one user hotkey, not all six combinations.
    static bool NoneHeld() {
        return !Held(0, VK_MEDIA_PLAY_PAUSE) && !Held(MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F9);
    }
    HWND window_ = nullptr;
};

TEST_F(HotkeyRegistration, MediaKeysAlwaysUserHotkeysWhileEnabled) {
    // Fails here when another program of the session already holds one of the sampled keys, as the
    // later checks would then mean nothing.
    ASSERT_TRUE(NoneHeld());
    RegisterHotkeys();
    EXPECT_TRUE(MediaKeysHeld());
    EXPECT_TRUE(UserKeysHeld());

    UnregisterUserHotkeys();
    EXPECT_TRUE(MediaKeysHeld()) << "turning hotkeys off keeps the media keys";
    EXPECT_FALSE(Held(MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F9));

    UnregisterHotkeys();
    EXPECT_TRUE(NoneHeld());

    // With the switch off, the same call must still take the media keys and leave the user's list
    // alone.
    HotkeysEnabled = false;
    RegisterHotkeys();
    EXPECT_TRUE(MediaKeysHeld());
    EXPECT_FALSE(Held(MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F10));
}

// A combination another program holds is not taken and not reported; the
// record stays, and the others are registered all the same.
TEST_F(HotkeyRegistration, ACombinationHeldElsewhereIsSkipped) {
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Hotkeys are exclusive across the whole system, so a second window of this process serves as
    // the other program.
    ASSERT_TRUE(RegisterHotKey(other, 77, MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F9));
    RegisterHotkeys();
    EXPECT_EQ(Hotkeys.size(), 2u);
    EXPECT_TRUE(Held(MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F10));
    UnregisterHotkeys();
    EXPECT_TRUE(Held(MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F9)) << "the other window's registration stays";
    UnregisterHotKey(other, 77);
    DestroyWindow(other);
}

TEST(HotkeyRegistrationWithoutWindow, NothingHappens) {
    MainWindow = nullptr;
    Hotkeys = {Hotkey{NextHotkeyId++, MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F11, 0}};
    // RegisterHotKey accepts a null window and ties the hotkey to the calling thread, so without a
    // check for MainWindow this call would really take the keys.
    RegisterHotkeys();
    // Succeeds only if the call above left the media key free.
    EXPECT_TRUE(RegisterHotKey(nullptr, 0xBEEF, 0, VK_MEDIA_PLAY_PAUSE));
    UnregisterHotKey(nullptr, 0xBEEF);
    Hotkeys.clear();
}

} // namespace
