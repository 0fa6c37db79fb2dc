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

// The box's lock first, then the batch: a caller waiting for the box holds no batch that
// others wait for.
BoxUpdateLock::BoxUpdateLock(const ZYBSERIAL& serial)
    : hold_(StripeOf(serial)), runtime_(zyrt::CurrentBinding()) {
    runtime_.BeginBatch();
}

BoxUpdateLock::~BoxUpdateLock() {
    if (open_)
        runtime_.EndBatch(false);
}

bool BoxUpdateLock::Keep() {
    open_ = false;
    return runtime_.EndBatch(true);
}

}  // namespace zys
