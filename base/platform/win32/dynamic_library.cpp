#include "base/platform/dynamic_library.h"

#include <windows.h>

#include <string>

#include "base/platform/win32/wide_text.h"

namespace mvb::platform {

namespace {

// The system's text for `error`, without the line end, and its number.
std::string ErrorText(DWORD error) {
    const std::string text = win32::SystemMessage(error);
    return (text.empty() ? std::string("error") : text) + " (" + std::to_string(error) + ")";
}

}  // namespace

DynamicLibrary::DynamicLibrary(const std::string& path) {
    // No message box for a missing DLL the library depends on: the caller reports it.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    std::wstring name;
    HMODULE module = win32::SystemPath(path, name) ? LoadLibraryW(name.c_str()) : nullptr;
    const DWORD error = GetLastError();
    SetErrorMode(previous);
    handle_ = module;
    if (module == nullptr) {
        loadError_ = ErrorText(error);
    }
}

DynamicLibrary::~DynamicLibrary() {
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
    }
}

void* DynamicLibrary::Find(const char* name) const {
    if (handle_ == nullptr || name == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace mvb::platform
