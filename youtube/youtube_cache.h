#pragma once
// The YouTube audio cache and the user's YouTube downloads, both made by
// yt-dlp; the switch from a streamed item to its cached audio.
#include <atomic>
#include <cstdint>
#include <string>

// "<local application data>\Quavelle\YouTubeCache", both levels created
// when missing; empty when the application-data folder is unknown.
std::wstring GetYouTubeCacheFolder();
// "<Downloads>\Quavelle\YouTube" (the profile's "Downloads" when the known
// folder is unknown), each level created when missing.
std::wstring GetYouTubeDownloadFolder();

// Makes sure the item's audio is in `folder`, downloading it when needed
// (blocks for the whole download: worker threads only). A download of the
// same id already under way is waited for instead of started twice. True
// with the file's path. `cancel`, set by another thread, ends the run (or
// the wait) at once, as the shutdown does; a run that ends without the file
// leaves none of its partial files.
bool EnsureCachedAudioIn(const std::wstring& folder, const std::wstring& id, std::wstring& path,
                         const std::atomic<bool>* cancel = nullptr);
bool EnsureCachedAudio(const std::wstring& id, std::wstring& path, const std::atomic<bool>* cancel = nullptr);

// Starts the background download of a newer copy of a cached item that has
// no marker and no refresh copy (and none downloading). UI thread.
void StartCacheRefreshIn(const std::wstring& folder, const std::wstring& id);

// Saves the item's audio in `folder` under a name made from its title
// (blocks). A name already taken, or about to be by a download under way,
// gets " (2)", " (3)"... so that another item of the same title never
// reports the old file. True with the path. `cancel`, set by another thread,
// ends the run at once; a run that ends without the file (cancelled, failed,
// killed at shutdown) leaves none of its partial files.
bool DownloadYouTubeAudioTo(const std::wstring& folder, const std::wstring& id, const std::wstring& title,
                            std::wstring& path, const std::atomic<bool>* cancel = nullptr);
bool DownloadYouTubeAudio(const std::wstring& id, const std::wstring& title, std::wstring& path,
                          const std::atomic<bool>* cancel = nullptr);

// Size in bytes of the cache's files; deletes them, returning how many.
std::uint64_t GetYouTubeCacheSize();
int ClearYouTubeCache();

// Deletes what earlier versions left in "<temporary folder>Quavelle".
void RemoveLegacyTempFiles();

// MSG_YOUTUBE_CACHE_READY on the UI thread: when `videoId` is being streamed,
// continues it from the cached audio file at the same position.
void OnYouTubeCacheReady(const std::wstring& videoId);
// Whether YouTube items play as video ([YouTube] VideoMode).
int GetYouTubeVideoMode();
void SetYouTubeVideoMode(bool on);
