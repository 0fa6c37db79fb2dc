#include "runtime/runtime.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "runtime/library_runtime.h"
#include "runtime/runtime_ops.h"
#include "runtime/sim/simulator.h"

namespace zyrt {
namespace {

std::atomic<Runtime*> g_installed{nullptr};

// The binding used when none is installed: the library named by MAVUKEY_RUNTIME, else the
// simulator. Chosen once and kept for the life of the process.
Runtime& DefaultBinding() {
    static std::unique_ptr<Runtime> binding = [] {
        const char* path = std::getenv("MAVUKEY_RUNTIME");
        if (path != nullptr && *path != '\0') {
            const char* ext = std::getenv("MAVUKEY_RUNTIME_EXT");
            return MakeLibraryRuntime(path, ext != nullptr ? ext : "");
        }
        return sim::MakeDefaultSimulator();
    }();
    return *binding;
}

// Runs one operation; an exception that escapes a binding becomes a failure with a last error
// instead of crossing the C boundary.
template <typename F>
auto Guarded(F&& call) noexcept -> decltype(call(CurrentBinding())) {
    try {
        return call(CurrentBinding());
    } catch (const std::bad_alloc&) {
        try {
            CurrentBinding().ZybSetLastError(kErrOutOfMemory);
        } catch (...) {
        }
    } catch (...) {
        try {
            CurrentBinding().ZybSetLastError(kErrNotSupported);
        } catch (...) {
        }
    }
    return 0;
}

}  // namespace

Runtime& CurrentBinding() {
    Runtime* installed = g_installed.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : DefaultBinding();
}

Runtime* InstallBinding(Runtime* binding) {
    return g_installed.exchange(binding, std::memory_order_acq_rel);
}

}  // namespace zyrt

#define ZYRT_FORWARD(R, name, params, args)                                    \
    R name params noexcept {                                                   \
        return zyrt::Guarded([&](zyrt::Runtime& rt) { return rt.name args; }); \
    }
ZYRT_ZYB_OPERATIONS(ZYRT_FORWARD)
ZYRT_ZYX_OPERATIONS(ZYRT_FORWARD)
ZYRT_FORWARD(uint32_t, ZybGetLastError, (), ())
ZYRT_FORWARD(uint32_t, ZybSetLastError, (uint32_t code), (code))
ZYRT_FORWARD(uint32_t, ZyxGetLastError, (), ())
ZYRT_FORWARD(uint32_t, ZyxSetLastError, (uint32_t code), (code))
#undef ZYRT_FORWARD
