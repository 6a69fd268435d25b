// Lookups: language order, fall-backs, misses, UTF-8 results and the language
// choice.
#include "tests/localization/translation_fixture.h"

#include "settings/plural_rules.h"

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lookup = TranslationTest;

TEST_F(Lookup, EveryTextKeyHasItsFrench) {
    std::set<std::string> missingInFrench;
    for (const auto& [key, text] : EnglishTexts)
        if (!FrenchTexts.count(key)) missingInFrench.insert(key);
    EXPECT_EQ(missingInFrench, std::set<std::string>{});
    for (const auto& [key, text] : FrenchTexts) EXPECT_TRUE(EnglishTexts.count(key)) << key;
    EXPECT_GT(EnglishTexts.size(), 500u);
}

TEST_F(Lookup, ActiveLanguageFirstThenTheOtherThenTheKey) {
    struct Case { const char* language; const char* key; const wchar_t* expected; };
    const Case cases[] = {
        {"en", "Speech", L"Speech"},
        {"fr", "Speech", L"Voix"},
        {"fr", "Playing", L"Lecture"},
        {"fr", "Song History", L"Historique des morceaux"},
        {"fr", "Effects activated", L"Effets activés"},
        {"fr", "An English-only text of the test", L"An English-only text of the test"},
        {"fr", "&Test YouTube playback", L"&Tester la lecture YouTube"},
        {"fr", "&Not a text of ours", L"&Not a text of ours"},
        {"en", "&Not a text of ours", L"&Not a text of ours"},
        {"fr", "Volume %d%%", L"Volume %d%%"},
        {"fr", "&Stop\tV", L"&Arrêter\tV"},
        {"fr", "Artist: ", L"Artiste : "},
        {"en", "BTN_YES", L"Yes"},
        {"en", "BTN_NO", L"No"},
        {"fr", "BTN_YES", L"Oui"},
        {"fr", "LANG_FRENCH", L"Français"},
        {"en", "(Uses strftime format: %Y=year, %m=month, %d=day, %H=hour, %M=min, %S=sec)",
         L"(Available: {year}, {month}, {day}, {hour}, {minute}, {second})"},
        {"fr", "(Uses strftime format: %Y=year, %m=month, %d=day, %H=hour, %M=min, %S=sec)",
         L"(Disponibles : {année}, {mois}, {jour}, {heure}, {minute}, {seconde})"},
        {"fr", "speech", L"speech"},   // keys are case-sensitive
        {"fr", "Speech ", L"Speech "}, // and never trimmed
        {"fr", "", L""},
    };
    // A text found in English only (none of ours is) comes in English.
    AddTranslation("en", "An English-only text of the test", L"An English-only text of the test");
    for (const Case& c : cases) {
        SetCurrentLanguage(c.language);
        EXPECT_STREQ(TranslateText(c.key), c.expected) << c.language << " / " << c.key;
    }
}

TEST_F(Lookup, UnusableKeysGiveTheEmptyText) {
    const std::string longKey(600, 'x');
    const char invalidUtf8[] = "caf\xC3";
    for (const char* key : {static_cast<const char*>(nullptr), longKey.c_str(), invalidUtf8}) {
        EXPECT_STREQ(TranslateText(key), L"");
        EXPECT_EQ(TranslateUtf8(key), "");
    }
    const std::string longestFitting(511, 'y');
    EXPECT_EQ(std::wstring(TranslateText(longestFitting.c_str())), Wide(longestFitting));
}

