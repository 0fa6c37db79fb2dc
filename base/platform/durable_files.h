#pragma once

// Durable file primitives, as the operating system provides them: an exclusive lock per file
// that no other process can take away from its holder (a folder lock on POSIX, a lock file on
// Windows), bounded reads that refuse anything but a regular file without blocking, an atomic
// replace of a file, and an append-only file. The simulator's state store is built on them.
//
// Every failure throws StoreError, whose text names the file and the system's reason. Paths may
// use either separator on Windows, with or without a drive letter.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace mvb::platform {

class StoreError : public std::runtime_error {
  public:
    enum class Kind {
        kOther,
        kMissing,     // the file (or a folder on the way) does not exist
        kNotRegular,  // a FIFO, device, folder or anything else but a regular file
        kTooLarge,    // more bytes than the bound
        kBusy,        // locked or held by another process for longer than the wait
    };
    StoreError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// What tells cheaply whether a file may hold another text than when it was read: the file
// itself (volume and file index), its size and its last write time. A write or a replace gives
// another identity; a change of mode, owner, links, access time or attributes does not (it
// changes no text). Whether the text did change is then for its content to tell.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // system units (nanoseconds, or 100 ns on Windows)

    bool operator==(const FileIdentity&) const = default;
};

// The path that a chain of symbolic links at `path` ends in (the path itself when it is no
// link; a dangling link gives the missing target). Throws StoreError after 40 links.
std::string ResolveLinks(const std::string& path);

// The identity of the file at path, nullopt when there is none or it cannot be examined.
std::optional<FileIdentity> IdentityOf(const std::string& path);
// The same without following a symbolic link at path (a link gives the link's own identity).
std::optional<FileIdentity> IdentityOfEntry(const std::string& path);

// The whole text of the regular file at path and its identity. Never blocks on a FIFO or a
// device (refused with kNotRegular before anything is read), and reads at most maxBytes
// whatever size the system reports (kTooLarge beyond). A missing file gives kMissing. On
// Windows a file being replaced by another process is retried for up to `wait` (then kBusy).
std::string ReadRegularFile(const std::string& path, std::size_t maxBytes, FileIdentity& identity,
                            std::chrono::milliseconds wait);

// The bytes of the regular file at path from `offset` to its end, at most maxBytes (kTooLarge
// beyond); "" when the file does not exist or is shorter. A symbolic link at path is refused
// (kNotRegular), not followed. identity: the file's when it was opened (nullopt when it does
// not exist).
std::string ReadFileFrom(const std::string& path, std::uint64_t offset, std::size_t maxBytes,
                         std::chrono::milliseconds wait, std::optional<FileIdentity>& identity);

// Replaces the text of path atomically: the text goes to a temporary file in the same folder,
// which is synced and renamed over path (a sharing violation of a reader on Windows retried for
// up to `wait`, then kBusy); the folder is synced after. A reader meets either the old or the
// new text, never a mix, and a writer that dies at any point leaves one of them. The file
// keeps its permissions; anything but a regular file at path is refused (kNotRegular), never
// replaced. midWrite (may be empty) runs after half of the text was written.
// Returns the identity of the new file.
FileIdentity ReplaceFileAtomically(const std::string& path, const std::string& text,
                                   const std::function<void()>& midWrite,
                                   std::chrono::milliseconds wait);

// The exclusive lock of the state file at statePath (a path without links), held for the life
// of the object, by one holder across all processes (and across the objects of one process).
// It lives on something no other process can remove while it is held: on POSIX the folder
// holding the state file (which cannot be removed while the file is in it; a removed lock file
// would let a second writer in beside the first), on Windows "<file>.lock" opened without
// delete sharing. Waits up to `wait` for another holder, then throws kBusy.
class FileLock {
  public:
    FileLock(const std::string& statePath, std::chrono::milliseconds wait);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Why the lock is on "<file>.lock" rather than where nothing can remove it (the folder
    // could not be opened or locked: the system's reason); "" when it is not. Such a lock does
    // not hold against the lock file being removed while it is held.
    const std::string& FallbackReason() const { return fallbackReason_; }

  private:
    std::intptr_t handle_;
    std::string fallbackReason_;
};

// Test hook: every FileLock made after refuse=true takes its fallback (as if the folder could
// not be locked), where there is one (POSIX).
void RefuseFolderLocksForTesting(bool refuse);

// An append-only file (the state's journal), opened for its lock holder: created when missing
// (its folder then synced), refused unless it is a regular file (a symbolic link at path is
// refused, never followed, also when it dangles).
class AppendFile {
  public:
    explicit AppendFile(const std::string& path);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    std::uint64_t Size() const;
    FileIdentity Identity() const;
    // The bytes from offset to the end as the file had it at `size` bytes (kTooLarge beyond
    // maxBytes).
    std::string ReadFrom(std::uint64_t offset, std::uint64_t size, std::size_t maxBytes) const;
    // Cuts the file to `size` bytes.
    void Truncate(std::uint64_t size);
    // Writes the bytes at the end of the file.
    void Append(const char* data, std::size_t size);
    // Returns once everything appended is on the disk.
    void Sync();

  private:
    std::string path_;
    std::intptr_t handle_;
};

}  // namespace mvb::platform
