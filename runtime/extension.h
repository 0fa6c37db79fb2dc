#pragma once

// The extension runtime's operations (zyext64: remote context and update) served on top of a
// box runtime, for a binding that has no extension of its own: a simulator is given one when
// it is made (none: its extension operations fail with 9, not supported). The engine's
// implementation lives above the engine (extension/engine_extension.h); this layer only
// names the seam.
//
// Each operation acts on the boxes of `boxes`, the binding that serves it, and reports its
// failures as that binding's extension last error. The contracts are those of the Zyx*
// operations of runtime/runtime.h. Implementations must be thread-safe and must not throw.

#include <cstdint>

#include "runtime/records.h"

namespace zyrt {

class Runtime;

class Extension {
  public:
    virtual ~Extension() = default;

    virtual uint32_t GetRemoteContext(Runtime& boxes, const char* text, uint32_t a, uint32_t b,
                                      uint8_t c, uint8_t d, char* file) const = 0;
    virtual uint32_t SetRemoteUpdate(Runtime& boxes, const char* file, uint32_t mode) const = 0;
    virtual uint32_t GetRemoteContext2(Runtime& boxes, ZYXCONTEXTREQUEST* request,
                                       ZYXTRANSFERRESULT* result) const = 0;
    virtual uint32_t SetRemoteUpdate2(Runtime& boxes, ZYXUPDATEREQUEST* request,
                                      ZYXTRANSFERRESULT* result) const = 0;
};

}  // namespace zyrt
