#include "app/playing/stream_interruption.h"

#include "app/program/main_window.h"
#include "app/program/messages.h"
#include "app/status/status_bar.h"
#include "platform/bass/include/bass.h"
#include "settings/localization.h"
#include "speech/speech_queue.h"

namespace {

constexpr char kClosedText[] = "Stream ended: the server closed the connection";
constexpr char kStalledText[] = "Stream stalled: the server sends no more data";
constexpr char kCutText[] = "Stream cut short: the server stopped before the end of the file";
// A station that ends stalled for less than this ran dry as its decoder
// reached the end: no server that stopped sending.
constexpr ULONGLONG kStallNotEndMs = 2000;

// The stream being watched (UI thread).
DWORD WatchedOutput = 0;
DWORD WatchedSource = 0;
DWORD StallSync = 0;
LPARAM Token = 0;         // of the watched stream; 0 when none
LPARAM LastToken = 0;
bool WatchedLive = false;
bool Stalled = false;     // the output's last news was a stall
ULONGLONG StalledSince = 0;
bool Said = false;        // this stream's stop was said
std::wstring Notice;      // shown in the status bar

// The audio library's thread: only posts.
void CALLBACK StallSyncProc(DWORD, DWORD, DWORD data, void* token) {
    if (MainWindow) PostMessageW(MainWindow, MSG_STREAM_STALLED, data, reinterpret_cast<LPARAM>(token));
}

void Say(const char* text) {
    if (Said) return;
    Said = true;
    Notice = TranslateText(text);
    SpeakText(TranslateUtf8(text), false);
    UpdateStatusBar();
}

// The download broke off before the declared size came.
bool DownloadCutShort() {
    const QWORD size = BASS_StreamGetFilePosition(WatchedSource, BASS_FILEPOS_END);
    const QWORD done = BASS_StreamGetFilePosition(WatchedSource, BASS_FILEPOS_DOWNLOAD);
    if (size == QWORD(-1) || done == QWORD(-1)) return false;
    return done < size;
}

}  // namespace

LPARAM WatchNetworkStream(DWORD output, DWORD source, bool live) {
    ForgetNetworkStream();
    ClearNetworkStreamNotice();
    Said = false;
    WatchedOutput = output;
    WatchedSource = source;
    WatchedLive = live;
    Token = ++LastToken;
    StallSync = BASS_ChannelSetSync(output, BASS_SYNC_STALL, 0, StallSyncProc, reinterpret_cast<void*>(Token));
    return Token;
}

void ForgetNetworkStream() {
    if (WatchedOutput && StallSync) BASS_ChannelRemoveSync(WatchedOutput, StallSync);
    if (MainWindow) KillTimer(MainWindow, TIMER_STREAM_STALL);
    WatchedOutput = WatchedSource = StallSync = 0;
    Token = 0;
    Stalled = false;
}

void ClearNetworkStreamNotice() { Notice.clear(); }

void OnNetworkStreamStalled(WPARAM resumed, LPARAM token) {
    if (!Token || token != Token || !MainWindow) return;
    Stalled = resumed == 0;
    StalledSince = GetTickCount64();
    if (Stalled) {
        // A stall as long as the network time-out is a server that sends no
        // more: the library may wait for it for ever (without a read
        // time-out), or end the stream about then.
        const DWORD timeoutMs = BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT);
        SetTimer(MainWindow, TIMER_STREAM_STALL, timeoutMs ? timeoutMs : 30000, nullptr);
    } else {
        KillTimer(MainWindow, TIMER_STREAM_STALL);
    }
}

void OnStreamStallTimer() {
    if (MainWindow) KillTimer(MainWindow, TIMER_STREAM_STALL);
    if (Token && Stalled) Say(kStalledText);
}

void OnNetworkStreamEnded(LPARAM token) {
    if (!Token || token != Token) return;
    if (MainWindow) KillTimer(MainWindow, TIMER_STREAM_STALL);
    // A file ends at its end unless its download broke off; a station has
    // no end of its own: it stopped sending, or it closed.
    if (!WatchedLive) {
        if (DownloadCutShort()) Say(kCutText);
    } else {
        const bool stalledLong = Stalled && GetTickCount64() - StalledSince >= kStallNotEndMs;
        Say(stalledLong ? kStalledText : kClosedText);
    }
}

const std::wstring& NetworkStreamNotice() { return Notice; }
