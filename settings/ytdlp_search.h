#pragma once
// Finding the yt-dlp program at start-up.
#include <string>
#include <vector>

// The fixed places, in order of preference: the local application-data
// folder's "Quavelle\yt-dlp.exe", then "lib\yt-dlp.exe" and "yt-dlp.exe" in
// the program's folder (given with its trailing separator). A folder that
// could not be looked up (empty) gives no candidate: a path missing its
// folder part would name a file at the root of the current drive.
std::vector<std::wstring> YtdlpCandidates(const std::wstring& localAppData,
                                          const std::wstring& programFolder);

// "yt-dlp.exe" in the first folder of a PATH-style list that holds it.
// Relative and empty entries are skipped, so the current folder (where a
// media file may have been opened from) never chooses the program that runs.
std::wstring SearchPathListForYtdlp(const std::wstring& pathList);

// The first existing candidate, else the first match on PATH, else empty.
std::wstring FindYtdlp();
