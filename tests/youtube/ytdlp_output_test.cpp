// Cleaning of what goes onto a yt-dlp command line and into file names, and
// the reading of yt-dlp's JSON lines, over tables of real-looking and broken
// output.
#include "youtube/ytdlp_output.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <random>

#include "youtube/ytdlp_runner.h"

namespace {

// Checks the text that goes to yt-dlp and the text that comes back, mostly as tables of inputs
// with their expected results. On the way in, search terms, playlist ids and titles lose unwanted
// characters and are then built into argument strings or file names, which are compared whole. On
// the way out, ReadYtdlpJsonLines turns printed lines into rows, and the string lookup is also
// tried by itself. The last test feeds randomly damaged output to the same reader. The tests share
// no state, so their order does not matter.
TEST(YtdlpArgument, TheSevenShellCharactersGoEverythingElseStays) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    };
    // Characters are dropped, not replaced by blanks: "rock & roll" keeps the blank on each side
    // of the lost "&" and so comes out with two.
    const Case cases[] = {
        {L"rock & roll \"live\" 100%", L"rock  roll live 100"},
        {L"a<b>c^d|e", L"abcde"},
        {L"caf\u00e9 \u65e5\u672c \\ / : ? *", L"caf\u00e9 \u65e5\u672c \\ / : ? *"},
        {L"%%%", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(SanitizeYtdlpArgument(c.in), c.out) << c.in;
}

TEST(YtdlpFileName, SeparatorsBecomeBlanksAndTheNameIsNeverEmpty) {
    struct Case {
        std::wstring in;
        std::wstring out;
    };
    // Each separator or reserved mark becomes one blank, control characters vanish, and blanks at
    // both ends are trimmed. In "AC/DC: Back in Black?" the colon's blank joins the one already
    // there, and the blank from "?" is trimmed. A name with nothing left becomes "video". The cut
    // is at 150 UTF-16 units: after 149 letters only half of the emoji's pair would fit, so the
    // result has 149.
    const Case cases[] = {
        {L"AC/DC: Back in Black?", L"AC DC  Back in Black"},
        {L"  / / \\ ", L"video"},
        {L"", L"video"},
        {L"a\tb\r\nc\x01", L"abc"},
        {L"x\"*<>|y", L"x     y"},
        {L"..", L".."},
        {std::wstring(200, L'a'), std::wstring(150, L'a')},
        // A cut that would split a surrogate pair keeps the pair whole or drops it.
        {std::wstring(149, L'a') + L"\U0001F600z", std::wstring(149, L'a')},
    };
    for (const Case& c : cases) EXPECT_EQ(SanitizeFileName(c.in), c.out) << c.in.size();
}

TEST(YtdlpCacheId, OnlyPlainIdsMayNameCacheFiles) {
    const wchar_t* safe[] = {L"dQw4w9WgXcQ", L"a", L"A-_9", L"v0001"};
    for (const wchar_t* id : safe) EXPECT_TRUE(IsSafeVideoId(id)) << id;
    // An id becomes part of a file name, so separators, drive colons, dots, blanks and percent
    // signs are refused, as are letters outside ASCII and the empty id.
    const std::wstring unsafe[] = {L"", L"..", L"..\\..\\evil", L"a/b", L"C:x", L"a.b", L"a b", L"caf\u00e9",
                                   std::wstring(65, L'a'), L"id%", L"a\\"};
    for (const std::wstring& id : unsafe) EXPECT_FALSE(IsSafeVideoId(id)) << id;
    // Together with the 65 letters refused above, this fixes the longest accepted id at 64.
    EXPECT_TRUE(IsSafeVideoId(std::wstring(64, L'z')));
}

TEST(YtdlpCommandLines, ExactlyAsYtdlpIsToReceiveThem) {
    EXPECT_EQ(YtdlpSearchArguments(L"lo-fi & \"chill\" 100%", 50),
              L"--flat-playlist --dump-json \"ytsearch50:lo-fi  chill 100\"");
    // A trailing backslash cannot swallow the closing quote.
    EXPECT_EQ(YtdlpSearchArguments(L"back\\", 100), L"--flat-playlist --dump-json \"ytsearch100:back\\\\\"");
    // The id is cleaned before it is put into the address, so "PL&x\"y" arrives as PLxy inside the
    // quotes that the builder adds.
    EXPECT_EQ(YtdlpPlaylistArguments(L"PL&x\"y"),
              L"--flat-playlist --dump-json \"https://www.youtube.com/playlist?list=PLxy\"");
    EXPECT_EQ(MakeWatchUrl(L"abc|def"), L"https://www.youtube.com/watch?v=abcdef");

    // The three download kinds share this prefix and differ only in the switches after it.
    const std::wstring format = L"-f \"bestaudio[ext=m4a]/bestaudio[acodec=aac]/140\" --no-playlist --no-progress "
                                L"--no-warnings --quiet";
    EXPECT_EQ(YtdlpDownloadArguments(YtdlpDownloadKind::Cache, L"C:\\c\\yt-ID.%(ext)s", L"https://w/watch?v=ID"),
              format + L" --embed-chapters -o \"C:\\c\\yt-ID.%(ext)s\" \"https://w/watch?v=ID\"");
    EXPECT_EQ(YtdlpDownloadArguments(YtdlpDownloadKind::Refresh, L"T", L"U"),
              format + L" --embed-chapters --no-overwrites -o \"T\" \"U\"");
    // User carries the same switches as Refresh in another order; whole strings are compared, so
    // reordering them fails here.
    EXPECT_EQ(YtdlpDownloadArguments(YtdlpDownloadKind::User, L"T", L"U"),
              format + L" --no-overwrites --embed-chapters -o \"T\" \"U\"");
    // yt-dlp reads "%" in an output template as the start of a field, so a literal one in a folder
    // name is doubled. YtdlpDownloadArguments leaves "%(ext)s" as it is, so the escaping has to be
    // done before such a field is appended.
    EXPECT_EQ(EscapeOutputTemplate(L"C:\\100% sure\\a%b"), L"C:\\100%% sure\\a%%b");
}

TEST(YtdlpJson, ExtractJsonStringFollowsTheScanRules) {
    struct Case {
        const wchar_t* text;
        const wchar_t* key;
        const wchar_t* value;
    };
    const Case cases[] = {
        {LR"({"title": "Say \"hi\" now"})", L"title", L"Say \"hi\" now"},
        {LR"({"title":"line one\nline two"})", L"title", L"line one line two"},
        {LR"({"title": "no end)", L"title", L"no end"},
        {LR"({"duration": 212, "title": "x"})", L"duration", L""},
        {LR"({"channel": null})", L"channel", L""},
        {LR"({"video_id": "a", "display_id": "b", "id": "c"})", L"id", L"c"},
        {LR"({"title": "tab\there \u00e9 \\ \/"})", L"title", LR"(tab\there \u00e9 \\ \/)"},
        {LR"({"title"   :   "spaced"})", L"title", L"spaced"},
        {LR"({"title")", L"title", L""},
        {LR"({"title":)", L"title", L""},
        {LR"({"title": ")", L"title", L""},
        {LR"(no key here)", L"title", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtractJsonString(c.text, c.key), c.value) << c.text;
    // A null channel reads as empty, so the next key in the list is tried.
    EXPECT_EQ(ExtractFirstJsonString(LR"({"channel": null, "uploader": "Up"})", {L"channel", L"uploader"}), L"Up");
}

