// The shared counter on POSIX: a file in the user's private counter folder, opened with
// O_NOFOLLOW, mmap MAP_SHARED of the first 8 bytes.

#include "base/platform/shared_counter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace mvb::platform {
namespace {

using Kind = StoreError::Kind;
constexpr off_t kSize = SharedCounter::kBytes;

[[noreturn]] void Fail(const std::string& path, const std::string& what, int error) {
    const Kind kind = error == ENOENT || error == ENOTDIR ? Kind::kMissing
                      : error == ELOOP                    ? Kind::kNotRegular
                                                          : Kind::kOther;
    throw StoreError(kind, path + ": " + what + ": " +
                               (error == ELOOP ? "a symbolic link, not a regular file: refused"
                                               : std::strerror(error)));
}

constexpr int kFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
constexpr const char* kCounterSuffix = ".counter";
constexpr size_t kNameLength = 16 + 8;  // 16 hex digits and ".counter"
constexpr const char* kNewPrefix = ".new-";
// A half-made counter (a process died between making and naming it) older than this is removed.
constexpr time_t kNewLeftoverSeconds = 60;

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

uint64_t Fnv(uint64_t hash, const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

uint64_t FnvNumber(uint64_t hash, uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return Fnv(hash, bytes, sizeof bytes);
}

// The folder holding `file` and the file's name.
std::pair<std::string, std::string> Split(const std::string& file) {
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return {".", file};
    return {slash == 0 ? "/" : file.substr(0, slash), file.substr(slash + 1)};
}

// The counter's name for `file`: the hash of its folder's device and index and its name.
std::optional<std::string> CounterName(const std::string& file) {
    const auto [folder, name] = Split(file);
    struct stat info {};
    if (name.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    uint64_t hash = 0xcbf29ce484222325ull;
    hash = FnvNumber(hash, static_cast<uint64_t>(info.st_dev));
    hash = FnvNumber(hash, static_cast<uint64_t>(info.st_ino));
    hash = Fnv(hash, reinterpret_cast<const unsigned char*>(name.data()), name.size());
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(text) + kCounterSuffix;
}

// True for a folder of this user that no one else may enter.
bool Private(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The user's private counter folder, made (0700) when missing; "" when it is refused: anything
// but a real folder of this user without access for others, or a parent that others may write
// without the sticky bit (they could rename the folder away and put theirs in its place).
std::string Home() {
    std::string home;
    const char* chosen = std::getenv("MAVUKEY_COUNTER_DIR");
    if (chosen != nullptr && *chosen != '\0') {
        home = chosen;
        while (home.size() > 1 && home.back() == '/')
            home.pop_back();
        if (home[0] != '/' || home == "/")
            return "";
    } else {
        home = "/dev/shm/mavukey-" + std::to_string(::geteuid());
    }
    const auto [parentPath, leaf] = Split(home);
    const Descriptor parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (parent.Get() < 0 || ::fstat(parent.Get(), &info) != 0 ||
        (info.st_uid != ::geteuid() && info.st_uid != 0) ||
        ((info.st_mode & 022) != 0 && (info.st_mode & S_ISVTX) == 0))
        return "";
    int fd = ::openat(parent.Get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | kFlags);
    if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(parent.Get(), leaf.c_str(), 0700) != 0 && errno != EEXIST)
            return "";
        fd = ::openat(parent.Get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | kFlags);
    }
    const Descriptor folder(fd);
    if (folder.Get() < 0 || ::fstat(folder.Get(), &info) != 0 || !Private(info))
        return "";
    return home;
}

// Removes the counters in home (but `keep`) whose file is gone or no longer has that counter,
// and half-made ones that were left; a process that maps one maps it anew at its next look.
void Sweep(const std::string& home, const std::string& keep) {
    const int fd = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | kFlags);
    if (fd < 0)
        return;
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        ::close(fd);
        return;
    }
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        struct stat info {};
        if (name.rfind(kNewPrefix, 0) == 0) {
            if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                now - info.st_mtime > kNewLeftoverSeconds)
                ::unlinkat(fd, name.c_str(), 0);
            continue;
        }
        if (name == keep || name.size() != kNameLength ||
            name.compare(16, std::string::npos, kCounterSuffix) != 0)
            continue;
        std::string owner(8 + 4096, '\0');
        {
            const Descriptor counter(::openat(fd, name.c_str(), O_RDONLY | kFlags));
            if (counter.Get() < 0 || ::fstat(counter.Get(), &info) != 0 || !S_ISREG(info.st_mode))
                continue;
            const ssize_t got = ::pread(counter.Get(), owner.data(), owner.size(), 0);
            if (got <= 8)
                continue;  // no path (cut by hand): left alone
            owner = owner.substr(8, static_cast<size_t>(got) - 8);
        }
        if (owner.empty() || owner[0] != '/')
            continue;
        struct stat state {};
        const bool gone = ::lstat(owner.c_str(), &state) != 0
                              ? errno == ENOENT || errno == ENOTDIR
                              : CounterName(owner).value_or(name) != name;
        if (gone)
            ::unlinkat(fd, name.c_str(), 0);
    }
    ::closedir(folder);
}

