// The simulator object: made on a state in memory or on a state file, its snapshot, its test
// hooks and its last errors. The operations are in ops_*.cpp, on the core of simulator_core.h.

#include "runtime/sim/simulator.h"

#include <utility>

#include "runtime/sim/simulator_core.h"

namespace zyrt::sim {

Simulator::Simulator(SimState state, std::shared_ptr<const Extension> extension)
    : impl_(std::make_unique<Impl>()), extension_(std::move(extension)) {
    impl_->state = std::move(state);
    impl_->lookup.Rebuild(impl_->state);
}

Simulator::Simulator(const std::string& statePath, std::shared_ptr<const Extension> extension,
                     Durability durability)
    : impl_(std::make_unique<Impl>()), extension_(std::move(extension)) {
    impl_->file.emplace(statePath, durability);
}

// A simulator that journalled changes closes the state file: the journal is written into the
// file when it is large against it, and synced (within a short wait for the lock; else the
// journal keeps the changes for the next reader).
Simulator::~Simulator() {
    if (!impl_->file || !impl_->file->Journalled())
        return;
    try {
        impl_->file->SetLockWait(std::chrono::milliseconds(2000));
        impl_->file->Close(impl_->state);
    } catch (...) {
    }
}

SimState Simulator::Snapshot() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->file && impl_->file->Refresh(impl_->state))
        impl_->lookup.Rebuild(impl_->state);
    return impl_->state;
}

std::string Simulator::StateProblem() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->problem;
}

void Simulator::SetToday(std::optional<uint32_t> day) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->today = day;
}

void Simulator::SetMidWriteHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->file)
        impl_->file->SetMidWriteHook(std::move(hook));
}

void Simulator::SetFaultHook(std::function<void(StateFile::Step)> hook) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->file)
        impl_->file->SetFaultHook(std::move(hook));
}

void Simulator::SetJournalLimit(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->file)
        impl_->file->SetJournalLimit(bytes);
}

void Simulator::SetLockWait(std::chrono::milliseconds wait) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->file)
        impl_->file->SetLockWait(wait);
}

void Simulator::SetFoldBound(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->file)
        impl_->file->SetFoldBound(bytes);
}

uint32_t Simulator::ZybGetLastError() {
    return t_lastError;
}

uint32_t Simulator::ZybSetLastError(uint32_t code) {
    return std::exchange(t_lastError, code);
}

uint32_t Simulator::ZyxGetLastError() {
    return t_extLastError;
}

uint32_t Simulator::ZyxSetLastError(uint32_t code) {
    return std::exchange(t_extLastError, code);
}

Durability DurabilityOf(const std::string& setting, const std::string& source) {
    if (setting.empty())
        return Durability::kFull;
    if (const auto durability = ParseDurability(setting))
        return *durability;
    PrintProblem(source + " is \"" + setting +
                 "\", neither \"full\" nor \"normal\": each change is synced (full)");
    return Durability::kFull;
}

}  // namespace zyrt::sim
