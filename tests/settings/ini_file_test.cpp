// The settings document against the system's own profile functions: the same
// fixture files read through both must give the same answers (names, quotes,
// widths, integers, encodings), and what the document writes must read back
// through them. Also the whole-file save, its failures, changes made by other
// programs in between, and several threads writing at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/text_conversion.h"
#include "settings/ini_file.h"
#include "settings/profile_document.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/support/test_paths.h"

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

std::string Utf16File(const std::wstring& text) {
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return bytes;
}

std::string AnsiBytes(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Lines that the profile functions read in their own way.
const wchar_t kFixture[] =
    L"; a comment before any section\r\n"
    L"Leading=before any section\r\n"
    L"[Plain]\r\n"
    L"Key=value\r\n"
    L"key=second of the same name\r\n"
    L"  Spaced   =   padded value   \r\n"
    L"Quoted=\"quoted value\"\r\n"
    L"Single='single'\r\n"
    L"OpenQuote=\"open only\r\n"
    L"Mixed=\"mixed'\r\n"
    L"LoneQuote=\"\r\n"
    L"EmptyQuotes=\"\"\r\n"
    L"Empty=\r\n"
    L"NoEquals\r\n"
    L"Equals=a=b=c\r\n"
    L";Commented=1\r\n"
    L"Tabbed\t=\ttab\t\r\n"
    L"=no name\r\n"
    L"\r\n"
    L"[plain]\r\n"
    L"Key=second section of the same name\r\n"
    L"Other=only in the second section\r\n"
    L"[ Padded ]\r\n"
    L"Key=padded header\r\n"
    L"[Numbers]\r\n"
    L"abc=abc\r\n"
    L"neg=-5\r\n"
    L"plus=+7\r\n"
    L"lead=  12\r\n"
    L"trail=12abc\r\n"
    L"hex=0x1f\r\n"
    L"hexupper=0X1F\r\n"
    L"hexonly=0x\r\n"
    L"bin=0b101\r\n"
    L"oct=0o17\r\n"
    L"big=99999999999\r\n"
    L"max=4294967295\r\n"
    L"quoted=\"42\"\r\n"
    L"single='-3'\r\n"
    L"long=000000000000000000000000000000042\r\n"
    L"empty=\r\n"
    L"dash=-\r\n"
    L"zero=0\r\n"
    L"decimal=2.9\r\n"
    L"[Broken\r\n"
    L"AfterBroken=1\r\n"
    L"[Last] trailing words\r\n"
    L"x=1]\r\n"
    L"[Brackets]]\r\n"
    L"y=[a]\r\n";

struct Lookup {
    const wchar_t* section;
    const wchar_t* key;
};

const Lookup kLookups[] = {
    {L"", L"Leading"},          {L"Plain", L"Key"},           {L"PLAIN", L"kEy"},
    {L"  Plain ", L" Key  "},   {L"Plain", L"Spaced"},        {L"Plain", L"Quoted"},
    {L"Plain", L"Single"},      {L"Plain", L"OpenQuote"},     {L"Plain", L"Mixed"},
    {L"Plain", L"LoneQuote"},   {L"Plain", L"EmptyQuotes"},   {L"Plain", L"Empty"},
    {L"Plain", L"NoEquals"},    {L"Plain", L""},              {L"Plain", L"Equals"},
    {L"Plain", L";Commented"},  {L"Plain", L"Tabbed"},        {L"Plain", L"Other"},
    {L"Plain", L"Missing"},     {L"Padded", L"Key"},          {L" Padded ", L"Key"},
    {L"Missing", L"Key"},       {L"Broken", L"AfterBroken"},  {L"Last", L"x"},
    {L"Last] trailing words", L"x"}, {L"Brackets]", L"y"},    {L"Brackets", L"y"},
    {L"Numbers", L"long"},      {L"Numbers", L"quoted"},
};

const size_t kWidths[] = {1, 2, 3, 5, 6, 7, 8, 12, 260};
const wchar_t* const kFallbacks[] = {L"", L"fb", L"fb   ", L"\"fb\"", L" "};

std::wstring SystemString(const std::wstring& path, const wchar_t* section, const wchar_t* key,
                          const wchar_t* fallback, size_t width) {
    std::vector<wchar_t> buffer(width + 8, L'#');
    DWORD n = GetPrivateProfileStringW(section, key, fallback, buffer.data(), static_cast<DWORD>(width), path.c_str());
    return std::wstring(buffer.data(), n);
}

// A zero-separated list from the system, each name once in first order.
std::vector<std::wstring> SystemList(const wchar_t* section, const std::wstring& path) {
    std::vector<wchar_t> buffer(1 << 16);
    if (section) {
        GetPrivateProfileStringW(section, nullptr, L"", buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
    } else {
        GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
    }
    std::vector<std::wstring> out;
    std::set<std::wstring> seen;
    for (const wchar_t* p = buffer.data(); *p; p += wcslen(p) + 1) {
        std::wstring lower = p;
        CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
        if (seen.insert(lower).second) out.push_back(p);
    }
    return out;
}

// A section's keys and whole values as the system lists and reads them.
std::vector<std::pair<std::wstring, std::wstring>> SystemEntries(const wchar_t* section, const std::wstring& path) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    for (const std::wstring& key : SystemList(section, path)) {
        out.emplace_back(key, SystemString(path, section, key.c_str(), L"", 4096));
    }
    return out;
}

std::vector<std::pair<std::wstring, std::wstring>> Pairs(const std::vector<IniEntry>& entries) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    for (const IniEntry& entry : entries) out.emplace_back(entry.key, entry.value);
    return out;
}