// The absolute path of `file` as a counter holds it ("" when there is none).
std::string Owner(const std::string& file) {
    std::error_code error;
    const std::string owner = std::filesystem::absolute(file, error).lexically_normal().string();
    return error ? std::string() : owner;
}

// Makes the counter at path holding `file`'s absolute path, whole before it has its name (a
// reader never meets one half made); another process making it at the same time is as good.
void Create(const std::string& path, const std::string& file) {
    static std::atomic<unsigned> made{0};
    const std::string folder = Split(path).first;
    const std::string part = folder + "/" + kNewPrefix + std::to_string(::getpid()) + "-" +
                             std::to_string(made.fetch_add(1));
    const std::string text = std::string(SharedCounter::kBytes, '\0') + Owner(file);
    const Descriptor fd(::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0600));
    if (fd.Get() < 0)
        Fail(path, "cannot create the change counter", errno);
    const bool written =
        ::write(fd.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int writeError = written ? 0 : errno != 0 ? errno : ENOSPC;
    const int linkError = written && ::link(part.c_str(), path.c_str()) != 0 ? errno : 0;
    ::unlink(part.c_str());
    if (!written)
        Fail(path, "cannot create the change counter", writeError);
    if (linkError != 0 && linkError != EEXIST)
        Fail(path, "cannot create the change counter", linkError);
    static std::atomic<bool> swept{false};
    if (linkError == 0 && !swept.exchange(true))
        Sweep(folder, Split(path).second);
}

}  // namespace

std::optional<std::string> SharedCounter::PlaceFor(const std::string& file) {
    const std::string home = Home();
    if (home.empty())
        return std::nullopt;
    const auto name = CounterName(file);
    if (!name)
        return std::nullopt;
    return home + "/" + *name;
}

SharedCounter::SharedCounter(const std::string& path, const std::string& file) : value_(nullptr) {
    int fd = ::open(path.c_str(), O_RDWR | kFlags);
    if (fd < 0 && errno == ENOENT) {
        Create(path, file);
        fd = ::open(path.c_str(), O_RDWR | kFlags);
    }
    writable_ = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(path.c_str(), O_RDONLY | kFlags);
    if (fd < 0)
        Fail(path, "cannot open the change counter", errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        Fail(path, "cannot examine the change counter", error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw StoreError(Kind::kNotRegular, path + ": not a regular file: refused");
    }
    if (info.st_size < kSize && (!writable_ || ::ftruncate(fd, kSize) != 0)) {
        ::close(fd);
        throw StoreError(Kind::kOther, path + ": shorter than a change counter: not used");
    }
    if (info.st_size <= kSize && writable_) {
        // Cut by hand: the file's path after the counter again, for the sweep (best effort:
        // the counter works without it).
        const std::string owner = Owner(file);
        const ssize_t written = owner.empty() ? 0 : ::pwrite(fd, owner.data(), owner.size(), kSize);
        static_cast<void>(written);
    }
    void* view =
        ::mmap(nullptr, kSize, PROT_READ | (writable_ ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        const int error = errno;
        ::close(fd);
        Fail(path, "cannot map the change counter", error);
    }
    ::fstat(fd, &info);
    ::close(fd);  // the mapping keeps the file
    identity_.device = static_cast<std::uint64_t>(info.st_dev);
    identity_.index = static_cast<std::uint64_t>(info.st_ino);
    identity_.size = static_cast<std::uint64_t>(info.st_size);
    identity_.modified =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    value_ = static_cast<std::uint64_t*>(view);
}

SharedCounter::~SharedCounter() {
    ::munmap(value_, kSize);
}

std::uint64_t SharedCounter::Load() const {
    return std::atomic_ref<std::uint64_t>(*value_).load(std::memory_order_acquire);
}

std::uint64_t SharedCounter::Add() {
    if (!writable_)
        return Load();
    return std::atomic_ref<std::uint64_t>(*value_).fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace mvb::platform
