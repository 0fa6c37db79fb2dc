// The shared counter on Windows: the file opened without following a reparse point, mapped by
// CreateFileMappingW and MapViewOfFile (a file with a mapped view cannot be cut shorter).

#include "base/platform/shared_counter.h"

#include <windows.h>

#include <atomic>

#include "base/platform/win32/wide_text.h"

namespace mvb::platform {
namespace {

using Kind = StoreError::Kind;
constexpr DWORD kSize = SharedCounter::kBytes;

[[noreturn]] void Fail(const std::string& path, const std::string& what, DWORD error) {
    const Kind kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                          ? Kind::kMissing
                          : Kind::kOther;
    std::string reason = win32::SystemMessage(error);
    if (reason.empty())
        reason = "system error";
    throw StoreError(kind, path + ": " + what + ": " + reason + " (" + std::to_string(error) + ")");
}

[[noreturn]] void NotRegular(const std::string& path, const char* kind) {
    throw StoreError(Kind::kNotRegular, path + ": " + kind + ", not a regular file: refused");
}

class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return handle_; }
    void Reset(HANDLE handle) {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = handle;
    }

  private:
    HANDLE handle_;
};

}  // namespace

SharedCounter::SharedCounter(const std::string& path) : value_(nullptr) {
    std::wstring name;
    if (!win32::SystemPath(path, name))
        Fail(path, "cannot be used as a file name", GetLastError());
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            NotRegular(path, "a symbolic link");
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            NotRegular(path, "a folder");
    }
    // The link itself is opened, never its target; a link swapped in meanwhile is refused.
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    Handle file(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr,
                            OPEN_ALWAYS, kFlags, nullptr));
    writable_ = file.Get() != INVALID_HANDLE_VALUE;
    if (!writable_ && GetLastError() == ERROR_ACCESS_DENIED)
        file.Reset(CreateFileW(name.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, kFlags,
                               nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE)
        Fail(path, "cannot open the change counter", GetLastError());
    if (GetFileType(file.Get()) != FILE_TYPE_DISK)
        NotRegular(path, "not a file on a disk");
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.Get(), &info))
        Fail(path, "cannot examine the change counter", GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        NotRegular(path, "a symbolic link");
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        NotRegular(path, "a folder");
    const std::uint64_t size =
        static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    if (size < kSize && !writable_)
        throw StoreError(Kind::kOther, path + ": shorter than a change counter: not used");
    // A mapping for writing grows a shorter file to its size.
    Handle mapping(CreateFileMappingW(
        file.Get(), nullptr, writable_ ? PAGE_READWRITE : PAGE_READONLY, 0, kSize, nullptr));
    if (mapping.Get() == nullptr)
        Fail(path, "cannot map the change counter", GetLastError());
    void* view = MapViewOfFile(
        mapping.Get(), writable_ ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, kSize);
    if (view == nullptr)
        Fail(path, "cannot map the change counter", GetLastError());
    identity_.device = info.dwVolumeSerialNumber;
    identity_.index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    identity_.size = size;
    identity_.modified = static_cast<std::int64_t>(
        static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
        info.ftLastWriteTime.dwLowDateTime);
    // The view keeps the mapping and the file; their handles close here.
    value_ = static_cast<std::uint64_t*>(view);
}

SharedCounter::~SharedCounter() {
    UnmapViewOfFile(value_);
}

std::uint64_t SharedCounter::Load() const {
    return std::atomic_ref<std::uint64_t>(*value_).load(std::memory_order_acquire);
}

std::uint64_t SharedCounter::Add() {
    if (!writable_)
        return Load();
    return std::atomic_ref<std::uint64_t>(*value_).fetch_add(1, std::memory_order_acq_rel);
}

// A file with a mapped view cannot be cut shorter than the view.
}  // namespace mvb::platform
