#pragma once
// HLS playlists (".m3u8" with #EXTM3U): a master playlist names variants of
// one stream, a media playlist its segments in order. Pure code: no Win32;
// parsing is one pass over the text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bassnet {

struct HlsVariant {
    std::string uri;        // absolute
    int64_t bandwidth = 0;  // 0 when not given
};

struct HlsSegment {
    std::string uri;        // absolute
    double seconds = 0;
    int64_t sequence = 0;   // media sequence number
};

struct HlsPlaylist {
    bool valid = false;     // begins with #EXTM3U and names variants or segments
    std::vector<HlsVariant> variants;   // a master playlist
    std::vector<HlsSegment> segments;   // a media playlist
    double targetSeconds = 0;           // #EXT-X-TARGETDURATION, 0 when absent
    bool ended = false;                 // #EXT-X-ENDLIST: no more segments will come
    bool encrypted = false;             // #EXT-X-KEY with a method other than NONE
    bool master() const { return !variants.empty(); }
};

// At most this many entries are kept of a playlist; the rest is ignored.
constexpr size_t kMaxHlsEntries = 20000;

// Parses `text` fetched from `baseUrl` (relative URIs are resolved against it).
HlsPlaylist ParseHlsPlaylist(std::string_view text, const std::string& baseUrl);

// The variant to play: the highest bandwidth, the first of equals; -1 when none.
int PickHlsVariant(const HlsPlaylist& playlist);

// `ref` resolved against the absolute http(s) address `base`: absolute
// addresses as they stand, "//host/..." with base's scheme, "/path" on
// base's host, anything else beside base's last path segment. Empty when
// the result is no http(s) address.
std::string ResolveHlsUri(const std::string& base, std::string_view ref);

// Whether a text looks like an HLS playlist (#EXTM3U, then a tag of HLS's
// own: #EXTINF with #EXT-X-TARGETDURATION, or #EXT-X-STREAM-INF).
bool LooksLikeHlsPlaylist(std::string_view text);

} // namespace bassnet
