// The two text tables, the active language and the lookups.
#include "settings/localization.h"

#include "common/fill_format.h"
#include "common/text_conversion.h"
#include "settings/plural_rules.h"
#include "settings/translation_groups.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

TranslationTable EnglishTable;
TranslationTable FrenchTable;
CountedTextTable CountedTable;

// Written by SetCurrentLanguage on the UI thread, read by lookups on any
// thread; always points at one of the two literals.
std::atomic<const char*> CurrentLanguage{"en"};

constexpr const char* kEnglishCode = "en";
constexpr const char* kFrenchCode = "fr";

// Longest key a miss returns as itself, terminator included (UTF-16 units).
constexpr int kMissBufferUnits = 512;
// Longest UTF-8 form of a control or menu text that is looked up, terminator
// included (bytes).
constexpr int kUtf8LookupBytes = 1024;
constexpr int kDialogTextUnits = 512;
constexpr int kMenuTextUnits = 256;

// Misses are kept by key so that every text TranslateText hands out stays
// valid: two missing texts used together (a message and its caption, a format
// and its argument) never share storage. The cache is bounded against callers
// that look up texts made at run time; past the bound a miss falls back to a
// ring of buffers of the calling thread, each reused only 16 misses later.
constexpr size_t kMaxKeptMisses = 4096;
constexpr int kFallbackRingSize = 16;
std::mutex MissLock;  // guards KeptMisses
std::unordered_map<std::string, std::wstring> KeptMisses;

bool FrenchActive() { return std::strcmp(CurrentLanguage.load(std::memory_order_acquire), kFrenchCode) == 0; }

const std::wstring* FindText(const TranslationTable& table, const char* key) {
    auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

// The table value for `key`, active language first; null when neither has it.
const std::wstring* FindTranslation(const char* key) {
    const bool french = FrenchActive();
    const TranslationTable& first = french ? FrenchTable : EnglishTable;
    const TranslationTable& second = french ? EnglishTable : FrenchTable;
    if (const std::wstring* text = FindText(first, key)) return text;
    return FindText(second, key);
}

// UTF-8 -> UTF-16 into `out` of `units` units; false when invalid or too long.
bool Utf8ToWide(const char* text, wchar_t* out, int units) {
    if (*text == '\0') {
        out[0] = L'\0';
        return true;
    }
    int written = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, units);
    if (written <= 0) {
        out[0] = L'\0';
        return false;
    }
    return true;
}

// UTF-16 -> UTF-8 into `out` of `bytes` bytes; false when it does not fit.
bool WideToUtf8(const wchar_t* text, char* out, int bytes) {
    int written = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, bytes, nullptr, nullptr);
    if (written <= 0) {
        out[0] = '\0';
        return false;
    }
    return true;
}

const wchar_t* ReturnMiss(const char* key) {
    wchar_t converted[kMissBufferUnits];
    Utf8ToWide(key, converted, kMissBufferUnits);  // failure leaves ""
    {
        std::lock_guard<std::mutex> guard(MissLock);
        auto it = KeptMisses.find(key);
        if (it != KeptMisses.end()) return it->second.c_str();
        if (KeptMisses.size() < kMaxKeptMisses)
            return KeptMisses.emplace(key, converted).first->second.c_str();
    }
    thread_local wchar_t ring[kFallbackRingSize][kMissBufferUnits];
    thread_local int next = 0;
    wchar_t* slot = ring[next];
    next = (next + 1) % kFallbackRingSize;
    std::memcpy(slot, converted, sizeof converted);
    return slot;
}

}  // namespace

const TranslationTable& EnglishTexts = EnglishTable;
const TranslationTable& FrenchTexts = FrenchTable;
const CountedTextTable& CountedTexts = CountedTable;

void AddTranslation(const char* languageCode, const char* key, const wchar_t* text) {
    if (!languageCode || !key || !text) return;
    TranslationTable* table = nullptr;
    if (std::strcmp(languageCode, kEnglishCode) == 0) table = &EnglishTable;
    else if (std::strcmp(languageCode, kFrenchCode) == 0) table = &FrenchTable;
    if (!table) return;
    (*table)[key] = text;
}

void InitTranslations() {
    // A text added again for the same key replaces the earlier one: the
    // later group wins.
    AddSymbolicTexts();
    AddMessageTexts();
    AddOptionsTexts();
    AddEffectTexts();
    AddHotkeyTexts();
    AddFileFilterTexts();
    AddFeatureTexts();
    AddMenuAndDialogTexts();
}

std::string LanguageForUiLanguage(LANGID uiLanguage) {
    return PRIMARYLANGID(uiLanguage) == LANG_FRENCH ? kFrenchCode : kEnglishCode;
}

std::string GetSystemLanguage() {
    return LanguageForUiLanguage(GetUserDefaultUILanguage());
}

std::string GetCurrentLanguage() {
    return CurrentLanguage.load(std::memory_order_acquire);
}

void SetCurrentLanguage(const char* languageCode) {
    if (!languageCode) return;
    const bool french = std::strcmp(languageCode, kFrenchCode) == 0;
    CurrentLanguage.store(french ? kFrenchCode : kEnglishCode, std::memory_order_release);
}

const wchar_t* TranslateText(const char* key) {
    if (!key) return L"";
    if (const std::wstring* text = FindTranslation(key)) return text->c_str();
    return ReturnMiss(key);
}

