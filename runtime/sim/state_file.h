#ifndef MAVUKEY_RUNTIME_SIM_STATE_FILE_H
#define MAVUKEY_RUNTIME_SIM_STATE_FILE_H

// The simulator's state file: read when it changed, written back atomically under a lock.
//
// Writers take an exclusive flock on "<file>.lock", read the file anew, apply their change,
// write a temporary file in the same folder, fsync it, rename it over the file, fsync the
// folder and bump a generation counter kept in the lock file. So concurrent processes lose no
// change, and a writer that dies at any point leaves either the old or the new file. Readers
// need no lock (the rename is atomic); they re-read when the generation or the file's identity
// (inode, size, modification time) differs from what they read last.
//
// A file that cannot be read or parsed raises StateError naming the file and the place; such a
// file is never overwritten.

#include <sys/types.h>
#include <time.h>
#include <cstdint>
#include <functional>
#include <string>

#include "runtime/sim/state.h"

namespace zyrt::sim {

class StateFile {
  public:
    explicit StateFile(std::string path);

    const std::string& Path() const { return path_; }

    // Reads the file into state when it changed since the last read (or was never read).
    // Returns true when state was replaced. Throws StateError.
    bool Refresh(SimState& state);

    // Under the exclusive lock: reads the file, lets change modify a copy of its state and, when
    // change returns true, writes the copy back and stores it into state. An exception from
    // change leaves the file and state as they were and propagates. Throws StateError.
    void Update(SimState& state, const std::function<bool(SimState&)>& change);

    // Writes state to path atomically under the lock, whatever the file held (mavukey sim init).
    static void Replace(const std::string& path, const SimState& state);

    // Test hook: called after half of the new text was written to the temporary file.
    void SetMidWriteHook(std::function<void()> hook) { midWriteHook_ = std::move(hook); }

  private:
    struct Identity {
        bool valid = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        uint64_t generation = 0;
        bool operator==(const Identity& other) const;
    };

    SimState ReadLocked(Identity& identity) const;
    Identity CurrentIdentity() const;

    std::string path_;
    std::string lockPath_;
    Identity loaded_;
    std::function<void()> midWriteHook_;
};

}  // namespace zyrt::sim

#endif  // MAVUKEY_RUNTIME_SIM_STATE_FILE_H
