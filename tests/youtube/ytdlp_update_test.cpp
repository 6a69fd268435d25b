// The yt-dlp self-update against a TLS test server standing in for the
// release API and its downloads: what is installed, what is refused, and
// that a refusal always keeps the old copy and its recorded version.
#include "youtube/ytdlp_update.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "settings/ini_file.h"
#include "settings/settings.h"
#include "tests/support/test_paths.h"
#include "tests/support/web/web_server.h"
#include "common/file_sha256.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Runs the whole update against a local HTTPS server and checks both what it returns and what it
// leaves on disk. The fixture starts from an old copy, an older recorded version and a server
// offering a valid newer release. Each test then changes routes or files, calls RunYtdlpUpdate,
// and looks at the target file, the ini version and the configured path. A false result covers
// both a refusal and having nothing to do, so the state afterwards is what tells them apart.
const char kListingPath[] = "/repos/yt-dlp/yt-dlp/releases/latest";
const char kProgramPath[] = "/yt-dlp/yt-dlp/releases/latest/download/yt-dlp.exe";
const char kSumsPath[] = "/yt-dlp/yt-dlp/releases/download/2024.04.09/SHA2-256SUMS";
const std::string kProgram = "MZ this stands in for yt-dlp 2024.04.09 " + std::string(70000, 'x');

std::string DigestOf(const std::string& bytes) {
    TempDir folder(L"qvdig");
    WriteFileBytes(folder.file(L"f"), bytes);
    return FileSha256Hex(folder.file(L"f"));
}

// An empty digest leaves the field out altogether, which makes the update turn to the release's
// checksum list.
std::string Listing(const std::string& tag, const std::string& digest) {
    std::string digestField = digest.empty() ? "" : ", \"digest\": \"sha256:" + digest + "\"";
    return "{\"url\": \"https://api/releases/1\", \"tag_name\": \"" + tag + "\", \"name\": \"yt-dlp " + tag +
           "\", \"assets\": [{\"name\": \"SHA2-256SUMS\", \"size\": 900}, {\"name\": \"yt-dlp.exe\", \"size\": " +
           std::to_string(kProgram.size()) + digestField + "}]}";
}

class YtdlpUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Ready()) << server_.Error();
        // IniPath lives outside the fixture; it has to point into the temporary folder before a
        // version is read or written, or another ini file would be used.
        IniPath = folder_.file(L"Quavelle.ini");
        ASSERT_TRUE(WriteFileBytes(IniPath, "[YouTube]\r\nYtdlpVersion=2023.01.01\r\n"));
        ASSERT_TRUE(WriteFileBytes(Target(), "old copy"));
        // This differs from Target() on purpose of the checks: a run that wrongly switched the
        // configured path would show.
        SetYtdlpPath(L"C:\\old\\yt-dlp.exe");
        // One server plays both the release API and the download host.
        plan_ = {server_.BaseUrlWide(), server_.BaseUrlWide(), Target()};
        server_.Route(kListingPath, web_test::Json(Listing("2024.04.09", DigestOf(kProgram))));
        server_.Route(kProgramPath, web_test::Bytes(kProgram));
    }
    void TearDown() override { SetYtdlpPath(L""); }
    std::wstring Target() const { return folder_.file(L"yt-dlp.exe"); }
    std::wstring Version() const { return IniGetString(L"YouTube", L"YtdlpVersion"); }
    // A refusal has to leave four things as they were: the file's bytes, the recorded version, the
    // configured path, and no ".new" file beside the target.
    void ExpectOldCopyKept(const char* why) {
        EXPECT_EQ(ReadFileBytes(Target()), "old copy") << why;
        EXPECT_EQ(Version(), L"2023.01.01") << why;
        EXPECT_EQ(GetYtdlpPath(), L"C:\\old\\yt-dlp.exe") << why;
        EXPECT_EQ(GetFileAttributesW((Target() + L".new").c_str()), INVALID_FILE_ATTRIBUTES) << why;
    }

    TempDir folder_{L"qvupd"};
    web_test::WebServer server_{web_test::Scheme::Https};
    YtdlpUpdatePlan plan_;
};

