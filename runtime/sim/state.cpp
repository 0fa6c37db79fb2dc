// The state's dates: day numbers, the calendar (base/date_time's) and the "YYYY-MM-DD" form.

#include "runtime/sim/state.h"

#include <cctype>
#include <cstdio>

#include "base/date_time.h"

namespace zyrt::sim {

uint32_t DayFromCivil(int year, unsigned month, unsigned day) {
    return static_cast<uint32_t>(mvb::DaysFromCivil(year, month, day));
}

void CivilFromDay(uint32_t dayNumber, int& year, unsigned& month, unsigned& day) {
    const mvb::Civil civil = mvb::CivilFromDays(dayNumber);
    year = static_cast<int>(civil.year);
    month = civil.month;
    day = civil.day;
}

bool ParseDate(const std::string& text, uint32_t& dayNumber) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    const int year = std::stoi(text.substr(0, 4));
    const unsigned month = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
    const unsigned day = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
    if (year < 1970 || month < 1 || month > 12 || day < 1)
        return false;
    static const unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > lengths[month - 1] + (month == 2 && leap))
        return false;
    const uint32_t n = DayFromCivil(year, month, day);
    if (n > 0xFFFC)
        return false;  // the box keeps 16 bits; 0xFFFD-0xFFFF mark invalid dates
    dayNumber = n;
    return true;
}

std::string FormatDate(uint32_t dayNumber) {
    int year;
    unsigned month, day;
    CivilFromDay(dayNumber, year, month, day);
    // Room for any int year and unsigned month and day, though a day number gives at most
    // five-digit years and two-digit months and days.
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", year, month, day);
    return text;
}

}  // namespace zyrt::sim
