// The state store on Windows: LockFileEx on "<file>.lock" opened without delete sharing (so
// no one removes it from under its holder), readers opening with read, write and delete
// sharing (so that a writer can replace the file under them), a replace by MoveFileExW that
// retries a sharing violation for a bounded time, FlushFileBuffers for every sync.

#include "base/platform/durable_files.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/platform/win32/wide_text.h"

namespace mvb::platform {
namespace {

using Kind = StoreError::Kind;

std::string Reason(DWORD error);

// The system form of path for a W function. A name that is none (no UTF-8, too long) is
// refused with the system's reason.
std::wstring Name(const std::string& path) {
    std::wstring wide;
    if (!win32::SystemPath(path, wide)) {
        const DWORD error = GetLastError();
        throw StoreError(Kind::kOther, path + ": cannot be used as a file name: " + Reason(error));
    }
    return wide;
}

std::string Reason(DWORD error) {
    char text[512] = "";
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    if (reason.empty())
        reason = "system error";
    return reason + " (" + std::to_string(error) + ")";
}

[[noreturn]] void Fail(const std::string& path, const std::string& what, DWORD error) {
    const Kind kind =
        error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND      ? Kind::kMissing
        : error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? Kind::kBusy
                                                                            : Kind::kOther;
    throw StoreError(kind, path + ": " + what + ": " + Reason(error));
}

class Handle {
  public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() {
        if (Valid())
            CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Get() const { return handle_; }
    HANDLE Release() {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }

  private:
    HANDLE handle_;
};

HANDLE AsHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

std::string Seconds(std::chrono::milliseconds wait) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(wait.count()) / 1000.0);
    return text;
}

// Calls attempt until it succeeds or fails with an error that retry does not accept, or the
// wait is over; pauses grow from 1 to 50 ms. Returns the last error (0 on success).
template <typename Attempt, typename Retry>
DWORD WithRetries(std::chrono::milliseconds wait, Attempt attempt, Retry retry) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (attempt())
            return 0;
        const DWORD error = GetLastError();
        if (!retry(error) || std::chrono::steady_clock::now() >= deadline)
            return error;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

bool Shared(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// A replace meets ERROR_ACCESS_DENIED while the file it replaces is still open somewhere.
bool SharedOrHeld(DWORD error) {
    return Shared(error) || error == ERROR_ACCESS_DENIED;
}

[[noreturn]] void NotRegular(const std::string& path, const char* kind) {
    throw StoreError(Kind::kNotRegular, path + ": " + kind +
                                            ", not a regular file: refused (a state file must "
                                            "be a regular file)");
}

// Refuses a handle that is no regular file on a disk.
void RequireRegular(HANDLE handle, const std::string& path) {
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK:
            break;
        case FILE_TYPE_CHAR:
            NotRegular(path, "a character device");
        case FILE_TYPE_PIPE:
            NotRegular(path, "a pipe");
        default:
            NotRegular(path, "not a regular file");
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        NotRegular(path, "a folder");
}

// A symbolic link (or any reparse point) at path is refused, never followed.
void RefuseLink(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Name(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        NotRegular(path, "a symbolic link");
}

// A folder at path is refused before any open (opening one needs a flag of its own).
void RefuseFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Name(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        NotRegular(path, "a folder");
}

std::int64_t FileTimeValue(const FILETIME& time) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(time.dwHighDateTime) << 32 |
                                     time.dwLowDateTime);
}

FileIdentity IdentityOfHandle(HANDLE handle, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        Fail(path, "cannot examine", GetLastError());
    FileIdentity identity;
    identity.device = info.dwVolumeSerialNumber;
    identity.index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    identity.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    identity.modified = FileTimeValue(info.ftLastWriteTime);
    return identity;
}

// Opens path for reading with every sharing, so that writers can replace it meanwhile;
// an invalid handle with the error set when it cannot.
HANDLE OpenForReading(const std::string& path, std::chrono::milliseconds wait, DWORD& error) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    error = WithRetries(
        wait,
        [&] {
            handle = CreateFileW(Name(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            return handle != INVALID_HANDLE_VALUE;
        },
        Shared);
    return handle;
}

std::string ReadBounded(HANDLE handle, std::uint64_t offset, std::size_t maxBytes,
                        const std::string& path) {
    std::string text;
    char buffer[65536];
    for (;;) {
        OVERLAPPED at{};
        const std::uint64_t position = offset + text.size();
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD got = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &got, &at)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF)
                return text;
            Fail(path, "cannot read", error);
        }
        if (got == 0)
            return text;
        if (text.size() + got > maxBytes)
            throw StoreError(Kind::kTooLarge, path + ": larger than " +
                                                  std::to_string(maxBytes >> 20) + " MiB: refused");
        text.append(buffer, got);
    }
}

