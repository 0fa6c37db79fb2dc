// The program's own start-up facts, in a unit of their own: only the tool's executable uses
// them, and the library does not import the shell's DLL for them.

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/platform/process.h"
#include "base/platform/win32/wide_text.h"

namespace mvb::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide != nullptr && count == argc) {
        for (int i = 0; i < count; ++i) {
            arguments.push_back(win32::WideToUtf8(wide[i]));
        }
    } else {
        // The system's command line and the C runtime's arguments disagree (a caller that
        // gave no program name): the runtime's, as they are.
        for (int i = 0; i < argc; ++i) {
            arguments.emplace_back(argv[i]);
        }
    }
    if (wide != nullptr) {
        LocalFree(wide);
    }
    return arguments;
}

namespace {

UINT gConsoleCodePage = 0;

void RestoreConsoleCodePage() {
    SetConsoleOutputCP(gConsoleCodePage);
}

}  // namespace

void UseUtf8Console() {
    // Only a console reads the code page; a file or a pipe gets the bytes as they are.
    DWORD mode = 0;
    const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 ||
                         GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
    const UINT previous = GetConsoleOutputCP();
    if (!console || previous == CP_UTF8 || previous == 0 || gConsoleCodePage != 0) {
        return;
    }
    if (SetConsoleOutputCP(CP_UTF8)) {
        // The console outlives the program: it gets its code page back at exit.
        gConsoleCodePage = previous;
        std::atexit(RestoreConsoleCodePage);
    }
}

}  // namespace mvb::platform
