// When a scheduled event runs next: one step per repeat type, catching up
// after missed periods, daylight-saving changes in a zone that has them, and
// the stop timer's length. "Now" is passed in, so no test waits for a clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "app/scheduler/schedule_times.h"

namespace {

// Runs the tests in one known zone, an hour ahead of UTC in winter, whatever the machine uses. The
// setting belongs to the process, so it is made once for the suite and undone after it.
class ScheduleTimes : public ::testing::Test {
protected:
    // A Microsoft-form zone with daylight saving; the runtime reads TZ itself.
    static void SetUpTestSuite() {
        _putenv_s("TZ", "CET-1CEST");
        // The runtime keeps the zone it has read; without this call the new TZ value might not
        // take effect.
        _tzset();
    }
    static void TearDownTestSuite() {
        // An empty value removes the variable, so the next _tzset goes back to the system's zone.
        _putenv_s("TZ", "");
        _tzset();
    }
};

// Seconds since 1970 for a local clock time. mktime carries days and months that are out of range,
// which callers rely on: 32 January is 1 February, and month 13 is January of the next year.
int64_t Local(int year, int month, int day, int hour, int minute) {
    std::tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // Lets the runtime decide whether daylight saving applies on that date; a fixed 0 or 1 could
    // move the result by an hour.
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t));
}

std::tm Fields(int64_t when) {
    std::time_t t = static_cast<std::time_t>(when);
    // localtime returns a pointer to storage that a later call overwrites, so the fields are
    // copied out.
    return *std::localtime(&t);
}

// Noon of the first day of 2026 on which the daylight-saving flag differs
// from the day before, searching from `startMonth`.
int64_t DayOfChange(int startMonth) {
    // Noon keeps the probe well away from the night hours in which clocks change. The start month
    // picks the change: from January the first difference is the spring one, from July the autumn
    // one.
    int64_t day = Local(2026, startMonth, 1, 12, 0);
    bool before = Fields(day).tm_isdst > 0;
    for (int i = 0; i < 366; ++i) {
        int64_t next = Local(2026, startMonth, 2 + i, 12, 0);
        if ((Fields(next).tm_isdst > 0) != before) return next;
    }
    // No change within a year means the zone has no daylight saving; the caller asserts on this.
    return -1;
}

struct Case {
    const char* what;
    int64_t previous;
    int repeat;
    int64_t now;
    int64_t expected;
};

