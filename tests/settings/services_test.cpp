// The [Services] base addresses: which texts are base addresses, and the load
// from a real settings file with defaults, configured values and refusals.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "settings/services.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "speech/log.h"
#include "tests/support/test_paths.h"

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

TEST(ServiceBaseAddress, AcceptsOnlySchemeHostAndPort) {
    const struct {
        const wchar_t* text;
        const wchar_t* expected;  // empty: refused
    } cases[] = {
        {L"https://api.example.org", L"https://api.example.org"},
        {L"http://127.0.0.1:8080", L"http://127.0.0.1:8080"},
        {L"  HTTPS://Api.Example.org/  ", L"https://Api.Example.org"},
        {L"https://[::1]:443", L"https://[::1]:443"},
        {L"https://localhost:65535", L"https://localhost:65535"},
        {L"", L""},
        {L"api.example.org", L""},
        {L"ftp://api.example.org", L""},
        {L"https://", L""},
        {L"https:///", L""},
        {L"https://api.example.org/v3", L""},
        {L"https://api.example.org//", L""},
        {L"https://api.example.org?x=1", L""},
        {L"https://api.example.org#top", L""},
        {L"https://user:secret@api.example.org", L""},
        {L"https://api.example.org:", L""},
        {L"https://api.example.org:0", L""},
        {L"https://api.example.org:65536", L""},
        {L"https://api.example.org:99999999999999999999", L""},
        {L"https://api.example.org:80x", L""},
        {L"https://api example.org", L""},
        {L"https://.example.org", L""},
        {L"https://[::1", L""},
        {L"https://[zz]", L""},
        {L"https://h\u00f6st.example", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeServiceBaseAddress(c.text), c.expected) << std::wstring(c.text).c_str();
    }
}

TEST(ServiceSettings, LoadKeepsDefaultsForMissingEmptyAndRefusedValues) {
    TempDir dir(L"qv-services");
    IniPath = dir.file(L"Quavelle.ini");
    LogInitInFolder(dir.path());

    // Nothing configured: the public addresses, with the scheme each service uses.
    ASSERT_TRUE(WriteFileBytes(IniPath, "[Playback]\r\nShuffle=0\r\n"));
    LoadServiceSettings();
    EXPECT_EQ(RadioBrowserBaseAddress(), L"https://de1.api.radio-browser.info");
    EXPECT_EQ(TuneInBaseAddress(), L"http://opml.radiotime.com");
    EXPECT_EQ(IheartBaseAddress(), L"https://api.iheart.com");
    EXPECT_EQ(ItunesBaseAddress(), L"https://itunes.apple.com");
    EXPECT_EQ(YouTubeApiBaseAddress(), L"https://www.googleapis.com");
    EXPECT_EQ(ReleasesBaseAddress(), L"https://api.github.com");
    EXPECT_EQ(YtdlpReleasesBaseAddress(), L"https://api.github.com");

    ASSERT_TRUE(WriteFileBytes(IniPath,
                               "[Services]\r\n"
                               "Releases=https://127.0.0.1:4443/\r\n"
                               "TuneIn=http://127.0.0.1:8080\r\n"
                               "Itunes=\r\n"
                               "YouTubeApi=https://user:hunter2@evil.example\r\n"
                               "RadioBrowser=file:///C:/x\r\n"));
    LoadSettingsFromIniPath();  // the whole load reads [Services] too
    EXPECT_EQ(ReleasesBaseAddress(), L"https://127.0.0.1:4443");
    EXPECT_EQ(TuneInBaseAddress(), L"http://127.0.0.1:8080");
    EXPECT_EQ(ItunesBaseAddress(), L"https://itunes.apple.com");
    EXPECT_EQ(YouTubeApiBaseAddress(), L"https://www.googleapis.com");
    EXPECT_EQ(RadioBrowserBaseAddress(), L"https://de1.api.radio-browser.info");
    EXPECT_EQ(IheartBaseAddress(), L"https://api.iheart.com");

    // A later load without the keys goes back to the defaults.
    ASSERT_TRUE(WriteFileBytes(IniPath, "[Services]\r\n"));
    LoadServiceSettings();
    EXPECT_EQ(ReleasesBaseAddress(), L"https://api.github.com");

    LogShutdown();
    std::string log = ReadFileBytes(dir.path() + L"\\Quavelle\\quavelle.log");
    EXPECT_NE(log.find("[Services] YouTubeApi ignored"), std::string::npos) << log;
    EXPECT_NE(log.find("[Services] RadioBrowser ignored"), std::string::npos) << log;
    EXPECT_EQ(log.find("[Services] Itunes"), std::string::npos) << "an empty key is the default, not an error";
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << "the refused value is never logged";
}

} // namespace
