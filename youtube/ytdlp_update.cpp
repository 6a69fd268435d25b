// Least bodies until the yt-dlp self-update is built: no check runs.
#include "youtube/ytdlp_update.h"

void StartYtdlpUpdate() {}
void YtdlpUpdateThread() {}
