#include "runtime/sim/simulator.h"

#include <utility>

#include "runtime/runtime_ops.h"

namespace zyrt::sim {
namespace {

thread_local uint32_t t_lastError = 0;
thread_local uint32_t t_extLastError = 0;

// Placeholder until the simulator lands: every operation fails with kErrNotSupported.
class StubSimulator final : public Runtime {
  public:
    uint32_t ZybGetLastError() override { return t_lastError; }
    uint32_t ZybSetLastError(uint32_t code) override { return std::exchange(t_lastError, code); }
    uint32_t ZyxGetLastError() override { return t_extLastError; }
    uint32_t ZyxSetLastError(uint32_t code) override { return std::exchange(t_extLastError, code); }
#define ZYRT_STUB(R, name, params, args) \
    R name params override {             \
        [](auto&&...) {} args;           \
        t_lastError = kErrNotSupported;  \
        return 0;                        \
    }
    ZYRT_ZYB_OPERATIONS(ZYRT_STUB)
#undef ZYRT_STUB
#define ZYRT_STUB(R, name, params, args)   \
    R name params override {               \
        [](auto&&...) {} args;             \
        t_extLastError = kErrNotSupported; \
        return 0;                          \
    }
    ZYRT_ZYX_OPERATIONS(ZYRT_STUB)
#undef ZYRT_STUB
};

}  // namespace

std::unique_ptr<Runtime> MakeDefaultSimulator() {
    return std::make_unique<StubSimulator>();
}

}  // namespace zyrt::sim
