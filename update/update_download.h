#pragma once
// Downloading a release's installer or zip archive into the temporary folder
// and verifying it against the SHA-256 digest the release list published.
// Download thread only, except where a line says otherwise.
#include <cstdint>
#include <functional>
#include <string>

class HttpCancel;

// (received bytes, total bytes or 0 when unknown) -> false to stop.
using UpdateProgressFn = std::function<bool(uint64_t received, uint64_t total)>;

// The last download was the installer rather than the zip archive. Written by
// DownloadUpdateFile (download thread), read by InstallUpdate (UI thread)
// only after MSG_INSTALL_UPDATE, whose posting orders the two; only one
// download runs at a time.
extern bool UpdateIsInstaller;

// Unique part of the temporary file names: emptied when a download starts,
// made on first use from the tick count and the process id ("%llx%x").
std::wstring GetUpdateFileSuffix();
// "<temp>Quavelle-Setup-<suffix>.exe" and "<temp>Quavelle-update-<suffix>.zip".
std::wstring GetInstallerTempPath();
std::wstring GetZipTempPath();

// One GET of `url` into `file` (created or truncated, bytes as they come):
// https at every hop, at most redirectsLeft redirects. True when the final
// answer's body was read whole and at least one byte written; its status in
// *status. A stop by the callback, a Cancel on `cancel` (from any thread, at
// any step, even while the server says nothing) or a failure deletes the
// file.
bool HttpDownloadToFile(const std::wstring& url, const std::wstring& file, const UpdateProgressFn& progress,
                        int redirectsLeft, unsigned* status, HttpCancel* cancel = nullptr);

// Downloads the chosen asset into its temporary file and verifies it: true
// only for a final status 200 and a file whose SHA-256 equals expectedSha256.
// A missing digest refuses the download before any request; a file that
// fails is deleted.
bool DownloadUpdateFile(const std::string& url, bool installer, const std::string& expectedSha256,
                        const UpdateProgressFn& progress, HttpCancel* cancel = nullptr);
