#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace mvtest {

std::string MakeTempFolder(const std::string& parent, const std::string& prefix) {
    std::error_code ignored;
    std::filesystem::create_directories(parent, ignored);
    static std::atomic<unsigned> sequence{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const unsigned unique = (GetCurrentProcessId() << 12) ^ (GetTickCount() << 4) ^
                                (sequence.fetch_add(1) * 2654435761u);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08X", unique);
        const std::string path = parent + "\\" + prefix + suffix;
        if (CreateDirectoryA(path.c_str(), nullptr)) {
            return path;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return {};
        }
    }
    return {};
}

bool RunsUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

const std::vector<std::string>& EmulatorWords() {
    // Under Wine a Windows program starts Windows programs itself.
    static const std::vector<std::string> none;
    return none;
}

void SetEnv(const char* name, const char* value) {
    // Both the system's block (child processes, GetEnvironmentVariable) and the C runtime's
    // copy (getenv).
    SetEnvironmentVariableA(name, value);
    _putenv_s(name, value);
}

void UnsetEnv(const char* name) {
    SetEnvironmentVariableA(name, nullptr);
    _putenv_s(name, "");
}

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::string QuoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

HANDLE OpenForChild(const std::string& path) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Restores the environment variables a run changed for its child.
class EnvironmentChange {
  public:
    void Set(const std::string& name, const char* value) {
        const DWORD size = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
        std::string old;
        if (size > 0) {
            old.resize(size);
            old.resize(GetEnvironmentVariableA(name.c_str(), old.data(), size));
        }
        saved_.push_back({name, old, size > 0});
        SetEnvironmentVariableA(name.c_str(), value);
    }
    ~EnvironmentChange() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            SetEnvironmentVariableA(it->name.c_str(), it->present ? it->value.c_str() : nullptr);
        }
    }

  private:
    struct Saved {
        std::string name;
        std::string value;
        bool present;
    };
    std::vector<Saved> saved_;
};

}  // namespace

int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const RunOptions& options) {
    std::string commandLine = QuoteArgument(program);
    for (const std::string& argument : args) {
        commandLine += " " + QuoteArgument(argument);
    }
    EnvironmentChange environment;  // the child inherits this process's block
    for (const auto& [name, value] : options.setEnv) {
        environment.Set(name, value.c_str());
    }
    for (const std::string& name : options.unsetEnv) {
        environment.Set(name, nullptr);
    }
    HANDLE out =
        options.outFile.empty() ? GetStdHandle(STD_OUTPUT_HANDLE) : OpenForChild(options.outFile);
    HANDLE err =
        options.errFile.empty() ? GetStdHandle(STD_ERROR_HANDLE) : OpenForChild(options.errFile);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // Under Wine a start can fail transiently when the machine is loaded: tried three times,
    // each failure named on standard error.
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, options.folder.empty() ? nullptr : options.folder.c_str(),
                                 &startup, &process);
        if (!started) {
            std::fprintf(stderr, "CreateProcessA(%s) failed: error %lu\n", program.c_str(),
                         GetLastError());
            Sleep(200);
        }
    }
    if (!options.outFile.empty() && out != INVALID_HANDLE_VALUE) {
        CloseHandle(out);
    }
    if (!options.errFile.empty() && err != INVALID_HANDLE_VALUE) {
        CloseHandle(err);
    }
    if (!started) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    const BOOL known = GetExitCodeProcess(process.hProcess, &code);
    if (!known) {
        std::fprintf(stderr, "GetExitCodeProcess failed: error %lu\n", GetLastError());
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return known ? static_cast<int>(code) : -1;
}

}  // namespace mvtest

namespace mvtest {

void* LoadSharedLibrary(const std::string& path, std::string& error) {
    const int units =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
    if (units <= 0) {
        error = "the path is not UTF-8";
        return nullptr;
    }
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide.data(), units);
    HMODULE library = LoadLibraryW(wide.c_str());
    if (library == nullptr) {
        error = "LoadLibraryW failed: error " + std::to_string(GetLastError());
    }
    return reinterpret_cast<void*>(library);
}

void* SharedLibrarySymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace mvtest