// A message and its caption, or a format and its argument, are often looked up
// in one expression; two missing texts must not end up in the same storage.
TEST_F(Lookup, MissesUsedTogetherKeepTheirOwnTexts) {
    const wchar_t* message = TranslateText("A text no table holds");
    const wchar_t* caption = TranslateText("Another missing caption");
    EXPECT_STREQ(message, L"A text no table holds");
    EXPECT_STREQ(caption, L"Another missing caption");

    std::wstring fromOtherThread;
    std::thread worker([&] { fromOtherThread = TranslateText("Missing on a worker"); });
    worker.join();
    EXPECT_EQ(fromOtherThread, L"Missing on a worker");
    EXPECT_STREQ(message, L"A text no table holds");

    // Even a flood of distinct misses (far more than any dialog shows) leaves
    // the two most recent results intact.
    std::vector<std::string> flood;
    for (int i = 0; i < 5000; ++i) flood.push_back("missing text " + std::to_string(i));
    for (const std::string& key : flood) TranslateText(key);
    const wchar_t* first = TranslateText("flood tail one");
    const wchar_t* second = TranslateText("flood tail two");
    EXPECT_STREQ(first, L"flood tail one");
    EXPECT_STREQ(second, L"flood tail two");
}

TEST_F(Lookup, Utf8ResultIsTheLookedUpTextReadyToFormat) {
    SetCurrentLanguage("fr");
    EXPECT_EQ(TranslateUtf8("Volume %d%%"), "Volume %d%%");
    EXPECT_EQ(TranslateUtf8("Artist: "), "Artiste : ");
    EXPECT_EQ(TranslateUtf8("Paused"), "En pause");

    const std::string format = TranslateUtf8("Downloading: %.1f MB / %.1f MB (%d%%)");
    char text[128];
    std::snprintf(text, sizeof text, format.c_str(), 1.5, 10.0, 12);
    EXPECT_STREQ(text, "Téléchargement : 1.5 Mo / 10.0 Mo (12 %)");
    EXPECT_EQ(TranslateUtf8(static_cast<const char*>(nullptr)), "");
}

// A filled text takes its numbers as the language writes them: a decimal
// comma in French, a point in English.
TEST_F(Lookup, FilledTextsTakeTheLanguagesNumbers) {
    struct Case { const char* language; const wchar_t* expected; };
    const Case cases[] = {
        {"en", L"Downloading: 1.5 MB / 10.0 MB (12%)"},
        {"fr", L"T\u00e9l\u00e9chargement : 1,5 Mo / 10,0 Mo (12 %)"},
    };
    for (const Case& c : cases) {
        SetCurrentLanguage(c.language);
        EXPECT_EQ(TranslateFilled("Downloading: %.1f MB / %.1f MB (%d%%)",
                                  {DecimalText(1.49, 1), DecimalText(10.0, 1), L"12"}),
                  c.expected);
    }
    SetCurrentLanguage("fr");
    EXPECT_EQ(DecimalText(1.255, 2), L"1,25");  // rounded as printf rounds the double
    EXPECT_EQ(TranslateFilled("%.1f MB", {DecimalText(0.0, 1)}), L"0,0 Mo");
    // Fewer values than conversions: the rest is left out; a null format is empty.
    EXPECT_EQ(TranslateFilled("Stream %d", {}), L"Flux ");
    EXPECT_EQ(TranslateFilled(nullptr, {L"x"}), L"");
    SetCurrentLanguage("en");
}

TEST_F(Lookup, OnlyExactlyFrSelectsFrench) {
    struct Case { const char* code; const char* expected; };
    const Case cases[] = {{"fr", "fr"}, {"FR", "en"}, {"fr-CA", "en"}, {"", "en"},
                          {"en", "en"}, {"de", "en"}, {"fr ", "en"}};
    for (const Case& c : cases) {
        SetCurrentLanguage("fr");
        SetCurrentLanguage(c.code);
        EXPECT_EQ(GetCurrentLanguage(), c.expected) << '"' << c.code << '"';
    }
    SetCurrentLanguage("fr");
    SetCurrentLanguage(nullptr);
    EXPECT_EQ(GetCurrentLanguage(), "fr");
    SetCurrentLanguage("en");
    SetCurrentLanguage(nullptr);
    EXPECT_EQ(GetCurrentLanguage(), "en");
}

