#pragma once
// Query values for the addresses the web clients build. Pure; any thread.
#include <string>

// The value as it follows "key=" in a query: A-Z, a-z, 0-9 and "-._~" stay,
// a space becomes '+', every other character goes as the "%XX" escapes
// (upper-case hexadecimal) of its UTF-8 bytes; a surrogate pair is one
// character, a lone surrogate goes as U+FFFD.
std::wstring UrlEncodeQuery(const std::wstring& value);
