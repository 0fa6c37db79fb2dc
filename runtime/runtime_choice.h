#pragma once

// Which box runtime serves the process when no binding is installed, and on which state.
//
// Two sources, each value taken from the first that sets it (a set but empty value counts as
// not set):
// 1. the host's settings, handed over before the first runtime call: the Java system
//    properties com.mavu.runtime, com.mavu.simfile and com.mavu.simsync, read when the JVM
//    loads the library;
// 2. the environment: MAVUKEY_RUNTIME, MAVUKEY_SIM_FILE, MAVUKEY_SIM_SYNC (and
//    MAVUKEY_RUNTIME_EXT, the
//    extension runtime's library, which has no property).
// The runtime value is the word "simulator" (the built-in box simulator) or the path of a box
// runtime library. Naming the simulator, or naming a state file, chooses the simulator
// explicitly; with no choice at all the simulator serves too, and one line on standard error
// says so (once per process), so that a deployed program never drives simulated boxes
// unnoticed.

#include <optional>
#include <string>

namespace zyrt {

struct RuntimeSettings {
    std::optional<std::string> runtime;       // "simulator" or a library path
    std::optional<std::string> simFile;       // the simulator's state file
    std::optional<std::string> simSync = {};  // when its changes are synced: "full", "normal"
};

struct RuntimeChoice {
    enum class Kind { kSimulator, kLibrary };
    Kind kind = Kind::kSimulator;
    std::string library;        // kLibrary: the runtime library
    std::string extLibrary;     // kLibrary: the extension runtime's library ("" = the same)
    std::string simFile;        // kSimulator: the state file ("" = the built-in default box set)
    std::string simSync;        // kSimulator: the state file's durability ("" = full)
    std::string simSyncSource;  // where it came from
    bool chosen = false;        // false: nothing chose the runtime (the simulator by default)
    std::string runtimeSource;  // where the runtime came from: "com.mavu.runtime", ...
    std::string simFileSource;  // where the state file came from
};

// The word that names the built-in simulator.
inline constexpr const char* kSimulatorName = "simulator";

// The choice that host settings and environment make (the rules above).
RuntimeChoice ResolveRuntimeChoice(const RuntimeSettings& host, const RuntimeSettings& environment,
                                   const std::string& environmentExt);

// Hands the host's settings over. Effective only before the choice is decided (the first
// runtime call without an installed binding, or DecidedRuntimeChoice); returns false when that
// has happened already.
bool SetHostRuntimeSettings(const RuntimeSettings& settings);

// The choice that serves this process when no binding is installed: resolved once, at the
// first call of this function or of a runtime operation, from the host's settings and the
// environment as they are then, and kept for the life of the process (SetHostRuntimeSettings
// has no effect afterwards). Every reader (the default binding, the bridge's report to the Java
// loader, the mavukey tool) takes it from here instead of resolving the settings again.
const RuntimeChoice& DecidedRuntimeChoice();

// Empty when the decided runtime can serve; else why not, in one line. For a runtime library
// this loads it (the default binding is made, as by the first operation): a library that
// cannot be loaded gives the system's reason, and a value that only differs from "simulator"
// in case says so. For the simulator, nothing is loaded and the answer is empty.
std::string DecidedRuntimeProblem();

// The environment's settings (MAVUKEY_RUNTIME, MAVUKEY_SIM_FILE, MAVUKEY_SIM_SYNC) as the
// process has them now.
RuntimeSettings EnvironmentRuntimeSettings();

// The line printed when nothing was chosen and the simulator serves.
std::string UnchosenSimulatorNotice();

}  // namespace zyrt
