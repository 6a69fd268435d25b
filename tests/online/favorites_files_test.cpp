// The favorites export file and the two import readers, byte for byte, in the
// encodings such files come in; and a write that fails is reported.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "online/favorites_files.h"
#include "online/podcast_opml.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_paths.h"

namespace {

using Stations = std::vector<std::pair<std::wstring, std::wstring>>;  // name, address

// Reduces entries to name and address pairs, which compare with == against literal lists; order
// counts, so a reader that returns the right stations in another order fails.
Stations Flatten(const std::vector<StationEntry>& entries) {
    Stations out;
    for (const StationEntry& e : entries) out.emplace_back(e.name, e.url);
    return out;
}

// Decodes with the code page of the machine that runs the test, so the expected legacy names hold
// under whichever ANSI code page is active. The text must fit 63 characters and the null.
std::wstring FromAnsi(const char* bytes) {
    wchar_t out[64] = {};
    MultiByteToWideChar(CP_ACP, 0, bytes, -1, out, 64);
    return out;
}

TEST(FavoritesExport, MarkHeaderAndTwoLinesPerStationWithLineBreaksReplaced) {
    // A CR LF pair counts as one break and becomes one space, as a lone LF does, so a name cannot
    // spill into a line that an importer would take for an address. The break ending the second
    // address leaves a trailing space, and an empty name still keeps its comma.
    const std::vector<StationEntry> stations = {
        {L"Caf\u00e9 Radio", L"http://a/1"}, {L"Two\r\nLines\nHere", L"https://b/2\r\n"}, {L"", L"http://c/3"}};
    EXPECT_EQ(FavoritesM3uText(stations),
              "\xEF\xBB\xBF#EXTM3U\r\n"
              "#EXTINF:-1,Caf\xC3\xA9 Radio\r\nhttp://a/1\r\n"
              "#EXTINF:-1,Two Lines Here\r\nhttps://b/2 \r\n"
              "#EXTINF:-1,\r\nhttp://c/3\r\n");
    EXPECT_EQ(FavoritesM3uText({}), "\xEF\xBB\xBF#EXTM3U\r\n");

    // What is exported imports again as the same stations.
    const std::vector<StationEntry> plain = {{L"Caf\u00e9 Radio", L"http://a/1"}, {L"Second", L"https://b/2?x=1&y=2"}};
    // The round trip also shows that the reader skips the mark the writer puts first. It needs
    // names without line breaks, since those come back as spaces.
    EXPECT_EQ(Flatten(ReadM3uStations(FavoritesM3uText(plain))), Flatten(plain));
}

TEST(FavoritesExport, EveryFailedWriteIsReportedAndLeavesNoFileBehind) {
    testing_support::TempDir dir;
    const std::vector<StationEntry> stations = {{L"One", L"http://a/1"}};
    // This write succeeds in the same folder, so the failures below come from their paths: a
    // parent folder that does not exist, which the writer must not create, and a path that is
    // itself a folder.
    ASSERT_TRUE(WriteFavoritesFile(dir.file(L"ok.m3u"), stations));
    EXPECT_EQ(testing_support::ReadFileBytes(dir.file(L"ok.m3u")), FavoritesM3uText(stations));
    EXPECT_FALSE(WriteFavoritesFile(dir.file(L"missing\\folder.m3u"), stations));
    EXPECT_FALSE(WriteFavoritesFile(dir.path(), stations));  // a folder

    // A write that fails after the file opened: AFullDiskKeepsTheOlderExportOfEitherKind.
}

TEST(FavoritesImport, M3uStationsNamedByTheirTitlesInAnyEncoding) {
    struct Case {
        const char* name;
        std::string bytes;
        Stations expected;
    } cases[] = {
        {"titles and a line that clears one",
         "#EXTM3U\r\n#EXTINF:-1,My Station\r\nhttp://host/stream\r\n#EXTINF:-1,Lost\r\nnot an address\r\nhttp://host/two\r\n",
         {{L"My Station", L"http://host/stream"}, {L"http://host/two", L"http://host/two"}}},
        {"mark, blanks, capitals and comments",
         "\xEF\xBB\xBF  #extinf:0,\t Spaced\t\r\n# note\r\n\t HTTPS://Host/Caps  \r\n",
         {{L"Spaced", L"HTTPS://Host/Caps"}}},
        {"extinf without a comma keeps the title", "#EXTINF:-1,Kept\n#EXTINF:-1\nhttp://h/a\n", {{L"Kept", L"http://h/a"}}},
        {"other schemes and paths are no stations",
         "#EXTINF:-1,Share\n\\\\host\\share\\a.mp3\n#EXTINF:-1,Ftp\nftp://h/a\nC:\\a.mp3\nhttp://h/ok\n",
         {{L"http://h/ok", L"http://h/ok"}}},
        {"utf-8 names", "#EXTINF:-1,Caf\xC3\xA9\nhttp://h/a\n", {{L"Caf\u00e9", L"http://h/a"}}},
        {"a line longer than the reader takes", "#EXTINF:-1,Long\nhttp://h/" + std::string(5000, 'x') + "\nhttp://h/b\n",
         {{L"http://h/b", L"http://h/b"}}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Flatten(ReadM3uStations(c.bytes)), c.expected) << c.name;

    // Not valid UTF-8: the line is read in the ANSI code page.
    const Stations legacy = Flatten(ReadM3uStations("#EXTINF:-1,Caf\xE9 \xC0 la radio\nhttp://h/a\n"));
    // Stops here on a wrong count, because the next checks index the first entry.
    ASSERT_EQ(legacy.size(), 1u);
    EXPECT_EQ(legacy[0].first, FromAnsi("Caf\xE9 \xC0 la radio"));
    // A replacement character would mean the bytes were decoded as UTF-8 after all, with the bad
    // ones substituted.
    EXPECT_EQ(legacy[0].first.find(L'\uFFFD'), std::wstring::npos);
}

// Builds a little-endian file with its byte order mark, low byte first: U+65E5 is stored as E5 65.
// ASCII characters get a zero high byte, so the result holds embedded nulls and must be passed on
// as a std::string, never as a C string.
std::string Utf16File(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// Entries come out by number, from 1 to 1000, whatever gaps lie between: File1, File3 and File1000
// give three stations although NumberOfEntries says 2, and File1001 is past the end. A missing
// title falls back to the address, and quotes around a title are removed. An entry with another
// scheme is skipped without ending the scan.
TEST(FavoritesImport, PlsEntriesUpToOneThousandWithGaps) {
    struct Case {
        const char* name;
        std::string bytes;
        Stations expected;
    } cases[] = {
        {"gaps and the last number",
         "[playlist]\r\nNumberOfEntries=2\r\nFile1=http://h/1\r\nTitle1=One\r\nFile3=http://h/3\r\nFile1000=http://h/1000\r\n"
         "Title1000=\"Quoted\"\r\nFile1001=http://h/1001\r\n",
         {{L"One", L"http://h/1"}, {L"http://h/3", L"http://h/3"}, {L"Quoted", L"http://h/1000"}}},
        {"names of any case, blanks, other schemes",
         "; comment\r\n[ PlayList ]\r\n file2 = https://h/2 \r\nTITLE2 = Two\r\nfile1=\\\\host\\share\r\nFile4=ftp://h/4\r\n",
         {{L"Two", L"https://h/2"}}},
        {"only the first section of the name", "[playlist]\nFile1=http://h/1\n[playlist]\nFile2=http://h/2\n",
         {{L"http://h/1", L"http://h/1"}}},
        {"utf-8 without a mark", "[playlist]\nFile1=http://h/1\nTitle1=Caf\xC3\xA9\n", {{L"Caf\u00e9", L"http://h/1"}}},
        {"utf-8 with a mark", "\xEF\xBB\xBF[playlist]\nFile1=http://h/1\nTitle1=\xC3\xA9t\xC3\xA9\n",
         {{L"\u00e9t\u00e9", L"http://h/1"}}},
        {"utf-16", Utf16File(L"[playlist]\r\nFile1=http://h/1\r\nTitle1=\u65e5\u672c\r\n"), {{L"\u65e5\u672c", L"http://h/1"}}},
        {"no section", "File1=http://h/1\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Flatten(ReadPlsStations(c.bytes)), c.expected) << c.name;

    const Stations legacy = Flatten(ReadPlsStations("[playlist]\nFile1=http://h/1\nTitle1=Caf\xE9\n"));
    ASSERT_EQ(legacy.size(), 1u);
    // The PLS reader has the same fallback as the M3U one: a lone E9 byte is not valid UTF-8, so
    // the title is read in the ANSI code page.
    EXPECT_EQ(legacy[0].first, FromAnsi("Caf\xE9"));
}

TEST(FavoritesImport, TheExtensionChoosesTheReader) {
    testing_support::TempDir dir;
    const std::string pls = "[playlist]\nFile1=http://h/pls\n";
    const std::string m3u = "http://h/m3u\n";
    // The capitals check that the extension is compared without regard to case. The writes are
    // asserted because a file that was never created also reads as empty, which would let the
    // d.txt check pass for the wrong reason.
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(L"a.PLS"), pls));
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(L"b.m3u8"), m3u));
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(L"c"), m3u));
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(L"d.txt"), pls));  // read as M3U: nothing
    EXPECT_EQ(Flatten(ReadStationFile(dir.file(L"a.PLS"))), (Stations{{L"http://h/pls", L"http://h/pls"}}));
    EXPECT_EQ(Flatten(ReadStationFile(dir.file(L"b.m3u8"))), (Stations{{L"http://h/m3u", L"http://h/m3u"}}));
    EXPECT_EQ(Flatten(ReadStationFile(dir.file(L"c"))), (Stations{{L"http://h/m3u", L"http://h/m3u"}}));
    // As M3U, neither line of the PLS text starts with http, so the address inside "File1=" is not
    // picked out.
    EXPECT_TRUE(ReadStationFile(dir.file(L"d.txt")).empty());
    // A file that cannot be opened gives the same empty list as one without stations.
    EXPECT_TRUE(ReadStationFile(dir.file(L"missing.m3u")).empty());
}

