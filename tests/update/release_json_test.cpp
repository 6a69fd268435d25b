// Reading the release list: fields, versions, the commit named in the notes,
// the choice of downloads with their digests, and whole bodies, hostile ones
// included (huge digit runs, deep nesting, error objects, no assets).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "update/release_json.h"

namespace {

// Sixty-four lower-case digits, the length of a SHA-256 in hex, so the digest reader accepts it
// and gives back the same text without the "sha256:" prefix.
const std::string kDigestA = "sha256:" + std::string(64, 'a');
// Also 64 digits, but half of them upper case: the reader is expected to give them back in lower
// case.
const std::string kDigestB = "sha256:" + std::string(32, 'B') + std::string(32, '0');

// Builds one asset object. digestJson goes in as raw JSON, so a caller that wants a string brings
// its own quotes, while null stands bare. The key order matters: after a null digest the next
// quoted text is "browser_download_url", which a careless search would take for the digest. The
// nested uploader object puts a closing brace before the asset's real end.
std::string Asset(const std::string& name, const std::string& digestJson = "null") {
    return "{\"url\":\"https://api/x\",\"id\":1,\"name\":\"" + name +
           "\",\"label\":null,\"uploader\":{\"login\":\"bot\",\"id\":2},\"digest\":" + digestJson +
           ",\"browser_download_url\":\"https://dl/" + name + "\"}";
}

// The body is pasted in unescaped, so notes with quotes or line breaks have to arrive already
// escaped for JSON.
std::string Release(const std::string& tag, const std::string& body, const std::string& assets) {
    return "{\"tag_name\":\"" + tag + "\",\"draft\":false,\"body\":\"" + body + "\",\"assets\":[" + assets + "]}";
}

// ReleaseJsonField searches the text and does not parse it. The rows fix what follows from that:
// the first of two equal keys wins, spaces around the colon are allowed, escapes come back
// undecoded, and a string that is cut off gives what there is of it. A key that is absent or has
// no value gives an empty string.
TEST(ReleaseJson, FieldsAreRawStringsFoundByText) {
    const struct {
        const char* json;
        const char* key;
        const char* expected;
    } cases[] = {
        {R"({"tag_name":"v1.2"})", "tag_name", "v1.2"},
        {R"({"tag_name" :  "v1.2", "tag_name":"later"})", "tag_name", "v1.2"},
        {R"({"body":"line\r\nquote \" inside"})", "body", R"(line\r\nquote \" inside)"},
        {R"({"body":null,"name":"next"})", "body", "name"},  // not a string: the next quoted text
        {R"({"body":"never ends)", "body", "never ends"},
        {R"({"other":"x"})", "body", ""},
        {R"({"body")", "body", ""},
        {R"({"body":)", "body", ""},
        {"", "body", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ReleaseJsonField(c.json, c.key), c.expected) << c.json;
}

// Parsing drops one leading v or V and then reads numbers joined by dots, stopping at the first
// part that is not a number. So "1..2" gives {1} and "1.29-beta" gives {1, 29}.
TEST(ReleaseJson, VersionsCompareAsNumbersAndSaturate) {
    EXPECT_EQ(ParseVersionNumbers("1.29"), (std::vector<int>{1, 29}));
    EXPECT_EQ(ParseVersionNumbers("v1.30.2"), (std::vector<int>{1, 30, 2}));
    EXPECT_EQ(ParseVersionNumbers("V2"), (std::vector<int>{2}));
    EXPECT_EQ(ParseVersionNumbers("1.29-beta"), (std::vector<int>{1, 29}));
    EXPECT_EQ(ParseVersionNumbers("1..2"), (std::vector<int>{1}));
    EXPECT_EQ(ParseVersionNumbers("1."), (std::vector<int>{1}));
    EXPECT_TRUE(ParseVersionNumbers("").empty());
    EXPECT_TRUE(ParseVersionNumbers("beta").empty());
    // Twenty nines do not fit an int. The part is held at INT_MAX, and reading still goes on to
    // the ".1" behind it.
    EXPECT_EQ(ParseVersionNumbers("99999999999999999999.1"), (std::vector<int>{INT_MAX, 1}));
    EXPECT_EQ(ParseVersionNumbers("1." + std::string(100000, '9')), (std::vector<int>{1, INT_MAX}));

    // Parts compare as numbers and absent ones count as zero: 1.3 is older than 1.29 because 3 <
    // 29, and 1.29.0 equals 1.29. A number too large is held at 2147483647, so it is not newer
    // than that value itself, while 2147483647.1 beats it through its extra part.
    const struct {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"1.30", "1.29", true},   {"1.3", "1.29", false},     {"1.29.0", "1.29", false},
        {"1.29", "1.29.0", false}, {"1.29.1", "1.29", true},  {"v2", "1.99.99", true},
        {"", "1.0", false},       {"1.0", "", true},          {"garbage", "0", false},
        {"99999999999999999999", "2147483647", false},      {"2147483647.1", "99999999999999999999", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsVersionNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

// A failed match does not end the search. In "This commit adds a thing; commit deadbee" the first
// "commit " is followed by "add", three hex digits and then an s, so the search moves on and finds
// deadbee.
TEST(ReleaseJson, CommitNeedsSevenHexDigitsAndAWordEnd) {
    const struct {
        const char* notes;
        const char* commit;
    } cases[] = {
        {"Built from commit 1a2b3c4.", "1a2b3c4"},
        {"commit 0123456789abcdef0123456789abcdef01234567", "0123456789abcdef0123456789abcdef01234567"},
        {"This commit adds a thing; commit deadbee", "deadbee"},  // prose first, then the commit
        {"commit adds support", ""},
        {"commit abc123", ""},                 // six digits
        {"commit abcdef1g", ""},               // no word end
        {"commit abcdef1_x", ""},
        {"commit ABCDEF1", ""},                // upper case is not what the notes use
        {"commit\tabcdef1", ""},
        {"commit abcdef1", "abcdef1"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FindReleaseCommit(c.notes), c.commit) << c.notes;
    // The length has no upper limit: the whole run comes back, and a run this long must not
    // exhaust the stack or be cut.
    std::string longRun = "commit " + std::string(200000, 'a');
    EXPECT_EQ(FindReleaseCommit(longRun).size(), 200000u);
}

TEST(ReleaseJson, VersionLineAndDigests) {
    // The notes are read as raw JSON, so the line break here is the four characters \r\n as text;
    // the version ends at the first backslash.
    EXPECT_EQ(FindVersionLine("**Version:** 1.31\\r\\nmore"), "1.31");
    // The first marker has no number behind it, so the search goes on to the second one.
    EXPECT_EQ(FindVersionLine("**Version:** none, **Version:** 2.0"), "2.0");
    // The asterisks belong to the marker; a plain "Version:" in the prose does not count.
    EXPECT_EQ(FindVersionLine("Version: 1.31"), "");
    EXPECT_EQ(FindVersionLine("**Version:** " + std::string(300000, '1')).size(), 300000u);

    EXPECT_EQ(AssetSha256(Asset("a.zip", "\"" + kDigestA + "\"")), std::string(64, 'a'));
    EXPECT_EQ(AssetSha256(Asset("a.zip", "\"" + kDigestB + "\"")), std::string(32, 'b') + std::string(32, '0'));
    EXPECT_EQ(AssetSha256(Asset("a.zip", "null")), "") << "a null digest never borrows the next text";
    // Another algorithm is treated like an absent digest, even with a value of the proper length
    // for it.
    EXPECT_EQ(AssetSha256(Asset("a.zip", "\"sha512:" + std::string(128, 'a') + "\"")), "");
    EXPECT_EQ(AssetSha256(Asset("a.zip", "\"sha256:" + std::string(63, 'a') + "\"")), "");
    // The length is right here, 63 + 1 = 64, but z is no hex digit.
    EXPECT_EQ(AssetSha256(Asset("a.zip", "\"sha256:" + std::string(63, 'a') + "z\"")), "");
    EXPECT_EQ(AssetSha256("{\"name\":\"a.zip\"}"), "");
}

// Names are compared without regard to case. For the archive, a name that says Windows beats a
// plain one wherever it stands in the list. Names for other systems are ruled out first, which
// matters because "darwin" contains "win".
TEST(ReleaseJson, AssetChoiceByName) {
    const struct {
        std::vector<std::string> names;
        const char* zip;
        const char* installer;
    } cases[] = {
        {{"App-Setup.exe", "App-win64.zip"}, "https://dl/App-win64.zip", "https://dl/App-Setup.exe"},
        {{"App-macos.zip", "App.zip"}, "https://dl/App.zip", ""},
        {{"App.zip", "Other.zip"}, "https://dl/App.zip", ""},       // the first fallback stays
        {{"App.zip", "App-windows.zip"}, "https://dl/App-windows.zip", ""},
        {{"Linux-setup.exe", "App-darwin.zip", "mac-App.zip"}, "", ""},
        {{"App.exe", "App-installer.msi"}, "", ""},                 // not an installer by its name
        {{"app-INSTALLER.EXE", "Setup-2.exe"}, "", "https://dl/Setup-2.exe"},  // a later one replaces
        {{"setup.zip"}, "https://dl/setup.zip", ""},                // "setup" without ".exe" is an archive
    };
    for (const auto& c : cases) {
        std::string assets;
        // The comma goes in front of each asset but the first. Every asset has a digest here,
        // which the last check in this loop relies on.
        for (const auto& n : c.names) assets += (assets.empty() ? "" : ",") + Asset(n, "\"" + kDigestA + "\"");
        ReleaseAssets chosen = ChooseReleaseAssets(Release("v1", "notes", assets));
        EXPECT_EQ(chosen.zipUrl, c.zip) << c.names[0];
        EXPECT_EQ(chosen.installerUrl, c.installer) << c.names[0];
        // A digest has to come along exactly when an address was chosen.
        EXPECT_EQ(chosen.zipSha256.empty(), chosen.zipUrl.empty());
    }
    // Each download keeps its own asset's digest, missing ones included.
    ReleaseAssets both = ChooseReleaseAssets(
        Release("v1", "", Asset("Q-Setup.exe", "\"" + kDigestA + "\"") + "," + Asset("Q-win64.zip", "null")));
    EXPECT_EQ(both.installerSha256, std::string(64, 'a'));
    EXPECT_EQ(both.zipSha256, "");
    EXPECT_EQ(ChooseReleaseAssets("{\"tag_name\":\"v1\"}").zipUrl, "");
    // "assets" is present but is a number: no list means no download.
    EXPECT_EQ(ChooseReleaseAssets("{\"assets\": 5}").zipUrl, "");
}

// Runs ReadReleaseList as build 1.29 with commit 1234567. A release naming 1234567ff counts as the
// same commit, since the shorter one is its beginning; 7654321 differs and makes an update. A
// version line in the notes overrides the tag, so tag v1.30 with "1.31" in the notes gives 1.31.
TEST(ReleaseJson, WholeListsAgainstTheBuild) {
    const std::string zip = Asset("Q-win64.zip", "\"" + kDigestA + "\"");
    const struct {
        std::string body;
        ReleaseListProblem problem;
        bool update;
        // Null skips the comparison, for the row whose version is 50000 digits long.
        const char* version;
        const char* commit;
    } cases[] = {
        // Equal versions: the commit decides, and only a named one.
        {"[" + Release("v1.29", "Built from commit 1234567", zip) + "]", ReleaseListProblem::None, false, "1.29",
         "1234567"},
        {"[" + Release("v1.29", "Built from commit 1234567ff", zip) + "]", ReleaseListProblem::None, false, "1.29",
         "1234567ff"},
        {"[" + Release("v1.29", "Built from commit 7654321", zip) + "]", ReleaseListProblem::None, true, "1.29",
         "7654321"},
        {"[" + Release("v1.29", "This commit adds things", zip) + "]", ReleaseListProblem::None, false, "1.29", ""},
        {"[" + Release("v1.29.0", "", zip) + "]", ReleaseListProblem::None, false, "1.29.0", ""},
        {"[" + Release("1.3", "", zip) + "]", ReleaseListProblem::None, false, "1.3", ""},
        {"[" + Release("v1.30", "**Version:** 1.31", zip) + "]", ReleaseListProblem::None, true, "1.31", ""},
        {"[" + Release("V1.30", "", zip) + "]", ReleaseListProblem::None, true, "1.30", ""},
        {"[" + Release("", "no version here", zip) + "]", ReleaseListProblem::None, false, "", ""},
        // Only the first release counts, even when a later one is newer.
        {"[" + Release("v1.28", "", zip) + "," + Release("v9.0", "", zip) + "]", ReleaseListProblem::None, false,
         "1.28", ""},
        {"[" + Release("v" + std::string(50000, '9'), "", zip) + "]", ReleaseListProblem::None, true,
         nullptr, ""},
        // Failures.
        {"", ReleaseListProblem::NoAnswer, false, "", ""},
        {R"({"message":"Not Found","documentation_url":"https://docs"})", ReleaseListProblem::NoReleases, false, "",
         ""},
        {"[]", ReleaseListProblem::NoReleases, false, "", ""},
        {"<html>[oops]</html>", ReleaseListProblem::NoReleases, false, "", ""},
        {"[" + Release("v2.0", "commit abcdef0", "") + "]", ReleaseListProblem::NoWindowsDownload, false, "2.0",
         "abcdef0"},
        {"[" + Release("v2.0", "", Asset("Q-linux.zip")) + "]", ReleaseListProblem::NoWindowsDownload, false, "2.0",
         ""},
        {"[" + std::string(100000, '{'), ReleaseListProblem::NoWindowsDownload, false, "", ""},
        {"[{" + std::string(100000, '}'), ReleaseListProblem::NoWindowsDownload, false, "", ""},
    };
    for (const auto& c : cases) {
        ReleaseListProblem problem = ReleaseListProblem::None;
        UpdateCheckResult r = ReadReleaseList(c.body, "1.29", "1234567", &problem);
        // Some bodies hold 100000 characters; the first 80 are enough to tell the rows apart in a
        // failure message.
        std::string shown = c.body.substr(0, 80);
        EXPECT_EQ(problem, c.problem) << shown;
        EXPECT_EQ(r.updateAvailable, c.update) << shown;
        if (c.version) {
            EXPECT_EQ(r.latestVersion, c.version) << shown;
        }
        EXPECT_EQ(r.latestCommit, c.commit) << shown;
        if (c.problem == ReleaseListProblem::None) {
            // The address and digest are filled in even when the release is no update, so
            // updateAvailable alone tells whether to offer it.
            EXPECT_EQ(r.zipUrl, "https://dl/Q-win64.zip") << shown;
            EXPECT_EQ(r.zipSha256, std::string(64, 'a')) << shown;
        } else {
            // After a problem there is nothing left to download or show, although version and
            // commit may still be set, as in the v2.0 rows.
            EXPECT_TRUE(r.zipUrl.empty() && r.installerUrl.empty() && r.releaseNotes.empty()) << shown;
        }
    }
    // A build outside git compares versions only.
    ReleaseListProblem problem;
    // At equal versions a different commit would count as an update, but "unknown" cannot be
    // compared.
    EXPECT_FALSE(ReadReleaseList("[" + Release("v1.29", "commit 7654321", zip) + "]", "1.29", "unknown", &problem)
                     .updateAvailable);
    // Braces inside the notes shift the cut, and the fields are still found in what was cut.
    UpdateCheckResult shifted =
        ReadReleaseList("[" + Release("v1.30", "a } in the notes", zip) + "]", "1.29", "1234567", &problem);
    // The brace in the notes closes the release early, but tag_name stands before the body and so
    // survives the cut.
    EXPECT_EQ(shifted.latestVersion, "1.30");
    // The assets stand behind that brace and are lost, so the release counts as having no
    // download.
    EXPECT_EQ(problem, ReleaseListProblem::NoWindowsDownload);
}

} // namespace
