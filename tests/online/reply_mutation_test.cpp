// Every reader of web replies and playlist files fed thousands of damaged
// copies of real-looking bodies (bytes flipped, cut, doubled, structural
// characters dropped in): none may crash, hang or let through a record that
// breaks its promises.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "online/favorites_files.h"
#include "online/station_replies.h"
#include "online/stream_replies.h"
#include "online/text_extract.h"

namespace {

// Damages each sample body over and over and gives every damaged copy to all the readers, whatever
// format it began in, so the JSON readers also meet broken playlists and outlines. Mutate makes
// the copy, which goes on as raw bytes or as wide text depending on the reader, and CheckStations
// and CheckOptions test the lists that come back. Damage may cost records, but those still
// returned must keep their rules.
const char* const kSamples[] = {
    R"([{"name":"Jazz","url":"http://a/1","url_resolved":"http://a/2","country":"France","bitrate":128},{"name":"B","url":"https://b"}])",
    R"(<opml><body><outline type="audio" text="A &amp;amp; B" URL="http://t/x?a=1&amp;b=2" subtext="s" bitrate="64"/><outline type="link" text="L"><outline type="audio" text="C" URL="http://t/c"/></outline></body></opml>)",
    R"({"hits":[{"id":12,"name":"Z100","callLetters":"WHTZ","city":"NY","state":"NY"},{"id":"ab_c","description":"D"}]})",
    R"({"results":{"stations":{"results":[{"id":"7","name":"S"}]}}})",
    R"({"streams":{"shoutcast_stream":"http://i/s","pls_stream":"http://i/p.pls","hls_stream":"https://i/h.m3u8"}})",
    "[playlist]\r\nFile1=http://p/1\r\nTitle1=One\r\nFile2=http://p/2.pls\r\nNumberOfEntries=2\r\n",
    "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,Caf\xC3\xA9\r\nhttp://m/1\r\n#EXTINF:-1,\r\nhttps://m/2.m3u\r\n",
};

// The zero byte sits in the middle, so the length has to come from sizeof less the terminator;
// strlen would stop after 17 of the 21 characters.
const char kStructure[] = "{}[]\"\\:,<>/=&;#\r\n\x00\xFF\xC3 ";

std::string Mutate(std::string s, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
        // The position may equal the length, which suits the cut and the inserts; the cases that
        // use the byte at that position test for it first.
        const size_t at = s.empty() ? 0 : random() % (s.size() + 1);
        switch (random() % 6) {
        case 0: if (at < s.size()) s[at] = static_cast<char>(random()); break;
        case 1: s.resize(at); break;
        case 2: if (at < s.size()) s.erase(at, 1 + random() % 8); break;
        case 3: s.insert(at, 1, kStructure[random() % (sizeof kStructure - 1)]); break;
        case 4: s.insert(at, s.substr(random() % (s.size() + 1), random() % 40)); break;
        default: if (at < s.size()) s.insert(at, std::string(random() % 300, s[at])); break;
        }
    }
    return s;
}

void CheckStations(const std::vector<StationSearchResult>& records) {
    for (const StationSearchResult& r : records) {
        ASSERT_FALSE(r.name.empty());
        // An iHeart record is held to its identifier instead of an address: cleaning it once more
        // must change nothing.
        if (r.kind == IheartId) ASSERT_EQ(CleanIheartStationId(r.stationId), r.stationId);
        else ASSERT_TRUE(IsHttpAddress(r.url)) << WideToUtf8(r.url);
    }
}

void CheckOptions(const std::vector<StreamOption>& options) {
    for (const StreamOption& o : options) ASSERT_TRUE(IsHttpAddress(o.url)) << WideToUtf8(o.url);
}

TEST(DamagedReplies, NoReaderCrashesOrLetsThroughABadRecord) {
    // The fixed seed makes a build repeat the same damage on each run, so a failure can be
    // reproduced.
    std::mt19937 random(20240518);
    for (const char* sample : kSamples) {
        for (int round = 0; round < 1000; ++round) {
            const std::string bytes = Mutate(sample, random);
            const std::wstring text = Utf8ToWide(bytes);
            CheckStations(ReadDirectoryStations(text));
            CheckStations(ReadTuneInOutlines(text));
            CheckStations(ReadIheartStations(text));
            ReadDirectoryCountries(text);
            CheckOptions(ParsePlaylistEntries(bytes));
            CheckOptions(IheartStreamOptionsIn(text));
            const std::wstring first = ParseFirstStreamUrl(bytes);
            ASSERT_TRUE(first.empty() || IsHttpAddress(first));
            const std::wstring best = IheartBestStreamIn(text);
            ASSERT_TRUE(best.empty() || IsHttpAddress(best));
            for (const StationEntry& s : ReadM3uStations(bytes)) ASSERT_TRUE(IsHttpAddress(s.url));
            for (const StationEntry& s : ReadPlsStations(bytes)) ASSERT_TRUE(IsHttpAddress(s.url));
            // Starting at every bracket makes the array reader begin inside strings and in arrays
            // that are not closed, too.
            for (size_t at = text.find(L'['); at != std::wstring::npos; at = text.find(L'[', at + 1))
                JsonArrayText(text, at);
            JsonGetValue(text, L"id");
            JsonGetInt(text, L"bitrate");
            OpmlAttribute(text, L"text");
            // An ASSERT inside CheckStations or CheckOptions returns from that helper alone, so
            // the loop has to look for the failure itself.
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace
