#pragma once

// The system's re-entrant lock: a CRITICAL_SECTION on Windows, a recursive mutex elsewhere.
// The thread that holds it may enter it again; each Enter needs its Leave.

namespace mvb::platform {

class RecursiveLock {
  public:
    RecursiveLock();
    ~RecursiveLock();
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void Enter() noexcept;
    void Leave() noexcept;

  private:
    void* native_;  // the system's lock object, owned
};

}  // namespace mvb::platform
