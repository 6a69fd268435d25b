// Feed, chapter and description text rules. Every search is a plain,
// case-sensitive substring search; the first occurrence wins. A feed's
// elements are looked for outside CDATA sections.
#include "online/podcast_feed.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <initializer_list>

#include "common/edit_field_text.h"
#include "common/text_rewrite.h"
#include "online/html_entities.h"

namespace {

constexpr size_t npos = std::wstring::npos;

struct Entity {
    const wchar_t* name;
    const wchar_t* text;
};

// Each entity in a pass of its own, in this order.
std::wstring DecodeInTurn(std::wstring text, std::initializer_list<Entity> entities) {
    for (const Entity& entity : entities) text = ReplaceAll(text, entity.name, entity.text);
    return text;
}

// Removes every complete tag, then decodes &nbsp; and the five XML entities
// one after another (so "&amp;lt;" ends as "<", "&amp;nbsp;" as "&nbsp;").
std::wstring StripTagsAndCommonEntities(std::wstring_view html) {
    return DecodeInTurn(RemoveTags(html), {{L"&nbsp;", L" "}, {L"&amp;", L"&"}, {L"&quot;", L"\""},
                                           {L"&apos;", L"'"}, {L"&lt;", L"<"}, {L"&gt;", L">"}});
}

std::wstring DecodeXmlEntities(std::wstring_view text) {
    return DecodeInTurn(std::wstring(text), {{L"&amp;", L"&"}, {L"&lt;", L"<"}, {L"&gt;", L">"}, {L"&quot;", L"\""},
                                             {L"&apos;", L"'"}});
}

// "&#233;", "&#xE9;" and "&#x1F600;": values 1..0x10FFFF with their ";"
// within 11 characters of the "&" (room for a few leading zeros); a value
// beyond 0xFFFF becomes its two surrogates. The character a reference
// stands for is looked at again, so "&#38;#233;" ends as U+00E9. One pass,
// compacting the text as ReplaceAll does.
std::wstring DecodeNumericReferences(std::wstring text) {
    size_t write = 0, read = 0;
    const size_t end = text.size();
    while (read < end) {
        if (text[read] == L'&' && read + 1 < end && text[read + 1] == L'#') {
            const size_t window = std::min<size_t>(end, read + 12);
            size_t semi = read + 2;
            while (semi < window && text[semi] != L';') ++semi;
            if (semi < window) {
                const std::wstring digits = text.substr(read + 2, semi - read - 2);
                long value = 0;
                if (!digits.empty() && (digits[0] == L'x' || digits[0] == L'X'))
                    value = std::wcstol(digits.c_str() + 1, nullptr, 16);
                else
                    value = std::wcstol(digits.c_str(), nullptr, 10);
                if (value >= 1 && value <= 0xFFFF) {
                    read = semi;
                    text[read] = static_cast<wchar_t>(value);
                    continue;
                }
                // At least "&#65536;": the pair fits where the reference was.
                if (value > 0xFFFF && value <= 0x10FFFF) {
                    const long offset = value - 0x10000;
                    read = semi - 1;
                    text[read] = static_cast<wchar_t>(0xD800 + (offset >> 10));
                    text[semi] = static_cast<wchar_t>(0xDC00 + (offset & 0x3FF));
                    continue;
                }
            }
        }
        text[write++] = text[read++];
    }
    text.resize(write);
    return text;
}

// Finds markup outside CDATA sections, whose content is only text. An
// opener with no "]]>" after it starts no section: the rest of the text is
// read as it stands. Searches that each start at or after the previous
// result walk the text once.
class MarkupFinder {
public:
    explicit MarkupFinder(std::wstring_view text) : text_(text) {}

