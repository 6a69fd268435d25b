// The shared helpers: file names of paths, text conversions (with inputs
// from outside that are not well formed), the program folder, command lines
// split as the shell splits them, the user's data folders, file digests and
// files replaced only once whole.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "common/command_line.h"
#include "common/file_names.h"
#include "common/file_sha256.h"
#include "common/program_folder.h"
#include "common/shown_text.h"
#include "common/text_conversion.h"
#include "common/user_folders.h"
#include "common/whole_file.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_paths.h"

namespace {

TEST(FileNames, EitherSeparatorAndBackslashFirst) {
    struct Case {
        const wchar_t* path;
        const wchar_t* name;         // GetFileNameFromPath
        const wchar_t* backslashed;  // FileNamePreferringBackslash
    } cases[] = {
        {L"C:\\Music\\Album\\song.mp3", L"song.mp3", L"song.mp3"},
        {L"song.mp3", L"song.mp3", L"song.mp3"},
        {L"C:\\Music\\", L"", L""},
        {L"C:/Music/a/b.ogg", L"b.ogg", L"b.ogg"},
        {L"C:\\mixed/dir\\x.flac", L"x.flac", L"x.flac"},
        {L"C:\\mixed\\dir/x.flac", L"x.flac", L"dir/x.flac"},
        {L"https://example.com/radio/stream.mp3?sid=1", L"stream.mp3?sid=1", L"stream.mp3?sid=1"},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFileNameFromPath(c.path), c.name) << c.path;
        EXPECT_EQ(FileNamePreferringBackslash(c.path), c.backslashed) << c.path;
    }
}

TEST(FileNames, ExtensionsOfTheFileNameOnly) {
    const wchar_t* const kPlaylists[] = {L".m3u", L".m3u8", L".pls"};
    struct Case {
        const wchar_t* path;
        const wchar_t* extension;
        bool playlist;
    } cases[] = {
        {L"C:\\Music\\list.M3U8", L".M3U8", true},
        {L"list.pls", L".pls", true},
        {L"C:\\my.pls\\song", L"", false},  // a dot in a folder name
        {L"C:/a.b/c.Pls", L".Pls", true},
        {L"song.m3u.mp3", L".mp3", false},
        {L"C:\\Music\\.m3u", L".m3u", true},
        {L"C:\\Music\\song.", L".", false},
        {L"noextension", L"", false},
        {L"", L"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(HasExtension(c.path, kPlaylists), c.playlist) << c.path;
    }
}

TEST(Utf8Conversion, EmptyAndRoundTrip) {
    EXPECT_EQ(Utf8ToWide(""), L"");
    EXPECT_EQ(WideToUtf8(L""), "");
    const wchar_t* texts[] = {L"plain", L"Caf\u00e9 \u00e0 la cr\u00e8me", L"\u65e5\u672c\u8a9e",
                              L"emoji \U0001F3B5 note", L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439"};
    for (const wchar_t* text : texts) EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    EXPECT_EQ(WideToUtf8(L"\u00e9"), "\xc3\xa9");
    EXPECT_EQ(Utf8ToWide("\xe2\x82\xac"), L"\u20ac");
}

TEST(Utf8Conversion, MalformedInputIsReplacedNotFatal) {
    // Invalid bytes from a tag: the system substitutes, nothing is lost around them.
    std::wstring out = Utf8ToWide(std::string("ab\xff\xfe" "cd"));
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out.substr(0, 2), L"ab");
    EXPECT_EQ(out.substr(out.size() - 2), L"cd");
    // Text after an embedded zero is not converted.
    EXPECT_EQ(Utf8ToWide(std::string("left\0right", 10)), L"left");
    EXPECT_EQ(WideToUtf8(std::wstring(L"left\0right", 10)), "left");
    // A lone surrogate does not throw or crash.
    std::string lone = WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800)));
    EXPECT_FALSE(lone.empty());
}

