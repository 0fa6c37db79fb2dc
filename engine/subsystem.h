// zys::SubSystem: a subsystem handle of the box runtime with two descriptive texts. Handle 1
// is the local subsystem: it needs no opening and is never queried or released.
//
// A subsystem belongs to the flow that created it: one thread, no locks.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/exception.h"

namespace zys {

class Box;

class SubSystem {
  public:
    static constexpr uint32_t kLocalHandle = 1;
    static constexpr uint64_t kOpen = 0x1;

    // Takes `handle` as open; both texts start empty.
    explicit SubSystem(uint32_t handle);
    SubSystem(const SubSystem&) = delete;
    SubSystem& operator=(const SubSystem&) = delete;
    // Closes an open subsystem, swallowing any failure.
    virtual ~SubSystem();

    // A new, detached box owned by the caller.
    virtual std::unique_ptr<Box> CreateBox();
    // The file name, without folder and extension, of the library's module file (the
    // registered start-up's module, else the host executable).
    virtual Text GetModuleName();
    virtual void Reserved();

    // Re-reads the server name and the second description text from the runtime. The local
    // subsystem makes no runtime call and keeps both texts empty.
    // Throws zys::Exception (ThrowRuntimeError) when a query fails.
    void Refresh();
    // Releases the handle (not the local one), empties both texts and clears the state.
    // Throws zys::Exception when the runtime refuses the release; the subsystem then stays
    // open.
    void Close();

    uint32_t GetHandle() const { return handle_; }
    uint64_t GetState() const { return state_; }
    bool IsOpen() const { return (state_ & kOpen) != 0; }
    const Text& GetServerName() const { return server_name_; }
    const Text& GetDescription() const { return description_; }

  private:
    uint64_t state_ = kOpen;
    uint32_t handle_;
    Text server_name_;
    Text description_;
};

}  // namespace zys
