#pragma once

// Points in time.
//
// Library time: an unsigned 32-bit count of seconds since 2000-01-01 00:00:00 UTC (the
// library epoch, 946684800 seconds after 1970-01-01 UTC). 0xFFFFFFFF stands for no time;
// conversions into library time clamp every result that is negative or at least 0xFFFFFFFF
// to 0xFFFFFFFE.
//
// DateTime holds one moment as a system time (broken-down local time) and as a file time
// (100-nanosecond units since 1601-01-01 UTC) with the bias between them: the minutes added
// to UTC to get the local time of that moment (standard offset plus 60 in daylight-saving
// time). One view is set on construction; the other is derived on demand and then kept.
// Invalid dates and times and failed conversions raise Exception 1313.

#include <cstdint>
#include <string>

#include "base/string_base.h"

namespace mvb {

// A broken-down time; field meanings as in a Windows SYSTEMTIME (month 1-12, day of week
// 0 = Sunday).
struct SystemTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;

    friend bool operator==(const SystemTime&, const SystemTime&) = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
constexpr std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// A proleptic Gregorian date (month 1-12, day 1-31).
struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The date of a day number (days since 1970-01-01).
constexpr Civil CivilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// 100-nanosecond units since 1601-01-01 00:00:00 UTC.
using FileTime = std::uint64_t;

constexpr std::uint32_t kNoLibraryTime = 0xFFFFFFFF;
constexpr std::uint32_t kLibraryTimeClamp = 0xFFFFFFFE;
constexpr std::int64_t kLibraryEpoch = 946684800;  // 2000-01-01 00:00:00 UTC as a C time
constexpr FileTime kFileTimeUnitsPerSecond = 10000000;
constexpr FileTime kFileTimeOf1970 = 116444736000000000ULL;
constexpr std::int32_t kBiasUnknown = -999;

// Library time conversions. From library time: (value + epoch) seconds; to a C time the
// value 0xFFFFFFFF gives the epoch itself. Into library time: clamped as above.
FileTime LibraryTimeToFileTime(std::uint32_t value);
std::int64_t LibraryTimeToCTime(std::uint32_t value);
std::uint32_t FileTimeToLibraryTime(FileTime value);
std::uint32_t CTimeToLibraryTime(std::int64_t value);

// The process-wide standard time-zone offset in minutes (added to UTC for local standard
// time), determined once on first use.
std::int32_t GetTimeZoneOffset();
// Forgets the determined offset so that the next use determines it anew (after a test
// installed other time-zone rules).
void ResetTimeZoneOffset();

class DateTime {
  public:
    // A local time with its bias; kBiasUnknown asks for the bias of that moment. The date and
    // the time are validated first (Exception 1313).
    DateTime(const SystemTime& local, std::int32_t bias);
    // A UTC moment with its bias; kBiasUnknown asks for the bias of that moment.
    explicit DateTime(FileTime utc, std::int32_t bias = kBiasUnknown);
    // The current moment: its file time and the bias of now.
    static DateTime Now();

    // The UTC moment (derived from the system time and the bias when needed).
    FileTime GetFileTime();
    // The local time (derived from the file time and the bias when needed).
    SystemTime GetSystemTime();
    std::int32_t GetBias() const { return bias_; }
    bool HasFileTime() const { return fileTimeValid_; }
    bool HasSystemTime() const { return systemTimeValid_; }

    // "24Mar07", with time "24Mar07/13:05:09": two-digit year, English month abbreviation,
    // two-digit day (local time).
    StringBase<char> FormatShort(bool withTime);
    // "2024-03-07T13:05:09" (T separator) or "2024-03-07 13:05:09" (local time).
    StringBase<char> FormatIso(bool tSeparator);

    // The bias of the moment held: the standard offset, plus 60 when daylight-saving time is
    // in force then.
    std::int32_t BiasOfMoment() const;

  private:
    DateTime() = default;

    bool fileTimeValid_ = false;
    bool systemTimeValid_ = false;
    std::int32_t bias_ = kBiasUnknown;
    FileTime fileTime_ = 0;
    SystemTime systemTime_;
};

// Raises Exception 1313 unless the date is a real calendar date ("2023-2-29").
void ValidateDate(const SystemTime& time);
// Raises Exception 1313 unless hour < 24, minute < 60, second < 60 and milliseconds <= 999
// ("25:07:09.005").
void ValidateTime(const SystemTime& time);

// The auto-init type that fixes the time-zone offset at attach and keeps the moment of its
// creation.
class DateTimeInit {
  public:
    DateTimeInit();
    ~DateTimeInit();
    DateTimeInit(const DateTimeInit&) = delete;
    DateTimeInit& operator=(const DateTimeInit&) = delete;

    const DateTime& GetStartTime() const { return *start_; }

  private:
    DateTime* start_;
};

}  // namespace mvb
