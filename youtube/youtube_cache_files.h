#pragma once
// The files of the YouTube audio cache, in a folder given by the caller:
// "yt-" + ID + extension (the cached audio), "yt-" + ID + ".v2" (the marker
// of a copy with chapters) and "yt-" + ID + ".refresh" + extension (a newer
// copy waiting to replace the cached one). The folder is the whole state.
//
// Every function that names a file of one id refuses an id that is not
// IsSafeVideoId: nothing is then found, written, moved or deleted. Any
// thread; no lock guards the folder, only the names.
#include <cstdint>
#include <string>

// Cached audio, in the order they are looked for.
inline constexpr const wchar_t* kCacheAudioExtensions[] = {L".m4a", L".mp4", L".aac", L".mp3", L".webm", L".opus"};
// Refresh copies (no .webm or .opus: such a copy is never promoted).
inline constexpr const wchar_t* kCacheRefreshExtensions[] = {L".m4a", L".mp4", L".aac", L".mp3"};

// The first existing base + extension over the audio list; empty when none.
std::wstring FirstExistingAudioFile(const std::wstring& base);

// Deletes what an unfinished yt-dlp download to base + ".%(ext)s" leaves:
// "<base>.<ext>.part" (and its fragments, "...part-Frag<n>"), "<base>.<ext>.ytdl"
// and the post-processing copy "<base>.temp.<ext>". A finished file stays.
void RemovePartialDownloads(const std::wstring& base);

// The item's cached audio file, empty when there is none (or the id is unsafe).
std::wstring FindCachedAudio(const std::wstring& folder, const std::wstring& id);
std::wstring CacheMarkerPath(const std::wstring& folder, const std::wstring& id);
bool HasCacheMarker(const std::wstring& folder, const std::wstring& id);
// Creates the empty marker; a failure is ignored.
void WriteCacheMarker(const std::wstring& folder, const std::wstring& id);
// A refresh copy of any of the four extensions exists.
bool HasRefreshCopy(const std::wstring& folder, const std::wstring& id);

// Moves the item's refresh copy over its cached audio in one step (the
// cached copy never disappears in between), then deletes cached copies
// under other extensions and writes the marker. A failed move changes
// nothing and writes no marker.
void PromoteRefreshedCache(const std::wstring& folder, const std::wstring& id);

// Total size in bytes of the "yt-*.*" files of the folder (not folders).
std::uint64_t CacheFolderSize(const std::wstring& folder);
// Deletes the "yt-*.*" files of the folder; the number deleted.
int ClearCacheFolder(const std::wstring& folder);

// Deletes the "yt-*.*" files of a folder an earlier version used and, when
// any were found, the folder itself if it is then empty.
void RemoveLegacyCacheFolder(const std::wstring& folder);
