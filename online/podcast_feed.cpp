// Feed, chapter and description text rules. Every search is a plain,
// case-sensitive substring search; the first occurrence wins.
#include "online/podcast_feed.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <initializer_list>

#include "common/edit_field_text.h"
#include "common/text_conversion.h"
#include "common/text_rewrite.h"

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

// "&#233;" and "&#xE9;": values 1..65535 within 7 characters of the "&".
// The character a reference stands for is looked at again, so "&#38;#233;"
// ends as U+00E9. One pass, compacting the text as ReplaceAll does.
std::wstring DecodeNumericReferences(std::wstring text) {
    size_t write = 0, read = 0;
    const size_t end = text.size();
    while (read < end) {
        if (text[read] == L'&' && read + 1 < end && text[read + 1] == L'#') {
            const size_t window = std::min<size_t>(end, read + 8);
            size_t semi = read + 2;
            while (semi < window && text[semi] != L';') ++semi;
            if (semi < window) {
                const std::wstring digits = text.substr(read + 2, semi - read - 2);
                long value = 0;
                if (!digits.empty() && (digits[0] == L'x' || digits[0] == L'X'))
                    value = std::wcstol(digits.c_str() + 1, nullptr, 16);
                else
                    value = std::wcstol(digits.c_str(), nullptr, 10);
                if (value >= 1 && value <= 65535) {
                    read = semi;
                    text[read] = static_cast<wchar_t>(value);
                    continue;
                }
            }
        }
        text[write++] = text[read++];
    }
    text.resize(write);
    return text;
}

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

// The encoding named in the XML declaration, in lower case; empty when none.
std::string DeclaredEncoding(const std::string& bytes) {
    if (bytes.compare(0, 5, "<?xml") != 0) return {};
    const size_t end = bytes.find("?>");
    const std::string head = bytes.substr(0, end == std::string::npos ? std::min<size_t>(bytes.size(), 256) : end);
    size_t at = head.find("encoding=");
    if (at == std::string::npos || at + 10 > head.size()) return {};
    const char quote = head[at + 9];
    if (quote != '"' && quote != '\'') return {};
    const size_t close = head.find(quote, at + 10);
    if (close == std::string::npos) return {};
    std::string name = head.substr(at + 10, close - at - 10);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Windows-1252 in 0x80..0x9F; the rest of the byte range is ISO-8859-1.
constexpr wchar_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// ISO-8859-15: Latin-1 but for eight places.
wchar_t Latin9(wchar_t c) {
    switch (c) {
    case 0xA4: return 0x20AC;
    case 0xA6: return 0x0160;
    case 0xA8: return 0x0161;
    case 0xB4: return 0x017D;
    case 0xB8: return 0x017E;
    case 0xBC: return 0x0152;
    case 0xBD: return 0x0153;
    case 0xBE: return 0x0178;
    default: return c;
    }
}

// The system code page of a declared single-byte encoding other than
// Latin-1, Latin-9 and windows-1252 (which have tables here); 0 for none.
unsigned SingleByteCodePage(const std::string& name) {
    struct Named {
        const char* name;
        unsigned codePage;
    };
    static const Named kNames[] = {
        {"iso-8859-2", 28592},  {"latin2", 28592},       {"iso-8859-3", 28593},   {"iso-8859-4", 28594},
        {"iso-8859-5", 28595},  {"iso-8859-6", 28596},   {"iso-8859-7", 28597},   {"iso-8859-8", 28598},
        {"iso-8859-9", 28599},  {"latin5", 28599},       {"iso-8859-13", 28603},  {"windows-1250", 1250},
        {"cp1250", 1250},       {"windows-1251", 1251},  {"cp1251", 1251},        {"windows-1253", 1253},
        {"cp1253", 1253},       {"windows-1254", 1254},  {"cp1254", 1254},        {"windows-1255", 1255},
        {"cp1255", 1255},       {"windows-1256", 1256},  {"cp1256", 1256},        {"windows-1257", 1257},
        {"cp1257", 1257},       {"windows-1258", 1258},  {"cp1258", 1258},        {"koi8-r", 20866},
        {"koi8-u", 21866},      {"ibm866", 866},         {"cp866", 866},          {"windows-874", 874},
    };
    for (const Named& n : kNames)
        if (name == n.name) return n.codePage;
    return 0;
}

std::wstring UpToZero(std::wstring text) {
    const size_t zero = text.find(L'\0');
    if (zero != npos) text.resize(zero);
    return text;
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

std::wstring DecodeFeedBytes(const std::string& bytes) {
    if (bytes.size() >= 2) {
        const unsigned char b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
            const bool little = b0 == 0xFF;
            std::wstring text;
            for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
                const unsigned lo = static_cast<unsigned char>(bytes[i + (little ? 0 : 1)]);
                const unsigned hi = static_cast<unsigned char>(bytes[i + (little ? 1 : 0)]);
                text.push_back(static_cast<wchar_t>(lo | (hi << 8)));
            }
            return UpToZero(std::move(text));
        }
    }
    std::string body = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
    const size_t zero = body.find('\0');
    if (zero != std::string::npos) body.resize(zero);
    if (!IsValidUtf8(body)) {
        const std::string encoding = DeclaredEncoding(body);
        const bool latin1 = encoding == "iso-8859-1" || encoding == "latin1" || encoding == "latin-1";
        const bool latin9 = encoding == "iso-8859-15" || encoding == "latin9" || encoding == "latin-9";
        const bool cp1252 = encoding == "windows-1252" || encoding == "cp1252";
        if (latin1 || latin9 || cp1252) {
            std::wstring text = Latin1ToWide(body);
            for (wchar_t& c : text) {
                if (cp1252 && c >= 0x80 && c <= 0x9F) c = kCp1252High[c - 0x80];
                if (latin9) c = Latin9(c);
            }
            return text;
        }
        std::wstring text;
        if (const unsigned codePage = SingleByteCodePage(encoding); codePage && SingleByteToWide(body, codePage, text))
            return text;
    }
    return Utf8ToWide(body);
}

