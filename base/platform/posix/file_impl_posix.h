#pragma once

// FileImpl on a POSIX file descriptor.
//
// Share modes are emulated with flock on the descriptor: an open with read or write access
// takes an exclusive lock, or a shared one when it lets the others do what it does itself
// (kFileShareRead for a reader, kFileShareReadWrite). The lock is taken without waiting; a
// conflict fails the open as a sharing violation. A truncating open empties the file only
// once it holds its lock, so a locked file never loses its contents to a refused open.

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
    std::uint64_t lastError_ = 0;  // Windows numbering, as GetLastError would give it
};

}  // namespace mvb
