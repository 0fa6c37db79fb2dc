#include "base/date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/exception.h"
#include "base/platform/clock.h"
#include "test_support.h"

namespace {

using mvb::DateTime;
using mvb::FileTime;
using mvb::SystemTime;

// File times count 100-nanosecond steps, so 250 ms are 2500000 units.
constexpr FileTime kUnits = mvb::kFileTimeUnitsPerSecond;

// Does no checking, so that impossible dates can be built too. The day of week is not set.
SystemTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
              int ms = 0) {
    SystemTime t;
    t.year = static_cast<std::uint16_t>(year);
    t.month = static_cast<std::uint16_t>(month);
    t.day = static_cast<std::uint16_t>(day);
    t.hour = static_cast<std::uint16_t>(hour);
    t.minute = static_cast<std::uint16_t>(minute);
    t.second = static_cast<std::uint16_t>(second);
    t.milliseconds = static_cast<std::uint16_t>(ms);
    return t;
}

FileTime FileTimeOfCTime(std::int64_t seconds) {
    return static_cast<FileTime>(seconds) * kUnits + mvb::kFileTimeOf1970;
}

// Central European rules with daylight-saving time for a fixed window of C times.
class FixedZone : public mvb::platform::TimeZoneRules {
  public:
    FixedZone(std::int32_t offset, std::int64_t dstFrom, std::int64_t dstTo)
        : offset_(offset), from_(dstFrom), to_(dstTo) {}
    std::int32_t StandardOffsetMinutes() override { return offset_; }
    // The window is half open and in UTC seconds: the first second of summer time belongs to it,
    // the second at which it ends does not.
    bool IsDaylightSaving(std::int64_t utc) override { return utc >= from_ && utc < to_; }

  private:
    std::int32_t offset_;
    std::int64_t from_;
    std::int64_t to_;
};

class DateTimeTest : public ::testing::Test {
  protected:
    // 2024-03-31 01:00 UTC to 2024-10-27 01:00 UTC: summer time in central Europe.
    DateTimeTest() : zone_(60, 1711846800, 1729990800) {
        previous_ = mvb::platform::SetTimeZoneRules(&zone_);
        // The offset is remembered once determined, so it has to be cleared after the rules
        // change, or biases would still follow the earlier rules.
        mvb::ResetTimeZoneOffset();
    }
    ~DateTimeTest() override {
        // The library holds a plain pointer to zone_, so the earlier rules go back in before the
        // members are destroyed.
        mvb::platform::SetTimeZoneRules(previous_);
        mvb::ResetTimeZoneOffset();
    }
    FixedZone zone_;
    mvb::platform::TimeZoneRules* previous_;
};

// Returns the text the exception carries for a rejected time, or "valid" if construction succeeds.
// The constructor itself must throw; no later call is made.
std::string InvalidArgument(const SystemTime& t) {
    try {
        DateTime value(t, 0);
    } catch (const mvb::Exception& e) {
        EXPECT_EQ(e.GetCode(), 1313);
        EXPECT_EQ(std::string(e.what()),
                  "mavuKJni64: fatal error MV1313 - Invalid date/time: " + e.GetArgument(1) + ".");
        return e.GetArgument(1);
    }
    return "valid";
}

// The rejected part is shown with an unpadded date or hour, two digits for minute and second and
// at least three for milliseconds, as in 1:02:03.1000. The century rule is covered by 1900, which
// has no 29 February, and 2000, which has one.
TEST_F(DateTimeTest, DateAndTimeValidation) {
    const struct {
        SystemTime time;
        const char* result;
    } cases[] = {
        {At(2023, 2, 29), "2023-2-29"},
        {At(2024, 2, 29), "valid"},
        {At(2023, 2, 30), "2023-2-30"},
        {At(1900, 2, 29), "1900-2-29"},
        {At(2000, 2, 29), "valid"},
        {At(2024, 13, 1), "2024-13-1"},
        {At(2024, 0, 10), "2024-0-10"},
        {At(2024, 4, 31), "2024-4-31"},
        {At(2024, 4, 0), "2024-4-0"},
        {At(2024, 1, 1, 23, 59, 59, 999), "valid"},
        {At(2024, 1, 1, 24, 0, 0, 0), "24:00:00.000"},
        {At(2024, 1, 1, 25, 7, 9, 5), "25:07:09.005"},
        {At(2024, 1, 1, 1, 60, 0, 0), "1:60:00.000"},
        {At(2024, 1, 1, 1, 2, 60, 0), "1:02:60.000"},
        {At(2024, 1, 1, 1, 2, 3, 1000), "1:02:03.1000"},
        {At(2023, 2, 29, 25, 0, 0, 0), "2023-2-29"},  // the date is checked first
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InvalidArgument(c.time), c.result);
    }
}

