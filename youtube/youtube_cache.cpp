// Least bodies until the YouTube cache is built: it stays empty.
#include "youtube/youtube_cache.h"

static bool YouTubeVideoMode = false;

void OnYouTubeCacheReady(const std::wstring&) {}
std::uint64_t GetYouTubeCacheSize() { return 0; }
int ClearYouTubeCache() { return 0; }
int GetYouTubeVideoMode() { return YouTubeVideoMode ? 1 : 0; }
void SetYouTubeVideoMode(bool on) { YouTubeVideoMode = on; }
