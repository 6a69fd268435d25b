#pragma once
// A temporary folder holding a copy of the fake yt-dlp (tests/fakes/ytdlp),
// with helpers for its scenario file, its call log and its process ids.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/test_paths.h"

namespace youtube_tests {

using testing_support::FakesDir;

class FakeYtdlpFolder {
public:
    // `folder` receives yt-dlp.exe; without one a new temporary folder is used.
    explicit FakeYtdlpFolder(const std::wstring& folder = L"") {
        folder_ = folder.empty() ? temp_.path() : folder;
        CreateDirectoryW(folder_.c_str(), nullptr);
        ready_ = CopyFileW((FakesDir() + L"\\yt-dlp.exe").c_str(), Program().c_str(), FALSE) != FALSE;
    }
    bool Ready() const { return ready_; }
    const std::wstring& Folder() const { return folder_; }
    std::wstring Program() const { return folder_ + L"\\yt-dlp.exe"; }
    std::wstring File(const std::wstring& name) const { return folder_ + L"\\" + name; }

    bool SetScenario(const std::string& text) const {
        return testing_support::WriteFileBytes(File(L"yt-dlp-scenario.txt"), text);
    }
    // The logged command lines (UTF-8), one per run, in the order they started.
    std::vector<std::string> Calls() const { return Lines(L"yt-dlp-calls.txt"); }
    // The same command lines as a program that reads the ANSI one gets them.
    std::vector<std::string> AnsiCalls() const { return Lines(L"yt-dlp-calls-ansi.txt"); }
    void ClearCalls() const {
        DeleteFileW(File(L"yt-dlp-calls.txt").c_str());
        DeleteFileW(File(L"yt-dlp-calls-ansi.txt").c_str());
    }
    // Process ids of the runs ("run N") and of their spawned copies ("grandchild N").
    std::vector<DWORD> Pids(const char* kind) const {
        std::vector<DWORD> pids;
        std::string prefix = std::string(kind) + " ";
        for (const std::string& line : Lines(L"yt-dlp-pids.txt"))
            if (line.rfind(prefix, 0) == 0) pids.push_back(static_cast<DWORD>(std::stoul(line.substr(prefix.size()))));
        return pids;
    }

private:
    std::vector<std::string> Lines(const wchar_t* name) const {
        std::vector<std::string> lines;
        std::string text = testing_support::ReadFileBytes(File(name));
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    testing_support::TempDir temp_{L"qvyt"};
    std::wstring folder_;
    bool ready_ = false;
};

// True when the process has ended (or never existed) within `ms`.
inline bool ProcessGone(DWORD pid, DWORD ms = 5000) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return true;
    bool gone = WaitForSingleObject(process, ms) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
}

}  // namespace youtube_tests
