#pragma once

// The current folder and path facts from the operating system.

#include <cstdint>
#include <string>

namespace mvb::platform {

// The current folder, empty when it cannot be read.
std::string GetCurrentFolder();
// Makes `folder` the current folder; false (nothing changed) on failure.
bool SetCurrentFolder(const char* folder);
// The absolute form of `path` (lexically normalised, relative to the current folder); the
// current folder for an empty path; empty on failure (on Windows a path that is no UTF-8,
// which names no file, comes back as it is).
std::string FullPath(const std::string& path);
// True when `path` names an existing object that is not a folder.
bool IsNonFolder(const std::string& path);

// What a path names, as the checks before an open need it.
enum class PathKind {
    kMissing,      // nothing there (or a folder on the way is missing)
    kFile,         // a regular file
    kFolder,       // a folder
    kOther,        // something else: a device, a pipe, a socket
    kNameTooLong,  // the system refuses the name as too long
    kUnknown,      // the system cannot tell (no permission to look, ...): see reason
};
struct PathFacts {
    PathKind kind = PathKind::kMissing;
    std::uint64_t size = 0;  // of a regular file
    std::string reason;      // the system's text for kNameTooLong and kUnknown
};
// The facts of `path`; with followLinks false a symbolic link is taken as itself (kOther, or
// kFile on Windows, where a link to a file is a file).
PathFacts ExaminePath(const std::string& path, bool followLinks = true);

}  // namespace mvb::platform
