#include "runtime/sim/handles.h"

#include <utility>

#include "runtime/runtime.h"
#include "runtime/sim/box_model.h"

namespace zyrt::sim {

uint32_t HandleTable::Add(Handle handle) {
    if (handles_.size() >= kMaxHandles)
        throw SimError{kErrOutOfMemory};
    while (nextHandle_ <= kLocalSubsystem || nextHandle_ > 0x7FFFFFFF ||
           handles_.count(nextHandle_) != 0)
        nextHandle_ = nextHandle_ > 0x7FFFFFFF ? 2 : nextHandle_ + 1;
    const uint32_t h = nextHandle_++;
    handles_.emplace(h, std::move(handle));
    return h;
}

Handle* HandleTable::Find(uint32_t h) {
    auto it = handles_.find(h);
    return it == handles_.end() ? nullptr : &it->second;
}

SubsystemHandle HandleTable::Subsystem(uint32_t h) const {
    if (h == kLocalSubsystem)
        return {};
    auto it = handles_.find(h);
    if (it == handles_.end() || !std::holds_alternative<SubsystemHandle>(it->second))
        throw SimError{kErrInvalidHandle};
    return std::get<SubsystemHandle>(it->second);
}

EntryHandle& HandleTable::Entry(uint32_t h) {
    auto it = handles_.find(h);
    if (it == handles_.end() || !std::holds_alternative<EntryHandle>(it->second))
        throw SimError{kErrInvalidHandle};
    return std::get<EntryHandle>(it->second);
}

MemoryHandle& HandleTable::Memory(uint32_t h) {
    auto it = handles_.find(h);
    if (it == handles_.end() || !std::holds_alternative<MemoryHandle>(it->second))
        throw SimError{kErrInvalidHandle};
    return std::get<MemoryHandle>(it->second);
}

}  // namespace zyrt::sim
