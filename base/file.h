#pragma once

// File access by mode bits.
//
// A File names a file and, while it is open, owns one FileImpl that does the operating-system
// work. Every failure is raised as a FileException whose code comes from the catalogue: the
// operating system's error (in Windows numbering) is looked up in two tables, and otherwise
// the operation's own code is used (1003 open, 1004 create, 1005 close, 1009 read and seek,
// 1010 write).
//
// Sharing: an open that reads or writes takes a lock on the file for as long as it is open.
// Without a share bit the lock is exclusive; kShareRead (for a reader) and kShareReadWrite take
// a shared lock. An open that conflicts with a lock another open holds fails with the
// sharing-violation error 32 (code 1022, "file %1 is locked"). The locks are advisory: they
// bind the opens of this library, in this process and in others.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/exception.h"
#include "base/string_base.h"

namespace mvb {

// Mode bits of File::Open and FileImpl::Open.
enum FileMode : std::uint32_t {
    kFileRead = 0x1,              // read access
    kFileWrite = 0x2,             // write access (creates the file when missing)
    kFileTruncate = 0x4,          // empty the existing file (it must exist)
    kFileAppend = 0x8,            // after opening, position at the end
    kFileHidden = 0x40,           // hidden attribute (no effect on this platform)
    kFileSystem = 0x80,           // system attribute (no effect on this platform)
    kFileCreate = 0x200,          // create the file when missing, without write access
    kFileShareRead = 0x400,       // read access, others may read
    kFileShareReadWrite = 0x800,  // write access, others may read and write
    kFileMustNotExist = 0x1000,   // the file must not exist yet
    kFileMustExist = 0x2000,      // the file must exist
    kFileWriteThrough = 0x8000,   // every write reaches the disk before it returns
    // Open an existing file only, even with write access (Wipe uses it so that wiping a
    // missing file creates nothing).
    kFileOpenExisting = 0x10000,
};

// Windows error numbers the file layer reports (FileException::GetSystemError).
enum : std::uint32_t {
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorWriteProtect = 19,
    kErrorNotReady = 21,
    kErrorWriteFault = 29,
    kErrorReadFault = 30,
    kErrorSharingViolation = 32,
    kErrorLockViolation = 33,
    kErrorInvalidParameter = 87,
    kErrorAlreadyExists = 183,
    kErrorNameTooLong = 206,  // the system refuses the file name or path as too long
};

// The catalogue code for a Windows error: the code of the first table (file errors), else of
// the second table (drive errors; *drivePart is then set, because their messages name the
// drive), else 0.
std::int64_t FileErrorCode(std::uint64_t systemError, bool* drivePart);

// The operating-system side of an open file. Created by File::Open for every open; the path
// it holds is the full path of the file, shown in its error messages.
class FileImpl {
  public:
    FileImpl() = default;
    // Closes the file when it is still open. A failing close cannot be reported here and is
    // ignored; callers that must know use Close.
    virtual ~FileImpl();
    FileImpl(const FileImpl&) = delete;
    FileImpl& operator=(const FileImpl&) = delete;

