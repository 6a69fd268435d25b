#pragma once
// What goes onto a yt-dlp command line and what comes back from it: the
// cleaning of queries, ids and titles, the command lines themselves, the
// watch and playlist addresses, and the reading of yt-dlp's one-JSON-object-
// per-line output. Plain text work: no Win32, any thread.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// One row of a search result or playlist listing. A stored row always has a
// video id and a title; channel and duration may be empty. Rows are compared
// only by video id.
struct YouTubeResult {
    std::wstring videoId;
    std::wstring title;
    std::wstring channel;
    std::wstring duration;  // as the source gives it, e.g. "3:05"
};

// The video service's web host, for watch and playlist pages.
inline constexpr wchar_t kYouTubeWebHost[] = L"www.youtube.com";

// Removes the seven characters " % & < > ^ | that could leave a quoted
// argument or be expanded by a shell; everything else stays in order.
std::wstring SanitizeYtdlpArgument(const std::wstring& text);

// A file name from a title: the nine characters " * / : < > ? \ | become
// blanks, control characters go, blanks are trimmed, at most 150 characters
// stay (never half a surrogate pair), and an empty result is "video".
std::wstring SanitizeFileName(const std::wstring& title);

// True for a text that may become part of a cache file name: 1 to 64 of
// A-Z, a-z, 0-9, "_" and "-". Anything else (separators, "..", ":") would
// name a file outside the cache folder.
bool IsSafeVideoId(const std::wstring& id);

// yt-dlp expands "%(...)" fields in its -o template: a literal "%" of a
// title or folder is written "%%".
std::wstring EscapeOutputTemplate(const std::wstring& text);

// `text` in double quotes for a command line. The text holds no quote; a
// run of backslashes at its end is doubled so that it cannot escape the
// closing quote.
std::wstring QuoteYtdlpArgument(const std::wstring& text);

// The string value of the first occurrence of "key" (quoted) in `text`;
// empty when there is none or the value is not a string. Only \n (to a
// blank) and \" are unescaped; the value runs to the end of the text when
// its closing quote is missing.
std::wstring ExtractJsonString(std::wstring_view text, std::wstring_view key);
// ExtractJsonString of the first key in `keys` that gives a non-empty value.
std::wstring ExtractFirstJsonString(std::wstring_view text, std::initializer_list<std::wstring_view> keys);

// Appends one row per output line that begins with "{" and carries an id and
// a title, in output order (duplicates kept). Warnings and errors that share
// the pipe are skipped.
void ReadYtdlpJsonLines(std::wstring_view output, std::vector<YouTubeResult>& results);

// "https://www.youtube.com/watch?v=" + SanitizeYtdlpArgument(id).
std::wstring MakeWatchUrl(const std::wstring& id);
// "https://www.youtube.com/playlist?list=" + SanitizeYtdlpArgument(id).
std::wstring MakePlaylistUrl(const std::wstring& id);

// Command lines (the arguments after the program path).
// --flat-playlist --dump-json "ytsearch<count>:<query>"; the query sanitised.
std::wstring YtdlpSearchArguments(const std::wstring& query, int count);
// --flat-playlist --dump-json "<playlist page>".
std::wstring YtdlpPlaylistArguments(const std::wstring& playlistId);

enum class YtdlpDownloadKind {
    Cache,    // into the cache, overwriting
    Refresh,  // a newer cache copy, never overwriting
    User,     // into the Downloads folder, never overwriting
};
// -f "<format>" --no-playlist ... -o "<template>" "<watch address>", with the
// options of the kind in their fixed order. `outputTemplate` is used as
// given (already escaped and ending in ".%(ext)s").
std::wstring YtdlpDownloadArguments(YtdlpDownloadKind kind, const std::wstring& outputTemplate,
                                    const std::wstring& watchUrl);
