// YouTube is not built yet: does nothing, the dialog never opens.
#include "youtube/youtube_dialog.h"

HWND GetYouTubeDialog() { return nullptr; }
void OpenYouTubeDialog(HWND) {}
void ResetYouTubeState() {}
void TestYouTubePlayback() {}
