#pragma once

// What the tests need from the operating system beyond the standard library, the same on
// Linux and Windows: unique temporary folders, the process environment, and running a
// program with its output in files.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mvtest {

// Creates a new folder named `prefix` plus a unique suffix inside `parent` (created when
// missing) and returns its path; empty on failure.
std::string MakeTempFolder(const std::string& parent, const std::string& prefix);

// A new folder (MakeTempFolder) for the life of the object, removed with its contents
// afterwards. A folder that cannot be made fails the test; Path() is empty then.
class TempFolder {
  public:
    TempFolder(const std::string& parent, const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The path of `name` inside the folder.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// True when the test runs under Wine (ntdll exports wine_get_version); false on Linux and on
// Windows itself.
bool RunsUnderWine();

// The bytes of the file at `path` (empty when it cannot be read), and a file made of `bytes`.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// Sets the environment variable `name` of this process to `value`.
void SetEnv(const char* name, const char* value);
// Removes the environment variable `name` of this process.
void UnsetEnv(const char* name);

// A program run: its exit code (-1 when it could not be started or did not exit normally).
struct RunOptions {
    std::string folder;                                       // working folder; empty: ours
    std::vector<std::pair<std::string, std::string>> setEnv;  // added or replaced
    std::vector<std::string> unsetEnv;                        // removed
    std::string outFile;                                      // standard output to this file
    std::string errFile;                                      // standard error to this file
};
int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const RunOptions& options);

// The emulator that runs this build's programs on the build machine (a cross build's
// CMAKE_CROSSCOMPILING_EMULATOR, through which CTest starts the test programs), as its words;
// empty in a native build. RunProgram starts a program that the kernel refuses (not this
// machine's executable format) through it: `EmulatorWords()`, then the program and its
// arguments; a starter that knows its program is this build's (a worker test) always does.
const std::vector<std::string>& EmulatorWords();

}  // namespace mvtest

namespace mvtest {

// A console program's run: its exit code and what it wrote, line ends as LF (a Windows
// console program writes CR LF).
struct ConsoleRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `args` in `folder` with the environment changes of `options` (its
// folder and output files are set here: out.txt and err.txt in `folder`).
ConsoleRun RunConsoleProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& folder, RunOptions options);

// `text` with every CR LF as LF.
std::string LineFeedText(const std::string& text);

}  // namespace mvtest

namespace mvtest {

// Loads the shared library at `path` (UTF-8) into the process as a JVM would (dlopen with
// RTLD_NOW | RTLD_LOCAL, LoadLibraryW), never unloaded; null on failure, with the system's
// reason in `error`.
void* LoadSharedLibrary(const std::string& path, std::string& error);
// The address of the exported symbol `name` of `library`, or null.
void* SharedLibrarySymbol(void* library, const char* name);

}  // namespace mvtest

namespace mvtest {

// A single-use countdown, as std::latch, that wakes every waiter on every platform. The
// std::latch of the Windows build's C++ library (GCC 12 without a futex) can lose a wake-up:
// its count_down notifies without taking the lock its waiters check the count under, so a
// waiter may sleep for ever after the count reached zero. Here the count changes only under
// the mutex the waiters wait on.
class Latch {
  public:
    explicit Latch(std::ptrdiff_t count) : count_(count) {}
    Latch(const Latch&) = delete;
    Latch& operator=(const Latch&) = delete;

    void CountDown() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (count_ > 0 && --count_ == 0) {
            zero_.notify_all();
        }
    }
    void Wait() {
        std::unique_lock<std::mutex> guard(mutex_);
        zero_.wait(guard, [this] { return count_ == 0; });
    }
    void ArriveAndWait() {
        CountDown();
        Wait();
    }

  private:
    std::mutex mutex_;
    std::condition_variable zero_;
    std::ptrdiff_t count_;
};

}  // namespace mvtest
