#pragma once
// Reading a video, playlist or channel id out of text typed or pasted into
// the YouTube dialog. Plain, case-sensitive substring searches; no Win32.
#include <string>

// The video service's domain and short-link domain as looked for in text.
inline constexpr wchar_t kYouTubeDomain[] = L"youtube.com";
inline constexpr wchar_t kYouTubeShortDomain[] = L"youtu.be";

// True when the text names either domain.
bool MentionsYouTube(const std::wstring& text);

// In order: "list=" (a playlist, also on a watch address), "/channel/" or
// "/@" (a channel), "v=" (a video), the short-link domain and "/" (a video).
// True when an id was found.
bool ParseYouTubeUrl(const std::wstring& text, std::wstring& id, bool& isPlaylist, bool& isChannel);
