#pragma once

// The current folder and path facts from the operating system.

#include <string>

namespace mvb::platform {

// The current folder, empty when it cannot be read.
std::string GetCurrentFolder();
// Makes `folder` the current folder; false (nothing changed) on failure.
bool SetCurrentFolder(const char* folder);
// The absolute form of `path` (lexically normalised, relative to the current folder); the
// current folder for an empty path; empty on failure.
std::string FullPath(const std::string& path);
// True when `path` names an existing object that is not a folder.
bool IsNonFolder(const std::string& path);

}  // namespace mvb::platform
