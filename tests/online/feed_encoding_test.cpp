// A feed's bytes as text: byte order marks, UTF-16 without one, the
// encoding the XML declaration names (every script's legacy encodings, in
// the system's real code pages), declarations written as XML allows, and
// zero bytes. The legacy bytes are as iconv gives them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "online/feed_encoding.h"
#include "online/podcast_feed.h"

namespace {

// "日本語のポッドキャスト" and "第1回 ソフトの表示" in Shift_JIS: "ソ" and "表"
// end in the byte of "\".
const char kShiftJisName[] = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x7c\x83\x62\x83\x68\x83\x4c\x83\x83\x83\x58\x83\x67";
const wchar_t kJapaneseName[] = L"\u65E5\u672C\u8A9E\u306E\u30DD\u30C3\u30C9\u30AD\u30E3\u30B9\u30C8";
const char kShiftJisTitle[] = "\x91\xe6\x31\x89\xf1\x20\x83\x5c\x83\x74\x83\x67\x82\xcc\x95\x5c\x8e\xa6";
const wchar_t kJapaneseTitle[] = L"\u7B2C1\u56DE \u30BD\u30D5\u30C8\u306E\u8868\u793A";
// "許功蓋的節目" in Big5: the first three end in the byte of "\".
const char kBig5Title[] = "\xb3\x5c\xa5\x5c\xbb\x5c\xaa\xba\xb8\x60\xa5\xd8";
const wchar_t kChineseTitle[] = L"\u8A31\u529F\u84CB\u7684\u7BC0\u76EE";

std::string Declared(const std::string& label, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"" + label + "\"?><t>" + body + "</t>";
}

std::wstring Inner(const std::string& bytes) { return XmlTagText(DecodeFeedBytes(bytes), L"t"); }

TEST(FeedEncoding, DeclaredEncodingsOfEveryScript) {
    struct Case {
        const char* label;
        std::string body;
        std::wstring text;
    } cases[] = {
        {"Shift_JIS", kShiftJisName, kJapaneseName},
        {"shift-jis", kShiftJisTitle, kJapaneseTitle},
        {"SJIS", kShiftJisTitle, kJapaneseTitle},
        {"Windows-31J", kShiftJisTitle, kJapaneseTitle},
        {"EUC-JP", "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xc8\xd6\xc1\xc8", L"\u65E5\u672C\u8A9E\u306E\u756A\u7D44"},
        {"GB2312", "\xbc\xf2\xcc\xe5\xd6\xd0\xce\xc4\xb2\xa5\xbf\xcd", L"\u7B80\u4F53\u4E2D\u6587\u64AD\u5BA2"},
        {"GBK", "\xbc\xf2\xcc\xe5\xd6\xd0\xce\xc4\xb2\xa5\xbf\xcd", L"\u7B80\u4F53\u4E2D\u6587\u64AD\u5BA2"},
        {"GB18030", "\xd6\xd0\xce\xc4", L"\u4E2D\u6587"},  // two-byte characters: GBK's where the system lacks 54936
        {"Big5", "\xa4\xa4\xa4\xe5\xbc\xbd\xab\xc8", L"\u4E2D\u6587\u64AD\u5BA2"},
        {"big5-hkscs", kBig5Title, kChineseTitle},
        {"EUC-KR", "\xc7\xd1\xb1\xb9\xbe\xee\x20\xc6\xcc\xc4\xb3\xbd\xba\xc6\xae",
         L"\uD55C\uAD6D\uC5B4 \uD31F\uCE90\uC2A4\uD2B8"},
        {"ks_c_5601-1987", "\xc7\xd1\xb1\xb9\xbe\xee", L"\uD55C\uAD6D\uC5B4"},
        {"windows-1251", "\xCF\xF0\xE8", L"\u041f\u0440\u0438"},
        {"KOI8-R", "\xF0\xD2\xC9", L"\u041f\u0440\u0438"},
        {"iso-8859-2", "\xA9koda \xB3\xF3" "d\xBC", L"\u0160koda \u0142\u00f3d\u017a"},
        {"ISO-8859-15", "Prix 5 \xA4 \xBDuvre", L"Prix 5 \u20ac \u0153uvre"},
        {"ISO-8859-9", "\xD0", L"\u011E"},
        {"windows-1252", "\x93q\x94", L"\u201cq\u201d"},
        // Latin-1 and ASCII labels as windows-1252, as browsers read them
        {"ISO-8859-1", "caf\xE9 \x93Quotes\x94 \x96 dash", L"caf\u00e9 \u201cQuotes\u201d \u2013 dash"},
        {"latin1", "\x85", L"\u2026"},
        {"US-ASCII", "\x80", L"\u20ac"},
        // valid UTF-8 beyond ASCII is UTF-8 whatever the label says
        {"iso-8859-1", "\xC3\xA9", L"\u00e9"},
        {"Shift_JIS", "\xE6\x97\xA5", L"\u65E5"},
        {"utf-8", "a\xE9z", L"a\uFFFDz"},
        {"no-such-encoding", "a\xE9z", L"a\uFFFDz"},
    };
    for (const Case& c : cases) EXPECT_EQ(Inner(Declared(c.label, c.body)), c.text) << c.label;
}

TEST(FeedEncoding, DeclarationsAsXmlWritesThem) {
    struct Case {
        const char* what;
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"blanks around =", "<?xml version=\"1.0\" encoding = \"ISO-8859-15\"?><t>\xA4</t>", L"\u20ac"},
        {"line breaks and tabs", "<?xml version=\"1.0\"\r\n\tencoding\t=\r\n'Shift_JIS'?><t>" + std::string(kShiftJisName) + "</t>",
         kJapaneseName},
        {"a blank line before the declaration",
         "\r\n\r\n  <?xml version='1.0' encoding='big5'?><t>" + std::string(kBig5Title) + "</t>", kChineseTitle},
        {"a name in capitals", "<?xml version='1.0' encoding='EUC-KR'?><t>\xc7\xd1</t>", L"\uD55C"},
        {"no encoding named", "<?xml version=\"1.0\" standalone=\"yes\"?><t>a\xE9</t>", L"a\uFFFD"},
        {"named after the declaration", "<?xml version=\"1.0\"?><t encoding=\"windows-1251\">\xCF</t>", L"\uFFFD"},
        {"named without a declaration", "<rss encoding=\"windows-1251\"><t>\xCF</t></rss>", L"\uFFFD"},
        {"a name never closed", "<?xml version=\"1.0\" encoding=\"windows-1251?><t>\xCF</t>", L"\uFFFD"},
        {"the UTF-8 mark before another name", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?><t>\xCF</t>",
         L"\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(Inner(c.bytes), c.text) << c.what;
}

std::string Utf16(const std::wstring& text, bool little) {
    std::string bytes;
    for (wchar_t unit : text) {
        const char lo = static_cast<char>(unit & 0xFF), hi = static_cast<char>(unit >> 8);
        bytes += little ? lo : hi;
        bytes += little ? hi : lo;
    }
    return bytes;
}

// UTF-16 with or without its mark, and zero bytes, which are dropped while
// the rest of the text is kept.
TEST(FeedEncoding, Utf16AndZeroBytes) {
    const std::wstring feed = L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<rss><channel><title>Caf\u00e9 "
                              L"\u65E5\u672C \U0001F600</title><item><title>Ep</title>"
                              L"<enclosure url=\"https://h/e.mp3\"/></item></channel></rss>";
    struct Case {
        const char* what;
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"UTF-8", "<t>caf\xC3\xA9</t>", L"<t>caf\u00e9</t>"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF<t>\xC3\xA9</t>", L"<t>\u00e9</t>"},
        {"invalid UTF-8, nothing declared", "a\xE9z", L"a\uFFFDz"},
        {"UTF-16 LE with its mark", std::string("\xFF\xFE<\0t\0>\0\xE9\0", 10), L"<t>\u00e9"},
        {"UTF-16 BE with its mark", std::string("\xFE\xFF\0<\0\xE9", 6), L"<\u00e9"},
        {"UTF-16 LE without a mark", Utf16(feed, true), feed},
        {"UTF-16 BE without a mark", Utf16(feed, false), feed},
        {"UTF-16 LE after a line break", Utf16(L"\r\n" + feed, true), L"\r\n" + feed},
        {"UTF-16 BE with an odd last byte", Utf16(L"<t/>", false) + "x", L"<t/>"},
        {"zero units in UTF-16", Utf16(std::wstring(L"<t\0>a", 5), true), L"<t>a"},
        {"zero bytes in UTF-8", std::string("\0<t>a\0b\xC3\xA9</t>\0", 14), L"<t>ab\u00e9</t>"},
        {"zero bytes in Shift_JIS", Declared("Shift_JIS", std::string("\0", 1) + kShiftJisName),
         L"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><t>" + std::wstring(kJapaneseName) + L"</t>"},
        {"nothing", "", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeFeedBytes(c.bytes), c.text) << c.what;

    // A whole feed read through: UTF-16 without a mark, and a zero byte at
    // its start and inside a title.
    std::string zeros = WideToUtf8(feed);
    zeros.insert(0, 1, '\0');
    zeros.insert(zeros.find("Ep"), 1, '\0');
    for (const std::string& bytes : {Utf16(feed, true), zeros}) {
        std::wstring title;
        std::vector<PodcastEpisode> episodes;
        ASSERT_TRUE(ParseFeedText(DecodeFeedBytes(bytes), &title, &episodes, nullptr));
        EXPECT_EQ(title, L"Caf\u00e9 \u65E5\u672C \U0001F600");
        EXPECT_EQ(episodes[0].title, L"Ep");
    }
}

// Encodings Windows has code pages for and Wine has not (ISO-2022-JP 50220,
// ISO-2022-KR 50225, GB18030 54936): under Wine these cases are passed over.
// Their bytes are seven-bit ASCII (or would be valid GBK), so only the
// declaration chooses them.
TEST(FeedEncoding, CodePagesThatWineLacks) {
    struct Case {
        const char* label;
        unsigned codePage;
        std::string body;
        std::wstring text;
    } cases[] = {
        {"ISO-2022-JP", 50220, "\x1b\x24\x42\x46\x7c\x4b\x5c\x38\x6c\x1b\x28\x42", L"\u65E5\u672C\u8A9E"},
        {"ISO-2022-KR", 50225, "\x1b\x24\x29\x43\x0e\x47\x51\x31\x39\x3e\x6e\x0f", L"\uD55C\uAD6D\uC5B4"},
        {"GB18030", 54936, "\xd6\xd0\xce\xc4\x94\x39\xfc\x36", L"\u4E2D\u6587\U0001F600"},
    };
    for (const Case& c : cases) {
        if (!IsValidCodePage(c.codePage)) continue;
        EXPECT_EQ(Inner(Declared(c.label, c.body)), c.text) << c.label;
    }
}

}  // namespace