// Repeat types are 0 once, 1 daily, 2 weekly, 3 weekdays, 4 weekends and 5 monthly. A repeating
// event moves at least one step, then on until it is strictly later than now: daily from 1 January
// with now at 3 January 08:00 gives the 4th, not the 3rd. A monthly step adds one to the month and
// lets the day overflow: 31 January becomes 31 February, which in 2026 is 3 March.
TEST_F(ScheduleTimes, NextTimeByRepeatTypeAndAfterMissedPeriods) {
    // 10 January 2026 is a Saturday, which the weekend rows depend on.
    const int64_t jan10 = Local(2026, 1, 10, 8, 0);
    const Case cases[] = {
        {"once stays", jan10, 0, jan10, jan10},
        {"unknown type stays", jan10, 9, jan10, jan10},
        {"daily", jan10, 1, jan10, Local(2026, 1, 11, 8, 0)},
        {"weekly", jan10, 2, jan10, Local(2026, 1, 17, 8, 0)},
        {"weekdays: Friday to Monday", Local(2026, 1, 9, 8, 0), 3, Local(2026, 1, 9, 8, 0), Local(2026, 1, 12, 8, 0)},
        {"weekdays: Monday to Tuesday", Local(2026, 1, 12, 8, 0), 3, Local(2026, 1, 12, 8, 0), Local(2026, 1, 13, 8, 0)},
        {"weekends: Saturday to Sunday", jan10, 4, jan10, Local(2026, 1, 11, 8, 0)},
        {"weekends: Sunday to Saturday", Local(2026, 1, 11, 8, 0), 4, Local(2026, 1, 11, 8, 0), Local(2026, 1, 17, 8, 0)},
        {"monthly", Local(2026, 1, 15, 8, 0), 5, Local(2026, 1, 15, 8, 0), Local(2026, 2, 15, 8, 0)},
        {"monthly December to January", Local(2026, 12, 5, 8, 0), 5, Local(2026, 12, 5, 8, 0), Local(2027, 1, 5, 8, 0)},
        {"monthly 31 January rolls into March", Local(2026, 1, 31, 8, 0), 5, Local(2026, 1, 31, 8, 0), Local(2026, 3, 3, 8, 0)},
        {"monthly 31st before a 30-day month", Local(2026, 3, 31, 8, 0), 5, Local(2026, 3, 31, 8, 0), Local(2026, 5, 1, 8, 0)},
        {"daily missed by four days", Local(2026, 1, 1, 8, 0), 1, Local(2026, 1, 5, 12, 0), Local(2026, 1, 6, 8, 0)},
        {"daily, now on an occurrence", Local(2026, 1, 1, 8, 0), 1, Local(2026, 1, 3, 8, 0), Local(2026, 1, 4, 8, 0)},
        {"weekly missed by three weeks", Local(2026, 1, 1, 8, 0), 2, Local(2026, 1, 20, 8, 0), Local(2026, 1, 22, 8, 0)},
        {"weekdays missed over a weekend", Local(2026, 1, 8, 8, 0), 3, Local(2026, 1, 10, 9, 0), Local(2026, 1, 12, 8, 0)},
        {"monthly missed by three months", Local(2026, 1, 15, 8, 0), 5, Local(2026, 4, 20, 8, 0), Local(2026, 5, 15, 8, 0)},
        {"a run before its time: one step", Local(2026, 1, 15, 8, 0), 1, Local(2026, 1, 1, 0, 0), Local(2026, 1, 16, 8, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(NextScheduledTime(c.previous, c.repeat, c.now), c.expected) << c.what;
}

TEST_F(ScheduleTimes, TheLocalClockTimeStaysAcrossBothDaylightSavingChanges) {
    const int64_t spring = DayOfChange(1);
    const int64_t autumn = DayOfChange(7);
    ASSERT_NE(spring, -1) << "the zone has no daylight saving: TZ was not applied";
    ASSERT_NE(autumn, -1);
    // The sign of hourShift below depends on which change is which, so the direction is confirmed
    // first.
    ASSERT_GT(Fields(spring).tm_isdst, 0);
    ASSERT_EQ(Fields(autumn).tm_isdst, 0);

    for (int64_t change : {spring, autumn}) {
        std::tm day = Fields(change);
        // 08:00 the day before the change, and that day's and its month's successors.
        const int64_t before = Local(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday - 1, 8, 0);
        // Read back from the timestamp because the day before may lie in the previous month, where
        // tm_mday - 1 would be 0.
        const std::tm from = Fields(before);
        // The day that crosses the spring change lasts 23 hours (82800 s) and the autumn one 25
        // (90000 s). Adding a fixed 86400 s would therefore land at 09:00 or 07:00 and not at
        // 08:00.
        const int64_t hourShift = change == spring ? -3600 : 3600;
        struct Row {
            int repeat;
            int64_t expected;
        } rows[] = {
            {1, Local(from.tm_year + 1900, from.tm_mon + 1, from.tm_mday + 1, 8, 0)},
            {2, Local(from.tm_year + 1900, from.tm_mon + 1, from.tm_mday + 7, 8, 0)},
            {5, Local(from.tm_year + 1900, from.tm_mon + 2, from.tm_mday, 8, 0)},
        };
        for (const Row& row : rows) {
            int64_t next = NextScheduledTime(before, row.repeat, before);
            EXPECT_EQ(next, row.expected) << "repeat " << row.repeat;
            // The hour is read back on its own, so the check does not rest only on the expected
            // values built by Local().
            EXPECT_EQ(Fields(next).tm_hour, 8) << "repeat " << row.repeat;
            EXPECT_EQ(Fields(next).tm_min, 0) << "repeat " << row.repeat;
        }
        EXPECT_EQ(NextScheduledTime(before, 1, before) - before, 86400 + hourShift);
        // Catching up over the change keeps the clock time too.
        int64_t caughtUp = NextScheduledTime(before - 5 * 86400, 1, before + 3600);
        EXPECT_EQ(Fields(caughtUp).tm_hour, 8);
        // The start is five days earlier and now is 09:00 on the day before the change, so that
        // day's 08:00 has passed and the sixth step crosses the change. It must meet the plain
        // daily step, which has to stay the first row.
        EXPECT_EQ(caughtUp, rows[0].expected);
    }
}

// 35791 minutes is the last value that fits: 2147460000 ms, against a maximum of 2147483647. One
// minute more would be 2147520000 and is clamped. The largest row would overflow 32 bits if
// multiplied there, and negative minutes give 0.
TEST(StopTimer, MinutesBecomeMillisecondsClampedToTheTimerMaximum) {
    const struct {
        int64_t minutes;
        uint32_t ms;
    } cases[] = {
        {0, 0u},           {-5, 0u},          {1, 60000u},
        {35791, 2147460000u}, {35792, 0x7FFFFFFFu}, {2147483647, 0x7FFFFFFFu},
    };
    for (const auto& c : cases) EXPECT_EQ(StopTimerMilliseconds(c.minutes), c.ms) << c.minutes;
}

}  // namespace