// Library time counts seconds from 2000-01-01 00:00 UTC, which is C time 946684800. The value
// 0xFFFFFFFE is the result for moments before that start as well as for those too late to fit.
TEST_F(DateTimeTest, LibraryTimeConversions) {
    EXPECT_EQ(mvb::LibraryTimeToCTime(0), 946684800);
    EXPECT_EQ(mvb::LibraryTimeToCTime(mvb::kNoLibraryTime), 946684800);
    EXPECT_EQ(mvb::LibraryTimeToCTime(86400), 946684800 + 86400);
    EXPECT_EQ(mvb::LibraryTimeToFileTime(0), FileTimeOfCTime(946684800));
    // Fractions are cut off, not rounded: one unit short of the sixth second still gives 5.
    EXPECT_EQ(mvb::FileTimeToLibraryTime(FileTimeOfCTime(946684800 + 5) + 9999999), 5u);
    EXPECT_EQ(mvb::FileTimeToLibraryTime(FileTimeOfCTime(946684799)), 0xFFFFFFFEu);
    EXPECT_EQ(mvb::FileTimeToLibraryTime(0), 0xFFFFFFFEu);
    EXPECT_EQ(mvb::FileTimeToLibraryTime(mvb::LibraryTimeToFileTime(0xFFFFFFFE)), 0xFFFFFFFEu);
    EXPECT_EQ(mvb::FileTimeToLibraryTime(mvb::LibraryTimeToFileTime(0xFFFFFFFD)), 0xFFFFFFFDu);
    EXPECT_EQ(mvb::FileTimeToLibraryTime(mvb::LibraryTimeToFileTime(0xFFFFFFFF)), 0xFFFFFFFEu);
    EXPECT_EQ(mvb::FileTimeToLibraryTime(~FileTime{0}), 0xFFFFFFFEu);
    EXPECT_EQ(mvb::CTimeToLibraryTime(946684800 + 77), 77u);
    EXPECT_EQ(mvb::CTimeToLibraryTime(0), 0xFFFFFFFEu);
    // Subtracting the start of 2000 from INT64_MIN would overflow, so the extremes test that the
    // range check copes with them.
    EXPECT_EQ(mvb::CTimeToLibraryTime(INT64_MIN), 0xFFFFFFFEu);
    EXPECT_EQ(mvb::CTimeToLibraryTime(INT64_MAX), 0xFFFFFFFEu);
}

TEST_F(DateTimeTest, ViewsAndBias) {
    // 2024-03-07 13:05:09 local in winter: bias +60, UTC 12:05:09.
    DateTime winter(At(2024, 3, 7, 13, 5, 9, 250), mvb::kBiasUnknown);
    EXPECT_EQ(winter.GetBias(), 60);
    EXPECT_EQ(winter.GetFileTime(), FileTimeOfCTime(1709813109) + 2500000);
    // Summer: +120.
    DateTime summer(At(2024, 7, 1, 12, 0, 0), mvb::kBiasUnknown);
    // The bias is the minutes to add to UTC to get local time: 12:00 local less 120 minutes is
    // 10:00 UTC, C time 1719828000.
    EXPECT_EQ(summer.GetBias(), 120);
    EXPECT_EQ(summer.GetFileTime(), FileTimeOfCTime(1719828000));
    // From a file time: the local time and day of week are derived.
    DateTime utc(FileTimeOfCTime(1719828000));
    EXPECT_EQ(utc.GetBias(), 120);
    const SystemTime local = utc.GetSystemTime();
    EXPECT_EQ(local, (SystemTime{2024, 7, 1, 1, 12, 0, 0, 0}));  // a Monday (day of week 1)
    EXPECT_EQ(utc.FormatIso(true), "2024-07-01T12:00:00");
    EXPECT_EQ(utc.FormatIso(false), "2024-07-01 12:00:00");
    // An explicit bias is taken as given.
    DateTime given(At(2024, 7, 1, 12, 0, 0), 0);
    // With bias 0 the zone is not consulted, so 12:00 is taken as UTC although the date lies in
    // summer time.
    EXPECT_EQ(given.GetFileTime(), FileTimeOfCTime(1719835200));
}

