// Choosing a feed's encoding: byte order marks, UTF-16 without one, the XML
// declaration's label, and the code page a label stands for.
#include "online/feed_encoding.h"

#include <algorithm>
#include <string_view>

#include "common/text_conversion.h"

namespace {

constexpr size_t npos = std::string::npos;
constexpr unsigned kUtf8 = 65001;
constexpr size_t kDeclarationLimit = 512;  // bytes of "<?xml ... ?>" looked at
constexpr size_t kLabelLimit = 40;         // no label is longer

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A label as matched loosely: letters in lower case, digits, nothing else,
// so "ISO_8859-1", "iso8859-1" and "ISO-8859-1" are one label.
std::string LooseLabel(std::string_view label) {
    std::string loose;
    for (char c : label) {
        if (c >= 'A' && c <= 'Z') loose.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) loose.push_back(c);
    }
    return loose;
}

struct Label {
    const char* loose;
    unsigned codePage;
    unsigned fallback;  // where the system lacks codePage; 0 for none
};

// The labels of the web's encoding standard for the encodings Windows has a
// code page for, loosely matched, with the systems' own names (cp932, uhc,
// euc-cn ...). Labels of ISO-8859-8-I read as ISO-8859-8: the characters are
// the same, only their display order differs. GB18030's two-byte part is
// GBK, so a system without its code page reads those characters still.
constexpr Label kLabels[] = {
    {"utf8", kUtf8, 0}, {"unicode11utf8", kUtf8, 0}, {"unicode20utf8", kUtf8, 0}, {"xunicode20utf8", kUtf8, 0},
    // Western: Latin-1 and ASCII as windows-1252
    {"windows1252", 1252, 0}, {"cp1252", 1252, 0}, {"xcp1252", 1252, 0}, {"iso88591", 1252, 0},
    {"iso885911987", 1252, 0}, {"isoir100", 1252, 0}, {"csisolatin1", 1252, 0}, {"latin1", 1252, 0},
    {"l1", 1252, 0}, {"cp819", 1252, 0}, {"ibm819", 1252, 0}, {"usascii", 1252, 0}, {"ascii", 1252, 0},
    {"ansix341968", 1252, 0},
    {"iso885915", 28605, 0}, {"csisolatin9", 28605, 0}, {"latin9", 28605, 0}, {"l9", 28605, 0},
    {"macintosh", 10000, 0}, {"mac", 10000, 0}, {"xmacroman", 10000, 0}, {"csmacintosh", 10000, 0},
    {"ibm437", 437, 0}, {"cp437", 437, 0}, {"ibm850", 850, 0}, {"cp850", 850, 0},
    // Central and eastern European, Baltic, Turkish
    {"windows1250", 1250, 0}, {"cp1250", 1250, 0}, {"xcp1250", 1250, 0}, {"iso88592", 28592, 0},
    {"iso885921987", 28592, 0}, {"isoir101", 28592, 0}, {"csisolatin2", 28592, 0}, {"latin2", 28592, 0},
    {"l2", 28592, 0}, {"iso88593", 28593, 0}, {"iso885931988", 28593, 0}, {"isoir109", 28593, 0},
    {"csisolatin3", 28593, 0}, {"latin3", 28593, 0}, {"l3", 28593, 0}, {"iso88594", 28594, 0},
    {"iso885941988", 28594, 0}, {"isoir110", 28594, 0}, {"csisolatin4", 28594, 0}, {"latin4", 28594, 0},
    {"l4", 28594, 0}, {"iso885913", 28603, 0}, {"windows1257", 1257, 0}, {"cp1257", 1257, 0},
    {"xcp1257", 1257, 0}, {"windows1254", 1254, 0}, {"cp1254", 1254, 0}, {"xcp1254", 1254, 0},
    {"iso88599", 1254, 0}, {"iso885991989", 1254, 0}, {"isoir148", 1254, 0}, {"csisolatin5", 1254, 0},
    {"latin5", 1254, 0}, {"l5", 1254, 0},
    // Cyrillic
    {"windows1251", 1251, 0}, {"cp1251", 1251, 0}, {"xcp1251", 1251, 0}, {"iso88595", 28595, 0},
    {"iso885951988", 28595, 0}, {"isoir144", 28595, 0}, {"csisolatincyrillic", 28595, 0},
    {"cyrillic", 28595, 0}, {"koi8r", 20866, 0}, {"koi8", 20866, 0}, {"koi", 20866, 0}, {"cskoi8r", 20866, 0},
    {"koi8u", 21866, 0}, {"koi8ru", 21866, 0}, {"ibm866", 866, 0}, {"cp866", 866, 0}, {"866", 866, 0},
    {"csibm866", 866, 0}, {"xmaccyrillic", 10007, 0}, {"xmacukrainian", 10007, 0},
    // Greek, Arabic, Hebrew, Thai, Vietnamese
    {"windows1253", 1253, 0}, {"cp1253", 1253, 0}, {"xcp1253", 1253, 0}, {"iso88597", 28597, 0},
    {"iso885971987", 28597, 0}, {"isoir126", 28597, 0}, {"csisolatingreek", 28597, 0}, {"greek", 28597, 0},
    {"greek8", 28597, 0}, {"ecma118", 28597, 0}, {"elot928", 28597, 0}, {"suneugreek", 28597, 0},
    {"windows1256", 1256, 0}, {"cp1256", 1256, 0}, {"xcp1256", 1256, 0}, {"iso88596", 28596, 0},
    {"iso885961987", 28596, 0}, {"iso88596e", 28596, 0}, {"iso88596i", 28596, 0}, {"isoir127", 28596, 0},
    {"csisolatinarabic", 28596, 0}, {"csiso88596e", 28596, 0}, {"csiso88596i", 28596, 0},
    {"arabic", 28596, 0}, {"asmo708", 28596, 0}, {"ecma114", 28596, 0},
    {"windows1255", 1255, 0}, {"cp1255", 1255, 0}, {"xcp1255", 1255, 0}, {"iso88598", 28598, 0},
    {"iso885981988", 28598, 0}, {"iso88598e", 28598, 0}, {"iso88598i", 28598, 0}, {"isoir138", 28598, 0},
    {"csisolatinhebrew", 28598, 0}, {"csiso88598e", 28598, 0}, {"csiso88598i", 28598, 0},
    {"hebrew", 28598, 0}, {"visual", 28598, 0}, {"logical", 28598, 0},
    {"windows874", 874, 0}, {"dos874", 874, 0}, {"iso885911", 874, 0}, {"tis620", 874, 0},
    {"windows1258", 1258, 0}, {"cp1258", 1258, 0}, {"xcp1258", 1258, 0},
    // Japanese
    {"shiftjis", 932, 0}, {"sjis", 932, 0}, {"xsjis", 932, 0}, {"csshiftjis", 932, 0}, {"mskanji", 932, 0},
    {"windows31j", 932, 0}, {"ms932", 932, 0}, {"cp932", 932, 0}, {"eucjp", 20932, 0}, {"xeucjp", 20932, 0},
    {"cseucpkdfmtjapanese", 20932, 0}, {"iso2022jp", 50220, 0}, {"csiso2022jp", 50220, 0},
    // Chinese
    {"gbk", 936, 0}, {"xgbk", 936, 0}, {"gb2312", 936, 0}, {"gb231280", 936, 0}, {"csgb2312", 936, 0},
    {"csiso58gb231280", 936, 0}, {"isoir58", 936, 0}, {"chinese", 936, 0}, {"euccn", 936, 0},
    {"cp936", 936, 0}, {"windows936", 936, 0}, {"gb18030", 54936, 936}, {"hzgb2312", 52936, 0},
    {"big5", 950, 0}, {"big5hkscs", 950, 0}, {"cnbig5", 950, 0}, {"csbig5", 950, 0}, {"xxbig5", 950, 0},
    {"cp950", 950, 0}, {"windows950", 950, 0},
    // Korean
    {"euckr", 949, 0}, {"cseuckr", 949, 0}, {"ksc56011987", 949, 0}, {"ksc56011989", 949, 0},
    {"csksc56011987", 949, 0}, {"ksc5601", 949, 0}, {"isoir149", 949, 0}, {"korean", 949, 0},
    {"windows949", 949, 0}, {"cp949", 949, 0}, {"uhc", 949, 0}, {"iso2022kr", 50225, 0},
    {"csiso2022kr", 50225, 0}, {"johab", 1361, 0},
};

