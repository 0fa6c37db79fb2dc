#ifndef MAVUKEY_TESTS_RUNTIME_CHILD_PROCESS_H
#define MAVUKEY_TESTS_RUNTIME_CHILD_PROCESS_H

// Child processes for the tests that need several processes on one state file, on Linux and
// on Windows alike: the test binary runs again with a filter that selects one worker test (a
// DISABLED_ test, so that it runs only when asked for), through std::system, which both
// systems provide. Workers get their parameters from the environment, which the children
// inherit.

#include <cstdlib>
#include <future>
#include <string>

#include "base/platform/process.h"

#if defined(_WIN32)
#include <stdlib.h>
#endif

namespace zyrt::sim::test {

inline void SetEnvironment(const std::string& name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline std::string EnvironmentValue(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

// Starts the worker test `name` ("Suite.DISABLED_Case") of this binary in a child process;
// the future gives true when the child ran it and it passed.
inline std::future<bool> StartWorker(const std::string& name) {
    std::string command = "\"" + mvb::platform::ProgramPath() + "\" --gtest_filter=" + name +
                          " --gtest_also_run_disabled_tests";
#if defined(_WIN32)
    command = "\"" + command + " > NUL 2>&1\"";  // cmd.exe strips the outer quotes
#else
    command += " > /dev/null 2>&1";
#endif
    return std::async(std::launch::async, [command] { return std::system(command.c_str()) == 0; });
}

}  // namespace zyrt::sim::test

#endif  // MAVUKEY_TESTS_RUNTIME_CHILD_PROCESS_H
