#pragma once

// FileImpl on a POSIX file descriptor.
//
// Share modes follow the Windows rule: an open with read or write access is allowed only when
// every open of the file already there shares what the new one asks for, and the new one
// shares what each of them has. An open without read or write access takes part in none of
// this. The emulation (across processes as well as within one):
//  - flock on the descriptor: an open that lets the others do what it does itself takes a
//    shared lock, any other open an exclusive one, so an open that shares less than it does
//    (or nothing) keeps every other one out;
//  - among the shared opens, those that share only reading (kFileShareRead: they read) and
//    those that share reading and writing (kFileShareReadWrite: they write) refuse each other,
//    as each asks for an access the other does not share. Each open marks its side with a
//    lock on a byte far beyond any file data (an open file description lock: a read lock on
//    one common byte for the reading side, a write lock on a byte of its own for the writing
//    side) and then looks for the other side's marks.
// Locks are taken without waiting; a conflict fails the open as a sharing violation. In the
// rare case of two opens of opposite sides marking at the same moment, both can be refused
// (never both admitted). A truncating open empties the file only once it holds its locks, so
// a locked file never loses its contents to a refused open. A file system without locks opens
// unlocked.
//
// Reading through an open without read access, or writing, truncating, flushing or setting
// times through one without write access, fails with access denied, as on Windows.

#include <cstdint>

#include "base/file.h"
#include "base/platform/file_errors.h"

namespace mvb {

class FileImplPosix final : public FileImpl {
  public:
    FileImplPosix() = default;
    ~FileImplPosix() override;

    void Open(const FileString& path, std::uint32_t mode) override;
    std::size_t Read(void* buffer, std::size_t length) override;
    bool Write(const void* buffer, std::size_t length) override;
    void Create(const FileString& path, std::uint32_t mode) override;
    std::uint64_t GetSize64() override;
    std::uint64_t Tell() override;
    bool IsOpen() const override { return descriptor_ >= 0; }
    void Seek(std::uint64_t position) override;
    void SeekEnd() override;
    bool Flush() override;
    bool Truncate() override;
    void GetTimes(std::uint32_t* creation, std::uint32_t* lastAccess,
                  std::uint32_t* lastWrite) override;
    void SetTimes(std::uint32_t creation, std::uint32_t lastAccess,
                  std::uint32_t lastWrite) override;
    [[noreturn]] void ThrowError(std::int64_t defaultCode) override;
    void Close() override;

    // The descriptor, -1 when closed.
    int GetDescriptor() const { return descriptor_; }

  private:
    // Opens the stored path with `flags`, locks it as `mode` asks and empties it when
    // `truncate`. Returns false with the Windows error stored on failure.
    bool OpenDescriptor(int flags, std::uint32_t mode, bool truncate);
    void SetLastError(int error, platform::FileOperation operation);
    void CloseQuietly();

    int descriptor_ = -1;
    bool readable_ = false;
    bool writable_ = false;
    std::uint64_t lastError_ = 0;  // Windows numbering, as GetLastError would give it
};

}  // namespace mvb
