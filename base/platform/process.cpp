/*
 * Answers questions about the running process on Linux: which module holds an address, where that
 * module lies on disk, which thread is calling and which language the user reads. ModuleHandleOf
 * yields a load address that ModulePath takes back and looks up among the loader's objects; the
 * executable, and a handle that matches nothing, go to ProgramPath. UserDefaultUiLanguage feeds
 * names from the environment to LanguageIdFromLocaleName, where 0 means unknown and makes the
 * search go on. Results are not cached.
 */
#include "base/platform/process.h"

#include <dlfcn.h>
#include <link.h>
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
    // dladdr reports failure with 0, not with -1 as readlink does below.
    if (address == nullptr || dladdr(address, &info) == 0) {
        return nullptr;
    }
    return info.dli_fbase;
}

namespace {

// Carries the question into the dl_iterate_phdr callback and the answer out: ModulePath sets base,
// FindLoadedObject the rest. path stays empty when the match is the executable.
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
        // Segment addresses are relative to dlpi_addr. An executable linked at a fixed address may
        // have dlpi_addr 0 and p_vaddr 0x400000, a position-independent object a high dlpi_addr
        // and p_vaddr 0; the sum suits both.
        const void* start = reinterpret_cast<const void*>(info->dlpi_addr + header.p_vaddr);
        if (start == search->base) {
            search->found = true;
            // The loader lists the main program under an empty name, so its path has to come from
            // ProgramPath.
            search->isProgram = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
            if (!search->isProgram) {
                search->path = info->dlpi_name;
            }
            // A nonzero result ends the iteration; 0 moves on to the next object.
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
    // The loader's name may be relative or a symbolic link. When it cannot be resolved, for
    // example because the file was deleted after loading, that name is returned as it stands.
    if (realpath(search.path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return search.path;
}

std::string ProgramPath() {
    std::vector<char> buffer(PATH_MAX + 1, '\0');
    // readlink writes no terminating null, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::uint32_t CurrentThreadId() {
    return static_cast<std::uint32_t>(syscall(SYS_gettid));
}

std::uint32_t LanguageIdFromLocaleName(const std::string& name) {
    std::string language;
    std::string territory;
    std::size_t i = 0;
    // The cast matters: isalpha and tolower are undefined for negative values, which a plain char
    // above 0x7F can be.
    while (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i]))) {
        language += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
        ++i;
    }
    if (i < name.size() && (name[i] == '_' || name[i] == '-')) {
        ++i;
        while (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i]))) {
            territory += static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
            ++i;
        }
    }
    struct Language {
        const char* code;
        std::uint32_t primary;
    };
    static constexpr Language kLanguages[] = {
        {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
        {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
        {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
        {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
        {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E},
        {"tr", 0x1F}, {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27},
    };
    // No table entry has the value 0, so it can stand for "not found". "C" becomes "c", matches
    // nothing and ends here.
    std::uint32_t primary = 0;
    for (const Language& entry : kLanguages) {
        if (language == entry.code) {
            primary = entry.primary;
            break;
        }
    }
    if (primary == 0) {
        return 0;
    }
    // Sub-languages where the territory changes what a program shows.
    struct Territory {
        std::uint32_t primary;
        const char* territory;
        std::uint32_t sub;
    };
    static constexpr Territory kTerritories[] = {
        {0x04, "TW", 1}, {0x04, "CN", 2}, {0x04, "HK", 3}, {0x04, "SG", 4}, {0x04, "MO", 5},
        {0x09, "US", 1}, {0x09, "GB", 2}, {0x07, "DE", 1}, {0x07, "CH", 2}, {0x07, "AT", 3},
        {0x0C, "FR", 1}, {0x0C, "BE", 2}, {0x0C, "CA", 3}, {0x0C, "CH", 4}, {0x16, "BR", 1},
        {0x16, "PT", 2}, {0x0A, "ES", 3}, {0x0A, "MX", 2}, {0x1D, "SE", 1}, {0x13, "NL", 1},
        {0x10, "IT", 1}, {0x11, "JP", 1}, {0x12, "KR", 1}, {0x19, "RU", 1}, {0x06, "DK", 1},
        {0x0E, "HU", 1}, {0x08, "GR", 1}, {0x01, "SA", 1},
    };
    // Used when the territory is absent or not in the table: "fr_LU" gives 0x040C, just as "fr_FR"
    // does.
    std::uint32_t sub = 1;
    if (primary == 0x04) {
        sub = 2;  // plain "zh": Simplified Chinese
    }
    for (const Territory& entry : kTerritories) {
        // Both parts must match, since a territory can occur under several languages: "CH" is 2
        // for German and 4 for French.
        if (entry.primary == primary && territory == entry.territory) {
            sub = entry.sub;
            break;
        }
    }
    // The sub-language sits above the ten bits of the primary language: "zh_HK" has sub 3 and
    // primary 0x04, giving 0x0C00 | 0x04 = 0x0C04.
    return (sub << 10) | primary;
}

std::uint32_t UserDefaultUiLanguage() {
    // A variable that is set but names no known language does not end the search: with LC_ALL=C
    // and LANG=de_DE the result is 0x0407.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || value[0] == '\0') {
            continue;
        }
        // LANGUAGE may list several names separated by colons; the first known one counts.
        std::string names(value);
        std::size_t start = 0;
        while (start <= names.size()) {
            // Without a further colon find gives npos, which min turns into the end of the text.
            // For "xx:de_DE" the pieces are 0 to 2 and 3 to 8; start then becomes 9, past the
            // size, and the loop ends.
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

}  // namespace mvb::platform
