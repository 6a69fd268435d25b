/*
 * The fixture's suite setup keeps a function-local flag, so several suites deriving from it in one
 * program still fill the tables once, and its teardown undoes a language switch even when a test
 * fails; the two converters use none of that state.
 */
#pragma once
// Fills the text tables once per test program and leaves English active
// after every test.
#include <gtest/gtest.h>

#include "settings/localization.h"

#include <string>

class TranslationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool filled = false;
        if (!filled) InitTranslations();
        filled = true;
    }
    void TearDown() override { SetCurrentLanguage("en"); }
};

inline std::wstring Wide(const std::string& utf8) {
    // Length -1 makes the count include the terminating null, so "abc" gives 4 units and a string
    // of 3.
    int units = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring out(units > 0 ? units - 1 : 0, L'\0');
    if (units > 1) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), units);
    return out;
}

inline std::string Utf8(const std::wstring& wide) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out.data(), bytes, nullptr, nullptr);
    return out;
}
