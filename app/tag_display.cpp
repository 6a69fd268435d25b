// Display texts of the current item. The tag texts are not built yet: each
// gives its fall-back text. GetSourceText is complete.
#include "app/tag_display.h"

#include <windows.h>

#include "app/audio_output.h"
#include "app/current_entry.h"
#include "common/file_names.h"
#include "settings/localization.h"

namespace {
std::wstring Translated(const char* key) { return TranslateText(key); }
}  // namespace

std::wstring GetTitleText() { return Translated("No title"); }
std::wstring GetArtistText() { return Translated("No artist"); }
std::wstring GetAlbumText() { return Translated("No album"); }
std::wstring GetYearText() { return Translated("No year"); }
std::wstring GetTrackText() { return Translated("No track"); }
std::wstring GetGenreText() { return Translated("No genre"); }
std::wstring GetCommentText() { return Translated("No comment"); }
std::wstring GetBitrateText() { return Translated("Unknown bitrate"); }
std::wstring GetDurationText() { return Translated("Unknown duration"); }

std::wstring SourceTextOf(const std::wstring& item) {
    if (IsUrl(item)) return item;
    return FileNamePreferringBackslash(item);
}

std::wstring GetSourceText() {
    if (const std::wstring* entry = GetCurrentEntry()) return SourceTextOf(*entry);
    // Something opened outside the playlist (YouTube) is what plays; the
    // entry at CurrentIndex belongs to the item before it.
    if (!LastOpenRequest().empty() && MediaMode != 0) return SourceTextOf(LastOpenRequest());
    return L"Nothing playing";
}
