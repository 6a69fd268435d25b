// Ids in typed YouTube addresses. No Win32.
#include "youtube/youtube_url.h"

namespace {

// The text after `marker` up to the first of `stops` (or the end).
std::wstring After(const std::wstring& text, size_t markerEnd, const wchar_t* stops) {
    size_t end = text.find_first_of(stops, markerEnd);
    // A marker at the very end of the text gives an empty string, since substr accepts a start
    // equal to the length.
    return text.substr(markerEnd, end == std::wstring::npos ? std::wstring::npos : end - markerEnd);
}

}  // namespace

bool MentionsYouTube(const std::wstring& text) {
    return text.find(kYouTubeDomain) != std::wstring::npos || text.find(kYouTubeShortDomain) != std::wstring::npos;
}

bool ParseYouTubeUrl(const std::wstring& text, std::wstring& id, bool& isPlaylist, bool& isChannel) {
    id.clear();
    isPlaylist = false;
    isChannel = false;
    size_t at;
    const std::wstring shortLink = std::wstring(kYouTubeShortDomain) + L"/";
    // Tested first, so "watch?v=abc&list=PL1" gives PL1 as a playlist.
    if ((at = text.find(L"list=")) != std::wstring::npos) {
        id = After(text, at + 5, L"&# ");
        isPlaylist = true;
    } else if (text.find(L"/channel/") != std::wstring::npos || text.find(L"/@") != std::wstring::npos) {
        isChannel = true;
        at = text.find(L"/channel/");
        // 9 and 2 are the marker lengths, so "/@name/videos" gives "name" without the @. The
        // branch condition guarantees that one of the two is found.
        size_t start = at != std::wstring::npos ? at + 9 : text.find(L"/@") + 2;
        id = After(text, start, L"/?# ");
    } else if ((at = text.find(L"v=")) != std::wstring::npos) {
        id = After(text, at + 2, L"&# ");
    } else if ((at = text.find(shortLink)) != std::wstring::npos) {
        id = After(text, at + shortLink.size(), L"?# ");
    } else {
        return false;
    }
    // "list=" with nothing after it returns false but leaves isPlaylist true, so the flags count
    // only when this returns true.
    return !id.empty();
}
