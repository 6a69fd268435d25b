#pragma once
// The status refresh (TIMER_STATUS, every 250 ms) runs only while what the
// bar shows, or what its tick watches, can change with no command: a position
// moves (audio playing or stalled, any video), an address connects, a
// recording runs (its encoder may stop on a full disk) or the output device
// is lost or the default device stands in for the one chosen (its return is
// looked for and said). Whatever else changes the bar (every
// command, an open, a stop, a recording started or stopped) refreshes it
// itself, so a stopped or paused player gets no tick at all: under Wine each
// tick costs the process several round trips to the Wine server.
// UI thread only.

// True while the bar or the tick's watchers can change by themselves.
bool StatusChangesByItself();
// Starts the refresh when StatusChangesByItself holds and stops it when not;
// UpdateStatusBar calls it after every refresh, the tick's own included.
void KeepStatusTimerInStep();
// TIMER_STATUS fired: the device and recording watchers, the bar (not while
// the window is hidden or minimised: it is refreshed by every state change,
// and within a tick of being shown while a position moves), then the timer
// kept in step.
void OnStatusTimer();
// Shutdown: the refresh ends for good.
void StopStatusTimer();
// The refresh is set (for tests).
bool StatusTimerRunning();
