#include "base/platform/lock.h"

#include <windows.h>

namespace mvb::platform {

// SRWLOCK is one pointer-sized word whose initial state (SRWLOCK_INIT) is zero.
static_assert(sizeof(SRWLOCK) == sizeof(void*));

void StaticLock::lock() noexcept {
    AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&state_));
}

void StaticLock::unlock() noexcept {
    ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&state_));
}

}  // namespace mvb::platform
