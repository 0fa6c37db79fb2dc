// The process-wide binding chosen at the first call: MAVUKEY_RUNTIME, else the simulator on
// MAVUKEY_SIM_FILE, else on the default set. Each case runs in a child process, whose first
// runtime call makes the choice (a death-test child: forked on Linux, the test program started
// anew on Windows).

#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/runtime.h"
#include "runtime/sim/state_file.h"
#include "sim_test_util.h"

namespace zyrt {
namespace {

// Runs body in a child process, which exits with 0 when body returns true.
#define EXPECT_IN_CHILD(body) \
    EXPECT_EXIT(std::_Exit((body)() ? 0 : 1), ::testing::ExitedWithCode(0), "")

TEST(BindingDeathTest, RuntimeLibraryNamedByTheEnvironment) {
    EXPECT_IN_CHILD(([] {
        mvtest::SetEnv("MAVUKEY_RUNTIME", MAVUKEY_TEST_RUNTIME_LIB);
        return ZybGetVersion2(1) == 0x10001u && ZybListPort2(1, 0x100, "USB", nullptr, 0) == 0 &&
               ZybGetLastError() == kErrNotSupported;
    }));
}

TEST(BindingDeathTest, SimulatorOnTheStateFileOrOnTheDefaultSet) {
    sim::test::TempDir dir;
    const std::string path = dir.File("boxes.json");
    sim::SimState state = sim::DefaultState();
    state.ports.resize(1);
    state.ports[0].boxes.resize(1);
    sim::StateFile::Replace(path, state);
    EXPECT_IN_CHILD(([&] {
        mvtest::UnsetEnv("MAVUKEY_RUNTIME");
        mvtest::SetEnv("MAVUKEY_SIM_FILE", path.c_str());
        return ZybListPort2(1, 0x100, "USB", nullptr, 0) == 16u &&
               ZybListPort2(1, 0x100, "LPT1", nullptr, 0) == 0 &&
               ZybGetLastError() == kErrPortNotFound;
    }));
    EXPECT_IN_CHILD(([] {
        mvtest::UnsetEnv("MAVUKEY_RUNTIME");
        mvtest::UnsetEnv("MAVUKEY_SIM_FILE");
        return ZybListPort2(1, 0x100, "USB", nullptr, 0) == 24u &&
               ZybListPort2(1, 0x100, "LPT1", nullptr, 0) == 16u;
    }));
}

}  // namespace
}  // namespace zyrt
