#pragma once
// The groups of interface texts that InitTranslations adds, in this order.
// Each group is a table of rows kept in the file named for its concern.
#include <cstddef>

struct TextRow {
    const char* key;         // English text as written where it is used
    const wchar_t* french;   // null: the text has an English entry only
    const wchar_t* english = nullptr;  // null: the English value is the key itself
};

// Adds each row's English entry, then its French entry.
void AddTextRows(const TextRow* rows, size_t count);

template <size_t N>
void AddTextRows(const TextRow (&rows)[N]) { AddTextRows(rows, N); }

void AddSymbolicTexts();           // BTN_..., LANG_...
void AddMessageTexts();            // messages and announcements of the player core
void AddOptionsAndFeatureTexts();  // Options dialog, effects, radio, podcasts, YouTube, updates
void AddMenuAndDialogTexts();      // main menu and dialog resources
void AddSpokenValueTexts();        // effect announcements, scheduler rows, hotkey actions, counts of one

// The key of the text for a count of one of `format` ("%d episodes" ->
// "1 episode"), null when the format has none.
const char* CountOfOneText(const char* format);

// The key of the text of two counts when one of them or both are one
// ("Imported %d feeds, %d skipped" with the second one ->
// "Imported %d feeds, 1 skipped"), null when the format has none.
const char* CountsOfOneText(const char* format, bool firstIsOne, bool secondIsOne);
