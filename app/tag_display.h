#pragma once
// Display texts of the current item: one non-empty wide text each, the value
// or a fall-back message. UI thread only.
#include <string>

std::wstring GetTitleText();
std::wstring GetArtistText();
std::wstring GetAlbumText();
std::wstring GetYearText();
std::wstring GetTrackText();
std::wstring GetGenreText();
std::wstring GetCommentText();
std::wstring GetBitrateText();
std::wstring GetDurationText();
// File name or address of the current playlist entry; "Nothing playing"
// (untranslated) when CurrentIndex names none.
std::wstring GetSourceText();
// The rules of GetSourceText for one item: an address whole, else the text
// after the last backslash, else after the last forward slash, else all.
std::wstring SourceTextOf(const std::wstring& item);
