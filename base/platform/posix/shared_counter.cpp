// The shared counter on POSIX: open with O_NOFOLLOW, mmap MAP_SHARED of the first 8 bytes.

#include "base/platform/shared_counter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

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

}  // namespace

SharedCounter::SharedCounter(const std::string& path) : value_(nullptr) {
    constexpr int kFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
    // O_NOFOLLOW with O_CREAT: a dangling link fails (ELOOP) rather than creating its target.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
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
