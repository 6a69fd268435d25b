#pragma once
// The English and French interface texts and the four lookups every part of
// the program uses. Texts are written in English where they are used (menu
// and dialog resources, literals in the code) and looked up at run time by
// that English text, the key. A key missing from both tables is shown as it
// stands.
//
// Threads: the tables are filled once by InitTranslations on the UI thread
// before any other thread starts and are read-only afterwards, so
// TranslateText and TranslateUtf8 may be called from any thread.
// SetCurrentLanguage, TranslateDialog and TranslateMenu run on the UI thread.
#include <windows.h>

#include <initializer_list>
#include <string>
#include <unordered_map>

// Key (UTF-8, matched byte for byte) -> display text.
using TranslationTable = std::unordered_map<std::string, std::wstring>;

// The two tables, read-only views for the rule checks of the tests. Filled by
// InitTranslations; empty before it runs.
extern const TranslationTable& EnglishTexts;
extern const TranslationTable& FrenchTexts;

// The texts that hold a count, by key: each language's pattern, where a word
// that agrees with a count gives both its forms ("%d {épisode|épisodes}",
// settings/plural_rules.h). The French is empty for a text with an English
// entry only. Their entries in the two tables are the other forms. Read-only
// view, filled by InitTranslations.
struct CountedTextPatterns {
    std::wstring english;
    std::wstring french;
};
using CountedTextTable = std::unordered_map<std::string, CountedTextPatterns>;
extern const CountedTextTable& CountedTexts;

// Fills both tables. Called once at start-up, before anything is looked up.
void InitTranslations();

// Stores `text` under `key` in the table of `languageCode` ("en" or "fr"
// exactly), replacing an earlier value. Any other code or a null argument
// changes nothing. Used only while the tables are built.
void AddTranslation(const char* languageCode, const char* key, const wchar_t* text);

// "fr" when the user's default UI language is French (any sublanguage),
// otherwise "en". The settings load uses it when [General] Language is empty.
std::string GetSystemLanguage();

// The language code GetSystemLanguage gives for a UI language identifier:
// "fr" for every French sublanguage, "en" for anything else.
std::string LanguageForUiLanguage(LANGID uiLanguage);

// The active language, "en" or "fr".
std::string GetCurrentLanguage();

// "fr" selects French; any other text ("FR", "fr-CA", "") selects English;
// null changes nothing. UI thread.
void SetCurrentLanguage(const char* languageCode);

// The text of `key` in the active language, else in the other language, else
// the key itself. Never null; a null key gives "", and so does a key that is
// invalid UTF-8 or longer than 511 UTF-16 units and in neither table.
// Any thread. A text found in the tables stays valid until the process ends.
// A key found in neither table comes back from storage kept for that key, so
// two missing texts used together never overwrite each other; it too stays
// valid for the run, except past 4096 distinct missing keys, where it lasts at
// least the next 15 misses of the same thread. Copy a result kept long.
const wchar_t* TranslateText(const char* key);
inline const wchar_t* TranslateText(const std::string& key) { return TranslateText(key.c_str()); }

// TranslateText converted to UTF-8, owned by the caller; the form announcements
// take on their way to the speech queue. "" when the looked-up text is empty.
std::string TranslateUtf8(const char* key);
inline std::string TranslateUtf8(const std::string& key) { return TranslateUtf8(key.c_str()); }

// The text of a count: `format` holds one "%d", which becomes `count`, and
// its words agree with the count by the language's plural rule (English: one
// for 1; French: one below 2, so "0 épisode"). A format that is no counted
// text is translated and filled all the same. Any thread.
std::wstring TranslateCount(const char* format, long long count);

// The same for a text of two counts: `format` holds two "%d", which become
// `first` and `second`, each agreeing with its own words ("Imported %d feeds,
// %d skipped" with 1 and 2 gives "Imported 1 feed, 2 skipped", "1 flux
// importé, 2 ignorés"). Any thread.
std::wstring TranslateCounts(const char* format, long long first, long long second);

// A unit spoken after an amount the caller writes itself (" semitones" after
// "+1"), in the form that agrees with `amount` (" semitone", " demi-ton").
// Any thread.
std::wstring TranslateCountedUnit(const char* unit, double amount);

// The text of `format` filled by FillFormat (common/fill_format.h): its
// "%d", "%s" and "%.1f", in order, replaced by `values`. Numbers come
// formatted as the language writes them (DecimalText). Any thread.
std::wstring TranslateFilled(const char* format, std::initializer_list<std::wstring> values);

// `value` rounded to `decimals` (0 to 6) decimals, with a decimal comma while
// French is active ("1,25") and a point otherwise ("1.25"). Any thread.
std::wstring DecimalText(double value, int decimals);

// An open or save dialog's filter list (pairs of name and pattern, each
// ended by a zero, the list by a second zero) with each name translated;
// the result holds the list's final zero before its own terminator. Null
// gives an empty list.
std::wstring TranslateFilterNames(const wchar_t* filter);

// Marks a literal that is looked up later, from a table of names, so that the
// check of every text finds its key where it is written.
constexpr const char* TextKey(const char* key) { return key; }

// Translates the texts of the dialog's direct children and its caption in
// place. Call while handling WM_INITDIALOG, while the controls still carry
// their English resource texts. Null does nothing. UI thread.
void TranslateDialog(HWND dialog);

// Translates every item text of the menu and its submenus in place; identifiers,
// states and submenus stay. The caller redraws the menu bar. Null does nothing.
// UI thread.
void TranslateMenu(HMENU menu);
