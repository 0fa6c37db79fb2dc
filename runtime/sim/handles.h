#pragma once

// The simulator's handle table: the subsystem, entry and memory handles it has given out.
// Handle 1 is the local subsystem, always open and never in the table; the others are
// numbered from 2 up to 0x7FFFFFFF, reused once free, at most kMaxHandles at a time.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace zyrt::sim {

constexpr uint32_t kLocalSubsystem = 1;
constexpr size_t kMaxHandles = 65536;

struct SubsystemHandle {
    bool network = false;
};

struct EntryHandle {
    uint32_t subsystem = kLocalSubsystem;
    std::string port;
    uint32_t serial = 0;
    uint16_t mask = 0;
    uint32_t entry = 0;
    uint32_t firmCode = 0;
    uint32_t userCode = 0;
    uint32_t selectCode = 0;
    bool selected = false;
};

struct MemoryHandle {
    std::vector<uint8_t> bytes;
};

using Handle = std::variant<SubsystemHandle, EntryHandle, MemoryHandle>;

class HandleTable {
  public:
    // Adds handle under a free number and returns the number; kErrOutOfMemory when full.
    uint32_t Add(Handle handle);
    // The handle of that number, or null.
    Handle* Find(uint32_t h);
    bool Contains(uint32_t h) const { return handles_.count(h) != 0; }
    void Erase(uint32_t h) { handles_.erase(h); }

    // The subsystem a handle names (1: the local one); throws kErrInvalidHandle.
    SubsystemHandle Subsystem(uint32_t h) const;
    // The entry or memory handle of that number; throws kErrInvalidHandle.
    EntryHandle& Entry(uint32_t h);
    MemoryHandle& Memory(uint32_t h);

  private:
    uint32_t nextHandle_ = 2;
    std::map<uint32_t, Handle> handles_;
};

}  // namespace zyrt::sim