// Strict means more than well-formed lead and continuation bytes. C0 AF and E0 80 AF are overlong
// forms of a slash, ED A0 80 encodes the surrogate U+D800, and F4 90 80 80 would be U+110000, one
// past the last code point. C3 lacks its continuation byte and 80 has no lead byte. Empty text is
// valid.
TEST(Utf8Check, StrictValidity) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {{"plain", true},          {"caf\xC3\xA9", true},     {"\xE2\x82\xAC", true}, {"\xF0\x9F\x8E\xB5", true},
                 {"caf\xE9", false},       {"\xC0\xAF", false},       {"\xE0\x80\xAF", false}, {"\xED\xA0\x80", false},
                 {"\xF4\x90\x80\x80", false}, {"\xC3", false},        {"\x80", false},         {"", true}};
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

// An export over an older file on a disk that is full: the write fails and
// the older file is still there, whole (it was not truncated or removed).
TEST(FavoritesExport, AFullDiskKeepsTheOlderExportOfEitherKind) {
    testing_support::SmallDisk disk(256);
    ASSERT_TRUE(disk.Ready()) << "no file system of our own could be mounted";
    // Large enough not to slip into leftover space: each station takes 59 bytes in the M3U text,
    // so 2000 of them make about 118,000.
    const std::vector<StationEntry> stations(2000, StationEntry{L"A station with a long name", L"http://127.0.0.1/x"});
    const std::vector<OpmlEntry> feeds(2000, OpmlEntry{L"A podcast", L"http://127.0.0.1/feed.xml"});
    const std::string older = "older export";
    // Both older files have to be written before the disk is filled, as there is no room for them
    // afterwards.
    ASSERT_TRUE(testing_support::WriteFileBytes(disk.File(L"radio_favorites.m3u"), older));
    ASSERT_TRUE(testing_support::WriteFileBytes(disk.File(L"podcasts.opml"), older));
    ASSERT_TRUE(disk.Fill());
    EXPECT_FALSE(WriteFavoritesFile(disk.File(L"radio_favorites.m3u"), stations));
    EXPECT_EQ(WriteOpmlFile(disk.File(L"podcasts.opml"), feeds), OpmlWriteResult::WriteFailed);
    // Comparing the content, not just the presence, catches a writer that opens the target for
    // writing before it knows the new text fits.
    EXPECT_EQ(testing_support::ReadFileBytes(disk.File(L"radio_favorites.m3u")), older);
    EXPECT_EQ(testing_support::ReadFileBytes(disk.File(L"podcasts.opml")), older);
    // A failed export must not leave a partial file under the target's name plus .tmp, which would
    // also go on taking up room on the full disk.
    EXPECT_EQ(GetFileAttributesW(disk.File(L"radio_favorites.m3u.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(disk.File(L"podcasts.opml.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
