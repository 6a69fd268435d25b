// The readers of the three directories' replies: which records a reply gives,
// with which fields, and which it leaves out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "online/station_replies.h"
#include "tests/support/finishes_within.h"

namespace {

// Feeds fixed reply texts to the readers and compares the records with tables of Expected rows,
// with no server involved. ExpectRecords does the comparison for all three directories, so a row
// leaves blank what its service does not supply: an address for iHeart, an identifier for the
// others. The replies mix good records with ones to be left out, so a row missing from the table
// is as much a part of the test as one present. Smaller tables check the entity, identifier and
// address helpers on their own.
struct Expected {
    std::wstring name, url, stationId, info;
    int bitrate;
    int kind;
};

void ExpectRecords(const std::vector<StationSearchResult>& got, const std::vector<Expected>& expected,
                   const std::wstring& reply) {
    // Stops here on a different count, since the loop indexes both lists by the same number.
    ASSERT_EQ(got.size(), expected.size()) << reply;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, expected[i].name) << reply;
        EXPECT_EQ(got[i].url, expected[i].url) << reply;
        EXPECT_EQ(got[i].stationId, expected[i].stationId) << reply;
        EXPECT_EQ(got[i].info, expected[i].info) << reply;
        EXPECT_EQ(got[i].bitrate, expected[i].bitrate) << reply;
        EXPECT_EQ(got[i].kind, expected[i].kind) << reply;
    }
}

TEST(DirectoryReplies, StationsWithANameAndAnHttpAddressInReplyOrder) {
    // The resolved address wins over the plain one, which serves when the other is absent. A
    // bitrate in quotes reads as 0, and a repeated station is kept. The last name ends in an
    // escaped backslash: the quote after it must still close the string, and the name keeps both
    // backslashes because escapes are not decoded.
    const std::wstring reply = LR"([
 {"name":"Jazz One","url":"http://a/raw","url_resolved":"http://a/live","country":"France","bitrate":128},
 {"name":"Only Url","url":"https://b/stream","country":"","bitrate":"96"},
 {"name":"Nothing","country":"Spain"},
 {"name":"","url":"http://c/x"},
 {"name":"Share","url_resolved":"\\\\host\\share\\a.mp3"},
 {"name":"File","url":"file:///C:/x.mp3"},
 {"name":"Jazz One","url":"http://a/live","bitrate":128},
 {"name":"Back\\","url":"http://d/live"}
])";
    ExpectRecords(ReadDirectoryStations(reply),
                  {{L"Jazz One", L"http://a/live", L"", L"France", 128, Direct},
                   {L"Only Url", L"https://b/stream", L"", L"", 0, Direct},
                   {L"Jazz One", L"http://a/live", L"", L"", 128, Direct},
                   {L"Back\\\\", L"http://d/live", L"", L"", 0, Direct}},
                  reply);
    // A reply written with blanks around its colons reads the same.
    const std::wstring spaced = LR"([ { "name" : "Jazz One", "url_resolved": "http://a/live",
    "country":
        "France", "bitrate": 128 } ])";
    ExpectRecords(ReadDirectoryStations(spaced), {{L"Jazz One", L"http://a/live", L"", L"France", 128, Direct}}, spaced);
    EXPECT_TRUE(ReadDirectoryStations(L"[]").empty());
    EXPECT_TRUE(ReadDirectoryStations(L"<html>Not Found</html>").empty());

    EXPECT_EQ(ReadDirectoryCountries(LR"([{"name":"Germany","stationcount":5},{"name":""},{"iso":"x"},{"name":"France"}])"),
              (std::vector<std::wstring>{L"Germany", L"France"}));
}

