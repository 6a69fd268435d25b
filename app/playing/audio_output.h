#pragma once
// Opening and closing what plays. An item is decoded by a source stream that
// only the tempo stage reads; the stage's output is what the device plays, so
// effects, volume, recording and the position all work on OutputStream. A
// video goes to the video engine instead and leaves both streams empty.
//
// UI thread, except the three sync callbacks: they run on audio library
// threads and only post messages to the main window. An address's source
// stream is made on a worker that posts it back (app/playing/url_source.h).
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>

#include "audio/effect_chain.h"

// ---- Playing-stream state. Written by this file, by Stop and SeekRelative
// (app/playing/transport.cpp) and by the device switch (app/playing/output_devices.cpp);
// read on the UI thread. ----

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
// The video area is in use (the YouTube code clears it too when a stream
// moves over to cached audio).
extern bool VideoActive;
// What plays is a station: no length, so no seeking, pausing or tempo.
extern bool IsLiveStream;
// An open operation of this file runs, or an address connects; status
// refresh, pause and seek skip their work meanwhile (a message box inside an
// open runs a modal loop).
extern bool IsOpening;
// kbit/s as the source reported it when it opened; the status bar's fallback
// when the channel gives no current figure.
extern int StreamBitrate;
// Hz of the current source (44100 before the first open). The rate change
// plays the output at rate x SourceFrequency.
extern float SourceFrequency;
// The library's number of the device playing, -1 for whatever Windows uses
// as default (also written by the device switch, app/playing/output_devices.cpp).
extern int OutputDeviceNumber;
// SoundFont of [MIDI] SoundFont, default of all MIDI streams; 0 when none.
extern DWORD DefaultSoundFont;

// Starts the library on [Playback] DeviceName (or the default device), loads
// the add-ons and the SoundFont and sets the network options. False when no
// device could be opened (a message box has told the user).
bool InitAudio(HWND mainWindow);
// InitAudio in two halves, for a start that runs the first on a worker:
// StartAudioEngine touches no window (the engine, its add-ons, SoundFont and
// network options; false when no device could be opened);
// CompleteAudioStart, on the UI thread, tells of a failure in a box or
// finishes the set-up.
bool StartAudioEngine(HWND mainWindow);
bool CompleteAudioStart(HWND mainWindow, bool started);
// kbit/s of the current item, 0 when none is known.
int GetCurrentBitrate();

// True when the text starts with http://, https:// or ftp:// in any case.
bool IsUrl(const wchar_t* text);
inline bool IsUrl(const std::wstring& text) { return IsUrl(text.c_str()); }

// What an open had done when it returned. An address connects on a worker
// (the window goes on answering meanwhile): Connecting means its outcome
// comes later, told to the caller's OpenEnded.
enum class OpenResult { Failed, Playing, Connecting };
// How a Connecting open ended, told on the UI thread: Playing, or Failed
// after its error box (unless silent); Dropped when it was given up before
// its stream came, because something else was opened, playback stopped, the
// output device changed or the player closes. Its stream is then freed
// unheard.
enum class OpenEnd { Playing, Failed, Dropped };
using OpenEnded = std::function<void(OpenEnd)>;

// Opens and starts the item (a local file, or an address through OpenUrl).
// Failures of a local file are boxed only when CurrentPlaylist holds at
// most one entry. A local file or a video never answers Connecting.
OpenResult OpenFile(const std::wstring& path, OpenEnded ended = nullptr);
// Opens an http or https address as a network stream (or a YouTube address
// through the video engine, at once). Silent suppresses the failure boxes,
// except the refusal of other schemes. The connection takes at most about
// one BASS_CONFIG_NET_TIMEOUT: a failed connection is not tried again in the
// other stream forms, only content that one reader cannot read is.
OpenResult OpenUrl(const std::wstring& address, bool silent, OpenEnded ended = nullptr);
bool OpenVideoFile(const std::wstring& path);
bool OpenVideoUrl(const std::wstring& address);
// Creates the video player in the video area unless it exists; its ends of
// items come back as the Next command. False when it cannot be set up.
bool CreateVideoPlayer();

// An address is connecting: nothing plays yet, and IsOpening is set.
bool UrlOpenPending();
// The address that connects, null when none does: the title, the status bar
// and the title key name it, with the state "Connecting".
const std::wstring* ConnectingAddress();
// Gives up the address that connects (its OpenEnded hears Dropped); nothing
// when none does. Clears IsOpening. UI thread.
void DropPendingUrlOpen();
// What connects, taken over to be opened again (the output device changes):
// the worker's stream is given up, its OpenEnded is handed back unheard.
struct PendingUrlOpen {
    std::wstring address;
    bool silent = false;
    OpenEnded ended;
};
bool TakePendingUrlOpen(PendingUrlOpen& taken);
// MSG_URL_SOURCE_READY (app/playing/url_source.h): the source of an address has
// come, or could not be had; the open goes on here. UI thread.
void OnUrlSourceReady(LPARAM lParam);

// Frees the streams of the current audio item: syncs, effect chain, tempo
// stage and both streams, in the order that never frees a handle twice;
// clears InfoChannel and StreamBitrate with them. Leaves MediaMode,
// IsLiveStream and the video engine alone. UI thread.
void ReleaseAudioStreams();
// What the effect chain goes on: OutputStream with its tempo stage, the
// source's rate and whether it is a station; its 3D faults go to MainWindow.
EffectChainTarget PlayingChainTarget();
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
// An address attempt failed after connecting, because that reader cannot
// read what arrived: the next stream form may still read it. Any other
// failure (no connection, time-out, refused, TLS) ends the open.
bool IsReaderFailure(int code);
// The file name's extension is a MIDI extension, in any case.
bool IsMidiExtension(const std::wstring& path);

// Frees the streams and the tempo stage, then stops the library.
void ShutdownAudio();
