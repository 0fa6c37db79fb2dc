#include "base/platform/folders.h"

#include <windows.h>

#include <string>
#include <vector>

namespace mvb::platform {

namespace {

char UpperDrive(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The drive letter of a path that starts with one ("C:..."), or 0.
char DriveOf(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' ? UpperDrive(path[0]) : '\0';
}

}  // namespace

std::string GetCurrentFolder() {
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            return std::string(buffer.data(), length);
        }
        buffer.resize(length + 1);
    }
}

bool SetCurrentFolder(const char* folder) {
    if (folder == nullptr || folder[0] == '\0') {
        return false;
    }
    // Each drive keeps its own current folder, as the command processor keeps it: in the
    // hidden environment variable "=X:", which the system reads when a path names only the
    // drive ("D:", "D:file"). Leaving a drive records where it was left.
    const std::string current = GetCurrentFolder();
    const char from = DriveOf(current);
    if (SetCurrentDirectoryA(folder) == FALSE) {
        return false;
    }
    if (from != '\0' && from != DriveOf(GetCurrentFolder())) {
        const char variable[4] = {'=', from, ':', '\0'};
        SetEnvironmentVariableA(variable, current.c_str());
    }
    return true;
}

std::string FullPath(const std::string& path) {
    if (path.empty()) {
        return GetCurrentFolder();
    }
    std::vector<char> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()),
                                              buffer.data(), nullptr);
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            return std::string(buffer.data(), length);
        }
        buffer.resize(length + 1);
    }
}

bool IsNonFolder(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace mvb::platform
