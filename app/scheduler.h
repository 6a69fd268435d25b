#pragma once
// Scheduled playback and recording events. UI thread only.

// TIMER_SCHEDULER: runs every due event. Events due while an item opens or
// a playlist step runs are left for the next check.
void RunScheduledEvents();
// TIMER_SCHEDULED_STOP, after the timer was killed: ends the running event.
void EndScheduledEvent();
// The Scheduler dialog (app/scheduler_dialog.cpp).
void ShowSchedulerDialog();
