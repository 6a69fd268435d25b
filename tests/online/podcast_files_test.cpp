// OPML files written and read back, the directory search's query and reply
// reading, and the names of downloaded episodes: sanitising, unique names
// per feed and the plan of one download command.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <set>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "online/episode_files.h"
#include "online/podcast_opml.h"
#include "online/podcast_search.h"
#include "tests/support/test_paths.h"

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// The export is checked twice: byte for byte against a literal document, and by a round trip
// through a file.
TEST(Opml, ExportDocumentAndRoundTrip) {
    const std::vector<OpmlEntry> subscriptions = {
        {L"Tom & Jerry's Show", L"https://h/feed?a=1&b=2"},
        {L"Say \"hi\" <now>", L"https://h/it's"},
        {L"Caf\u00e9", L"http://127.0.0.1:8080/f.xml"},
    };
    const std::string document = OpmlDocument(subscriptions);
    EXPECT_EQ(document,
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">\n  <head>\n"
              "    <title>Quavelle Podcast Subscriptions</title>\n  </head>\n  <body>\n"
              "    <outline type=\"rss\" text=\"Tom &amp; Jerry&apos;s Show\" xmlUrl=\"https://h/feed?a=1&amp;b=2\"/>\n"
              "    <outline type=\"rss\" text=\"Say &quot;hi&quot; &lt;now&gt;\" xmlUrl=\"https://h/it's\"/>\n"
              "    <outline type=\"rss\" text=\"Caf\xC3\xA9\" xmlUrl=\"http://127.0.0.1:8080/f.xml\"/>\n"
              "  </body>\n</opml>\n");

    TempDir dir;
    const std::wstring path = dir.file(L"podcasts.opml");
    ASSERT_EQ(WriteOpmlFile(path, subscriptions), OpmlWriteResult::Written);
    // The file must equal the in-memory document exactly, byte order mark and bare \n line ends
    // included.
    EXPECT_EQ(ReadFileBytes(path), document);
    const std::vector<OpmlEntry> read = ParseOpmlFile(path);
    // The loop below indexes subscriptions by the size of what was read, so a difference in size
    // has to end the test here.
    ASSERT_EQ(read.size(), subscriptions.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].title, subscriptions[i].title);
        EXPECT_EQ(read[i].feedUrl, subscriptions[i].feedUrl);
    }
}

TEST(Opml, ExportFailuresAreReported) {
    TempDir dir;
    // The folder "missing" does not exist, and the writer reports that instead of creating it.
    EXPECT_EQ(WriteOpmlFile(dir.file(L"missing\\podcasts.opml"), {{L"A", L"https://h/a"}}),
              OpmlWriteResult::CannotCreate);
    // A directory already holds the target's name, so no file can be created there.
    const std::wstring folder = dir.file(L"taken.opml");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_EQ(WriteOpmlFile(folder, {{L"A", L"https://h/a"}}), OpmlWriteResult::CannotCreate);
    EXPECT_NE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(Opml, ReadingOutlines) {
    // Seven outlines give four entries. "News" has no address and yields none, yet the outlines
    // nested in it are still found. An empty text falls back to title, and single quotes work like
    // double ones. xmlUrl and xmlurl are both accepted, but XMLURL is not, so "Upper" is absent.
    // The last outline's address has no closing quote and is dropped. The leading byte order mark
    // does no harm.
    const std::wstring text =
        L"\uFEFF<opml><body>"
        L"<outline text=\"News\">"
        L"<outline type=\"rss\" text=\"\" title=\"Show\" xmlUrl=\"https://h/1\"/>"
        L"<outline title='Single' xmlUrl='https://h/2'/>"
        L"</outline>"
        L"<outline text=\"Lower\" xmlurl=\"https://h/3\"/>"
        L"<outline text=\"Upper\" XMLURL=\"https://h/4\"/>"
        L"<outline xmlUrl=\"https://h/5?a=1&amp;lt;b\"/>"
        L"<outline text=\"Broken\" xmlUrl=\"https://h/6";
    const std::vector<OpmlEntry> entries = ParseOpmlText(text);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].title, L"Show");
    EXPECT_EQ(entries[0].feedUrl, L"https://h/1");
    EXPECT_EQ(entries[1].title, L"Single");
    EXPECT_EQ(entries[2].title, L"Lower");
    EXPECT_EQ(entries[2].feedUrl, L"https://h/3");
    // An outline with an address but no text or title is kept, with an empty title. This is the
    // h/5 entry, which takes index 3 because "Upper" gave none.
    EXPECT_EQ(entries[3].title, L"");
    EXPECT_EQ(entries[3].feedUrl, L"https://h/5?a=1&lt;b") << "one pass: a decoded & is not looked at again";
}

