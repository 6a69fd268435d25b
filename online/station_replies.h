#pragma once
// The records of the three station directories and the readers of their
// replies: the public radio directory's JSON, the TuneIn OPML search and the
// iHeart station search. Pure functions; any thread.
#include <string>
#include <string_view>
#include <vector>

// How the stream of a found station is obtained.
enum StationResultKind {
    Direct = 0,       // `url` plays as it stands (it may still name a playlist)
    PlaylistUrl = 1,  // `url` returns a PLS or M3U playlist
    IheartId = 2,     // the streams are looked up by `stationId`
};

struct StationSearchResult {
    std::wstring name;       // never empty in a returned record
    std::wstring url;        // an http(s) address; empty for IheartId
    std::wstring stationId;  // iHeart only: letters, digits, '_' and '-'
    std::wstring info;       // country, TuneIn subtext, or "city, state"; may be empty
    int bitrate = 0;         // kbit/s, 0 when not given
    int kind = Direct;       // a StationResultKind
};

// An address the player may be handed from the network: "http://" or
// "https://" in any case and no control character. Anything else (a local or
// UNC path, another scheme) never reaches the player.
bool IsHttpAddress(std::wstring_view text);

// The radio directory's station search reply (an array of station objects):
// name, "url_resolved" (else "url"), country and bit rate; records without a
// name or an http(s) address are left out.
std::vector<StationSearchResult> ReadDirectoryStations(std::wstring_view reply);

// The radio directory's country list reply: the non-empty names in order.
std::vector<std::wstring> ReadDirectoryCountries(std::wstring_view reply);

// The TuneIn OPML reply: one PlaylistUrl record per outline of type "audio"
// with a name and an http(s) URL.
std::vector<StationSearchResult> ReadTuneInOutlines(std::wstring_view reply);

// Whether the text names the station array of an iHeart reply ("hits").
bool IheartReplyHasHits(std::wstring_view reply);
// The iHeart search reply: one IheartId record per station object with a name
// (or description) and a valid identifier.
std::vector<StationSearchResult> ReadIheartStations(std::wstring_view reply);

// An iHeart station identifier as read from a reply, blanks around it
// removed; empty when what remains is empty or holds any character other than
// A-Z, a-z, 0-9, '_' and '-' (it is put into a request path as it stands).
std::wstring CleanIheartStationId(std::wstring_view id);

// "&amp;", then "&apos;", then "&quot;" replaced, each pass searching again
// from the start after every replacement (so "&amp;amp;" becomes "&").
std::wstring DecodeOutlineEntities(std::wstring_view text);
