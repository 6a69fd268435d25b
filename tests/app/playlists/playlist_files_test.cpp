// Playlist files, folder loading, the recent-files menu and the saved M3U
// bytes, on real files in a temporary folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/playing/transport.h"
#include "app/playlists/folder_scan.h"
#include "app/playlists/playlist_files.h"
#include "app/playlists/playlist_parsing.h"
#include "common/text_conversion.h"
#include "settings/playback_state.h"
#include "tests/support/test_paths.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFileBytes;
using Entries = std::vector<std::wstring>;

// Converts with the system's own ANSI code page, so the expected text holds on machines with
// different code pages. The first call gives the length and the second fills the buffer; with an
// explicit byte count no terminating null is included.
std::wstring AnsiText(const std::string& bytes) {
    int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    return text;
}

// The bytes of a UTF-16 file with its byte-order mark.
std::string Utf16File(const std::wstring& text, bool bigEndian) {
    // The mark comes first and decides the byte order of all that follows: "é" (U+00E9) becomes E9
    // 00 in little-endian and 00 E9 in big-endian.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (wchar_t c : text) {
        const char high = char(c >> 8), low = char(c & 0xFF);
        // The braces build a string of exactly two characters, so a zero byte, as in each ASCII
        // letter, is kept as content and does not end the string.
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// The drive ("C:") of a path.
std::wstring DriveOf(const std::wstring& path) { return path.substr(0, 2); }

// Each case writes its bytes to a real file and compares the whole list, order included. Entries
// need not exist to be listed, but an entry that names an existing folder is replaced by the audio
// files in it.
TEST(PlaylistFiles, ReadsTableOfFiles) {
    TempDir dir;
    const std::wstring base = dir.path() + L"\\";
    CreateDirectoryW(dir.file(L"music").c_str(), nullptr);
    CreateDirectoryW(dir.file(L"empty").c_str(), nullptr);
    // Created in the order b, A, so the expected A, b shows that a folder's files are sorted. The
    // picture must not turn up in any list.
    WriteFileBytes(dir.file(L"music\\b.mp3"), "x");
    WriteFileBytes(dir.file(L"music\\A.flac"), "x");
    WriteFileBytes(dir.file(L"music\\cover.jpg"), "x");

    // 4094 ASCII bytes, then "é" across the 4095-byte mark, then more.
    const std::string longName = "C:\\" + std::string(4091, 'a') + "\xC3\xA9" + std::string(900, 'b') + ".mp3";
    const std::wstring longEntry = L"C:\\" + std::wstring(4091, L'a') + L"\u00e9" + std::wstring(900, L'b') + L".mp3";

    // Paths of 2000 folders, absolute and relative, and one longer than the
    // system takes: kept as written, their folders never asked for one by one.
    std::string deepAbsolute = "Z:\\", deepRelative, tooLong = "Z:\\";
    // The deep paths have 4000 characters of folders, within the 32,767 that Windows takes for a
    // path; the 17000 folders of tooLong make 34,000 and exceed it. The relative one uses forward
    // slashes, which must survive the joining.
    for (int i = 0; i < 2000; ++i) deepAbsolute += "b\\", deepRelative += "b/";
    for (int i = 0; i < 17000; ++i) tooLong += "b\\";
    deepAbsolute += "x.mp3", deepRelative += "x.mp3", tooLong += "x.mp3";

    struct Case {
        // The extension in the name tells M3U from PLS, and some cases write it in capitals to
        // check that letter case does not matter.
        const wchar_t* name;
        // A std::string carries its own length, which the UTF-16 cases need because their bytes
        // contain zeros.
        std::string bytes;
        Entries expected;
    } cases[] = {
        {L"plain.M3U",
         "#EXTM3U\n  \tC:\\Music\\a.mp3 \t\n#EXTINF:1,x\nsub\\b.mp3\n\n\\root\\c.mp3\nHTTP://Example.com/x.mp3\n"
         "\\\\server\\share\\d.mp3\nrtsp://host/s\nmusic\n",
         {L"C:\\Music\\a.mp3", base + L"sub\\b.mp3", DriveOf(base) + L"\\root\\c.mp3", L"HTTP://Example.com/x.mp3",
          L"\\\\server\\share\\d.mp3", L"rtsp://host/s", base + L"music\\A.flac", base + L"music\\b.mp3"}},
        {L"bom.m3u8", "\xEF\xBB\xBF#EXTM3U\r\nd\xC3\xA9j\xC3\xA0.mp3\r\nC:\\x.ogg\r\n",
         {base + L"d\u00e9j\u00e0.mp3", L"C:\\x.ogg"}},
        {L"nobom.m3u8", "d\xC3\xA9j\xC3\xA0.mp3\nlast.mp3", {base + L"d\u00e9j\u00e0.mp3", base + L"last.mp3"}},
        // A byte that is no UTF-8 is read in the ANSI code page, line by line.
        {L"ansi.m3u", "caf\xE9.mp3\r\n\xC3\xA9t\xC3\xA9.mp3\r\n",
         {base + AnsiText("caf\xE9") + L".mp3", base + L"\u00e9t\u00e9.mp3"}},
        {L"long.m3u", longName + "\r\n", {longEntry}},
        {L"deep.m3u", deepAbsolute + "\n" + deepRelative + "\n" + tooLong + "\n",
         {Utf8ToWide(deepAbsolute), base + Utf8ToWide(deepRelative), Utf8ToWide(tooLong)}},
        {L"only-empty-folder.m3u", "empty\n", {}},
        // Folders in other letter case, with a closing separator, through "..".
        {L"folders.m3u", "MUSIC\\\nsub\\..\\music\nnothere\\x\n",
         {base + L"MUSIC\\A.flac", base + L"MUSIC\\b.mp3", base + L"sub\\..\\music\\A.flac",
          base + L"sub\\..\\music\\b.mp3", base + L"nothere\\x"}},
        // Numbering stops at the first gap.
        {L"gaps.pls",
         "[playlist]\r\nNumberOfEntries=4\r\nFile1=one.mp3\r\nTitle1=One\r\nFile2=\\\\server\\share\\two.mp3\r\n"
         "File4=four.mp3\r\n",
         {base + L"one.mp3", L"\\\\server\\share\\two.mp3"}},
        {L"mixed.PLS", "[Playlist]\nfile1=https://radio.example/stream\nFile2=\"C:\\q.mp3\"\nFile3=music\n",
         {L"https://radio.example/stream", L"C:\\q.mp3", base + L"music\\A.flac", base + L"music\\b.mp3"}},
        // UTF-16 files with their mark, as Windows editors save "Unicode".
        {L"utf16.m3u", Utf16File(L"#EXTM3U\r\n \td\u00e9j\u00e0.mp3 \r\nC:\\\u4e2d.ogg\r\nmusic\r\n", false),
         {base + L"d\u00e9j\u00e0.mp3", L"C:\\\u4e2d.ogg", base + L"music\\A.flac", base + L"music\\b.mp3"}},
        {L"utf16be.m3u8", Utf16File(L"a\u00e9.mp3\nb.mp3", true), {base + L"a\u00e9.mp3", base + L"b.mp3"}},
        {L"utf16.pls", Utf16File(L"[playlist]\r\nFile1=\u4e2d.mp3\r\nTitle1=x\r\nFile2=C:\\q.mp3\r\n", false),
         {base + L"\u4e2d.mp3", L"C:\\q.mp3"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileBytes(dir.file(c.name), c.bytes));
        EXPECT_TRUE(IsPlaylistFile(dir.file(c.name))) << c.name;
        EXPECT_EQ(ReadPlaylistFile(dir.file(c.name)), c.expected) << c.name;
    }
    // A file that cannot be opened gives an empty list, the same result as a playlist without
    // usable entries.
    EXPECT_TRUE(ReadPlaylistFile(dir.file(L"missing.m3u")).empty());
    EXPECT_TRUE(ReadPlaylistFile(dir.file(L"missing.pls")).empty());

    // Relative paths of either kind read from the current folder.
    wchar_t previous[MAX_PATH] = {};
    // The current folder belongs to the whole process, so it is remembered here and put back
    // before the results are compared. Left in place, it would affect later tests and keep Windows
    // from removing the temporary folder.
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(dir.path().c_str()));
    Entries relativePls = ReadPlaylistFile(L"gaps.pls");
    Entries relativeM3u = ReadPlaylistFile(L"nobom.m3u8");
    SetCurrentDirectoryW(previous);
    EXPECT_EQ(relativePls, (Entries{base + L"one.mp3", L"\\\\server\\share\\two.mp3"}));
    EXPECT_EQ(relativeM3u, (Entries{base + L"d\u00e9j\u00e0.mp3", base + L"last.mp3"}));
}

TEST(PlaylistFiles, ThousandPlsEntriesAtMost) {
    TempDir dir;
    std::string pls = "[playlist]\n";
    // The numbers run from 1 to 1200 without a gap, so the limit alone can end the reading, and
    // the last entry kept is File1000.
    for (int n = 1; n <= 1200; ++n) pls += "File" + std::to_string(n) + "=C:\\" + std::to_string(n) + ".mp3\n";
    ASSERT_TRUE(WriteFileBytes(dir.file(L"big.pls"), pls));
    Entries entries = ReadPlaylistFile(dir.file(L"big.pls"));
    ASSERT_EQ(entries.size(), 1000u);
    EXPECT_EQ(entries.back(), L"C:\\1000.mp3");
}

// An entry with a drive, a share or a URL scheme stays as it is, and a plain relative one is
// appended to the base. An entry starting with a single separator keeps just the root of the base:
// the drive "D:", or for a network path the server and share, as in "\\nas\music" plus "\b.mp3".
TEST(PlaylistFiles, JoinsEntriesToTheirFolder) {
    struct Case {
        const wchar_t* base;
        const wchar_t* entry;
        const wchar_t* joined;
    } cases[] = {
        {L"D:\\Lists\\", L"sub\\b.mp3", L"D:\\Lists\\sub\\b.mp3"},
        {L"D:\\Lists\\", L"\\top\\b.mp3", L"D:\\top\\b.mp3"},
        {L"D:\\Lists\\", L"/top/b.mp3", L"D:/top/b.mp3"},
        {L"D:\\", L"b.mp3", L"D:\\b.mp3"},
        {L"D:\\Lists\\", L"c:\\b.mp3", L"c:\\b.mp3"},
        {L"D:\\Lists\\", L"\\\\nas\\music\\b.mp3", L"\\\\nas\\music\\b.mp3"},
        {L"\\\\nas\\music\\lists\\", L"\\b.mp3", L"\\\\nas\\music\\b.mp3"},
        {L"\\\\nas\\music\\", L"b.mp3", L"\\\\nas\\music\\b.mp3"},
        {L"D:\\Lists\\", L"Ftp://h/b.mp3", L"Ftp://h/b.mp3"},
        {L"D:\\Lists\\", L"mms://h/live", L"mms://h/live"},
        {L"", L"b.mp3", L"b.mp3"},
    };
    for (const Case& c : cases) EXPECT_EQ(JoinPlaylistEntry(c.base, c.entry), c.joined) << c.base << L" + " << c.entry;
    // A drive root already ends in a separator and must not get a second one; a plain folder needs
    // one added.
    EXPECT_EQ(JoinFolderAndName(L"C:\\", L"a.mp3"), L"C:\\a.mp3");
    EXPECT_EQ(JoinFolderAndName(L"C:\\Music", L"a.mp3"), L"C:\\Music\\a.mp3");
}

// The return value is the index of the chosen file in the rebuilt list, so the caller can start
// playing there. The file in "sub" must stay out, because this load does not go into subfolders.
TEST(PlaylistFiles, FolderOfFileHoldsTheChosenFile) {
    TempDir dir;
    for (const wchar_t* name : {L"b.mp3", L"a.wav", L"clip.mp4", L"notes.txt", L"C.OGG"})
        ASSERT_TRUE(WriteFileBytes(dir.file(name), "x"));
    CreateDirectoryW(dir.file(L"sub").c_str(), nullptr);
    WriteFileBytes(dir.file(L"sub\\d.mp3"), "x");
    const std::wstring base = dir.path() + L"\\";

    // The old entry shows that the list is replaced and not extended.
    Entries list{L"old"};
    // clip.mp4 is not among the types a folder load collects, yet the user chose it, so it is
    // appended after the three audio files and gets index 3. The next call, for another file,
    // leaves it out.
    EXPECT_EQ(LoadFolderOfFile(dir.file(L"clip.mp4"), list), 3);
    EXPECT_EQ(list, (Entries{base + L"a.wav", base + L"b.mp3", base + L"C.OGG", dir.file(L"clip.mp4")}));

    // The name on disk is b.mp3. It is matched without regard to letter case, so no second entry
    // appears, and the list takes the spelling that was asked for.
    EXPECT_EQ(LoadFolderOfFile(dir.file(L"B.MP3"), list), 1);
    EXPECT_EQ(list, (Entries{base + L"a.wav", dir.file(L"B.MP3"), base + L"C.OGG"}));

    // With no folder to read, or no folder in the name at all, the chosen file is still the single
    // entry, at index 0.
    EXPECT_EQ(LoadFolderOfFile(dir.file(L"gone\\x.mp3"), list), 0);
    EXPECT_EQ(list, (Entries{dir.file(L"gone\\x.mp3")}));
    EXPECT_EQ(LoadFolderOfFile(L"bare.mp3", list), 0);
    EXPECT_EQ(list, (Entries{L"bare.mp3"}));
}

// One file lies 32 folders below the start and one 33 below. Just the first may be found, which
// pins the depth limit from both sides.
TEST(PlaylistFiles, ScanStopsBelowThirtyTwoLevels) {
    TempDir dir;
    std::wstring folder = dir.path();
    std::wstring level32, level33;
    for (int depth = 1; depth <= 33; ++depth) {
        folder += L"\\d";
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        if (depth == 32) level32 = folder + L"\\deep.mp3";
        if (depth == 33) level33 = folder + L"\\deeper.mp3";
    }
    WriteFileBytes(level32, "x");
    WriteFileBytes(level33, "x");
    Entries found;
    ScanFolder(dir.path(), found, 0);
    EXPECT_EQ(found, (Entries{level32}));
}

// The playlist and its index are globals shared with the player code, so the test sets both
// itself. An empty replacement must return false before it touches either of them.
TEST(PlaylistFiles, EmptyResultKeepsThePlaylist) {
    CurrentPlaylist = {L"C:\\kept.mp3"};
    CurrentIndex = 0;
    EXPECT_FALSE(ReplacePlaylistAndPlay({}, 0));
    EXPECT_EQ(CurrentPlaylist, (Entries{L"C:\\kept.mp3"}));
    EXPECT_EQ(CurrentIndex, 0);
}

TEST(PlaylistFiles, SavedBytesReadBack) {
    const Entries entries{L"http://radio.example/live", L"C:\\M\u00fcsic\\a b.mp3"};
    const std::string bytes = M3uFileBytes(entries);
    // The leading UTF-8 mark tells the reader how to decode the file, and "ü" is stored as C3 BC.
    // Each line ends in CR LF, the last one too.
    EXPECT_EQ(bytes, "\xEF\xBB\xBF#EXTM3U\r\nhttp://radio.example/live\r\nC:\\M\xC3\xBCsic\\a b.mp3\r\n");
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.file(L"saved.m3u"), bytes));
    EXPECT_EQ(ReadPlaylistFile(dir.file(L"saved.m3u")), entries);
}

