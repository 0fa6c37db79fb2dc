#ifndef MAVUKEY_TESTS_RUNTIME_CHILD_PROCESS_H
#define MAVUKEY_TESTS_RUNTIME_CHILD_PROCESS_H

// Child processes for the tests that need several processes on one state file, on Linux and
// on Windows alike: the test binary runs again with a filter that selects one worker test (a
// DISABLED_ test, so that it runs only when asked for), through the test-support layer's
// program runner. Workers get their parameters from their environment.

#include <cstdlib>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "base/platform/process.h"
#include "test_support.h"

namespace zyrt::sim::test {

inline std::string EnvironmentValue(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

// Starts the worker test `name` ("Suite.DISABLED_Case") of this binary in a child process with
// the environment changes `environment`, its output in `outFile`; the future gives true when
// the child ran it and it passed.
inline std::future<bool> StartWorker(const std::string& name,
                                     std::vector<std::pair<std::string, std::string>> environment,
                                     const std::string& outFile) {
    mvtest::RunOptions options;
    options.setEnv = std::move(environment);
    options.outFile = outFile;
    options.errFile = outFile + ".err";
    const std::vector<std::string> args = {"--gtest_filter=" + name,
                                           "--gtest_also_run_disabled_tests"};
    return std::async(std::launch::async, [options, args] {
        return mvtest::RunProgram(mvb::platform::ProgramPath(), args, options) == 0;
    });
}

}  // namespace zyrt::sim::test

#endif  // MAVUKEY_TESTS_RUNTIME_CHILD_PROCESS_H