// A line as long as a run's output may be, its title all escapes, is
// unescaped in one pass (replacing them in place shifted the rest of the
// value each time, for many minutes). The bound is far above one pass even
// on a loaded machine.
TEST(YtdlpJson, AHugeValueOfEscapesIsUnescapedInOnePass) {
    const size_t escapes = kYtdlpOutputLimitBytes / 2;
    std::wstring line = L"{\"id\": \"big\", \"title\": \"";
    // Even positions add an escaped quote and odd ones \n, so the unescaped title has to start
    // with quote, blank, quote, blank.
    for (size_t i = 0; i < escapes; ++i) line += i % 2 ? L"\\n" : L"\\\"";
    line += L"\"}";
    std::vector<YouTubeResult> rows;
    const ULONGLONG start = GetTickCount64();
    ReadYtdlpJsonLines(line, rows);
    EXPECT_LT(GetTickCount64() - start, 10000u);
    ASSERT_EQ(rows.size(), 1u);
    // Every two-character escape becomes one character, so the title is as long as the number of
    // escapes.
    ASSERT_EQ(rows[0].title.size(), escapes);
    EXPECT_EQ(rows[0].title.substr(0, 4), L"\" \" ");
}

TEST(YtdlpJson, OutputLinesBecomeRowsInOrder) {
    const std::wstring output =
        L"WARNING: [youtube] Falling back to generic n function search\r\n"
        L"{\"id\": \"a1\", \"title\": \"First\", \"channel\": \"Chan\", \"duration_string\": \"3:05\"}\r\n"
        L"   {\"id\": \"skipped\", \"title\": \"leading blanks\"}\n"
        L"[download]  45.3% of ~3.21MiB at 1.02MiB/s ETA 00:02\n"
        L"{\"id\": \"\", \"display_id\": \"d2\", \"title\": \"Second\", \"channel\": null, \"uploader\": \"Up\", "
        L"\"duration\": 61}\n"
        L"{\"id\": \"x3\", \"description\": \"no title\"}\n"
        L"\n"
        L"{\"id\": \"a1\", \"fulltitle\": \"Again\"}\n"
        L"ERROR: [youtube] zzz: Video unavailable\n"
        L"{\"id\": \"t4\", \"title\": \"Truncated";
    std::vector<YouTubeResult> rows;
    // A row already present has to survive: the reader appends and does not clear the vector.
    rows.push_back({L"kept", L"Earlier", L"", L""});
    ReadYtdlpJsonLines(output, rows);
    // One earlier row and four new ones: a1, d2, a1 again and t4. The indented object and the one
    // without a title are skipped, a repeated id is kept, and the unfinished last line still
    // counts.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].videoId, L"kept");
    EXPECT_EQ(rows[1].videoId, L"a1");
    EXPECT_EQ(rows[1].channel, L"Chan");
    EXPECT_EQ(rows[1].duration, L"3:05");
    EXPECT_EQ(rows[2].videoId, L"d2");
    EXPECT_EQ(rows[2].channel, L"Up");
    // The numeric duration 61 is not turned into text; only duration_string fills this field.
    EXPECT_EQ(rows[2].duration, L"");
    EXPECT_EQ(rows[3].title, L"Again");
    EXPECT_EQ(rows[4].title, L"Truncated");
}