class IniFile : public ::testing::Test {
protected:
    void SetUp() override {
        IniForgetDocument();
        IniPath = dir_.file(L"Quavelle.ini");
    }
    void TearDown() override { IniForgetDocument(); }
    std::wstring System(const wchar_t* section, const wchar_t* key) {
        return SystemString(IniPath, section, key, L"<missing>", 4096);
    }
    TempDir dir_{L"qv-ini"};
};

// Every lookup, width and fallback, read both ways, for the file as UTF-16,
// as ANSI and with other line ends.
TEST_F(IniFile, AnswersLikeTheSystemProfileFunctions) {
    std::wstring lf = kFixture, cr = kFixture;
    for (size_t at; (at = lf.find(L"\r\n")) != std::wstring::npos;) lf.replace(at, 2, L"\n");
    for (size_t at; (at = cr.find(L"\r\n")) != std::wstring::npos;) cr.replace(at, 2, L"\r");
    // The longest part of a file is kept apart from the others when read:
    // here the lines before any section, then the last section.
    std::wstring longFirst, longLast = kFixture;
    for (int i = 0; i < 200; ++i) {
        longFirst += L"; filler line " + std::to_wstring(i) + L"\r\n";
        longLast += L"filler" + std::to_wstring(i) + L"=[value]\r\n";
    }
    longFirst += kFixture;
    // A section far longer than the rest is left in the file when it is read
    // and read when first used: here between the others, ended by LF alone.
    std::wstring longMiddle = kFixture;
    std::wstring filler = L"[Filler]\n";
    for (int i = 0; i < 3000; ++i) filler += L"Track" + std::to_wstring(i) + L"=C:\\Music\\" + std::to_wstring(i) + L".mp3\n";
    longMiddle.insert(longMiddle.find(L"[ Padded ]"), filler);
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"UTF-16", Utf16File(kFixture)},
        {"ANSI", AnsiBytes(kFixture)},
        {"UTF-16, LF", Utf16File(lf)},
        {"ANSI, CR", AnsiBytes(cr)},
        {"UTF-16, long before any section", Utf16File(longFirst)},
        {"ANSI, long last section", AnsiBytes(longLast)},
        {"UTF-16, a long section between the others", Utf16File(longMiddle)},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        DeleteFileW(IniPath.c_str());
        ASSERT_TRUE(WriteFileBytes(IniPath, file.bytes));
        IniForgetDocument();
        // Whole sections first, taken apart as they are read; again below,
        // once the lookups have taken them apart.
        const wchar_t* const wholeSections[] = {L"Plain", L"Numbers", L"", L"Brackets]", L"Filler"};
        for (const wchar_t* section : wholeSections) {
            EXPECT_EQ(Pairs(IniReadSection(section)), SystemEntries(section, IniPath)) << WideToUtf8(section);
        }
        for (const Lookup& lookup : kLookups) {
            for (size_t width : kWidths) {
                for (const wchar_t* fallback : kFallbacks) {
                    std::wstring expected = SystemString(IniPath, lookup.section, lookup.key, fallback, width);
                    EXPECT_EQ(IniGetString(lookup.section, lookup.key, fallback, width), expected)
                        << "[" << WideToUtf8(lookup.section) << "] " << WideToUtf8(lookup.key) << " width "
                        << width << " fallback '" << WideToUtf8(fallback) << "'";
                }
            }
        }
        EXPECT_EQ(IniSectionNames(), SystemList(nullptr, IniPath));
        for (const wchar_t* section : {L"Plain", L"Numbers", L"", L"Padded", L"Missing"}) {
            EXPECT_EQ(IniKeyNames(section), SystemList(section, IniPath)) << WideToUtf8(section);
        }
        for (const wchar_t* section : wholeSections) {
            EXPECT_EQ(Pairs(IniReadSection(section)), SystemEntries(section, IniPath)) << WideToUtf8(section);
        }
    }
}

