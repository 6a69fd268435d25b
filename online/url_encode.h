#pragma once
// Query values for the addresses the web clients build. Pure; any thread.
#include <string>

// A value ready to follow "key=" in a query. ASCII letters, digits and
// "-._~" need no escape and a space goes as '+', the form encoding of
// queries; anything else goes as its UTF-8 bytes in "%XX" (capital hex). A
// surrogate pair is one character; half of one has no UTF-8 form and goes as
// U+FFFD.
std::wstring UrlEncodeQuery(const std::wstring& value);
