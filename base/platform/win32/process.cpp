#include "base/platform/process.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/platform/win32/wide_text.h"

namespace mvb::platform {

void* ModuleHandleOf(const void* address) {
    HMODULE module = nullptr;
    if (address == nullptr || GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                     GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                 static_cast<LPCWSTR>(address), &module) == FALSE) {
        return nullptr;
    }
    return module;
}

bool LoaderNotifiesModule(const void* handle) {
    return handle != nullptr && handle != GetModuleHandleW(nullptr);
}

std::string ModulePath(const void* handle) {
    HMODULE module = static_cast<HMODULE>(const_cast<void*>(handle));
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        // A cut name fills the whole buffer (and sets ERROR_INSUFFICIENT_BUFFER).
        if (length < buffer.size() - 1 || buffer.size() > 32768) {
            return win32::LibraryPath({buffer.data(), length});
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string ProgramPath() {
    return ModulePath(nullptr);
}

std::uint32_t CurrentThreadId() {
    return static_cast<std::uint32_t>(GetCurrentThreadId());
}

ThreadExitSlot::ThreadExitSlot(Callback callback) {
    // A fiber-local slot: an end-of-thread notice that needs no DllMain (a statically linked
    // executable has none). The system runs the callback under its fiber-local lock, at a
    // thread's end and for every thread still set in FlsFree. PFLS_CALLBACK_FUNCTION is
    // void (*)(void*) on x64 (one calling convention there).
    const DWORD index = callback != nullptr
                            ? FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(callback))
                            : FLS_OUT_OF_INDEXES;
    if (index != FLS_OUT_OF_INDEXES) {
        slot_ = index;
        valid_ = true;
    }
}

ThreadExitSlot::~ThreadExitSlot() {
    if (valid_) {
        FlsFree(static_cast<DWORD>(slot_));
    }
}

bool ThreadExitSlot::Set(void* value) {
    return valid_ && FlsSetValue(static_cast<DWORD>(slot_), value) != FALSE;
}

std::uint32_t UserDefaultUiLanguage() {
    return static_cast<std::uint32_t>(GetUserDefaultUILanguage());
}

std::optional<std::string> EnvironmentValue(const char* name) {
    std::wstring wideName;
    if (name == nullptr || !win32::Utf8ToWide(name, wideName)) {
        return std::nullopt;
    }
    std::vector<wchar_t> value(256);
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                     static_cast<DWORD>(value.size()));
        if (length == 0) {
            // An empty value is set; a missing one says so.
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string();
        }
        if (length < value.size()) {
            return win32::WideToUtf8({value.data(), length});
        }
        value.resize(length);
    }
}

}  // namespace mvb::platform