// The whole text parsed at once: what the file's reader must give, however
// it reads the file.
std::vector<std::pair<std::wstring, std::wstring>> ParsedAtOnce(const std::wstring& text, const wchar_t* section) {
    ProfileDocument document;
    document.Parse(text);
    std::vector<std::pair<std::wstring, std::wstring>> out;
    for (const IniEntry& entry : document.SectionEntries(section))
        out.emplace_back(entry.key, ProfileValueText(entry.value, kProfileWholeValue));
    return out;
}

// Files of a few MiB, read a MiB at a time, with their long sections left
// in the file until used: line ends and headers across the reads' borders,
// the long section first, in the middle and last, a long part before any
// header; every section reads as the whole text parsed at once says, and a
// save after a change elsewhere writes the long sections back unchanged.
TEST_F(IniFile, LongSectionsReadLaterGiveWhatTheWholeTextHolds) {
    auto tracks = [](const wchar_t* end, int count, size_t width) {
        std::wstring body;
        for (int i = 0; i < count; ++i) {
            std::wstring line = L"Track" + std::to_wstring(i) + L"=C:\\Music\\";
            line.append(width > line.size() ? width - line.size() : 0, L'x');
            body += line + end;
        }
        return body;
    };
    const std::wstring small = L"[Playback]\r\nVolume=50\r\n[State]\r\nTrackCount=3\r\n";
    // A read is 524 288 units. Here a line of 'y' ends one unit short of
    // the first border: its CR ends one read and its LF begins the next.
    const size_t border = 524288;
    const std::wstring straddling = L"[Playlist]\r\n" + tracks(L"\r\n", 8064, 63) + L"Track=" +
                                    std::wstring(border - 1 - small.size() - 12 - 8064 * 65 - 6, L'y') + L"\r\n" +
                                    tracks(L"\r\n", 9000, 63);
    // Here the header [Playback] begins four units before the border.
    const std::wstring acrossHeader = L"[Playlist]\n" + tracks(L"\n", 13106, 39) +
                                      std::wstring(border - 4 - 11 - 13106 * 40 - 1, L'x') +
                                      L"\n[Playback]\nVolume=50\n[State]\nTrackCount=3\n[Queue]\n" + tracks(L"\n", 30000, 30);
    const struct {
        const char* name;
        std::wstring text;
    } files[] = {
        {"long last, CR LF across a read's border", small + straddling},
        {"long first, CR alone", L"[Playlist]\r" + tracks(L"\r", 40000, 40) + small},
        {"two long ones around the others, a header across a border", acrossHeader},
        {"long before any header", tracks(L"\r\n", 40000, 30) + small},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        ASSERT_TRUE(WriteFileBytes(IniPath, Utf16File(file.text)));
        IniForgetDocument();
        EXPECT_EQ(IniGetInt(L"Playback", L"Volume", 0), 50);
        EXPECT_EQ(IniGetString(L"State", L"TrackCount"), L"3");
        for (const wchar_t* section : {L"Playlist", L"Queue", L""})
            EXPECT_EQ(Pairs(IniReadSection(section)), ParsedAtOnce(file.text, section)) << WideToUtf8(section);
        // Read again from the start, the long sections first left in the file
        // when the change and the save come.
        IniForgetDocument();
        IniSetInt(L"Playback", L"Volume", 60);
        ASSERT_TRUE(IniSave());
        ProfileDocument expected;
        expected.Parse(file.text);
        expected.Set(L"Playback", L"Volume", L"60");
        EXPECT_EQ(ReadFileBytes(IniPath), Utf16File(expected.Serialize()));
    }
}

