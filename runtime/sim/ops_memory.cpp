// The simulator's memory blocks: allocated, written, read and freed through handles.

#include "runtime/sim/simulator_core.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zyrt::sim {
namespace {

constexpr uint32_t kMaxMemoryBlock = 1u << 20;

}  // namespace

uint32_t Simulator::ZybAllocMem(uint32_t a1, uint32_t) {
    return impl_->Read<uint32_t>([&](const SimState&) {
        if (a1 == 0)
            throw SimError{kErrInvalidParameter};
        if (a1 > kMaxMemoryBlock)
            throw SimError{kErrOutOfMemory};
        return impl_->handles.Add(MemoryHandle{std::vector<uint8_t>(a1)});
    });
}

uint32_t Simulator::ZybFreeMem(uint32_t a1) {
    return impl_->Read<uint32_t>([&](const SimState&) {
        impl_->handles.Memory(a1);
        impl_->handles.Erase(a1);
        return 1u;
    });
}

int32_t Simulator::ZybWriteMem(uint32_t h, const void* buffer, uint32_t count) {
    return impl_->Read<int32_t>([&](const SimState&) {
        MemoryHandle& memory = impl_->handles.Memory(h);
        if (buffer == nullptr && count != 0)
            throw SimError{kErrInvalidParameter};
        const size_t n = std::min<size_t>(count, memory.bytes.size());
        if (n != 0)
            std::memcpy(memory.bytes.data(), buffer, n);
        return static_cast<int32_t>(n);
    });
}

int32_t Simulator::ZybReadMem(uint32_t h, void* buffer, uint32_t count) {
    return impl_->Read<int32_t>([&](const SimState&) {
        const MemoryHandle& memory = impl_->handles.Memory(h);
        if (buffer == nullptr && count != 0)
            throw SimError{kErrInvalidParameter};
        const size_t n = std::min<size_t>(count, memory.bytes.size());
        if (n != 0)
            std::memcpy(buffer, memory.bytes.data(), n);
        return static_cast<int32_t>(n);
    });
}

}  // namespace zyrt::sim
