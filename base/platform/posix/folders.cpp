#include "base/platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace mvb::platform {

std::string GetCurrentFolder() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            return buffer.data();
        }
        if (errno != ERANGE || buffer.size() > (1u << 20)) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool SetCurrentFolder(const char* folder) {
    return folder != nullptr && folder[0] != '\0' && chdir(folder) == 0;
}

std::string FullPath(const std::string& path) {
    if (path.empty()) {
        return GetCurrentFolder();
    }
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error) {
        return {};
    }
    return full.lexically_normal().string();
}

bool IsNonFolder(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

PathFacts ExaminePath(const std::string& path, bool followLinks) {
    PathFacts facts;
    struct stat info {};
    const int result = followLinks ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
    if (path.empty() || (result != 0 && (errno == ENOENT || errno == ENOTDIR))) {
        return facts;
    }
    if (result != 0) {
        facts.kind = errno == ENAMETOOLONG ? PathKind::kNameTooLong : PathKind::kUnknown;
        facts.reason = std::strerror(errno);
        return facts;
    }
    if (S_ISREG(info.st_mode)) {
        facts.kind = PathKind::kFile;
        facts.size = static_cast<std::uint64_t>(info.st_size);
    } else {
        facts.kind = S_ISDIR(info.st_mode) ? PathKind::kFolder : PathKind::kOther;
    }
    return facts;
}

}  // namespace mvb::platform
