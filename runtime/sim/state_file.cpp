#include "runtime/sim/state_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zyrt::sim {
namespace {

std::string Reason(int error) {
    return std::strerror(error);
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

  private:
    int fd_;
};

// The exclusive lock on the lock file beside the state file, for the life of the object.
class FileLock {
  public:
    explicit FileLock(const std::string& lockPath)
        : fd_(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_.Get() < 0)
            throw StateError(lockPath + ": cannot open the lock file: " + Reason(errno));
        while (::flock(fd_.Get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                throw StateError(lockPath + ": cannot lock: " + Reason(errno));
        }
    }
    ~FileLock() { ::flock(fd_.Get(), LOCK_UN); }
    int Fd() const { return fd_.Get(); }

  private:
    class Fd fd_;
};

uint64_t ReadGeneration(int fd) {
    uint64_t generation = 0;
    if (::pread(fd, &generation, sizeof generation, 0) != static_cast<ssize_t>(sizeof generation))
        return 0;
    return generation;
}

uint64_t ReadGeneration(const std::string& lockPath) {
    Fd fd(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.Get() >= 0 ? ReadGeneration(fd.Get()) : 0;
}

void WriteAll(int fd, const char* data, size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw StateError(path + ": cannot write: " + Reason(errno));
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes text to path through a temporary file in the same folder and a rename.
void WriteAtomically(const std::string& path, const std::string& text,
                     const std::function<void()>& midWrite) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = Folder(path);
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string temp = folder + "/." + base + ".tmp." + std::to_string(::getpid()) + "." +
                             std::to_string(counter.fetch_add(1));
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.Get() < 0)
        throw StateError(temp + ": cannot create: " + Reason(errno));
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
            throw StateError(temp + ": cannot sync: " + Reason(errno));
        if (::close(fd.Release()) != 0)
            throw StateError(temp + ": cannot close: " + Reason(errno));
        if (::rename(temp.c_str(), path.c_str()) != 0)
            throw StateError(path + ": cannot replace: " + Reason(errno));
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        ::fsync(dir.Get());
}

}  // namespace

bool StateFile::Identity::operator==(const Identity& other) const {
    return valid && other.valid && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && generation == other.generation;
}

StateFile::StateFile(std::string path) : path_(std::move(path)), lockPath_(path_ + ".lock") {}

StateFile::Identity StateFile::CurrentIdentity() const {
    Identity identity;
    identity.generation = ReadGeneration(lockPath_);
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0)
        return identity;
    identity.valid = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = info.st_mtim;
    return identity;
}

SimState StateFile::ReadLocked(Identity& identity) const {
    identity = Identity{};
    identity.generation = ReadGeneration(lockPath_);
    Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            throw StateError(path_ +
                             ": the state file does not exist (create it with: mavukey sim init " +
                             path_ + ")");
        throw StateError(path_ + ": cannot open: " + Reason(errno));
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        throw StateError(path_ + ": cannot read: " + Reason(errno));
    if (info.st_size > 64 * 1024 * 1024)
        throw StateError(path_ + ": the state file is larger than 64 MiB");
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw StateError(path_ + ": cannot read: " + Reason(errno));
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    SimState state;
    try {
        state = ParseState(text);
    } catch (const StateError& e) {
        throw StateError(path_ + ": " + e.what());
    }
    identity.valid = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = info.st_mtim;
    return state;
}

bool StateFile::Refresh(SimState& state) {
    if (loaded_.valid && CurrentIdentity() == loaded_)
        return false;
    Identity identity;
    state = ReadLocked(identity);
    loaded_ = identity;
    return true;
}

void StateFile::Update(SimState& state, const std::function<bool(SimState&)>& change) {
    FileLock lock(lockPath_);
    Identity identity;
    SimState fresh = ReadLocked(identity);
    state = fresh;
    loaded_ = identity;
    if (!change(fresh))
        return;
    WriteAtomically(path_, FormatState(fresh), midWriteHook_);
    const uint64_t generation = ReadGeneration(lock.Fd()) + 1;
    // Without the counter, readers still notice the new file by its identity.
    (void)!::pwrite(lock.Fd(), &generation, sizeof generation, 0);
    state = std::move(fresh);
    loaded_ = CurrentIdentity();
}

void StateFile::Replace(const std::string& path, const SimState& state) {
    FileLock lock(path + ".lock");
    WriteAtomically(path, FormatState(state), {});
    const uint64_t generation = ReadGeneration(lock.Fd()) + 1;
    (void)!::pwrite(lock.Fd(), &generation, sizeof generation, 0);
}

}  // namespace zyrt::sim
