#include "base/platform/clock.h"

#include <windows.h>

namespace mvb::platform {

namespace {

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochInFileTime = 116444736000000000LL;

std::int64_t FileTimeValue(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

FILETIME ToFileTime(std::int64_t value) {
    FILETIME time{};
    time.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(value) >> 32);
    return time;
}

// Minutes to add to UTC for local standard time: the bias is minutes west of UTC, local time
// is UTC - (Bias + StandardBias).
std::int32_t StandardOffsetOf(const TIME_ZONE_INFORMATION& zone) {
    // For a zone one hour east of UTC, Bias is -60 and StandardBias 0, which gives 60.
    return -static_cast<std::int32_t>(zone.Bias + zone.StandardBias);
}

// The system's time-zone rules (GetTimeZoneInformation, SystemTimeToTzSpecificLocalTime).
class SystemTimeZone : public TimeZoneRules {
  public:
    std::int32_t StandardOffsetMinutes() override {
        TIME_ZONE_INFORMATION zone{};
        if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) {
            return 0;
        }
        return StandardOffsetOf(zone);
    }
    // Converts the moment to local time by the zone's rules and compares the resulting offset with
    // the standard one: 120 against 60 minutes on a Central European summer day gives true. A
    // failed conversion counts as standard time.
    bool IsDaylightSaving(std::int64_t utcSeconds) override {
        TIME_ZONE_INFORMATION zone{};
        if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID ||
            zone.DaylightDate.wMonth == 0) {
            return false;  // no daylight-saving time in this zone
        }
        const FILETIME utc = ToFileTime(utcSeconds * 10000000LL + kUnixEpochInFileTime);
        SYSTEMTIME utcTime{};
        SYSTEMTIME localTime{};
        FILETIME local{};
        if (!FileTimeToSystemTime(&utc, &utcTime) ||
            !SystemTimeToTzSpecificLocalTime(&zone, &utcTime, &localTime) ||
            !SystemTimeToFileTime(&localTime, &local)) {
            return false;
        }
        // The moment's own offset differs from the standard one while daylight-saving time is
        // in force.
        const std::int64_t offsetMinutes =
            (FileTimeValue(local) - FileTimeValue(utc)) / 600000000LL;
        return offsetMinutes != StandardOffsetOf(zone);
    }
};

TimeZoneRules* gRules = nullptr;

SystemTimeZone& TheSystemTimeZone() {
    // Never deleted, so the rules stay usable while other static objects are being destroyed.
    static SystemTimeZone* zone = new SystemTimeZone;
    return *zone;
}

}  // namespace

TimeZoneRules& GetTimeZoneRules() {
    return gRules != nullptr ? *gRules : TheSystemTimeZone();
}

TimeZoneRules* SetTimeZoneRules(TimeZoneRules* rules) {
    // Never null, even when nothing was installed, so a caller can restore the earlier rules by
    // passing the result back. Passing null selects the system's rules again.
    TimeZoneRules* previous = &GetTimeZoneRules();
    gRules = rules;
    return previous;
}

CalendarDate CurrentLocalDate() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return {local.wYear, local.wMonth, local.wDay};
}

void CurrentUtcTime(std::int64_t& seconds, std::uint32_t& milliseconds) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::int64_t since1970 = FileTimeValue(now) - kUnixEpochInFileTime;
    seconds = since1970 / 10000000LL;
    // A millisecond has 10000 units: 15234567 units since 1970 give 1 second and 523 milliseconds,
    // the rest being dropped.
    milliseconds = static_cast<std::uint32_t>((since1970 % 10000000LL) / 10000);
}

// GetTickCount64 reads the tick count the system keeps in every process's shared data page.
std::uint64_t CoarseMilliseconds() {
    return GetTickCount64();
}

std::uint32_t CoarseClockStepMilliseconds() {
    DWORD adjustment = 0, increment = 0;
    BOOL disabled = FALSE;
    if (!GetSystemTimeAdjustment(&adjustment, &increment, &disabled) || increment == 0)
        return 16;
    // 100-nanosecond units.
    return static_cast<std::uint32_t>((increment + 9999) / 10000);
}

}  // namespace mvb::platform
