// Feed reading by the substring rules: RSS items with iTunes tags and
// chapters, CDATA, entities, Atom (not read), malformed text; the
// description, list-line, chapter, extension and report texts; and a run of
// mutated real-looking feeds through every reader.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

#include "common/edit_field_text.h"
#include "common/text_conversion.h"
#include "online/podcast_feed.h"
#include "settings/localization.h"
#include "online/podcast_opml.h"
#include "online/podcast_search.h"
#include "tests/support/finishes_within.h"

namespace {

// Both the plain parsing test and the mutation test read this feed, so an edit here changes the
// first one's expected values and every mutated text of the second. Of its four items two can
// become episodes: the third has no enclosure and the fourth has an empty title.
const wchar_t kShowFeed[] =
    L"<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
    L"xmlns:podcast=\"https://podcastindex.org/namespace/1.0\"><channel><title><![CDATA[Tom &amp; Jerry's Show]]>"
    L"</title><itunes:author>T</itunes:author>"
    L"<item><title>First &#233;pisode</title><description><![CDATA[<p>Hello &amp; welcome</p>]]></description>"
    L"<pubDate>Tue, 10 Jun 2025 12:00:00 GMT</pubDate><guid isPermaLink=\"false\">g-1</guid>"
    L"<enclosure url=\"https://cdn.example/ep1.mp3?a=1&amp;b=2\" length=\"5\" type=\"audio/mpeg\"/>"
    L"<itunes:duration>1:02:03</itunes:duration>"
    L"<podcast:chapters url=\"https://cdn.example/ep1.json\" type=\"application/json+chapters\"/></item>"
    L"<item><title>Second</title><enclosure url='http://cdn.example/ep2.m4a' type='audio/x-m4a'/>"
    L"<itunes:duration>62:03</itunes:duration></item>"
    L"<item><title>No audio</title></item>"
    L"<item><title></title><enclosure url=\"https://cdn.example/untitled.mp3\"/></item>"
    L"</channel></rss>";

// The title starts as "unchanged" to show that a successful parse overwrites it. The report counts
// every item tag, 4 here, but only items with both a title and a usable audio address are
// extracted, which leaves 2.
TEST(PodcastFeed, RssItemsWithItunesTagsAndChapters) {
    std::wstring title = L"unchanged";
    std::vector<PodcastEpisode> episodes;
    FetchReport report;
    ASSERT_TRUE(ParseFeedText(kShowFeed, &title, &episodes, &report));
    // An entity inside CDATA is decoded too, although XML itself would leave it as written: "Tom
    // &amp; Jerry" comes out with a bare ampersand.
    EXPECT_EQ(title, L"Tom & Jerry's Show");
    EXPECT_EQ(report.itemTagCount, 4);
    EXPECT_EQ(report.episodesExtracted, 2);
    ASSERT_EQ(episodes.size(), 2u);
    EXPECT_EQ(episodes[0].title, L"First \u00e9pisode");
    EXPECT_EQ(episodes[0].description, L"<p>Hello & welcome</p>");
    EXPECT_EQ(episodes[0].pubDate, L"Tue, 10 Jun 2025 12:00:00 GMT");
    EXPECT_EQ(episodes[0].guid, L"g-1");
    // Attribute values go through entity decoding as well; without it the address would keep
    // "&amp;b=2" and ask the server for the wrong parameter.
    EXPECT_EQ(episodes[0].audioUrl, L"https://cdn.example/ep1.mp3?a=1&b=2");
    // 1:02:03 is 1 * 3600 + 2 * 60 + 3 = 3723.
    EXPECT_EQ(episodes[0].durationSeconds, 3723);
    EXPECT_EQ(episodes[0].chaptersUrl, L"https://cdn.example/ep1.json");
    EXPECT_EQ(episodes[1].audioUrl, L"http://cdn.example/ep2.m4a");
    // 62:03 has no hour part, and its minutes may pass 59: 62 * 60 + 3 = 3723, the same length as
    // the first episode.
    EXPECT_EQ(episodes[1].durationSeconds, 3723);
    EXPECT_EQ(episodes[1].chaptersUrl, L"");
}

// Two results vary independently of the failure itself. An opening item tag is counted even when
// the item is cut off, so that row expects 1. The feed title is replaced in the row whose four
// items are complete, although none of them gives an episode, and stays as it was in the others.
TEST(PodcastFeed, FeedsThatGiveNoEpisodes) {
    struct Case {
        const char* what;
        std::wstring text;
        int items;
        bool titleChanges;
    } cases[] = {
        {"Atom entries are not read",
         L"<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Atom</title><entry><title>E</title>"
         L"<link rel=\"enclosure\" href=\"https://h/e.mp3\"/></entry></feed>",
         0, false},
        {"a channel without items keeps the title", L"<rss><channel><title>Empty</title></channel></rss>", 0, false},
        {"an item cut off before its end", L"<rss><channel><title>C</title><item><title>A</title><enclosure url=\"https://h/a.mp3\"", 1, false},
        {"enclosures that are no web address",
         L"<channel><title>T</title><item><title>A</title><enclosure url=\"file:///C:/Windows/x.mp3\"/></item>"
         L"<item><title>B</title><enclosure url=\"C:\\Users\\x.mp3\"/></item>"
         L"<item><title>C</title><enclosure url=\"ftp://h/c.mp3\"/></item>"
         L"<item><title>D</title><enclosure url=\"https://\"/></item></channel>",
         4, true},
        {"a 404 page", L"<html><body><h1>Not Found</h1></body></html>", 0, false},
        {"nothing", L"", 0, false},
    };
    for (const Case& c : cases) {
        // Outputs are made afresh for each row, and the title gets a marker value, so a title the
        // parser left alone can be told from one it wrote.
        std::wstring title = L"before";
        std::vector<PodcastEpisode> episodes;
        FetchReport report;
        EXPECT_FALSE(ParseFeedText(c.text, &title, &episodes, &report)) << c.what;
        EXPECT_TRUE(episodes.empty()) << c.what;
        EXPECT_EQ(report.itemTagCount, c.items) << c.what;
        EXPECT_EQ(title != L"before", c.titleChanges) << c.what;
    }
}

// Text escaped twice is decoded twice: "&amp;amp;" becomes "&amp;" and then "&". A numeric
// reference that yields an ampersand is treated differently: "&#38;#233;" goes on to give the
// accented letter, but "&#38;amp;" stops at "&amp;". The highest code point, 0x10FFFF or 1114111,
// is accepted, while 1114112 is left as written. A missing or unclosed element gives an empty
// string.
TEST(PodcastFeed, TagTextUnwrapsCdataAndDecodesEntities) {
    struct Case {
        std::wstring element;
        std::wstring text;
    } cases[] = {
        {L"<title><![CDATA[Tom &amp; Jerry]]></title>", L"Tom & Jerry"},
        {L"<title>A &amp;amp; B</title>", L"A & B"},
        {L"<title>&amp;lt;b&amp;gt;</title>", L"<b>"},
        {L"<title>&#233;t&#xE9; &#XE9;</title>", L"\u00e9t\u00e9 \u00e9"},
        {L"<title>&#128512; &#x1F600; &#0128512; &#x10FFFF;</title>", L"\U0001F600 \U0001F600 \U0001F600 \U0010FFFF"},
        {L"<title>&#0; &#1114112; &#x110000; &#; &#x; &#000000128512;</title>",
         L"&#0; &#1114112; &#x110000; &#; &#x; &#000000128512;"},  // out of range, or too long
        {L"<title>&#38;#128512;</title>", L"\U0001F600"},
        {L"<title>&#38;#233;</title>", L"\u00e9"},
        {L"<title>&amp;#233; &amp;nbsp;| &#38;amp;</title>", L"\u00e9  | &amp;"},
        {L"<title>a&nbsp;b &quot;c&quot; &apos;d&apos;</title>", L"a b \"c\" 'd'"},
        // HTML's names, with their case, written once or escaped again
        {L"<title>testing &aacute; entity &Aacute;&hellip; &rsquo;s &euro;5 &thetasym;</title>",
         L"testing \u00e1 entity \u00c1\u2026 \u2019s \u20ac5 \u03d1"},
        {L"<title>caf&amp;eacute; &lt;![CDATA[x]]&gt;</title>", L"caf\u00e9 <![CDATA[x]]>"},
        {L"<title>&AACUTE; &bogus; &eacute &thetasyms; &#38;eacute;</title>",
         L"&AACUTE; &bogus; &eacute &thetasyms; &eacute;"},  // no such name, no ";", or a reference's text
        {L"<title><![CDATA[Caf&eacute; &#233;]]></title>", L"Caf\u00e9 \u00e9"},
        {L"<title><![CDATA[</title>]]></title>", L"</title>"},  // no closing tag in CDATA
        {L"<description><![CDATA[<title>Fake</title>]]></description><title>Real</title>", L"Real"},
        {L"<title lang=\"en\">  spaced  </title>", L"  spaced  "},
        {L"<title>open only", L""},
        {L"<titlex>wrong</titlex>", L""},
        {L"", L""},
    };
    // The rows have no names, so a failure prints the element itself, turned into UTF-8 for the
    // narrow test log.
    for (const Case& c : cases) EXPECT_EQ(XmlTagText(c.element, L"title"), c.text) << WideToUtf8(c.element);
}

// Markup inside CDATA is text: no item, channel end, title or enclosure is
// found there. An opener that never closes is no CDATA section.
TEST(PodcastFeed, MarkupInsideCdataIsText) {
    // The channel's CDATA comes first and holds an item, a title and a channel end, so a reader
    // that looked inside it would take "Channel fake" as the title or stop there. The third item's
    // opener has no "]]>" after it anywhere; if it counted as a section, the rest of the feed,
    // including the fourth item, would vanish.
    const std::wstring feed =
        L"<rss><channel><description><![CDATA[<item><title>Channel fake</title>"
        L"<enclosure url=\"https://h/c.mp3\"/></item></channel>]]></description><title>Show</title>"
        L"<item><description><![CDATA[<p>Notes &eacute;</p><item><title>Fake</title>"
        L"<enclosure url=\"https://h/fake.mp3\"/></item>]]></description>"
        L"<title>Real</title><enclosure url=\"https://h/real.mp3\"/></item>"
        L"<item><title>Third</title><description><![CDATA[never closed</description>"
        L"<enclosure url=\"https://h/3.mp3\"/></item>"
        L"<item><title>Fourth</title><enclosure url=\"https://h/4.mp3\"/></item></channel></rss>";
    std::wstring title;
    std::vector<PodcastEpisode> episodes;
    FetchReport report;
    ASSERT_TRUE(ParseFeedText(feed, &title, &episodes, &report));
    EXPECT_EQ(title, L"Show");
    // The text contains five opening item tags, but two of them lie inside closed CDATA sections,
    // so 3 are counted.
    EXPECT_EQ(report.itemTagCount, 3);
    ASSERT_EQ(episodes.size(), 3u);
    EXPECT_EQ(episodes[0].title, L"Real");
    EXPECT_EQ(episodes[0].audioUrl, L"https://h/real.mp3");
    // The CDATA content is still HTML to the description reader: the paragraph end gives two line
    // breaks, the fake item's tags are dropped and only the word between its title tags is left.
    EXPECT_EQ(HtmlToText(episodes[0].description), L"Notes \u00e9\r\n\r\nFake");
    EXPECT_EQ(episodes[1].title, L"Third");
    // Since the opener counts as plain text, it stays in the description up to the closing
    // description tag.
    EXPECT_EQ(episodes[1].description, L"<![CDATA[never closed");
    EXPECT_EQ(episodes[2].audioUrl, L"https://h/4.mp3");
}

// Entities in an escaped description come out as their characters in what
// the user reads.
TEST(PodcastFeed, DescriptionEntitiesReachTheText) {
    // The description carries two layers of escaping, one for XML and one for HTML. "&amp;eacute;"
    // stands for "&eacute;", which in turn stands for the accented letter, and both layers must be
    // undone before the text is shown.
    const std::wstring feed =
        L"<rss><channel><title>S</title><item><title>Ep</title>"
        L"<description>&lt;p&gt;Caf&amp;eacute; &amp;amp; more&amp;hellip;&lt;/p&gt;</description>"
        L"<enclosure url=\"https://h/e.mp3\"/></item></channel></rss>";
    std::wstring title;
    std::vector<PodcastEpisode> episodes;
    ASSERT_TRUE(ParseFeedText(feed, &title, &episodes, nullptr));
    EXPECT_EQ(HtmlToText(episodes[0].description), L"Caf\u00e9 & more\u2026\r\n\r\n");
    // The list line leaves out the line breaks that the paragraph end puts at the end of the full
    // text.
    EXPECT_EQ(EpisodeListLine(episodes[0]), L"Ep - Caf\u00e9 & more\u2026");
}

// A million entities, references or tags: replacing them in place, which
// shifts the rest of the text each time, would take hours; one pass over the
// text takes milliseconds.
TEST(PodcastFeed, HugeRunsOfEntitiesAndTagsAreReadInOnePass) {
    // Cases with longer pieces use a fraction of this count, which still leaves 100,000 repeats or
    // more, enough for quadratic work to stand out.
    constexpr size_t kRun = 1000000;
    // The full length is reserved first, so building the input stays linear and adds little to the
    // time that is measured.
    const auto repeat = [](const std::wstring& piece, size_t times) {
        std::wstring text;
        text.reserve(piece.size() * times);
        for (size_t i = 0; i < times; ++i) text += piece;
        return text;
    };
    // Each check returns its verdict rather than using test assertions, so the loop below can run
    // it under a time limit and then report a slow answer and a wrong answer separately.
    const struct {
        const char* what;
        std::function<bool()> check;
    } cases[] = {
        {"a feed title of ampersands",
         [&] {
             std::wstring title;
             std::vector<PodcastEpisode> episodes;
             // The two titles test one and two layers of escaping: a million "&amp;" make 5
             // million characters, and half a million "&amp;amp;" make 4.5 million. Each entity
             // must shrink to a single ampersand.
             const std::wstring feed = L"<rss><channel><title>" + repeat(L"&amp;", kRun) +
                                       L"</title><item><title>" + repeat(L"&amp;amp;", kRun / 2) +
                                       L"</title><enclosure url=\"https://h/e.mp3\"/></item></channel></rss>";
             return ParseFeedText(feed, &title, &episodes, nullptr) && title == std::wstring(kRun, L'&') &&
                    episodes.size() == 1 && episodes[0].title == std::wstring(kRun / 2, L'&');
         }},
        {"numeric references, and \"&#\" without a semicolon",
         [&] {
             // In the second text no semicolon follows any of the million "&#" openers, so a
             // reader that searched to the end of the text for one at each opener would do
             // quadratic work.
             return XmlTagText(L"<t>" + repeat(L"&#233;", kRun) + L"</t>", L"t") == std::wstring(kRun, L'\u00e9') &&
                    XmlTagText(L"<t>" + repeat(L"&#", kRun) + L"</t>", L"t") == repeat(L"&#", kRun);
         }},
        {"HTML names, and names HTML has not",
         [&] {
             // "&thetasy;" is one letter short of a real name, so every second lookup fails late
             // and the text must be copied through unchanged.
             return XmlTagText(L"<t>" + repeat(L"&eacute;&thetasy;", kRun / 2) + L"</t>", L"t") ==
                    repeat(L"\u00e9&thetasy;", kRun / 2);
         }},
        {"items after a CDATA opener that never closes",
         [&] {
             std::wstring title;
             std::vector<PodcastEpisode> episodes;
             // The open CDATA marker stands before 100,000 items. Searching the rest of the feed
             // for "]]>" again at each item would make the time grow with the square of the item
             // count.
             const std::wstring feed = L"<rss><channel><title>T</title><description><![CDATA[x</description>" +
                                       repeat(L"<item><title>E</title><enclosure url=\"https://h/e.mp3\"/></item>",
                                              kRun / 10) +
                                       L"</channel></rss>";
             return ParseFeedText(feed, &title, &episodes, nullptr) && episodes.size() == kRun / 10 && title == L"T";
         }},
        {"CDATA sections before an item",
         [&] {
             std::wstring title;
             std::vector<PodcastEpisode> episodes;
             FetchReport report;
             // A million sections each hide an item tag, and the count of 1 shows that all of them
             // were skipped on the way to the real item.
             const std::wstring feed = L"<rss><channel><title>T</title>" + repeat(L"<![CDATA[<item>]]>", kRun) +
                                       L"<item><title>E</title><enclosure url=\"https://h/e.mp3\"/></item>"
                                       L"</channel></rss>";
             return ParseFeedText(feed, &title, &episodes, &report) && report.itemTagCount == 1 && title == L"T";
         }},
        {"a description of empty tags",
         [&] {
             PodcastEpisode episode;
             episode.title = L"Ep";
             // The list line shows only a short lead, yet it has to get past 7 million characters
             // of empty tags to find the first visible word.
             episode.description = repeat(L"<i></i>", kRun) + L"end";
             return HtmlToText(episode.description) == L"end" && EpisodeListLine(episode) == L"Ep - end";
         }},
        {"a description of line breaks and paragraphs",
         [&] { return HtmlToText(repeat(L"<br/></p>&nbsp;", kRun / 2)) == repeat(L"\r\n\r\n ", kRun / 2); }},
    };
    for (const auto& c : cases) {
        // The closure and this loop share ownership of the flag, so it lives as long as either of
        // them needs it, and being atomic it can be written and read on different threads. It
        // starts as false, so a check that has not finished counts as failed.
        auto ok = std::make_shared<std::atomic<bool>>(false);
        EXPECT_TRUE(testing_support::FinishesWithin(20000, [ok, check = c.check] { *ok = check(); })) << c.what;
        EXPECT_TRUE(*ok) << c.what;
    }
}

// A part that is not a number makes the whole value 0, so "1:xx" is not read as one minute, and a
// fraction is cut off rather than rounded. Values too large for the field stop at INT32_MAX:
// 9999999 hours alone are 35,999,996,400 seconds, far beyond 32 bits.
TEST(PodcastFeed, Durations) {
    struct Case {
        const wchar_t* text;
        int32_t seconds;
    } cases[] = {{L"1:02:03", 3723}, {L"62:03", 3723},   {L"3723", 3723}, {L"90.5", 90}, {L"abc", 0},
                 {L"1:xx", 0},       {L"", 0},           {L" 45", 45},    {L"00:00:07", 7},
                 {L"99999999999999", INT32_MAX}, {L"9999999:99:99", INT32_MAX}};
    for (const Case& c : cases) EXPECT_EQ(ParseDurationSeconds(c.text), c.seconds) << WideToUtf8(c.text);
}

// Tags are removed before entities are decoded, so "&lt;b&gt;" survives as visible text. A
// paragraph end gives two line breaks, a div end or br gives one, and a run is limited to two: the
// row with two paragraph ends, a br and a div end would otherwise give six. Tag names are matched
// in lower case, so "<BR>" is dropped without a break, and a "<" that never closes is kept.
TEST(PodcastFeed, DescriptionAsPlainText) {
    struct Case {
        std::wstring html;
        std::wstring text;
    } cases[] = {
        {L"<p>One</p><p>Two</p>", L"One\r\n\r\nTwo\r\n\r\n"},
        {L"a<br/>b<br>c<br class=\"x\">d", L"a\r\nb\r\nc\r\nd"},
        {L"&lt;b&gt;x", L"<b>x"},
        {L"<div>a</div><div>b</div>", L"a\r\nb\r\n"},
        {L"x<BR>y", L"xy"},
        {L"a<br><br><br><br>b", L"a\r\n\r\nb"},
        {L"it&#39;s &amp;amp; &nbsp;", L"it's &  "},
        {L"&amp;nbsp; &amp;#39; &amp;lt;i&amp;gt;", L"&nbsp; ' <i>"},
        {L"<p></p></p><br></div><b>x</b>", L"\r\n\r\nx"},
        {L"unclosed <b tag", L"unclosed <b tag"},
        {L"line\r\nkept", L"line\r\nkept"},
    };
    for (const Case& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << WideToUtf8(c.html);
}

// The description field's text: long paragraphs broken into lines of at most
// 1000 characters, and the whole description unless the field could not
// lay it out in a moment.
TEST(PodcastFeed, DescriptionFieldText) {
    // These sit just below and exactly at the line limit, so adding one or two characters reaches
    // each edge. In the row with spaces, 989 letters and " wide" take 994 characters; the space
    // after them is the last one within the first 1000, and the line break replaces it.
    const std::wstring a999(999, L'a'), a1000(1000, L'a');
    // This character takes two UTF-16 units. After 999 letters it fills units 1000 and 1001, so
    // its line runs one unit over the limit rather than splitting it.
    const std::wstring smile = L"\U0001F600";
    struct Case {
        const char* what;
        std::wstring html;
        std::wstring text;
    } cases[] = {
        {"a short description as HtmlToText gives it", L"<p>One &amp; two</p>", L"One & two\r\n\r\n"},
        {"a paragraph of 1000 characters stays whole", a1000, a1000},
        {"one without a space breaks after 1000", a1000 + L"bc", a1000 + L"\r\nbc"},
        {"one with spaces breaks at its last space", a999.substr(10) + L" wide words and more",
         a999.substr(10) + L" wide\r\nwords and more"},
        {"a space at the start of a line is no place to break", L" " + a1000 + L"b", L" " + a999 + L"\r\nab"},
        {"a line break starts the count again", a999 + L"<br>" + a999, a999 + L"\r\n" + a999},
        {"a pair of surrogates stays whole", a999 + smile + L"b", a999 + smile + L"\r\nb"},
    };
    for (const Case& c : cases) EXPECT_EQ(DescriptionFieldText(c.html), c.text) << c.what;

    // Long ones: whole up to the field's limit; past it the first
    // kEditFieldLimit characters, ending in "...", whatever the character
    // at the cut.
    std::wstring words, lines, smiles, manyWords;
    while (words.size() < 30000) words += L"word ";
    while (lines.size() < 2 * kEditFieldLimit) lines += L"abc<br>";  // 5 characters a line: the cut falls on a line end
    smiles = L"a";  // so that the cut falls inside a pair
    while (smiles.size() < kEditFieldLimit + 100) smiles += smile;
    while (manyWords.size() < kEditFieldLimit + 100) manyWords += L"word ";
    // The expected length includes the closing "...". It is one less than the limit where the cut
    // would leave half of a line end or of a surrogate pair, because that half is dropped too.
    // Each "abc<br>" shrinks from 7 characters to 5, so twice the limit of HTML still gives about
    // 1.4 times the limit of text.
    const struct {
        const char* what;
        std::wstring html;
        size_t length;
    } longCases[] = {
        {"a million characters without a space", std::wstring(1000000, L'd'), kEditFieldLimit},
        {"words past the limit", manyWords, kEditFieldLimit},
        {"a cut inside a line end", lines, kEditFieldLimit - 1},
        {"a cut inside a pair of surrogates", smiles, kEditFieldLimit - 1},
    };
    // 30 000 characters come whole (a space becomes a line end every 1000
    // characters or so).
    std::wstring joined = DescriptionFieldText(words);
    // Turning each line end back into the space it replaced must restore the plain text exactly,
    // which shows that wrapping neither lost nor added a word.
    for (size_t at; (at = joined.find(L"\r\n")) != std::wstring::npos;) joined.replace(at, 2, L" ");
    EXPECT_EQ(joined, HtmlToText(words));
    for (const auto& c : longCases) {
        const std::wstring text = DescriptionFieldText(c.html);
        EXPECT_EQ(text.size(), c.length) << c.what;
        EXPECT_EQ(text.substr(text.size() - 3), L"...") << c.what;
        // The first and second halves of a surrogate pair come from separate ranges, so a single
        // unit is enough to tell which half it is.
        const auto high = [](wchar_t u) { return u >= 0xD800 && u <= 0xDBFF; };
        const auto low = [](wchar_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
        size_t lineStart = 0;
        // The loop stops before the closing "...", so reading the next unit stays inside the
        // string. Adding 3 to the index, rather than subtracting it from the size, avoids unsigned
        // wraparound on a short text.
        for (size_t i = 0; i + 3 < text.size(); ++i) {
            if (text[i] == L'\n') {
                lineStart = i + 1;
                continue;
            }
            if (text[i] == L'\r') {
                // A carriage return does not skip the checks below: its distance from the line
                // start is the length of the whole line.
                EXPECT_EQ(text[i + 1], L'\n') << c.what << " at " << i;
            }
            EXPECT_LE(i - lineStart, 1001u) << c.what << " at " << i;  // a pair may end a line of 1000
            // Both sides must agree, so a first half without its second fails, and so does a
            // second half that follows an ordinary character.
            EXPECT_EQ(high(text[i]), low(text[i + 1])) << c.what << " at " << i;
        }
    }
}

// Only a date with day, month and year in the feed's usual mail style is shown; an ISO date or one
// without a year is left out. A lead of 150 characters is kept whole, while a longer one is cut to
// 147 plus "...", which again makes 150.
TEST(PodcastFeed, EpisodeListLines) {
    struct Case {
        std::wstring title, pubDate, description, line;
    } cases[] = {
        {L"Ep", L"Tue, 10 Jun 2025 12:00:00 GMT", L"", L"Ep (10 Jun 2025)"},
        {L"Ep", L"2025-06-10T12:00:00Z", L"", L"Ep"},
        {L"Ep", L"Tue, 10 Jun", L"", L"Ep"},
        {L"Ep", L"", L"<p>Hello &amp; welcome</p>", L"Ep - Hello & welcome"},
        {L"Ep", L"", L" \r\n\t<b></b> lead", L"Ep - lead"},
        {L"Ep", L"", std::wstring(200, L'x'), L"Ep - " + std::wstring(147, L'x') + L"..."},
        {L"Ep", L"", std::wstring(150, L'y'), L"Ep - " + std::wstring(150, L'y')},
    };
    for (const Case& c : cases) {
        PodcastEpisode episode;
        episode.title = c.title;
        episode.pubDate = c.pubDate;
        episode.description = c.description;
        EXPECT_EQ(EpisodeListLine(episode), c.line) << WideToUtf8(c.pubDate + L"|" + c.description);
    }
}

// A start that is missing, negative or not a number becomes 0. Replacing NaN matters because it
// compares false with everything and would upset the sort.
TEST(PodcastFeed, ChaptersAreSortedByStart) {
    std::vector<PodcastChapter> chapters;
    ASSERT_TRUE(ParseChaptersText(
        L"{\"version\":\"1.2.0\",\"chapters\": [{\"startTime\": 120, \"title\": \"Late \\\"B\\\"\"},"
        L"{\"startTime\":0,\"title\":\"Intro\"},{\"startTime\": 60.5},{\"title\":\"No start\"},"
        L"{\"startTime\": -5, \"title\": \"Before\"},{\"startTime\": nan, \"title\": \"NaN\"}]}",
        &chapters));
    std::vector<std::pair<double, std::wstring>> got;
    for (const PodcastChapter& c : chapters) got.emplace_back(c.start, c.title);
    // The four chapters at 0 keep the order they have in the text, so the sort must be stable. A
    // missing title is empty, and the backslashes of escaped quotes stay in the title.
    const std::vector<std::pair<double, std::wstring>> expected = {
        {0, L"Intro"}, {0, L"No start"}, {0, L"Before"}, {0, L"NaN"}, {60.5, L""}, {120, L"Late \\\"B\\\""}};
    EXPECT_EQ(got, expected);

    // The list still holds the chapters parsed above, so the first pass also shows that a failed
    // parse empties it. The last text has a start time, but not under "chapters".
    for (const wchar_t* empty : {L"{\"chapters\": []}", L"{\"chapters\"}", L"{}", L"", L"{\"other\": [{\"startTime\": 1}]}"}) {
        EXPECT_FALSE(ParseChaptersText(empty, &chapters)) << WideToUtf8(empty);
        EXPECT_TRUE(chapters.empty());
    }
}

// The extension comes from the last part of the path, with query and fragment cut off, so the dot
// in "a.b/" does not count. It must be a known media type, compared without regard to case but
// returned as written; anything else falls back to ".mp3".
TEST(PodcastFeed, FileExtensionOfAnAddress) {
    struct Case {
        const wchar_t* url;
        const wchar_t* extension;
    } cases[] = {
        {L"https://h/a/ep.m4a?x=1", L".m4a"},   {L"https://h/a.b/episode", L".mp3"},
        {L"episode.ogg", L".mp3"},              {L"https://h/ep.MP3", L".MP3"},
        {L"https://h/ep.flac#t=10", L".flac"},  {L"https://h/ep.opus", L".opus"},
        {L"https://h/ep.", L".mp3"},            {L"https://h/ep.toolong", L".mp3"},
        {L"https://h/ep.mp3:evil", L".mp3"},    {L"https://h/ep.a\\..\\b", L".mp3"},
        {L"https://h/ep.exe", L".mp3"},         {L"https://h/ep.BAT", L".mp3"},
        {L"https://h/ep.scr", L".mp3"},         {L"https://h/ep.lnk", L".mp3"},
        {L"https://h/ep.m\u00e4", L".mp3"},      {L"https://h/ep.mp4", L".mp4"},
        {L"https://h/ep.M4B", L".M4B"},         {L"https://h/ep.webm", L".webm"},
        // every other type is an episode in disguise: never saved as itself
        {L"https://h/ep.msc", L".mp3"},         {L"https://h/ep.chm", L".mp3"},
        {L"https://h/ep.scf", L".mp3"},         {L"https://h/ep.wsc", L".mp3"},
        {L"https://h/ep.sct", L".mp3"},         {L"https://h/ep.ws", L".mp3"},
        {L"https://h/ep.html", L".mp3"},        {L"https://h/ep.txt", L".mp3"},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlFileExtension(c.url), c.extension) << WideToUtf8(c.url);
    // Every audio and video type the player plays is saved as itself.
    for (const wchar_t* type : {L".flv", L".ts", L".m2ts", L".vob", L".caf", L".ac3", L".wv", L".ape", L".mid",
                                L".dsf", L".mod", L".divx", L".rmvb", L".m4r", L".mp1", L".alac"})
        EXPECT_EQ(UrlFileExtension(std::wstring(L"https://h/ep") + type), type) << WideToUtf8(type);
}

TEST(PodcastFeed, FailureReports) {
    // Only the error text is set here, which gives the "(not reached)" status and a plain "Error:"
    // line. A report with a network error number uses the "Network error:" line instead, and the
    // preview section appears only when there is a preview.
    FetchReport scheme;
    scheme.errorText = L"Unsupported URL scheme (expected http:// or https://)";
    EXPECT_EQ(FormatFetchReport(L"ftp://host/feed.xml", scheme),
              L"Feed URL:\r\nftp://host/feed.xml\r\n\r\nHTTP status: (not reached)\r\n"
              L"Error: Unsupported URL scheme (expected http:// or https://)\r\nBytes received: 0\r\n"
              L"<item> tags in XML: 0\r\nEpisodes extracted (had audio URL + title): 0\r\n");
    FetchReport page;
    page.httpStatus = 404;
    page.networkError = 12029;
    page.errorText = L"Cannot connect";
    page.bytesReceived = 9;
    page.preview = L"Not found";
    EXPECT_EQ(FormatFetchReport(L"https://h/f", page),
              L"Feed URL:\r\nhttps://h/f\r\n\r\nHTTP status: 404\r\nNetwork error: 12029 - Cannot connect\r\n"
              L"Bytes received: 9\r\n<item> tags in XML: 0\r\nEpisodes extracted (had audio URL + title): 0\r\n"
              L"\r\nResponse preview (first 400 chars):\r\nNot found");

    // In French the labels and the request's own failure texts are French;
    // the address, the figures and a system text stay as they came.
    InitTranslations();
    SetCurrentLanguage("fr");
    // The same report object, still holding its English text, now prints in French, so translation
    // happens while formatting. The wording set above must stay identical to the text the
    // translations know.
    EXPECT_EQ(FormatFetchReport(L"ftp://host/feed.xml", scheme),
              L"URL du flux :\r\nftp://host/feed.xml\r\n\r\nStatut HTTP : (non atteint)\r\n"
              L"Erreur : Sch\u00e9ma d'URL non pris en charge (http:// ou https:// attendu)\r\nOctets re\u00e7us : 0\r\n"
              L"Balises <item> dans le XML : 0\r\n\u00c9pisodes extraits (avec URL audio et titre) : 0\r\n");
    EXPECT_EQ(FormatFetchReport(L"https://h/f", page),
              L"URL du flux :\r\nhttps://h/f\r\n\r\nStatut HTTP : 404\r\nErreur r\u00e9seau : 12029 - Cannot connect\r\n"
              L"Octets re\u00e7us : 9\r\nBalises <item> dans le XML : 0\r\n"
              L"\u00c9pisodes extraits (avec URL audio et titre) : 0\r\n"
              L"\r\nAper\u00e7u de la r\u00e9ponse (400 premiers caract\u00e8res) :\r\nNot found");
    // The language is shared by the whole process, so it is put back for the tests that follow.
    // The checks above are the non-fatal kind, which lets this line run even after one of them
    // fails.
    SetCurrentLanguage("en");
}

TEST(PodcastFeed, AttributeValues) {
    EXPECT_EQ(XmlAttributeValue(L"<o text=\"A\" title='B'/>", L"text"), L"A");
    EXPECT_EQ(XmlAttributeValue(L"<o text=\"A\" title='B'/>", L"title"), L"B");
    // The name is found as a substring and the first hit wins, so "subtext" answers for "text".
    // Callers have to allow for this when a tag has attributes with similar endings.
    EXPECT_EQ(XmlAttributeValue(L"<o subtext=\"S\" text=\"T\"/>", L"text"), L"S");
    EXPECT_EQ(XmlAttributeValue(L"<o text=\"unclosed", L"text"), L"");
    EXPECT_EQ(XmlAttributeValue(L"<o text=\"", L"text"), L"");
    EXPECT_EQ(FindEnclosureUrl(L"<enclosure url=\"\"/>"), L"");
    EXPECT_EQ(FindEnclosureUrl(L"<enclosure x=\"1\" url='https://h/a.mp3'/>"), L"https://h/a.mp3");
    EXPECT_EQ(FindEnclosureUrl(L"<enc/>"), L"");
}

// A small deterministic generator, so a failure can be replayed.
struct Lcg {
    uint32_t state;
    // Unsigned arithmetic wraps at 32 bits, which serves as the modulus. From the seed 12345 the
    // first value is 87628868.
    uint32_t Next() { return state = state * 1664525u + 1013904223u; }
    // An empty range gives 0 without dividing by zero, and without advancing the generator.
    size_t Below(size_t n) { return n ? Next() % n : 0; }
};

TEST(PodcastFeed, MutatedFeedsNeverBreakTheReaders) {
    const std::wstring feed = kShowFeed;
    const std::wstring chapters =
        L"{\"chapters\": [{\"startTime\": 0, \"title\": \"A\"}, {\"startTime\": 30, \"title\": \"B\\\"\"}]}";
    const std::wstring opml = L"<opml><body><outline text=\"A &amp; B\" xmlUrl=\"https://h/f?a=1&amp;b=2\"/>"
                              L"<outline text=\"Cat\"><outline title=\"C\" xmlurl=\"http://h/c\"/></outline></body></opml>";
    const std::wstring itunes =
        L"{\"resultCount\":2,\"results\":[{\"collectionName\":\"One\",\"artistName\":\"A\",\"feedUrl\":\"https://h/1\"},"
        L"{\"collectionName\":\"Two\",\"feedUrl\":\"https://h/2\"}]}";
    // These are the tokens on which the XML and JSON readers make decisions, so an insertion tends
    // to break structure rather than words. The last is half a surrogate pair, which makes the
    // text invalid UTF-16.
    const std::wstring inserts[] = {L"<", L">", L"&", L"\"", L"'", L"&#", L"<item>", L"</item>", L"<![CDATA[", L"]]>",
                                    L"{", L"}", L"[", L"]", L":", L"\\", L"<br", L"\u00e9", L"\xD800"};
    // Every choice below draws from this one sequence, so adding, removing or moving a draw
    // changes all mutations after it.
    Lcg random{12345};
    int episodesSeen = 0;
    for (int round = 0; round < 1500; ++round) {
        // Each of the four sources goes through every reader, so the feed reader also meets JSON
        // and the chapter reader meets XML.
        for (const std::wstring* source : {&feed, &chapters, &opml, &itunes}) {
            std::wstring text = *source;
            const int edits = 1 + static_cast<int>(random.Below(4));
            for (int e = 0; e < edits; ++e) {
                // The extra 1 allows the position just past the end, which erase and insert
                // accept; anything further would throw. It also keeps the range from being empty
                // when an earlier edit has left no text.
                const size_t at = random.Below(text.size() + 1);
                switch (random.Below(4)) {
                case 0: text.erase(at, random.Below(20)); break;
                case 1: text.insert(at, inserts[random.Below(std::size(inserts))]); break;
                case 2: text.resize(at); break;
                // The piece is copied out by substr before it is inserted, so the text does not
                // shift under its own source. Both substr and erase shorten a count that runs past
                // the end.
                case 3: text.insert(at, text.substr(random.Below(text.size() + 1), random.Below(40))); break;
                }
            }
            std::wstring title;
            std::vector<PodcastEpisode> episodes;
            FetchReport report;
            // The result is ignored, since a mutated feed may rightly fail. What must hold either
            // way is checked below: every episode has a title and a web address, and the report
            // agrees with the list.
            ParseFeedText(text, &title, &episodes, &report);
            for (const PodcastEpisode& episode : episodes) {
                ASSERT_FALSE(episode.title.empty());
                ASSERT_TRUE(IsHttpAddress(episode.audioUrl)) << WideToUtf8(episode.audioUrl);
                // The results of these calls are not compared; they only have to return on
                // whatever description or address survived the edits.
                HtmlToText(episode.description);
                EpisodeListLine(episode);
                UrlFileExtension(episode.audioUrl);
                ++episodesSeen;
            }
            ASSERT_EQ(report.episodesExtracted, static_cast<int32_t>(episodes.size()));
            std::vector<PodcastChapter> found;
            ParseChaptersText(text, &found);
            // Starting at 1 skips empty and single lists. A NaN start would fail here as well,
            // because it is not less than or equal to anything.
            for (size_t i = 1; i < found.size(); ++i) ASSERT_LE(found[i - 1].start, found[i].start);
            for (const OpmlEntry& entry : ParseOpmlText(text)) ASSERT_FALSE(entry.feedUrl.empty());
            for (const PodcastSearchResult& result : ParseItunesResults(text)) {
                ASSERT_FALSE(result.name.empty());
                ASSERT_FALSE(result.feedUrl.empty());
            }
            DecodeFeedBytes(WideToUtf8(text));
            HtmlToText(text);
        }
    }
    // The checks on episodes sit inside a loop over what was found, so they would all pass if
    // nothing were ever read. This count rules that out.
    EXPECT_GT(episodesSeen, 0) << "the mutations should leave many feeds readable";
}

} // namespace
