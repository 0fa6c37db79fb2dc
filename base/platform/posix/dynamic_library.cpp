#include "base/platform/dynamic_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace mvb::platform {
namespace {

// Why path names no library file, or null: dlopen opens a FIFO and waits for a writer forever,
// and reads a device without end, so anything but a regular file is refused before it.
const char* NotALibraryFile(const std::string& path) {
    struct stat info {};
    if (path.find('/') == std::string::npos || ::stat(path.c_str(), &info) != 0 ||
        S_ISREG(info.st_mode))
        return nullptr;
    if (S_ISFIFO(info.st_mode))
        return "a FIFO";
    if (S_ISDIR(info.st_mode))
        return "a folder";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return "a device";
    return "not a regular file";
}

}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& path) {
    if (const char* kind = NotALibraryFile(path)) {
        loadError_ = path + ": " + kind + ", not a regular file: refused";
        return;
    }
    dlerror();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        loadError_ = reason != nullptr ? reason : "unknown reason";
    }
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

void* DynamicLibrary::Find(const char* name) const {
    return handle_ != nullptr && name != nullptr ? dlsym(handle_, name) : nullptr;
}

}  // namespace mvb::platform