TEST(YtdlpJson, MutatedOutputNeverBreaksTheReader) {
    const std::wstring seed =
        L"{\"id\": \"abc\", \"title\": \"T \\\"q\\\" \\n x\", \"channel\": \"C\", \"duration_string\": \"1:00\"}\r\n"
        L"{\"id\": \"def\", \"title\": \"U\", \"uploader\": \"V\", \"duration\": 5}\n";
    const wchar_t alphabet[] = L"{}\":,\\\r\n \u00e9x";
    // A fixed seed gives the same edits on each run, so a failing round can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::wstring text = seed;
        int edits = 1 + static_cast<int>(random() % 8);
        // An edit can empty the text, and a remainder by a size of zero would be undefined, so the
        // loop stops there.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            size_t at = random() % text.size();
            switch (random() % 3) {
            case 0: text.erase(at, 1 + random() % 4); break;
            // The -1 leaves out the terminating null of the alphabet.
            case 1: text.insert(at, 1, alphabet[random() % (sizeof(alphabet) / sizeof(wchar_t) - 1)]); break;
            default: text.resize(at); break;
            }
        }
        std::vector<YouTubeResult> rows;
        ReadYtdlpJsonLines(text, rows);
        // Damage may cost any number of rows, so the count is not checked, only that each row
        // returned has an id and a title.
        for (const YouTubeResult& row : rows) {
            EXPECT_FALSE(row.videoId.empty());
            EXPECT_FALSE(row.title.empty());
        }
    }
}

}  // namespace
