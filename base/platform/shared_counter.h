#pragma once

// A 64-bit counter in a small file, mapped shared into every process that opens the file, so
// that reading it costs a memory load and no system call. Writers add to it after each change
// of the files it stands for; a reader that finds the value it saw last knows that no writer
// has changed anything since. The value means nothing on its own: any other value is news.
//
// The file holds the counter in its first 8 bytes, in the machine's byte order (a Java
// MappedByteBuffer in native order with an atomic VarHandle reads and adds to it the same way).
//
// Where the counter of a file lives (PlaceFor): on POSIX not beside the file, where anyone who
// handles the folder (a copy over it, a restore, `: >`) could cut a mapped file and make its
// next reading fault, but in a folder private to the user: MAVUKEY_COUNTER_DIR when set (for
// tests: every process using a file must have the same), else /dev/shm/mavukey-<euid>. That
// folder is created 0700 and used only when it is a real folder (no link) owned by the user
// with no access for group or others, in a parent that others cannot rename it out of. The
// counter's name is the FNV-1a hash (64 bits, 16 hex digits) of the device and index of the
// folder holding the file (8 bytes each, little-endian) and the file's name, with ".counter":
// every process computes the same, and it survives the file being replaced by a rename. After
// the counter the file holds the absolute path of the file it stands for: a process that
// creates a counter removes, once, the counters whose file is gone. On Windows, where a mapped
// file can be neither cut nor replaced, the counter is "<file>.counter" beside the file.

#include <cstdint>
#include <optional>
#include <string>

#include "base/platform/durable_files.h"

namespace mvb::platform {

class SharedCounter {
  public:
    // Where the counter of `file` (a path whose last part is no link) lives, as above; nullopt
    // when there is no such place (the private folder refused or not to be made, the file's
    // folder missing): then the file is to be used without a counter.
    static std::optional<std::string> PlaceFor(const std::string& file);

    // Opens the counter file at path (a place of PlaceFor) and maps it, creating it (at 0,
    // `file`'s path after it) when missing, and growing a shorter file to 8 bytes. Anything but
    // a regular file is refused (kNotRegular; a symbolic link at path is refused, never
    // followed, also when it dangles). A file that may only be read is mapped for reading
    // (Writable() false). Throws StoreError when it cannot be opened or mapped.
    SharedCounter(const std::string& path, const std::string& file);
    ~SharedCounter();
    SharedCounter(const SharedCounter&) = delete;
    SharedCounter& operator=(const SharedCounter&) = delete;

    // The value (an acquire load: what a writer did before its Add is seen after this).
    std::uint64_t Load() const;
    // Adds one (a release add) and returns the value before it; does nothing and returns
    // nothing useful (Writable() false) when the file is mapped for reading only.
    std::uint64_t Add();
    bool Writable() const { return writable_; }

    // The file mapped: its volume and index (size and write time as when it was opened). A
    // file cut shorter than the counter must no longer be read (on POSIX a mapped page past
    // the end of its file faults, which is why it lives in a private folder; on Windows a
    // mapped file cannot be cut).
    const FileIdentity& Identity() const { return identity_; }
    static constexpr std::uint64_t kBytes = sizeof(std::uint64_t);

  private:
    std::uint64_t* value_;
    bool writable_ = false;
    FileIdentity identity_;
};

}  // namespace mvb::platform
