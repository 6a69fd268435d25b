#pragma once
// HTTPS GET through WinHTTP for the yt-dlp self-update: TLS to the host and
// port the address names (certificates checked as the system does), the
// user agent "Quavelle/1.0", time-outs, redirects followed by hand and only
// to https addresses. Blocks its thread, at most `limitMs` per call (each
// step also has its own time-out); cancelled at shutdown. Any thread.
#include <windows.h>

#include <string>

// The body of `url`, whatever the status, at most `limitBytes`; false when
// nothing (or too much) came back. Follows at most `redirects` redirects.
bool HttpsGetText(const std::wstring& url, int redirects, size_t limitBytes, DWORD limitMs, std::string& body);

// Writes the body of `url` into a new `file` (created anew, no sharing) when
// the final status is 200. False, with the file deleted, on any other status,
// a failed write, a body past `limitBytes`, a read that ends early with an
// error, more than `redirects` redirects, or a download past `limitMs`.
bool HttpsDownloadToFile(const std::wstring& url, int redirects, size_t limitBytes, DWORD limitMs,
                         const std::wstring& file);
