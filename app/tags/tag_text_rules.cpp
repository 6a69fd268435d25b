// Tag lists, header lists, stream titles and ID3v1 fields.
#include "app/tags/tag_text_rules.h"

#include <cstring>

#include "common/text_conversion.h"

namespace {

// Picks single values out of the raw tag data of the audio library: entry lists, header lists,
// stream metadata and ID3v1 blocks. The functions keep no state, return copies and answer a null
// pointer with an empty text. A stream title passes from ExtractStreamTitle to SplitStreamTitle,
// which tries attributes before the plain " - " form, and NormalisedStreamTitle joins the parts
// again. The ID3v1 readers share one signature check and then read fixed offsets, so a block must
// really hold 128 bytes.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Fails at the end of the text, so after a true result text[length] may be read; both list lookups
// rely on that.
bool PrefixNoCase(const char* text, const char* prefix, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\0' || Lower(text[i]) != Lower(prefix[i])) return false;
    return true;
}

// The ID3v1 genre list, codes 0 to 79.
const char* const kGenres[80] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel",
    "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
    "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock"};

bool IsId3v1(const char* block) { return block && std::memcmp(block, "TAG", 3) == 0; }

// A quoted attribute value: after `key` and a double quote, up to the next
// double quote. False when absent or unterminated.
bool QuotedAttribute(const std::string& raw, const char* key, std::string& value) {
    // The key brings its own equals sign: "title=" searches for title=" with the quote.
    std::string marker = std::string(key) + "\"";
    size_t at = raw.find(marker);
    if (at == std::string::npos) return false;
    size_t from = at + marker.size();
    size_t to = raw.find('"', from);
    if (to == std::string::npos) return false;
    value = raw.substr(from, to - from);
    return true;
}

}  // namespace

std::string FindListTag(const char* list, const char* name) {
    if (!list || !name) return std::string();
    size_t length = std::strlen(name);
    // Each step passes one entry and its NUL. The empty entry is the only end mark, so a list must
    // have one.
    for (const char* entry = list; *entry; entry += std::strlen(entry) + 1) {
        // The '=' test keeps ALBUM from matching ALBUMARTIST=.
        if (PrefixNoCase(entry, name, length) && entry[length] == '=') return std::string(entry + length + 1);
    }
    return std::string();
}

std::string FindHeaderValue(const char* list, const char* name) {
    if (!list || !name) return std::string();
    size_t length = std::strlen(name);
    for (const char* entry = list; *entry; entry += std::strlen(entry) + 1) {
        // Names are compared only at the start of a line, so one inside another header's value
        // does not match.
        for (const char* line = entry; *line;) {
            if (PrefixNoCase(line, name, length) && line[length] == ':') {
                const char* value = line + length + 1;
                while (*value == ' ') ++value;
                size_t n = std::strcspn(value, "\r\n");
                return std::string(value, n);
            }
            // Searching for the line feed serves both LF and CRLF endings.
            const char* next = std::strchr(line, '\n');
            if (!next) break;
            line = next + 1;
        }
    }
    return std::string();
}

std::string ExtractStreamTitle(const char* metadata, const char* key) {
    if (!metadata || !key) return std::string();
    std::string text(metadata);
    std::string single = std::string(key) + "='";
    size_t at = text.find(single);
    if (at != std::string::npos) {
        size_t from = at + single.size();
        // The end mark is quote and semicolon together, so the apostrophe in StreamTitle='Don't
        // Stop'; stays in the title.
        size_t to = text.find("';", from);
        if (to != std::string::npos) return text.substr(from, to - from);
        // Takes a last value without its semicolon. The size test makes sure the final quote is
        // not the opening one, which would make the length wrap around. StreamTitle='A' has 15
        // characters and from is 13, so one character is taken.
        if (text.size() > from && text.back() == '\'') return text.substr(from, text.size() - 1 - from);
    }
    std::string dbl = std::string(key) + "=\"";
    at = text.find(dbl);
    if (at == std::string::npos) return std::string();
    size_t from = at + dbl.size();
    size_t to = text.find('"', from);
    if (to == std::string::npos) return std::string();
    return text.substr(from, to - from);
}

void ParseStreamTitleAttributes(const std::string& raw, std::string& artist, std::string& title) {
    size_t at = raw.size() >= 9 ? raw.find(" - text=\"") : std::string::npos;
    if (at != std::string::npos) {
        artist = raw.substr(0, at);
        // 9 is the length of the marker, from its leading space to its opening quote. Without a
        // closing quote only the artist is set, and NormalisedStreamTitle then returns the raw
        // title.
        size_t from = at + 9;
        size_t to = raw.find('"', from);
        if (to != std::string::npos) title = raw.substr(from, to - from);
        return;
    }
    // Only a title attribute makes an attribute title; its value and the
    // artist's are each taken when their closing quote is there.
    if (raw.find("title=\"") == std::string::npos) return;
    std::string value;
    if (QuotedAttribute(raw, "title=", value)) title = value;
    if (QuotedAttribute(raw, "artist=", value)) artist = value;
}

