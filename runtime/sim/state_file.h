#pragma once

// The simulator's state file, with a change journal beside it (docs/simulator.md).
//
// "<file>" holds the state as users write and read it. A change does not rewrite it: the one
// part it changed (a box, a port's data) is appended to "<file>.journal" as one line
// (runtime/sim/journal.h), under the state file's exclusive lock, after the journal was read
// up to its end; at the full durability level the line is synced before the change counts.
// A batch (a box's update) holds the lock from its beginning to its end and journals the parts
// it changed then, all in one write.
// Readers read the file once and then only the journal lines added since; a call that finds
// neither the file's nor the journal's size or write time moved reads nothing. Every change
// (and every write-back or replace) adds one to the file's change counter (in the user's
// private counter folder on POSIX, "<file>.counter" on Windows: SharedCounter::PlaceFor),
// mapped into every process using the file, before its call returns; a reader that finds the
// value it saw last, and looked at the files less than a millisecond of the coarse clock ago, knows
// that nothing changed without asking the system (what is edited outside the library is seen
// once that time passed: OutsideChangeWindow). Once the
// journal outgrows the file (at least 1 MiB), the state is written back into the file (a
// temporary file in the same folder, synced, renamed over it) and the journal starts empty;
// so does a simulator that changed something when it closes, when its journal is large.
//
// Each journal line names the version of the file it belongs to (a hash of the file's text,
// so that its mode, owner, links, times or attributes do not make another version), its
// number in the sequence and a checksum. Lines of another version (the file was edited since)
// are no longer applied. A whole line that cannot follow the last one applied is damage: the
// state is refused (StateError naming the journal, the line and what is wrong) and nothing is
// written until the journal is mended; only an unterminated last line (a writer that died)
// is passed over and cut off by the next writer. A change whose line cannot be written or
// synced is taken out of the journal again before the failure is reported.
//
// A symbolic link as state file is followed: the state lives in the link's target, with its
// journal and lock beside the target; the journal itself must be a regular file. Anything but
// a regular file is refused without being read. A file that cannot be read or parsed raises
// StateError naming the file and the place; such a state is never written back.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform/durable_files.h"
#include "base/platform/shared_counter.h"
#include "runtime/sim/journal.h"
#include "runtime/sim/state.h"
#include "runtime/sim/state_part.h"

namespace zyrt::sim {

// When a change is on the disk (com.mavu.simsync, MAVUKEY_SIM_SYNC).
enum class Durability {
    // Each change's journal line is synced before its call returns: a power loss loses no
    // acknowledged change.
    kFull,
    // Each change's line is written before its call returns (a process killed at any moment
    // loses no acknowledged change) and synced when the journal is written back into the
    // file and when the simulator closes: a power loss (or a crash of the system) may lose
    // the changes made since then.
    kNormal,
};
// "full" or "normal" (any case); nullopt for anything else.
std::optional<Durability> ParseDurability(std::string_view text);

class StateFile {
  public:
    explicit StateFile(std::string path, Durability durability = Durability::kFull);

    // The path as given and the file the state lives in (links followed).
    const std::string& Path() const { return path_; }
    const std::string& Target() const { return target_; }
    const std::string& JournalPath() const { return journalPath_; }
    // The change counter's file (SharedCounter::PlaceFor), "" before it was looked for or when
    // there is no place for one.
    const std::string& CounterPath() const { return counterPath_; }

    // How long after an edit made outside this library (the file or the journal written by
    // hand, the counter file removed, a change by a process of another user) a call may still
    // miss it: 1 ms and one step of the system's coarse clock. What the library writes is seen
    // by the user's processes at their next call.
    static std::chrono::milliseconds OutsideChangeWindow();

    // Brings state up to date: reads the file when its text may have changed since it was
    // read last (or none was read), then the journal lines added since. Returns true when
    // state was read anew (ports and boxes may sit elsewhere), false when it is the state of
    // before with at most some parts replaced. In a batch it reads nothing and returns false.
    // Throws StateError.
    bool Refresh(SimState& state);

    // Under the lock: brings state up to date (reloaded as Refresh returns), then calls change,
    // which returns the new value of the one part it changes, or nothing, leaving state as it
    // is. The part is journalled (and synced at the full level), then put into state. An
    // exception from change leaves the files and state as refreshed and propagates. Throws
    // StateError; then the change is not in the journal.
    using Change = std::function<std::optional<StatePart>(SimState& state, bool reloaded)>;
    void Update(SimState& state, const Change& change);

    // A batch of changes made as one (Simulator::BeginBatch). BeginBatch takes the lock, held
    // until EndBatch, and brings state up to date (returning as Refresh). Meanwhile no other
    // process writes, so Refresh reads nothing, and the caller changes state itself (no Update
    // in a batch). CommitBatch journals the parts at the places of `before` (each part the
    // batch changed, with its value from before the batch) with their values in state: one
    // line each, all in one write, one sync at the full level. Throws StateError; then none of
    // the lines is in the journal. EndBatch lets the lock go.
    bool BeginBatch(SimState& state);
    void CommitBatch(const SimState& state, const std::vector<StatePart>& before);
    void EndBatch() noexcept;
    bool InBatch() const { return batch_.has_value(); }

