#include "base/platform/dynamic_library.h"

#include <dlfcn.h>

namespace mvb::platform {

DynamicLibrary::DynamicLibrary(const std::string& path) {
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
