#include "base/platform/posix/file_impl_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "base/date_time.h"

namespace mvb {

namespace {

using platform::FileOperation;

timespec ToTimespec(std::uint32_t libraryTime) {
    timespec result{};
    if (libraryTime == kNoLibraryTime) {
        result.tv_nsec = UTIME_OMIT;  // left unchanged
    } else {
        result.tv_sec = static_cast<time_t>(LibraryTimeToCTime(libraryTime));
    }
    return result;
}

struct Access {
    bool read;
    bool write;
};

Access AccessOf(std::uint32_t mode) {
    return {(mode & (kFileRead | kFileShareRead)) != 0,
            (mode & (kFileWrite | kFileShareReadWrite)) != 0};
}

int AccessFlags(Access access) {
    if (access.write) {
        return access.read ? O_RDWR : O_WRONLY;
    }
    return O_RDONLY;
}

// The flock operation that emulates the share mode, or 0 when the open takes no lock (it
// neither reads nor writes, so on Windows it would not conflict with any share mode).
int LockOperation(std::uint32_t mode, Access access) {
    if (!access.read && !access.write) {
        return 0;
    }
    const bool othersRead = (mode & (kFileShareRead | kFileShareReadWrite)) != 0;
    const bool othersWrite = (mode & kFileShareReadWrite) != 0;
    // Shared only when the others may do what this open does.
    const bool shared = othersRead && (!access.write || othersWrite);
    return shared ? LOCK_SH : LOCK_EX;
}

// The marks of the two sides of shared opens (see the header): the reading side's common
// byte, and the range in which every open of the writing side locks a byte of its own.
constexpr off_t kReadingSideMark = off_t{1} << 62;
constexpr off_t kWritingSideMarks = kReadingSideMark + 1;
constexpr off_t kWritingSideMarkCount = off_t{1} << 50;
constexpr int kMarkAttempts = 16;

std::atomic<std::uint32_t> g_markCounter{0};

// A byte of the writing side's range that no other open uses: the process and a count.
off_t OwnWritingMark() {
    const auto process = static_cast<std::uint64_t>(getpid()) & 0x3FFFFF;
    const std::uint64_t count = g_markCounter.fetch_add(1, std::memory_order_relaxed) & 0xFFFFFF;
    return kWritingSideMarks + static_cast<off_t>((process << 24) | count);
}

struct flock Range(short type, off_t start, off_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    range.l_pid = 0;  // required for open file description locks
    return range;
}

enum class MarkResult { kAdmitted, kRefused, kNoLocks };

#if defined(F_OFD_SETLK)
// Marks `descriptor` as an open of the reading or the writing side and checks that the other
// side holds no mark. On a conflict the mark is taken back; when the other side's mark went
// away meanwhile (an open of the other side that met this one's mark and withdrew), it tries
// again.
MarkResult MarkSide(int descriptor, bool readingSide) {
    const off_t own = readingSide ? kReadingSideMark : OwnWritingMark();
    for (int attempt = 0; attempt < kMarkAttempts; ++attempt) {
        struct flock mark = Range(readingSide ? F_RDLCK : F_WRLCK, own, 1);
        if (fcntl(descriptor, F_OFD_SETLK, &mark) != 0) {
            if (errno == EINTR) {
                continue;
            }
            return (errno == EAGAIN || errno == EACCES) ? MarkResult::kRefused
                                                        : MarkResult::kNoLocks;
        }
        // A read lock meets the writing side's marks; a write lock meets the reading side's.
        const auto otherSide = [&] {
            struct flock probe = readingSide
                                     ? Range(F_RDLCK, kWritingSideMarks, kWritingSideMarkCount)
                                     : Range(F_WRLCK, kReadingSideMark, 1);
            return fcntl(descriptor, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
        };
        if (!otherSide()) {
            return MarkResult::kAdmitted;
        }
        struct flock release = Range(F_UNLCK, own, 1);
        fcntl(descriptor, F_OFD_SETLK, &release);
        if (otherSide()) {
            return MarkResult::kRefused;
        }
    }
    return MarkResult::kRefused;
}
#else
MarkResult MarkSide(int, bool) {
    return MarkResult::kNoLocks;  // shared opens of both sides are then not kept apart
}
#endif

}  // namespace

FileImplPosix::~FileImplPosix() {
    CloseQuietly();
}

void FileImplPosix::SetLastError(int error, FileOperation operation) {
    lastError_ = platform::WindowsFileError(error, operation, path_.c_str());
}

void FileImplPosix::CloseQuietly() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

bool FileImplPosix::OpenDescriptor(int flags, std::uint32_t mode, bool truncate) {
    int descriptor = -1;
    do {
        descriptor = ::open(path_.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        SetLastError(errno, FileOperation::kOpen);
        return false;
    }
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
        // A folder is not a file; Windows refuses to open one as access denied.
        ::close(descriptor);
        lastError_ = kErrorAccessDenied;
        return false;
    }
    const int lock = LockOperation(mode, AccessOf(mode));
    if (lock != 0) {
        int result = 0;
        do {
            result = flock(descriptor, lock | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        // Only a conflict refuses the open; a file system without locks opens unlocked.
        if (result != 0 && errno == EWOULDBLOCK) {
            ::close(descriptor);
            lastError_ = kErrorSharingViolation;
            return false;
        }
        const bool readingSide = (mode & kFileShareReadWrite) == 0;
        if (result == 0 && lock == LOCK_SH &&
            MarkSide(descriptor, readingSide) == MarkResult::kRefused) {
            ::close(descriptor);
            lastError_ = kErrorSharingViolation;
            return false;
        }
    }
    if (truncate && ftruncate(descriptor, 0) != 0) {
        SetLastError(errno, FileOperation::kWrite);
        ::close(descriptor);
        return false;
    }
    descriptor_ = descriptor;
    // An open without read or write access holds a read-only descriptor but reads nothing.
    const Access access = AccessOf(mode);
    readable_ = access.read;
    writable_ = access.write;
    return true;
}

void FileImplPosix::Open(const FileString& path, std::uint32_t mode) {
    CloseQuietly();
    const Access access = AccessOf(mode);
    const bool mayCreate = (mode & (kFileCreate | kFileWrite | kFileShareReadWrite)) != 0 &&
                           (mode & kFileOpenExisting) == 0;
    const bool truncate = (mode & kFileTruncate) != 0;
    path_ = path;
    path_.MakeFullPath();
    if (truncate && (mode & (kFileCreate | kFileWrite | kFileShareReadWrite)) == 0) {
        // Truncating a file opened for existing-only access is an invalid request.
        lastError_ = kErrorInvalidParameter;
        ThrowError(1003);
    }
    int flags = AccessFlags(access);
    if (mayCreate && !truncate) {
        flags |= O_CREAT;
        // Closes the gap between the existence test of File::Open and the open itself.
        if ((mode & kFileMustNotExist) != 0) {
            flags |= O_EXCL;
        }
    }
    if ((mode & kFileWriteThrough) != 0) {
        flags |= O_DSYNC;
    }
    if (!OpenDescriptor(flags, mode, truncate)) {
        ThrowError(1003);
    }
    if ((mode & kFileAppend) != 0) {
        SeekEnd();
    }
}

void FileImplPosix::Create(const FileString& path, std::uint32_t mode) {
    CloseQuietly();
    if (!path.empty()) {
        path_ = path;
    }
    path_.MakeFullPath();
    Access access = AccessOf(mode);
    int flags = ((mode & kFileWriteThrough) != 0) ? O_DSYNC : 0;
    if (OpenDescriptor(AccessFlags(access) | flags | O_CREAT | O_EXCL, mode, false)) {
        return;
    }
    access.write = true;
    if (!OpenDescriptor(AccessFlags(access) | flags, mode | kFileWrite, true)) {
        ThrowError(1004);
    }
}

std::size_t FileImplPosix::Read(void* buffer, std::size_t length) {
    if (descriptor_ < 0) {
        lastError_ = kErrorInvalidHandle;
        ThrowError(1009);
    }
    if (!readable_) {
        lastError_ = kErrorAccessDenied;
        ThrowError(1009);
    }
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t count = ::read(descriptor_, bytes + done, length - done);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            SetLastError(errno, FileOperation::kRead);
            ThrowError(1009);
        }
        if (count == 0) {
            break;  // end of file
        }
        done += static_cast<std::size_t>(count);
    }
    return done;
}

bool FileImplPosix::Write(const void* buffer, std::size_t length) {
    if (descriptor_ < 0) {
        lastError_ = kErrorInvalidHandle;
        ThrowError(1010);
    }
    if (!writable_) {
        lastError_ = kErrorAccessDenied;
        ThrowError(1010);
    }
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t count = ::write(descriptor_, bytes + done, length - done);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            SetLastError(errno, FileOperation::kWrite);
            ThrowError(1010);
        }
        if (count == 0) {
            SetLastError(ENOSPC, FileOperation::kWrite);
            ThrowError(1010);
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

std::uint64_t FileImplPosix::GetSize64() {
    struct stat info {};
    if (descriptor_ < 0) {
        lastError_ = kErrorInvalidHandle;
        ThrowError(1009);
    }
    if (fstat(descriptor_, &info) != 0) {
        SetLastError(errno, FileOperation::kRead);
        ThrowError(1009);
    }
    return info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::uint64_t FileImplPosix::Tell() {
    if (descriptor_ < 0) {
        return 0;
    }
    const off_t position = lseek(descriptor_, 0, SEEK_CUR);
    return position > 0 ? static_cast<std::uint64_t>(position) : 0;
}

void FileImplPosix::Seek(std::uint64_t position) {
    if (descriptor_ < 0) {
        lastError_ = kErrorInvalidHandle;
        ThrowError(1009);
    }
    if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        lastError_ = kErrorInvalidParameter;
        ThrowError(1009);
    }
    if (lseek(descriptor_, static_cast<off_t>(position), SEEK_SET) < 0) {
        SetLastError(errno, FileOperation::kOther);
        ThrowError(1009);
    }
}

void FileImplPosix::SeekEnd() {
    if (descriptor_ < 0) {
        lastError_ = kErrorInvalidHandle;
        ThrowError(1009);
    }
    if (lseek(descriptor_, 0, SEEK_END) < 0) {
        SetLastError(errno, FileOperation::kOther);
        ThrowError(1009);
    }
}

bool FileImplPosix::Flush() {
    if (descriptor_ < 0) {
        lastError_ = kErrorInvalidHandle;
        return false;
    }
    if (!writable_) {
        lastError_ = kErrorAccessDenied;
        return false;
    }
    if (fsync(descriptor_) != 0) {
        SetLastError(errno, FileOperation::kWrite);
        return false;
    }
    return true;
}

bool FileImplPosix::Truncate() {
    if (descriptor_ < 0) {
        lastError_ = kErrorInvalidHandle;
        return false;
    }
    if (!writable_) {
        lastError_ = kErrorAccessDenied;
        return false;
    }
    const off_t position = lseek(descriptor_, 0, SEEK_CUR);
    if (position < 0 || ftruncate(descriptor_, position) != 0) {
        SetLastError(errno, FileOperation::kWrite);
        return false;
    }
    return true;
}

void FileImplPosix::GetTimes(std::uint32_t* creation, std::uint32_t* lastAccess,
                             std::uint32_t* lastWrite) {
    if (descriptor_ < 0) {
        lastError_ = kErrorInvalidHandle;
        ThrowError(1009);
    }
    struct statx info {};
    if (statx(descriptor_, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        SetLastError(errno, FileOperation::kRead);
        ThrowError(1009);
    }
    // A file system that keeps no creation time gives the time of the last change instead.
    const std::int64_t created =
        (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime.tv_sec : info.stx_ctime.tv_sec;
    if (creation != nullptr) {
        *creation = CTimeToLibraryTime(created);
    }
    if (lastAccess != nullptr) {
        *lastAccess = CTimeToLibraryTime(info.stx_atime.tv_sec);
    }
    if (lastWrite != nullptr) {
        *lastWrite = CTimeToLibraryTime(info.stx_mtime.tv_sec);
    }
}

void FileImplPosix::SetTimes(std::uint32_t /*creation: not settable here*/,
                             std::uint32_t lastAccess, std::uint32_t lastWrite) {
    if (descriptor_ < 0) {
        lastError_ = kErrorInvalidHandle;
        ThrowError(1009);
    }
    if (!writable_) {
        lastError_ = kErrorAccessDenied;
        ThrowError(1009);
    }
    const timespec times[2] = {ToTimespec(lastAccess), ToTimespec(lastWrite)};
    if (futimens(descriptor_, times) != 0) {
        SetLastError(errno, FileOperation::kWrite);
        ThrowError(1009);
    }
}

void FileImplPosix::ThrowError(std::int64_t defaultCode) {
    RaiseSystemError(lastError_, defaultCode);
}

void FileImplPosix::Close() {
    if (descriptor_ < 0) {
        return;
    }
    const int descriptor = descriptor_;
    descriptor_ = -1;
    // On Linux the descriptor is released even when close fails, so it is never retried;
    // EINTR means the close happened.
    if (::close(descriptor) != 0 && errno != EINTR) {
        SetLastError(errno, FileOperation::kOther);
        ThrowError(1005);
    }
}

}  // namespace mvb