// Looks items up by position, because the test does not know the command ids of the recent
// entries. Text beyond 511 characters would be cut.
std::wstring MenuText(HMENU menu, int position) {
    wchar_t text[512] = {};
    GetMenuStringW(menu, position, text, 512, MF_BYPOSITION);
    return text;
}

// Builds a small menu bar with the recent list two levels down; the rebuild gets just the bar and
// has to reach the submenu from there.
TEST(RecentFiles, MenuEscapesAmpersandsAndNumbersToZero) {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU recent = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, 1, L"&Open");
    AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), L"Recent");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");

    // The list is a global and may hold entries from elsewhere, while the next check needs it
    // empty. An empty list still shows one greyed item.
    RecentFiles.clear();
    RebuildRecentMenu(bar);
    ASSERT_EQ(GetMenuItemCount(recent), 1);
    EXPECT_EQ(GetMenuState(recent, 0, MF_BYPOSITION) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));

    for (int i = 0; i < 9; ++i) AddRecentFile(L"C:\\m\\" + std::to_wstring(i) + L".mp3");
    // The URL must not be stored. Nine files plus the one added next make ten; had the URL counted
    // too, 0.mp3 would have dropped off the end and the check at position 9 would fail.
    AddRecentFile(L"http://radio.example/x.mp3");
    AddRecentFile(L"C:\\Rock & Roll.mp3");
    RebuildRecentMenu(bar);
    ASSERT_EQ(GetMenuItemCount(recent), 10);
    // The newest file comes first. A single ampersand marks the access key, so one in a file name
    // is doubled to be shown as itself; the tenth item uses the key 0.
    EXPECT_EQ(MenuText(recent, 0), L"&1 Rock && Roll.mp3");
    EXPECT_EQ(MenuText(recent, 9), L"&0 0.mp3");

    // The same path in other letter case moves to the front with its new spelling and adds no
    // entry. The list thus still has ten when the next file arrives, which pushes out 0.mp3 and
    // leaves 1.mp3 last.
    AddRecentFile(L"c:\\ROCK & ROLL.MP3");
    AddRecentFile(L"C:\\eleventh.mp3");
    ASSERT_EQ(RecentFiles.size(), 10u);
    EXPECT_EQ(RecentFiles[0], L"C:\\eleventh.mp3");
    EXPECT_EQ(RecentFiles[1], L"c:\\ROCK & ROLL.MP3");
    EXPECT_EQ(RecentFiles[9], L"C:\\m\\1.mp3");
    // Destroying the bar also destroys the submenus attached to it, so file and recent need no
    // call of their own.
    DestroyMenu(bar);
}

}  // namespace
