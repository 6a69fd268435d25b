/*
 * Leads a found station to openable addresses by fetching playlists and iHeart replies and handing
 * their text to the readers of stream_replies. ResolvePlaylistUrl follows a chain to a single
 * address, while ResolvePlaylistEntries keeps the alternatives and looks one level deeper at most.
 * The two result functions choose by the kind of the result, then resolve the playlist addresses
 * still left. Nothing is kept between calls.
 */
#include "online/stream_resolution.h"

#include "common/text_conversion.h"
#include "common/http_get.h"
#include "online/station_search.h"

namespace {

constexpr int kPlaylistRequests = 3;

// A refused identifier gives an empty reply without any request, which the iHeart readers turn
// into an empty address or list.
std::wstring IheartStationReply(const std::wstring& base, const std::wstring& stationId) {
    // The identifier goes into the path as it stands: only clean ones are asked for.
    if (CleanIheartStationId(stationId) != stationId || stationId.empty()) return {};
    return HttpGetText(IheartStationAddress(base, stationId), kIheartAcceptHeader);
}

}  // namespace

std::wstring IheartStationAddress(const std::wstring& base, const std::wstring& stationId) {
    return base + L"/api/v2/content/liveStations/" + stationId;
}

std::wstring IheartBestStream(const std::wstring& base, const std::wstring& stationId) {
    return IheartBestStreamIn(IheartStationReply(base, stationId));
}

std::vector<StreamOption> IheartStreamOptions(const std::wstring& base, const std::wstring& stationId) {
    return IheartStreamOptionsIn(IheartStationReply(base, stationId));
}

std::wstring ResolvePlaylistUrl(const std::wstring& url) {
    std::wstring current = url;
    for (int requests = 1;; ++requests) {
        const std::wstring body = HttpGetText(current);
        if (body.empty()) return {};
        const std::string text = WideToUtf8(body);
        // Tested before the lines are read, because the lines of an HLS text name variants or
        // segments of this one stream.
        if (IsHlsPlaylistText(text)) return current;   // the engine plays it as one stream
        std::wstring found = ParseFirstStreamUrl(text);
        // The limit also ends a playlist that names itself. In a chain a.pls, b.pls, c.pls, d.pls
        // the third request reads c.pls, and d.pls is returned without being fetched.
        if (found.empty() || !IsPlaylistUrl(found) || requests >= kPlaylistRequests) return found;
        current = std::move(found);
    }
}

std::vector<StreamOption> ResolvePlaylistEntries(const std::wstring& url) {
    const std::wstring body = HttpGetText(url);
    if (body.empty()) return {};
    const std::string text = WideToUtf8(body);
    if (IsHlsPlaylistText(text)) return {{url, L"Stream 1"}};
    std::vector<StreamOption> entries = ParsePlaylistEntries(text);
    bool innerIsHls = false;
    // Only a lone entry is followed; among several, the playlist addresses are dropped by the
    // filter below.
    if (entries.size() == 1 && IsPlaylistUrl(entries[0].url)) {
        const std::wstring inner = HttpGetText(entries[0].url);
        innerIsHls = IsHlsPlaylistText(WideToUtf8(inner));
        // When the inner request fails, the lone entry stays a playlist address and the filter
        // removes it, so the list comes out empty.
        if (!inner.empty() && !innerIsHls) {
            std::vector<StreamOption> innerEntries = ParsePlaylistEntries(WideToUtf8(inner));
            if (!innerEntries.empty()) entries = std::move(innerEntries);
        }
    }
    std::vector<StreamOption> out;
    for (StreamOption& option : entries) {
        // An inner HLS playlist is itself the stream, so its address must pass although it looks
        // like a playlist.
        if (IsPlaylistUrl(option.url) && !innerIsHls) continue;
        bool repeated = false;
        for (const StreamOption& taken : out) repeated = repeated || taken.url == option.url;
        if (!repeated) out.push_back(std::move(option));
    }
    return out;
}

std::wstring ResolveResultStreamUrl(const StationSearchResult& result, const std::wstring& iheartBase) {
    std::wstring address;
    if (result.kind == PlaylistUrl) address = ResolvePlaylistUrl(result.url);
    else if (result.kind == IheartId) address = IheartBestStream(iheartBase, result.stationId);
    else address = result.url;
    // An iHeart address can be a playlist, and a followed chain can still end on one. A failed
    // attempt keeps the address already found instead of losing it.
    if (!address.empty() && IsPlaylistUrl(address)) {
        std::wstring resolved = ResolvePlaylistUrl(address);
        if (!resolved.empty()) address = std::move(resolved);
    }
    return address;
}

std::vector<StreamOption> GetResultStreamOptions(const StationSearchResult& result, const std::wstring& iheartBase) {
    std::vector<StreamOption> options;
    if (result.kind == PlaylistUrl) options = ResolvePlaylistEntries(result.url);
    else if (result.kind == IheartId) options = IheartStreamOptions(iheartBase, result.stationId);
    else if (!result.url.empty()) options.push_back({result.url, L"Stream"});
    // Only the address is replaced; the label and the place in the list stay, also when the
    // playlist leads nowhere.
    for (StreamOption& option : options) {
        if (!IsPlaylistUrl(option.url)) continue;
        std::wstring resolved = ResolvePlaylistUrl(option.url);
        if (!resolved.empty()) option.url = std::move(resolved);
    }
    return options;
}
