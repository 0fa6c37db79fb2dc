#include "base/platform/library_entry.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define MVB_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MVB_TEST_LSAN 1
#endif
#endif
#ifdef MVB_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

enum class Unload { kDlclose, kExit };

// Loads the probe library in a child process, ends it by dlclose or by exit(), and returns
// the events the library logged.
std::vector<std::string> RunProbe(Unload unload, bool refuse) {
    char folder[] = "/tmp/mvb_probe_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        ADD_FAILURE() << "mkdtemp";
        return {};
    }
    const std::string log = std::string(folder) + "/events";
    const pid_t child = fork();
    if (child == 0) {
#ifdef MVB_TEST_LSAN
        // The probe's auto-init instances live until the process ends by design; once dlclose
        // unloads the probe nothing points at them any more, which is no leak of the child's.
        __lsan_disable();
#endif
        setenv("MVB_PROBE_LOG", log.c_str(), 1);
        if (refuse) {
            setenv("MVB_PROBE_REFUSE", "1", 1);
        }
        void* library = dlopen(MVB_ENTRY_PROBE, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            _exit(3);
        }
        auto* attached = reinterpret_cast<int (*)()>(dlsym(library, "MvbProbeAttached"));
        if (attached == nullptr || attached() != (refuse ? 0 : 1)) {
            _exit(4);
        }
        if (unload == Unload::kDlclose) {
            // The library may stay loaded (the C++ library's unique symbols pin it); then
            // its objects end with the process below, in the same order.
            dlclose(library);
        }
        std::exit(0);  // runs the exit handlers, as a process that ends normally
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> events = ReadLines(log);
    std::remove(log.c_str());
    rmdir(folder);
    return events;
}

TEST(LibraryEntry, AttachAfterStaticObjectsDetachBeforeDestruction) {
    const std::vector<std::string> expected{
        "construct before",
        "construct module",
        "init auto-inits alive file libmvb_entry_probe.so",
        "exit auto-inits ended",
        "destroy module",
        "destroy before",
    };
    EXPECT_EQ(RunProbe(Unload::kDlclose, false), expected);
    EXPECT_EQ(RunProbe(Unload::kExit, false), expected);
}

// As on Windows, a refused attach is followed by one more detach notification right away;
// nothing more comes at unload.
TEST(LibraryEntry, RefusedAttachGetsOneMoreDetach) {
    const std::vector<std::string> expected{
        "construct before",
        "construct module",
        "init auto-inits alive file libmvb_entry_probe.so",
        "exit auto-inits ended",
        "exit auto-inits ended",
        "destroy module",
        "destroy before",
    };
    EXPECT_EQ(RunProbe(Unload::kDlclose, true), expected);
    EXPECT_EQ(RunProbe(Unload::kExit, true), expected);
}

}  // namespace