// Another program replaces the file after its short sections were read and
// before its long one is: the long one comes from the new file, and so do
// the others.
TEST_F(IniFile, ALongSectionReadLaterComesFromTheFileAsItIsThen) {
    auto file = [](const wchar_t* volume, const wchar_t* folder, int count) {
        std::wstring text = L"[Playback]\r\nVolume=" + std::wstring(volume) + L"\r\n[Playlist]\r\n";
        for (int i = 0; i < count; ++i) text += L"Track" + std::to_wstring(i) + L"=" + folder + std::to_wstring(i) + L".mp3\r\n";
        return text;
    };
    const std::wstring before = file(L"50", L"C:\\old\\", 5000), after = file(L"70", L"D:\\new folder\\", 7000);
    ASSERT_TRUE(WriteFileBytes(IniPath, Utf16File(before)));
    EXPECT_EQ(IniGetInt(L"Playback", L"Volume", 0), 50);
    Sleep(20);
    ASSERT_TRUE(WriteFileBytes(IniPath, Utf16File(after)));
    EXPECT_EQ(Pairs(IniReadSection(L"Playlist")), ParsedAtOnce(after, L"Playlist"));
    EXPECT_EQ(IniGetInt(L"Playback", L"Volume", 0), 70);
}

// The start asks the file's size before it reads it: 0 for a missing file,
// else the bytes on disk, also after the document was read and changed.
TEST_F(IniFile, SizeIsTheBytesOnDisk) {
    EXPECT_EQ(IniFileBytes(), 0u);
    const std::string bytes = Utf16File(L"[Playback]\r\nVolume=40\r\n");
    ASSERT_TRUE(WriteFileBytes(IniPath, bytes));
    EXPECT_EQ(IniFileBytes(), bytes.size());
    EXPECT_EQ(IniGetInt(L"Playback", L"Volume", 0), 40);
    IniSetString(L"Playback", L"DeviceName", L"a longer value than the file holds");
    EXPECT_EQ(IniFileBytes(), bytes.size());
}

