#include "base/platform/folders.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/platform/win32/wide_text.h"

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
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            return win32::LibraryPath({buffer.data(), length});
        }
        buffer.resize(length + 1);
    }
}

bool SetCurrentFolder(const char* folder) {
    if (folder == nullptr || folder[0] == '\0') {
        return false;
    }
    std::wstring wide;
    if (!win32::Utf8ToWide(folder, wide)) {
        return false;
    }
    // Each drive keeps its own current folder, as the command processor keeps it: in the
    // hidden environment variable "=X:", which the system reads when a path names only the
    // drive ("D:", "D:file"). Leaving a drive records where it was left.
    const std::string current = GetCurrentFolder();
    const char from = DriveOf(current);
    if (SetCurrentDirectoryW(wide.c_str()) == FALSE) {
        return false;
    }
    std::wstring currentWide;
    if (from != '\0' && from != DriveOf(GetCurrentFolder()) &&
        win32::Utf8ToWide(current, currentWide)) {
        const wchar_t variable[4] = {L'=', static_cast<wchar_t>(from), L':', L'\0'};
        SetEnvironmentVariableW(variable, currentWide.c_str());
    }
    return true;
}

std::string FullPath(const std::string& path) {
    if (path.empty()) {
        return GetCurrentFolder();
    }
    std::wstring wide;
    if (!win32::Utf8ToWide(path, wide)) {
        // No UTF-8: it names no file. Kept as it is, so that the open that follows reports
        // the name with the system's reason (1113) rather than an empty one.
        return path;
    }
    std::vector<wchar_t> buffer(wide.size() + MAX_PATH + 1);
    for (;;) {
        const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()),
                                              buffer.data(), nullptr);
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            return win32::WideToUtf8({buffer.data(), length});
        }
        buffer.resize(length + 1);
    }
}

bool IsNonFolder(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    std::wstring wide;
    if (!win32::SystemPath(path, wide)) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

PathFacts ExaminePath(const std::string& path, bool followLinks) {
    PathFacts facts;
    std::wstring wide;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!path.empty() && win32::SystemPath(path, wide) &&
        GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            facts.kind = PathKind::kFolder;
        } else if (link && followLinks) {
            // The attributes are the link's own: the target's come from a handle.
            HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
            LARGE_INTEGER size{};
            if (handle == INVALID_HANDLE_VALUE) {
                return facts;  // a dangling link
            }
            facts.kind = PathKind::kFile;
            if (GetFileSizeEx(handle, &size)) {
                facts.size = static_cast<std::uint64_t>(size.QuadPart);
            }
            CloseHandle(handle);
        } else {
            facts.kind = PathKind::kFile;
            facts.size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        }
        return facts;
    }
    const DWORD error = path.empty() ? ERROR_FILE_NOT_FOUND : GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return facts;
    }
    facts.kind = error == ERROR_FILENAME_EXCED_RANGE ? PathKind::kNameTooLong : PathKind::kUnknown;
    facts.reason = win32::SystemMessage(error);
    return facts;
}

}  // namespace mvb::platform
