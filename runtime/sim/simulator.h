#ifndef MAVUKEY_RUNTIME_SIM_SIMULATOR_H
#define MAVUKEY_RUNTIME_SIM_SIMULATOR_H

// The box simulator: a box runtime with simulated ports and boxes (docs/simulator.md).
//
// It serves every operation of runtime/runtime.h from a SimState, kept in memory or in a state
// file (runtime/sim/state_file.h) that it re-reads when another process changed it and writes
// back after every change. It is thread-safe (one mutex around the state); its last errors are
// per thread. The extension runtime's operations are carried out by the engine
// (engine/remote_extension.h) on the boxes of the current binding.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/sim/state.h"
#include "runtime/sim/state_file.h"

namespace zyrt::sim {

class Simulator final : public Runtime {
  public:
    // A simulator on a state kept in memory for the life of the object.
    explicit Simulator(SimState state);
    // A simulator on a state file. Nothing is read before the first operation.
    explicit Simulator(const std::string& statePath);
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

    uint32_t ZybGetLastError() override;
    uint32_t ZybSetLastError(uint32_t code) override;
    uint32_t ZybIsComplete(uint32_t h, uint32_t* out) override;
    uint32_t ZybGetVersion2(uint32_t value) override;
    uint32_t ZybGetVersion3(uint32_t value) override;
    uint32_t ZybOpen2(uint32_t a1, uint32_t flags, const char* text, uint32_t a4, uint32_t a5,
                      ZYBOPENENTRY* open) override;
    uint32_t ZybClose2(uint32_t h) override;
    uint32_t ZybUnSelect2(uint32_t h) override;
    uint32_t ZybRelease2(uint32_t h) override;
    int32_t ZybAccess2(uint32_t h, ZYBACCESS* access) override;
    uint32_t ZybSelect2(uint32_t h, uint32_t flags, uint32_t value, ZYBSELECT* select) override;
    uint32_t ZybCrypt2(uint32_t h, uint32_t flags, void* data, ZYBAREA* area, uint32_t count,
                       uint32_t* out) override;
    int32_t ZybListBox2(uint32_t h, uint32_t flags, const char* port, const ZYBSERIAL* serial,
                        void* out, uint32_t size) override;
    uint32_t ZybProgram2(uint32_t h, uint32_t flags, const char* port, const ZYBSERIAL* serial,
                         const void* data) override;
    uint32_t ZybListPort2(uint32_t h, uint32_t flags, const char* port, void* out,
                          uint32_t size) override;
    uint32_t ZybQueryPort2(uint32_t h, uint32_t flags, const char* port, void* out,
                           uint32_t size) override;
    int32_t ZybQueryEntry2(uint32_t h, uint32_t flags, void* out, uint32_t size) override;
    uint32_t ZybQuerySystem2(uint32_t h, uint32_t flags, void* out, uint32_t size) override;
    uint32_t ZybQueryStatus2(uint32_t h, uint32_t flags, void* out, uint32_t size) override;
    uint32_t ZybQueryInfo2(uint32_t h, uint32_t flags, void* out, uint32_t size) override;
    uint32_t ZybEnumPorts2(uint32_t a1, uint32_t a2, char* text, uint32_t size) override;
    uint32_t ZybEnumServers2(uint32_t a1, char* text, uint32_t size) override;
    uint32_t ZybSetPort2(uint32_t h, uint32_t flags, const char* port, const void* data,
                         uint32_t count) override;
    uint32_t ZybControlSystem2(uint64_t a, uint64_t b, void* cell, uint32_t count) override;
    uint32_t ZybAllocMem(uint32_t a1, uint32_t a2) override;
    uint32_t ZybFreeMem(uint32_t a1) override;
    int32_t ZybWriteMem(uint32_t h, const void* buffer, uint32_t count) override;
    int32_t ZybReadMem(uint32_t h, void* buffer, uint32_t count) override;
    uint32_t ZymQueryNetServer(uint32_t h, uint32_t flags, void* out, uint32_t size) override;
    uint32_t ZymQueryNetCluster(uint32_t h, uint32_t flags, uint32_t index, void* out,
                                uint32_t size) override;
    uint32_t ZymQueryNetUser(uint32_t h, uint32_t flags, uint32_t a, uint32_t b, void* out,
                             uint32_t size) override;
    uint32_t ZybPortCommand(uint32_t port_number, const ZYBSERIAL* serial, uint64_t a,
                            uint64_t b) override;
    uint32_t ZyxGetLastError() override;
    uint32_t ZyxSetLastError(uint32_t code) override;
    uint32_t ZyxGetRemoteContext(const char* text, uint32_t a, uint32_t b, uint8_t c, uint8_t d,
                                 char* file) override;
    uint32_t ZyxSetRemoteUpdate(const char* file, uint32_t mode) override;
    uint32_t ZyxGetRemoteContext2(ZYXCONTEXTREQUEST* request, ZYXTRANSFERRESULT* result) override;
    uint32_t ZyxSetRemoteUpdate2(ZYXUPDATEREQUEST* request, ZYXTRANSFERRESULT* result) override;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// The simulator the process uses when no other binding is chosen: on the state file named by
// MAVUKEY_SIM_FILE, else on the built-in default box set kept in memory.
std::unique_ptr<Runtime> MakeDefaultSimulator();

}  // namespace zyrt::sim

#endif  // MAVUKEY_RUNTIME_SIM_SIMULATOR_H
