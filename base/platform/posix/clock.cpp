#include "base/platform/clock.h"

#include <time.h>

#include <mutex>

namespace mvb::platform {

namespace {

class ProcessTimeZone : public TimeZoneRules {
  public:
    std::int32_t StandardOffsetMinutes() override {
        std::lock_guard<std::mutex> guard(lock_);
        tzset();
        // `timezone` is the standard offset in seconds west of UTC.
        return static_cast<std::int32_t>(-(::timezone / 60));
    }
    bool IsDaylightSaving(std::int64_t utcSeconds) override {
        const time_t moment = static_cast<time_t>(utcSeconds);
        struct tm local {};
        return localtime_r(&moment, &local) != nullptr && local.tm_isdst > 0;
    }

  private:
    std::mutex lock_;
};

TimeZoneRules* gRules = nullptr;

ProcessTimeZone& TheProcessTimeZone() {
    static ProcessTimeZone* zone = new ProcessTimeZone;
    return *zone;
}

}  // namespace

TimeZoneRules& GetTimeZoneRules() {
    return gRules != nullptr ? *gRules : TheProcessTimeZone();
}

TimeZoneRules* SetTimeZoneRules(TimeZoneRules* rules) {
    TimeZoneRules* previous = &GetTimeZoneRules();
    gRules = rules;
    return previous;
}

void CurrentUtcTime(std::int64_t& seconds, std::uint32_t& milliseconds) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    seconds = now.tv_sec;
    milliseconds = static_cast<std::uint32_t>(now.tv_nsec / 1000000);
}

CalendarDate CurrentLocalDate() {
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) == nullptr) {
        return {};
    }
    return {local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
            static_cast<unsigned>(local.tm_mday)};
}

// CLOCK_MONOTONIC_COARSE is read from the vDSO's data page: no system call, no time counter.
std::uint64_t CoarseMilliseconds() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

std::uint32_t CoarseClockStepMilliseconds() {
    struct timespec step {};
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &step) != 0)
        return 4;
    const auto ms = static_cast<std::uint64_t>(step.tv_sec) * 1000 +
                    static_cast<std::uint64_t>((step.tv_nsec + 999999) / 1000000);
    return static_cast<std::uint32_t>(ms < 1 ? 1 : ms);
}

}  // namespace mvb::platform
