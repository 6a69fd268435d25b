#pragma once
// Scheduled playback and recording events. UI thread only.

// TIMER_SCHEDULER: runs every due event. Events due while an item opens or
// a playlist step runs are left for the next check.
void RunScheduledEvents();
// The running event's time is up: what it started stops. Called for
// TIMER_SCHEDULED_STOP once that one-shot timer is killed.
void EndScheduledEvent();
// The Scheduler dialog (app/scheduler/scheduler_dialog.cpp).
void ShowSchedulerDialog();
