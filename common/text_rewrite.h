#pragma once
// Rewriting a text in one left-to-right pass into a new string, so the work
// grows with the text's length however many matches it holds (replacing in
// place shifts the rest of the text at every match). No Win32; any thread.
#include <string>
#include <string_view>

// Every `from` becomes `to`, left to right. When `to` is shorter than `from`
// the search goes on at the replacement itself, so "&amp;amp;" with "&amp;"
// and "&" ends as "&", as a search restarted at each replacement would find;
// otherwise it goes on after the replacement.
std::wstring ReplaceAll(std::wstring_view text, std::wstring_view from, std::wstring_view to);

// Every `opener` with the text up to and including the first '>' after it
// becomes `replacement`. An opener with no '>' after it ends the work: it and
// the rest of the text stay as they are. RemoveTags is this with "<" and "".
std::wstring ReplaceTagsStartingWith(std::wstring_view text, std::wstring_view opener, std::wstring_view replacement);
std::wstring RemoveTags(std::wstring_view text);
