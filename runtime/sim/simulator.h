#ifndef MAVUKEY_RUNTIME_SIM_SIMULATOR_H
#define MAVUKEY_RUNTIME_SIM_SIMULATOR_H

// The box simulator: a box runtime with simulated ports and boxes.

#include <memory>

#include "runtime/runtime.h"

namespace zyrt::sim {

// The simulator the process uses when no other binding is chosen: on the state file named by
// MAVUKEY_SIM_FILE, else on the built-in default box set kept in memory.
std::unique_ptr<Runtime> MakeDefaultSimulator();

}  // namespace zyrt::sim

#endif  // MAVUKEY_RUNTIME_SIM_SIMULATOR_H
