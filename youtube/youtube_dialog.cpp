// Least bodies until YouTube is built: the dialog never opens.
#include "youtube/youtube_dialog.h"

HWND GetYouTubeDialog() { return nullptr; }
void OpenYouTubeDialog(HWND) {}
void ResetYouTubeState() {}
void TestYouTubePlayback() {}
