#pragma once
// When a scheduled event runs next, and how long its stop timer waits.
// Pure code on the C runtime's local time (TZ as the runtime reads it).
#include <cstdint>

// The next occurrence after `previous` (UTC seconds) for a repeat type:
// 1 daily, 2 weekly, 3 weekdays, 4 weekends, 5 monthly. Days and months are
// added on local calendar fields, so the local clock time stays across a
// daylight-saving change; a day the next month lacks rolls over into the
// month after. Any other type gives `previous` unchanged.
int64_t NextOccurrence(int64_t previous, int repeatType);

// The first occurrence after `now`, at least one step after `previous`: a
// repeating event missed by several periods (the player was not running)
// moves on to its next time in the future instead of never running again.
// Other repeat types give `previous` unchanged.
int64_t NextScheduledTime(int64_t previous, int repeatType, int64_t now);

// Milliseconds of a stop timer for a duration in minutes, computed in 64
// bits and clamped to what a window timer takes (0x7FFFFFFF ms, about 24.8
// days); 0 for a duration of 0 or less.
uint32_t StopTimerMilliseconds(int64_t durationMinutes);