TEST_F(Lookup, SystemLanguageIsFrenchForEveryFrenchSublanguage) {
    struct Case { LANGID id; const char* expected; };
    const Case cases[] = {
        {MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), "fr"},
        {MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH_CANADIAN), "fr"},
        {MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH_SWISS), "fr"},
        {MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH_BELGIAN), "fr"},
        {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), "en"},
        {MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), "en"},
        {MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), "en"},
        {0x040B, "en"},  // Finnish: primary 0x0B, one bit away from French
    };
    for (const Case& c : cases) EXPECT_EQ(LanguageForUiLanguage(c.id), c.expected) << std::hex << c.id;
    EXPECT_EQ(GetSystemLanguage(), LanguageForUiLanguage(GetUserDefaultUILanguage()));
}

TEST_F(Lookup, AddTranslationIgnoresUnknownLanguagesAndMissingArguments) {
    const size_t english = EnglishTexts.size(), french = FrenchTexts.size();
    AddTranslation("de", "Speech", L"Sprache");
    AddTranslation("FR", "Speech", L"wrong");
    AddTranslation(nullptr, "Speech", L"wrong");
    AddTranslation("fr", nullptr, L"wrong");
    AddTranslation("fr", "Speech", nullptr);
    EXPECT_EQ(EnglishTexts.size(), english);
    EXPECT_EQ(FrenchTexts.size(), french);
    SetCurrentLanguage("fr");
    EXPECT_STREQ(TranslateText("Speech"), L"Voix");
}

// Workers look texts up while the UI thread switches the language; each result
// is one language's text in whole.
TEST_F(Lookup, LookupsOnWorkersSeeOneLanguageOrTheOther) {
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread worker([&] {
        while (!stop.load()) {
            std::wstring text = TranslateText("Paused");
            if (text != L"Paused" && text != L"En pause") ++bad;
        }
    });
    for (int i = 0; i < 20000; ++i) SetCurrentLanguage(i % 2 ? "fr" : "en");
    stop = true;
    worker.join();
    EXPECT_EQ(bad.load(), 0);
}

// Each language's rule, over the amounts where English and French part.
TEST(PluralRules, EnglishOneForOneFrenchOneBelowTwo) {
    struct Case { double amount; PluralForm english, french; };
    const Case cases[] = {
        {0, PluralForm::Other, PluralForm::One},  {1, PluralForm::One, PluralForm::One},
        {-1, PluralForm::One, PluralForm::One},   {1.5, PluralForm::Other, PluralForm::One},
        {-1.5, PluralForm::Other, PluralForm::One}, {2, PluralForm::Other, PluralForm::Other},
        {-2, PluralForm::Other, PluralForm::Other}, {1e9, PluralForm::Other, PluralForm::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EnglishPluralForm(c.amount), c.english) << c.amount;
        EXPECT_EQ(FrenchPluralForm(c.amount), c.french) << c.amount;
    }
}

// Which count a choice follows, a "%d" inside a choice, and patterns that
// are not quite choices.
TEST(PluralRules, AChoiceFollowsTheCountBeforeIt) {
    struct Case { const wchar_t* pattern; std::vector<double> amounts; const wchar_t* expected; };
    const Case cases[] = {
        {L"%d {a|b}, %d {c|d}", {1, 2}, L"%d a, %d d"},
        {L"%d {a|b}, %d {c|d}", {2, 1}, L"%d b, %d c"},
        {L"{a|b} %d", {1}, L"a %d"},                      // before any count: the first
        {L" {unit|units}", {2}, L" units"},               // no count in the text
        {L"{Pasted %d item|%d items pasted}", {1}, L"Pasted %d item"},
        {L"{Pasted %d item|%d items pasted}", {3}, L"%d items pasted"},
        {L"{%d a|%d b} {c|d}", {2, 1}, L"%d b d"},        // the "%d" inside counts as before
        {L"%d {a|b}", {}, L"%d b"},                       // a missing count is 0
        {L"%d {a|b", {1}, L"%d {a|b"},                    // unclosed
        {L"%d {a} {b|c}", {1}, L"%d {a} b"},              // no "|": as written
        {L"{year}", {1}, L"{year}"},
        {L"", {1}, L""},
    };
    for (const Case& c : cases) EXPECT_EQ(ChoosePluralForms(c.pattern, c.amounts, EnglishPluralForm), c.expected) << Utf8(c.pattern);
}

}  // namespace
