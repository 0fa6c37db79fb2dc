#include "base/date_time.h"

#include <cstdio>
#include <cstring>

#include "base/exception.h"
#include "base/platform/clock.h"

namespace mvb {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kUnitsPerMinute = 600000000;
constexpr std::int64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFLL;
constexpr int kInvalidDateTime = 1313;

static_assert(DaysFromCivil(2000, 1, 1) * kSecondsPerDay == kLibraryEpoch);
static_assert(CivilFromDays(DaysFromCivil(2024, 2, 29)).day == 29);

constexpr unsigned DaysInMonth(std::int64_t year, unsigned month) {
    constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Seconds since 1970 of the broken-down time read as UTC.
std::int64_t CivilSeconds(const SystemTime& time) {
    return DaysFromCivil(time.year, time.month, time.day) * kSecondsPerDay + time.hour * 3600 +
           time.minute * 60 + time.second;
}

// Floor division of a file time offset into seconds since 1970.
std::int64_t FileTimeToCTime(FileTime value) {
    const std::int64_t units =
        static_cast<std::int64_t>(value) - static_cast<std::int64_t>(kFileTimeOf1970);
    const std::int64_t perSecond = static_cast<std::int64_t>(kFileTimeUnitsPerSecond);
    std::int64_t seconds = units / perSecond;
    // Division truncates toward zero, so one unit before 1970 gives 0 with remainder -1 and has to
    // be moved down to second -1.
    if (units % perSecond < 0) {
        --seconds;
    }
    return seconds;
}

std::uint32_t ClampLibraryTime(std::int64_t seconds) {
    if (seconds < 0 || seconds >= static_cast<std::int64_t>(kNoLibraryTime)) {
        return kLibraryTimeClamp;
    }
    return static_cast<std::uint32_t>(seconds);
}

// The SystemTimeToFileTime conversion: false outside the years 1601 to 30827.
bool SystemTimeToFileTime(const SystemTime& time, std::int64_t& units) {
    // The month is tested before DaysInMonth uses it as a table index. Up to year 30827 the unit
    // count computed below stays under 2^63.
    if (time.year < 1601 || time.year > 30827 || time.month < 1 || time.month > 12 ||
        time.day < 1 || time.day > DaysInMonth(time.year, time.month) || time.hour > 23 ||
        time.minute > 59 || time.second > 59 || time.milliseconds > 999) {
        return false;
    }
    units = CivilSeconds(time) * static_cast<std::int64_t>(kFileTimeUnitsPerSecond) +
            time.milliseconds * 10000LL + static_cast<std::int64_t>(kFileTimeOf1970);
    return units >= 0;
}

// The FileTimeToSystemTime conversion: false for values at or above 2^63.
bool FileTimeToSystemTime(std::int64_t units, SystemTime& time) {
    if (units < 0) {
        return false;
    }
    const std::int64_t perSecond = static_cast<std::int64_t>(kFileTimeUnitsPerSecond);
    const std::int64_t seconds = FileTimeToCTime(static_cast<FileTime>(units));
    // Because seconds was rounded down, this is 0 to 9999999 even before 1970: half a second
    // before that epoch gives second -1 and 5000000 units, thus 500 milliseconds.
    const std::int64_t within =
        units - (seconds * perSecond + static_cast<std::int64_t>(kFileTimeOf1970));
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t rest = seconds % kSecondsPerDay;
    // For that same moment days is 0 and rest is -1; borrowing a day makes it 23:59:59 of day -1.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    const Civil civil = CivilFromDays(days);
    time.year = static_cast<std::uint16_t>(civil.year);
    time.month = static_cast<std::uint16_t>(civil.month);
    time.day = static_cast<std::uint16_t>(civil.day);
    // 1970-01-01 was a Thursday.
    time.dayOfWeek = static_cast<std::uint16_t>(((days % 7) + 11) % 7);
    time.hour = static_cast<std::uint16_t>(rest / 3600);
    time.minute = static_cast<std::uint16_t>(rest / 60 % 60);
    time.second = static_cast<std::uint16_t>(rest % 60);
    time.milliseconds = static_cast<std::uint16_t>(within / 10000);
    return true;
}

std::int32_t gTimeZoneOffset = kBiasUnknown;

std::int32_t OffsetPlusDaylight(std::int64_t utcSeconds) {
    std::int32_t bias = GetTimeZoneOffset();
    if (platform::GetTimeZoneRules().IsDaylightSaving(utcSeconds)) {
        bias += 60;
    }
    return bias;
}

[[noreturn]] void ThrowInvalid(const std::string& text) {
    throw Exception(kInvalidDateTime, text);
}

}  // namespace

FileTime LibraryTimeToFileTime(std::uint32_t value) {
    // Both operands are widened first because the sum can exceed 32 bits. 0xFFFFFFFF gets no
    // special treatment here, unlike in LibraryTimeToCTime: it converts to a moment in 2136.
    return (static_cast<FileTime>(value) + static_cast<FileTime>(kLibraryEpoch)) *
               kFileTimeUnitsPerSecond +
           kFileTimeOf1970;
}

std::int64_t LibraryTimeToCTime(std::uint32_t value) {
    return value == kNoLibraryTime ? kLibraryEpoch : kLibraryEpoch + value;
}

std::uint32_t FileTimeToLibraryTime(FileTime value) {
    return ClampLibraryTime(FileTimeToCTime(value) - kLibraryEpoch);
}

std::uint32_t CTimeToLibraryTime(std::int64_t value) {
    // A C time far below the epoch stays negative; no overflow for any 64-bit value.
    if (value < kLibraryEpoch) {
        return kLibraryTimeClamp;
    }
    return ClampLibraryTime(value - kLibraryEpoch);
}

std::int32_t GetTimeZoneOffset() {
    if (gTimeZoneOffset == kBiasUnknown) {
        gTimeZoneOffset = platform::GetTimeZoneRules().StandardOffsetMinutes();
    }
    return gTimeZoneOffset;
}

void ResetTimeZoneOffset() {
    gTimeZoneOffset = kBiasUnknown;
}

void ValidateDate(const SystemTime& time) {
    // The year has no limits here: 1500-01-01 passes and can be formatted, but GetFileTime rejects
    // it because file times start in 1601.
    if (time.month < 1 || time.month > 12 || time.day < 1 ||
        time.day > DaysInMonth(time.year, time.month)) {
        ThrowInvalid(std::to_string(time.year) + "-" + std::to_string(time.month) + "-" +
                     std::to_string(time.day));
    }
}

void ValidateTime(const SystemTime& time) {
    if (time.hour >= 24 || time.minute >= 60 || time.second >= 60 || time.milliseconds > 999) {
        char text[32];
        std::snprintf(text, sizeof text, "%u:%02u:%02u.%03u", unsigned{time.hour},
                      unsigned{time.minute}, unsigned{time.second}, unsigned{time.milliseconds});
        ThrowInvalid(text);
    }
}

DateTime::DateTime(const SystemTime& local, std::int32_t bias) {
    ValidateDate(local);
    ValidateTime(local);
    systemTime_ = local;
    systemTimeValid_ = true;
    // BiasOfMoment reads the view and its flag, so both must be set before this call.
    bias_ = bias == kBiasUnknown ? BiasOfMoment() : bias;
}

DateTime::DateTime(FileTime utc, std::int32_t bias) {
    fileTime_ = utc;
    fileTimeValid_ = true;
    bias_ = bias == kBiasUnknown ? BiasOfMoment() : bias;
}

// The daylight-saving question is asked for the UTC moment itself; reading the UTC clock as
// local standard time instead would misjudge the hours next to a change of the rules.
DateTime DateTime::Now() {
    std::int64_t seconds = 0;
    std::uint32_t milliseconds = 0;
    platform::CurrentUtcTime(seconds, milliseconds);
    const FileTime utc = static_cast<FileTime>(seconds) * kFileTimeUnitsPerSecond +
                         FileTime{milliseconds} * 10000 + kFileTimeOf1970;
    return DateTime(utc, kBiasUnknown);
}

std::int32_t DateTime::BiasOfMoment() const {
    if (systemTimeValid_) {
        // The system time read as local standard time.
        return OffsetPlusDaylight(CivilSeconds(systemTime_) -
                                  static_cast<std::int64_t>(GetTimeZoneOffset()) * 60);
    }
    if (fileTimeValid_) {
        // The moment itself, not its clamped library time: a moment before 2000 would
        // otherwise be judged as one in 2136.
        return OffsetPlusDaylight(FileTimeToCTime(fileTime_));
    }
    return GetTimeZoneOffset();
}

FileTime DateTime::GetFileTime() {
    if (!fileTimeValid_) {
        std::int64_t units = 0;
        const std::int64_t shift = static_cast<std::int64_t>(bias_) * kUnitsPerMinute;
        // With a bias of 120, 13:00 local becomes 11:00 UTC. The second test catches moments that
        // fall before 1601 only through the shift, such as 1601-01-01 00:30 with a bias of 60.
        // FormatIso needs just the system time, which is valid here, so composing the error text
        // does not lead back into this method.
        if (!SystemTimeToFileTime(systemTime_, units) || units - shift < 0) {
            ThrowInvalid(FormatIso(false));
        }
        fileTime_ = static_cast<FileTime>(units - shift);
        fileTimeValid_ = true;
    }
    return fileTime_;
}

SystemTime DateTime::GetSystemTime() {
    if (!systemTimeValid_) {
        const std::int64_t shift = static_cast<std::int64_t>(bias_) * kUnitsPerMinute;
        SystemTime derived;
        std::int64_t local = 0;
        // The order matters: the upper limit is tested before the cast to a signed type, then the
        // addition is checked for overflow, and FileTimeToSystemTime rejects a negative sum.
        // systemTime_ and its flag change after all three have passed, so a failed call leaves the
        // object as it was.
        if (fileTime_ > static_cast<FileTime>(kMaxFileTime) ||
            __builtin_add_overflow(static_cast<std::int64_t>(fileTime_), shift, &local) ||
            !FileTimeToSystemTime(local, derived)) {
            ThrowInvalid("conversion fail");
        }
        systemTime_ = derived;
        systemTimeValid_ = true;
    }
    return systemTime_;
}

StringBase<char> DateTime::FormatShort(bool withTime) {
    static const char kMonths[] = "Jan\tFeb\tMar\tApr\tMay\tJun\tJul\tAug\tSep\tOct\tNov\tDec";
    const SystemTime time = GetSystemTime();
    char month[4] = {};
    // Each name takes four characters with its tab, so March starts at offset 8; the zeroed fourth
    // byte of month ends the string. The month is 1 to 12 whether it was validated or derived.
    std::memcpy(month, kMonths + (time.month - 1) * 4, 3);
    char text[33];
    int length = std::snprintf(text, sizeof text, "%02u%s%02u", unsigned{time.year} % 100u, month,
                               unsigned{time.day});
    if (withTime && length > 0) {
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                      "/%02u:%02u:%02u", unsigned{time.hour}, unsigned{time.minute},
                      unsigned{time.second});
    }
    return StringBase<char>(text);
}

StringBase<char> DateTime::FormatIso(bool tSeparator) {
    const SystemTime time = GetSystemTime();
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u", unsigned{time.year},
                  unsigned{time.month}, unsigned{time.day}, tSeparator ? 'T' : ' ',
                  unsigned{time.hour}, unsigned{time.minute}, unsigned{time.second});
    return StringBase<char>(text);
}

DateTimeInit::DateTimeInit() {
    GetTimeZoneOffset();
    // Owned by this object and deleted in its destructor, so a reference from GetStartTime must
    // not be used beyond that.
    start_ = new DateTime(DateTime::Now());
}

DateTimeInit::~DateTimeInit() {
    delete start_;
}

}  // namespace mvb