std::string TranslateUtf8(const char* key) {
    return WideToUtf8(TranslateText(key));
}

namespace {

// The text of a counted key for these amounts, each word in the form the
// language's rule gives, its "%d" still to fill: the active language's
// pattern, else the English one under the English rule. A key that holds no
// count gives its plain translation.
std::wstring CountedText(const char* key, const std::vector<double>& amounts) {
    auto it = CountedTable.find(key);
    if (it == CountedTable.end()) return TranslateText(key);
    const CountedTextPatterns& patterns = it->second;
    if (FrenchActive() && !patterns.french.empty()) return ChoosePluralForms(patterns.french, amounts, FrenchPluralForm);
    return ChoosePluralForms(patterns.english, amounts, EnglishPluralForm);
}

}  // namespace

std::wstring TranslateCount(const char* format, long long count) {
    if (!format) return std::wstring();
    return FillFormat(CountedText(format, {static_cast<double>(count)}), {std::to_wstring(count)});
}

std::wstring TranslateCounts(const char* format, long long first, long long second) {
    if (!format) return std::wstring();
    return FillFormat(CountedText(format, {static_cast<double>(first), static_cast<double>(second)}),
                      {std::to_wstring(first), std::to_wstring(second)});
}

std::wstring TranslateCountedUnit(const char* unit, double amount) {
    if (!unit) return std::wstring();
    return CountedText(unit, {amount});
}

std::wstring TranslateFilled(const char* format, std::initializer_list<std::wstring> values) {
    return FillFormat(format ? TranslateText(format) : L"", std::vector<std::wstring>(values));
}

std::wstring TranslateFilterNames(const wchar_t* filter) {
    std::wstring list;
    while (filter && *filter) {
        const std::wstring name = filter;
        filter += name.size() + 1;
        list += TranslateText(WideToUtf8(name));
        list += L'\0';
        const std::wstring pattern = filter;
        filter += pattern.size() + 1;
        list += pattern;
        list += L'\0';
        if (pattern.empty()) break;  // a name without its pattern ends the list
    }
    list += L'\0';
    return list;
}

std::wstring DecimalText(double value, int decimals) {
    wchar_t text[64];
    std::swprintf(text, 64, L"%.*f", std::clamp(decimals, 0, 6), value);
    if (FrenchActive())
        for (wchar_t* c = text; *c; ++c)
            if (*c == L'.') *c = L',';
    return text;
}

namespace {

// Replaces a window's text by its translation when it has one that differs.
void TranslateWindowText(HWND window) {
    int length = GetWindowTextLengthW(window);
    if (length <= 0 || length >= kDialogTextUnits) return;
    wchar_t text[kDialogTextUnits];
    if (GetWindowTextW(window, text, kDialogTextUnits) <= 0) return;
    char key[kUtf8LookupBytes];
    if (!WideToUtf8(text, key, kUtf8LookupBytes)) return;
    const std::wstring* translated = FindTranslation(key);
    if (translated && *translated != text) SetWindowTextW(window, translated->c_str());
}

}  // namespace

void TranslateDialog(HWND dialog) {
    if (!dialog) return;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        TranslateWindowText(child);
    TranslateWindowText(dialog);
}

void TranslateMenu(HMENU menu) {
    if (!menu) return;
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        wchar_t text[kMenuTextUnits] = {};
        MENUITEMINFOW item = {};
        item.cbSize = sizeof item;
        item.fMask = MIIM_STRING | MIIM_SUBMENU;
        item.dwTypeData = nullptr;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &item)) continue;
        const bool fits = item.cch > 0 && item.cch < kMenuTextUnits;
        if (fits) {
            item.dwTypeData = text;
            item.cch = kMenuTextUnits;
            if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &item)) continue;
            char key[kUtf8LookupBytes];
            const std::wstring* translated = WideToUtf8(text, key, kUtf8LookupBytes) ? FindTranslation(key) : nullptr;
            if (translated && *translated != text) {
                MENUITEMINFOW change = {};
                change.cbSize = sizeof change;
                change.fMask = MIIM_STRING;
                change.dwTypeData = const_cast<wchar_t*>(translated->c_str());
                SetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &change);
            }
        }
        if (item.hSubMenu) TranslateMenu(item.hSubMenu);
    }
}

void AddTextRows(const TextRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const TextRow& row = rows[i];
        if (row.kind == TextKind::Counted) {
            CountedTextPatterns& patterns = CountedTable[row.key];
            patterns.english = row.english ? std::wstring(row.english) : Utf8ToWide(row.key);
            patterns.french = row.french ? std::wstring(row.french) : std::wstring();
            // Looked up as a plain text, a counted one shows its other forms.
            AddTranslation(kEnglishCode, row.key, ChoosePluralForms(patterns.english, {}, OtherPluralForm).c_str());
            if (row.french)
                AddTranslation(kFrenchCode, row.key, ChoosePluralForms(patterns.french, {}, OtherPluralForm).c_str());
            continue;
        }
        if (row.english) {
            AddTranslation(kEnglishCode, row.key, row.english);
        } else {
            AddTranslation(kEnglishCode, row.key, Utf8ToWide(row.key).c_str());
        }
        if (row.french) AddTranslation(kFrenchCode, row.key, row.french);
    }
}
