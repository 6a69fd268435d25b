// The player's time text and message-box owner.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <limits>

#include "app/program/main_window.h"
#include "app/program/text_helpers.h"
#include "app/status/spoken_info.h"
#include "settings/localization.h"

namespace {

// The fraction is dropped, never rounded up, so 3599.999 stays at 59:59. Hours appear only from
// 3600 s and do not wrap into days: 90061 is 25 × 3600 + 61, giving 25:01:01. NaN and negative
// input give 0:00. The clamp value 2147483647 is 596523 × 3600 + 847, and 847 s is 14:07.
TEST(FormatTime, Cases) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        const wchar_t* text;
    } cases[] = {
        {0, L"0:00"},           {5, L"0:05"},
        {59.9, L"0:59"},        {754, L"12:34"},
        {3599, L"59:59"},       {3599.999, L"59:59"},
        {3600, L"1:00:00"},     {36123, L"10:02:03"},
        {90061, L"25:01:01"},   {-3, L"0:00"},
        {-0.5, L"0:00"},        {std::nan(""), L"0:00"},
        {-inf, L"0:00"},
        // Beyond the 32-bit range: clamped to 2147483647 s.
        {1e12, L"596523:14:07"}, {inf, L"596523:14:07"},
        {2147483647.0, L"596523:14:07"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatTime(c.seconds), c.text) << c.seconds;
}

// Each part of a spoken duration agrees with its count, in both languages.
TEST(SpokenDuration, PartsAgreeWithTheirCounts) {
    InitTranslations();
    struct Case { const char* language; long long seconds; const wchar_t* expected; };
    // Units above the largest non-zero one are left out, while those below it stay even at zero,
    // as 7200 shows. The languages differ at zero: English takes the plural "0 minutes", French
    // the singular "0 minute".
    const Case cases[] = {
        {"en", 3, L"Duration: 3 seconds"},
        {"en", 1, L"Duration: 1 second"},
        {"en", 61, L"Duration: 1 minute, 1 second"},
        {"en", 3725, L"Duration: 1 hour, 2 minutes, 5 seconds"},
        {"en", 7200, L"Duration: 2 hours, 0 minutes, 0 seconds"},
        {"fr", 1, L"Dur\u00e9e : 1 seconde"},
        {"fr", 125, L"Dur\u00e9e : 2 minutes, 5 secondes"},
        {"fr", 3661, L"Dur\u00e9e : 1 heure, 1 minute, 1 seconde"},
        {"fr", 7200, L"Dur\u00e9e : 2 heures, 0 minute, 0 seconde"},
    };
    for (const Case& c : cases) {
        SetCurrentLanguage(c.language);
        EXPECT_EQ(SpokenDurationText(c.seconds), c.expected) << c.language << " " << c.seconds;
    }
    // The language is shared by the whole process, so it goes back to English for the tests that
    // follow.
    SetCurrentLanguage("en");
}

TEST(GetMessageBoxOwner, ActiveWindowElseMainWindow) {
    HWND main = CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    MainWindow = main;
    // The main window was created without WS_VISIBLE and so was not activated. With any window
    // active, the next check would not reach the fallback to MainWindow.
    ASSERT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetMessageBoxOwner(), main);

    HWND dialog = CreateWindowExW(0, L"STATIC", L"dialog", WS_POPUP | WS_VISIBLE, 0, 0, 100, 50, main, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    SetForegroundWindow(dialog);
    SetActiveWindow(dialog);
    ASSERT_EQ(GetActiveWindow(), dialog);
    EXPECT_EQ(GetMessageBoxOwner(), dialog);
    DestroyWindow(dialog);
    DestroyWindow(main);
    // The handle is dead once the window is destroyed, so the global must not keep it for later
    // tests.
    MainWindow = nullptr;
}

} // namespace
