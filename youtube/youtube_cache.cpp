// The YouTube cache is not built yet: it stays empty.
#include "youtube/youtube_cache.h"

#include "settings/settings.h"

void OnYouTubeCacheReady(const std::wstring&) {}
std::uint64_t GetYouTubeCacheSize() { return 0; }
int ClearYouTubeCache() { return 0; }
// The mode is kept with the settings ([YouTube] VideoMode), which save it.
int GetYouTubeVideoMode() { return YouTube.VideoMode ? 1 : 0; }
void SetYouTubeVideoMode(bool on) { YouTube.VideoMode = on; }
