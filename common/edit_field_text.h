#pragma once
// Texts for a read-only multi-line edit control that the user reads and
// copies whole (a tag's comment, a podcast's show notes). An edit control
// lays out all of its text at every change, each paragraph in time that
// grows with the square of its length: under Wine 20 000 characters without
// a line break take two seconds, in 1000-character paragraphs a tenth of
// that. So a paragraph longer than that is broken into lines (at its last
// space when it has one), and only a text longer than an edit control holds
// by default (32 767 characters, which it lays out in a moment) is cut,
// ending in "...".
#include <cstddef>
#include <string>

// In UTF-16 code units, line breaks added included.
inline constexpr std::size_t kEditFieldLimit = 32767;

std::wstring EditFieldText(const std::wstring& text);
