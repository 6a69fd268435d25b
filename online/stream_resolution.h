#pragma once
// From a found station to what the player can open: one address, or the
// labelled alternatives the radio dialog offers. Playlists that lead to
// further playlists are followed a bounded number of times: at most 3
// requests per ResolvePlaylistUrl, so at most 6 for a TuneIn result, 4 for an
// iHeart one and 3 for a direct one. Every failure shows as an empty address
// or list. Blocking (each request bounded by HttpGetText); any thread.
#include <string>
#include <vector>

#include "online/station_replies.h"
#include "online/stream_replies.h"

// The iHeart station requests (base: the iHeart service address).
std::wstring IheartStationAddress(const std::wstring& base, const std::wstring& stationId);
std::wstring IheartBestStream(const std::wstring& base, const std::wstring& stationId);
std::vector<StreamOption> IheartStreamOptions(const std::wstring& base, const std::wstring& stationId);

// The first stream address a playlist address leads to; after the third
// request the address found is returned as it is, playlist or not.
std::wstring ResolvePlaylistUrl(const std::wstring& url);
// The entries of a playlist address (a single entry that is itself a playlist
// is followed once), without playlist addresses and repeated addresses.
std::vector<StreamOption> ResolvePlaylistEntries(const std::wstring& url);

// For Direct results; PlaylistUrl and IheartId work too.
std::wstring ResolveResultStreamUrl(const StationSearchResult& result, const std::wstring& iheartBase);
// For PlaylistUrl and IheartId results; a Direct one gives its address.
std::vector<StreamOption> GetResultStreamOptions(const StationSearchResult& result, const std::wstring& iheartBase);