TEST_F(YtdlpUpdate, ANewerReleaseIsInstalledOnceAndAgainWhenItsFileIsGone) {
    ASSERT_TRUE(RunYtdlpUpdate(plan_));
    EXPECT_EQ(ReadFileBytes(Target()), kProgram);
    EXPECT_EQ(GetYtdlpPath(), Target());
    EXPECT_EQ(Version(), L"2024.04.09");
    EXPECT_EQ(GetFileAttributesW((Target() + L".new").c_str()), INVALID_FILE_ATTRIBUTES);
    // The raw bytes are read here because IniGetString alone would not prove that the version had
    // reached the disk.
    EXPECT_NE(ReadFileBytes(IniPath).find("YtdlpVersion=2024.04.09"), std::string::npos)
        << "the version reaches the file at once";
    for (const web_test::Request& r : server_.Requests()) EXPECT_EQ(r.Header("user-agent"), "Quavelle/1.0");

    // Current: nothing is fetched but the listing.
    server_.ClearRequests();
    // False here means that the recorded version is already current, not that something failed.
    EXPECT_FALSE(RunYtdlpUpdate(plan_));
    EXPECT_TRUE(server_.RequestsTo(kProgramPath).empty());
    // The same tag with its file deleted: fetched again.
    ASSERT_TRUE(DeleteFileW(Target().c_str()));
    // The recorded version still matches, so this succeeds only because the missing file is
    // noticed as well.
    EXPECT_TRUE(RunYtdlpUpdate(plan_));
    EXPECT_EQ(ReadFileBytes(Target()), kProgram);
}

TEST_F(YtdlpUpdate, RedirectsAreFollowedThreeTimesOverHttpsOnly) {
    // The program path itself redirects first, so a chain has hops + 1 redirects: chain(2, x) goes
    // program, hop1, hop2, x. The first one is absolute and those between hops are relative.
    auto chain = [&](int hops, const std::string& last) {
        server_.Route(kProgramPath, web_test::Redirect(302, hops ? server_.Url("/hop1") : last));
        for (int i = 1; i <= hops; ++i)
            server_.Route("/hop" + std::to_string(i),
                          web_test::Redirect(302, i < hops ? "/hop" + std::to_string(i + 1) : last));
    };
    server_.Route("/file", web_test::Bytes(kProgram));
    chain(3, server_.Url("/file"));  // four redirects in all
    EXPECT_FALSE(RunYtdlpUpdate(plan_));
    ExpectOldCopyKept("four redirects");

    web_test::WebServer plain(web_test::Scheme::Http);
    ASSERT_TRUE(plain.Ready());
    plain.Route("/file", web_test::Bytes(kProgram));
    // Only two redirects, within the limit of three, so the refusal has to come from the plain
    // http address.
    chain(1, plain.Url("/file"));
    EXPECT_FALSE(RunYtdlpUpdate(plan_));
    EXPECT_TRUE(plain.Requests().empty()) << "a redirect to plain http is not followed";
    ExpectOldCopyKept("redirect to http");

    chain(2, "/file");  // three redirects, the last one relative
    EXPECT_TRUE(RunYtdlpUpdate(plan_));
    EXPECT_EQ(ReadFileBytes(Target()), kProgram);
}