TEST(Opml, FileSizeLimit) {
    TempDir dir;
    // One valid outline sits at the very start of the padded files, so a reader that merely cut an
    // oversized file short would still find it.
    const std::string outline = "<outline text=\"A\" xmlUrl=\"https://h/a\"/>";
    auto fileOf = [&](size_t size) {
        std::string bytes = outline;
        // Spaces after the outline bring the file to the exact size without adding anything to
        // parse.
        bytes.resize(size, ' ');
        return bytes;
    };
    // 10485760 bytes is 10 * 1024 * 1024, the largest size still read. The next file is one byte
    // longer and gives nothing at all, which places the limit exactly between the two.
    ASSERT_TRUE(WriteFileBytes(dir.file(L"limit.opml"), fileOf(10485760)));
    ASSERT_TRUE(WriteFileBytes(dir.file(L"over.opml"), fileOf(10485761)));
    ASSERT_TRUE(WriteFileBytes(dir.file(L"empty.opml"), ""));
    EXPECT_EQ(ParseOpmlFile(dir.file(L"limit.opml")).size(), 1u);
    EXPECT_TRUE(ParseOpmlFile(dir.file(L"over.opml")).empty());
    // An empty file and an absent one both give an empty list, so a caller cannot tell them apart
    // by the result.
    EXPECT_TRUE(ParseOpmlFile(dir.file(L"empty.opml")).empty());
    EXPECT_TRUE(ParseOpmlFile(dir.file(L"absent.opml")).empty());
}

TEST(DirectorySearch, QueryEncoding) {
    struct Case {
        const wchar_t* term;
        // Only the encoded term is listed; the rest of the address is added in the loop. A space
        // becomes +, the marks - . _ ~ stay, and other characters become the percent-encoded bytes
        // of their UTF-8 form. The emoji is two wchar_t units on Windows, which must be joined
        // before encoding to give the four bytes F0 9F 98 80. An empty term still yields a
        // complete address.
        const wchar_t* encoded;
    } cases[] = {{L"rock & roll", L"rock+%26+roll"}, {L"\u00e9", L"%C3%A9"}, {L"a-b.c_d~e", L"a-b.c_d~e"},
                 {L"a/b?c=d", L"a%2Fb%3Fc%3Dd"},   {L"", L""},              {L"\U0001F600", L"%F0%9F%98%80"}};
    for (const Case& c : cases)
        EXPECT_EQ(ItunesSearchAddress(L"https://h", c.term),
                  std::wstring(L"https://h/search?term=") + c.encoded + L"&media=podcast&limit=25")
            << WideToUtf8(c.term);
    // The base address is used as given, port included.
    EXPECT_EQ(ItunesSearchAddress(L"https://127.0.0.1:4443", L"tech news"),
              L"https://127.0.0.1:4443/search?term=tech+news&media=podcast&limit=25");
}

