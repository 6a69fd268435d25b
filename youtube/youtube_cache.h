#pragma once
// The YouTube audio cache and the switch from streamed video to cached audio.
#include <cstdint>
#include <string>

// MSG_YOUTUBE_CACHE_READY on the UI thread: when `videoId` is being streamed,
// continues it from the cached audio file at the same position.
void OnYouTubeCacheReady(const std::wstring& videoId);
// Total size in bytes of the cached audio files.
std::uint64_t GetYouTubeCacheSize();
// Deletes the cached audio files; returns how many.
int ClearYouTubeCache();
// Whether YouTube items play as video ([YouTube] VideoMode).
int GetYouTubeVideoMode();
void SetYouTubeVideoMode(bool on);
