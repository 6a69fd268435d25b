// Stream playlists and iHeart stream lists as stations send them: the first
// address, every entry with its label, the playlist-address test, and the
// entries that must never reach the player (local and UNC paths, other
// schemes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "online/stream_replies.h"

namespace {

using Options = std::vector<std::pair<std::wstring, std::wstring>>;  // address, label

// Turns each option into an address and label pair, so that a whole list can be compared with a
// table in one step, order included.
Options Flatten(const std::vector<StreamOption>& options) {
    Options out;
    for (const StreamOption& o : options) out.emplace_back(o.url, o.label);
    return out;
}

// The text is cut at the first "?" before its ending is compared, so "a.m3u?x=1" counts and
// "?f=a.m3u" does not. A fragment is not cut off, which is why "a.m3u#frag" fails. Something must
// stand before the extension: ".m3u" alone is no playlist.
TEST(PlaylistAddresses, ExtensionBeforeTheQueryDecides) {
    const struct {
        const wchar_t* url;
        bool playlist;
    } cases[] = {
        {L"http://h/a.m3u", true},       {L"http://h/A.M3U", true},        {L"http://h/a.m3u?x=1", true},
        {L"http://h/a.pls", true},       {L"http://h/live.m3u8", true},    {L"http://h/a.m3u#frag", false},
        {L"http://h/a.mp3", false},      {L"http://h/a.m3u/x", false},     {L"http://h/?f=a.m3u", false},
        {L".m3u", false},                {L"a.m3u", true},                 {L".m3u8", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPlaylistUrl(c.url), c.playlist) << c.url;
}

TEST(PlaylistTexts, FirstAddressAndAllEntriesOfPlsAndM3uBodies) {
    // An entry without a title is labelled by number: in a PLS body the number of its File key, so
    // File3 after a gap is "Stream 3", and in a list of lines its place among the accepted
    // addresses, so refused lines do not count. A title is used up by the address after it.
    struct Case {
        const char* name;
        std::string body;
        // For a PLS body with entries this is File1 or nothing. When File1 is missing or not an
        // http address it stays empty, although the full list still offers the later entries.
        const wchar_t* first;
        Options entries;
    } cases[] = {
        {"pls with a gap", "[playlist]\r\nFile1=http://s/one\r\nTitle1=One\r\nFile3=http://s/three\r\nNumberOfEntries=3\r\n",
         L"http://s/one", {{L"http://s/one", L"One"}, {L"http://s/three", L"Stream 3"}}},
        {"pls keys in capitals keep the values' case", "[PLAYLIST]\nFILE1=  http://S/One \t\nTITLE1= The One\n",
         L"http://S/One", {{L"http://S/One", L"The One"}}},
        {"pls starting at entry 2", "[playlist]\nFile2=http://s/two\n", L"", {{L"http://s/two", L"Stream 2"}}},
        {"pls entries of other schemes", "[playlist]\nFile1=\\\\evil\\share\\x.mp3\nFile2=file:///C:/x.mp3\nFile3=ftp://h/x\nFile4=https://s/ok\n",
         L"", {{L"https://s/ok", L"Stream 4"}}},
        {"pls marker without entries falls back to lines", "[playlist]\nhttp://s/line\n", L"http://s/line",
         {{L"http://s/line", L"Stream 1"}}},
        {"m3u titles", "#EXTM3U\n#EXTINF:-1,First\n#EXTINF:-1,Second\nhttp://s/a\n#EXTINF:-1,\nhttp://s/b\n",
         L"http://s/a", {{L"http://s/a", L"Second"}, {L"http://s/b", L"Stream 2"}}},
        {"m3u earlier title stays when the later has nothing after its comma",
         "#EXTINF:-1,Kept\n#EXTINF:-1,\nhttp://s/a\n", L"http://s/a", {{L"http://s/a", L"Kept"}}},
        {"single address", "http://s/only\r\n", L"http://s/only", {{L"http://s/only", L"Stream 1"}}},
        {"m3u lines that are not stream addresses",
         "  \t\n# comment\nabc\nC:\\music\\a.mp3\n\\\\host\\share\\a.mp3\nHTTP://s/caps\nhttpfoo\nhttps://s/ok \t\r\n",
         L"https://s/ok", {{L"https://s/ok", L"Stream 1"}}},
        {"a byte-order mark stays in front of the first line", "\xEF\xBB\xBFhttp://s/first\nhttp://s/second\n",
         L"http://s/second", {{L"http://s/second", L"Stream 1"}}},
        {"html error page", "<html><body>404 Not Found</body></html>", L"", {}},
        {"empty", "", L"", {}},
    };
    for (const Case& c : cases) {
        // Both readers get the same body, because they may rightly disagree, as with a playlist
        // that starts at entry 2.
        EXPECT_EQ(ParseFirstStreamUrl(c.body), c.first) << c.name;
        EXPECT_EQ(Flatten(ParsePlaylistEntries(c.body)), c.entries) << c.name;
    }

    std::string many = "[playlist]\n";
    for (int n = 1; n <= 25; ++n) many += "File" + std::to_string(n) + "=http://s/" + std::to_string(n) + "\n";
    const std::vector<StreamOption> first20 = ParsePlaylistEntries(many);
    ASSERT_EQ(first20.size(), 20u);
    EXPECT_EQ(first20.back().url, L"http://s/20");
    EXPECT_EQ(first20.front().label, L"Stream 1");
}

// Order comes from the reader's own table: the longest case lists its keys in reverse and still
// expects Shoutcast first. An address seen before is dropped along with its later label, so the
// secure key of the first case adds nothing.
TEST(IheartStreams, PreferredAddressAndTheLabelledListWithoutRepeats) {
    struct Case {
        const char* name;
        const wchar_t* reply;
        // In each case this equals the first option's address, or is empty when there are no
        // options; an address that is not http is passed over in favour of the next one.
        const wchar_t* best;
        Options options;
    } cases[] = {
        {"same address twice",
         LR"({"id":1,"streams":{"shoutcast_stream":"http://i/s","secure_shoutcast_stream":"http://i/s","pls_stream":"http://i/a.pls"}})",
         L"http://i/s", {{L"http://i/s", L"Shoutcast"}, {L"http://i/a.pls", L"PLS"}}},
        {"only hls", LR"({"streams":{"hls_stream":"https://i/live.m3u8"}})", L"https://i/live.m3u8",
         {{L"https://i/live.m3u8", L"HLS"}}},
        {"all of them in table order",
         LR"({"streams":{"secure_hls_stream":"https://i/8","secure_pls_stream":"https://i/7","flv_stream":"http://i/6","stw_stream":"http://i/5","hls_stream":"http://i/4","pls_stream":"http://i/3","secure_shoutcast_stream":"https://i/2","shoutcast_stream":"http://i/1"}})",
         L"http://i/1",
         {{L"http://i/1", L"Shoutcast"}, {L"https://i/2", L"Shoutcast (Secure)"}, {L"http://i/3", L"PLS"},
          {L"http://i/4", L"HLS"}, {L"http://i/5", L"STW"}, {L"http://i/6", L"FLV"}, {L"https://i/7", L"PLS (Secure)"},
          {L"https://i/8", L"HLS (Secure)"}}},
        {"keys before the stream list are not read", LR"({"shoutcast_stream":"http://i/early","streams":{}})", L"", {}},
        {"addresses that are not http", LR"({"streams":{"shoutcast_stream":"\\\\h\\s","pls_stream":"http://i/ok.pls"}})",
         L"http://i/ok.pls", {{L"http://i/ok.pls", L"PLS"}}},
        {"no streams", LR"({"id":1,"name":"x"})", L"", {}},
        {"a bare key", LR"("streams")", L"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IheartBestStreamIn(c.reply), c.best) << c.name;
        // Empty lists are compared as well, which covers a text that ends right after the
        // "streams" key.
        EXPECT_EQ(Flatten(IheartStreamOptionsIn(c.reply)), c.options) << c.name;
    }
}

}  // namespace