TEST(DirectorySearch, EachResultKeepsItsOwnFields) {
    // "Short" has no feedUrl and must not borrow the one of the result after it. "Far" has its
    // feedUrl more than 1100 characters behind its name and is dropped too. The last result has
    // its address ahead of its name, so the order of the two does not matter. That leaves two of
    // the four, whatever resultCount says.
    const std::wstring reply =
        L"{\"resultCount\":4,\"results\":["
        L"{\"wrapperType\":\"track\",\"artistName\":\"Ann\",\"collectionName\":\"First\",\"feedUrl\":\"https://h/1\"},"
        L"{\"collectionName\":\"Short\"},"
        L"{\"collectionName\":\"Far\",\"pad\":\"" + std::wstring(1100, L'x') + L"\",\"feedUrl\":\"https://h/far\"},"
        L"{\"feedUrl\":\"https://h/4\",\"collectionName\":\"Fourth \\\"q\\\"\"}]}";
    const std::vector<PodcastSearchResult> results = ParseItunesResults(reply);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].name, L"First");
    EXPECT_EQ(results[0].feedUrl, L"https://h/1");
    EXPECT_EQ(results[0].artist, L"Ann");
    EXPECT_EQ(results[0].imageUrl, L"");
    // The reply holds Fourth \"q\", so the value stops at the first inner quote and keeps the
    // backslash before it.
    EXPECT_EQ(results[1].name, L"Fourth \\") << "a value ends at the next quote, escaped or not";
    EXPECT_EQ(results[1].feedUrl, L"https://h/4");
    // The last result names no artist, and "Ann" from the first one must not leak into it.
    EXPECT_EQ(results[1].artist, L"");

    // A name near the start of the reply (nothing 500 characters before it).
    EXPECT_EQ(ParseItunesResults(L"{\"collectionName\":\"A\",\"feedUrl\":\"https://h/a\"}").size(), 1u);
    // Here the key is the whole reply, with no value after it to read.
    EXPECT_TRUE(ParseItunesResults(L"\"collectionName\"").empty());
    EXPECT_TRUE(ParseItunesResults(L"").empty());
}

TEST(EpisodeFiles, Sanitising) {
    struct Case {
        std::wstring title;
        // Forbidden characters become _ and control characters a space, while dots and spaces are
        // trimmed only at the end, so "..." leaves nothing. Windows device names get a _ in any
        // case, placed before the extension: aux.tar becomes aux_.tar. COM10 is no device name.
        // Names stop at 150 units: with 149 letters and a space the cut leaves a trailing space,
        // which is trimmed, and with 149 letters and an emoji it would split the surrogate pair,
        // so both end at 149.
        std::wstring name;
    } cases[] = {
        {L"News: today", L"News_ today"},
        {L"News? today", L"News_ today"},
        {L"What?. ", L"What_"},
        {L"...", L""},
        {L"a/b\\c*d\"e<f>g|h", L"a_b_c_d_e_f_g_h"},
        {L"  lead", L"  lead"},
        {L"tab\there\r\nnewline\x7f", L"tab here  newline"},
        {L"CON", L"CON_"},
        {L"nul", L"nul_"},
        {L"Com1", L"Com1_"},
        {L"LPT9 . ", L"LPT9_"},
        {L"aux.tar", L"aux_.tar"},
        {L"COM10", L"COM10"},
        {L"CONSOLE", L"CONSOLE"},
        {std::wstring(300, L'a'), std::wstring(150, L'a')},
        {std::wstring(149, L'a') + L" bbbb", std::wstring(149, L'a')},
        {std::wstring(149, L'a') + L"\U0001F600", std::wstring(149, L'a')},
    };
    for (const Case& c : cases) EXPECT_EQ(SanitizeEpisodeFileName(c.title), c.name) << WideToUtf8(c.title);
}

// Date and guid default to empty, so an episode states only the fields its case depends on.
PodcastEpisode Episode(const std::wstring& title, const std::wstring& url, const std::wstring& date = L"",
                       const std::wstring& guid = L"") {
    PodcastEpisode e;
    e.title = title;
    e.audioUrl = url;
    e.pubDate = date;
    e.guid = guid;
    return e;
}

