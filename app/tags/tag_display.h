#pragma once
// Display texts of the current item: one non-empty wide text each, the value
// or a fall-back message. UI thread only.
#include <string>

// The stream title, else artist and title from the tags, else the title the
// opener gave an item opened outside the playlist (a YouTube result's).
std::wstring GetTitleText();
// That last title alone, empty when nothing plays or the item has none.
std::wstring OpenedItemTitle();
std::wstring GetArtistText();
std::wstring GetAlbumText();
std::wstring GetYearText();
std::wstring GetTrackText();
std::wstring GetGenreText();
std::wstring GetCommentText();
std::wstring GetBitrateText();
std::wstring GetDurationText();
// File name or address of what plays (PlayingSource, app/playing/current_entry.h);
// the translated "Nothing playing" when nothing does.
std::wstring GetSourceText();
// The rules of GetSourceText for one item: an address whole, else the text
// after the last backslash, else after the last forward slash, else all.
std::wstring SourceTextOf(const std::wstring& item);
