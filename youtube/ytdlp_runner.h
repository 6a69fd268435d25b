#pragma once
// The one place that starts yt-dlp: a hidden child process whose standard
// output and standard error go into one pipe that the caller reads to the
// end. Every call blocks its own thread; several may run at once.
#include <windows.h>

#include <string>

// Time limits of one run, ms. A run past its limit is killed (with anything
// it started) and returns what it printed so far.
inline constexpr DWORD kYtdlpListingLimitMs = 120000;    // searches and playlist listings
inline constexpr DWORD kYtdlpDownloadLimitMs = 1200000;  // one audio download
inline constexpr DWORD kYtdlpVersionLimitMs = 15000;     // "--version"

// YtdlpPath (a copy taken under its lock) names an existing file.
bool IsYtdlpAvailable();
// The same test for a path already copied.
bool NamesExistingFile(const std::wstring& path);

// Runs yt-dlp with `arguments` and returns everything it printed, decoded
// from UTF-8; empty when yt-dlp is missing, did not start or printed nothing.
std::wstring RunYtdlp(const std::wstring& arguments, DWORD timeLimitMs = kYtdlpListingLimitMs);

// One hidden run of `program` ("\"program\" arguments"), for RunYtdlp and the
// version test. Reads the pipe in pieces of at most `pieceBytes` until every
// writer has closed it, then waits at most `waitAfterOutputMs` for the
// process to end. Past `timeLimitMs` in all, or when the runs are cancelled,
// the process and everything it started are killed.
struct HiddenRunResult {
    bool started = false;  // the pipe and the process were created
    bool killed = false;   // it was killed: time limit, cancel or no end after its output
    std::string output;    // bytes as printed
};
HiddenRunResult RunHiddenProgram(const std::wstring& program, const std::wstring& arguments, DWORD pieceBytes,
                                 DWORD waitAfterOutputMs, DWORD timeLimitMs);

// Shutdown: kills every run under way and refuses new ones. Any thread.
void CancelYtdlpRuns();
