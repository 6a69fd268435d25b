// The Data API search request and reply. No Win32.
#include "youtube/data_api_reply.h"

#include <algorithm>

#include "common/text_conversion.h"

// Builds the search request path and turns the JSON reply into result rows. UrlEncode guards each
// variable part of the path, so a query cannot break out of its parameter. ReadDataApiReply scans
// forward from one video id to the next without parsing the JSON structure; its token feeds
// DataApiSearchPath for the next page, while rows accumulate in the caller's vector.
std::wstring UrlEncode(const std::wstring& text) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring out;
    // The unsigned type matters: a signed byte above 0x7F would give a negative index into kHex.
    // "é" is the bytes C3 A9 and becomes "%C3%A9".
    for (unsigned char byte : WideToUtf8(text)) {
        bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                    byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (keep) {
            out += static_cast<wchar_t>(byte);
        } else {
            out += L'%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

std::wstring DataApiSearchPath(const std::wstring& query, const std::wstring& apiKey, const std::wstring& pageToken) {
    std::wstring path = L"/youtube/v3/search?part=snippet&type=video&maxResults=25&q=" + UrlEncode(query) +
                        L"&key=" + UrlEncode(apiKey);
    if (!pageToken.empty()) path += L"&pageToken=" + UrlEncode(pageToken);
    return path;
}

bool ReadDataApiReply(const std::wstring& body, std::vector<YouTubeResult>& results, std::wstring& nextToken) {
    if (body.empty()) return false;
    // Replaced before the items are looked for, so a reply without "items" still overwrites the
    // caller's token.
    nextToken = ExtractJsonString(body, L"nextPageToken");
    const std::wstring_view text = body;
    size_t at = text.find(L"\"items\"");
    if (at == std::wstring_view::npos) return false;
    for (;;) {
        size_t v = text.find(L"\"videoId\"", at);
        if (v == std::wstring_view::npos) break;
        YouTubeResult row;
        row.videoId = ExtractJsonString(text.substr(v, 500), L"videoId");
        // The item's snippet: within 1000 characters of its id, never past the body.
        size_t windowEnd = std::min(text.size(), v + 1000);
        size_t snippet = text.substr(0, windowEnd).find(L"\"snippet\"", v + 1);
        if (snippet != std::wstring_view::npos && snippet < windowEnd) {
            std::wstring_view part = text.substr(snippet, windowEnd - snippet);
            row.title = ExtractJsonString(part, L"title");
            row.channel = ExtractJsonString(part, L"channelTitle");
        }
        if (!row.videoId.empty() && !row.title.empty()) results.push_back(std::move(row));
        // Moves past the quoted key, which is 9 characters long, so the same id is not found
        // again.
        at = v + 10;
    }
    // Rows from earlier pages count too, so a page that adds none still gives true when the vector
    // was already filled.
    return !results.empty();
}
