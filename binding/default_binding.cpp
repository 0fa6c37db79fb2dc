#include "binding/default_binding.h"

#include <utility>

#include "extension/remote_extension.h"
#include "runtime/runtime.h"

namespace mvbinding {

void ComposeDefaultBinding() noexcept {
    try {
        zyrt::SetDefaultExtension(zys::EngineExtension());
    } catch (...) {
        // No memory for the extension object: the simulator serves the box operations only.
    }
}

std::unique_ptr<zyrt::sim::Simulator> MakeSimulator(zyrt::sim::SimState state) {
    return std::make_unique<zyrt::sim::Simulator>(std::move(state), zys::EngineExtension());
}

std::unique_ptr<zyrt::sim::Simulator> MakeSimulator(const std::string& statePath) {
    return std::make_unique<zyrt::sim::Simulator>(statePath, zys::EngineExtension());
}

}  // namespace mvbinding