TEST(TuneInReplies, AudioOutlinesWithDecodedNamesAndAddresses) {
    // Names arrive escaped twice: "&amp;amp;" has to become a single "&". Empty or non-numeric
    // bitrates give 0. The group's record takes its name and address from the outer tag and "Kid"
    // from the child, which gives no record of its own. "Last" is dropped because nothing closes
    // its outline.
    const std::wstring reply = LR"(<opml><body>
<outline type="link" text="More stations" URL="http://t/more"/>
<outline type="audio" text="Rock &amp;amp; Roll &amp;quot;Live&amp;quot;" subtext="Paris &amp; beyond" URL="http://t/Tune.ashx?id=s1&amp;formats=mp3" bitrate="128"/>
<outline type="audio" text="No Rate" URL="http://t/2" bitrate=""/>
<outline type="audio" text="Odd Rate" URL="http://t/3" bitrate="abc"/>
<outline type="audio" text="" URL="http://t/4"/>
<outline type="audio" text="No Address"/>
<outline type="audio" text="Unc" URL="\\host\share"/>
<outline type="link" text="Group" URL="http://t/group"><outline type="audio" text="Child" URL="http://t/child" subtext="Kid"/></outline>
<outline type="audio" text="Last" URL="http://t/last">never closed
</body></opml>)";
    ExpectRecords(ReadTuneInOutlines(reply),
                  {{L"Rock & Roll \"Live\"", L"http://t/Tune.ashx?id=s1&formats=mp3", L"", L"Paris & beyond", 128, PlaylistUrl},
                   {L"No Rate", L"http://t/2", L"", L"", 0, PlaylistUrl},
                   {L"Odd Rate", L"http://t/3", L"", L"", 0, PlaylistUrl},
                   // an outline that encloses another is read together with its first child
                   {L"Group", L"http://t/group", L"", L"Kid", 0, PlaylistUrl}},
                  reply);
    EXPECT_TRUE(ReadTuneInOutlines(LR"(<outline type="link" text="A" URL="http://t/a"/>)").empty());
    EXPECT_TRUE(ReadTuneInOutlines(L"<outline").empty());

    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } entities[] = {
        {L"A &amp;amp;amp; B", L"A & B"}, {L"&amp;apos;x&apos;", L"'x'"}, {L"&quot;&amp;quot;", L"\"\""}, {L"&lt;", L"&lt;"}};
    // Decoding goes on through repeated escaping, so "&amp;amp;amp;" ends as one "&", while "&lt;"
    // stays as it is.
    for (const auto& e : entities) EXPECT_EQ(DecodeOutlineEntities(e.in), e.out) << e.in;

    // A million escaped ampersands in one name: replacing in place would
    // take hours on the radio worker; one pass takes milliseconds.
    auto huge = std::make_shared<std::vector<StationSearchResult>>();
    // The lambda holds its own share of the result, so the vector lives as long as either side
    // still uses it.
    EXPECT_TRUE(testing_support::FinishesWithin(20000, [huge] {
        std::wstring name;
        for (int i = 0; i < 1000000; ++i) name += L"&amp;amp;";
        *huge = ReadTuneInOutlines(L"<outline type=\"audio\" text=\"" + name + L"\" URL=\"http://t/1\"/>");
    }));
    ASSERT_EQ(huge->size(), 1u);
    // Neighbouring ampersands stay separate: each nine-character group gives exactly one.
    EXPECT_EQ((*huge)[0].name, std::wstring(1000000, L'&'));
}

TEST(IheartReplies, StationArraysFromEitherSearchWithCheckedIdentifiers) {
    // Call letters go in front of the name unless the name already holds them: "WHTZ - Hits One",
    // but plain "Z100 New York". A description stands in for a missing name, and city and state
    // are joined by a comma only when both are there. The blank after 1234 is trimmed, whereas one
    // inside an identifier costs the whole record.
    const std::wstring hits = LR"({"hits":[
 {"id":1234 ,"name":"Z100 New York","callLetters":"Z100","city":"New York","state":"NY"},
 {"id":"5678","name":"Hits One","callLetters":"WHTZ","city":"Boston"},
 {"id":42,"description":"Described","state":"TX"},
 {"name":"No Id"},
 {"id":"../admin","name":"Bad Id"},
 {"id":"12 34","name":"Spaced Id"}
],"total":6})";
    ExpectRecords(ReadIheartStations(hits),
                  {{L"Z100 New York", L"", L"1234", L"New York, NY", 0, IheartId},
                   {L"WHTZ - Hits One", L"", L"5678", L"Boston", 0, IheartId},
                   {L"Described", L"", L"42", L"TX", 0, IheartId}},
                  hits);
    EXPECT_TRUE(IheartReplyHasHits(hits));

    // The general search: stations under "results" that follow "stations",
    // else the "stations" array itself.
    const std::wstring searchAll = LR"({"results":{"artists":[{"id":1,"name":"Artist"}],"stations":{"results":[{"id":"77","name":"Seventy"}]}}})";
    ExpectRecords(ReadIheartStations(searchAll), {{L"Seventy", L"", L"77", L"", 0, IheartId}}, searchAll);
    const std::wstring plain = LR"({"stations":[{"id":"88","name":"Eighty"}]})";
    ExpectRecords(ReadIheartStations(plain), {{L"Eighty", L"", L"88", L"", 0, IheartId}}, plain);
    EXPECT_FALSE(IheartReplyHasHits(plain));
    EXPECT_TRUE(ReadIheartStations(LR"({"total":0})").empty());

    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } ids[] = {{L" 1234\t", L"1234"}, {L"abc_DEF-9", L"abc_DEF-9"}, {L"", L""},   {L"  ", L""},
               {L"12/34", L""},       {L"1234?x=1", L""},          {L"\u00e91", L""}, {L"%2e", L""}};
    // Blanks are trimmed at the ends only. One character outside ASCII letters, digits, "_" and
    // "-" empties the result instead of being removed, so "12/34" does not turn into the different
    // station 1234.
    for (const auto& c : ids) EXPECT_EQ(CleanIheartStationId(c.in), c.out) << c.in;
}

TEST(Addresses, OnlyHttpAndHttpsWithoutControlCharactersReachThePlayer) {
    const struct {
        const wchar_t* text;
        bool ok;
    } cases[] = {{L"http://a/b", true},       {L"HTTPS://A/B", true},      {L"https://", true},
                 {L"ftp://a/b", false},       {L"\\\\host\\share", false}, {L"C:\\music\\a.mp3", false},
                 {L"file:///etc/x", false},   {L"http:/a", false},         {L"http://a/\r\nb", false},
                 {L" http://a", false},       {L"", false}};
    for (const auto& c : cases) EXPECT_EQ(IsHttpAddress(c.text), c.ok) << c.text;
}

}  // namespace
