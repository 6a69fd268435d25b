// Due-time arithmetic of the scheduler. Pure code.
#include "app/scheduler/schedule_times.h"

#include <ctime>

namespace {

// The longest wait a window timer takes: 2147483647 ms holds 35791 whole minutes.
constexpr int64_t kTimerMaximumMs = 0x7FFFFFFF;
// Daily for more than a century: the catch-up never loops for ever on a
// time the runtime cannot convert.
constexpr int kMaxCatchUpSteps = 50000;

bool ToLocal(int64_t when, std::tm* local) {
    std::time_t t = static_cast<std::time_t>(when);
    // localtime returns a buffer that the runtime reuses on later calls, so the fields are copied
    // out at once.
    const std::tm* converted = std::localtime(&t);
    if (!converted) return false;
    *local = *converted;
    return true;
}

// -1 when the fields do not convert.
int64_t FromLocal(std::tm local) {
    // With -1, mktime works out itself whether daylight saving applies on the new date; the old
    // date's flag could shift the clock time by an hour.
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local));
}

int64_t AddLocalDays(int64_t when, int days) {
    std::tm local;
    if (!ToLocal(when, &local)) return when + int64_t(days) * 86400;
    // mktime normalises the overflow: 31 January plus 1 is day 32, which becomes 1 February.
    local.tm_mday += days;
    int64_t next = FromLocal(local);
    return next == -1 ? when + int64_t(days) * 86400 : next;
}

int LocalWeekday(int64_t when) {
    std::tm local;
    return ToLocal(when, &local) ? local.tm_wday : -1;
}

bool IsWeekday(int wday) { return wday >= 1 && wday <= 5; }
bool IsWeekend(int wday) { return wday == 0 || wday == 6; }

}  // namespace

int64_t NextOccurrence(int64_t previous, int repeatType) {
    switch (repeatType) {
    case 1: return AddLocalDays(previous, 1);
    case 2: return AddLocalDays(previous, 7);
    case 3:
    case 4: {
        bool (*wanted)(int) = repeatType == 3 ? IsWeekday : IsWeekend;
        int64_t next = previous;
        // From a Friday, weekdays take three steps to reach Monday; the bound of 7 ends the search
        // when no weekday can be read (-1).
        for (int step = 0; step < 7; ++step) {
            next = AddLocalDays(next, 1);
            if (wanted(LocalWeekday(next))) break;
        }
        return next;
    }
    case 5: {
        std::tm local;
        if (!ToLocal(previous, &local)) return previous;
        // Month 12 becomes January of the next year, and 31 January turns into 31 February, so 3
        // March (2 March in a leap year).
        local.tm_mon += 1;
        int64_t next = FromLocal(local);
        return next == -1 ? previous : next;
    }
    default: return previous;
    }
}

int64_t NextScheduledTime(int64_t previous, int repeatType, int64_t now) {
    int64_t next = NextOccurrence(previous, repeatType);
    // The next > previous test ends the loop for types that do not repeat, whose time never moves.
    for (int step = 0; next <= now && next > previous && step < kMaxCatchUpSteps; ++step) {
        previous = next;
        next = NextOccurrence(previous, repeatType);
    }
    return next;
}

uint32_t StopTimerMilliseconds(int64_t durationMinutes) {
    if (durationMinutes <= 0) return 0;
    if (durationMinutes > kTimerMaximumMs / 60000) return static_cast<uint32_t>(kTimerMaximumMs);
    return static_cast<uint32_t>(durationMinutes * 60000);
}