    // What a simulator does when it closes, when this object journalled a change since its
    // last fold: writes the journal into the file when the journal is large against the file
    // (else it stays for the next reader), and syncs what was not synced. Throws StateError.
    void Close(SimState& state);
    // True when this object journalled a change since its last fold.
    bool Journalled() const { return journalled_; }

    // Writes state to path atomically under the lock, whatever the file held (mavukey sim
    // init); the journal starts empty. Throws StateError.
    static void Replace(const std::string& path, const SimState& state);

    // Test hooks: called after half of every journal line or folded file was written; called
    // before each sync of the journal and each fold (may throw StoreError to make it fail);
    // how long to wait for another process's lock; the journal size that triggers a fold; the
    // largest journal a change may leave (what a reader accepts); how long a reader that finds
    // the change counter unmoved goes without looking at the files (1 ms).
    enum class Step { kJournalSync, kFold };
    void SetMidWriteHook(std::function<void()> hook) { midWriteHook_ = std::move(hook); }
    void SetFaultHook(std::function<void(Step)> hook) { faultHook_ = std::move(hook); }
    void SetLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }
    void SetFoldBound(uint64_t bytes) { foldBound_ = bytes; }
    void SetJournalLimit(uint64_t bytes) { journalLimit_ = bytes; }
    void SetLookBound(std::chrono::milliseconds bound) {
        lookBound_ = static_cast<uint64_t>(bound.count());
    }

  private:
    enum class Follow { kCurrent, kReload };
    // A look at the files: the change counter's value and the coarse clock before it.
    struct Look {
        bool counted = false;
        uint64_t count = 0;
        uint64_t at = 0;
    };
    class ChangeSignal;
    bool Bring(SimState& state, bool locked);
    bool Unchanged() const;
    Look Looking();
    void AttachCounter(bool writing = false);
    bool BringFiles(SimState& state, bool locked);
    Follow FollowChanges(SimState& state, bool locked);
    bool Reload(SimState& state, bool locked);
    void ApplyLines(SimState& state, const journal::Scan& scan);
    void Append(const std::vector<std::string>& parts);
    void CheckRoom(const SimState& before, uint64_t bytes);
    void ForgetJournal();
    uint64_t EpochOfText(std::string_view text) const;
    void Lock(std::optional<mvb::platform::FileLock>& lock);
    mvb::platform::AppendFile& OpenJournal();
    void FoldLocked(const SimState& state);
    void TryFold(const SimState& state);
    void Fault(Step step) const;
    uint64_t FoldBound() const;

    std::string path_;
    std::string target_;
    std::string journalPath_;
    std::string counterPath_;
    Durability durability_;
    bool loaded_ = false;
    mvb::platform::FileIdentity base_;  // the file as read
    uint64_t baseSize_ = 0;
    uint64_t epoch_ = 0;  // the journal lines' mark of its text
    // The mark is an earlier release's (a journal written by one, until the next fold).
    bool legacyEpoch_ = false;
    // The journal as read: its identity then, the bytes through its last whole line read
    // (applied or of another version), through the last line applied, and that line.
    std::optional<mvb::platform::FileIdentity> journalId_;
    uint64_t consumed_ = 0;
    uint64_t applied_ = 0;
    std::optional<journal::Applied> last_;
    uint64_t lastOffset_ = 0;
    // The journal as a writer holds it open while it holds the lock.
    struct JournalScope;
    std::unique_ptr<mvb::platform::AppendFile> journal_;
    std::optional<mvb::platform::FileLock> batch_;  // the lock, held for a batch
    bool journalled_ = false;                       // this object appended since its last fold
    bool unsynced_ = false;    // lines appended and not synced (the normal level)
    std::string foldFailure_;  // why the last fold failed ("" when it did not)
    uint64_t retryFoldAt_ = 0;
    std::function<void()> midWriteHook_;
    std::function<void(Step)> faultHook_;
    std::chrono::milliseconds lockWait_{30000};
    uint64_t foldBound_ = 0;  // 0: the file's size, at least 1 MiB
    uint64_t journalLimit_;
    // The change counter mapped (none when it cannot be: every call looks at the files), the
    // identity of the entry that could not be mapped last (tried again when another is there),
    // when to ask again for a place when there was none, and the last look that found the
    // state current.
    std::unique_ptr<mvb::platform::SharedCounter> counter_;
    std::optional<mvb::platform::FileIdentity> counterRefused_;
    bool counterTried_ = false;
    uint64_t placeRetryAt_ = 0;
    Look seen_;
    uint64_t lookBound_;
};

}  // namespace zyrt::sim
