#pragma once

// FileImpl on a Windows file handle (CreateFileW and its relatives; the UTF-8 path in its
// system form, of any length). The share mode of an open
// comes from its mode bits: others may read when the mode has kFileShareRead, read and write
// with kFileShareReadWrite, nothing otherwise; the system refuses a conflicting open as a
// sharing violation (32). Failures keep GetLastError for ThrowError and the error tables.

#include <cstdint>

#include "base/file.h"

namespace mvb {

class FileImplWin32 final : public FileImpl {
  public:
    FileImplWin32() = default;
    ~FileImplWin32() override;

    void Open(const FileString& path, std::uint32_t mode) override;
    std::size_t Read(void* buffer, std::size_t length) override;
    bool Write(const void* buffer, std::size_t length) override;
    void Create(const FileString& path, std::uint32_t mode) override;
    std::uint64_t GetSize64() override;
    std::uint64_t Tell() override;
    bool IsOpen() const override { return handle_ != nullptr; }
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

  private:
    // CreateFileW on the stored path; false with the error stored on failure.
    bool OpenHandle(std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                    std::uint32_t attributes);
    // Stores GetLastError.
    void StoreLastError();
    [[noreturn]] void Fail(std::int64_t defaultCode);
    void CloseQuietly();

    void* handle_ = nullptr;       // null when closed (never INVALID_HANDLE_VALUE)
    std::uint64_t lastError_ = 0;  // as GetLastError gave it
};

}  // namespace mvb
