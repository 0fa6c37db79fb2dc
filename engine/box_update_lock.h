#pragma once

// One update of one box at a time within the process, made as one change. Applying an update
// to a box is several runtime calls: the counter is checked, the section's commands are
// programmed, the box is verified. Two callers applying the same update to the same box at
// once would both see the counter the section requires and both count the box as updated,
// while the section took effect once; so each caller holds the box's lock from the check to
// the verification.
//
// The lock is per box serial record, in this process only: another process applying an update
// to the same box at the same time is not held back (a box runtime serialises its own calls,
// not a caller's sequence of them).
//
// For the same span the calls are one batch of the runtime (zyrt::Runtime::BeginBatch): a
// runtime that can (the simulator) makes their changes at the end as one, all or nothing.
// Keep() ends the batch making them, and only a kept update counts the box as updated; any
// other end of the scope (a failure, an exception) drops them.

#include <cstddef>
#include <mutex>

#include "runtime/records.h"
#include "runtime/runtime.h"

namespace zys {

class BoxUpdateLock {
  public:
    explicit BoxUpdateLock(const ZYBSERIAL& serial);
    ~BoxUpdateLock();
    BoxUpdateLock(const BoxUpdateLock&) = delete;
    BoxUpdateLock& operator=(const BoxUpdateLock&) = delete;

    // Ends the batch making its changes; false (the runtime's last error set) when they could
    // not be made, and then none of them took effect.
    bool Keep();

  private:
    // Boxes share a fixed set of locks by their serial record: a caller holds one at a time,
    // so sharing one can delay another box's update but never deadlock.
    static constexpr std::size_t kStripes = 256;
    static std::mutex& StripeOf(const ZYBSERIAL& serial);
    std::lock_guard<std::mutex> hold_;
    zyrt::Runtime& runtime_;  // the binding the batch was opened on
    bool open_ = true;
};

}  // namespace zys