TEST(ByteEncodings, Latin1AndAnsi) {
    // ID3v1 texts are Latin-1: every byte is its own code point.
    EXPECT_EQ(Latin1ToWide("Caf\xe9 \xc0 la cr\xe8me"), L"Caf\u00e9 \u00c0 la cr\u00e8me");
    EXPECT_EQ(Latin1ToWide(std::string("\xff\x80\x01", 3)), std::wstring(L"\u00ff\u0080\u0001"));
    EXPECT_EQ(Latin1ToWide(""), L"");
    EXPECT_EQ(AnsiToWide(nullptr), L"");
    EXPECT_EQ(AnsiToWide(""), L"");
    EXPECT_EQ(AnsiToWide("Speakers (USB)"), L"Speakers (USB)");
}

TEST(ByteEncodings, WellFormedUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},  // 2, 3 and 4 bytes
        {"\xF4\x8F\xBF\xBF", true},                              // U+10FFFF
        {"caf\xE9", false},                                       // Latin-1
        {"\xC3", false},                                          // cut short
        {"\xC3\x28", false},                                      // no continuation
        {"\x80", false},                                          // stray continuation
        {"\xC0\xAF", false},                                      // overlong
        {"\xE0\x80\xAF", false},                                  // overlong
        {"\xED\xA0\x80", false},                                  // surrogate
        {"\xF4\x90\x80\x80", false},                              // above U+10FFFF
        {"\xFF", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(ShownText, CutToTheLimitButNeverInsideAPair) {
    const std::wstring pair = L"\U0001F600";  // two code units
    struct Case {
        std::wstring text;
        std::wstring shown;
    } cases[] = {
        {L"", L""},
        {std::wstring(kShownTextLimit, L'a'), std::wstring(kShownTextLimit, L'a')},
        {std::wstring(kShownTextLimit + 1, L'a'), std::wstring(kShownTextLimit, L'a')},
        // The pair straddles the limit: it goes whole.
        {std::wstring(kShownTextLimit - 1, L'a') + pair, std::wstring(kShownTextLimit - 1, L'a')},
        {std::wstring(kShownTextLimit - 2, L'a') + pair + L"b", std::wstring(kShownTextLimit - 2, L'a') + pair},
    };
    for (const Case& c : cases) EXPECT_EQ(ShownText(c.text), c.shown) << c.text.size();
}

TEST(ProgramFolder, IsTheFolderOfThisProgram) {
    std::wstring folder = GetProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), L'\\');
    std::wstring self = ProgramFilePath(L"common_tests.exe");
    EXPECT_EQ(self, folder + L"\\common_tests.exe");
    EXPECT_NE(GetFileAttributesW(self.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The same arguments as the shell's own splitter for every rule of quotes,
// backslashes and blanks, and for the program names that end differently.
TEST(CommandLine, SplitAsTheShellSplitsIt) {
    const wchar_t* lines[] = {
        L"Quavelle.exe",
        L"Quavelle.exe   ",
        L"\"C:\\Program Files\\Quavelle\\Quavelle.exe\" \"C:\\Music\\a b.mp3\" c.ogg",
        L"\"C:\\q.exe\"next arg",
        L"C:\\q.exe\"x y\" z",
        L"q.exe\ta\t\tb  ",
        L"q.exe a\\\\\"b c\" d",         // 2n backslashes, then a quote
        L"q.exe a\\\\\\\"b c",           // 2n + 1 backslashes, then a quote
        L"q.exe C:\\Music\\ \\\\server\\share\\",
        L"q.exe \"C:\\Music\\\\\" x",    // a quoted folder ending in a backslash
        L"q.exe \"\" \"\"\"\" a\"\"\"b\"\"\"\"c",
        L"q.exe \"open only",
        L"q.exe \"a\"\"\"b\" tail\\",
        L"q.exe Dvo\u0159\u00e1k.flac \u97f3\u697d.mp3",
    };
    for (const wchar_t* line : lines) {
        int count = 0;
        LPWSTR* argv = CommandLineToArgvW(line, &count);
        ASSERT_NE(argv, nullptr);
        std::vector<std::wstring> expected;
        for (int i = 1; i < count; ++i) expected.emplace_back(argv[i]);
        LocalFree(argv);
        EXPECT_EQ(CommandLineArgumentsOf(line), expected) << WideToUtf8(line);
    }
    EXPECT_TRUE(CommandLineArgumentsOf(L"").empty());
}

// The environment's folders when it names them; the shell's otherwise, and
// never a relative path.
TEST(UserFolders, TheEnvironmentsOrTheShells) {
    wchar_t shell[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, shell)));
    wchar_t saved[MAX_PATH] = {};
    const DWORD savedLength = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, MAX_PATH);
    for (const wchar_t* value : {L"relative\\folder", static_cast<const wchar_t*>(nullptr)}) {
        SetEnvironmentVariableW(L"LOCALAPPDATA", value);
        EXPECT_EQ(LocalAppDataFolder(), shell) << (value ? "relative" : "unset");
    }
    SetEnvironmentVariableW(L"LOCALAPPDATA", L"D:\\Data\\Local");
    EXPECT_EQ(LocalAppDataFolder(), L"D:\\Data\\Local");
    SetEnvironmentVariableW(L"LOCALAPPDATA", savedLength ? saved : nullptr);
    EXPECT_FALSE(RoamingAppDataFolder().empty());
}

