// The video engine is not built yet: it is never available, so no video
// player ever exists and the video commands do nothing.
#include "youtube/video_engine.h"

std::wstring MpvLoadError;
bool VideoFullscreen = false;

bool IsMpvAvailable() { return false; }
bool IsVideoFile(const std::wstring&) { return false; }
bool HasMpvPlayer() { return false; }
bool CreateMpvPlayer(HWND) { return false; }
bool OpenMpvFile(const std::wstring&) { return false; }
bool OpenMpvUrl(const std::wstring&) { return false; }
void StopMpv() {}
void PauseMpv() {}
void ResumeMpv() {}
void ToggleMpvPause() {}
void SeekMpvRelative(double) {}
void SeekMpvAbsolute(double) {}
double GetMpvPosition() { return 0.0; }
double GetMpvDuration() { return 0.0; }
bool IsMpvPlaying() { return false; }
bool IsMpvPaused() { return false; }
std::wstring GetMpvMediaTitle() { return std::wstring(); }
void SetMpvVolume(float) {}
void SetMpvMute(bool) {}
void DestroyMpvPlayer() {}
void ToggleVideoFullscreen(HWND) {}
void CycleSubtitles() {}
void CycleAudioTrack() {}
void CycleVideoAspect() {}
void SelectSubtitleTrack(int) {}
bool LoadSubtitleFile(const std::wstring&) { return false; }
void TakeVideoScreenshot() {}
