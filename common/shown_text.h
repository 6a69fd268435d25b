#pragma once
// Texts from files and the network (tag values, file names, stream titles)
// can be megabytes long; the window system cannot draw such a title and
// screen readers cannot take such an utterance. What the player shows in its
// window title and its text dialog, and what it speaks, is cut to a length
// a person still reads.
#include <cstddef>
#include <string>

// In UTF-16 code units.
inline constexpr std::size_t kShownTextLimit = 4096;

// The text cut to kShownTextLimit code units, never inside a surrogate pair.
std::wstring ShownText(const std::wstring& text);