const Label* FindLabel(const std::string& loose) {
    for (const Label& label : kLabels)
        if (loose == label.loose) return &label;
    return nullptr;
}

// UTF-16 without a byte order mark shows in its first two characters: the
// first "<" or a blank, the second any other ASCII character, each with a
// zero byte beside it. (Text that is 8-bit with a zero byte first is not.)
bool IsUtf16WithoutMark(const std::string& bytes, bool* little) {
    if (bytes.size() < 4) return false;
    const auto opens = [](char c) { return c == '<' || IsXmlBlank(c); };
    const auto ascii = [](char c) { return c > 0; };
    if (opens(bytes[0]) && bytes[1] == '\0' && ascii(bytes[2]) && bytes[3] == '\0') *little = true;
    else if (bytes[0] == '\0' && opens(bytes[1]) && bytes[2] == '\0' && ascii(bytes[3])) *little = false;
    else return false;
    return true;
}

template <typename Text>
Text WithoutZeros(Text text) {
    text.erase(std::remove(text.begin(), text.end(), typename Text::value_type(0)), text.end());
    return text;
}

// The loose label of the XML declaration's encoding: `encoding`, blanks, "=",
// blanks and a quoted name. Empty when there is none.
std::string DeclaredLabel(std::string_view bytes) {
    size_t start = 0;
    while (start < bytes.size() && IsXmlBlank(bytes[start])) ++start;
    std::string_view head = bytes.substr(start, kDeclarationLimit);
    if (head.substr(0, 5) != "<?xml") return {};
    head = head.substr(0, head.find("?>"));
    for (size_t key = head.find("encoding"); key != npos; key = head.find("encoding", key + 1)) {
        size_t at = key + 8;
        while (at < head.size() && IsXmlBlank(head[at])) ++at;
        if (at >= head.size() || head[at] != '=') continue;
        ++at;
        while (at < head.size() && IsXmlBlank(head[at])) ++at;
        if (at >= head.size() || (head[at] != '"' && head[at] != '\'')) continue;
        const size_t close = head.find(head[at], at + 1);
        if (close == npos || close - at - 1 > kLabelLimit) return {};
        return LooseLabel(head.substr(at + 1, close - at - 1));
    }
    return {};
}

bool HasNonAscii(const std::string& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

std::wstring DecodeFeedBytes(const std::string& bytes) {
    std::wstring text;
    if (Utf16FileText(bytes, text)) return WithoutZeros(std::move(text));
    bool little = false;
    if (IsUtf16WithoutMark(bytes, &little)) return WithoutZeros(Utf16BytesToWide(bytes, 0, little));
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return Utf8ToWide(WithoutZeros(bytes.substr(3)));

    const std::string body = WithoutZeros(bytes);
    const Label* label = FindLabel(DeclaredLabel(body));
    if (label && label->codePage != kUtf8 && !(HasNonAscii(body) && IsValidUtf8(body))) {
        if (CodePageToWide(body, label->codePage, text)) return text;
        if (label->fallback && CodePageToWide(body, label->fallback, text)) return text;
    }
    return Utf8ToWide(body);
}
