// Cleaning, command lines and output reading for yt-dlp. No Win32.
#include "youtube/ytdlp_output.h"

#include <cwctype>

namespace {

// Builds yt-dlp command lines and reads its JSON lines, all as string work without shared state.
// Queries and ids are first stripped of quotes and shell characters, then quoted as part of one
// whole argument; a download's template and address are quoted as given. Output is searched for
// keys line by line rather than parsed, and a line becomes a row only if it yields both an id and
// a title.
constexpr std::wstring_view kFormatSelector = L"bestaudio[ext=m4a]/bestaudio[acodec=aac]/140";

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Into a new string, left to right: replacing in place would shift the rest
// of the text at every match.
void ReplaceAll(std::wstring& text, std::wstring_view from, std::wstring_view to) {
    std::wstring out;
    out.reserve(text.size());
    size_t done = 0;
    // The search resumes behind each match in the source text, so inserted text is never matched
    // again and "%" to "%%" comes to an end. `from` must not be empty: it would match at the same
    // place forever.
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, done)) {
        out.append(text, done, at - done);
        out += to;
        done = at + from.size();
    }
    out.append(text, done, std::wstring::npos);
    text.swap(out);
}

}  // namespace

std::wstring SanitizeYtdlpArgument(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        // Dropped, not replaced by a blank: a"b&c becomes abc. Backslashes stay;
        // QuoteYtdlpArgument deals with those at the end.
        if (c == L'"' || c == L'%' || c == L'&' || c == L'<' || c == L'>' || c == L'^' || c == L'|') continue;
        out += c;
    }
    return out;
}

std::wstring SanitizeFileName(const std::wstring& title) {
    std::wstring out;
    out.reserve(title.size());
    for (wchar_t c : title) {
        // Control characters leave no blank behind, so a tab between two words joins them.
        if (c < 0x20) continue;
        switch (c) {
        case L'"': case L'*': case L'/': case L':': case L'<': case L'>': case L'?': case L'\\': case L'|':
            // One blank for each character, and inner runs are kept: "AC/DC: Live" becomes "AC DC
            // Live" with two blanks before "Live".
            out += L' ';
            break;
        default: out += c; break;
        }
    }
    size_t begin = 0;
    while (begin < out.size() && std::iswspace(out[begin])) ++begin;
    size_t end = out.size();
    while (end > begin && std::iswspace(out[end - 1])) --end;
    out = out.substr(begin, end - begin);
    if (out.size() > 150) {
        size_t keep = 150;
        // Half a pair would not survive the conversion to UTF-8: yt-dlp would
        // write another name than the one looked for afterwards.
        if (IsHighSurrogate(out[keep - 1])) --keep;
        out.resize(keep);
    }
    if (out.empty()) out = L"video";
    return out;
}

bool IsSafeVideoId(const std::wstring& id) {
    if (id.empty() || id.size() > 64) return false;
    for (wchar_t c : id) {
        // The ranges are spelled out because iswalnum follows the locale and may accept letters
        // beyond ASCII.
        bool ok = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'_' ||
                  c == L'-';
        if (!ok) return false;
    }
    return true;
}

std::wstring EscapeOutputTemplate(const std::wstring& text) {
    std::wstring out = text;
    ReplaceAll(out, L"%", L"%%");
    return out;
}

std::wstring QuoteYtdlpArgument(const std::wstring& text) {
    size_t trailing = 0;
    while (trailing < text.size() && text[text.size() - 1 - trailing] == L'\\') ++trailing;
    std::wstring out = L"\"";
    out += text;
    out.append(trailing, L'\\');
    out += L'"';
    return out;
}

