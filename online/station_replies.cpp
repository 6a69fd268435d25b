/*
 * Turns the raw replies of the station directories into StationSearchResult records. The JSON
 * readers walk the objects of a reply and the TuneIn reader scans for outline elements; each fills
 * a record field by field and keeps it only if it has a name and something to play, an http(s)
 * address or a station identifier. The scanning is plain text search, not a full parser, so a
 * cut-off reply gives what could be read and not an error. Nothing is shared between calls.
 */
#include "online/station_replies.h"

#include <cwctype>

#include "common/text_rewrite.h"
#include "online/text_extract.h"

namespace {

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::towlower(text[i]) != prefix[i]) return false;
    return true;
}

// Leading decimal digits; 0 when there are none. Saturates well below overflow.
int LeadingNumber(std::wstring_view text) {
    int value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') break;
        // A digit is added only below 100000000, so the result never exceeds 999999999 and fits an
        // int. "1234567890" stops at 123456789; the remaining digits are passed over.
        if (value < 100000000) value = value * 10 + (c - L'0');
    }
    return value;
}

// The first '[' after `key` (in double quotes), searching from `from`; npos when either is missing.
size_t BracketAfter(std::wstring_view reply, std::wstring_view quotedKey, size_t from = 0) {
    const size_t key = reply.find(quotedKey, from);
    if (key == std::wstring_view::npos) return key;
    return reply.find(L'[', key + quotedKey.size());
}

}  // namespace

bool IsHttpAddress(std::wstring_view text) {
    if (!StartsWithNoCase(text, L"http://") && !StartsWithNoCase(text, L"https://")) return false;
    for (wchar_t c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

std::vector<StationSearchResult> ReadDirectoryStations(std::wstring_view reply) {
    std::vector<StationSearchResult> out;
    ForEachJsonObject(reply, [&](std::wstring_view object) {
        StationSearchResult r;
        r.name = JsonGetString(object, L"name");
        r.url = JsonGetString(object, L"url_resolved");
        // The plain address is only a fallback for an object without a resolved one.
        if (r.url.empty()) r.url = JsonGetString(object, L"url");
        r.info = JsonGetString(object, L"country");
        r.bitrate = JsonGetInt(object, L"bitrate");
        r.kind = Direct;
        if (!r.name.empty() && IsHttpAddress(r.url)) out.push_back(std::move(r));
    });
    return out;
}

std::vector<std::wstring> ReadDirectoryCountries(std::wstring_view reply) {
    std::vector<std::wstring> names;
    ForEachJsonObject(reply, [&](std::wstring_view object) {
        std::wstring name = JsonGetString(object, L"name");
        if (!name.empty()) names.push_back(std::move(name));
    });
    return names;
}

// Each entity in a pass of its own. A replaced character never ends inside
// an earlier match, so searching on at the replacement finds what a search
// from the start would: "&amp;amp;" ends as "&".
std::wstring DecodeOutlineEntities(std::wstring_view text) {
    // "&amp;" has to go first: "&amp;quot;" becomes "&quot;" in that pass and a quotation mark in
    // the last one. In another order it would stay half decoded.
    return ReplaceAll(ReplaceAll(ReplaceAll(text, L"&amp;", L"&"), L"&apos;", L"'"), L"&quot;", L"\"");
}

std::vector<StationSearchResult> ReadTuneInOutlines(std::wstring_view reply) {
    std::vector<StationSearchResult> out;
    size_t position = 0;
    for (;;) {
        const size_t start = reply.find(L"<outline", position);
        if (start == std::wstring_view::npos) break;
        size_t end = reply.find(L"/>", start);
        // The closing tag is looked for only when no "/>" follows anywhere in the rest of the
        // reply.
        if (end == std::wstring_view::npos) end = reply.find(L"</outline>", start);
        if (end == std::wstring_view::npos) break;
        const std::wstring_view element = reply.substr(start, end + 2 - start);
        // Moves past this element before any test can skip it; otherwise `continue` would find the
        // same outline for ever.
        position = end + 1;
        if (element.size() < 12 || element.find(L"type=\"audio\"") == std::wstring_view::npos) continue;
        StationSearchResult r;
        r.name = DecodeOutlineEntities(OpmlAttribute(element, L"text"));
        // The address and the subtext carry the same escapes ("&amp;" between
        // query parameters); they are decoded too.
        r.url = DecodeOutlineEntities(OpmlAttribute(element, L"URL"));
        r.info = DecodeOutlineEntities(OpmlAttribute(element, L"subtext"));
        const std::wstring bitrate = OpmlAttribute(element, L"bitrate");
        r.bitrate = bitrate.empty() ? 0 : LeadingNumber(bitrate);
        r.kind = PlaylistUrl;
        if (!r.name.empty() && IsHttpAddress(r.url)) out.push_back(std::move(r));
    }
    return out;
}

bool IheartReplyHasHits(std::wstring_view reply) { return reply.find(L"\"hits\"") != std::wstring_view::npos; }

// One bad character refuses the whole identifier instead of being dropped, because a shortened one
// could name another station: " 1234 " gives "1234", "12/34" gives nothing.
std::wstring CleanIheartStationId(std::wstring_view id) {
    const size_t first = id.find_first_not_of(L" \t\r\n");
    if (first == std::wstring_view::npos) return {};
    const size_t last = id.find_last_not_of(L" \t\r\n");
    const std::wstring_view trimmed = id.substr(first, last - first + 1);
    for (wchar_t c : trimmed) {
        const bool allowed = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
                             c == L'_' || c == L'-';
        if (!allowed) return {};
    }
    return std::wstring(trimmed);
}

std::vector<StationSearchResult> ReadIheartStations(std::wstring_view reply) {
    std::vector<StationSearchResult> out;
    // Three layouts are tried in turn: an array after "hits", one after "results" that follows
    // "stations", and one directly after "stations". The order matters, because the last test
    // would accept any '[' that comes after the word.
    size_t open = BracketAfter(reply, L"\"hits\"");
    if (open == std::wstring_view::npos) {
        const size_t stations = reply.find(L"\"stations\"");
        if (stations != std::wstring_view::npos) {
            open = BracketAfter(reply, L"\"results\"", stations);
            if (open == std::wstring_view::npos) open = BracketAfter(reply, L"\"stations\"");
        }
    }
    if (open == std::wstring_view::npos) return out;
    ForEachJsonObject(JsonArrayText(reply, open), [&](std::wstring_view object) {
        StationSearchResult r;
        r.name = JsonGetString(object, L"name");
        if (r.name.empty()) r.name = JsonGetString(object, L"description");
        r.stationId = CleanIheartStationId(JsonGetValue(object, L"id"));
        r.info = JsonGetString(object, L"city");
        const std::wstring state = JsonGetString(object, L"state");
        // City "Austin" and state "TX" give "Austin, TX"; a state without a city stands alone,
        // with no comma.
        if (!state.empty()) r.info += (r.info.empty() ? L"" : L", ") + state;
        const std::wstring callLetters = JsonGetString(object, L"callLetters");
        // Call letters are put in front unless the name already holds them, so they are not read
        // out twice. The comparison is case-sensitive.
        if (!callLetters.empty() && r.name.find(callLetters) == std::wstring::npos)
            r.name = callLetters + L" - " + r.name;
        r.kind = IheartId;
        if (!r.name.empty() && !r.stationId.empty()) out.push_back(std::move(r));
    });
    return out;
}
