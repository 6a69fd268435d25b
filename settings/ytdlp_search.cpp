// The yt-dlp search of the settings load.
#include "settings/ytdlp_search.h"

#include <windows.h>

#include "common/program_folder.h"
#include "common/user_folders.h"

// The search runs with the settings load, before the window shows: plain
// file-system calls, no shell library.
namespace {

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// As the shell reads it: a path with a drive or from a root is not relative.
bool IsRelativePath(const std::wstring& path) {
    return path.empty() || !(path[0] == L'\\' || (path.size() > 1 && path[1] == L':'));
}

}  // namespace

std::vector<std::wstring> YtdlpCandidates(const std::wstring& localAppData,
                                          const std::wstring& programFolder) {
    std::vector<std::wstring> candidates;
    if (!localAppData.empty()) candidates.push_back(localAppData + L"\\Quavelle\\yt-dlp.exe");
    if (!programFolder.empty()) {
        candidates.push_back(programFolder + L"lib\\yt-dlp.exe");
        candidates.push_back(programFolder + L"yt-dlp.exe");
    }
    return candidates;
}

std::wstring SearchPathListForYtdlp(const std::wstring& pathList) {
    size_t start = 0;
    while (start <= pathList.size()) {
        size_t end = pathList.find(L';', start);
        if (end == std::wstring::npos) end = pathList.size();
        std::wstring folder = pathList.substr(start, end - start);
        start = end + 1;
        // Quotes may surround an entry that holds a ';'-free path with blanks.
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
            folder = folder.substr(1, folder.size() - 2);
        }
        if (folder.empty() || IsRelativePath(folder)) continue;
        if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
        std::wstring candidate = folder + L"yt-dlp.exe";
        if (FileExists(candidate)) return candidate;
    }
    return std::wstring();
}

std::wstring FindYtdlp() {
    const std::wstring localAppData = LocalAppDataFolder();
    std::wstring programFolder = GetProgramFolder();
    if (!programFolder.empty()) programFolder += L'\\';
    for (const std::wstring& candidate : YtdlpCandidates(localAppData, programFolder)) {
        if (FileExists(candidate)) return candidate;
    }
    DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) return std::wstring();
    std::wstring pathList(size, L'\0');
    DWORD length = GetEnvironmentVariableW(L"PATH", pathList.data(), size);
    pathList.resize(length < size ? length : 0);
    return SearchPathListForYtdlp(pathList);
}
