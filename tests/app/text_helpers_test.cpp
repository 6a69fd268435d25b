// The shared text and time helpers, including inputs from outside (tags,
// network) that are not well formed.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <limits>

#include "app/main_window.h"
#include "app/text_helpers.h"

namespace {

// Runs the path, time and UTF-8 helpers over fixed inputs and expected results, then checks which
// window becomes the owner of message boxes. The table cases stream the input into the failure
// message, so a failing row names itself. The owner test works on real windows and the shared
// MainWindow global, which it sets and clears again.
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
    // Fractions are cut off, not rounded: 3599.999 stays at 59:59. The clamped value reads
    // 596523:14:07 because 596523 * 3600 + 14 * 60 + 7 = 2147483647.
    for (const Case& c : cases) EXPECT_EQ(FormatTime(c.seconds), c.text) << c.seconds;
}

TEST(GetFileNameFromPath, Cases) {
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
    } cases[] = {
        {L"C:\\Music\\Album\\song.mp3", L"song.mp3"},
        {L"song.mp3", L"song.mp3"},
        {L"C:\\Music\\", L""},
        {L"C:/Music/a/b.ogg", L"b.ogg"},
        {L"C:\\mixed/dir\\x.flac", L"x.flac"},
        {L"https://example.com/radio/stream.mp3?sid=1", L"stream.mp3?sid=1"},
        {L"", L""},
    };
    // Both slash kinds separate, a trailing one leaves an empty name, and a URL keeps its query.
    for (const Case& c : cases) EXPECT_EQ(GetFileNameFromPath(c.path), c.name) << c.path;
}

TEST(Utf8Conversion, EmptyAndRoundTrip) {
    EXPECT_EQ(Utf8ToWide(""), L"");
    EXPECT_EQ(WideToUtf8(L""), "");
    const wchar_t* texts[] = {L"plain", L"Caf\u00e9 \u00e0 la cr\u00e8me", L"\u65e5\u672c\u8a9e",
                              L"emoji \U0001F3B5 note", L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439"};
    for (const wchar_t* text : texts) EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    // Fixed bytes in each direction, since two conversions with matching errors would still pass
    // the round trip.
    EXPECT_EQ(WideToUtf8(L"\u00e9"), "\xc3\xa9");
    EXPECT_EQ(Utf8ToWide("\xe2\x82\xac"), L"\u20ac");
}

TEST(Utf8Conversion, MalformedInputIsReplacedNotFatal) {
    // Invalid bytes from a tag: the system substitutes, nothing is lost around them.
    std::wstring out = Utf8ToWide(std::string("ab\xff\xfe" "cd"));
    // Stops here on a short result, as size() - 2 would wrap below zero and substr would throw.
    // How many replacement characters appear is left open.
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out.substr(0, 2), L"ab");
    EXPECT_EQ(out.substr(out.size() - 2), L"cd");
    // Text after an embedded zero is not converted.
    EXPECT_EQ(Utf8ToWide(std::string("left\0right", 10)), L"left");
    // The explicit length of 10 (4 + 1 + 5) carries the zero into the string; without it the
    // constructor would stop there.
    EXPECT_EQ(WideToUtf8(std::wstring(L"left\0right", 10)), "left");
    // A lone surrogate does not throw or crash.
    std::string lone = WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800)));
    EXPECT_FALSE(lone.empty());
}

TEST(GetMessageBoxOwner, ActiveWindowElseMainWindow) {
    HWND main = CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    MainWindow = main;
    // The window was created without WS_VISIBLE, so it is not activated and the fallback to
    // MainWindow is what gets tested.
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
    // Later tests in this process must not find the destroyed handle.
    MainWindow = nullptr;
}

} // namespace
