#pragma once
// The libmpv video engine, loaded at run time. The player commands do
// nothing while no player exists. UI thread unless noted.
#include <windows.h>

#include <string>

// Last failure text of loading the engine library, empty when none.
extern std::wstring MpvLoadError;
// The main window is in fullscreen video (ToggleVideoFullscreen keeps it).
extern bool VideoFullscreen;

bool IsMpvAvailable();
bool IsVideoFile(const std::wstring& path);
bool HasMpvPlayer();
bool CreateMpvPlayer(HWND videoWindow);
bool OpenMpvFile(const std::wstring& path);
bool OpenMpvUrl(const std::wstring& address);
void StopMpv();
void PauseMpv();
void ResumeMpv();
void ToggleMpvPause();
void SeekMpvRelative(double seconds);
void SeekMpvAbsolute(double seconds);
// Last values reported by the engine's event thread; any thread, no waiting.
double GetMpvPosition();
double GetMpvDuration();
bool IsMpvPlaying();
bool IsMpvPaused();
std::wstring GetMpvMediaTitle();
void SetMpvVolume(float volume);  // 1.0 = 100
void SetMpvMute(bool mute);
// Stops the event thread (waiting at most 3 s) and destroys the player.
void DestroyMpvPlayer();
void ToggleVideoFullscreen(HWND mainWindow);
void CycleSubtitles();
void CycleAudioTrack();
void CycleVideoAspect();
void SelectSubtitleTrack(int n);
bool LoadSubtitleFile(const std::wstring& path);
void TakeVideoScreenshot();
