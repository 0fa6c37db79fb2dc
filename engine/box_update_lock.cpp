#include "engine/box_update_lock.h"

#include <array>
#include <cstdint>

namespace zys {

std::mutex& BoxUpdateLock::StripeOf(const ZYBSERIAL& serial) {
    static std::array<std::mutex, kStripes> stripes;
    std::uint64_t key =
        (std::uint64_t{serial.ulSerial} << 16 | serial.usMask) * 0x9E3779B97F4A7C15ull;
    return stripes[static_cast<std::size_t>(key >> 56) % kStripes];
}

BoxUpdateLock::BoxUpdateLock(const ZYBSERIAL& serial) : hold_(StripeOf(serial)) {}

}  // namespace zys
