#include "online/podcast_search.h"

#include <algorithm>

#include "online/url_encode.h"

namespace {

constexpr size_t npos = std::wstring::npos;
constexpr size_t kBefore = 500, kAfter = 1000;

struct Span {
    size_t begin, end;  // '{' .. '}' inclusive; end = the text's end when unclosed
};

// Every object of the reply: braces inside strings do not count.
std::vector<Span> ObjectSpans(const std::wstring& text) {
    std::vector<Span> spans;
    std::vector<size_t> open;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (inString) {
            if (c == L'\\') ++i;
            else if (c == L'"') inString = false;
        } else if (c == L'"') {
            inString = true;
        } else if (c == L'{') {
            open.push_back(i);
        } else if (c == L'}' && !open.empty()) {
            spans.push_back({open.back(), i});
            open.pop_back();
        }
    }
    for (size_t start : open) spans.push_back({start, text.size() - 1});
    return spans;
}

// The quoted value after `"key"` within [from, to): the first ":" after the
// key, then the next two double quotes.
std::wstring ValueIn(const std::wstring& text, size_t from, size_t to, std::wstring_view key) {
    std::wstring_view window(text);
    window = window.substr(from, to - from);
    const size_t at = window.find(key);
    if (at == npos) return {};
    const size_t colon = window.find(L':', at);
    if (colon == npos) return {};
    const size_t open = window.find(L'"', colon);
    if (open == npos) return {};
    const size_t close = window.find(L'"', open + 1);
    if (close == npos) return {};
    return std::wstring(window.substr(open + 1, close - open - 1));
}

} // namespace

std::vector<PodcastSearchResult> ParseItunesResults(const std::wstring& reply) {
    std::vector<PodcastSearchResult> results;
    std::vector<Span> spans = ObjectSpans(reply);
    std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.begin < y.begin; });
    std::vector<Span> around;  // the objects open at the scan position, outermost first
    size_t next = 0;
    const std::wstring key = L"\"collectionName\"";
    for (size_t a = reply.find(key); a != npos; a = reply.find(key, a + 1)) {
        for (; next < spans.size() && spans[next].begin < a; ++next) {
            while (!around.empty() && around.back().end < spans[next].begin) around.pop_back();
            around.push_back(spans[next]);
        }
        while (!around.empty() && around.back().end < a) around.pop_back();
        // The innermost object around the name bounds the window, so a short
        // result never takes a neighbour's fields.
        const size_t begin = around.empty() ? 0 : around.back().begin;
        const size_t end = around.empty() ? reply.size() : around.back().end + 1;
        const size_t from = std::max(begin, a >= kBefore ? a - kBefore : 0);
        const size_t to = std::min(end, a + kAfter);

        PodcastSearchResult result;
        result.name = ValueIn(reply, a, to, key);
        result.feedUrl = ValueIn(reply, from, to, L"\"feedUrl\"");
        result.artist = ValueIn(reply, from, to, L"\"artistName\"");
        if (!result.name.empty() && !result.feedUrl.empty()) results.push_back(std::move(result));
    }
    return results;
}

std::wstring ItunesSearchAddress(const std::wstring& base, const std::wstring& term) {
    return base + L"/search?term=" + UrlEncodeQuery(term) + L"&media=podcast&limit=25";
}
