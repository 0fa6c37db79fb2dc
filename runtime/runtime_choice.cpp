#include "runtime/runtime_choice.h"

#include <cstdlib>

#include "base/platform/process.h"

namespace zyrt {
namespace {

// The value of the first source that sets one (non-empty), with the source's name.
struct Picked {
    std::string value;
    std::string source;
};

Picked Pick(const std::optional<std::string>& host, const char* hostName,
            const std::optional<std::string>& environment, const char* environmentName) {
    if (host && !host->empty())
        return {*host, hostName};
    if (environment && !environment->empty())
        return {*environment, environmentName};
    return {};
}

std::optional<std::string> Environment(const char* name) {
    // Read whole on every system (UTF-16 on Windows), so that any character names its file.
    return mvb::platform::EnvironmentValue(name);
}

}  // namespace

RuntimeChoice ResolveRuntimeChoice(const RuntimeSettings& host, const RuntimeSettings& environment,
                                   const std::string& environmentExt) {
    RuntimeChoice choice;
    const Picked runtime =
        Pick(host.runtime, "com.mavu.runtime", environment.runtime, "MAVUKEY_RUNTIME");
    const Picked simFile =
        Pick(host.simFile, "com.mavu.simfile", environment.simFile, "MAVUKEY_SIM_FILE");
    if (!runtime.value.empty() && runtime.value != kSimulatorName) {
        choice.kind = RuntimeChoice::Kind::kLibrary;
        choice.library = runtime.value;
        choice.extLibrary = environmentExt;
        choice.chosen = true;
        choice.runtimeSource = runtime.source;
        return choice;
    }
    choice.kind = RuntimeChoice::Kind::kSimulator;
    choice.simFile = simFile.value;
    choice.simFileSource = simFile.source;
    choice.runtimeSource = runtime.source;
    choice.chosen = !runtime.value.empty() || !simFile.value.empty();
    return choice;
}

RuntimeSettings EnvironmentRuntimeSettings() {
    return {Environment("MAVUKEY_RUNTIME"), Environment("MAVUKEY_SIM_FILE")};
}

std::string UnchosenSimulatorNotice() {
    return "mavukey runtime: no box runtime chosen (MAVUKEY_RUNTIME or the property "
           "com.mavu.runtime): the built-in box simulator serves, with its default boxes; set "
           "either to \"simulator\" to use it without this line, or to a box runtime library";
}

}  // namespace zyrt