TEST(EpisodeFiles, EpisodesOfOneTitleGetNamesOfTheirOwn) {
    // Titles are compared without regard to case and after sanitising. "Daily" and "DAILY" clash,
    // and so do "News: today" and "News? today", which both become "News_ today". A clash is
    // settled by the date where the dates differ, and otherwise by a tag in square brackets.
    // "Alone" has a date but no rival, so it stays bare.
    const std::vector<PodcastEpisode> feed = {
        Episode(L"Daily", L"https://h/1.mp3", L"Tue, 10 Jun 2025 06:00:00 GMT"),
        Episode(L"DAILY", L"https://h/2.mp3", L"2025-06-11T06:00:00Z"),
        Episode(L"Weekly", L"https://h/w1.mp3", L"Mon, 09 Jun 2025 06:00:00 GMT", L"w-1"),
        Episode(L"Weekly", L"https://h/w2.mp3", L"Mon, 09 Jun 2025 18:00:00 GMT", L"w-2"),
        Episode(L"News: today", L"https://h/n1.mp3"),
        Episode(L"News? today", L"https://h/n2.mp3"),
        Episode(L"Alone", L"https://h/a.mp3", L"Mon, 09 Jun 2025 06:00:00 GMT"),
        Episode(L"...", L"https://h/e.mp3"),
    };
    const std::vector<std::wstring> names = EpisodeBaseNames(feed);
    ASSERT_EQ(names.size(), feed.size());
    EXPECT_EQ(names[0], L"Daily (2025-06-10)");
    EXPECT_EQ(names[1], L"DAILY (2025-06-11)");
    EXPECT_EQ(names[2].substr(0, 8), L"Weekly [");
    // The two Weekly episodes share a day, so the date cannot separate them. "Weekly [" is 8
    // characters, which leaves 9 for the tag and its closing bracket.
    EXPECT_EQ(names[2].size(), 17u);
    EXPECT_NE(names[2], names[3]);
    EXPECT_NE(names[4], names[5]);
    EXPECT_EQ(names[4].substr(0, 13), L"News_ today [");
    EXPECT_EQ(names[6], L"Alone");
    // A title that sanitises to nothing still needs a file name.
    EXPECT_EQ(names[7], L"episode");
    // An episode on disk is recognised by its name alone, so a name that changed between runs
    // would make it download again.
    EXPECT_EQ(EpisodeBaseNames(feed), names) << "the same feed gives the same names in every run";

    std::set<std::wstring> lower;
    // Each name is copied, because names itself must keep its case while the copies are lowered.
    // The set drops duplicates, so equal sizes mean no two names match.
    for (std::wstring name : names) {
        for (wchar_t& c : name) c = static_cast<wchar_t>(towlower(c));
        lower.insert(name);
    }
    EXPECT_EQ(lower.size(), names.size()) << "no two names denote one file on a case-insensitive disk";
}

TEST(EpisodeFiles, PublicationDates) {
    struct Case {
        const wchar_t* pubDate;
        // An empty date means the text was not understood. The weekday may be missing and the
        // month may be in any case, but an unknown month name or a month 13 is refused.
        const wchar_t* date;
    } cases[] = {{L"Tue, 10 Jun 2025 12:00:00 GMT", L"2025-06-10"}, {L"10 jun 2025", L"2025-06-10"},
                 {L"2025-06-10T12:00:00Z", L"2025-06-10"},          {L"Tue, 10 Foo 2025", L""},
                 {L"yesterday", L""},                                {L"", L""},
                 {L"2025-13-01", L""}};
    for (const Case& c : cases) EXPECT_EQ(EpisodeDateText(c.pubDate), c.date) << WideToUtf8(c.pubDate);
}