void WriteAll(HANDLE handle, const char* data, std::size_t size, const std::string& path) {
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr))
            Fail(path, "cannot write", GetLastError());
        data += written;
        size -= written;
    }
}

// The folder part of path (with its last separator, either kind, or the drive "C:"), "" when
// the name stands alone.
std::string FolderPrefix(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    if (separator != std::string::npos)
        return path.substr(0, separator + 1);
    if (path.size() >= 2 && path[1] == ':')
        return path.substr(0, 2);
    return "";
}

}  // namespace

std::string ResolveLinks(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Name(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return path;
    Handle handle(CreateFileW(Name(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.Valid())
        return path;
    std::vector<wchar_t> target(32768);
    const DWORD length = GetFinalPathNameByHandleW(
        handle.Get(), target.data(), static_cast<DWORD>(target.size()), FILE_NAME_NORMALIZED);
    if (length == 0 || length >= target.size())
        return path;
    return win32::LibraryPath({target.data(), length});
}

namespace {

// The identity of what the name opens with these flags; nothing when it cannot be opened.
std::optional<FileIdentity> IdentityOpenedWith(const std::string& path, DWORD flags) {
    Handle handle(CreateFileW(Name(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr));
    if (!handle.Valid())
        return std::nullopt;
    try {
        return IdentityOfHandle(handle.Get(), path);
    } catch (const StoreError&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    return IdentityOpenedWith(path, FILE_FLAG_BACKUP_SEMANTICS);
}

// The entry itself: a link is not followed.
namespace {

// Why a file could not be opened for reading: held by another process all the time it was
// waited for, or the system's reason.
[[noreturn]] void FailToOpen(const std::string& path, DWORD error, std::chrono::milliseconds wait) {
    if (Shared(error))
        throw StoreError(Kind::kBusy, path + ": held by another process for more than " +
                                          Seconds(wait) + " s: refused");
    Fail(path, "cannot open", error);
}

}  // namespace

std::optional<FileIdentity> IdentityOfEntry(const std::string& path) {
    return IdentityOpenedWith(path, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
}

std::string ReadRegularFile(const std::string& path, std::size_t maxBytes, FileIdentity& identity,
                            std::chrono::milliseconds wait) {
    RefuseFolder(path);
    DWORD error = 0;
    Handle handle(OpenForReading(path, wait, error));
    if (!handle.Valid()) {
        FailToOpen(path, error, wait);
    }
    RequireRegular(handle.Get(), path);
    identity = IdentityOfHandle(handle.Get(), path);
    return ReadBounded(handle.Get(), 0, maxBytes, path);
}

std::string ReadFileFrom(const std::string& path, std::uint64_t offset, std::size_t maxBytes,
                         std::chrono::milliseconds wait, std::optional<FileIdentity>& identity) {
    identity.reset();
    RefuseFolder(path);
    RefuseLink(path);
    DWORD error = 0;
    Handle handle(OpenForReading(path, wait, error));
    if (!handle.Valid()) {
        if (error == ERROR_FILE_NOT_FOUND)
            return {};
        FailToOpen(path, error, wait);
    }
    RequireRegular(handle.Get(), path);
    identity = IdentityOfHandle(handle.Get(), path);
    if (identity->size < offset)
        return {};
    return ReadBounded(handle.Get(), offset, maxBytes, path);
}

FileIdentity ReplaceFileAtomically(const std::string& path, const std::string& text,
                                   const std::function<void()>& midWrite,
                                   std::chrono::milliseconds wait) {
    static std::atomic<unsigned> counter{0};
    RefuseFolder(path);
    {
        Handle existing(CreateFileW(Name(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (existing.Valid())
            RequireRegular(existing.Get(), path);
    }
    const std::string prefix = FolderPrefix(path);
    const std::string temp = prefix + "." + path.substr(prefix.size()) + ".tmp." +
                             std::to_string(GetCurrentProcessId()) + "." +
                             std::to_string(counter.fetch_add(1));
    {
        Handle file(CreateFileW(Name(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.Valid())
            Fail(temp, "cannot create", GetLastError());
        try {
            const size_t half = text.size() / 2;
            WriteAll(file.Get(), text.data(), half, temp);
            if (midWrite)
                midWrite();
            WriteAll(file.Get(), text.data() + half, text.size() - half, temp);
            if (!FlushFileBuffers(file.Get()))
                Fail(temp, "cannot sync", GetLastError());
        } catch (...) {
            CloseHandle(file.Release());
            DeleteFileW(Name(temp).c_str());
            throw;
        }
    }
    const DWORD error = WithRetries(
        wait,
        [&] {
            return MoveFileExW(Name(temp).c_str(), Name(path).c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        },
        SharedOrHeld);
    if (error != 0) {
        DeleteFileW(Name(temp).c_str());
        if (SharedOrHeld(error))
            throw StoreError(Kind::kBusy, path + ": held by another process for more than " +
                                              Seconds(wait) +
                                              " s, cannot replace it: " + Reason(error));
        Fail(path, "cannot replace", error);
    }
    const std::optional<FileIdentity> identity = IdentityOf(path);
    if (!identity)
        Fail(path, "cannot examine the replaced file", GetLastError());
    return *identity;
}

FileLock::FileLock(const std::string& statePath, std::chrono::milliseconds wait)
    : handle_(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {
    const std::string lockPath = statePath + ".lock";
    const auto deadline = std::chrono::steady_clock::now() + wait;
    HANDLE opened = INVALID_HANDLE_VALUE;
    // No delete sharing: while anyone holds the lock file open, it cannot be removed.
    const DWORD error = WithRetries(
        wait,
        [&] {
            opened = CreateFileW(Name(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            return opened != INVALID_HANDLE_VALUE;
        },
        SharedOrHeld);
    if (error != 0)
        Fail(lockPath, "cannot open the lock file", error);
    Handle file(opened);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(std::max(
        deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
    const DWORD lockError = WithRetries(
        left,
        [&] {
            OVERLAPPED at{};
            return LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                              0, &at) != 0;
        },
        Shared);
    if (lockError != 0) {
        if (Shared(lockError))
            throw StoreError(Kind::kBusy, statePath + ": locked by another process for more than " +
                                              Seconds(wait) + " s: refused (the lock file " +
                                              lockPath + ")");
        Fail(lockPath, "cannot lock", lockError);
    }
    handle_ = reinterpret_cast<std::intptr_t>(file.Release());
}

void RefuseFolderLocksForTesting(bool) {}

FileLock::~FileLock() {
    OVERLAPPED at{};
    UnlockFileEx(AsHandle(handle_), 0, 1, 0, &at);
    CloseHandle(AsHandle(handle_));
}

AppendFile::AppendFile(const std::string& path)
    : path_(path), handle_(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {
    RefuseFolder(path);
    RefuseLink(path);
    // The link itself is opened, never its target; a link swapped in meanwhile is refused.
    Handle file(CreateFileW(Name(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
    if (!file.Valid())
        Fail(path, "cannot open", GetLastError());
    RequireRegular(file.Get(), path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file.Get(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        NotRegular(path, "a symbolic link");
    handle_ = reinterpret_cast<std::intptr_t>(file.Release());
}

AppendFile::~AppendFile() {
    CloseHandle(AsHandle(handle_));
}

std::uint64_t AppendFile::Size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(AsHandle(handle_), &size))
        Fail(path_, "cannot examine", GetLastError());
    return static_cast<std::uint64_t>(size.QuadPart);
}

FileIdentity AppendFile::Identity() const {
    return IdentityOfHandle(AsHandle(handle_), path_);
}

std::string AppendFile::ReadFrom(std::uint64_t offset, std::uint64_t size,
                                 std::size_t maxBytes) const {
    if (size <= offset)
        return {};
    return ReadBounded(AsHandle(handle_), offset, maxBytes, path_);
}

void AppendFile::Truncate(std::uint64_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(AsHandle(handle_), at, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(AsHandle(handle_)))
        Fail(path_, "cannot cut", GetLastError());
}

void AppendFile::Append(const char* data, std::size_t size) {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(AsHandle(handle_), zero, nullptr, FILE_END))
        Fail(path_, "cannot write", GetLastError());
    WriteAll(AsHandle(handle_), data, size, path_);
}

void AppendFile::Sync() {
    if (!FlushFileBuffers(AsHandle(handle_)))
        Fail(path_, "cannot sync", GetLastError());
}

}  // namespace mvb::platform
