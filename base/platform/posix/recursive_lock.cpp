#include "base/platform/recursive_lock.h"

#include <mutex>

namespace mvb::platform {

RecursiveLock::RecursiveLock() : native_(new std::recursive_mutex) {}

RecursiveLock::~RecursiveLock() {
    delete static_cast<std::recursive_mutex*>(native_);
}

void RecursiveLock::Enter() noexcept {
    static_cast<std::recursive_mutex*>(native_)->lock();
}

void RecursiveLock::Leave() noexcept {
    static_cast<std::recursive_mutex*>(native_)->unlock();
}

}  // namespace mvb::platform
