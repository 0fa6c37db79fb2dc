#pragma once

// The library's one module object and its handle registry.
//
// MavuKJniModule is the mvb::Module of libmavuKJni64 (module code "MV", name "mavuKJni64").
// The loader notifications reach it through the library entry object defined beside it:
// attach creates the base library's auto-init instances and then runs Init, which creates the
// empty handle registry; detach runs Exit, which closes and releases what the registry holds.
// Exit does not run the base Module teardown, so the auto-init instances and singletons stay
// alive until the process ends.
//
// The handle registry maps an unsigned 64-bit key to a pair of runtime handles: the first is
// given to ZybRelease2, the second to ZybClose2. No native enters handles into it (the handles
// of ZybOpen2 and ZybAccess2 are Java's to close), so Exit normally finds it empty; see
// RegisterHandles.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "base/startup.h"

class MavuKJniModule : public mvb::Module {
  public:
    MavuKJniModule();
    ~MavuKJniModule() override;

    // Creates an empty handle registry (replacing none) and returns true.
    bool Init() override;
    // Without a registry (Init never ran, or Exit already ran) returns false and calls
    // nothing. Otherwise, in ascending key order, calls ZybClose2 with each pair's second
    // handle and then ZybRelease2 with its first (results ignored), frees the registry and
    // returns true.
    bool Exit() override;

    // Enters a pair under key (replacing a pair of the same key). False when there is no
    // registry. Kept for embedders that want a handle closed at unload; the natives do not use
    // it.
    bool RegisterHandles(uint64_t key, uint32_t release_handle, uint32_t close_handle);
    bool HasRegistry() const;
    std::size_t RegisteredCount() const;

  private:
    using Registry = std::map<uint64_t, std::pair<uint32_t, uint32_t>>;
    mutable std::mutex mutex_;
    std::unique_ptr<Registry> registry_;
};

// The library's module object.
MavuKJniModule& TheMavuKJniModule();