    size_t Find(std::wstring_view pattern, size_t from) {
        size_t found = text_.find(pattern, from);
        while (found != npos) {
            // An opener that starts before the match.
            const size_t open = text_.substr(0, found).find(kOpen, from);
            if (open == npos || open >= unclosed_) return found;
            const size_t close = text_.find(kClose, open + kOpen.size());
            if (close == npos) {
                unclosed_ = open;
                return found;
            }
            from = close + kClose.size();
            if (found < from) found = text_.find(pattern, from);
        }
        return npos;
    }

private:
    static constexpr std::wstring_view kOpen = L"<![CDATA[", kClose = L"]]>";
    std::wstring_view text_;
    size_t unclosed_ = npos;  // the first opener without a close
};

// The quoted value that starts after `pattern` (which ends with its quote).
std::wstring QuotedAfter(const std::wstring& text, size_t from, std::wstring_view pattern, wchar_t quote) {
    const size_t at = text.find(pattern, from);
    if (at == npos) return {};
    const size_t start = at + pattern.size();
    const size_t end = text.find(quote, start);
    if (end == npos) return {};
    return text.substr(start, end - start);
}

// An attribute value holding an address: XML escapes such as "&amp;" in a
// query stand for their characters.
std::wstring AddressAttribute(const std::wstring& value) { return DecodeXmlEntities(value); }

// Reads an integer as "%d" does: blanks, a sign, at least one digit;
// saturated. False when no digit follows.
bool ScanInt(const std::wstring& text, size_t* pos, long long* value) {
    size_t p = *pos;
    while (p < text.size() && std::iswspace(text[p])) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == L'+' || text[p] == L'-')) negative = text[p++] == L'-';
    if (p >= text.size() || text[p] < L'0' || text[p] > L'9') return false;
    long long n = 0;
    while (p < text.size() && text[p] >= L'0' && text[p] <= L'9') {
        if (n < 1000000000000LL) n = n * 10 + (text[p] - L'0');
        ++p;
    }
    *value = negative ? -n : n;
    *pos = p;
    return true;
}

