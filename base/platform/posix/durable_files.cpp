// The state store on POSIX: flock on the state file's folder, open with O_NONBLOCK and fstat
// before any read, rename over the file, fsync of file and folder.

#include "base/platform/durable_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

namespace mvb::platform {
namespace {

using Kind = StoreError::Kind;

std::string Reason(int error) {
    return std::strerror(error);
}

[[noreturn]] void Fail(const std::string& path, const std::string& what, int error) {
    const Kind kind = error == ENOENT || error == ENOTDIR ? Kind::kMissing : Kind::kOther;
    throw StoreError(kind, path + ": " + what + ": " + Reason(error));
}

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileIdentity IdentityOfStat(const struct stat& info) {
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(info.st_dev);
    identity.index = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.modified =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return identity;
}

const char* KindOfFile(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "not a regular file";
}

[[noreturn]] void NotRegular(const std::string& path, mode_t mode) {
    throw StoreError(Kind::kNotRegular, path + ": " + KindOfFile(mode) +
                                            ", not a regular file: refused (a state file must "
                                            "be a regular file)");
}

// Opens a regular file for reading without blocking: a FIFO or device is refused from its
// status before it is opened, and again from the opened file (it may have been swapped in
// between). -1 with errno ENOENT when missing. Without followLinks a symbolic link at path is
// refused too.
int OpenRegular(const std::string& path, bool followLinks = true) {
    struct stat info {};
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0 &&
        !S_ISREG(info.st_mode))
        NotRegular(path, info.st_mode);
    Fd fd(::open(path.c_str(),
                 O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW)));
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            return -1;
        if (errno == ELOOP && !followLinks)
            NotRegular(path, S_IFLNK);
        Fail(path, "cannot open", errno);
    }
    if (::fstat(fd.Get(), &info) != 0)
        Fail(path, "cannot read", errno);
    if (!S_ISREG(info.st_mode))
        NotRegular(path, info.st_mode);
    return fd.Release();
}

// Reads from fd at offset until its end, refusing more than maxBytes. `expected`: the size
// the file had when it was examined; a read that reaches it ends there without another call
// to learn that nothing follows (a file grown meanwhile is read on the next call).
std::string ReadBounded(int fd, std::uint64_t offset, std::size_t maxBytes, const std::string& path,
                        std::uint64_t expected = UINT64_MAX, std::uint64_t sizeHint = 0) {
    std::string text;
    // The size the file had is read straight into the text: a large file is neither copied
    // from the buffer below nor again each time the text doubles.
    if (sizeHint > 0) {
        text.resize(static_cast<size_t>(std::min<std::uint64_t>(sizeHint, maxBytes)));
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t got = ::pread(fd, text.data() + done, text.size() - done,
                                        static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                Fail(path, "cannot read", errno);
            if (got == 0)
                break;
            done += static_cast<size_t>(got);
        }
        text.resize(done);
    }
    char buffer[65536];
    for (;;) {
        if (expected != UINT64_MAX && offset + text.size() >= expected)
            return text;
        const ssize_t got =
            ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(offset + text.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            Fail(path, "cannot read", errno);
        }
        if (got == 0)
            return text;
        if (text.size() + static_cast<size_t>(got) > maxBytes)
            throw StoreError(Kind::kTooLarge, path + ": larger than " +
                                                  std::to_string(maxBytes >> 20) + " MiB: refused");
        text.append(buffer, static_cast<size_t>(got));
    }
}

void WriteAll(int fd, const char* data, size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail(path, "cannot write", errno);
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

std::string Seconds(std::chrono::milliseconds wait) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(wait.count()) / 1000.0);
    return text;
}

void SyncFolder(const std::string& path) {
    Fd dir(::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        ::fsync(dir.Get());
}

}  // namespace

std::string ResolveLinks(const std::string& path) {
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<size_t>(length) >= target.size())
            return current;
        target.resize(static_cast<size_t>(length));
        if (target.empty())
            return current;
        if (target[0] != '/') {
            const size_t slash = current.rfind('/');
            if (slash != std::string::npos)
                target = current.substr(0, slash + 1) + target;
        }
        current = target;
    }
    throw StoreError(Kind::kOther, path + ": too many levels of symbolic links");
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return IdentityOfStat(info);
}

std::optional<FileIdentity> IdentityOfEntry(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return IdentityOfStat(info);
}

std::string ReadRegularFile(const std::string& path, std::size_t maxBytes, FileIdentity& identity,
                            std::chrono::milliseconds) {
    Fd fd(OpenRegular(path));
    if (fd.Get() < 0)
        throw StoreError(Kind::kMissing, path + ": no such file");
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        Fail(path, "cannot read", errno);
    std::string text = ReadBounded(fd.Get(), 0, maxBytes, path, UINT64_MAX,
                                   static_cast<std::uint64_t>(info.st_size));
    identity = IdentityOfStat(info);
    return text;
}

std::string ReadFileFrom(const std::string& path, std::uint64_t offset, std::size_t maxBytes,
                         std::chrono::milliseconds, std::optional<FileIdentity>& identity) {
    identity.reset();
    Fd fd(OpenRegular(path, false));
    if (fd.Get() < 0)
        return {};
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        Fail(path, "cannot examine", errno);
    identity = IdentityOfStat(info);
    if (identity->size < offset)
        return {};
    return ReadBounded(fd.Get(), offset, maxBytes, path, identity->size);
}