TEST_F(YtdlpUpdate, WithoutAMatchingPublishedDigestNothingIsReplaced) {
    // Two kinds of incomplete download: this one loses its connection halfway, while shortBody is
    // an ordinary reply that merely holds half of the bytes.
    web_test::Response cut = web_test::Bytes(kProgram);
    cut.behaviour = web_test::Behaviour::ResetMidBody;
    cut.resetAfterBytes = kProgram.size() / 2;
    web_test::Response shortBody = web_test::Bytes(kProgram.substr(0, kProgram.size() / 2));
    const std::string other = DigestOf("something else");
    struct Case {
        const char* why;
        std::function<void()> arrange;
    };
    // The lambdas capture by reference and run later in the loop, so the responses and digests
    // above have to outlive it.
    const Case cases[] = {
        {"no digest anywhere", [&] { server_.Route(kListingPath, web_test::Json(Listing("2024.04.09", ""))); }},
        {"another digest", [&] { server_.Route(kListingPath, web_test::Json(Listing("2024.04.09", other))); }},
        {"checksum list names another file",
         [&] {
             server_.Route(kListingPath, web_test::Json(Listing("2024.04.09", "")));
             server_.Route(kSumsPath, web_test::Text(200, DigestOf(kProgram) + "  yt-dlp_x86.exe\n"));
         }},
        {"cut mid-body", [&] { server_.Route(kProgramPath, cut); }},
        {"shorter than published", [&] { server_.Route(kProgramPath, shortBody); }},
        {"missing download", [&] { server_.Route(kProgramPath, web_test::Text(404, "Not Found")); }},
        {"error document", [&] { server_.Route(kListingPath, web_test::Json("{\"message\": \"Bad credentials\"}", 401)); }},
        {"unusable tag", [&] { server_.Route(kListingPath, web_test::Json(Listing("../../x", DigestOf(kProgram)))); }},
    };
    for (const Case& c : cases) {
        // Routes outlast a case, so the valid listing and program are put back before each one;
        // otherwise an earlier change could cause the refusal. The checksum route is not put back
        // and stays as the third case set it until after the loop.
        server_.Route(kListingPath, web_test::Json(Listing("2024.04.09", DigestOf(kProgram))));
        server_.Route(kProgramPath, web_test::Bytes(kProgram));
        c.arrange();
        EXPECT_FALSE(RunYtdlpUpdate(plan_)) << c.why;
        ExpectOldCopyKept(c.why);
    }

    // The release's checksum list is used when the listing gives no digest.
    server_.Route(kListingPath, web_test::Json(Listing("2024.04.09", "")));
    server_.Route(kProgramPath, web_test::Bytes(kProgram));
    // The first line's name merely begins with yt-dlp.exe and carries a wrong digest, so the
    // install works only if names are compared whole.
    server_.Route(kSumsPath, web_test::Text(200, other + "  yt-dlp.exe.zip\n" + DigestOf(kProgram) + "  yt-dlp.exe\n"));
    EXPECT_TRUE(RunYtdlpUpdate(plan_));
    EXPECT_EQ(ReadFileBytes(Target()), kProgram);
}

TEST_F(YtdlpUpdate, PlainHttpAndACopyInUseAreRefused) {
    web_test::WebServer plain(web_test::Scheme::Http);
    ASSERT_TRUE(plain.Ready());
    plain.Route(kListingPath, web_test::Json(Listing("2024.04.09", DigestOf(kProgram))));
    plain.Route(kProgramPath, web_test::Bytes(kProgram));
    // The plain server offers a complete, matching release, so only the scheme can be the reason
    // for the refusal, and it has to come before the listing is requested.
    YtdlpUpdatePlan insecure = {plain.BaseUrlWide(), plain.BaseUrlWide(), Target()};
    EXPECT_FALSE(RunYtdlpUpdate(insecure));
    EXPECT_TRUE(plain.Requests().empty());
    ExpectOldCopyKept("plain http");

    // A yt-dlp running from the copy holds it open: the update waits for the next start.
    HANDLE inUse = CreateFileW(Target().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(inUse, INVALID_HANDLE_VALUE);
    // The open handle shares reading only, so Windows lets nobody write, rename or delete the file
    // until it is closed.
    EXPECT_FALSE(RunYtdlpUpdate(plan_));
    CloseHandle(inUse);
    ExpectOldCopyKept("copy in use");
    // This also shows that the failed attempt did not record the new version; otherwise the
    // release would now count as current and be skipped.
    EXPECT_TRUE(RunYtdlpUpdate(plan_));  // the next start
}

TEST(YtdlpUpdatePlaces, DownloadsComeFromTheWebHostOfThePublicApiOrFromTheConfiguredBase) {
    // Only the public API host is mapped to another one; a different base is returned unchanged,
    // port included, so one server can answer for both.
    EXPECT_EQ(YtdlpReleaseWebBase(L"https://api.github.com"), L"https://github.com");
    EXPECT_EQ(YtdlpReleaseWebBase(L"https://127.0.0.1:4443"), L"https://127.0.0.1:4443");
}

}  // namespace