int32_t ClampToInt32(long long value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace

bool IsHttpAddress(const std::wstring& text) {
    auto startsWith = [&](const wchar_t* prefix) {
        const size_t n = std::wcslen(prefix);
        if (text.size() <= n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::towlower(text[i]) != prefix[i]) return false;
        return true;
    };
    return startsWith(L"http://") || startsWith(L"https://");
}

std::wstring XmlTagText(const std::wstring& text, const std::wstring& tag) {
    MarkupFinder finder(text);
    const size_t open = finder.Find(L"<" + tag, 0);
    if (open == npos) return {};
    const size_t gt = text.find(L'>', open);
    if (gt == npos) return {};
    const size_t close = finder.Find(L"</" + tag + L">", gt + 1);
    if (close == npos) return {};
    std::wstring content = text.substr(gt + 1, close - gt - 1);
    if (content.size() > 8) {
        const size_t cdata = content.find(L"<![CDATA[");
        const size_t end = content.rfind(L"]]>");
        if (cdata != npos && end != npos && end >= cdata + 9) content = content.substr(cdata + 9, end - cdata - 9);
    }
    // Every reference starts with "&": most titles and dates have none, and
    // a feed of 100 000 items spent most of its reading in these passes.
    if (content.find(L'&') == npos) return content;
    content = DecodeHtmlNamedCharacters(ReplaceAll(DecodeXmlEntities(content), L"&nbsp;", L" "));
    return DecodeNumericReferences(std::move(content));
}

std::wstring FindEnclosureUrl(const std::wstring& itemText) {
    if (itemText.size() < 10) return {};
    const size_t enclosure = MarkupFinder(itemText).Find(L"<enclosure", 0);
    if (enclosure == npos) return {};
    if (itemText.find(L"url=\"", enclosure) != npos) return QuotedAfter(itemText, enclosure, L"url=\"", L'"');
    return QuotedAfter(itemText, enclosure, L"url='", L'\'');
}

std::wstring XmlAttributeValue(const std::wstring& text, const std::wstring& name) {
    if (text.find(name + L"=\"") != npos) return QuotedAfter(text, 0, name + L"=\"", L'"');
    return QuotedAfter(text, 0, name + L"='", L'\'');
}

int32_t ParseDurationSeconds(const std::wstring& text) {
    if (text.empty()) return 0;
    long long a = 0, b = 0, c = 0;
    size_t p = 0;
    if (text.find(L':') == npos) return ScanInt(text, &p, &a) ? ClampToInt32(a) : 0;
    if (!ScanInt(text, &p, &a) || p >= text.size() || text[p] != L':') return 0;
    ++p;
    if (!ScanInt(text, &p, &b)) return 0;
    if (p < text.size() && text[p] == L':') {
        ++p;
        if (ScanInt(text, &p, &c)) return ClampToInt32(a * 3600 + b * 60 + c);
    }
    return ClampToInt32(a * 60 + b);
}

bool ParseFeedText(const std::wstring& text, std::wstring* channelTitle, std::vector<PodcastEpisode>* episodes,
                   FetchReport* report) {
    MarkupFinder channelFinder(text);
    const size_t channel = channelFinder.Find(L"<channel", 0);
    if (channel != npos) {
        const size_t firstItem = channelFinder.Find(L"<item", channel);
        const size_t channelEnd = channelFinder.Find(L"</channel>", channel);
        if (channelEnd != npos && firstItem < channelEnd && channelTitle)
            *channelTitle = XmlTagText(text.substr(channel + 8, firstItem - channel - 8), L"title");
    }

    int32_t itemTags = 0;
    size_t before = episodes->size();
    MarkupFinder finder(text);
    for (size_t p = 0;;) {
        const size_t start = finder.Find(L"<item", p);
        if (start == npos) break;
        ++itemTags;
        const size_t end = finder.Find(L"</item>", start);
        if (end == npos) break;
        const std::wstring item = text.substr(start, end + 7 - start);
        p = end;

        PodcastEpisode episode;
        episode.title = XmlTagText(item, L"title");
        episode.description = XmlTagText(item, L"description");
        episode.pubDate = XmlTagText(item, L"pubDate");
        episode.guid = XmlTagText(item, L"guid");
        episode.audioUrl = AddressAttribute(FindEnclosureUrl(item));
        // Only web addresses play or download: a file path or another scheme
        // in a feed is never opened.
        if (!IsHttpAddress(episode.audioUrl)) episode.audioUrl.clear();
        episode.durationSeconds = ParseDurationSeconds(XmlTagText(item, L"itunes:duration"));
        if (item.size() > 16) {
            const size_t chapters = MarkupFinder(item).Find(L"<podcast:chapters", 0);
            if (chapters != npos) episode.chaptersUrl = AddressAttribute(QuotedAfter(item, chapters, L"url=\"", L'"'));
        }
        if (!episode.title.empty() && !episode.audioUrl.empty()) episodes->push_back(std::move(episode));
    }
    const int32_t extracted = static_cast<int32_t>(episodes->size() - before);
    if (report) {
        report->itemTagCount = itemTags;
        report->episodesExtracted = extracted;
    }
    return extracted > 0;
}

std::wstring HtmlToText(const std::wstring& html) {
    std::wstring text = ReplaceTagsStartingWith(html, L"<br", L"\n");
    text = ReplaceAll(text, L"</p>", L"\n\n");
    text = ReplaceAll(text, L"</div>", L"\n");
    text = ReplaceAll(StripTagsAndCommonEntities(text), L"&#39;", L"'");
    text = ReplaceAll(text, L"\n\n\n", L"\n\n");
    std::wstring out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out.push_back(L'\r');
        out.push_back(text[i]);
    }
    return out;
}

std::wstring DescriptionFieldText(const std::wstring& html) {
    return html.empty() ? std::wstring() : EditFieldText(HtmlToText(html));
}

