#pragma once
// The groups of interface texts that InitTranslations adds, in this order.
// Each group is a table of rows kept in the file named for its concern.
#include <cstddef>

// Marks a row whose text holds a count, so that its words agree with it:
// its French, and its English when it differs from the key, give both forms
// of each such word as "{one|other}" (settings/plural_rules.h).
enum class TextKind { Plain, Counted };
inline constexpr TextKind Counted = TextKind::Counted;

struct TextRow {
    const char* key;         // English text as written where it is used
    const wchar_t* french;   // null: the text has an English entry only
    const wchar_t* english = nullptr;  // null: the English value is the key itself
    TextKind kind = TextKind::Plain;
};

// Adds each row's English entry, then its French entry; a counted row also
// keeps its patterns for TranslateCount, and its entries are the patterns'
// other forms ("%d épisodes").
void AddTextRows(const TextRow* rows, size_t count);

template <size_t N>
void AddTextRows(const TextRow (&rows)[N]) { AddTextRows(rows, N); }

void AddSymbolicTexts();     // BTN_..., LANG_...
void AddMessageTexts();      // messages and announcements of the player core
void AddOptionsTexts();      // the Options dialog: tabs, controls, lists
void AddEffectTexts();       // effects and presets: announcements, names, 3D audio errors
void AddHotkeyTexts();       // global hotkey actions and the hotkey dialog
void AddFileFilterTexts();   // the names of the file dialogs' filters
void AddFeatureTexts();      // radio, podcasts, YouTube, video, updates
void AddMenuAndDialogTexts();  // main menu and dialog resources