    // Opens `path` (made a full path) by the mode bits; raises 1003 or a code of the tables.
    virtual void Open(const FileString& path, std::uint32_t mode) = 0;
    // Reads up to `length` bytes; fewer only at the end of the file. Raises 1009.
    virtual std::size_t Read(void* buffer, std::size_t length) = 0;
    // Writes all `length` bytes; raises 1010. Returns true.
    virtual bool Write(const void* buffer, std::size_t length) = 0;
    // Creates a new file, or else empties an existing one (with write access added). A
    // non-empty `path` replaces the stored one. Raises 1004.
    virtual void Create(const FileString& path, std::uint32_t mode) = 0;
    virtual std::uint64_t GetSize() { return GetSize64(); }
    // Raises 1009.
    virtual std::uint64_t GetSize64() = 0;
    // The current position; 0 when it cannot be read (not reported).
    virtual std::uint64_t Tell() = 0;
    virtual bool IsOpen() const = 0;
    // Raise 1009.
    virtual void Seek(std::uint64_t position) = 0;
    virtual void SeekEnd() = 0;
    // Not reported: the result says whether it worked.
    virtual bool Flush() = 0;
    // Ends the file at the current position; not reported.
    virtual bool Truncate() = 0;
    // Creation, last access and last write as library times (0xFFFFFFFE outside the library's
    // range). Raises 1009.
    virtual void GetTimes(std::uint32_t* creation, std::uint32_t* lastAccess,
                          std::uint32_t* lastWrite) = 0;
    // 0xFFFFFFFF leaves a time unchanged. Raises 1009.
    virtual void SetTimes(std::uint32_t creation, std::uint32_t lastAccess,
                          std::uint32_t lastWrite) = 0;
    // Raises the FileException for the last operating-system failure, with `defaultCode`
    // when neither table holds the error.
    [[noreturn]] virtual void ThrowError(std::int64_t defaultCode) = 0;
    // Closes the file; a failing close raises 1005 (the file is closed all the same).
    virtual void Close() = 0;

    const FileString& GetPath() const { return path_; }

  protected:
    // Raises the FileException for Windows error `systemError`: the code from the tables or
    // `defaultCode`, argument 1 the display form of the path (the drive for the second
    // table), the full path as file name.
    [[noreturn]] void RaiseSystemError(std::uint64_t systemError, std::int64_t defaultCode) const;

    FileString path_;
};

// Creates the FileImpl of every File::Open. Tests install their own to watch the opens.
using FileImplFactory = std::unique_ptr<FileImpl> (*)();
// Installs `factory` (null restores the platform's) and returns the previous one.
FileImplFactory SetFileImplFactory(FileImplFactory factory);

class File {
  public:
    File() = default;
    explicit File(const char* name) : name_(name) {}
    // Closes an open file; a failing close is ignored (use Close to learn of it).
    virtual ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes the file when it is open (as Close).
    virtual void Release();
    // Writes all bytes; raises 1010 (also when the file is not open), with this File's name.
    virtual void Write(const void* buffer, std::size_t length);
    virtual void Rewind();
    virtual void SeekEnd();
    // A null text gives the empty name.
    virtual void SetName(const char* name);
    // Raises 1016 for an empty name.
    virtual const FileString& GetName() const;
    // Overwrites the file with zeros and empties it. Returns false, creating nothing, when
    // the file does not exist.
    virtual bool Wipe();

    // Opens the file of the name by the mode bits (see FileMode). A failed open leaves the
    // File closed.
    void Open(std::uint32_t mode);
    // Reads up to `length` bytes and returns the count. With mustReadAll, fewer bytes raise
    // 1009; so does a File that is not open.
    std::size_t Read(void* buffer, std::size_t length, bool mustReadAll);
    // 0 when not open.
    std::uint64_t Tell();
    // Raise 1009 when not open.
    void Seek(std::uint64_t position);
    std::uint64_t GetSize();
    // Ends the file at the current position; false when not open or when it fails.
    bool Truncate();
    bool IsOpen() const { return impl_ != nullptr; }
    // Closes the file. A failing close raises 1005; the File is closed all the same.
    // Must not be called unguarded from a destructor.
    void Close();
    // Writes `count` zero bytes in blocks of at most 61440 bytes.
    void WriteZeros(std::uint64_t count);
    // Forces written data to the disk. A File that is not open opens the file (it must exist)
    // for the time of the flush. Reports nothing: false when it did not work.
    bool Flush();

  protected:
    FileImpl* GetImpl() const { return impl_.get(); }

  private:
    [[noreturn]] void RaiseOwn(std::int64_t code) const;

    FileString name_;
    std::unique_ptr<FileImpl> impl_;
};

}  // namespace mvb
