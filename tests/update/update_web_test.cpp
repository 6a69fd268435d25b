// The release check, the update download and the installation against real
// servers on 127.0.0.1 (HTTPS through the test authority; [Services]
// Releases points at them): check results, redirect rules, digests, the
// dialogs up to starting a stub installer of ours, and update.bat run by the
// real cmd with hostile paths and a stand-in for PowerShell.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "common/file_sha256.h"
#include "common/http/http_request.h"
#include "common/text_conversion.h"
#include "settings/services.h"
#include "settings/settings.h"
#include "tests/support/program_start.h"
#include "tests/support/test_paths.h"
#include "tests/support/web/web_server.h"
#include "update/build_info.h"
#include "update/update_check.h"
#include "update/update_download.h"
#include "update/update_script.h"

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TestBinDir;
using testing_support::WriteFileBytes;
using web_test::Scheme;
using web_test::WebServer;

namespace {

std::string Narrow(const std::wstring& text) { return WideToUtf8(text); }

// An empty sha256 writes a null digest, the form an asset without one has. Everything is pasted in
// unescaped.
std::string Asset(const std::string& name, const std::string& url, const std::string& sha256) {
    std::string digest = sha256.empty() ? "null" : "\"sha256:" + sha256 + "\"";
    return "{\"name\":\"" + name + "\",\"uploader\":{\"login\":\"ci\"},\"digest\":" + digest +
           ",\"browser_download_url\":\"" + url + "\"}";
}

// A list of a single release. The tag gets a "v" in front, which the results are expected to lack:
// "9.9.9" goes in and latestVersion is "9.9.9".
std::string ReleaseList(const std::string& version, const std::string& notes, const std::string& assets) {
    return "[{\"tag_name\":\"v" + version + "\",\"body\":\"" + notes + "\",\"assets\":[" + assets + "]}]";
}

// Points [Services] Releases at `base` through a settings file of its own.
class ReleasesSetting {
public:
    // Changes the program's global settings path, so it has to live as long as the checks that
    // should use `base`. A second object built while the first still lives takes over from it; two
    // tests use this to switch servers midway.
    explicit ReleasesSetting(const std::string& base) {
        IniPath = dir_.file(L"Quavelle.ini");
        WriteFileBytes(IniPath, "[Services]\r\nReleases=" + base + "\r\n");
        // The address is taken from the file when the settings are loaded; writing the file alone
        // would change nothing.
        LoadServiceSettings();
    }
    // An emptied file, loaded again, drops the test server's address so that it does not leak into
    // the next test. This body runs before dir_ is destroyed, so the folder is still there to
    // write to.
    ~ReleasesSetting() {
        WriteFileBytes(IniPath, "");
        LoadServiceSettings();
    }

private:
    TempDir dir_{L"qv-upd-ini"};
};

// Handles this thread's messages until `done` holds or the time is up; without a condition it runs
// for the full time. Windows of this thread and messages posted to it need this to make progress.
// PeekMessageW removes a WM_QUIT as well and this loop drops it, so a test that expects a quit
// must take it from the queue before calling here.
void PumpFor(DWORD ms, const std::function<bool()>& done = [] { return false; }) {
    ULONGLONG end = GetTickCount64() + ms;
    // The condition is tested between rounds, not after each message, so several messages may be
    // handled after it has become true.
    while (GetTickCount64() < end && !done()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Wakes at the next message, or after 20 ms at the latest, because conditions set by
        // another thread or by the server post no message here.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// Asks once more after the loop, so a condition that came true in the last round still counts.
// `done` is called repeatedly and should have no side effects.
bool WaitFor(DWORD ms, const std::function<bool()>& done) {
    PumpFor(ms, done);
    return done();
}

// ---------------------------------------------------------------------------
// The check
// ---------------------------------------------------------------------------

TEST(ReleaseCheck, AgainstAnHttpsServer) {
    WebServer server(Scheme::Https);
    ASSERT_TRUE(server.Ready()) << server.Error();
    // Must be in place before the first check, which would otherwise ask the address in the
    // ordinary settings.
    ReleasesSetting setting(server.BaseUrl());
    const std::string path = Narrow(kReleaseListPath);
    const std::string sha(64, 'c');
    // The installer has a digest and the archive a null one, so the results show that neither
    // takes over the other's.
    const std::string assets = Asset("Quavelle-Setup.exe", server.Url("/dl/setup.exe"), sha) + "," +
                               Asset("Quavelle-win64.zip", server.Url("/dl/q.zip"), "");

    server.Route(path, web_test::Json(ReleaseList("9.9.9", "Built from commit abcdef1", assets)));
    UpdateCheckResult found = CheckForUpdate();
    EXPECT_TRUE(found.errorMessage.empty()) << found.errorMessage;
    EXPECT_TRUE(found.updateAvailable);
    EXPECT_EQ(found.latestVersion, "9.9.9");
    EXPECT_EQ(found.latestCommit, "abcdef1");
    EXPECT_EQ(found.installerUrl, server.Url("/dl/setup.exe"));
    EXPECT_EQ(found.installerSha256, sha);
    EXPECT_EQ(found.zipUrl, server.Url("/dl/q.zip"));
    EXPECT_EQ(found.zipSha256, "");
    // One check makes one request; a repeated or additional one would show up in this count.
    auto requests = server.RequestsTo(path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].Header("accept"), "application/vnd.github.v3+json");
    EXPECT_EQ(requests[0].Header("user-agent"), "Quavelle/1.0");

    // Routing the same path again replaces the answer. With the build's own version and commit
    // there is nothing newer, although the downloads are still listed.
    server.Route(path, web_test::Json(ReleaseList(BUILD_VERSION, std::string("commit ") + BUILD_COMMIT, assets)));
    UpdateCheckResult same = CheckForUpdate();
    EXPECT_TRUE(same.errorMessage.empty());
    EXPECT_FALSE(same.updateAvailable);

    // Answers that arrive but are of no use. The error page holds "[{" and still must not pass for
    // a release list, and an empty body with a good status reads like a failed connection. The
    // Linux archive has a valid digest, so its name alone makes it unfit.
    const struct {
        web_test::Response response;
        const char* error;
    } failures[] = {
        {web_test::Json(R"({"message":"Not Found","documentation_url":"x"})", 404), "No releases found."},
        {web_test::Text(500, "<html>[{oops}]</html>", "text/html"), "No releases found."},
        {web_test::Json(R"({"message":"API rate limit exceeded"})", 200), "No releases found."},
        {web_test::Json(ReleaseList("9.9.9", "", Asset("Q-linux.zip", "https://x/l.zip", sha))),
         "No Windows download available for this release."},
        {web_test::Json(""), "Failed to connect to GitHub. Please check your internet connection."},
    };
    for (const auto& f : failures) {
        server.Route(path, f.response);
        UpdateCheckResult r = CheckForUpdate();
        EXPECT_EQ(r.errorMessage, f.error);
        EXPECT_FALSE(r.updateAvailable);
    }

    // A body that breaks off is a failed connection, one that never ends a
    // list too large, soon.
    web_test::Response cut = web_test::Json(ReleaseList("9.9.9", std::string(100000, 'n'), assets));
    // The list is far longer than the 5000 bytes that arrive, so the connection breaks inside the
    // notes. What came by then must not be read as a list.
    cut.behaviour = web_test::Behaviour::ResetMidBody;
    cut.resetAfterBytes = 5000;
    web_test::Response endless = web_test::Json("[");
    endless.behaviour = web_test::Behaviour::EndlessBody;
    endless.body = std::string(65536, '[');
    // Without a pause between chunks the size limit is reached quickly, and the time bound below
    // can tell that the reader stops there and does not read on.
    endless.chunkDelayMs = 0;
    const std::pair<web_test::Response, const char*> ends[] = {
        {cut, "Failed to connect to GitHub. Please check your internet connection."},
        {endless, "The release list is too large."}};
    for (const auto& [response, error] : ends) {
        server.Route(path, response);
        // Checks the time as well as the message: an endless body that was read until some
        // time-out would also fail in the end, but too late.
        ULONGLONG start = GetTickCount64();
        UpdateCheckResult r = CheckForUpdate();
        EXPECT_EQ(r.errorMessage, error);
        EXPECT_LT(GetTickCount64() - start, 30000u);
    }

    // A server whose certificate nothing vouches for is named as such.
    WebServer untrusted(Scheme::HttpsUntrusted);
    ASSERT_TRUE(untrusted.Ready()) << untrusted.Error();
    untrusted.Route(path, web_test::Json(ReleaseList("9.9.9", "", assets)));
    // Takes over from the first setting, which is still alive; the two are undone in reverse order
    // at the end of the test.
    ReleasesSetting untrustedSetting(untrusted.BaseUrl());
    EXPECT_EQ(CheckForUpdate().errorMessage, "The server's certificate is not trusted.");
}

// Both servers can answer with the same valid list, so a refusal can come only from the redirect
// rules and not from the content.
TEST(ReleaseCheck, RedirectsStayOnHttpsAndAreCounted) {
    WebServer secure(Scheme::Https);
    WebServer plain(Scheme::Http);
    ASSERT_TRUE(secure.Ready()) << secure.Error();
    ASSERT_TRUE(plain.Ready()) << plain.Error();
    ReleasesSetting setting(secure.BaseUrl());
    const std::string path = Narrow(kReleaseListPath);
    const std::string list = ReleaseList("9.9.9", "", Asset("Q-win64.zip", "https://x/q.zip", std::string(64, 'd')));
    // A refused redirect is reported like a failed connection; the requests recorded by the
    // servers tell where the check stopped.
    const char* kFailed = "Failed to connect to GitHub. Please check your internet connection.";

    // An https chain of three hops is followed.
    secure.Route(path, web_test::Redirect(301, secure.Url("/hop1")));
    secure.Route("/hop1", web_test::Redirect(302, secure.Url("/hop2")));
    secure.Route("/hop2", web_test::Redirect(307, secure.Url("/final")));
    secure.Route("/final", web_test::Json(list));
    EXPECT_TRUE(CheckForUpdate().updateAvailable);

    // A hop to http is refused before anything is sent there.
    plain.Route("/final", web_test::Json(list));
    // Just the last hop changes: the check still passes /hop1 and /hop2 over https before it meets
    // the http address.
    secure.Route("/hop2", web_test::Redirect(302, plain.Url("/final")));
    EXPECT_EQ(CheckForUpdate().errorMessage, kFailed);
    // The error alone would not show whether the list was fetched first and then thrown away.
    EXPECT_TRUE(plain.Requests().empty());

    // A loop ends after five redirects.
    secure.ClearRequests();
    secure.Route(path, web_test::Redirect(302, secure.Url("/loop")));
    secure.Route("/loop", web_test::Redirect(302, secure.Url(path)));
    EXPECT_EQ(CheckForUpdate().errorMessage, kFailed);
    // The first request and five redirects make six: the list path, /loop, the path, /loop, the
    // path, /loop. The redirect in the sixth answer is no longer followed.
    EXPECT_EQ(secure.Requests().size(), 6u);

    // A Releases address over http is refused like a downgrade.
    ReleasesSetting plainSetting(plain.BaseUrl());
    // A good list waits at the plain address, so the scheme is the one reason left to fail.
    plain.Route(path, web_test::Json(list));
    EXPECT_EQ(CheckForUpdate().errorMessage, kFailed);
    EXPECT_TRUE(plain.RequestsTo(path).empty());
}

// ---------------------------------------------------------------------------
// The download
// ---------------------------------------------------------------------------

TEST(UpdateDownload, OnlyAVerifiedFileIsKept) {
    WebServer server(Scheme::Https);
    WebServer plain(Scheme::Http);
    ASSERT_TRUE(server.Ready()) << server.Error();
    TempDir dir(L"qv-dl");
    // Large enough to arrive in several pieces, so the progress callback has something to count.
    const std::string payload(300000, 'p');
    ASSERT_TRUE(WriteFileBytes(dir.file(L"payload"), payload));
    // The expected digest is computed from the very bytes that are served.
    const std::string sha = FileSha256Hex(dir.file(L"payload"));
    server.Route("/dl/q.zip", web_test::Bytes(payload, "application/zip"));
    // Builds the chain /r1 to /r6, with /r6 leading to the file. Starting at /r2 the redirects are
    // those of /r2, /r3, /r4, /r5 and /r6, which is five; starting at /r1 adds a sixth.
    for (int i = 1; i <= 6; ++i)
        server.Route("/r" + std::to_string(i), web_test::Redirect(302, server.Url(i == 6 ? "/dl/q.zip" : "/r" + std::to_string(i + 1))));
    server.Route("/to-plain", web_test::Redirect(302, plain.Url("/dl/q.zip")));
    // The plain server holds the right bytes under the right digest, so a download that followed
    // the hop would succeed and be noticed.
    plain.Route("/dl/q.zip", web_test::Bytes(payload));
    server.Route("/missing", web_test::Text(404, "<html>gone</html>", "text/html"));

    std::vector<std::pair<uint64_t, uint64_t>> steps;
    // The callback gets the bytes received so far and the total. Its return value decides whether
    // the download goes on; true means continue.
    auto record = [&](uint64_t received, uint64_t total) {
        steps.emplace_back(received, total);
        return true;
    };

    // The second argument picks the target: false saves to the archive's temporary path, true to
    // the installer's.
    ASSERT_TRUE(DownloadUpdateFile(server.Url("/dl/q.zip"), false, sha, record));
    EXPECT_EQ(ReadFileBytes(GetZipTempPath()), payload);
    ASSERT_FALSE(steps.empty());
    // The last report is the complete one, 300000 of 300000, so a progress bar ends full.
    EXPECT_EQ(steps.back(), std::make_pair(uint64_t(payload.size()), uint64_t(payload.size())));
    // These paths are shared by the whole process. A file left here would make a later check for
    // "no file" fail, or let an old file pass for a new one.
    DeleteFileW(GetZipTempPath().c_str());

    // Five redirects are followed (from /r2), a sixth fails (from /r1).
    EXPECT_TRUE(DownloadUpdateFile(server.Url("/r2"), false, sha, nullptr));
    DeleteFileW(GetZipTempPath().c_str());

    // The first row is downloaded completely and fails at the digest. The row without a digest
    // must fail before any request. The others fail on the way, by redirect count, by scheme or by
    // status.
    const struct {
        std::string url;
        std::string sha;
        const char* what;
    } refused[] = {
        {server.Url("/dl/q.zip"), std::string(64, '0'), "another digest"},
        {server.Url("/dl/q.zip"), "", "no digest"},
        {server.Url("/r1"), sha, "six redirects"},
        {server.Url("/to-plain"), sha, "a hop to http"},
        {plain.Url("/dl/q.zip"), sha, "an http address"},
        {server.Url("/missing"), sha, "404 with a body"},
    };
    for (const auto& r : refused) {
        // Makes the request check below speak of this row and not of earlier ones.
        server.ClearRequests();
        // Saves as the installer, a path no earlier download in this test has written, so a file
        // found there comes from a refused row.
        EXPECT_FALSE(DownloadUpdateFile(r.url, true, r.sha, nullptr)) << r.what;
        EXPECT_EQ(GetFileAttributesW(GetInstallerTempPath().c_str()), INVALID_FILE_ATTRIBUTES) << r.what;
        if (r.sha.empty()) {
            EXPECT_TRUE(server.Requests().empty()) << "no request without a digest";
        }
    }
    EXPECT_TRUE(plain.Requests().empty()) << "nothing is ever fetched over http";

    // A stop from the progress callback deletes the partial file.
    web_test::Response slow = web_test::Bytes(payload);
    // The 300000 bytes go out in chunks of 65536 with pauses between them, so the download is
    // still under way when the callback says stop.
    slow.behaviour = web_test::Behaviour::SlowBody;
    slow.chunkBytes = 65536;
    slow.chunkDelayMs = 20;
    server.Route("/slow", slow);
    int calls = 0;
    // The first call gives 1 < 2 and goes on, the second gives 2 < 2, which is false, and stops.
    // The digest is right, so the stop is what makes the download fail.
    EXPECT_FALSE(DownloadUpdateFile(server.Url("/slow"), false, sha, [&](uint64_t, uint64_t) { return ++calls < 2; }));
    EXPECT_EQ(GetFileAttributesW(GetZipTempPath().c_str()), INVALID_FILE_ATTRIBUTES);

    // No Content-Length: total 0 while the bytes still count.
    web_test::Response unsized = web_test::Bytes(payload);
    unsized.contentLength = false;
    server.Route("/unsized", unsized);
    // Drops the steps of the first download, whose total was known.
    steps.clear();
    EXPECT_TRUE(DownloadUpdateFile(server.Url("/unsized"), false, sha, record));
    ASSERT_FALSE(steps.empty());
    // All 300000 bytes are counted, but the total stays 0: a caller has to expect that before it
    // divides by the total.
    EXPECT_EQ(steps.back(), std::make_pair(uint64_t(payload.size()), uint64_t(0)));
    DeleteFileW(GetZipTempPath().c_str());
}

// Cancel ends the download from another thread at whatever step it waits,
// long before the receive timeout: a server that says nothing after the
// request, and one that stops in the middle of the body. No file is left.
TEST(UpdateDownload, ACancelEndsItWhileTheServerSaysNothing) {
    WebServer server(Scheme::Https);
    ASSERT_TRUE(server.Ready()) << server.Error();
    web_test::Response silent = web_test::Bytes(std::string(1000, 'p'));
    silent.behaviour = web_test::Behaviour::NoAnswer;
    server.Route("/silent", silent);
    web_test::Response stalled = web_test::Bytes(std::string(300000, 'p'));
    stalled.behaviour = web_test::Behaviour::StallMidBody;
    // A third of the body arrives and then nothing more, so the download waits for data and not
    // for the answer.
    stalled.resetAfterBytes = 100000;
    server.Route("/stalled", stalled);
    for (const char* path : {"/silent", "/stalled"}) {
        // Each round has its own HttpCancel, since the one from the round before is already
        // cancelled.
        HttpCancel cancel;
        std::atomic<bool> bytes{false};
        // `ok` starts as true, so the check at the end can pass only if DownloadUpdateFile itself
        // returned false.
        std::atomic<bool> ok{true}, done{false};
        // `ok` is stored before `done`, so whoever sees `done` set also sees the result. The
        // digest does not fit the bytes, but the download is cancelled before that would matter.
        std::thread download([&] {
            ok = DownloadUpdateFile(server.Url(path), false, std::string(64, 'a'),
                                    [&](uint64_t, uint64_t) { return bytes = true; }, &cancel);
            done = true;
        });
        // Cancelling before the request has reached the server would test the connecting phase and
        // not the wait for an answer.
        EXPECT_TRUE(WaitFor(10000, [&] { return !server.RequestsTo(path).empty(); })) << path;
        if (std::string(path) == "/stalled") {
            // For the second path the cancel has to fall inside the body, so some bytes must have
            // come first.
            EXPECT_TRUE(WaitFor(10000, [&] { return bytes.load(); }));
        }
        // Had the download already ended by itself, the cancel below would prove nothing.
        EXPECT_FALSE(done) << path;
        cancel.Cancel();
        // Well inside the 30 s a silent server is given.
        EXPECT_TRUE(WaitFor(10000, [&] { return done.load(); })) << path;
        // The thread uses variables of this round by reference, so it has to end before they go.
        download.join();
        EXPECT_FALSE(ok) << path;
        EXPECT_EQ(GetFileAttributesW(GetZipTempPath().c_str()), INVALID_FILE_ATTRIBUTES) << path;
    }
}

// ---------------------------------------------------------------------------
// The dialogs, up to the installer
// ---------------------------------------------------------------------------

// Answers the message boxes and task dialogs of this process from a thread
// of its own: Yes or No to "Update Available", OK to the others; records
// each one's caption and texts. The progress dialog is left alone.
class BoxAnswerer {
public:
    // Starts the thread at once. Run uses the lock, the flag and both lists, so these members have
    // to be built before thread_.
    explicit BoxAnswerer(bool yes) : yes_(yes), thread_([this] { Run(); }) {}
    // The thread uses this object's members, so they may go only after it has ended. It notices
    // the flag after its current round over the windows, which is followed by a 50 ms pause.
    ~BoxAnswerer() {
        stop_ = true;
        thread_.join();
    }
    // Gives a copy made under the lock, because the thread may add an entry at any moment.
    std::vector<std::wstring> Seen() {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }
    // Every box answered so far has closed.
    bool AllClosed() {
        // With no box answered yet the result is true as well, so a caller first waits until the
        // box has been seen.
        std::lock_guard<std::mutex> guard(lock_);
        for (HWND w : windows_)
            if (IsWindow(w)) return false;
        return true;
    }
    // Entries have the form caption|texts. Comparing from position 0 and including the bar counts
    // whole captions: "Error" does not match a longer caption that merely starts with it, nor the
    // word inside a box's text.
    size_t CountCaption(const std::wstring& caption) {
        size_t n = 0;
        for (const auto& s : Seen()) n += s.rfind(caption + L"|", 0) == 0;
        return n;
    }

private:
    // Adds the text of one control as a line of its own; controls without text, such as an icon,
    // are skipped. TRUE keeps the enumeration going.
    static BOOL CALLBACK CollectText(HWND child, LPARAM param) {
        wchar_t text[2048] = {};
        GetWindowTextW(child, text, 2048);
        if (text[0]) *reinterpret_cast<std::wstring*>(param) += std::wstring(text) + L"\n";
        return TRUE;
    }
    // Called for each top-level window on the desktop. TRUE is returned on every path so that one
    // unsuitable window does not end the round for the others.
    static BOOL CALLBACK Visit(HWND window, LPARAM param) {
        auto* self = reinterpret_cast<BoxAnswerer*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        wchar_t cls[64] = {}, caption[256] = {};
        GetClassNameW(window, cls, 64);
        // #32770 is the system's dialog class, which other programs use too. The process check
        // keeps the test from pressing buttons in their windows.
        if (pid != GetCurrentProcessId() || wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
        // A window closing meanwhile (the progress dialog at the end of the
        // download) answers no caption: it is no box, and one still open is
        // seen on the next round.
        if (GetWindowTextW(window, caption, 256) == 0 || !IsWindow(window)) return TRUE;
        // This dialog has a Cancel button and belongs to a running download; answering it would
        // disturb what the tests want to observe.
        if (wcscmp(caption, L"Downloading Update") == 0) return TRUE;
        // Marked on the window itself: a handle value comes back for the next box.
        if (GetPropW(window, L"QvAnswered")) return TRUE;
        SetPropW(window, L"QvAnswered", reinterpret_cast<HANDLE>(1));
        std::wstring texts;
        EnumChildWindows(window, CollectText, reinterpret_cast<LPARAM>(&texts));
        {
            // The entry is made before the click is posted, so a test that sees the effect of a
            // click also finds its box in the list. The lock covers just the two additions, not
            // the calls to the window.
            std::lock_guard<std::mutex> guard(self->lock_);
            self->seen_.push_back(std::wstring(caption) + L"|" + texts);
            self->windows_.push_back(window);
        }
        // The offer has Yes and No buttons, so `yes_` decides; the other boxes are closed with OK.
        int button = wcscmp(caption, L"Update Available") == 0 ? (self->yes_ ? IDYES : IDNO) : IDOK;
        // Posted and not sent, so this thread does not wait while the window's own thread deals
        // with the answer and can go on looking for the next box.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
        return TRUE;
    }
    void Run() {
        while (!stop_) {
            EnumWindows(Visit, reinterpret_cast<LPARAM>(this));
            // A box is found about 50 ms after it appears at the latest, plus the time of one
            // round.
            Sleep(50);
        }
    }
    bool yes_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::wstring> seen_;
    std::vector<HWND> windows_;
    // Declared last on purpose: members are built in this order, and the thread starts using the
    // ones above as soon as it exists.
    std::thread thread_;
};

// Stands in for the main window: installs on MSG_INSTALL_UPDATE, shows a
// nested report on MSG_UPDATE_CHECK_RESULT, and counts WM_CLOSE.
std::atomic<int> ClosesSeen{0};
// Counts the install messages, which tells "nothing was installed" apart from "the installer did
// not start".
std::atomic<int> InstallsSeen{0};

LRESULT CALLBACK FakeMainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case MSG_INSTALL_UPDATE:
        ++InstallsSeen;
        // The real installation code runs here, called from a message as in the program, so the
        // tests cover the step from download to installer.
        InstallUpdate();
        return 0;
    case MSG_UPDATE_CHECK_RESULT: {
        // The sender allocates the report with new and gives it up with the message; this handler
        // owns it and deletes it after use.
        auto* report = reinterpret_cast<UpdateCheckReport*>(lParam);
        // While the box is open its loop handles further messages for this window, so this
        // procedure can be entered again before the call returns.
        ShowUpdateCheckResult(hwnd, report, report->silent);
        delete report;
        return 0;
    }
    // Returning 0 without DefWindowProcW keeps the window alive: MainWindow stays valid until
    // TearDown destroys it, and a request to close is merely counted.
    case WM_CLOSE: ++ClosesSeen; return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Gives the update code a main window, a server with an installer to fetch and a log that the
// started program writes. The "installer" is a recording program of the tests, so a test can tell
// from the log whether it was run and with which arguments.
class UpdateDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = FakeMainProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QvUpdateTestMain";
        // The class stays registered for the life of the process. From the second test on this
        // call fails and the class already there is used, so the result is not checked.
        RegisterClassW(&wc);
        // MainWindow is the program's own global variable; the update code finds the window
        // through it.
        MainWindow = CreateWindowW(L"QvUpdateTestMain", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(MainWindow, nullptr);
        ClosesSeen = 0;
        InstallsSeen = 0;
        fakeLog_ = logDir_.file(L"fake-log.txt");
        // Programs started from here inherit the environment, which is how the recording program
        // learns where to write.
        SetEnvironmentVariableW(L"QUAVELLE_FAKE_LOG", fakeLog_.c_str());
        ASSERT_TRUE(server_.Ready()) << server_.Error();
        installer_ = ReadFileBytes(TestBinDir() + L"\\update_recording_program.exe");
        ASSERT_FALSE(installer_.empty());
        TempDir shaDir(L"qv-sha");
        WriteFileBytes(shaDir.file(L"i"), installer_);
        // The digest belongs to the bytes the server hands out, so an offer with it passes
        // verification.
        installerSha_ = FileSha256Hex(shaDir.file(L"i"));
        server_.Route("/dl/Quavelle-Setup.exe", web_test::Bytes(installer_));
    }
    void TearDown() override {
        DestroyWindow(MainWindow);
        // Leaves no dead handle behind in the global variable.
        MainWindow = nullptr;
        SetEnvironmentVariableW(L"QUAVELLE_FAKE_LOG", nullptr);
    }
    // An offer of a newer version with an installer and no archive. The commit has ten digits so
    // that a test can see it shortened in the dialog.
    UpdateCheckReport Offer(const std::string& sha) {
        UpdateCheckReport report;
        report.updateAvailable = true;
        report.latestVersion = "9.9.9";
        report.latestCommit = "abcdef1234";
        report.installerUrl = server_.Url("/dl/Quavelle-Setup.exe");
        report.installerSha256 = sha;
        return report;
    }
    // Gives an empty text as long as no program has written to the log; the tests compare with
    // that to show that nothing ran.
    std::string FakeLog() { return ReadFileBytes(fakeLog_); }

    WebServer server_{Scheme::Https};
    TempDir logDir_{L"qv-fake-log"};
    std::wstring fakeLog_;
    std::string installer_, installerSha_;
};

TEST_F(UpdateDialogs, AcceptedOfferDownloadsVerifiesAndStartsTheInstaller) {
    BoxAnswerer answerer(true);
    UpdateCheckReport report = Offer(installerSha_);
    // The answerer says Yes from its own thread while this call shows the box. The download
    // follows, then MSG_INSTALL_UPDATE reaches FakeMainProc, which calls InstallUpdate.
    ShowUpdateCheckResult(MainWindow, &report, false);
    // WaitFor handles messages meanwhile; without that the install message would stay in the
    // queue. The arguments follow a bar in the log.
    ASSERT_TRUE(WaitFor(20000, [&] { return FakeLog().find("|/SILENT") != std::string::npos; })) << FakeLog();
    EXPECT_NE(FakeLog().find("Quavelle-Setup-"), std::string::npos);
    // The player is asked to close so that the installer can replace its files; that may come a
    // little after the log entry.
    EXPECT_TRUE(WaitFor(2000, [] { return ClosesSeen == 1; }));
    EXPECT_EQ(InstallsSeen, 1);

    auto seen = answerer.Seen();
    // The offer is the one box: the progress dialog is not recorded, and success shows no report.
    ASSERT_EQ(seen.size(), 1u);
    // The dialog shows the first seven digits of the commit, so abcdef1234 becomes abcdef1.
    EXPECT_NE(seen[0].find(L"Latest version: 9.9.9 (abcdef1)"), std::wstring::npos) << seen[0];
    EXPECT_NE(seen[0].find(L"Current version: " + Utf8ToWide(BUILD_VERSION)), std::wstring::npos) << seen[0];
    DeleteFileW(GetInstallerTempPath().c_str());
}

TEST_F(UpdateDialogs, ADownloadThatFailsVerificationNeverRuns) {
    // With the wrong digest the file is fetched and fails the comparison; with an empty one it is
    // refused beforehand. The user sees the same error for both.
    for (const std::string& sha : {std::string(64, 'e'), std::string()}) {
        // A new answerer for each round starts its list empty, so the count of one below is for
        // this round.
        BoxAnswerer answerer(true);
        UpdateCheckReport report = Offer(sha);
        ShowUpdateCheckResult(MainWindow, &report, false);
        ASSERT_TRUE(WaitFor(20000, [&] { return answerer.CountCaption(L"Error") == 1; }))
            << (answerer.Seen().empty() ? std::string("no box") : Narrow(answerer.Seen().back()));
        // The update ends when its error box has closed.
        EXPECT_TRUE(WaitFor(5000, [&] { return answerer.AllClosed(); }));
        // Gives an install message posted by mistake the time to be handled; without this the zero
        // counts below could pass too early.
        PumpFor(300);
        EXPECT_EQ(InstallsSeen, 0);
        EXPECT_EQ(ClosesSeen, 0);
        // The installer counter shows that no one asked for the installation, the empty log that
        // no program was started.
        EXPECT_EQ(FakeLog(), "");
        EXPECT_EQ(GetFileAttributesW(GetInstallerTempPath().c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_NE(answerer.Seen().back().find(L"Failed to download update."), std::wstring::npos);
    }
    // The download that had no digest was never asked for.
    EXPECT_EQ(server_.RequestsTo("/dl/Quavelle-Setup.exe").size(), 1u);
}

TEST_F(UpdateDialogs, ResultsWithoutAnOfferAndRefusals) {
    {
        BoxAnswerer answerer(false);
        UpdateCheckReport report = Offer(installerSha_);
        ShowUpdateCheckResult(MainWindow, &report, false);  // No: nothing starts
        UpdateCheckReport failed;
        failed.errorMessage = "No releases found.";
        ShowUpdateCheckResult(MainWindow, &failed, true);   // silent: shows nothing
        ShowUpdateCheckResult(MainWindow, &failed, false);
        // A report left at its defaults has neither an update nor an error, which means the player
        // is up to date.
        UpdateCheckReport latest;
        ShowUpdateCheckResult(MainWindow, &latest, true);
        ShowUpdateCheckResult(MainWindow, &latest, false);
        PumpFor(300);
        auto seen = answerer.Seen();
        // Five reports give three boxes: the offer, the failure and "no updates". The two silent
        // ones leave no entry, and the order of the entries proves which ones were shown.
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].rfind(L"Update Available|", 0), 0u);
        EXPECT_EQ(seen[1].rfind(L"Check for Updates|", 0), 0u);
        EXPECT_NE(seen[1].find(L"No releases found."), std::wstring::npos);
        EXPECT_NE(seen[2].find(L"No updates available. You are running the latest version."), std::wstring::npos);
        // Saying No must not even ask the server for the file.
        EXPECT_TRUE(server_.Requests().empty());
    }
    // Nothing downloaded: the installation finds no file and keeps running.
    UpdateIsInstaller = true;
    {
        BoxAnswerer answerer(false);
        // UpdateIsInstaller picks which of the two temporary files InstallUpdate looks for, so
        // both values are tried. Neither file exists, because the tests that download delete
        // theirs.
        InstallUpdate();
        UpdateIsInstaller = false;
        InstallUpdate();
        PumpFor(200);
        auto seen = answerer.Seen();
        ASSERT_EQ(seen.size(), 2u);
        for (const auto& s : seen)
            EXPECT_NE(s.find(L"Update file not found. The download may have failed."), std::wstring::npos) << s;
        // A player that closed here would be gone without an update having started.
        EXPECT_EQ(ClosesSeen, 0);
    }
}

TEST_F(UpdateDialogs, OneReportAtATimeAndQuitIsKept) {
    // A second report during the first one's question is dropped.
    {
        BoxAnswerer answerer(false);
        // On the heap because FakeMainProc deletes it after handling the message.
        auto* second = new UpdateCheckReport(Offer(installerSha_));
        // Posted before the first report is shown, so the message is handled by the loop of the
        // first report's box while the question is still open.
        PostMessageW(MainWindow, MSG_UPDATE_CHECK_RESULT, 0, reinterpret_cast<LPARAM>(second));
        UpdateCheckReport first = Offer(installerSha_);
        ShowUpdateCheckResult(MainWindow, &first, false);
        PumpFor(300);
        // Had the second report not been dropped, its box would have been answered and counted as
        // well.
        EXPECT_EQ(answerer.CountCaption(L"Update Available"), 1u);
    }
    // A quit message during the download ends the local loop and stays
    // queued for the program's own loop; the download goes on and installs.
    web_test::Response slow = web_test::Bytes(installer_);
    // Small chunks with pauses keep the download running while the quit message and the extra
    // report arrive.
    slow.behaviour = web_test::Behaviour::SlowBody;
    slow.chunkBytes = 32768;
    slow.chunkDelayMs = 50;
    server_.Route("/dl/Quavelle-Setup.exe", slow);
    BoxAnswerer answerer(true);
    // Has to be read on this thread; inside the quitter the same call would name the quitter
    // itself.
    DWORD uiThread = GetCurrentThreadId();
    std::thread quitter([&] {
        // Waits for the first request, at most 200 times 20 ms or four seconds, so the quit falls
        // into the download and not into the question before it.
        for (int i = 0; i < 200 && server_.Requests().empty(); ++i) Sleep(20);
        // The exit code 7 marks this message, so the check below knows it got the same one back.
        PostThreadMessageW(uiThread, WM_QUIT, 7, 0);
    });
    UpdateCheckReport report = Offer(installerSha_);
    // Returns once the quit message arrives, although the download has not finished.
    ShowUpdateCheckResult(MainWindow, &report, false);
    quitter.join();
    MSG msg;
    // Must come before any PumpFor or WaitFor, since their loop would remove the message and drop
    // it.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit message was swallowed";
    EXPECT_EQ(msg.wParam, 7u);
    // Meanwhile another report is refused: the download still runs.
    UpdateCheckReport again = Offer(installerSha_);
    ShowUpdateCheckResult(MainWindow, &again, false);
    EXPECT_EQ(answerer.CountCaption(L"Update Available"), 1u);
    // This thread handles messages again here, which the finished download needs to get its
    // installation started.
    EXPECT_TRUE(WaitFor(30000, [&] { return FakeLog().find("|/SILENT") != std::string::npos; }));
    // Neither the quit nor the refused report may start the download a second time.
    EXPECT_EQ(server_.RequestsTo("/dl/Quavelle-Setup.exe").size(), 1u);
    DeleteFileW(GetInstallerTempPath().c_str());
}

// ---------------------------------------------------------------------------
// update.bat
// ---------------------------------------------------------------------------

class UpdateScript : public ::testing::Test {
protected:
    // Lays out an installed player, an archive and a replacement for PowerShell below one
    // temporary folder, with awkward names in each path.
    void SetUp() override {
        fakeLog_ = root_.file(L"fake-log.txt");
        SetEnvironmentVariableW(L"QUAVELLE_FAKE_LOG", fakeLog_.c_str());
        program_ = ReadFileBytes(TestBinDir() + L"\\update_recording_program.exe");
        ASSERT_FALSE(program_.empty());
        // Characters that break an interpolated command line: quotes for
        // PowerShell, "&", "^", "!", brackets, non-Latin letters. A "%" is
        // left out only because Wine's cmd, unlike Windows', expands a
        // variable's value once more; the script's text names no path at all.
        paths_.folder = root_.file(L"Prog & 'q' (x) ^!\u00dc\u00f1\u00ef\u65e5\u672c");
        // Later steps write the old program and the script into this folder, so it has to exist
        // first.
        ASSERT_TRUE(CreateDirectoryW(paths_.folder.c_str(), nullptr));
        paths_.exe = L"Quavelle.exe";
        // The archive is unpacked inside the program's folder, while the archive itself lies
        // outside it; the script has to clean up in both places.
        paths_.unpack = paths_.folder + L"\\update_temp";
        paths_.zip = root_.file(L"Quavelle-update-'x' \u00e9t\u00e9.zip");
        std::wstring psFolder = root_.file(L"power 'shell' \u0416");
        CreateDirectoryW(psFolder.c_str(), nullptr);
        paths_.powershell = psFolder + L"\\powershell.exe";
        // The script runs this program in PowerShell's place. It writes what it was given to the
        // log, and the tests read it there.
        ASSERT_TRUE(CopyFileW((TestBinDir() + L"\\update_fake_powershell.exe").c_str(), paths_.powershell.c_str(), FALSE));
        // A Windows program still runs with extra bytes at its end. The suffix tells the old file
        // from the new one while both can be started and write to the log.
        ASSERT_TRUE(WriteFileBytes(paths_.folder + L"\\Quavelle.exe", program_ + "OLD"));
    }
    void TearDown() override { SetEnvironmentVariableW(L"QUAVELLE_FAKE_LOG", nullptr); }
    std::string FakeLog() { return ReadFileBytes(fakeLog_); }
    // True for folders as well as files.
    static bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    TempDir root_{L"qv-script"};
    std::wstring fakeLog_;
    std::string program_;
    UpdateScriptPaths paths_;
};

TEST_F(UpdateScript, TextNamesNoPathAndWriteIsChecked) {
    std::string text = UpdateScriptText();
    // The script waits for the process itself and not with the timeout command, which would be a
    // guess at how long the player needs to end.
    EXPECT_EQ(text.find("timeout"), std::string::npos);
    EXPECT_NE(text.find("Wait-Process -Id $env:QUAVELLE_UPDATE_PID"), std::string::npos);
    // -LiteralPath matters for a folder with square brackets, which -Path would read as a wildcard
    // pattern.
    EXPECT_NE(text.find("-LiteralPath $env:QUAVELLE_UPDATE_ZIP"), std::string::npos);
    // Plain ASCII reads the same in whichever code page cmd uses; the non-Latin paths travel in
    // environment variables.
    for (char c : text) EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 32 && c < 127));
    // A script that could not be written is reported, so that no caller goes on to launch it.
    EXPECT_FALSE(WriteUpdateScript(root_.file(L"no such folder\\update.bat")));
    ASSERT_TRUE(WriteUpdateScript(paths_.folder + L"\\update.bat"));
    EXPECT_EQ(ReadFileBytes(paths_.folder + L"\\update.bat"), text);
}