std::wstring XmlTagText(const std::wstring& text, const std::wstring& tag) {
    const size_t open = text.find(L"<" + tag);
    if (open == npos) return {};
    const size_t gt = text.find(L'>', open);
    if (gt == npos) return {};
    const size_t close = text.find(L"</" + tag + L">", gt + 1);
    if (close == npos) return {};
    std::wstring content = text.substr(gt + 1, close - gt - 1);
    if (content.size() > 8) {
        const size_t cdata = content.find(L"<![CDATA[");
        const size_t end = content.rfind(L"]]>");
        if (cdata != npos && end != npos && end >= cdata + 9) content = content.substr(cdata + 9, end - cdata - 9);
    }
    return DecodeNumericReferences(ReplaceAll(DecodeXmlEntities(content), L"&nbsp;", L" "));
}

std::wstring FindEnclosureUrl(const std::wstring& itemText) {
    if (itemText.size() < 10) return {};
    const size_t enclosure = itemText.find(L"<enclosure");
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
    const size_t channel = text.find(L"<channel");
    if (channel != npos) {
        const size_t channelEnd = text.find(L"</channel>", channel);
        if (channelEnd != npos) {
            const std::wstring inner = text.substr(channel + 8, channelEnd - channel - 8);
            const size_t firstItem = inner.find(L"<item");
            if (firstItem != npos && channelTitle) *channelTitle = XmlTagText(inner.substr(0, firstItem), L"title");
        }
    }

    int32_t itemTags = 0;
    size_t before = episodes->size();
    for (size_t p = 0;;) {
        const size_t start = text.find(L"<item", p);
        if (start == npos) break;
        ++itemTags;
        const size_t end = text.find(L"</item>", start);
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
            const size_t chapters = item.find(L"<podcast:chapters");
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

std::wstring DescriptionFieldText(const std::wstring& html) { return EditFieldText(HtmlToText(html)); }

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

    std::wstring snippet = StripTagsAndCommonEntities(episode.description);
    const size_t first = snippet.find_first_not_of(L" \n\r\t");
    snippet.erase(0, first == npos ? snippet.size() : first);
    if (snippet.size() > 150) snippet = snippet.substr(0, 147) + L"...";
    if (!snippet.empty()) line += L" - " + snippet;
    return line;
}
