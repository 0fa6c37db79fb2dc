#pragma once

// Helpers shared by the simulator tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/runtime.h"
#include "runtime/sim/simulator.h"
#include "runtime/sim/state.h"
#include "runtime/sim/state_file.h"
#include "test_support.h"

namespace zyrt::sim::test {

// A fresh folder under the build tree's test folder, removed afterwards.
class TempDir : public mvtest::TempFolder {
  public:
    TempDir() : TempFolder(MAVUKEY_TEST_TMP, "sim") {}
};

// The state a state file holds now, its journal's changes included.
inline SimState ReadStateFile(const std::string& path) {
    StateFile file(path);
    SimState state;
    file.Refresh(state);
    return state;
}

// Waits as long as a simulator that read the state file before may take to see an edit made
// outside the library (by hand, by the test).
inline void AfterEditByHand() {
    std::this_thread::sleep_for(StateFile::OutsideChangeWindow());
}

// A simulator installed as the process's binding for the life of the object.
class InstalledSimulator {
  public:
    explicit InstalledSimulator(SimState state) : sim_(std::move(state)), guard_(sim_) {}
    explicit InstalledSimulator(const std::string& path, Durability durability = Durability::kFull)
        : sim_(path, durability), guard_(sim_) {}
    Simulator& operator*() { return sim_; }
    Simulator* operator->() { return &sim_; }

  private:
    Simulator sim_;
    ScopedBinding guard_;
};

inline ZYBSERIAL SerialOf(const SimBox& box) {
    return ZYBSERIAL{box.serial, box.mask, 0};
}

// Reads a box's data and configuration through the runtime interface (port by number).
inline ZYBBOXDATA ReadData(uint32_t port, const ZYBSERIAL& serial) {
    ZYBBOXDATA data{};
    EXPECT_EQ(ZybListBox2(1, 0x108, ZybPortNumberArg(port), &serial, &data, sizeof data), 208)
        << "last error " << ZybGetLastError();
    return data;
}

inline ZYBBOXCONFIG ReadConfig(uint32_t port, const ZYBSERIAL& serial) {
    ZYBBOXCONFIG config{};
    EXPECT_EQ(ZybListBox2(1, 0x118, ZybPortNumberArg(port), &serial, &config, sizeof config), 20)
        << "last error " << ZybGetLastError();
    return config;
}

inline ZYBPROGRAM ProgramRecord(uint32_t ctrl, uint32_t firm, uint32_t user, uint32_t data1,
                                uint32_t data2) {
    ZYBPROGRAM program{};
    program.flCtrl = 0x100;
    program.zybbxe = {ctrl, firm, user, data1, data2};
    return program;
}

// The default set's newer box (port 1, the second box).
inline constexpr ZYBSERIAL kNewerBox{2345678, 8, 0};

// One +1 step of the limit counter of entry 2 of the newer box (100 in the default set).
inline uint32_t StepCounter() {
    ZYBPROGRAM program = ProgramRecord(0x101101, 20, 1, 1, 0);
    return ZybProgram2(1, 0x148, ZybPortNumberArg(1), &kNewerBox, &program);
}

inline uint32_t CounterIn(const SimState& state) {
    return state.ports[0].boxes[1].entries[1].data1;
}

}  // namespace zyrt::sim::test