TEST(EpisodeFiles, PlanOfADownloadCommand) {
    const std::vector<PodcastEpisode> feed = {
        Episode(L"One", L"https://h/one.m4a?x=1"),
        Episode(L"Two", L"https://h/two"),
        Episode(L"Same", L"https://h/s.mp3", L"", L"g"),
        Episode(L"Same", L"https://h/s2.mp3", L"", L"g"),
        Episode(L"Gone", L""),
        Episode(L"Again", L"https://h/s.mp3"),  // the address of an episode before it
    };
    const std::wstring folder = L"C:\\Pods\\";
    std::set<std::wstring> onDisk = {L"C:\\Pods\\Two.mp3"};
    // The lambda holds onDisk by reference, so the new set assigned further down is what the
    // second plan sees.
    auto exists = [&](const std::wstring& path) { return onDisk.count(path) > 0; };

    // The indexes -1 and 99 lie outside the feed. They are ignored and do not count as skipped.
    DownloadPlan plan = PlanEpisodeDownloads(feed, {-1, 0, 1, 2, 3, 4, 5, 99}, folder, exists);
    EXPECT_EQ(plan.skipped, 3) << "Two is on disk, Gone has no address, Again is fetched as Same";
    ASSERT_EQ(plan.batch.size(), 3u);
    // The extension comes from the address without its query, so one.m4a?x=1 gives .m4a. An
    // address with no extension gets .mp3, which is why Two is found on disk as Two.mp3.
    EXPECT_EQ(plan.batch[0].path, L"C:\\Pods\\One.m4a");
    EXPECT_EQ(plan.batch[0].url, L"https://h/one.m4a?x=1");
    const std::wstring same = plan.batch[1].path.substr(folder.size());
    EXPECT_EQ(same.substr(0, 6), L"Same [");
    // Both "Same" episodes have the guid "g" and no date, so even their tags agree and the second
    // gets " (2)". Taking 4 characters off the first name removes ".mp3", as the number goes
    // before the extension.
    EXPECT_EQ(plan.batch[2].path, folder + same.substr(0, same.size() - 4) + L" (2).mp3")
        << "two items of one command never share a file";

    onDisk = {L"C:\\Pods\\One.m4a", L"C:\\Pods\\Two.mp3"};
    plan = PlanEpisodeDownloads(feed, {0, 1}, folder, exists);
    EXPECT_TRUE(plan.batch.empty());
    EXPECT_EQ(plan.skipped, 2);
}

// What is said when the manager queued nothing: "already downloaded" only
// when every chosen episode is on disk; one still downloading (the manager
// fetches its address already) is downloading.
TEST(EpisodeFiles, WhatANothingQueuedDownloadCommandSays) {
    const std::vector<PodcastEpisode> feed = {
        Episode(L"One", L"https://h/one.m4a"), Episode(L"Two", L"https://h/two.mp3"), Episode(L"Gone", L"")};
    const std::wstring folder = L"C:\\Pods\\";
    std::set<std::wstring> onDisk;
    auto exists = [&](const std::wstring& path) { return onDisk.count(path) > 0; };
    const struct {
        std::vector<int> chosen;
        std::set<std::wstring> onDisk;
        // Passed on as the last argument of NothingQueuedText. In the one row that sets it, both
        // episodes with an address are on disk, yet "Gone" has none, so the text is not "already
        // downloaded".
        bool all;
        const char* said;
    } cases[] = {
        {{0}, {}, false, "Downloading"},  // still downloading: nothing on disk yet
        {{0, 1}, {L"C:\\Pods\\Two.mp3"}, false, "Downloading"},
        {{0, 1}, {L"C:\\Pods\\One.m4a", L"C:\\Pods\\Two.mp3"}, false, "All selected episodes already downloaded"},
        {{2}, {}, false, "No episodes to download"},  // no address is not downloaded
        {{1, 2}, {L"C:\\Pods\\Two.mp3"}, false, "No episodes to download"},
        {{0, 1, 2}, {L"C:\\Pods\\One.m4a", L"C:\\Pods\\Two.mp3"}, true, "No episodes to download"},
    };
    for (const auto& c : cases) {
        // The exists lambda reads the outer set, so it has to be filled before the plan is made.
        onDisk = c.onDisk;
        const DownloadPlan plan = PlanEpisodeDownloads(feed, c.chosen, folder, exists);
        EXPECT_STREQ(NothingQueuedText(plan, 0, c.all), c.said) << c.chosen.size() << " chosen, " << c.onDisk.size();
    }
}

} // namespace