FileIdentity ReplaceFileAtomically(const std::string& path, const std::string& text,
                                   const std::function<void()>& midWrite,
                                   std::chrono::milliseconds) {
    static std::atomic<unsigned> counter{0};
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        NotRegular(path, existing.st_mode);
    const std::string temp = Folder(path) + "/." + BaseName(path) + ".tmp." +
                             std::to_string(::getpid()) + "." +
                             std::to_string(counter.fetch_add(1));
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.Get() < 0)
        Fail(temp, "cannot create", errno);
    try {
        struct stat original {};
        if (::stat(path.c_str(), &original) == 0)
            ::fchmod(fd.Get(), original.st_mode & 07777);
        const size_t half = text.size() / 2;
        WriteAll(fd.Get(), text.data(), half, temp);
        if (midWrite)
            midWrite();
        WriteAll(fd.Get(), text.data() + half, text.size() - half, temp);
        if (::fsync(fd.Get()) != 0)
            Fail(temp, "cannot sync", errno);
        if (::close(fd.Release()) != 0)
            Fail(temp, "cannot close", errno);
        if (::rename(temp.c_str(), path.c_str()) != 0)
            Fail(path, "cannot replace", errno);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    SyncFolder(path);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        Fail(path, "cannot examine the replaced file", errno);
    return IdentityOfStat(info);
}

namespace {

// Takes an exclusive flock on fd before the deadline: 0 when taken, EWOULDBLOCK when the wait
// ended, else the error.
int LockBefore(int fd, std::chrono::steady_clock::time_point deadline) {
    auto pause = std::chrono::microseconds(100);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            return errno;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    return 0;
}

std::atomic<bool> g_refuseFolderLocks{false};

[[noreturn]] void Busy(const std::string& statePath, std::chrono::milliseconds wait,
                       const std::string& where) {
    throw StoreError(Kind::kBusy, statePath + ": locked by another process for more than " +
                                      Seconds(wait) + " s: refused (the lock is on " + where + ")");
}

}  // namespace

FileLock::FileLock(const std::string& statePath, std::chrono::milliseconds wait) : handle_(-1) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const std::string folder = Folder(statePath);
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0 && errno == ENOENT)
        Fail(folder, "cannot open the folder of the state file to lock it", errno);
    const int error = fd.Get() < 0                 ? errno
                      : g_refuseFolderLocks.load() ? ENOLCK
                                                   : LockBefore(fd.Get(), deadline);
    if (error == 0) {
        handle_ = fd.Release();
        return;
    }
    if (error == EWOULDBLOCK)
        Busy(statePath, wait, "its folder " + folder);
    fallbackReason_ = "the folder " + folder + " cannot be " +
                      (fd.Get() < 0 ? "opened" : "locked") + ": " + Reason(error);
    // A folder that cannot be opened or locked (some network file systems): the lock file
    // beside the state file, taken anew when it was removed or replaced while it was waited
    // for. (A removal while it is held still lets a second writer in: only the folder's lock
    // rules that out.)
    const std::string lockPath = statePath + ".lock";
    for (;;) {
        Fd file(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        if (file.Get() < 0)
            Fail(lockPath, "cannot open the lock file", errno);
        const int fileError = LockBefore(file.Get(), deadline);
        if (fileError == EWOULDBLOCK)
            Busy(statePath, wait, lockPath);
        if (fileError != 0)
            Fail(lockPath, "cannot lock", fileError);
        struct stat held {
        }, named{};
        if (::fstat(file.Get(), &held) == 0 && ::stat(lockPath.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            handle_ = file.Release();
            return;
        }
    }
}

void RefuseFolderLocksForTesting(bool refuse) {
    g_refuseFolderLocks = refuse;
}

FileLock::~FileLock() {
    ::flock(static_cast<int>(handle_), LOCK_UN);
    ::close(static_cast<int>(handle_));
}

AppendFile::AppendFile(const std::string& path) : path_(path), handle_(-1) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        NotRegular(path, info.st_mode);
    constexpr int kFlags = O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
    Fd fd(::open(path.c_str(), kFlags));
    bool created = false;
    if (fd.Get() < 0 && errno == ENOENT) {
        // O_NOFOLLOW with O_CREAT: a dangling link fails (ELOOP) rather than creating its target.
        fd.Reset(::open(path.c_str(), kFlags | O_CREAT, 0666));
        created = true;
    }
    if (fd.Get() < 0 && errno == ELOOP)
        NotRegular(path, S_IFLNK);
    if (fd.Get() < 0)
        Fail(path, "cannot open", errno);
    if (::fstat(fd.Get(), &info) != 0)
        Fail(path, "cannot examine", errno);
    if (!S_ISREG(info.st_mode))
        NotRegular(path, info.st_mode);
    if (created)
        SyncFolder(path);
    handle_ = fd.Release();
}

AppendFile::~AppendFile() {
    ::close(static_cast<int>(handle_));
}

std::uint64_t AppendFile::Size() const {
    struct stat info {};
    if (::fstat(static_cast<int>(handle_), &info) != 0)
        Fail(path_, "cannot examine", errno);
    return static_cast<std::uint64_t>(info.st_size);
}

FileIdentity AppendFile::Identity() const {
    struct stat info {};
    if (::fstat(static_cast<int>(handle_), &info) != 0)
        Fail(path_, "cannot examine", errno);
    return IdentityOfStat(info);
}

std::string AppendFile::ReadFrom(std::uint64_t offset, std::uint64_t size,
                                 std::size_t maxBytes) const {
    if (size <= offset)
        return {};
    return ReadBounded(static_cast<int>(handle_), offset, maxBytes, path_, size);
}

void AppendFile::Truncate(std::uint64_t size) {
    while (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0) {
        if (errno != EINTR)
            Fail(path_, "cannot cut", errno);
    }
}

void AppendFile::Append(const char* data, std::size_t size) {
    WriteAll(static_cast<int>(handle_), data, size, path_);
}

void AppendFile::Sync() {
    if (::fdatasync(static_cast<int>(handle_)) != 0)
        Fail(path_, "cannot sync", errno);
}

}  // namespace mvb::platform
