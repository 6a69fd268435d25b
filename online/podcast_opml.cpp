/*
 * Turns OPML text into title and address pairs by substring search, and such pairs back into a
 * document. Reading a file goes from bytes through UTF-8 conversion to ParseOpmlText, which cuts
 * out one tag at a time and decodes its attribute values. Writing builds the document in memory
 * before WriteWholeFile gets it.
 */
#include "online/podcast_opml.h"

#include <cstdio>

#include "common/text_conversion.h"
#include "common/whole_file.h"
#include "online/podcast_feed.h"

namespace {

constexpr long long kMaxOpmlBytes = 10LL * 1024 * 1024;

// One pass from left to right: "&amp;lt;" becomes "&lt;", not "<".
std::wstring DecodeEntitiesOnce(const std::wstring& text) {
    static const struct {
        const wchar_t* entity;
        wchar_t character;
    } kEntities[] = {{L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&quot;", L'"'}, {L"&apos;", L'\''}, {L"&amp;", L'&'}};
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == L'&') {
            for (const auto& e : kEntities) {
                const std::wstring_view entity(e.entity);
                if (text.compare(i, entity.size(), entity) == 0) {
                    out.push_back(e.character);
                    // Moves past the whole entity, so the & just written is not matched again. An
                    // unknown entity such as "&nbsp;" is copied character by character.
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out.push_back(text[i++]);
    }
    return out;
}

// Works on bytes: in UTF-8 the bytes of a non-ASCII character are all 0x80 or above, so none can
// be mistaken for one of these signs.
std::string Escape(const std::string& utf8, bool apostrophe) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'':
            if (apostrophe) {
                out += "&apos;";
                break;
            }
            out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

std::vector<OpmlEntry> ParseOpmlText(const std::wstring& text) {
    std::vector<OpmlEntry> entries;
    for (size_t p = 0;;) {
        const size_t start = text.find(L"<outline", p);
        if (start == std::wstring::npos) break;
        // The tag ends at the first >, which is why Escape writes that sign as &gt; inside the
        // exported values.
        const size_t end = text.find(L'>', start);
        if (end == std::wstring::npos) break;
        const std::wstring element = text.substr(start, end - start + 1);
        // Set before the checks below, so an outline without an address is passed too. The search
        // resumes right behind the opening tag, which is how outlines nested in a group are found.
        p = end;
        std::wstring url = XmlAttributeValue(element, L"xmlUrl");
        if (url.empty()) url = XmlAttributeValue(element, L"xmlurl");
        if (url.empty()) continue;
        std::wstring title = XmlAttributeValue(element, L"text");
        if (title.empty()) title = XmlAttributeValue(element, L"title");
        // Decoded only after the tag is cut and its values are taken out: a decoded > or quote
        // would otherwise end them early.
        entries.push_back({DecodeEntitiesOnce(title), DecodeEntitiesOnce(url)});
    }
    return entries;
}

std::vector<OpmlEntry> ParseOpmlFile(const std::wstring& path) {
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return {};
    std::string bytes;
    // Stays -1 when the seek fails, which the size test below rejects like an empty file.
    long long size = -1;
    if (_fseeki64(file, 0, SEEK_END) == 0) size = _ftelli64(file);
    if (size > 0 && size <= kMaxOpmlBytes && _fseeki64(file, 0, SEEK_SET) == 0) {
        bytes.resize(static_cast<size_t>(size));
        // Shrinks the buffer to what was really read, so a short read leaves no zero bytes at its
        // end.
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    }
    std::fclose(file);
    if (bytes.empty()) return {};
    return ParseOpmlText(Utf8ToWide(bytes));
}

std::string OpmlDocument(const std::vector<OpmlEntry>& subscriptions) {
    // The first three bytes are the byte order mark. The < behind them is no hex digit, so it ends
    // the last escape.
    std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">\n  <head>\n"
                       "    <title>Quavelle Podcast Subscriptions</title>\n  </head>\n  <body>\n";
    // Both values stand in double quotes, so the apostrophe an address keeps cannot end its
    // attribute.
    for (const OpmlEntry& s : subscriptions)
        text += "    <outline type=\"rss\" text=\"" + Escape(WideToUtf8(s.title), true) + "\" xmlUrl=\"" +
                Escape(WideToUtf8(s.feedUrl), false) + "\"/>\n";
    text += "  </body>\n</opml>\n";
    return text;
}

OpmlWriteResult WriteOpmlFile(const std::wstring& path, const std::vector<OpmlEntry>& subscriptions) {
    bool created = false;
    if (WriteWholeFile(path, OpmlDocument(subscriptions), &created)) return OpmlWriteResult::Written;
    return created ? OpmlWriteResult::WriteFailed : OpmlWriteResult::CannotCreate;
}
