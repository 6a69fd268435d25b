#pragma once
// The text of a feed's bytes, in the encoding the feed declares. No Win32
// here (code pages are converted by common/text_conversion); any thread.
#include <string>

// The text of a feed's bytes, zero characters dropped (the rest is kept):
// - UTF-16 after its byte order mark, or without one when its first two
//   characters are ASCII, the first "<" or a blank;
// - UTF-8 after its mark;
// - else in the encoding that the XML declaration names (blanks allowed
//   before "<?xml" and around "="), when the system has a code page for it
//   (ISO-8859-1 and US-ASCII read as windows-1252, as browsers read them),
//   unless the bytes are well-formed UTF-8 with at least one character
//   beyond ASCII: a feed labelled wrongly;
// - else UTF-8, an invalid sequence becoming U+FFFD.
std::wstring DecodeFeedBytes(const std::string& bytes);
