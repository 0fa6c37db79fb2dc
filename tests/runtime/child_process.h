#pragma once

// Child processes for the tests that need several processes on one state file, on Linux and
// on Windows alike: the test binary runs again with a filter that selects one worker test (a
// DISABLED_ test, so that it runs only when asked for). Workers get their parameters from
// their environment.

#include <cstdlib>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"
#if !defined(_WIN32)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "base/platform/process.h"

namespace zyrt::sim::test {

inline std::string EnvironmentValue(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

// Starts the worker test `name` ("Suite.DISABLED_Case") of this binary in a child process with
// the environment changes `environment`, its output in `outFile`; the future gives true when
// the child ran it and it passed. Several may be started from several threads at once: on
// POSIX the child is made with posix_spawn, which runs no code of this process between the
// fork and the exec (a fork that then allocated could hang on a lock another thread held).
inline std::future<bool> StartWorker(const std::string& name,
                                     std::vector<std::pair<std::string, std::string>> environment,
                                     const std::string& outFile) {
    const std::string program = mvb::platform::ProgramPath();
    std::vector<std::string> args = {"--gtest_filter=" + name, "--gtest_also_run_disabled_tests"};
#if defined(_WIN32)
    mvtest::RunOptions options;
    options.setEnv = std::move(environment);
    options.outFile = outFile;
    options.errFile = outFile + ".err";
    return std::async(std::launch::async, [program, args, options] {
        return mvtest::RunProgram(program, args, options) == 0;
    });
#else
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        bool replaced = false;
        for (const auto& change : environment)
            replaced = replaced || entry.rfind(change.first + "=", 0) == 0;
        if (!replaced)
            variables.push_back(entry);
    }
    for (const auto& [key, value] : environment)
        variables.push_back(key + "=" + value);
    // In a cross build the worker (this program) starts through the emulator the tests run
    // in: whether the kernel would start it by itself cannot be seen from posix_spawn under
    // qemu-user, which reports a child whose exec failed as started.
    if (!mvtest::EmulatorWords().empty()) {
        std::vector<std::string> emulated = mvtest::EmulatorWords();
        emulated.insert(emulated.end(), words.begin(), words.end());
        words = std::move(emulated);
    }
    std::vector<char*> argv, envp;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = -1;
    const int error =
        posix_spawn(&child, words[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::promise<bool> failed;
        failed.set_value(false);
        return failed.get_future();
    }
    return std::async(std::launch::async, [child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR)
                return false;
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    });
#endif
}

}  // namespace zyrt::sim::test
