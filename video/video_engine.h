#pragma once
// The libmpv video engine, loaded at run time: one player instance drawing
// into a window the player core gives it, an event thread that mirrors
// position, duration and state and reports the end of a file, and the
// operations the player core calls in video mode. It knows nothing of the
// player core beyond what it is given at creation. The player commands do
// nothing while no player exists. UI thread unless noted.
#include <windows.h>

#include <string>

// What the player core hands the engine when it creates the player.
struct MpvPlayerHost {
    HWND videoWindow = nullptr;  // the engine draws into it
    // The end of each item is posted here as endMessage with endWParam and an
    // lParam of 0, from the engine's event thread; no window, no report.
    HWND endWindow = nullptr;
    UINT endMessage = 0;
    WPARAM endWParam = 0;
    std::wstring ytdlpPath;  // empty: the engine finds yt-dlp itself
};

// Last failure text of loading the engine library, empty when none.
extern std::wstring MpvLoadError;
// The host window is in fullscreen video; written by ToggleVideoFullscreen,
// read by the main window for Escape and the pointer.
extern bool VideoFullscreen;

// The library can be loaded; the first call tries, later calls repeat the
// first answer.
bool IsMpvAvailable();
// The file name's extension is one of the 15 the engine plays, in any case.
bool IsVideoExtension(const std::wstring& path);
// The engine is available and the path has a video extension.
bool IsVideoFile(const std::wstring& path);
bool HasMpvPlayer();
// Sets up the one player, with its options, the properties it mirrors and
// its event thread; a second call keeps the first player. False when the
// library or the player cannot be had. A library that failed to load is
// tried again, since the user may have put it in place meanwhile.
bool CreateMpvPlayer(const MpvPlayerHost& host);
bool OpenMpvFile(const std::wstring& path);
bool OpenMpvUrl(const std::wstring& address);
// The path or address last loaded, empty after StopMpv and before any load.
const std::wstring& GetMpvLoadedItem();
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
// Picture off (true) or automatic (false) for whatever plays or loads next.
void SetMpvAudioOnly(bool audioOnly);
// Stops the event thread (waiting at most 3 s) and destroys the player.
void DestroyMpvPlayer();
// The window becomes a borderless popup over its monitor, without its menu
// and with `statusBar` (may be null) hidden; the next call puts all back.
void ToggleVideoFullscreen(HWND mainWindow, HWND statusBar);
void CycleSubtitles();
void CycleAudioTrack();
void CycleVideoAspect();
void SelectSubtitleTrack(int n);
bool LoadSubtitleFile(const std::wstring& path);
void TakeVideoScreenshot();

// "%.1f" of `seconds` with a "." whatever the process locale.
std::string FormatMpvSeconds(double seconds);