// A section taken apart away from the document is put in place only while
// the document still holds the text it came from.
TEST(ProfileDocument, ASectionTakenApartElsewhereIsAdoptedUnlessItChangedMeanwhile) {
    const std::wstring text = L"[A]\r\nx=1\r\n\r\n[B]\r\n y = 2 \r\nY=3\r\n;c=4\r\nbare\r\n";
    ProfileDocument document;
    document.Parse(text);

    std::shared_ptr<const std::wstring> unparsed = document.UnparsedText(L" b ");
    ASSERT_NE(unparsed, nullptr);
    ProfileDocument::LooseSection loose = ProfileDocument::TakeApart(unparsed);
    const std::vector<std::pair<std::wstring, std::wstring>> entries = {{L"y", L"2"}};
    EXPECT_EQ(Pairs(loose.Entries()), entries);
    EXPECT_TRUE(document.Adopt(L"B", std::move(loose)));
    EXPECT_EQ(document.UnparsedText(L"B"), nullptr);
    EXPECT_EQ(document.Serialize(), text);
    EXPECT_EQ(Pairs(document.SectionEntries(L"B")), entries);

    ProfileDocument::LooseSection stale = ProfileDocument::TakeApart(document.UnparsedText(L"A"));
    EXPECT_TRUE(document.Set(L"A", L"x", L"5"));
    EXPECT_FALSE(document.Adopt(L"A", std::move(stale)));
    EXPECT_EQ(*document.Find(L"A", L"x"), L"5");
    EXPECT_FALSE(document.Adopt(L"Missing", ProfileDocument::TakeApart(nullptr)));
}

// Integers as GetPrivateProfileIntW reads them; only a value that does not
// start with a number differs: it keeps the fallback, where the system gives 0.
TEST_F(IniFile, IntegersLikeTheSystemExceptForTextsWithoutANumber) {
    ASSERT_TRUE(WriteFileBytes(IniPath, Utf16File(kFixture)));
    const struct {
        const wchar_t* key;
        bool number;
    } cases[] = {
        {L"neg", true},     {L"plus", true},     {L"lead", true},   {L"trail", true},  {L"hex", true},
        {L"hexupper", true}, {L"bin", true},     {L"oct", true},    {L"big", true},    {L"max", true},
        {L"quoted", true},  {L"single", true},   {L"long", true},   {L"zero", true},   {L"decimal", true},
        {L"abc", false},    {L"hexonly", false}, {L"dash", false},  {L"empty", false}, {L"missing", false},
    };
    for (const auto& c : cases) {
        int system = static_cast<int>(GetPrivateProfileIntW(L"Numbers", c.key, 77, IniPath.c_str()));
        int ours = IniGetInt(L"Numbers", c.key, 77);
        if (c.number) {
            EXPECT_EQ(ours, system) << WideToUtf8(c.key);
        } else {
            EXPECT_EQ(ours, 77) << WideToUtf8(c.key);
            EXPECT_TRUE(system == 0 || system == 77) << WideToUtf8(c.key) << " gives " << system;
        }
    }
    EXPECT_EQ(IniGetInt(L"Numbers", L"neg", 1), -5);
    EXPECT_EQ(IniGetInt(L"Numbers", L"abc", 100), 100) << "a text must not give 0";
}

