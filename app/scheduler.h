#pragma once
// Scheduled playback and recording events. UI thread only.

// TIMER_SCHEDULER: runs every due event.
void RunScheduledEvents();
// TIMER_SCHEDULED_STOP, after the timer was killed: ends the running event.
void EndScheduledEvent();
void ShowSchedulerDialog();
