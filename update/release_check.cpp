// The release check: the start-up and menu entry points, the check's thread
// and the check itself. Threads are detached and end on their own; nothing is
// shared with the UI thread except the posted report.
#include <windows.h>
#include <winhttp.h>

#include <thread>

#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "common/http/http_request.h"
#include "settings/localization.h"
#include "settings/services.h"
#include "settings/settings.h"
#include "speech/log.h"
#include "update/build_info.h"
#include "update/update_check.h"

namespace {

struct UpdateCheckRequest {
    HWND hwnd;
    bool silent;
};

void UpdateCheckThread(UpdateCheckRequest* request) {
    try {
        auto* report = new UpdateCheckReport();
        static_cast<UpdateCheckResult&>(*report) = CheckForUpdate();
        report->silent = request->silent;
        if (!PostMessageW(request->hwnd, MSG_UPDATE_CHECK_RESULT, 0, reinterpret_cast<LPARAM>(report))) delete report;
    } catch (...) {
        LogPrintf("Update", "release check failed unexpectedly");
    }
    delete request;
}

void StartCheckThread(HWND hwnd, bool silent) {
    auto* request = new UpdateCheckRequest{hwnd, silent};
    try {
        std::thread(UpdateCheckThread, request).detach();
    } catch (...) {
        delete request;
        LogPrintf("Update", "no thread for the release check");
    }
}

void DelayedUpdateCheck() {
    Sleep(3000);
    // MainWindow was set before this thread started.
    if (MainWindow) StartCheckThread(MainWindow, true);
}

// The release API's answer: its two API headers, TLS 1.2, at most 8 MiB
// within 60 s.
HttpResult FetchReleaseList(const std::wstring& url) {
    HttpRequest request = WinHttpsRequest(url);
    request.headers = L"Accept: application/vnd.github.v3+json\r\nUser-Agent: Quavelle/1.0\r\n";
    request.tls12Only = true;
    request.maxBodyBytes = 8u << 20;
    request.totalTimeoutMs = 60000;
    return HttpFetch(request);
}

// Wine's WinHTTP reports a certificate it refuses as a failed secure
// channel, like any other failed handshake. WinINet names the refusal, and
// refuses before it sends anything; so a failed handshake is asked again
// there, only to learn why.
bool CertificateRefused(const std::wstring& url, const HttpResult& answer) {
    if (answer.error != ERROR_WINHTTP_SECURE_CHANNEL_ERROR && answer.error != ERROR_WINHTTP_SECURE_FAILURE)
        return false;
    HttpRequest probe;
    probe.url = url;
    probe.totalTimeoutMs = 10000;
    probe.maxBodyBytes = 0;
    probe.maxRedirects = 0;
    probe.cookies = false;
    probe.libraryAuthentication = false;
    probe.onHead = [](const HttpHead&) { return false; };  // nothing of an answer is read
    const HttpResult refused = HttpFetch(probe);
    return refused.outcome == HttpOutcome::OpenFailed && IsCertificateError(refused.error);
}

} // namespace

void ScheduleStartupUpdateCheck() {
    if (!Playback.CheckForUpdates) return;
    try {
        std::thread(DelayedUpdateCheck).detach();
    } catch (...) {
        LogPrintf("Update", "no thread for the start-up release check");
    }
}

void StartManualUpdateCheck(HWND hwnd, bool silent) { StartCheckThread(hwnd, silent); }

UpdateCheckResult CheckForUpdate() {
    const HttpResult answer = FetchReleaseList(ReleasesBaseAddress() + kReleaseListPath);
    ReleaseListProblem problem = ReleaseListProblem::None;
    UpdateCheckResult result;
    if (answer.outcome != HttpOutcome::Complete || answer.body.empty()) {
        LogPrintf("Update", "release list not received: %s", answer.failure.c_str());
        problem = ReleaseListProblem::NoAnswer;
    } else if (answer.head.status != 200) {
        // The service's error objects (rate limit, unknown repository).
        LogPrintf("Update", "release list answered with status %d", answer.head.status);
        problem = ReleaseListProblem::NoReleases;
    } else {
        result = ReadReleaseList(answer.body, BUILD_VERSION, BUILD_COMMIT, &problem);
    }
    switch (problem) {
    case ReleaseListProblem::None: break;
    case ReleaseListProblem::NoAnswer:
        // An answer too large, or a server that could not prove who it is,
        // is not a connection that failed.
        if (answer.outcome == HttpOutcome::TooLarge)
            result.errorMessage = TranslateUtf8("The release list is too large.");
        else if (IsCertificateError(answer.error) || CertificateRefused(ReleasesBaseAddress() + kReleaseListPath, answer))
            result.errorMessage = TranslateUtf8("The server's certificate is not trusted.");
        else
            result.errorMessage = TranslateUtf8("Failed to connect to GitHub. Please check your internet connection.");
        break;
    case ReleaseListProblem::NoReleases: result.errorMessage = TranslateUtf8("No releases found."); break;
    case ReleaseListProblem::NoWindowsDownload:
        result.errorMessage = TranslateUtf8("No Windows download available for this release.");
        break;
    }
    return result;
}