std::wstring ExtractJsonString(std::wstring_view text, std::wstring_view key) {
    std::wstring quoted = L"\"";
    quoted += key;
    quoted += L'"';
    // The quotes are part of the search, so "id" does not match inside "video_id". The first match
    // in text order wins, at whatever nesting depth.
    size_t at = text.find(quoted);
    if (at == std::wstring_view::npos) return std::wstring();
    size_t colon = text.find(L':', at + quoted.size());
    if (colon == std::wstring_view::npos) return std::wstring();
    size_t start = colon + 1;
    while (start < text.size() && std::iswspace(text[start])) ++start;
    // A number or null gives an empty result, which lets ExtractFirstJsonString go on to its next
    // key.
    if (start >= text.size() || text[start] != L'"') return std::wstring();
    ++start;
    // At the first step text[end - 1] is the opening quote, so looking back stays in range and an
    // empty value ends at once.
    size_t end = start;
    while (end < text.size() && !(text[end] == L'"' && text[end - 1] != L'\\')) ++end;
    std::wstring value(text.substr(start, end - start));
    ReplaceAll(value, L"\\n", L" ");
    ReplaceAll(value, L"\\\"", L"\"");
    return value;
}

std::wstring ExtractFirstJsonString(std::wstring_view text, std::initializer_list<std::wstring_view> keys) {
    for (std::wstring_view key : keys) {
        std::wstring value = ExtractJsonString(text, key);
        if (!value.empty()) return value;
    }
    return std::wstring();
}

void ReadYtdlpJsonLines(std::wstring_view output, std::vector<YouTubeResult>& results) {
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find(L'\n', start);
        if (end == std::wstring_view::npos) end = output.size();
        std::wstring_view line = output.substr(start, end - start);
        // Moved on before the checks below, so that a skipped line cannot be read again. After a
        // last line without a newline, start lies past the end and the loop stops.
        start = end + 1;
        if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
        if (line.empty() || line.front() != L'{') continue;
        YouTubeResult row;
        // The keys are in order of preference: a later one is used only when those before it give
        // nothing.
        row.videoId = ExtractFirstJsonString(line, {L"id", L"video_id", L"display_id"});
        row.title = ExtractFirstJsonString(line, {L"title", L"fulltitle"});
        row.channel = ExtractFirstJsonString(line, {L"channel", L"uploader", L"uploader_id", L"channel_id"});
        row.duration = ExtractFirstJsonString(line, {L"duration_string", L"duration"});
        if (!row.videoId.empty() && !row.title.empty()) results.push_back(std::move(row));
    }
}

std::wstring MakeWatchUrl(const std::wstring& id) {
    return std::wstring(L"https://") + kYouTubeWebHost + L"/watch?v=" + SanitizeYtdlpArgument(id);
}

std::wstring MakePlaylistUrl(const std::wstring& id) {
    return std::wstring(L"https://") + kYouTubeWebHost + L"/playlist?list=" + SanitizeYtdlpArgument(id);
}

std::wstring YtdlpSearchArguments(const std::wstring& query, int count) {
    // The prefix and the query form one argument, so a query with blanks stays whole: count 5 and
    // "lofi mix" give "ytsearch5:lofi mix".
    std::wstring term = L"ytsearch" + std::to_wstring(count) + L":" + SanitizeYtdlpArgument(query);
    return L"--flat-playlist --dump-json " + QuoteYtdlpArgument(term);
}

std::wstring YtdlpPlaylistArguments(const std::wstring& playlistId) {
    return L"--flat-playlist --dump-json " + QuoteYtdlpArgument(MakePlaylistUrl(playlistId));
}

std::wstring YtdlpDownloadArguments(YtdlpDownloadKind kind, const std::wstring& outputTemplate,
                                    const std::wstring& watchUrl) {
    // yt-dlp tries the alternatives between the slashes from left to right and takes the first one
    // the video offers.
    std::wstring args = L"-f " + QuoteYtdlpArgument(std::wstring(kFormatSelector)) +
                        L" --no-playlist --no-progress --no-warnings --quiet";
    switch (kind) {
    case YtdlpDownloadKind::Cache: args += L" --embed-chapters"; break;
    case YtdlpDownloadKind::Refresh: args += L" --embed-chapters --no-overwrites"; break;
    case YtdlpDownloadKind::User: args += L" --no-overwrites --embed-chapters"; break;
    }
    // The template is not sanitised, since that would strip the "%" from its fields.
    args += L" -o " + QuoteYtdlpArgument(outputTemplate) + L" " + QuoteYtdlpArgument(watchUrl);
    return args;
}