// A change rewrites the file whole; every line nobody changed keeps its text,
// and the system reads the new value.
TEST_F(IniFile, SaveKeepsUntouchedLinesAndAddsKeysWhereTheyBelong) {
    const std::wstring before =
        L"; my settings\r\n[Playback]\r\nVolume = 80\r\n  Shuffle=1\r\n\r\n[Video]\r\nVideoOutput=gpu\r\n";
    ASSERT_TRUE(WriteFileBytes(IniPath, Utf16File(before)));
    IniSetString(L"Playback", L"Volume", L"80");  // the same value: nothing to write
    EXPECT_TRUE(IniSave());
    EXPECT_EQ(ReadFileBytes(IniPath), Utf16File(before));

    IniSetInt(L"playback", L"Volume", 55);
    IniSetBool(L"Playback", L"LoadFolder", true);
    IniSetString(L"Hotkeys", L"Count", L"0");
    ASSERT_TRUE(IniSave());
    EXPECT_EQ(ReadFileBytes(IniPath),
              Utf16File(L"; my settings\r\n[Playback]\r\nVolume=55\r\n  Shuffle=1\r\nLoadFolder=1\r\n\r\n"
                        L"[Video]\r\nVideoOutput=gpu\r\n\r\n[Hotkeys]\r\nCount=0\r\n"));
    EXPECT_EQ(System(L"Playback", L"Volume"), L"55");
    EXPECT_EQ(System(L"Hotkeys", L"Count"), L"0");
    EXPECT_EQ(GetFileAttributesW((IniPath + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(IniFile, SectionsAndKeysAreWrittenDeletedAndListed) {
    IniSetString(L"Presets", L"Count", L"2");
    IniWriteSection(L"Preset Hall", {{L"ReverbMix", L"40.00"}, {L"EchoMix", L"  12.50 "}, {L"", L"no name"}});
    IniSetString(L"Keep", L"Value", L"line one\r\nInjected=1\nline three");
    ASSERT_TRUE(IniSave());
    EXPECT_EQ(SystemList(nullptr, IniPath), (std::vector<std::wstring>{L"Presets", L"Preset Hall", L"Keep"}));
    EXPECT_EQ(SystemList(L"Preset Hall", IniPath), (std::vector<std::wstring>{L"ReverbMix", L"EchoMix"}));
    EXPECT_EQ(System(L"Preset Hall", L"EchoMix"), L"12.50");
    EXPECT_EQ(System(L"Keep", L"Value"), L"line one  Injected=1 line three") << "a line end must not add a key";
    EXPECT_EQ(System(L"Keep", L"Injected"), L"<missing>");

    std::vector<IniEntry> read = IniReadSection(L"preset hall");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].key, L"EchoMix");
    EXPECT_EQ(read[1].value, L"12.50");

    IniDeleteKey(L"Preset Hall", L"ReverbMix");
    IniDeleteSection(L"Presets");
    IniWriteSection(L"Keep", {});
    ASSERT_TRUE(IniSave());
    EXPECT_EQ(SystemList(nullptr, IniPath), (std::vector<std::wstring>{L"Preset Hall", L"Keep"}));
    EXPECT_EQ(SystemList(L"Preset Hall", IniPath), (std::vector<std::wstring>{L"EchoMix"}));
    EXPECT_TRUE(SystemList(L"Keep", IniPath).empty());
    EXPECT_EQ(IniKeyNames(L"Keep"), std::vector<std::wstring>{});
}

// A new file is UTF-16 with its mark; an ANSI file stays ANSI until it must
// hold a character the code page cannot, then becomes UTF-16 with nothing lost.
TEST_F(IniFile, EncodingIsKeptUnlessCharactersWouldBeLost) {
    IniSetString(L"Playback", L"DeviceName", L"Speakers");
    ASSERT_TRUE(IniSave());
    EXPECT_EQ(ReadFileBytes(IniPath), Utf16File(L"[Playback]\r\nDeviceName=Speakers\r\n"));

    IniForgetDocument();
    DeleteFileW(IniPath.c_str());
    ASSERT_TRUE(WriteFileBytes(IniPath, "[Playback]\r\nVolume=50\r\n"));
    IniSetString(L"Playback", L"DeviceName", L"Line Out 2");
    ASSERT_TRUE(IniSave());
    EXPECT_EQ(ReadFileBytes(IniPath), "[Playback]\r\nVolume=50\r\nDeviceName=Line Out 2\r\n");

    const std::wstring name = L"\x0421\x043B\x0443\x0448 \x03A9 \x65E5\x672C";
    IniSetString(L"Playback", L"DeviceName", name);
    ASSERT_TRUE(IniSave());
    std::string bytes = ReadFileBytes(IniPath);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
    EXPECT_EQ(System(L"Playback", L"DeviceName"), name);
    EXPECT_EQ(System(L"Playback", L"Volume"), L"50");
}

// A file that cannot be replaced keeps its old contents whole; the change
// stays in memory and reaches the file at the next save that can write.
TEST_F(IniFile, FailedSaveLeavesTheOldFileWholeAndKeepsTheChange) {
    const std::string before = Utf16File(L"[Playback]\r\nVolume=50\r\n");
    ASSERT_TRUE(WriteFileBytes(IniPath, before));
    ASSERT_TRUE(SetFileAttributesW(IniPath.c_str(), FILE_ATTRIBUTE_READONLY));
    IniSetInt(L"Playback", L"Volume", 70);
    EXPECT_FALSE(IniSave());
    EXPECT_EQ(ReadFileBytes(IniPath), before);
    EXPECT_EQ(IniGetInt(L"Playback", L"Volume", 0), 70);
    ASSERT_TRUE(SetFileAttributesW(IniPath.c_str(), FILE_ATTRIBUTE_NORMAL));

    // The temporary file cannot be made (a folder has its name).
    ASSERT_TRUE(CreateDirectoryW((IniPath + L".tmp").c_str(), nullptr));
    EXPECT_FALSE(IniSave());
    EXPECT_EQ(ReadFileBytes(IniPath), before);
    RemoveDirectoryW((IniPath + L".tmp").c_str());

    EXPECT_TRUE(IniSave());
    EXPECT_EQ(System(L"Playback", L"Volume"), L"70");

    // A file that exists but cannot be read at start (another program holds
    // it) gives the defaults and is never written over with them.
    IniForgetDocument();
    const std::string saved = ReadFileBytes(IniPath);
    HANDLE held = CreateFileW(IniPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(IniGetInt(L"Playback", L"Volume", 100), 100);
    IniSetInt(L"Playback", L"Shuffle", 1);
    EXPECT_FALSE(IniSave());
    CloseHandle(held);
    EXPECT_EQ(ReadFileBytes(IniPath), saved);
    EXPECT_EQ(IniGetInt(L"Playback", L"Volume", 100), 70) << "read once it can be";
    EXPECT_TRUE(IniSave());
    EXPECT_EQ(System(L"Playback", L"Shuffle"), L"1");
    EXPECT_EQ(System(L"Playback", L"Volume"), L"70");
}

// Another program (a second instance, an editor) rewrites the file between
// our changes and our save: both its keys and ours are in the file afterwards.
TEST_F(IniFile, ChangesOfAnotherProgramAreKeptAndOursAppliedOnTop) {
    ASSERT_TRUE(WriteFileBytes(IniPath, Utf16File(L"[Playback]\r\nVolume=50\r\nShuffle=0\r\n")));
    EXPECT_EQ(IniGetInt(L"Playback", L"Volume", 0), 50);
    IniSetInt(L"Playback", L"Volume", 60);
    IniWriteSection(L"Playlist", {{L"Track0", L"C:\\a.mp3"}});
    Sleep(20);
    ASSERT_TRUE(WritePrivateProfileStringW(L"Playback", L"Shuffle", L"1", IniPath.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"Presets", L"Hall", L"1", IniPath.c_str()));
    EXPECT_EQ(IniGetString(L"Presets", L"Hall"), L"1") << "reads follow the file";
    ASSERT_TRUE(IniSave());
    EXPECT_EQ(System(L"Playback", L"Volume"), L"60");
    EXPECT_EQ(System(L"Playback", L"Shuffle"), L"1");
    EXPECT_EQ(System(L"Presets", L"Hall"), L"1");
    EXPECT_EQ(System(L"Playlist", L"Track0"), L"C:\\a.mp3");
}

// The yt-dlp update writes from a worker thread while the interface thread
// saves: every save is whole, and both last values arrive.
TEST_F(IniFile, ThreadsWriteAndSaveWithoutHalfWrittenFiles) {
    std::vector<IniEntry> tracks;
    for (int i = 0; i < 2000; ++i) tracks.push_back({L"Track" + std::to_wstring(i), L"C:\\Music\\a long folder\\file.mp3"});
    IniWriteSection(L"Playlist", tracks);
    ASSERT_TRUE(IniSave());
    std::atomic<bool> done{false};
    std::atomic<int> damaged{0};
    std::thread reader([&] {
        while (!done) {
            std::string bytes = ReadFileBytes(IniPath);
            bool whole = bytes.size() > 4 && bytes.compare(0, 2, "\xFF\xFE", 2) == 0 &&
                         bytes.compare(bytes.size() - 4, 4, std::string("\r\0\n\0", 4)) == 0;
            if (!bytes.empty() && !whole) ++damaged;
        }
    });
    std::thread worker([] {
        for (int i = 1; i <= 20; ++i) {
            IniSetString(L"YouTube", L"YtdlpVersion", L"2025." + std::to_wstring(i));
            IniSave();
        }
    });
    for (int i = 1; i <= 20; ++i) {
        IniSetInt(L"Playback", L"Volume", i);
        IniSave();
    }
    worker.join();
    done = true;
    reader.join();
    // A save that met the reader holding the file is made up for here.
    EXPECT_TRUE(IniSave());
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(System(L"Playback", L"Volume"), L"20");
    EXPECT_EQ(System(L"YouTube", L"YtdlpVersion"), L"2025.20");
}

// The writer that HoldWriter keeps from writing until it is released.
std::atomic<DWORD> HeldWriter{0};
HANDLE WriterHeld = nullptr;
HANDLE ReleaseWriter = nullptr;

void HoldWriter() {
    if (GetCurrentThreadId() != HeldWriter.load()) return;
    SetEvent(WriterHeld);
    WaitForSingleObject(ReleaseWriter, 60000);
}

// The periodic save's thread is still writing a long playlist when the
// window's thread saves (Options, OK): that save takes its own copy and
// writes it without waiting for the other; the older copy, whole only
// afterwards, does not land over the newer one, and no copy stays behind.
TEST_F(IniFile, ASaveDoesNotWaitForAnotherThreadStillWriting) {
    std::vector<IniEntry> tracks;
    for (int i = 0; i < 100000; ++i) tracks.push_back({L"Track" + std::to_wstring(i), L"C:\\Music\\file.mp3"});
    IniWriteSection(L"Playlist", tracks);
    IniSetInt(L"Playback", L"Volume", 1);
    WriterHeld = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ReleaseWriter = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetIniSaveWriteHook(HoldWriter);
    std::atomic<bool> periodicSaved{false};
    std::thread periodic([&] {
        HeldWriter = GetCurrentThreadId();
        periodicSaved = IniSave();
    });
    ASSERT_EQ(WaitForSingleObject(WriterHeld, 20000), WAIT_OBJECT_0);

    IniSetInt(L"Playback", L"Volume", 2);
    HANDLE windowSaved = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> saved{false};
    std::thread window([&] {
        saved = IniSave();
        SetEvent(windowSaved);
    });
    // Not a measure of speed: the old save waited here until the other
    // writer was let go, which only happens below.
    const bool withoutWaiting = WaitForSingleObject(windowSaved, 20000) == WAIT_OBJECT_0;
    const std::wstring volumeMeanwhile = System(L"Playback", L"Volume");
    SetEvent(ReleaseWriter);
    window.join();
    periodic.join();
    SetIniSaveWriteHook(nullptr);
    CloseHandle(windowSaved);
    CloseHandle(WriterHeld);
    CloseHandle(ReleaseWriter);

    EXPECT_TRUE(withoutWaiting) << "the save waited for the other thread's write";
    EXPECT_EQ(volumeMeanwhile, L"2");
    EXPECT_TRUE(saved);
    EXPECT_TRUE(periodicSaved);
    EXPECT_EQ(System(L"Playback", L"Volume"), L"2");
    EXPECT_EQ(System(L"Playlist", L"Track99999"), L"C:\\Music\\file.mp3");
    EXPECT_FALSE(IniHasUnsavedChanges());
    WIN32_FIND_DATAW found;
    HANDLE copies = FindFirstFileW((IniPath + L"*.tmp").c_str(), &found);
    EXPECT_EQ(copies, INVALID_HANDLE_VALUE) << "a copy was left behind";
    if (copies != INVALID_HANDLE_VALUE) FindClose(copies);
}

} // namespace
