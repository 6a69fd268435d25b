#pragma once
// Telling the user when a network stream stops before its end: a station
// whose server closes the connection, one that stalls past the network
// time-out, a file whose download was cut short. Said once per stream
// (translated) and shown in the status bar until the next item opens. UI
// thread, except the sync callback.
#include <windows.h>

#include <string>

// When an address's output is made (StartOutput): listens for the output's
// stalls. `source` is the channel whose download is read (InfoChannel).
// Returns the token that the end sync's news carries (never 0), so news of
// a stream given up is told from the current one's.
LPARAM WatchNetworkStream(DWORD output, DWORD source, bool live);
// The streams are going (ReleaseAudioStreams): their news no longer counts.
void ForgetNetworkStream();
// Another item opens: the last one's notice goes from the status bar.
void ClearNetworkStreamNotice();

// MSG_STREAM_STALLED: wParam 0 when the output stalled, 1 when it resumed.
void OnNetworkStreamStalled(WPARAM resumed, LPARAM token);
// TIMER_STREAM_STALL: a stall that lasted the network time-out.
void OnStreamStallTimer();
// MSG_NETWORK_STREAM_ENDED, posted by the end sync before its CMD_NEXT:
// an address's output ended; whether that was before its end is read here.
void OnNetworkStreamEnded(LPARAM token);

// What the status bar shows after the state, empty when nothing stopped.
const std::wstring& NetworkStreamNotice();
