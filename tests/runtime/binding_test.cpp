// The process-wide binding chosen at the first call: MAVUKEY_RUNTIME, else the simulator on
// MAVUKEY_SIM_FILE, else on the default set. Each case runs in a child process, whose first
// runtime call makes the choice.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "runtime/runtime.h"
#include "runtime/sim/state_file.h"
#include "sim_test_util.h"

namespace zyrt {
namespace {

template <typename F>
bool InChild(F body) {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Binding, RuntimeLibraryNamedByTheEnvironment) {
    EXPECT_TRUE(InChild([] {
        setenv("MAVUKEY_RUNTIME", MAVUKEY_TEST_RUNTIME_LIB, 1);
        return ZybGetVersion2(1) == 0x10001u && ZybListPort2(1, 0x100, "USB", nullptr, 0) == 0 &&
               ZybGetLastError() == kErrNotSupported;
    }));
}

TEST(Binding, SimulatorOnTheStateFileOrOnTheDefaultSet) {
    sim::test::TempDir dir;
    const std::string path = dir.File("boxes.json");
    sim::SimState state = sim::DefaultState();
    state.ports.resize(1);
    state.ports[0].boxes.resize(1);
    sim::StateFile::Replace(path, state);
    EXPECT_TRUE(InChild([&] {
        unsetenv("MAVUKEY_RUNTIME");
        setenv("MAVUKEY_SIM_FILE", path.c_str(), 1);
        return ZybListPort2(1, 0x100, "USB", nullptr, 0) == 16u &&
               ZybListPort2(1, 0x100, "LPT1", nullptr, 0) == 0 &&
               ZybGetLastError() == kErrPortNotFound;
    }));
    EXPECT_TRUE(InChild([] {
        unsetenv("MAVUKEY_RUNTIME");
        unsetenv("MAVUKEY_SIM_FILE");
        return ZybListPort2(1, 0x100, "USB", nullptr, 0) == 24u &&
               ZybListPort2(1, 0x100, "LPT1", nullptr, 0) == 16u;
    }));
}

}  // namespace
}  // namespace zyrt
