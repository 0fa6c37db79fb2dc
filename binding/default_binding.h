// The process's composition: the default runtime binding that the JNI library and the mavukey
// tool use, made of the layers below (runtime/runtime.h: the runtime chosen, the simulator;
// extension/: the engine-served extension operations). Nothing below this folder names it.
#pragma once

#include <memory>
#include <string>

#include "runtime/sim/simulator.h"
#include "runtime/sim/state.h"

namespace mvbinding {

// Makes the default binding's simulator serve the extension operations with the engine. Call
// once at start, before the first runtime call (the JNI library when it is loaded, the tool
// in main); a later call changes nothing. Never throws (without memory for it the simulator's
// extension operations stay unsupported).
void ComposeDefaultBinding() noexcept;

// A simulator on a state in memory or on a state file, serving the extension operations on
// its own boxes with the engine (what the default binding makes, for tests and benchmarks).
std::unique_ptr<zyrt::sim::Simulator> MakeSimulator(zyrt::sim::SimState state);
std::unique_ptr<zyrt::sim::Simulator> MakeSimulator(const std::string& statePath);

}  // namespace mvbinding
