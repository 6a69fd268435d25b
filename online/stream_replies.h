#pragma once
// Readers of the stream playlists (PLS and M3U) and iHeart stream lists that
// stations send, and the test for playlist addresses. Playlist texts are UTF-8
// bytes; markers and keys match on an ASCII-lower-cased copy while values
// keep their case. A byte-order mark is kept, as part of the first
// line. Only http and https addresses come out of them. Pure; any thread.
#include <string>
#include <string_view>
#include <vector>

// One playable alternative of a station.
struct StreamOption {
    std::wstring url;    // an http(s) address
    std::wstring label;  // shown in the choice menu
};

// Whether the address names a playlist: lower-cased and cut at the first '?',
// it ends with ".m3u", ".pls" or ".m3u8" (a fragment is not cut off).
bool IsPlaylistUrl(const std::wstring& url);

// Whether a playlist text is HLS (#EXTM3U with variants, or with segments
// and a target duration): the audio engine plays such an address itself as
// one stream, so its lines are no station addresses.
bool IsHlsPlaylistText(std::string_view text);

// The first stream address of a playlist text: "File1" of a PLS text when it
// is an http(s) address, else the first line that is one. Empty when none.
std::wstring ParseFirstStreamUrl(const std::string& text);

// Every entry: PLS entries File1 to File20 (titled by TitleN, else "Stream N"),
// or, when the text gives none, the address lines of an M3U text (titled by
// the last #EXTINF before them, else "Stream " and their count).
std::vector<StreamOption> ParsePlaylistEntries(const std::string& text);

// The stream list of an iHeart station reply (the part from "streams" on).
// The preferred address: the first http(s) one of shoutcast_stream,
// secure_shoutcast_stream, pls_stream and hls_stream; empty when none.
std::wstring IheartBestStreamIn(std::wstring_view reply);
// All of them, labelled, in a fixed order, each address once.
std::vector<StreamOption> IheartStreamOptionsIn(std::wstring_view reply);
