#pragma once
// Small extractors for the JSON and XML the web services send. They look for
// exact text in the decoded reply instead of parsing it: the station and
// podcast readers were written against these rules, quirks included, so a
// real parser here would change which values they pick. Hence a key matches
// wherever it appears, nested objects and string values included; the first
// match is taken; escapes and entities come back untouched. Pure functions;
// any thread.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// A key is the key's name in double quotes, then a colon; blanks (space,
// tab, CR, LF) may stand on either side of the colon, as JSON allows.

// The integer after the first key: white space, an optional sign and the
// leading digits (saturated to the int range). 0 when the key is missing or
// no digit follows (a quoted number).
int JsonGetInt(std::wstring_view json, std::wstring_view key);

// The string of the first key whose value is a string. It ends before the
// first double quote that is its first character or is not escaped (after
// an odd number of backslashes: "x\\" ends after its escaped backslash);
// without one it runs to the end. Empty when there is none. Escapes stay as
// written.
std::wstring JsonGetString(std::wstring_view json, std::wstring_view key);

// The value after the first key: a quoted string (delimited as by
// JsonGetString) or everything up to the first ',', '}' or ']' (or the end),
// blanks before the delimiter kept. Empty when missing.
std::wstring JsonGetValue(std::wstring_view json, std::wstring_view key);

// Hands the visitor, in order, the text of each complete top-level object
// ('{' through its matching '}'; braces inside strings do not count, an
// escaped quote does not toggle a string). Nested objects belong to the
// text of the object around them. An object cut off by the end of the text
// stops the scan: it and anything after it are not visited.
void ForEachJsonObject(std::wstring_view json, const std::function<void(std::wstring_view object)>& visitor);

// The array that opens at json[openBracket] ('['), through the ']' that
// closes it (brackets inside strings do not count), or to the end of the text
// when it never closes. Empty when openBracket is not a '['.
std::wstring_view JsonArrayText(std::wstring_view json, size_t openBracket);

// The value of `name="..."` in the text of one XML element: the first match
// that begins an attribute name (at the start or after white space), up to
// the next double quote. Case-sensitive; single-quoted attributes are not
// recognised; entities are not decoded. Empty when absent or unterminated.
std::wstring OpmlAttribute(std::wstring_view element, std::wstring_view name);
