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
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    if (impl_->file && impl_->file->Refresh(impl_->state))
        impl_->lookup.Rebuild(impl_->state);
    return impl_->state;
}

std::string Simulator::StateProblem() const {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    return impl_->problem;
}

void Simulator::SetToday(std::optional<uint32_t> day) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    impl_->today = day;
}

void Simulator::SetMidWriteHook(std::function<void()> hook) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    if (impl_->file)
        impl_->file->SetMidWriteHook(std::move(hook));
}

void Simulator::SetFaultHook(std::function<void(StateFile::Step)> hook) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    if (impl_->file)
        impl_->file->SetFaultHook(std::move(hook));
}

void Simulator::SetJournalLimit(uint64_t bytes) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    if (impl_->file)
        impl_->file->SetJournalLimit(bytes);
}

void Simulator::SetLockWait(std::chrono::milliseconds wait) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    if (impl_->file)
        impl_->file->SetLockWait(wait);
}

void Simulator::SetFoldBound(uint64_t bytes) {
    std::lock_guard<std::recursive_mutex> lock(impl_->mutex);
    if (impl_->file)
        impl_->file->SetFoldBound(bytes);
}

// A batch holds the mutex from here to its end: other threads' operations wait for it, so that
// none sees a batch half made. On a state file it also holds the file's lock (waited for as a
// change waits), so that no other process changes the state meanwhile; when that cannot be
// had, the batch's changes are refused with the state file's error.
void Simulator::BeginBatch() {
    impl_->mutex.lock();
    Impl& impl = *impl_;
    if (impl.batch.depth++ > 0)
        return;
    if (!impl.file)
        return;
    try {
        const bool reloaded = impl.file->BeginBatch(impl.state);
        impl.batch.filed = true;  // from here EndBatch lets the lock go
        if (reloaded)
            impl.lookup.Rebuild(impl.state);
        impl.problem.clear();
    } catch (...) {
        impl.NoteFailure();
        impl.batch.refusedWith = t_lastError != kErrNone ? t_lastError : kErrStateFile;
    }
}

// The batch's changes are made (on a state file journalled, all in one write) or dropped: then
// every part it changed is put back as it was before the batch.
bool Simulator::EndBatch(bool keep) {
    Impl& impl = *impl_;
    std::lock_guard<std::recursive_mutex> lock(impl.mutex);
    if (impl.batch.depth == 0)
        return true;  // no batch of this thread
    // Let go of the hold BeginBatch took when this function returns.
    std::unique_lock<std::recursive_mutex> opened(impl.mutex, std::adopt_lock);
    if (--impl.batch.depth > 0) {
        impl.batch.dropped = impl.batch.dropped || !keep;
        return true;
    }
    Impl::Batch batch = std::move(impl.batch);
    impl.batch = Impl::Batch{};
    bool made = keep && !batch.dropped && batch.refusedWith == 0;
    if (made && batch.filed) {
        try {
            impl.file->CommitBatch(impl.state, batch.before);
            impl.problem.clear();
        } catch (...) {
            impl.NoteFailure();
            made = false;
        }
    } else if (keep && batch.refusedWith != 0) {
        t_lastError = batch.refusedWith;
    }
    if (!made)
        for (StatePart& part : batch.before)
            ApplyStatePart(impl.state, std::move(part));
    if (batch.filed)
        impl.file->EndBatch();
    return made || !keep;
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
