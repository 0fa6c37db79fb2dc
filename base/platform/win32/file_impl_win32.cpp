#include "base/platform/win32/file_impl_win32.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <string>

#include "base/date_time.h"
#include "base/platform/win32/wide_text.h"

namespace mvb {

namespace {

HANDLE AsHandle(void* handle) {
    return static_cast<HANDLE>(handle);
}

// Access: read attributes always, generic read for 0x1 and 0x400, generic write for 0x2 and
// 0x800.
DWORD AccessOf(std::uint32_t mode) {
    // Reading a file's times needs this right, which GENERIC_WRITE does not include.
    DWORD access = FILE_READ_ATTRIBUTES;
    if ((mode & (kFileRead | kFileShareRead)) != 0) {
        access |= GENERIC_READ;
    }
    if ((mode & (kFileWrite | kFileShareReadWrite)) != 0) {
        access |= GENERIC_WRITE;
    }
    return access;
}

// Share: others may read with 0x400, read and write with 0x800, nothing otherwise.
DWORD ShareOf(std::uint32_t mode) {
    // Tested first, so the wider sharing wins when both bits are set.
    if ((mode & kFileShareReadWrite) != 0) {
        return FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
    if ((mode & kFileShareRead) != 0) {
        return FILE_SHARE_READ;
    }
    return 0;
}

DWORD AttributesOf(std::uint32_t mode) {
    DWORD attributes = 0;
    if ((mode & kFileHidden) != 0) {
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    if ((mode & kFileSystem) != 0) {
        attributes |= FILE_ATTRIBUTE_SYSTEM;
    }
    // FILE_ATTRIBUTE_NORMAL is valid only without other attributes, so it is settled before the
    // write-through bit, a flag and not an attribute, is added.
    if (attributes == 0) {
        attributes = FILE_ATTRIBUTE_NORMAL;
    }
    if ((mode & kFileWriteThrough) != 0) {
        attributes |= FILE_FLAG_WRITE_THROUGH;
    }
    return attributes;
}

// How the open treats an existing or missing file.
DWORD DispositionOf(std::uint32_t mode) {
    // Asking for write access is enough to allow creation: kFileWrite alone gives OPEN_ALWAYS,
    // together with kFileMustNotExist CREATE_NEW, and together with kFileOpenExisting
    // OPEN_EXISTING.
    const bool mayCreate = (mode & (kFileCreate | kFileWrite | kFileShareReadWrite)) != 0 &&
                           (mode & kFileOpenExisting) == 0;
    // Takes precedence over the creating bits, so truncating a missing file fails even with
    // kFileCreate.
    if ((mode & kFileTruncate) != 0) {
        // Without write access the system refuses the truncation as an invalid request.
        return TRUNCATE_EXISTING;
    }
    if (!mayCreate) {
        return OPEN_EXISTING;
    }
    // Closes the gap between the existence test of File::Open and the open itself.
    return (mode & kFileMustNotExist) != 0 ? CREATE_NEW : OPEN_ALWAYS;
}

FILETIME ToFileTime(std::uint32_t libraryTime) {
    const FileTime value = LibraryTimeToFileTime(libraryTime);
    FILETIME time{};
    time.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

std::uint32_t ToLibraryTime(const FILETIME& time) {
    // The high half is widened before the shift; shifting a 32-bit DWORD by 32 would be undefined.
    return FileTimeToLibraryTime((static_cast<FileTime>(time.dwHighDateTime) << 32) |
                                 time.dwLowDateTime);
}

// Reads and writes go in pieces a DWORD can count.
constexpr std::size_t kMaxPiece = 1u << 30;

}  // namespace

FileImplWin32::~FileImplWin32() {
    // Close could throw, and an exception leaving a destructor ends the program.
    CloseQuietly();
}

void FileImplWin32::StoreLastError() {
    // Has to follow the failed call directly, as a further system call may overwrite the thread's
    // error code.
    lastError_ = GetLastError();
}

void FileImplWin32::Fail(std::int64_t defaultCode) {
    StoreLastError();
    ThrowError(defaultCode);
}

// Ignores a failed close and leaves lastError_ alone. Clearing handle_ makes a repeated call
// harmless.
void FileImplWin32::CloseQuietly() {
    if (handle_ != nullptr) {
        CloseHandle(AsHandle(handle_));
        handle_ = nullptr;
    }
}

bool FileImplWin32::OpenHandle(std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                               std::uint32_t attributes) {
    std::wstring name;
    if (!platform::win32::SystemPath(path_, name)) {
        StoreLastError();
        return false;
    }
    HANDLE handle =
        CreateFileW(name.c_str(), access, share, nullptr, disposition, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        StoreLastError();
        return false;
    }
    handle_ = handle;
    return true;
}

void FileImplWin32::Open(const FileString& path, std::uint32_t mode) {
    // The old file is closed before anything can fail, so after a failed open the object is closed
    // and path_ already holds the new name.
    CloseQuietly();
    path_ = path;
    path_.MakeFullPath();
    if ((mode & kFileTruncate) != 0 &&
        (mode & (kFileCreate | kFileWrite | kFileShareReadWrite)) == 0) {
        // Truncating needs write access: the request is invalid (the system's own check,
        // which not every implementation of the calls makes).
        lastError_ = ERROR_INVALID_PARAMETER;
        ThrowError(1003);
    }
    if (!OpenHandle(AccessOf(mode), ShareOf(mode), DispositionOf(mode), AttributesOf(mode))) {
        ThrowError(1003);
    }
    // Append only sets the starting position; a later Seek can still move writes elsewhere.
    if ((mode & kFileAppend) != 0) {
        SeekEnd();
    }
}

void FileImplWin32::Create(const FileString& path, std::uint32_t mode) {
    CloseQuietly();
    // An empty path reuses the name of the previous Open or Create, which closing does not clear.
    if (!path.empty()) {
        path_ = path;
    }
    path_.MakeFullPath();
    const DWORD share = ShareOf(mode);
    const DWORD attributes = AttributesOf(mode);
    if (OpenHandle(AccessOf(mode), share, CREATE_NEW, attributes)) {
        return;
    }
    // Reached after any failure of the first attempt, usually because the file exists.
    // TRUNCATE_EXISTING requires write access, hence the added kFileWrite. If this fails too, its
    // error code is the one reported.
    if (!OpenHandle(AccessOf(mode | kFileWrite), share, TRUNCATE_EXISTING, attributes)) {
        ThrowError(1004);
    }
}

std::size_t FileImplWin32::Read(void* buffer, std::size_t length) {
    if (handle_ == nullptr) {
        lastError_ = kErrorInvalidHandle;
        ThrowError(1009);
    }
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    // One call may deliver less than asked, so reading goes on until the buffer is full or the
    // file ends. A result below length therefore means end of file. A request of 3 GiB takes at
    // least three pieces of 1 GiB.
    while (done < length) {
        const DWORD piece = static_cast<DWORD>(std::min(length - done, kMaxPiece));
        DWORD count = 0;
        if (!ReadFile(AsHandle(handle_), bytes + done, piece, &count, nullptr)) {
            Fail(1009);
        }
        if (count == 0) {
            break;  // end of file
        }
        done += count;
    }
    return done;
}

bool FileImplWin32::Write(const void* buffer, std::size_t length) {
    if (handle_ == nullptr) {
        lastError_ = kErrorInvalidHandle;
        ThrowError(1010);
    }
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const DWORD piece = static_cast<DWORD>(std::min(length - done, kMaxPiece));
        DWORD count = 0;
        if (!WriteFile(AsHandle(handle_), bytes + done, piece, &count, nullptr)) {
            Fail(1010);
        }
        // A successful call that wrote nothing would repeat forever, so it is reported as a full
        // disk.
        if (count == 0) {
            lastError_ = ERROR_DISK_FULL;
            ThrowError(1010);
        }
        done += count;
    }
    return true;
}

std::uint64_t FileImplWin32::GetSize64() {
    if (handle_ == nullptr) {
        lastError_ = kErrorInvalidHandle;
        ThrowError(1009);
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(AsHandle(handle_), &size)) {
        Fail(1009);
    }
    return size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

std::uint64_t FileImplWin32::Tell() {
    if (handle_ == nullptr) {
        return 0;
    }
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    // Moving by zero from the current position just reports it. Since failures also give 0, the
    // result does not tell them from the start of the file.
    if (!SetFilePointerEx(AsHandle(handle_), zero, &position, FILE_CURRENT)) {
        return 0;
    }
    return position.QuadPart > 0 ? static_cast<std::uint64_t>(position.QuadPart) : 0;
}

void FileImplWin32::Seek(std::uint64_t position) {
    if (handle_ == nullptr) {
        lastError_ = kErrorInvalidHandle;
        ThrowError(1009);
    }
    // A larger value would turn negative in the signed LONGLONG. Positions beyond the end of the
    // file pass this check.
    if (position > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
        lastError_ = kErrorInvalidParameter;
        ThrowError(1009);
    }
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(AsHandle(handle_), distance, nullptr, FILE_BEGIN)) {
        Fail(1009);
    }
}

void FileImplWin32::SeekEnd() {
    if (handle_ == nullptr) {
        lastError_ = kErrorInvalidHandle;
        ThrowError(1009);
    }
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(AsHandle(handle_), zero, nullptr, FILE_END)) {
        Fail(1009);
    }
}

bool FileImplWin32::Flush() {
    if (handle_ == nullptr) {
        lastError_ = kErrorInvalidHandle;
        return false;
    }
    if (!FlushFileBuffers(AsHandle(handle_))) {
        StoreLastError();
        return false;
    }
    return true;
}

bool FileImplWin32::Truncate() {
    if (handle_ == nullptr) {
        lastError_ = kErrorInvalidHandle;
        return false;
    }
    // The file ends at the current position afterwards, whether that shortens or extends it, so
    // the caller seeks first.
    if (!SetEndOfFile(AsHandle(handle_))) {
        StoreLastError();
        return false;
    }
    return true;
}

void FileImplWin32::GetTimes(std::uint32_t* creation, std::uint32_t* lastAccess,
                             std::uint32_t* lastWrite) {
    if (handle_ == nullptr) {
        lastError_ = kErrorInvalidHandle;
        ThrowError(1009);
    }
    FILETIME created{};
    FILETIME accessed{};
    FILETIME written{};
    // All three times are fetched before any is stored, so a failure leaves the caller's variables
    // untouched.
    if (!GetFileTime(AsHandle(handle_), &created, &accessed, &written)) {
        Fail(1009);
    }
    if (creation != nullptr) {
        *creation = ToLibraryTime(created);
    }
    if (lastAccess != nullptr) {
        *lastAccess = ToLibraryTime(accessed);
    }
    if (lastWrite != nullptr) {
        *lastWrite = ToLibraryTime(written);
    }
}

void FileImplWin32::SetTimes(std::uint32_t creation, std::uint32_t lastAccess,
                             std::uint32_t lastWrite) {
    if (handle_ == nullptr) {
        lastError_ = kErrorInvalidHandle;
        ThrowError(1009);
    }
    // A null time leaves that time unchanged.
    FILETIME times[3] = {ToFileTime(creation), ToFileTime(lastAccess), ToFileTime(lastWrite)};
    const std::uint32_t values[3] = {creation, lastAccess, lastWrite};
    FILETIME* pointers[3] = {};
    for (int i = 0; i < 3; ++i) {
        // The choice depends on the library value, not on the converted one: kNoLibraryTime was
        // converted above as well, but that result is not passed on.
        pointers[i] = values[i] == kNoLibraryTime ? nullptr : &times[i];
    }
    if (!SetFileTime(AsHandle(handle_), pointers[0], pointers[1], pointers[2])) {
        Fail(1009);
    }
}

void FileImplWin32::ThrowError(std::int64_t defaultCode) {
    RaiseSystemError(lastError_, defaultCode);
}

void FileImplWin32::Close() {
    if (handle_ == nullptr) {
        return;
    }
    HANDLE handle = AsHandle(handle_);
    // Cleared before the close, so that after an exception the destructor does not close the same
    // handle again.
    handle_ = nullptr;
    if (!CloseHandle(handle)) {
        Fail(1005);
    }
}

}  // namespace mvb
