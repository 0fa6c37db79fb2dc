#pragma once

// The box simulator: a box runtime with simulated ports and boxes (docs/simulator.md).
//
// It serves every operation of runtime/runtime.h from a SimState, kept in memory or in a state
// file (runtime/sim/state_file.h) that it brings up to date when another process changed it
// and keeps every change in before the operation returns (its journal, written back into the
// file when the simulator closes). It is thread-safe (one mutex around the state, which a batch
// holds from its beginning to its end); its last errors are per thread. The extension runtime's
// operations are served by the extension it is given when made (runtime/extension.h), on its own
// boxes; without one they fail with 9.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/extension.h"
#include "runtime/runtime.h"
#include "runtime/runtime_ops.h"
#include "runtime/sim/state.h"
#include "runtime/sim/state_file.h"

namespace zyrt::sim {

class Simulator final : public Runtime {
  public:
    // A simulator on a state kept in memory for the life of the object, serving the extension
    // operations with extension (null: not supported).
    explicit Simulator(SimState state, std::shared_ptr<const Extension> extension = nullptr);
    // A simulator on a state file. Nothing is read before the first operation.
    explicit Simulator(const std::string& statePath,
                       std::shared_ptr<const Extension> extension = nullptr,
                       Durability durability = Durability::kFull);
    Simulator(const std::string& statePath, Durability durability)
        : Simulator(statePath, nullptr, durability) {}
    ~Simulator() override;

    // The current state (re-read from the file when it changed). Throws StateError.
    SimState Snapshot();
    // The last state-file problem met by an operation ("" when none): names the file and the
    // place. Operations that meet it fail with kErrStateFile.
    std::string StateProblem() const;
    // Fixes "today" (a day number since 1970-01-01) for expiration dates; nullopt: local date.
    void SetToday(std::optional<uint32_t> day);
    // Test hook of the state file (see StateFile::SetMidWriteHook).
    void SetMidWriteHook(std::function<void()> hook);
    // Test hooks of the state file (see StateFile::SetFaultHook, SetJournalLimit).
    void SetFaultHook(std::function<void(StateFile::Step)> hook);
    void SetJournalLimit(uint64_t bytes);
    // How long an operation waits for another process's lock on the state file (default 30 s).
    void SetLockWait(std::chrono::milliseconds wait);
    // Test hook: the journal size at which the state is written back into the file.
    void SetFoldBound(uint64_t bytes);

    // A batch of the calling thread (see Runtime::BeginBatch): other threads' calls wait for
    // its end; its changes are made at the end, on a state file as one journal line per part
    // changed written in one write (one sync at the full level), all or nothing.
    void BeginBatch() override;
    bool EndBatch(bool keep) override;

    uint32_t ZybGetLastError() override;
    uint32_t ZybSetLastError(uint32_t code) override;
    uint32_t ZyxGetLastError() override;
    uint32_t ZyxSetLastError(uint32_t code) override;
    // Every other operation, as runtime/runtime_ops.h lists them.
    ZYRT_ZYB_OPERATIONS(ZYRT_DECLARE_OVERRIDE)
    ZYRT_ZYX_OPERATIONS(ZYRT_DECLARE_OVERRIDE)

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<const Extension> extension_;
};

// The durability a setting names ("": full); anything but "full" or "normal" is said on
// standard error, naming its source, and gives full.
Durability DurabilityOf(const std::string& setting, const std::string& source);

}  // namespace zyrt::sim
