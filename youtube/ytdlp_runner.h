#pragma once
// The one place that starts yt-dlp: a hidden child process whose standard
// output and standard error go into one pipe that the caller reads to the
// end. Every call blocks its own thread; several may run at once.
#include <windows.h>

#include <atomic>
#include <string>

// Time limits of one run, ms. A run past its limit is killed (with anything
// it started) and returns what it printed so far.
inline constexpr DWORD kYtdlpListingLimitMs = 120000;    // searches and playlist listings
inline constexpr DWORD kYtdlpDownloadLimitMs = 1200000;  // one audio download
inline constexpr DWORD kYtdlpVersionLimitMs = 15000;     // "--version"
// The most a run may print: a listing of a whole playlist stays far below.
// Past it the run is killed and counts as failed.
inline constexpr size_t kYtdlpOutputLimitBytes = 16u << 20;

// Windows hands a child its command line in the ANSI code page too, mapping
// characters it lacks to look-alikes ("best fit": a full-width quotation
// mark becomes a plain one). A text from outside becomes one quoted argument
// only when both forms agree, so before it is cleaned and quoted: a
// character whose ANSI form is a quote, a backslash or white space becomes
// that character (and is then cleaned or quoted like it); every other
// character stays, so "Dvořák" stays "Dvořák". `codePage` is the ANSI code
// page (another only in tests).
std::wstring FoldAnsiLookAlikes(const std::wstring& text, UINT codePage = CP_ACP);

// YtdlpPath (a copy taken under its lock) names an existing file.
bool IsYtdlpAvailable();
// The same test for a path already copied.
bool NamesExistingFile(const std::wstring& path);

// Runs yt-dlp with `arguments` and returns everything it printed, decoded
// from UTF-8; empty when yt-dlp is missing, did not start, printed nothing
// or printed more than kYtdlpOutputLimitBytes. `cancel`, when given and set
// by another thread, kills the run at once (it returns what it printed).
std::wstring RunYtdlp(const std::wstring& arguments, DWORD timeLimitMs = kYtdlpListingLimitMs,
                      const std::atomic<bool>* cancel = nullptr);

// One hidden run of `program` ("\"program\" arguments"), for RunYtdlp and the
// version test. Reads the pipe in pieces of at most `pieceBytes` until every
// writer has closed it, then waits at most `waitAfterOutputMs` for the
// process to end. Past `timeLimitMs` in all, past `maxOutputBytes` of
// output, when `cancel` is set or when the runs are cancelled, the process
// and everything it started are killed; the call returns once the process
// has ended (so its files are closed) or a few seconds have passed.
struct HiddenRunResult {
    bool started = false;    // the pipe and the process were created
    bool killed = false;     // it was killed: time limit, cancel, too much output or no end after it
    bool tooLarge = false;   // it printed more than maxOutputBytes (output keeps the first ones)
    bool cancelled = false;  // `cancel` or the shutdown ended it
    bool timedOut = false;   // the time limit came before its output had closed
    std::string output;      // bytes as printed
};
HiddenRunResult RunHiddenProgram(const std::wstring& program, const std::wstring& arguments, DWORD pieceBytes,
                                 DWORD waitAfterOutputMs, DWORD timeLimitMs,
                                 size_t maxOutputBytes = kYtdlpOutputLimitBytes,
                                 const std::atomic<bool>* cancel = nullptr);

// Shutdown: kills every run under way and refuses new ones. Any thread.
void CancelYtdlpRuns();
