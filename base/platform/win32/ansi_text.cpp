/*
 * Converts UTF-16 text to the 8-bit code page that the system's file functions currently expect,
 * giving an empty string for empty, oversized or unconvertible input.
 */
#include "base/platform/ansi_text.h"

#include <windows.h>

#include <climits>
#include <string>

namespace mvb::platform {

bool FileApisAreAnsi() {
    return AreFileApisANSI() != FALSE;
}

std::string Utf16ToAnsi(std::u16string_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    // The code page of the file functions: ANSI, or OEM after SetFileApisToOEM.
    const UINT codePage = FileApisAreAnsi() ? CP_ACP : CP_OEMCP;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    // The first call only measures. As the length is passed explicitly, no terminating null is
    // counted or written.
    const int size = WideCharToMultiByte(codePage, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, wide, length, result.data(), size, nullptr, nullptr);
    return result;
}

}  // namespace mvb::platform
