#pragma once
// The podcast directory search (the iTunes search API): its address and the
// reading of its replies. Pure; the request itself is SearchItunes
// (podcast_fetch.h).
#include <string>
#include <vector>

struct PodcastSearchResult {
    std::wstring name;
    std::wstring feedUrl;
    std::wstring imageUrl;  // always empty: artwork is not read
    std::wstring artist;
};

// The results of a reply, in its order. Each "collectionName" gives one
// result whose feed address and artist come from the same result object,
// within 500 characters before and 1000 from the name; a result without a
// name or a feed address is dropped. Escapes are not decoded. Pure.
std::vector<PodcastSearchResult> ParseItunesResults(const std::wstring& reply);

// "<base>/search?term=...&media=podcast&limit=25" for the term, encoded by
// UrlEncodeQuery. Pure.
std::wstring ItunesSearchAddress(const std::wstring& base, const std::wstring& term);