bool ParseChaptersText(const std::wstring& json, std::vector<PodcastChapter>* chapters) {
    chapters->clear();
    if (json.size() <= 9) return false;
    const size_t key = json.find(L"\"chapters\"");
    if (key == npos) return false;
    const size_t bracket = json.find(L'[', key);
    if (bracket == npos) return false;

    std::vector<std::wstring> objects;
    long depth = 0;
    size_t start = npos;
    for (size_t i = bracket; i < json.size(); ++i) {
        const wchar_t c = json[i];
        if (c == L'{') {
            if (depth == 0) start = i;
            ++depth;
        } else if (c == L'}') {
            if (depth == 1 && start != npos) {
                objects.push_back(json.substr(start, i - start + 1));
                start = npos;
            }
            --depth;
        } else if (c == L']' && depth == 0) {
            break;
        }
    }

    for (const std::wstring& object : objects) {
        PodcastChapter chapter;
        size_t at = object.size() >= 11 ? object.find(L"\"startTime\"") : npos;
        if (at != npos) {
            const size_t colon = object.find(L':', at);
            if (colon != npos) chapter.start = std::wcstod(object.c_str() + colon + 1, nullptr);
        }
        // Sorting needs comparable numbers; a start before the item is its start.
        if (!std::isfinite(chapter.start) || chapter.start < 0) chapter.start = 0;
        at = object.size() > 6 ? object.find(L"\"title\"") : npos;
        if (at != npos) {
            const size_t colon = object.find(L':', at);
            const size_t open = colon == npos ? npos : object.find(L'"', colon);
            if (open != npos) {
                size_t close = open + 1;
                while (close < object.size() && !(object[close] == L'"' && object[close - 1] != L'\\')) ++close;
                if (close < object.size()) chapter.title = object.substr(open + 1, close - open - 1);
            }
        }
        chapters->push_back(std::move(chapter));
    }
    std::stable_sort(chapters->begin(), chapters->end(),
                     [](const PodcastChapter& a, const PodcastChapter& b) { return a.start < b.start; });
    return !chapters->empty();
}

std::wstring UrlFileExtension(const std::wstring& url) {
    const std::wstring path = url.substr(0, url.find_first_of(L"?#"));
    const size_t dot = path.rfind(L'.');
    const size_t slash = path.rfind(L'/');
    if (dot == npos || slash == npos || dot < slash) return L".mp3";
    const std::wstring extension = path.substr(dot);
    // Only the types an episode may be: whatever else a feed names (.msc,
    // .chm, .scf and every other type Windows might open by running
    // something) is saved as .mp3.
    // Every type the player itself plays is among them.
    static const wchar_t* const kMediaTypes[] = {
        L".mp3",  L".m4a",  L".m4b", L".m4r",  L".aac",  L".ogg",  L".oga", L".opus", L".flac", L".wav",
        L".wma",  L".aif",  L".aiff", L".mka", L".mp1",  L".mp2",  L".mpga", L".amr", L".spx",  L".ape",
        L".wv",   L".alac", L".caf", L".ac3",  L".dff",  L".dsf",  L".mid", L".midi", L".rmi",  L".kar",
        L".mod",  L".s3m",  L".xm",  L".it",   L".mtm",  L".umx",  L".mp4", L".m4v",  L".mov",  L".mkv",
        L".webm", L".avi",  L".wmv", L".mpg",  L".mpeg", L".3gp",  L".ogv", L".flv",  L".ts",   L".m2ts",
        L".vob",  L".divx", L".rmvb"};
    std::wstring lower = extension;
    for (wchar_t& c : lower) c = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    for (const wchar_t* media : kMediaTypes)
        if (lower == media) return extension;
    return L".mp3";
}

std::wstring EpisodeListLine(const PodcastEpisode& episode) {
    std::wstring line = episode.title;
    const size_t comma = episode.pubDate.find(L',');
    if (comma != npos && comma + 12 < episode.pubDate.size()) line += L" (" + episode.pubDate.substr(comma + 2, 11) + L")";
    if (episode.description.empty()) return line;

    std::wstring snippet = StripTagsAndCommonEntities(episode.description);
    const size_t first = snippet.find_first_not_of(L" \n\r\t");
    snippet.erase(0, first == npos ? snippet.size() : first);
    if (snippet.size() > 150) snippet = snippet.substr(0, 147) + L"...";
    if (!snippet.empty()) line += L" - " + snippet;
    return line;
}
