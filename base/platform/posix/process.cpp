#include "base/platform/process.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mvb::platform {

void* ModuleHandleOf(const void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0) {
        return nullptr;
    }
    return info.dli_fbase;
}

bool LoaderNotifiesModule(const void*) {
    return false;
}

namespace {

struct PathSearch {
    const void* base;
    std::string path;
    bool found;
    bool isProgram;
};

int FindLoadedObject(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<PathSearch*>(data);
    // The load address of an object is that of its first loadable segment.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) {
            continue;
        }
        const void* start = reinterpret_cast<const void*>(info->dlpi_addr + header.p_vaddr);
        if (start == search->base) {
            search->found = true;
            search->isProgram = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
            if (!search->isProgram) {
                search->path = info->dlpi_name;
            }
            return 1;
        }
        break;
    }
    return 0;
}

}  // namespace

std::string ModulePath(const void* handle) {
    if (handle == nullptr) {
        return ProgramPath();
    }
    PathSearch search{handle, {}, false, false};
    dl_iterate_phdr(FindLoadedObject, &search);
    if (!search.found || search.isProgram) {
        return ProgramPath();
    }
    char resolved[PATH_MAX];
    if (realpath(search.path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return search.path;
}

std::string ProgramPath() {
    std::vector<char> buffer(PATH_MAX + 1, '\0');
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::uint32_t CurrentThreadId() {
    return static_cast<std::uint32_t>(syscall(SYS_gettid));
}

ThreadExitSlot::ThreadExitSlot(Callback callback) {
    pthread_key_t key;
    static_assert(sizeof(pthread_key_t) <= sizeof(slot_));
    if (callback != nullptr && pthread_key_create(&key, callback) == 0) {
        slot_ = static_cast<std::uintptr_t>(key);
        valid_ = true;
    }
}

ThreadExitSlot::~ThreadExitSlot() {
    if (valid_) {
        pthread_key_delete(static_cast<pthread_key_t>(slot_));
    }
}

bool ThreadExitSlot::Set(void* value) {
    return valid_ && pthread_setspecific(static_cast<pthread_key_t>(slot_), value) == 0;
}

std::uint32_t UserDefaultUiLanguage() {
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || value[0] == '\0') {
            continue;
        }
        // LANGUAGE may list several names separated by colons; the first known one counts.
        std::string names(value);
        std::size_t start = 0;
        while (start <= names.size()) {
            const std::size_t end = std::min(names.find(':', start), names.size());
            const std::uint32_t id = LanguageIdFromLocaleName(names.substr(start, end - start));
            if (id != 0) {
                return id;
            }
            start = end + 1;
        }
    }
    return 0x0409;
}

std::optional<std::string> EnvironmentValue(const char* name) {
    const char* value = name != nullptr ? std::getenv(name) : nullptr;
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace mvb::platform
