#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "test_support.h"

namespace mvtest {

std::string MakeTempFolder(const std::string& parent, const std::string& prefix) {
    std::error_code ignored;
    std::filesystem::create_directories(parent, ignored);
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

bool RunsUnderWine() {
    return false;
}

const std::vector<std::string>& EmulatorWords() {
    static const std::vector<std::string> words = MAVUKEY_TEST_EMULATOR;
    return words;
}

namespace {

// The simulator's change counters of a test run go to a folder of the build tree, not to the
// user's own (which the run must leave as it found it), unless the run names one; the programs
// a test starts inherit it.
[[maybe_unused]] const bool kCountersInTheBuildTree = [] {
    setenv("MAVUKEY_COUNTER_DIR", MAVUKEY_TEST_COUNTER_DIR, 0);
    return true;
}();

}  // namespace

void SetEnv(const char* name, const char* value) {
    setenv(name, value, 1);
}

void UnsetEnv(const char* name) {
    unsetenv(name);
}

namespace {

// In the child: `path` opened for writing as descriptor `target`.
bool Redirect(const std::string& path, int target) {
    if (path.empty()) {
        return true;
    }
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return descriptor >= 0 && dup2(descriptor, target) >= 0 && close(descriptor) == 0;
}

// The child's environment, built in the parent: between fork and exec a child of a threaded
// process may only make async-signal-safe calls, and setenv may allocate (a child that forked
// while another thread held the allocator's lock would hang there).
std::vector<std::string> ChildEnvironment(const RunOptions& options) {
    auto replaced = [&options](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('='));
        for (const auto& [set, value] : options.setEnv) {
            if (set == name) {
                return true;
            }
        }
        for (const std::string& unset : options.unsetEnv) {
            if (unset == name) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!replaced(*entry)) {
            environment.emplace_back(*entry);
        }
    }
    for (const auto& [name, value] : options.setEnv) {
        environment.push_back(name + "=" + value);
    }
    return environment;
}

}  // namespace

int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const RunOptions& options) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The same command through the emulator, for a program the kernel cannot start itself.
    std::vector<std::string> emulated = EmulatorWords();
    emulated.insert(emulated.end(), words.begin(), words.end());
    std::vector<char*> emulatedArgv;
    for (std::string& word : emulated) {
        emulatedArgv.push_back(word.data());
    }
    emulatedArgv.push_back(nullptr);
    const bool hasEmulator = !EmulatorWords().empty();
    std::vector<std::string> environment = ChildEnvironment(options);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        if ((!options.folder.empty() && chdir(options.folder.c_str()) != 0) ||
            !Redirect(options.outFile, STDOUT_FILENO) ||
            !Redirect(options.errFile, STDERR_FILENO)) {
            _exit(126);
        }
        execve(program.c_str(), argv.data(), envp.data());
        if (errno == ENOEXEC && hasEmulator) {
            execve(emulatedArgv[0], emulatedArgv.data(), envp.data());
        }
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace mvtest

namespace mvtest {

void* LoadSharedLibrary(const std::string& path, std::string& error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "dlopen failed";
    }
    return library;
}

void* SharedLibrarySymbol(void* library, const char* name) {
    return dlsym(library, name);
}

}  // namespace mvtest
