// The yt-dlp self-update. Worker thread, except StartYtdlpUpdate.
#include "youtube/ytdlp_update.h"

#include <windows.h>
#include <shlobj.h>

#include <functional>

#include "common/http/http_request.h"
#include "common/text_conversion.h"
#include "settings/ini_file.h"
#include "settings/services.h"
#include "settings/settings.h"
#include "common/file_sha256.h"
#include "youtube/youtube_workers.h"
#include "youtube/ytdlp_release.h"

namespace {

constexpr size_t kListingLimitBytes = 4 * 1024 * 1024;
constexpr size_t kChecksumLimitBytes = 256 * 1024;
constexpr size_t kProgramLimitBytes = 512ull * 1024 * 1024;
constexpr DWORD kTextLimitMs = 60000;       // the listing, the checksum list
constexpr DWORD kProgramLimitMs = 1200000;  // the program itself

// The release's requests: https only, at most three redirects, and at
// shutdown the stopping thread ends them.
HttpResult Fetch(const std::wstring& url, uint64_t limitBytes, unsigned limitMs,
                 std::function<bool(const char*, size_t)> onBody = nullptr) {
    HttpRequest request = WinHttpsRequest(url);
    request.maxRedirects = 3;
    request.maxBodyBytes = limitBytes;
    request.totalTimeoutMs = limitMs;
    request.onBody = std::move(onBody);
    return FetchUntilShutdown(request);
}

// The body, whatever the status; false when nothing (or too much) came back.
bool HttpsGetText(const std::wstring& url, size_t limitBytes, DWORD limitMs, std::string& body) {
    const HttpResult result = Fetch(url, limitBytes, limitMs);
    body = result.outcome == HttpOutcome::Complete ? result.body : std::string();
    return !body.empty();
}

// The body of a final 200 answer written into a new `file`; deleted again
// when anything fails.
bool HttpsDownloadToFile(const std::wstring& url, size_t limitBytes, DWORD limitMs, const std::wstring& file) {
    HANDLE out = INVALID_HANDLE_VALUE;
    bool written = true;
    const HttpResult result = Fetch(url, limitBytes, limitMs, [&](const char* data, size_t size) {
        if (out == INVALID_HANDLE_VALUE) {
            out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (out == INVALID_HANDLE_VALUE) return written = false;
        }
        DWORD done = 0;
        written = WriteFile(out, data, static_cast<DWORD>(size), &done, nullptr) && done == size;
        return written;
    });
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    const bool ok = result.outcome == HttpOutcome::Complete && result.head.status == 200 && written &&
                    out != INVALID_HANDLE_VALUE;
    if (!ok) DeleteFileW(file.c_str());
    return ok;
}

bool FileExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The digest the release publishes for "yt-dlp.exe": from the listing's
// asset entry, else from the release's checksum list.
std::string PublishedDigest(const YtdlpUpdatePlan& plan, const std::string& listing, const std::string& tag) {
    std::string digest = FindListedDigest(listing, "yt-dlp.exe");
    if (!digest.empty()) return digest;
    std::string sums;
    std::wstring url = plan.webBase + L"/yt-dlp/yt-dlp/releases/download/" + Utf8ToWide(tag) + L"/SHA2-256SUMS";
    if (!HttpsGetText(url, kChecksumLimitBytes, kTextLimitMs, sums)) return std::string();
    return FindDigestInChecksumList(sums, "yt-dlp.exe");
}

void YtdlpUpdateThread(void* argument) {
    auto* plan = static_cast<YtdlpUpdatePlan*>(argument);
    if (!WaitForYouTubeShutdown(5000)) RunYtdlpUpdate(*plan);
    delete plan;
}

}  // namespace

std::wstring YtdlpReleaseWebBase(const std::wstring& apiBase) {
    return _wcsicmp(apiBase.c_str(), L"https://api.github.com") == 0 ? std::wstring(L"https://github.com") : apiBase;
}

std::wstring GetLocalAppFolder() {
    wchar_t localAppData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, localAppData)) ||
        !localAppData[0])
        return std::wstring();
    std::wstring folder = std::wstring(localAppData) + L"\\Quavelle";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

bool RunYtdlpUpdate(const YtdlpUpdatePlan& plan) {
    if (plan.target.empty()) return false;
    std::string listing;
    if (!HttpsGetText(plan.apiBase + L"/repos/yt-dlp/yt-dlp/releases/latest", kListingLimitBytes, kTextLimitMs, listing))
        return false;
    const std::string tag = ExtractJsonStringNarrow(listing, "tag_name");
    // The tag goes into an address and the settings file.
    if (!IsUsableReleaseTag(tag)) return false;
    const std::wstring installed = IniGetString(L"YouTube", L"YtdlpVersion", L"", 64);
    if (Utf8ToWide(tag) == installed && FileExists(plan.target)) return false;

    // Nothing replaces the copy in use unless its digest is the published one.
    const std::string digest = PublishedDigest(plan, listing, tag);
    if (digest.empty()) return false;
    const std::wstring temporary = plan.target + L".new";
    if (!HttpsDownloadToFile(plan.webBase + L"/yt-dlp/yt-dlp/releases/latest/download/yt-dlp.exe", kProgramLimitBytes,
                             kProgramLimitMs, temporary))
        return false;
    if (FileSha256Hex(temporary) != digest || YouTubeShuttingDown() ||
        !MoveFileExW(temporary.c_str(), plan.target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    SetYtdlpPath(plan.target);
    IniSetString(L"YouTube", L"YtdlpVersion", Utf8ToWide(tag));
    IniSave();  // at once: the copy is in place whatever happens to this run
    return true;
}

void StartYtdlpUpdate() {
    std::wstring folder = GetLocalAppFolder();
    if (folder.empty()) return;
    std::wstring api = YtdlpReleasesBaseAddress();
    auto* plan = new YtdlpUpdatePlan{api, YtdlpReleaseWebBase(api), folder + L"\\yt-dlp.exe"};
    if (!StartYouTubeWorker(YtdlpUpdateThread, plan)) delete plan;
}
