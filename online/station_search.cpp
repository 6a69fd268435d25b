/*
 * Builds the request addresses and runs the searches. Each search empties the results, fetches the
 * reply with HttpGetText and passes it to the matching reader from station_replies.h. An empty
 * body counts as failure, and the return value says whether any record was read.
 */
#include "online/station_search.h"

#include "common/http_get.h"
#include "online/url_encode.h"

const wchar_t kIheartAcceptHeader[] = L"Accept: application/json\r\n";

// The base must not end in a slash, since the path brings its own. Query "jazz" with country
// "France" adds "&name=jazz&country=France"; each empty part is left out.
std::wstring DirectorySearchAddress(const std::wstring& base, const std::wstring& query, const std::wstring& country) {
    std::wstring url = base + L"/json/stations/search?limit=100&hidebroken=true";
    if (!query.empty()) url += L"&name=" + UrlEncodeQuery(query);
    if (!country.empty()) {
        url += L"&country=" + UrlEncodeQuery(country);
        // Without a name to match, the click count decides the order; reverse=true puts the
        // highest first, so the limit keeps the most popular stations.
        if (query.empty()) url += L"&order=clickcount&reverse=true";
    }
    return url;
}

std::wstring DirectoryCountriesAddress(const std::wstring& base) {
    return base + L"/json/countries?hidebroken=true&order=stationcount&reverse=true";
}

std::wstring TuneInSearchAddress(const std::wstring& base, const std::wstring& query) {
    return base + L"/Search.ashx?query=" + UrlEncodeQuery(query);
}

std::wstring IheartLiveStationsAddress(const std::wstring& base, const std::wstring& query) {
    return base + L"/api/v2/content/liveStations?countryCode=US&limit=20&q=" + UrlEncodeQuery(query);
}

std::wstring IheartSearchAllAddress(const std::wstring& base, const std::wstring& query) {
    return base + L"/api/v3/search/all?keywords=" + UrlEncodeQuery(query) + L"&startIndex=0&maxRows=20";
}

bool SearchRadioBrowser(const std::wstring& base, const std::wstring& query, const std::wstring& country,
                        std::vector<StationSearchResult>& results) {
    results.clear();
    const std::wstring body = HttpGetText(DirectorySearchAddress(base, query, country));
    if (body.empty()) return false;
    results = ReadDirectoryStations(body);
    return !results.empty();
}

bool SearchTuneIn(const std::wstring& base, const std::wstring& query, std::vector<StationSearchResult>& results) {
    results.clear();
    const std::wstring body = HttpGetText(TuneInSearchAddress(base, query));
    if (body.empty()) return false;
    results = ReadTuneInOutlines(body);
    return !results.empty();
}

bool SearchIheart(const std::wstring& base, const std::wstring& query, std::vector<StationSearchResult>& results) {
    results.clear();
    std::wstring body = HttpGetText(IheartLiveStationsAddress(base, query), kIheartAcceptHeader);
    // The second reply replaces the first one, even when it is empty. ReadIheartStations knows the
    // layouts of both, so one reader serves either request.
    if (body.empty() || !IheartReplyHasHits(body)) body = HttpGetText(IheartSearchAllAddress(base, query), kIheartAcceptHeader);
    if (body.empty()) return false;
    results = ReadIheartStations(body);
    return !results.empty();
}
