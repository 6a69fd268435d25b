#pragma once
// Playing one YouTube item: as video (video mode), from the cache, streamed
// through the video engine while its cache copy downloads, or downloaded
// first on a YouTube worker. YouTube items never enter the playlist. UI
// thread.
#include <string>

// True when something started playing, or when the download that plays it
// has started; every outcome is announced. A play replaces any earlier
// play still downloading, whose run ends. While it plays, the window title
// and the information keys name the item by `title` (the list's; empty when
// none is known) and its watch address, and Repeat track plays it again.
bool PlayYouTubeItem(const std::wstring& id, const std::wstring& title);

// MSG_YOUTUBE_PLAY_DOWNLOADED: when the play that downloaded is still the
// one wanted, opens the downloaded item and says how that went.
void OnYouTubePlayDownloaded(unsigned serial);

// Drops the play still downloading, if any: its yt-dlp run ends, its partial
// files go and nothing more is said of it. Stop, a newer play and anything
// opened do this; closing the YouTube dialog does not.
void CancelYouTubePlayDownload();
