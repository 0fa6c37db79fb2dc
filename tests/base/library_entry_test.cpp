#include "base/library_entry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

#include "base/platform/dynamic_library.h"
#include "test_support.h"

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

enum class Unload { kUnload, kExit };

// True when a refused attach makes the load fail: Windows fails LoadLibrary when DllMain
// refuses; dlopen knows no refusal.
#if defined(_WIN32)
constexpr bool kRefusalFailsTheLoad = true;
#else
constexpr bool kRefusalFailsTheLoad = false;
#endif

// In the child: loads the probe library, ends by unloading it or by exit(); exit code 0 when
// the load went as expected.
[[noreturn]] void ProbeChild(Unload unload, bool refuse, const std::string& log) {
#ifdef MVB_TEST_LSAN
    // The probe's auto-init instances live until the process ends by design; once dlclose
    // unloads the probe nothing points at them any more, which is no leak of the child's.
    __lsan_disable();
#endif
    mvtest::SetEnv("MVB_PROBE_LOG", log.c_str());
    if (refuse) {
        mvtest::SetEnv("MVB_PROBE_REFUSE", "1");
    }
    auto* library = new mvb::platform::DynamicLibrary(MVB_ENTRY_PROBE);
    if (!library->IsLoaded()) {
        std::_Exit(refuse && kRefusalFailsTheLoad ? 0 : 3);
    }
    auto* attached = reinterpret_cast<int (*)()>(library->Find("MvbProbeAttached"));
    if (attached == nullptr || attached() != (refuse ? 0 : 1)) {
        std::_Exit(4);
    }
    if (unload == Unload::kUnload) {
        // The library may stay loaded (the C++ library's unique symbols pin it); then
        // its objects end with the process below, in the same order.
        delete library;
    }
    std::exit(0);  // runs the exit handlers, as a process that ends normally
}

// Loads the probe library in a child process (a death-test child: forked on Linux, the test
// program started anew on Windows), ends it by unloading or by exit(), and returns the events
// the library logged.
std::vector<std::string> RunProbe(Unload unload, bool refuse) {
    std::filesystem::create_directories(MAVUKEY_TEST_TMP);
    // One name per case, the same in the child that runs the test anew.
    const std::string log = std::string(MAVUKEY_TEST_TMP) + "/entry_probe_" +
                            (unload == Unload::kUnload ? "unload" : "exit") +
                            (refuse ? "_refused" : "") + ".log";
    std::remove(log.c_str());
    EXPECT_EXIT(ProbeChild(unload, refuse, log), ::testing::ExitedWithCode(0), "");
    std::vector<std::string> events = ReadLines(log);
    std::remove(log.c_str());
    return events;
}

// The probe's file name as the module reports it.
std::string ProbeFileName() {
    return std::filesystem::path(MVB_ENTRY_PROBE).filename().string();
}

TEST(LibraryEntryDeathTest, AttachAfterStaticObjectsDetachBeforeDestruction) {
    const std::vector<std::string> expected{
        "construct before",
        "construct module",
        "init auto-inits alive file " + ProbeFileName(),
        "exit auto-inits ended",
        "destroy module",
        "destroy before",
    };
    EXPECT_EQ(RunProbe(Unload::kUnload, false), expected);
    EXPECT_EQ(RunProbe(Unload::kExit, false), expected);
}

// As on Windows, a refused attach is followed by one more detach notification right away;
// nothing more comes at unload.
TEST(LibraryEntryDeathTest, RefusedAttachGetsOneMoreDetach) {
    const std::vector<std::string> expected{
        "construct before",
        "construct module",
        "init auto-inits alive file " + ProbeFileName(),
        "exit auto-inits ended",
        "exit auto-inits ended",
        "destroy module",
        "destroy before",
    };
    EXPECT_EQ(RunProbe(Unload::kUnload, true), expected);
    EXPECT_EQ(RunProbe(Unload::kExit, true), expected);
}

}  // namespace
