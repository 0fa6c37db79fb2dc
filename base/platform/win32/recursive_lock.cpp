/*
 * A lock that its holding thread may enter again, built on a heap-allocated CRITICAL_SECTION
 * behind an untyped pointer; each Enter needs its own Leave from that thread.
 */
#include "base/platform/recursive_lock.h"

#include <windows.h>

namespace mvb::platform {

RecursiveLock::RecursiveLock() : native_(new CRITICAL_SECTION) {
    InitializeCriticalSection(static_cast<CRITICAL_SECTION*>(native_));
}

RecursiveLock::~RecursiveLock() {
    DeleteCriticalSection(static_cast<CRITICAL_SECTION*>(native_));
    delete static_cast<CRITICAL_SECTION*>(native_);
}

void RecursiveLock::Enter() noexcept {
    EnterCriticalSection(static_cast<CRITICAL_SECTION*>(native_));
}

void RecursiveLock::Leave() noexcept {
    LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(native_));
}

}  // namespace mvb::platform
