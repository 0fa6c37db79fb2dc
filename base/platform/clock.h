#pragma once

// Time-zone rules and the clock from the operating system.

#include <cstdint>

namespace mvb::platform {

// The rules the date/time conversions use. The process's own come from the C library's
// time-zone (TZ, /etc/localtime); tests install fixed rules.
class TimeZoneRules {
  public:
    virtual ~TimeZoneRules() = default;
    // Minutes to add to UTC to get local standard time (west of Greenwich negative).
    virtual std::int32_t StandardOffsetMinutes() = 0;
    // True when daylight-saving time is in force at `utcSeconds` (seconds since 1970 UTC).
    virtual bool IsDaylightSaving(std::int64_t utcSeconds) = 0;
};

// The rules in use: the process's own unless a test installed others.
TimeZoneRules& GetTimeZoneRules();
// Installs `rules` (null restores the process's own); returns the previous rules.
TimeZoneRules* SetTimeZoneRules(TimeZoneRules* rules);

// A calendar date: year, month 1-12, day 1-31.
struct CalendarDate {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
};

// Today's date in local time, as the system's clock and time zone give it (GetLocalTime).
CalendarDate CurrentLocalDate();

// The current time: seconds since 1970 UTC and milliseconds within that second.
void CurrentUtcTime(std::int64_t& seconds, std::uint32_t& milliseconds);

// Milliseconds of a steady clock that is read without a system call and costs a few
// nanoseconds, at the price of moving in steps of the system's tick (CoarseClockStep).
std::uint64_t CoarseMilliseconds();
// The step of that clock: 1 to 4 ms on Linux, about 16 ms on Windows.
std::uint32_t CoarseClockStepMilliseconds();

}  // namespace mvb::platform
