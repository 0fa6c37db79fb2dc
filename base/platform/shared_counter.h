#pragma once

// A 64-bit counter in a small file, mapped shared into every process that opens the file, so
// that reading it costs a memory load and no system call. Writers add to it after each change
// of the files it stands for; a reader that finds the value it saw last knows that no writer
// has changed anything since. The value means nothing on its own: any other value is news.
//
// The file holds the counter in its first 8 bytes, in the machine's byte order (a Java
// MappedByteBuffer in native order with an atomic VarHandle reads and adds to it the same way).

#include <cstdint>
#include <string>

#include "base/platform/durable_files.h"

namespace mvb::platform {

class SharedCounter {
  public:
    // Opens the counter file at path and maps it, creating it (at 0) when missing, and growing
    // a shorter file to 8 bytes. Anything but a regular file is refused (kNotRegular; a
    // symbolic link at path is refused, never followed, also when it dangles). A file that may
    // only be read is mapped for reading (Writable() false). Throws StoreError when it cannot
    // be opened or mapped.
    explicit SharedCounter(const std::string& path);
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
    // the end of its file faults; on Windows a mapped file cannot be cut).
    const FileIdentity& Identity() const { return identity_; }
    static constexpr std::uint64_t kBytes = sizeof(std::uint64_t);

  private:
    std::uint64_t* value_;
    bool writable_ = false;
    FileIdentity identity_;
};

}  // namespace mvb::platform
