// The main menu bar after a change of language: translating a French menu
// again leaves it French, so the bar is rebuilt from menu 100 (built into
// this test from the program's own resource) and keeps its check mark.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/program/main_menu.h"
#include "resources/command_ids.h"
#include "settings/localization.h"
#include "settings/settings.h"

namespace {

std::wstring Text(HMENU menu, UINT position) {
    wchar_t text[256] = {};
    GetMenuStringW(menu, position, text, 256, MF_BYPOSITION);
    return text;
}

bool ShuffleChecked(HWND window) {
    return GetMenuState(GetMenu(window), CMD_SHUFFLE, MF_BYCOMMAND) & MF_CHECKED;
}

class MainMenu : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitTranslations(); }
    void SetUp() override {
        window_ = CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                  LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAIN_MENU)), nullptr,
                                  nullptr);
        ASSERT_NE(window_, nullptr);
        ASSERT_NE(GetMenu(window_), nullptr);
        Playback.Shuffle = true;
    }
    void TearDown() override {
        DestroyWindow(window_);
        SetCurrentLanguage("en");
        Playback.Shuffle = false;
    }
    HWND window_ = nullptr;
};

TEST_F(MainMenu, ChangeOfLanguageReachesATranslatedMenu) {
    SetCurrentLanguage("fr");
    PrepareMainMenu(GetMenu(window_));
    EXPECT_EQ(Text(GetMenu(window_), 0), L"&Fichier");
    EXPECT_TRUE(ShuffleChecked(window_));

    SetCurrentLanguage("en");
    TranslateMenu(GetMenu(window_));
    EXPECT_EQ(Text(GetMenu(window_), 0), L"&Fichier") << "French texts are no keys: translating is not enough";

    const int items = GetMenuItemCount(GetMenu(window_));
    RebuildMainMenu(window_);
    HMENU bar = GetMenu(window_);
    EXPECT_EQ(Text(bar, 0), L"&File");
    EXPECT_EQ(Text(GetSubMenu(bar, 1), 0), L"&Play\tX");
    EXPECT_EQ(GetMenuItemCount(bar), items);
    EXPECT_TRUE(ShuffleChecked(window_)) << "the check mark survives the rebuild";

    SetCurrentLanguage("fr");
    Playback.Shuffle = false;
    RebuildMainMenu(window_);
    EXPECT_EQ(Text(GetMenu(window_), 0), L"&Fichier");
    EXPECT_EQ(Text(GetSubMenu(GetMenu(window_), 1), 0), L"&Lire\tX");
    EXPECT_FALSE(ShuffleChecked(window_));
}

// Fullscreen video takes the menu bar away; a rebuild does not bring one in.
TEST_F(MainMenu, WindowWithoutMenuBarStaysWithout) {
    HMENU bar = GetMenu(window_);
    SetMenu(window_, nullptr);
    RebuildMainMenu(window_);
    EXPECT_EQ(GetMenu(window_), nullptr);
    DestroyMenu(bar);
}

} // namespace