TEST_F(UpdateScript, ReplacesTheProgramAfterThePlayerEndsAndRestartsIt) {
    // Not a real archive but the new program's bytes with their own suffix; after a good run the
    // installed file holds exactly these.
    ASSERT_TRUE(WriteFileBytes(paths_.zip, program_ + "NEW"));
    ASSERT_TRUE(WriteUpdateScript(paths_.folder + L"\\update.bat"));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION player{};
    std::wstring idle = TestBinDir() + L"\\fake_idle_process.exe";
    // An idle process plays the running player, so the test itself decides when the player ends.
    ASSERT_TRUE(testing_support::StartProgram(idle.c_str(), nullptr, FALSE, 0, nullptr, nullptr, startup, player));
    // The script waits for this process, so the id has to be set before the launch.
    paths_.playerProcessId = player.dwProcessId;
    ASSERT_TRUE(LaunchUpdateScript(paths_));

    // While the player runs nothing is replaced.
    ASSERT_TRUE(WaitFor(15000, [&] { return FakeLog().find("pid|") != std::string::npos; })) << FakeLog();
    // The waiting has begun, as the log shows; half a second more would let a script that does not
    // really wait go on to replace the file.
    Sleep(500);
    EXPECT_EQ(FakeLog().find("waited|"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(paths_.folder + L"\\Quavelle.exe"), program_ + "OLD");
    // Ends the "player", which is what the script has been waiting for.
    TerminateProcess(player.hProcess, 0);
    CloseHandle(player.hThread);
    CloseHandle(player.hProcess);

    // The recording program logs its own path followed by a bar, so this text appears once the
    // program in the installation folder has been started again.
    std::string restarted = Narrow(paths_.folder + L"\\Quavelle.exe") + "|";
    ASSERT_TRUE(WaitFor(20000, [&] { return FakeLog().find(restarted) != std::string::npos; })) << FakeLog();
    std::string log = FakeLog();
    EXPECT_NE(log.find("waited|ended"), std::string::npos);
    // The line break belongs to the comparison: the path has to arrive whole, with nothing cut off
    // or added at a quote, an "&" or a "^".
    EXPECT_NE(log.find("zip|" + Narrow(paths_.zip) + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("temp|" + Narrow(paths_.unpack) + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("folder|" + Narrow(paths_.folder) + "\n"), std::string::npos) << log;
    EXPECT_EQ(ReadFileBytes(paths_.folder + L"\\Quavelle.exe"), program_ + "NEW");
    // The script deletes itself at the end, after the restart seen above, so this may need a
    // moment.
    EXPECT_TRUE(WaitFor(10000, [&] { return !Exists(paths_.folder + L"\\update.bat"); }));
    EXPECT_FALSE(Exists(paths_.unpack));
    EXPECT_FALSE(Exists(paths_.zip));
}

TEST_F(UpdateScript, AnArchiveThatDoesNotUnpackLeavesTheProgram) {
    // This content makes the unpacking step fail, so the script has nothing to copy.
    ASSERT_TRUE(WriteFileBytes(paths_.zip, "BROKEN archive"));
    ASSERT_TRUE(WriteUpdateScript(paths_.folder + L"\\update.bat"));
    // No player process to wait for here, so the script goes straight on to the archive.
    paths_.playerProcessId = 0;
    ASSERT_TRUE(LaunchUpdateScript(paths_));
    std::string restarted = Narrow(paths_.folder + L"\\Quavelle.exe") + "|";
    // The player comes back even after a failed update, so the user is not left without the
    // program.
    ASSERT_TRUE(WaitFor(20000, [&] { return FakeLog().find(restarted) != std::string::npos; })) << FakeLog();
    // The old file has to be untouched, suffix included; a partly copied or emptied one would
    // differ.
    EXPECT_EQ(ReadFileBytes(paths_.folder + L"\\Quavelle.exe"), program_ + "OLD");
}

} // namespace