TEST(FileDigest, IsTheStandardSha256) {
    testing_support::TempDir folder(L"qvsha");
    std::string big(200000, '\0');  // more than one read block
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    struct Case {
        const wchar_t* name;
        std::string bytes;
        const char* digest;
    } cases[] = {
        {L"test", "test", "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},
        {L"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {L"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {L"big", big, "2abed8532d85add1b4bc8f69ffc031c7357ed6b69b47c68a7a1e2f7ae8c3f21f"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(testing_support::WriteFileBytes(folder.file(c.name), c.bytes));
        EXPECT_EQ(FileSha256Hex(folder.file(c.name)), c.digest) << WideToUtf8(c.name);
    }
    EXPECT_EQ(FileSha256Hex(folder.file(L"missing")), "");
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// New bytes replace the old file only once they are all written; whatever
// stops them first (the temporary file cannot be made, a read-only file)
// leaves the old file as it was and no temporary file behind.
TEST(WholeFile, ReplacesTheOldFileOnlyWhenWhole) {
    testing_support::TempDir dir(L"qvwhole");
    const std::wstring path = dir.file(L"list.m3u");
    ASSERT_TRUE(WriteWholeFile(path, "first\r\n"));
    EXPECT_EQ(testing_support::ReadFileBytes(path), "first\r\n");
    ASSERT_TRUE(WriteWholeFile(path, std::string(3u << 20, 'x')));
    EXPECT_EQ(testing_support::ReadFileBytes(path).size(), 3u << 20);
    EXPECT_FALSE(Exists(WholeFileTempPath(path)));

    ASSERT_TRUE(WriteWholeFile(path, "old"));
    ASSERT_TRUE(CreateDirectoryW(WholeFileTempPath(path).c_str(), nullptr));
    bool created = true;
    EXPECT_FALSE(WriteWholeFile(path, "new", &created));
    EXPECT_FALSE(created);
    EXPECT_EQ(testing_support::ReadFileBytes(path), "old");
    ASSERT_TRUE(RemoveDirectoryW(WholeFileTempPath(path).c_str()));

    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(WriteWholeFile(path, "new"));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(testing_support::ReadFileBytes(path), "old");
}

// A disk that fills during the write: the old file is still whole.
TEST(WholeFile, AFullDiskKeepsTheOldFile) {
    testing_support::SmallDisk disk(512);
    ASSERT_TRUE(disk.Ready()) << "no file system of our own could be mounted";
    const std::wstring path = disk.File(L"list.m3u");
    const std::string old = "#EXTM3U\r\n" + std::string(20000, 'a');
    ASSERT_TRUE(WriteWholeFile(path, old));
    ASSERT_TRUE(disk.Fill());
    bool created = false;
    EXPECT_FALSE(WriteWholeFile(path, std::string(200000, 'b'), &created));
    EXPECT_TRUE(created);
    EXPECT_EQ(testing_support::ReadFileBytes(path), old);
    EXPECT_FALSE(Exists(WholeFileTempPath(path)));
}

}  // namespace
