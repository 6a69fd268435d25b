#pragma once
// Background self-update of the yt-dlp program: once per run, 5 s after the
// main window is created, the latest release's tag is compared with
// [YouTube] YtdlpVersion; a newer release (or a missing copy) is downloaded
// into "<local application data>\Quavelle\yt-dlp.exe", checked against the
// SHA-256 digest the release publishes, put in place in one move, and
// YtdlpPath and the tag follow. Silent; every failure keeps the old copy.
#include <string>

// Starts the update on a worker thread and returns at once. UI thread.
void StartYtdlpUpdate();

// One update attempt with every place given, for the worker and the tests;
// [YouTube] YtdlpVersion is read and written in the settings file (IniPath).
struct YtdlpUpdatePlan {
    std::wstring apiBase;  // release API, e.g. "https://api.github.com"
    std::wstring webBase;  // release downloads, e.g. "https://github.com"
    std::wstring target;   // the copy to install or replace
};
// True when a new copy was installed (and YtdlpPath now names it).
bool RunYtdlpUpdate(const YtdlpUpdatePlan& plan);

// Where the release downloads live for a release API base: the service's
// web host for its public API, the same base for any other (a mirror or a
// test server answers both).
std::wstring YtdlpReleaseWebBase(const std::wstring& apiBase);

// "<local application data>\Quavelle", created when missing; empty when the
// application-data folder is unknown.
std::wstring GetLocalAppFolder();
