// The diagnostic log in a temporary stand-in for the local application-data
// folder: line format, the 2047-byte cut, rotation at one mebibyte, shutdown.
#include "speech/log.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_paths.h"

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// Not anchored to the start of the line, so users have to check the position of the match
// themselves.
const std::regex Stamp(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )");

// Splits at CR LF only and drops an unfinished last line: "a\r\nb" gives just "a". A line with a
// missing or different ending therefore shows up as a wrong count.
std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(bytes.substr(start, end - start));
    return out;
}

// The text after the time stamp, or "(bad stamp)".
std::string AfterStamp(const std::string& line) {
    std::smatch m;
    if (!std::regex_search(line, m, Stamp) || m.position(0) != 0) return "(bad stamp)";
    return line.substr(static_cast<size_t>(m.length(0)));
}

// Starting the log writes an [INIT] line, so a test's own lines begin at index 1 unless the file
// was replaced or deleted.
class DiagnosticLog : public ::testing::Test {
protected:
    void SetUp() override {
        LogInitInFolder(appData_.path());
        path_ = appData_.path() + L"\\Quavelle\\quavelle.log";
    }
    // Runs before the members are destroyed, so logging ends while the temporary folder object
    // still exists.
    void TearDown() override { LogShutdown(); }
    std::vector<std::string> Read() { return Lines(ReadFileBytes(path_)); }

    TempDir appData_{L"qvlog"};
    std::wstring path_;
};

TEST_F(DiagnosticLog, LinesCarryTimeStampTagAndTextInUtf8) {
    LogWrite("MPV", "loading libmpv-2.dll");
    // An empty text still produces a line, with the tag and its trailing space.
    LogWriteWide("MPV", L"");
    LogWriteWide("MPV", L"caf\u00e9 \u20ac");
    LogPrintf("MPV", "code %d, %s", 7, "ok");
    std::string bytes = ReadFileBytes(path_);
    EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");  // no byte-order mark
    auto lines = Lines(bytes);
    ASSERT_EQ(lines.size(), 5u);
    const char* expected[] = {"[INIT] Quavelle logger started", "[MPV] loading libmpv-2.dll", "[MPV] ",
                              "[MPV] caf\xC3\xA9 \xE2\x82\xAC", "[MPV] code 7, ok"};
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(AfterStamp(lines[i]), expected[i]);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

TEST_F(DiagnosticLog, FormattedTextIsCutAt2047Bytes) {
    std::string long3000(3000, 'a');
    // Index 2046 is the 2047th byte. Finding Z at the end proves the cut falls exactly there, and
    // that the stamp and tag do not count towards the limit.
    long3000[2046] = 'Z';
    LogPrintf("MPV", "%s", long3000.c_str());
    auto lines = Read();
    ASSERT_EQ(lines.size(), 2u);
    std::string text = AfterStamp(lines[1]).substr(6);  // after "[MPV] "
    EXPECT_EQ(text.size(), 2047u);
    EXPECT_EQ(text.back(), 'Z');
}

TEST_F(DiagnosticLog, RotatesOnlyWhenTheFilePassesOneMebibyte) {
    WriteFileBytes(path_ + L".old", "older generation");
    // One byte below the limit. The size is checked before writing, so the next line still goes
    // into this file and takes it past one mebibyte.
    WriteFileBytes(path_, std::string(1048575, 'x'));
    LogWrite("T", "still here");
    std::string current = ReadFileBytes(path_);
    EXPECT_EQ(current.size(), 1048575u + Lines(current.substr(1048575)).at(0).size() + 2);
    EXPECT_EQ(ReadFileBytes(path_ + L".old"), "older generation");

    // The full file replaces the older .old, and the new one starts with this line, without
    // another [INIT].
    LogWrite("T", "fresh file");  // the file is now above the limit
    auto lines = Read();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(AfterStamp(lines[0]), "[T] fresh file");
    std::string old = ReadFileBytes(path_ + L".old");
    EXPECT_EQ(old.size(), current.size());
    EXPECT_EQ(old.substr(0, 4), "xxxx");
}

TEST_F(DiagnosticLog, DeletedLogIsCreatedAgainAndShutdownEndsWriting) {
    // Deleting must work while logging is on.
    ASSERT_TRUE(DeleteFileW(path_.c_str()));
    LogWrite("T", "again");
    ASSERT_EQ(Read().size(), 1u);
    LogShutdown();
    LogWrite("T", "after shutdown");
    LogPrintf("T", "%s", "after shutdown");
    auto lines = Read();
    // "again" and the [EXIT] line; both writes after the shutdown are dropped.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(AfterStamp(lines[1]), "[EXIT] Quavelle logger stopped");
    LogShutdown();  // a second shutdown writes nothing
    EXPECT_EQ(Read().size(), 2u);
}

TEST_F(DiagnosticLog, LinesFromManyThreadsNeverInterleave) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 6; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 40; ++i) LogPrintf("W", "thread %d line %d %s", t, i, std::string(200, 'a' + t).c_str());
        });
    for (auto& w : writers) w.join();
    auto lines = Read();
    // Six threads with 40 lines each, plus the [INIT] line.
    ASSERT_EQ(lines.size(), 241u);
    // The back-reference demands 200 equal letters, so a piece of another thread's line would
    // break the match.
    std::regex shape(R"(\[W\] thread (\d) line \d+ ([a-f])\2{199})");
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(AfterStamp(lines[i]), shape)) << lines[i];
}

TEST_F(DiagnosticLog, ShutdownWhileOtherThreadsWriteIsSafe) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([] {
            for (int i = 0; i < 300; ++i) LogWrite("W", "racing");
        });
    // Deliberately before the joins. How many lines get in varies from run to run, so the test
    // only checks that the count no longer grows afterwards.
    LogShutdown();
    for (auto& w : writers) w.join();
    size_t count = Read().size();
    LogWrite("W", "late");
    EXPECT_EQ(Read().size(), count);
}

// With an empty folder name, simply appending the path would point to the root of the current
// drive. The state before is noted, so a log that already exists there does not fail the test.
TEST(DiagnosticLogWithoutFolder, StaysOffAndWritesNothingAtTheDriveRoot) {
    bool rootLogBefore = GetFileAttributesW(L"\\Quavelle\\quavelle.log") != INVALID_FILE_ATTRIBUTES;
    LogInitInFolder(L"");
    LogWrite("T", "nowhere");
    LogShutdown();
    EXPECT_EQ(GetFileAttributesW(L"\\Quavelle\\quavelle.log") != INVALID_FILE_ATTRIBUTES, rootLogBefore);
    if (!rootLogBefore) {
        EXPECT_EQ(GetFileAttributesW(L"\\Quavelle"), INVALID_FILE_ATTRIBUTES);
    }
}

TEST(DiagnosticLogPath, LivesInTheQuavelleFolderOfLocalAppData) {
    std::wstring path = GetLogFilePath();
    ASSERT_GT(path.size(), 22u);
    EXPECT_EQ(path.substr(path.size() - 22), L"\\Quavelle\\quavelle.log");
    // Cuts off the 13 characters of "\quavelle.log". Asking for the path is enough to create the
    // folder.
    std::wstring folder = path.substr(0, path.size() - 13);
    EXPECT_NE(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);  // created
}

}  // namespace