TEST_F(DateTimeTest, FormatShortAcrossADateChange) {
    // Adding 60 minutes carries 23:30 to 00:30 on the next day, so the date has to come from the
    // local time and not from UTC.
    DateTime late(FileTimeOfCTime(1709854200), 60);  // 2024-03-07 23:30 UTC
    EXPECT_EQ(late.FormatShort(false), "24Mar08");
    EXPECT_EQ(late.FormatShort(true), "24Mar08/00:30:00");
    DateTime example(At(2024, 3, 7, 13, 5, 9), 0);
    EXPECT_EQ(example.FormatShort(false), "24Mar07");
    EXPECT_EQ(example.FormatShort(true), "24Mar07/13:05:09");
    DateTime newYear(FileTimeOfCTime(1704067199), -60);  // 2023-12-31 23:59:59 UTC
    EXPECT_EQ(newYear.FormatShort(true), "23Dec31/22:59:59");
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 1; m <= 12; ++m) {
        // The year is cut to two digits with a leading zero, so 2105 gives "05".
        DateTime first(At(2105, m, 1), 0);
        EXPECT_EQ(first.FormatShort(false), std::string("05") + months[m - 1] + "01");
    }
}

TEST_F(DateTimeTest, FailedConversionsKeepState) {
    // A year before 1601 has no file time.
    DateTime early(At(1500, 6, 1, 10, 0, 0), 0);
    try {
        early.GetFileTime();
        // Reached only if the conversion returns normally; without it a missing exception would go
        // unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const mvb::Exception& e) {
        EXPECT_EQ(e.GetCode(), 1313);
        EXPECT_EQ(e.GetArgument(1), "1500-06-01 10:00:00");
    }
    // A failed conversion must not mark the file time as present, and the system time given at
    // construction must stay usable for formatting.
    EXPECT_FALSE(early.HasFileTime());
    EXPECT_EQ(early.FormatIso(true), "1500-06-01T10:00:00");
    // A file time beyond what a system time can hold.
    DateTime huge(FileTime{0x8000000000000000ULL}, 0);
    try {
        // Here no date text can be made for the message, so the argument is a fixed phrase.
        huge.GetSystemTime();
        ADD_FAILURE() << "no exception";
    } catch (const mvb::Exception& e) {
        EXPECT_EQ(e.GetArgument(1), "conversion fail");
    }
    EXPECT_FALSE(huge.HasSystemTime());
    // 60 minutes are 36000000000 units; taking them from 10 would wrap around in an unsigned file
    // time.
    DateTime negative(FileTime{10}, -60);  // local time before 1601
    EXPECT_THROW(negative.GetSystemTime(), mvb::Exception);
    DateTime nearEnd(FileTime{0x7FFFFFFFFFFFFFFFULL}, 60);  // would overflow
    EXPECT_THROW(nearEnd.GetSystemTime(), mvb::Exception);
}

TEST_F(DateTimeTest, NowIsAUtcMomentWithItsBias) {
    // std::time may be served from a coarser clock that lags the real-time clock Now() reads
    // by a tick, so the bracket comes from the same clock as Now().
    const auto UnixSeconds = [] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    };
    const std::int64_t before = UnixSeconds();
    DateTime now = DateTime::Now();
    const std::int64_t after = UnixSeconds();
    const std::int64_t seconds =
        static_cast<std::int64_t>((now.GetFileTime() - mvb::kFileTimeOf1970) / kUnits);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(now.GetBias(), zone_.IsDaylightSaving(seconds) ? 120 : 60);
    mvb::DateTimeInit init;
    EXPECT_TRUE(init.GetStartTime().HasFileTime());
}

#if !defined(_WIN32)
// The process's own rules from a POSIX TZ string (no time-zone database needed); in a child,
// as the offset is determined once per process.
bool ProcessRulesCase() {
    mvtest::SetEnv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    mvb::ResetTimeZoneOffset();
    DateTime summer(At(2024, 7, 1, 12, 0, 0), mvb::kBiasUnknown);
    DateTime winter(At(2024, 1, 1, 12, 0, 0), mvb::kBiasUnknown);
    return mvb::GetTimeZoneOffset() == 60 && summer.GetBias() == 120 && winter.GetBias() == 60;
}

// Uses TEST and not the fixture, as FixedZone would hide the rules under test. The changed
// environment ends with the child, whose exit code reports the result.
TEST(DateTimeDeathTest, ProcessTimeZoneRules) {
    EXPECT_EXIT(std::_Exit(ProcessRulesCase() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

#else
// Windows takes the rules from GetTimeZoneInformation, not from TZ (tests/win32 checks them).
TEST(DateTime, ProcessRulesFromTzAreLinuxOnly) {
    GTEST_SKIP() << "TZ does not set the time zone of a Windows process";
}
#endif

}  // namespace
