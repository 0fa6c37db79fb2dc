#pragma once

// Process and module facts from the operating system.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mvb::platform {

// The load address of the shared object or executable that contains `address`, or null.
void* ModuleHandleOf(const void* address);
// True when the loader itself notifies the module at `handle` of process attach and detach
// (a Windows DLL, through DllMain); false for an executable and on Linux.
bool LoaderNotifiesModule(const void* handle);
// The full path of the module loaded at `handle`; a null handle or the executable gives the
// host executable's path. Empty when it cannot be found.
std::string ModulePath(const void* handle);
// The full path of the host executable (/proc/self/exe; GetModuleFileNameW), empty when it cannot
// be read.
std::string ProgramPath();
// The operating system's identifier of the calling thread.
std::uint32_t CurrentThreadId();

// A per-thread value that is handed to a callback when its thread ends: on Linux a pthread key
// with a destructor, on Windows a fiber-local slot (FlsAlloc) with a callback, run at the exit
// of every thread that set a value, a thread attached to a JVM as well (on Windows also when a
// fiber that set one is deleted). The system may run the callback while it holds its own
// locks (Windows: its fiber-local lock, at a thread's end and in FlsFree), so the callback must
// not wait for a lock that a thread may hold while it sets a value or allocates; best it takes
// none. It must not call back into the slot, nor rely on the thread's thread_local objects
// (their order of destruction against the callback is the system's).
class ThreadExitSlot {
  public:
    using Callback = void (*)(void* value);

    explicit ThreadExitSlot(Callback callback);
    // Frees the slot: no callback starts afterwards. On Windows the callback runs here, on the
    // calling thread, for every thread's value still set; so the destructor must not run under
    // a lock that the callback takes.
    ~ThreadExitSlot();
    ThreadExitSlot(const ThreadExitSlot&) = delete;
    ThreadExitSlot& operator=(const ThreadExitSlot&) = delete;

    // Sets the calling thread's value (null: none, no callback). False when the slot could not
    // be made or the system refused.
    bool Set(void* value);

  private:
    std::uintptr_t slot_ = 0;
    bool valid_ = false;
};
// The user's UI language as a Windows language identifier, derived from the first set of
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG ("de_DE" gives 0x0407, "zh_TW" 0x0404); English
// (United States, 0x0409) when none names a known language.
std::uint32_t UserDefaultUiLanguage();
// The mapping from a locale name ("de_DE.UTF-8", "zh_HK", "C") to a language identifier;
// 0 when the name gives no known language.
std::uint32_t LanguageIdFromLocaleName(const std::string& name);

// The value of the environment variable `name` as UTF-8 (Windows: read as UTF-16, so that
// every character arrives whole); nullopt when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);
// The program's arguments as UTF-8, from main's: on Linux argv as it is; on Windows the
// process's UTF-16 command line (argv holds it in the ANSI code page, with look-alike
// characters for what that lacks).
std::vector<std::string> ProgramArguments(int argc, char** argv);
// Makes a console that shows the program's output read it as UTF-8 (its code page given back
// at exit); nothing when the output is no console, and nothing on Linux.
void UseUtf8Console();

}  // namespace mvb::platform