void SplitStreamTitle(const std::string& raw, std::string& artist, std::string& title) {
    // Cleared first because the attribute parser writes only what it finds, and any non-empty part
    // afterwards counts as its success. For the same reason raw must not be one of the two
    // outputs.
    artist.clear();
    title.clear();
    ParseStreamTitleAttributes(raw, artist, title);
    if (!artist.empty() || !title.empty()) return;
    // Only the first separator splits: "A - B - C" gives artist "A" and title "B - C".
    size_t at = raw.size() > 2 ? raw.find(" - ") : std::string::npos;
    if (at != std::string::npos) {
        artist = raw.substr(0, at);
        title = raw.substr(at + 3);
    } else {
        title = raw;
    }
}

std::string NormalisedStreamTitle(const std::string& raw) {
    if (raw.empty()) return raw;
    std::string artist, title;
    SplitStreamTitle(raw, artist, title);
    if (!artist.empty() && !title.empty()) return artist + " - " + title;
    if (!title.empty()) return title;
    // Reached when the title part is empty, as in "Artist - ".
    return raw;
}

namespace {

// The length of a UTF-8 character begun at the text's end and cut there (a
// lead byte and fewer continuation bytes than it asks for); 0 when the text
// does not end so.
size_t Utf8CutAtEnd(const std::string& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // Three steps are enough, since a cut four-byte character leaves at most three bytes. A text
    // ending in E2 82 finds the lead byte at tail 2; it asks for 3 bytes, so 2 is returned. With
    // the complete E2 82 AC the result is 0.
    for (size_t tail = 1; tail <= 3 && tail <= n; ++tail) {
        const unsigned char c = b[n - tail];
        if (c >= 0x80 && c <= 0xBF) continue;  // a continuation byte: look further back
        const size_t length = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        return length > tail ? tail : 0;
    }
    return 0;
}

bool HasMultibyteCharacter(const std::string& bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

}  // namespace

std::string Id3v1Text(const char* block, Id3v1Field field) {
    if (!IsId3v1(block)) return std::string();
    // These defaults are the title's. The fields follow one another, and the comment ends at 97 +
    // 30 = 127, where the genre byte lies.
    size_t offset = 3, width = 30;
    switch (field) {
    case Id3v1Field::Title: break;
    case Id3v1Field::Artist: offset = 33; break;
    case Id3v1Field::Album: offset = 63; break;
    case Id3v1Field::Year: offset = 93; width = 4; break;
    case Id3v1Field::Comment: offset = 97; break;
    }
    const char* text = block + offset;
    size_t n = 0;
    while (n < width && text[n] != '\0') ++n;
    // Noted before trimming: only a field without a NUL can have been cut by its width.
    const bool full = n == width;
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
    if (n == 0) return std::string();
    // Taggers write either; a Latin-1 text with letters beyond ASCII is
    // almost never valid UTF-8.
    std::string bytes(text, n);
    if (IsValidUtf8(bytes)) return bytes;
    // A UTF-8 tagger cuts the text at the field's last byte, often inside a
    // character: what comes before it is still UTF-8, and the cut character
    // is dropped.
    if (full) {
        const size_t cut = Utf8CutAtEnd(bytes);
        // One dangling byte after plain ASCII is no proof of UTF-8: a Latin-1 text may end in E9,
        // its "é", which must be kept. So a cut of one byte counts only when an earlier multibyte
        // character shows the encoding.
        if (cut > 0 && IsValidUtf8(bytes.substr(0, n - cut)) &&
            (cut > 1 || HasMultibyteCharacter(bytes.substr(0, n - cut))))
            return bytes.substr(0, n - cut);
    }
    return WideToUtf8(Latin1ToWide(bytes));
}

std::string Id3v1Track(const char* block) {
    // A zero at byte 125 marks byte 126 as a track number rather than comment text; track 0 means
    // none.
    if (!IsId3v1(block) || block[125] != 0 || block[126] == 0) return std::string();
    // Without the cast a signed char would turn track 200 into -56.
    return std::to_string(static_cast<unsigned char>(block[126]));
}

std::string Id3v1GenreShown(const char* block) {
    if (!IsId3v1(block)) return std::string();
    unsigned code = static_cast<unsigned char>(block[127]);
    // Code 17 gives "Rock", but 32 gives "32" although the table names it; Id3v1GenreSpoken says
    // "Classical" for it.
    if (code <= 19) return kGenres[code];
    if (code <= 191) return std::to_string(code);
    return std::string();
}

std::string Id3v1GenreSpoken(const char* block) {
    if (!IsId3v1(block)) return std::string();
    unsigned code = static_cast<unsigned char>(block[127]);
    // The bound is the size of kGenres and must change with it.
    return code < 80 ? kGenres[code] : std::string();
}
