#pragma once
// Playing one YouTube item: as video (video mode), from the cache, streamed
// through the video engine while its cache copy downloads, or downloaded
// first. YouTube items never enter the playlist. UI thread.
#include <string>

// True when something started playing; every outcome is announced.
bool PlayYouTubeItem(const std::wstring& id);
