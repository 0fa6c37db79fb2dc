// Day numbers and packed dates of expiration-date entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/box.h"
#include "engine/program.h"

namespace {

using zys::CalendarDate;

// Checks that calendar dates, day numbers and the two forms of an expiration entry convert into
// each other, and that bad input is reported or left alone. Day numbers run from 0 (1970-01-01) to
// 47481 (2099-12-31); the three highest 32-bit values report a wrong year, month or day instead.
// An entry carries either a day number (flag 0x2000) or a packed date (flag 0x4000). The
// arithmetic is tested first because later tests take their expected values from DaysSince1970.
TEST(DaysSince1970, CalendarDatesAndInvalidParts) {
    struct Case {
        uint32_t year, month, day, expected;
    };
    const Case cases[] = {
        {1970, 1, 1, 0},          {1972, 3, 1, 790},          {2000, 2, 29, 11016},
        {2099, 12, 31, 47481},    {2001, 2, 29, 0xFFFFFFFD},  {2001, 4, 31, 0xFFFFFFFD},
        {2001, 4, 0, 0xFFFFFFFD}, {1969, 12, 31, 0xFFFFFFFF}, {2100, 1, 1, 0xFFFFFFFF},
        {2001, 0, 1, 0xFFFFFFFE}, {2001, 13, 1, 0xFFFFFFFE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zys::DaysSince1970(c.year, c.month, c.day), c.expected)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(DaysToDate, InvertsDaysSince1970OverTheWholeRange) {
    for (uint32_t days = 0; days <= 47481; ++days) {
        const std::optional<CalendarDate> date = zys::DaysToDate(days);
        ASSERT_TRUE(date.has_value()) << days;
        ASSERT_EQ(zys::DaysSince1970(date->year, date->month, date->day), days);
        // Weekdays count from Sunday as 0, and day 0 was a Thursday, hence the offset of 4.
        ASSERT_EQ(date->day_of_week, (days + 4) % 7);
    }
}

TEST(DaysToDate, FirstDayIsThursdayAndYear2100Fails) {
    const std::optional<CalendarDate> first = zys::DaysToDate(0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->year, 1970u);
    EXPECT_EQ(first->month, 1u);
    EXPECT_EQ(first->day, 1u);
    EXPECT_EQ(first->day_of_week, 4u);
    EXPECT_FALSE(zys::DaysToDate(47482).has_value());
    EXPECT_FALSE(zys::DaysToDate(0xFFFFFFFF).has_value());
}

// Builds the form that DaysToPackedDate accepts: flag 0x2000 in flCtrl, 0xFFFF in the high half of
// ulData1 with the day number below it, and 0xFF in the low byte of ulData2. The days argument
// must fit in 16 bits, or the sum would spoil the high half.
ZYBBOXENTRY DayNumberEntry(uint32_t days) {
    ZYBBOXENTRY entry{};
    entry.flCtrl = 0x2103;
    entry.ulData1 = 0xFFFF0000 + days;
    entry.ulData2 = 0xFF;
    return entry;
}

TEST(DaysToPackedDate, PacksDatesBefore2070Only) {
    const uint32_t today = zys::DaysSince1970(2069, 12, 1);
    ZYBBOXENTRY last = DayNumberEntry(36524);  // 2069-12-31, a Tuesday
    zys::DaysToPackedDate(last, today);
    EXPECT_EQ(last.flCtrl, 0x4103u);
    // Weekday in the top four bits, then twelve bits of year, then month and day: (36524 + 4) % 7
    // is 2 for Tuesday, so the whole word is 0x28150C1F.
    EXPECT_EQ(last.ulData1, 0x20000000u | (2069u << 16) | (12u << 8) | 31u);
    EXPECT_EQ(last.ulData2, 30u);

    // One day later is 2070-01-01, the first date that is not packed; the entry must stay as it
    // was, byte for byte.
    const ZYBBOXENTRY in2070 = DayNumberEntry(36525);
    ZYBBOXENTRY kept = in2070;
    zys::DaysToPackedDate(kept, today);
    EXPECT_EQ(std::memcmp(&kept, &in2070, sizeof(kept)), 0);
}

TEST(DaysToPackedDate, LeavesEntriesNotInDayNumberForm) {
    ZYBBOXENTRY without_flag = DayNumberEntry(100);
    without_flag.flCtrl = 0x103;
    ZYBBOXENTRY wrong_low_byte = DayNumberEntry(100);
    wrong_low_byte.ulData2 = 0xFE;
    ZYBBOXENTRY wrong_high_half = DayNumberEntry(100);
    wrong_high_half.ulData1 = 0x12340064;
    // Each variant breaks just one of the three marks of the day-number form, which shows that all
    // three are required.
    for (ZYBBOXENTRY entry : {without_flag, wrong_low_byte, wrong_high_half}) {
        const ZYBBOXENTRY before = entry;
        zys::DaysToPackedDate(entry, 0);
        EXPECT_EQ(std::memcmp(&entry, &before, sizeof(entry)), 0);
    }
}

TEST(DateToDays, TurnsPackedDatesIntoDayNumbersAndMarksInvalidOnes) {
    ZYBBOXENTRY entry{};
    entry.flCtrl = 0x4105;
    entry.ulData1 = zys::PackDate({2000, 2, 2, 29});
    entry.ulData2 = 17;
    zys::DateToDays(entry);
    EXPECT_EQ(entry.flCtrl, 0x2105u);
    EXPECT_EQ(entry.ulData1, 0xFFFF0000u + 11016u);
    EXPECT_EQ(entry.ulData2, 0xFFu);

    entry.flCtrl = 0x4105;
    // The weekday comes before the day in the initializer, so this is 2001-02-29. The error value
    // takes the place of the whole ulData1, not just its low half.
    entry.ulData1 = zys::PackDate({2001, 2, 4, 29});
    zys::DateToDays(entry);
    EXPECT_EQ(entry.ulData1, 0xFFFFFFFDu);
}

TEST(DaysLeft, CountsToTheDateAndMarksPassedDates) {
    const uint32_t date = zys::DaysSince1970(2027, 12, 31);
    ZYBBOXENTRY entry{};
    entry.flCtrl = 0x4100;
    entry.ulData1 = zys::PackDate({2027, 12, 5, 31});
    EXPECT_TRUE(zys::DaysLeft(entry, date - 365));
    EXPECT_EQ(entry.ulData2, 365u);
    EXPECT_TRUE(zys::DaysLeft(entry, date));
    EXPECT_EQ(entry.ulData2, 0u);
    EXPECT_TRUE(zys::DaysLeft(entry, date + 1));
    EXPECT_EQ(entry.ulData2, 0xFFFFu);

    // February 30 has no day number, so the call returns false and the earlier count of 7
    // survives. A passed date is different: it returns true and stores 0xFFFF.
    entry.ulData1 = zys::PackDate({2027, 2, 0, 30});
    entry.ulData2 = 7;
    EXPECT_FALSE(zys::DaysLeft(entry, 0));
    EXPECT_EQ(entry.ulData2, 7u);
}

TEST(Today, IsAValidDayNumber) {
    const uint32_t today = zys::Today();
    EXPECT_TRUE(zys::DaysToDate(today).has_value());
    EXPECT_GT(today, zys::DaysSince1970(2020, 1, 1));
}

TEST(ExpiryText, WeekdayColonDateAndDaysLeft) {
    struct Case {
        uint32_t day_of_week;
        uint32_t left;
        const char* expected;
    };
    const Case cases[] = {
        {5, 365, "Fr:27Dec31/365"},  {5, 0xFFFF, "Fr:27Dec31/---"}, {5, 999, "Fr:27Dec31/999"},
        {5, 1000, "Fr27Dec31/1000"}, {0, 0, "Su:27Dec31/0"},        {6, 65534, "Sa27Dec31/65534"},
        {7, 3, "??:27Dec31/3"},      {15, 3, "??:27Dec31/3"},
    };
    for (const Case& c : cases) {
        ZYBBOXENTRY entry{};
        entry.flCtrl = 0x4100;
        entry.ulData1 = zys::PackDate({2027, 12, c.day_of_week, 31});
        entry.ulData2 = c.left;
        EXPECT_EQ(zys::ExpiryText(entry), c.expected);
    }
}

TEST(ExpiryText, DayNumberFormShowsTheDateOfItsDayNumber) {
    const uint32_t today = zys::Today();
    const uint32_t late = zys::DaysSince1970(2075, 6, 30);  // a Sunday
    const struct {
        uint32_t day;
        std::string expected;
    } cases[] = {
        {zys::DaysSince1970(2001, 1, 1), "Mo:01Jan01/---"},
        {late, "Su75Jun30/" + std::to_string(late - today)},
        {today, "" /* compared with the packed form below */},
        {47482, "day 47482"},  // 2100-01-01: past the calendar of day numbers
        {0xFFFD, "day 65533"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        ZYBBOXENTRY entry{0x2100, 10, 0, 0xFFFF0000 + c.day, 0xFF};
        // Today's text changes daily, so it is compared with the text of the same entry after
        // packing. With 0 days left the colon must be present.
        if (c.expected.empty()) {
            ZYBBOXENTRY packed = entry;
            zys::DaysToPackedDate(packed);
            ASSERT_EQ(packed.flCtrl, 0x4100u);
            EXPECT_EQ(zys::ExpiryText(entry), zys::ExpiryText(packed));
            EXPECT_EQ(zys::ExpiryText(entry).substr(2, 1), ":");
        } else {
            EXPECT_EQ(zys::ExpiryText(entry), c.expected);
        }
    }
}

TEST(ExpiryText, InvalidCalendarDateRaises1313) {
    ZYBBOXENTRY entry{};
    // flCtrl stays zero here, so an entry without the day-number flag is read as a packed date.
    // The date in the message has no leading zeros.
    entry.ulData1 = zys::PackDate({2023, 2, 3, 29});
    try {
        zys::ExpiryText(entry);
        FAIL() << "no exception";
    } catch (const mvb::Exception& e) {
        EXPECT_EQ(e.GetCode(), 1313);
        EXPECT_EQ(e.GetArgument(1), "2023-2-29");
    }
}

}  // namespace
