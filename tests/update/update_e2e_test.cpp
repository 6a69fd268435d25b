// The running player's Help menu check against an HTTPS server on
// 127.0.0.1 ([Services] Releases in its settings file): a newer release is
// offered and spoken; nothing newer is said and shown; the start-up check is
// silent about it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/file_sha256.h"
#include "common/text_conversion.h"
#include "resources/command_ids.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/web/web_server.h"
#include "update/build_info.h"
#include "update/update_check.h"

using testing_support::PlayerHarness;
using testing_support::PollFor;
using web_test::Scheme;
using web_test::WebServer;

namespace {

std::string ReleaseList(const std::string& version, const std::string& commit) {
    return "[{\"tag_name\":\"v" + version + "\",\"body\":\"commit " + commit +
           "\",\"assets\":[{\"name\":\"Quavelle-win64.zip\",\"digest\":\"sha256:" + std::string(64, 'a') +
           "\",\"browser_download_url\":\"https://127.0.0.1:1/q.zip\"}]}]";
}

// A release whose zip is `zipUrl`, with the digest of its bytes.
std::string ReleaseWithZip(const std::string& zipUrl, const std::string& sha256) {
    return "[{\"tag_name\":\"v9.9.9\",\"body\":\"commit abcdef1\",\"assets\":[{\"name\":\"Quavelle-win64.zip\","
           "\"digest\":\"sha256:" + sha256 + "\",\"browser_download_url\":\"" + zipUrl + "\"}]}]";
}

std::wstring AllTexts(HWND window) {
    std::wstring texts;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM param) -> BOOL {
            wchar_t text[2048] = {};
            SendMessageTimeoutW(child, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 2000, nullptr);
            *reinterpret_cast<std::wstring*>(param) += std::wstring(text) + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

class UpdateEndToEnd : public ::testing::Test {
protected:
    void Start(bool startupCheck) {
        ASSERT_TRUE(server_.Ready()) << server_.Error();
        ASSERT_TRUE(player_.Ready());
        ASSERT_TRUE(player_.WriteIni(std::string("[Playback]\r\nCheckForUpdates=") + (startupCheck ? "1" : "0") +
                                     "\r\n[Services]\r\nReleases=" + server_.BaseUrl() + "\r\n"));
        ASSERT_TRUE(player_.Start());
        ASSERT_NE(player_.WaitForWindow(), nullptr);
    }
    // Offers a release whose zip is served as `zip`, says Yes and gives the
    // download window once the zip is asked for; null on a failure.
    HWND StartDownload(const web_test::Response& zip, const std::string& sha256) {
        server_.Route("/dl/Quavelle-win64.zip", zip);
        server_.Route(path_, web_test::Json(ReleaseWithZip(server_.Url("/dl/Quavelle-win64.zip"), sha256)));
        Start(false);
        if (!player_.PostCommand(CMD_CHECK_UPDATES)) return nullptr;
        HWND offer = player_.FindWindowOfClass(L"#32770", L"Update Available");
        if (!offer) return nullptr;
        PostMessageW(offer, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(offer, IDYES)));
        HWND progress = player_.FindWindowOfClass(L"#32770", L"Downloading Update");
        if (!progress || !PollFor([&] { return !server_.RequestsTo("/dl/Quavelle-win64.zip").empty(); }, 10000))
            return nullptr;
        return progress;
    }
    void TearDown() override {
        player_.Close();
        player_.WaitForExit();
    }
    WebServer server_{Scheme::Https};
    PlayerHarness player_;
    const std::string path_ = WideToUtf8(kReleaseListPath);
};

TEST_F(UpdateEndToEnd, HelpMenuOffersANewerRelease) {
    server_.Route(path_, web_test::Json(ReleaseList("9.9.9", "abcdef1")));
    Start(false);
    ASSERT_TRUE(player_.PostCommand(CMD_CHECK_UPDATES));
    HWND offer = player_.WaitForMessageBox(20000);
    ASSERT_NE(offer, nullptr);
    wchar_t caption[256] = {};
    GetWindowTextW(offer, caption, 256);
    EXPECT_STREQ(caption, L"Update Available");
    std::wstring texts = AllTexts(offer);
    EXPECT_NE(texts.find(L"Latest version: 9.9.9 (abcdef1)"), std::wstring::npos) << WideToUtf8(texts);
    EXPECT_TRUE(WaitForSpeech(player_, "Update available. 9.9.9")) << player_.SpeechLog();
    // No: nothing is downloaded and the player goes on.
    PostMessageW(offer, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(offer, IDNO)));
    Sleep(500);
    EXPECT_TRUE(player_.Ping());
    EXPECT_EQ(server_.RequestsTo(path_).size(), 1u);
    EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(UpdateEndToEnd, NothingNewerIsSaidAndTheStartupCheckStaysSilent) {
    server_.Route(path_, web_test::Json(ReleaseList(BUILD_VERSION, BUILD_COMMIT)));
    Start(true);
    // The silent check 3 s after the start asks, and says nothing.
    for (int i = 0; i < 100 && server_.RequestsTo(path_).empty(); ++i) Sleep(100);
    ASSERT_EQ(server_.RequestsTo(path_).size(), 1u);
    Sleep(1000);
    EXPECT_EQ(player_.SpeechLog().find("No updates available"), std::string::npos);

    ASSERT_TRUE(player_.PostCommand(CMD_CHECK_UPDATES));
    HWND box = player_.WaitForMessageBox(20000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(PlayerHarness::MessageBoxText(box), L"No updates available. You are running the latest version.");
    EXPECT_TRUE(WaitForSpeech(player_, "No updates available. You are running the latest version."))
        << player_.SpeechLog();
    PlayerHarness::PressOk(box);
}

// Enter on the download window's Cancel button cancels: the download stops,
// the window goes, nothing is installed and the player goes on.
TEST_F(UpdateEndToEnd, EnterOnCancelCancelsTheDownload) {
    std::string zip(4u << 20, 'z');
    testing_support::TempDir shaDir(L"qv-sha");
    ASSERT_TRUE(testing_support::WriteFileBytes(shaDir.file(L"z"), zip));
    const std::string sha = FileSha256Hex(shaDir.file(L"z"));
    ASSERT_EQ(sha.size(), 64u);
    // About eight seconds of download.
    web_test::Response slow = web_test::Bytes(zip, "application/zip");
    slow.behaviour = web_test::Behaviour::SlowBody;
    slow.chunkBytes = 32768;
    slow.chunkDelayMs = 60;
    HWND progress = StartDownload(slow, sha);
    ASSERT_NE(progress, nullptr);

    HWND cancel = GetDlgItem(progress, IDCANCEL);
    ASSERT_NE(cancel, nullptr);
    testing_support::PostKey(cancel, VK_RETURN);
    EXPECT_TRUE(PollFor([&] { return !IsWindow(progress); }, 5000)) << "the download window stays";
    // Past the time the whole download would take: still running, nothing
    // unpacked or started.
    Sleep(9000);
    EXPECT_TRUE(player_.Running());
    EXPECT_TRUE(player_.Ping());
    EXPECT_EQ(GetFileAttributesW(player_.File(L"update.bat").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The download runs beside the window: while the server says nothing after
// the request the main window still answers, and Cancel takes the download
// window away long before the 30 s a silent server is given.
TEST_F(UpdateEndToEnd, TheWindowAnswersWhileTheServerSaysNothingAndCancelEndsIt) {
    web_test::Response silent = web_test::Bytes(std::string(1000, 'z'), "application/zip");
    silent.behaviour = web_test::Behaviour::NoAnswer;
    HWND progress = StartDownload(silent, std::string(64, 'a'));
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(player_.Ping());
    EXPECT_TRUE(IsWindow(progress));

    testing_support::PostKey(GetDlgItem(progress, IDCANCEL), VK_RETURN);
    EXPECT_TRUE(PollFor([&] { return !IsWindow(progress); }, 10000)) << "the download window stays";
    EXPECT_TRUE(player_.Ping());
    EXPECT_EQ(GetFileAttributesW(player_.File(L"update.bat").c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
