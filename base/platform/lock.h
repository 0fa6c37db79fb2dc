#pragma once

// A mutual-exclusion lock that is constant-initialised, so that an object with static storage
// duration can hold one and be used before (and after) dynamic initialisation: the JNI
// class caches are filled from any thread at any time after the library is loaded.
//
// std::mutex has a constant constructor with glibc but not with every C++ runtime (mingw-w64's
// wraps a lazily created pthread mutex); on Windows the lock is a slim reader/writer lock,
// whose initial state is all zero.

#if !defined(_WIN32)
#include <mutex>
#endif

namespace mvb::platform {

class StaticLock {
  public:
    constexpr StaticLock() noexcept = default;
    StaticLock(const StaticLock&) = delete;
    StaticLock& operator=(const StaticLock&) = delete;

#if defined(_WIN32)
    void lock() noexcept;
    void unlock() noexcept;

  private:
    void* state_ = nullptr;  // the slim lock's one pointer-sized word
#else
    void lock() noexcept {
        mutex_.lock();
    }
    void unlock() noexcept {
        mutex_.unlock();
    }

  private:
    std::mutex mutex_;
#endif
};

}  // namespace mvb::platform
