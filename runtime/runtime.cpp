#include "runtime/runtime.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "base/exception.h"
#include "base/platform/process.h"
#include "runtime/extension.h"
#include "runtime/library_runtime.h"
#include "runtime/runtime_choice.h"
#include "runtime/runtime_ops.h"
#include "runtime/sim/simulator.h"

namespace zyrt {
namespace {

std::atomic<Runtime*> g_installed{nullptr};
thread_local Runtime* t_threadBinding = nullptr;

// The host's settings (SetHostRuntimeSettings), the default extension, and whether the choice
// was decided (after which neither changes).
std::mutex g_choiceMutex;
RuntimeSettings g_hostSettings;
std::shared_ptr<const Extension> g_defaultExtension;
bool g_defaultMade = false;

void PrintDiagnostic(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// Why the default binding cannot serve, set once when it is made ("" = it serves).
std::string g_defaultProblem;

// The binding used when none is installed (runtime/runtime_choice.h): a runtime library, or
// the simulator, as DecidedRuntimeChoice says. Made once and kept for the life of the process.
Runtime& DefaultBinding() {
    static std::unique_ptr<Runtime> binding = [] {
        const RuntimeChoice& choice = DecidedRuntimeChoice();
        // The extension as it was when the choice was decided: SetDefaultExtension is refused
        // from then on.
        std::shared_ptr<const Extension> extension;
        {
            std::lock_guard<std::mutex> lock(g_choiceMutex);
            extension = g_defaultExtension;
        }
        if (choice.kind == RuntimeChoice::Kind::kLibrary)
            return MakeLibraryRuntime(choice.library, choice.extLibrary, &g_defaultProblem);
        if (!choice.chosen)
            PrintDiagnostic(UnchosenSimulatorNotice());
        if (!choice.simFile.empty())
            return std::unique_ptr<Runtime>(std::make_unique<sim::Simulator>(
                choice.simFile, std::move(extension),
                sim::DurabilityOf(choice.simSync, choice.simSyncSource)));
        return std::unique_ptr<Runtime>(
            std::make_unique<sim::Simulator>(sim::DefaultState(), std::move(extension)));
    }();
    return *binding;
}

// Whether two texts are the same but for the case of ASCII letters.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Runs one operation; an exception that escapes a binding becomes a failure with a last error
// instead of crossing the C boundary.
template <typename F>
auto Guarded(F&& call) noexcept -> decltype(call(CurrentBinding())) {
    try {
        return call(CurrentBinding());
    } catch (...) {
        const bool noMemory = mvb::ClassifyCaught().kind == mvb::CaughtFailure::Kind::kNoMemory;
        try {
            CurrentBinding().ZybSetLastError(noMemory ? kErrOutOfMemory : kErrNotSupported);
        } catch (...) {
        }
    }
    return 0;
}

}  // namespace

Runtime& CurrentBinding() {
    if (t_threadBinding != nullptr)
        return *t_threadBinding;
    Runtime* installed = g_installed.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : DefaultBinding();
}

const RuntimeChoice& DecidedRuntimeChoice() {
    static const RuntimeChoice choice = [] {
        RuntimeSettings host;
        {
            std::lock_guard<std::mutex> lock(g_choiceMutex);
            g_defaultMade = true;
            host = g_hostSettings;
        }
        return ResolveRuntimeChoice(
            host, EnvironmentRuntimeSettings(),
            mvb::platform::EnvironmentValue("MAVUKEY_RUNTIME_EXT").value_or(""));
    }();
    return choice;
}

std::string DecidedRuntimeProblem() {
    const RuntimeChoice& choice = DecidedRuntimeChoice();
    if (choice.kind != RuntimeChoice::Kind::kLibrary)
        return {};
    DefaultBinding();
    if (g_defaultProblem.empty())
        return {};
    std::string problem = g_defaultProblem + " (named by " + choice.runtimeSource + ")";
    if (SameIgnoringCase(choice.library, kSimulatorName))
        problem += std::string("; the built-in box simulator is named \"") + kSimulatorName +
                   "\", in lower case";
    return problem;
}

bool SetHostRuntimeSettings(const RuntimeSettings& settings) {
    std::lock_guard<std::mutex> lock(g_choiceMutex);
    if (g_defaultMade)
        return false;
    g_hostSettings = settings;
    return true;
}

Runtime* InstallBinding(Runtime* binding) {
    return g_installed.exchange(binding, std::memory_order_acq_rel);
}

ThreadBinding::ThreadBinding(Runtime& binding) : previous_(t_threadBinding) {
    t_threadBinding = &binding;
}

ThreadBinding::~ThreadBinding() {
    t_threadBinding = previous_;
}

bool SetDefaultExtension(std::shared_ptr<const Extension> extension) {
    std::lock_guard<std::mutex> lock(g_choiceMutex);
    if (g_defaultMade)
        return false;
    g_defaultExtension = std::move(extension);
    return true;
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
