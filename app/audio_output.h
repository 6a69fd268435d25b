#pragma once
// Audio output and opening media: starting and stopping the audio library,
// its add-ons, and turning one playlist entry into sound (a decoding source
// handed to the tempo stage, whose output plays with the effect chain on it),
// or handing video files and YouTube addresses to the video engine.
//
// Everything here runs on the user-interface thread, except the three sync
// callbacks, which run on audio library threads and only post messages.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

// ---- Playing-stream state. Written only by this file (and Stop /
// ReinitOutputDevice in app/transport.cpp), read on the UI thread. ----

// Decoding stream of the current item (32-bit float, decode only); 0 when
// none, and 0 while a SoundTouch stage owns and frees it.
extern DWORD SourceStream;
// The stream that plays: the tempo stage's output; 0 when nothing is open.
extern DWORD OutputStream;
// The source as opened, for bit rate and chapters; stays set when
// SourceStream is cleared for ownership.
extern DWORD InfoChannel;
// End sync on OutputStream, meta and download syncs on a network source.
extern DWORD EndSync;
extern DWORD MetaSync;
extern DWORD DownloadSync;
// 0 nothing (or a stopped video), 1 audio through the library, 2 video.
extern int MediaMode;
// A video is loaded and its area is shown (also cleared by the YouTube code).
extern bool VideoActive;
// The current network stream has no length.
extern bool IsLiveStream;
// An open operation of this file runs; status refresh, pause and seek skip
// their work meanwhile (a message box inside an open runs a modal loop).
extern bool IsOpening;
// Bit rate of the source read once at open, kbit/s.
extern int StreamBitrate;
// Sample rate of the current source in Hz (44100 until something opened);
// the playback rate is applied as rate x SourceFrequency.
extern float SourceFrequency;
// Device number in use, -1 for the system default device.
extern int OutputDeviceNumber;
// SoundFont of [MIDI] SoundFont, default of all MIDI streams; 0 when none.
extern DWORD DefaultSoundFont;
// File names of the add-ons that loaded and that did not, in load order.
extern std::vector<std::wstring> LoadedPlugins;
extern std::vector<std::wstring> FailedPlugins;

// The add-ons, in load order.
extern const wchar_t* const kPluginFileNames[12];

// Starts the library on [Playback] DeviceName (or the default device), loads
// the add-ons and the SoundFont and sets the network options. False when no
// device could be opened (a message box has told the user).
bool InitAudio(HWND mainWindow);
void LoadPlugins();
// "Loaded: a, b\nFailed: c" ("(none)" for an empty list). Not translated.
std::wstring GetPluginReport();
// Device number of the enabled device named exactly `name`; -1 when the name
// is empty or no such device exists. Device 0 (no sound) is never chosen.
int FindDeviceByName(const std::wstring& name);
// Name of a device number; empty for 0 or less or an unknown number.
std::wstring GetDeviceName(int device);
// kbit/s of the current item, 0 when none is known.
int GetCurrentBitrate();

// True when the text starts with http://, https:// or ftp:// in any case.
bool IsUrl(const wchar_t* text);
inline bool IsUrl(const std::wstring& text) { return IsUrl(text.c_str()); }

// Opens and starts the item (a local file, or an address through OpenUrl).
// True when playback started. Failures of a local file are boxed only when
// CurrentPlaylist holds at most one entry.
bool OpenFile(const std::wstring& path);
// Opens an http or https address as a network stream (or a YouTube address
// through the video engine). Silent suppresses the failure boxes, except the
// refusal of other schemes and of addresses that carry control characters.
bool OpenUrl(const std::wstring& address, bool silent);
bool OpenVideoFile(const std::wstring& path);
bool OpenVideoUrl(const std::wstring& address);

// Frees the streams of the current audio item: syncs, effect chain, tempo
// stage and both streams, in the order that never frees a handle twice;
// clears InfoChannel and StreamBitrate with them. Leaves MediaMode,
// IsLiveStream and the video engine alone. UI thread.
void ReleaseAudioStreams();
// A seek left the tempo stage unable to play (it could not rebuild itself):
// reported and released like a failed open. UI thread.
void AbandonLostTempoStage();

// Sync callbacks (audio library threads): only post to MainWindow.
void CALLBACK EndSyncProc(DWORD handle, DWORD channel, DWORD data, void* user);
void CALLBACK MetaSyncProc(DWORD handle, DWORD channel, DWORD data, void* user);
void CALLBACK DownloadSyncProc(DWORD handle, DWORD channel, DWORD data, void* user);

// Copies of [Playback] AutoAdvance and RepeatMode for the end sync, which
// runs on an audio library thread. Refreshed on the UI thread by
// PublishEndOfTrackSettings: at start-up, at every open, by the repeat
// cycle; the Options dialog calls it after changing either setting.
extern std::atomic<bool> EndSyncAutoAdvance;
extern std::atomic<int> EndSyncRepeatMode;
void PublishEndOfTrackSettings();

// lParam that the end sync posts with CMD_NEXT: 1 (open the next entry
// paused) when auto-advance is off and the repeat mode is 0, else 0.
LPARAM EndOfTrackNextParam(bool autoAdvance, int repeatMode);

// The English text for a library error code when opening a file or an
// address (looked up in the translations before it is shown).
const char* BassErrorText(int code, bool address);
// The extension (from the last '.') is a video or MIDI extension, any case.
bool IsVideoExtension(const std::wstring& path);
bool IsMidiExtension(const std::wstring& path);

// Frees the streams and the tempo stage, then stops the library.
void ShutdownAudio();
