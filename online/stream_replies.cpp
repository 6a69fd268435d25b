/*
 * Turns the text of PLS and M3U playlists and of iHeart replies into stream addresses. Both
 * playlist readers try the numbered PLS entries first and fall back to scanning the lines, and
 * IsHttpAddress decides in either case what counts as an address. They do not recognise HLS
 * themselves, so IsHlsPlaylistText has to be asked first. The iHeart readers cut the reply down to
 * its "streams" part and look up the keys of one table, whose row order is the order of
 * preference.
 */
#include "online/stream_replies.h"

#include "common/text_conversion.h"
#include "online/station_replies.h"
#include "online/text_extract.h"

namespace {

// Works byte for byte and changes only A to Z, so the copy keeps the length of the text: an offset
// found in the copy is valid in the original, which PlsValue relies on. Bytes of multi-byte UTF-8
// characters stay as they are.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Cuts the end first, then the start; a text of nothing but blanks gives an empty view. The result
// points into the caller's text and must not outlive it.
std::string_view TrimBlanks(std::string_view text, const char* leading, const char* trailing) {
    const size_t last = text.find_last_not_of(trailing);
    text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
    const size_t first = text.find_first_not_of(leading);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// The value of the first `key` (lower case, "=" included) of a PLS text: up
// to the line end, trailing then leading spaces and tabs removed. Empty when
// the key is missing.
std::string PlsValue(const std::string& text, const std::string& lower, const std::string& key) {
    // The "=" in the key keeps "file1=" from matching "file10=".
    const size_t at = lower.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    const size_t end = text.find_first_of("\r\n", start);
    const std::string_view value(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
    return std::string(TrimBlanks(value, " \t", " \t"));
}

// The marker itself is 10 characters long, so a shorter text cannot contain it.
bool IsPls(const std::string& text, const std::string& lower) {
    return text.size() >= 10 && lower.find("[playlist]") != std::string::npos;
}

// The lines of a text split at LF, leading spaces and tabs and trailing
// spaces, tabs and CRs removed, empty ones left out.
std::vector<std::string_view> PlaylistLines(const std::string& text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // The start may equal the size: that last round sees an empty line, drops it and ends the
    // loop. For "a\nb" the starts are 0 and 2, and 4 ends it. The views point into the text, which
    // must stay alive while they are used.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line = TrimBlanks(std::string_view(text).substr(start, end - start), " \t", " \t\r");
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// A line that names a stream: it begins with "http" and is an http(s) address.
bool IsAddressLine(std::string_view line, std::wstring& address) {
    // The cheap prefix test spares most lines the conversion. It is case-sensitive, so a line
    // beginning with "HTTP" is refused.
    if (line.size() < 4 || line.substr(0, 4) != "http") return false;
    address = Utf8ToWide(std::string(line));
    return IsHttpAddress(address);
}

}  // namespace

bool IsPlaylistUrl(const std::wstring& url) {
    // Without a '?' find gives npos and substr keeps the whole address.
    std::wstring path = url.substr(0, url.find(L'?'));
    for (wchar_t& c : path)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    auto endsWith = [&](std::wstring_view end) {
        // The + 1 asks for at least one character before the ending, so ".m3u" alone is no
        // playlist address.
        return path.size() >= end.size() + 1 && path.compare(path.size() - end.size(), end.size(), end) == 0;
    };
    return endsWith(L".m3u") || endsWith(L".pls") || endsWith(L".m3u8");
}

bool IsHlsPlaylistText(std::string_view text) {
    // The mark would otherwise hide "#EXTM3U" from the test at the start of the text. On a shorter
    // text substr just returns what there is.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (text.substr(0, 7) != "#EXTM3U") return false;
    // Plain M3U lists carry #EXTINF lines too, so these count as HLS segments only together with a
    // target duration.
    return text.find("#EXT-X-STREAM-INF") != std::string_view::npos ||
           (text.find("#EXTINF") != std::string_view::npos && text.find("#EXT-X-TARGETDURATION") != std::string_view::npos);
}

std::wstring ParseFirstStreamUrl(const std::string& text) {
    const std::string lower = LowerAscii(text);
    if (text.size() >= 10 && lower.find("[playlist]") != std::string::npos && lower.find("file1=") != std::string::npos) {
        // Only File1 is tried here. When it is no http(s) address the line scan below takes over,
        // and it passes over lines such as "File2=http..." because they do not begin with "http".
        const std::wstring value = Utf8ToWide(PlsValue(text, lower, "file1="));
        if (IsHttpAddress(value)) return value;
    }
    for (std::string_view line : PlaylistLines(text)) {
        // Reading line[0] needs no size check, since PlaylistLines leaves out empty lines.
        if (line[0] == '#') continue;
        std::wstring address;
        if (IsAddressLine(line, address)) return address;
    }
    return {};
}

std::vector<StreamOption> ParsePlaylistEntries(const std::string& text) {
    std::vector<StreamOption> options;
    const std::string lower = LowerAscii(text);
    if (IsPls(text, lower)) {
        // A gap does not end the loop, and a default title keeps the entry's own number: with only
        // File1 and File3 present and untitled, the labels are "Stream 1" and "Stream 3".
        for (int n = 1; n <= 20; ++n) {
            const std::string number = std::to_string(n);
            const std::wstring url = Utf8ToWide(PlsValue(text, lower, "file" + number + "="));
            if (!IsHttpAddress(url)) continue;
            std::wstring title = Utf8ToWide(PlsValue(text, lower, "title" + number + "="));
            if (title.empty()) title = L"Stream " + std::to_wstring(n);
            options.push_back({url, title});
        }
    }
    // A PLS text without a usable entry goes on to the line scan, like an M3U text.
    if (!options.empty()) return options;
    std::string pendingTitle;
    int count = 1;
    for (std::string_view line : PlaylistLines(text)) {
        if (line.size() >= 8 && line.substr(0, 8) == "#EXTINF:") {
            // The title starts after the first comma, so later commas stay in it:
            // "#EXTINF:-1,Artist, Song" gives "Artist, Song".
            const size_t comma = line.find(',');
            if (comma != std::string_view::npos && comma + 1 < line.size()) pendingTitle = line.substr(comma + 1);
            continue;
        }
        if (line[0] == '#') continue;
        std::wstring address;
        if (!IsAddressLine(line, address)) continue;
        // The count includes titled entries: an untitled address after one titled one becomes
        // "Stream 2".
        std::wstring label = pendingTitle.empty() ? L"Stream " + std::to_wstring(count) : Utf8ToWide(pendingTitle);
        options.push_back({address, label});
        // A title belongs to one address only; the next one needs its own #EXTINF.
        pendingTitle.clear();
        ++count;
    }
    return options;
}

namespace {

struct IheartStreamKey {
    const wchar_t* key;
    const wchar_t* label;
};
// IheartBestStreamIn takes the first usable row, so a row inserted among the first four changes
// which address is preferred. When two keys hold the same address, the label of the earlier row is
// kept.
const IheartStreamKey kIheartStreams[] = {
    {L"shoutcast_stream", L"Shoutcast"},
    {L"secure_shoutcast_stream", L"Shoutcast (Secure)"},
    {L"pls_stream", L"PLS"},
    {L"hls_stream", L"HLS"},
    {L"stw_stream", L"STW"},
    {L"flv_stream", L"FLV"},
    {L"secure_pls_stream", L"PLS (Secure)"},
    {L"secure_hls_stream", L"HLS (Secure)"},
};
constexpr size_t kPreferredIheartStreams = 4;  // the first four rows, in order

// The reply from its "streams" key on; empty when it is too short or has none.
std::wstring_view IheartStreamPart(std::wstring_view reply) {
    // The key with its quotes takes 9 characters.
    if (reply.size() < 9) return {};
    const size_t at = reply.find(L"\"streams\"");
    return at == std::wstring_view::npos ? std::wstring_view() : reply.substr(at);
}

}  // namespace

std::wstring IheartBestStreamIn(std::wstring_view reply) {
    const std::wstring_view streams = IheartStreamPart(reply);
    if (streams.empty()) return {};
    for (size_t i = 0; i < kPreferredIheartStreams; ++i) {
        // JsonGetString looks for the key with its quotes, so "pls_stream" does not match inside
        // "secure_pls_stream".
        std::wstring url = JsonGetString(streams, kIheartStreams[i].key);
        if (IsHttpAddress(url)) return url;
    }
    return {};
}

std::vector<StreamOption> IheartStreamOptionsIn(std::wstring_view reply) {
    std::vector<StreamOption> options;
    const std::wstring_view streams = IheartStreamPart(reply);
    if (streams.empty()) return options;
    for (const IheartStreamKey& row : kIheartStreams) {
        std::wstring url = JsonGetString(streams, row.key);
        if (!IsHttpAddress(url)) continue;
        bool repeated = false;
        for (const StreamOption& o : options) repeated = repeated || o.url == url;
        if (!repeated) options.push_back({url, row.label});
    }
    return options;
}
