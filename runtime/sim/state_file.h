#ifndef MAVUKEY_RUNTIME_SIM_STATE_FILE_H
#define MAVUKEY_RUNTIME_SIM_STATE_FILE_H

// The simulator's state file, with a change journal beside it (docs/simulator.md).
//
// "<file>" holds the state as users write and read it. A change does not rewrite it: the one
// part it changed (a box, a port's data) is appended to "<file>.journal" as one line and synced,
// under the state file's exclusive lock, after the journal was read up to its end. Readers read
// the file once and then only the journal lines added since. Once the journal outgrows the
// file (at least 1 MiB), the state is written back into the file (a temporary file in the same
// folder, synced, renamed over it) and the journal starts empty; so does every simulator that
// changed something when it closes.
//
// Each journal line names the file version it belongs to (its identity: file index, size,
// write and change times) and its number in the sequence, and carries a checksum. A line of
// another version (the file was replaced or edited by hand since) or out of sequence ends the
// journal; so does a torn line of a writer that died, which the next writer cuts off. So
// concurrent processes lose no change, a writer that dies at any point leaves the state of
// before or after its change, and a change of another process is seen before the next
// operation.
//
// A symbolic link is followed: the state lives in the link's target, with its journal and lock
// beside the target. Anything but a regular file is refused without being read. A file that
// cannot be read or parsed raises StateError naming the file and the place; such a state is
// never written back.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/platform/state_store.h"
#include "runtime/sim/state.h"

namespace zyrt::sim {

class StateFile {
  public:
    explicit StateFile(std::string path);

    // The path as given and the file the state lives in (links followed).
    const std::string& Path() const { return path_; }
    const std::string& Target() const { return target_; }

    // Brings state up to date: reads the file when it is another version than the one read
    // last (or none was read), then the journal lines added since. Returns true when state
    // was read anew (ports and boxes may sit elsewhere), false when it is the state of before
    // with at most some parts replaced. Throws StateError.
    bool Refresh(SimState& state);

    // Under the lock: brings state up to date (reloaded as Refresh returns), then calls change,
    // which returns the new value of the one part it changes, or nothing, leaving state as it
    // is. The part is
    // journalled and synced, then put into state. An exception from change leaves the files
    // and state as refreshed and propagates. Throws StateError.
    using Change = std::function<std::optional<StatePart>(SimState& state, bool reloaded)>;
    void Update(SimState& state, const Change& change);

    // Writes the journalled changes into the file now, when this object journalled any since
    // its last fold (the simulator does so when it closes). Throws StateError.
    void Fold(SimState& state);
    // True when this object journalled a change since its last fold.
    bool Journalled() const { return journalled_; }

    // Writes state to path atomically under the lock, whatever the file held (mavukey sim
    // init); the journal starts empty. Throws StateError.
    static void Replace(const std::string& path, const SimState& state);

    // Test hooks: called after half of every journal line or folded file was written; how
    // long to wait for another process's lock; the journal size that triggers a fold.
    void SetMidWriteHook(std::function<void()> hook) { midWriteHook_ = std::move(hook); }
    void SetLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }
    void SetFoldBound(uint64_t bytes) { foldBound_ = bytes; }

  private:
    void Reload(SimState& state);
    // Applies the whole, valid journal lines of text (read from journalEnd_) to state, up to a
    // torn line or one of another version. False when a whole line stands there that cannot
    // follow the last one applied (the journal was cut and written anew).
    bool Replay(SimState& state, const std::string& text);
    void FoldLocked(const SimState& state);

    std::string path_;
    std::string target_;
    std::string journalPath_;
    bool loaded_ = false;
    mvb::platform::FileIdentity base_;  // the file version read
    uint64_t baseSize_ = 0;
    uint64_t epoch_ = 0;       // the journal lines' mark of that version
    uint64_t journalEnd_ = 0;  // bytes of the journal read and applied
    uint64_t sequence_ = 0;    // number of the last journal line applied
    bool journalled_ = false;  // this object appended since its last fold
    std::function<void()> midWriteHook_;
    std::chrono::milliseconds lockWait_{30000};
    uint64_t foldBound_ = 0;  // 0: the file's size, at least 1 MiB
};

}  // namespace zyrt::sim

#endif  // MAVUKEY_RUNTIME_SIM_STATE_FILE_H
