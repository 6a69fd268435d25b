// The yt-dlp self-update is not built yet: does nothing, no check runs.
#include "youtube/ytdlp_update.h"

void StartYtdlpUpdate() {}
void YtdlpUpdateThread() {}
