#pragma once
// The station searches of the three directories. Each takes the service's
// base address (scheme and host, from the [Services] settings, read by the
// caller on the user-interface thread), clears the result list, fills it in
// the order of the reply and returns whether it holds a record. A failed
// request, an empty reply or one without usable records gives false and an
// empty list. Blocking (bounded by HttpGetText's time-outs); any thread.
#include <string>
#include <vector>

#include "online/station_replies.h"

// The request addresses, kept apart so the tests can read them.
std::wstring DirectorySearchAddress(const std::wstring& base, const std::wstring& query, const std::wstring& country);
std::wstring DirectoryCountriesAddress(const std::wstring& base);
std::wstring TuneInSearchAddress(const std::wstring& base, const std::wstring& query);
std::wstring IheartLiveStationsAddress(const std::wstring& base, const std::wstring& query);
std::wstring IheartSearchAllAddress(const std::wstring& base, const std::wstring& query);
// The header line every iHeart request adds.
extern const wchar_t kIheartAcceptHeader[];

// The public radio directory by name and country (either may be empty; a
// country alone lists its most-clicked stations first).
bool SearchRadioBrowser(const std::wstring& base, const std::wstring& query, const std::wstring& country,
                        std::vector<StationSearchResult>& results);
bool SearchTuneIn(const std::wstring& base, const std::wstring& query, std::vector<StationSearchResult>& results);
// The live-station search, and the general search when that reply has no
// station hits.
bool SearchIheart(const std::wstring& base, const std::wstring& query, std::vector<StationSearchResult>& results);
