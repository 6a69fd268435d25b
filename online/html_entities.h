#pragma once
// The named character references of HTML 4 ("&eacute;", "&hellip;",
// "&rsquo;" ...). No Win32; any thread.
#include <string>
#include <string_view>

// Each "&name;" whose name is one of HTML 4's 252 (matched with its case)
// becomes its character, left to right in one pass: a character it gives is
// not looked at again, so "&amp;eacute;" ends as "&eacute;". Anything else
// stays as written.
std::wstring DecodeHtmlNamedCharacters(std::wstring_view text);
