#include "base/platform/win32/wide_text.h"

#include <algorithm>
#include <vector>

namespace mvb::platform::win32 {

namespace {

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The code point of the character at text[i], its length into length; false for a byte
// sequence that is no shortest-form UTF-8 character of at most U+10FFFF. A 3-byte surrogate
// (U+D800 to U+DFFF) is accepted: it stands for an unpaired one.
bool DecodeOne(std::string_view text, std::size_t i, char32_t& value, std::size_t& length) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + i;
    const std::size_t left = text.size() - i;
    if (p[0] < 0x80) {
        value = p[0];
        length = 1;
        return true;
    }
    if (p[0] >= 0xC2 && p[0] <= 0xDF) {
        length = 2;
    } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        length = 3;
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        length = 4;
    } else {
        return false;
    }
    if (left < length) {
        return false;
    }
    value = p[0] & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if (!IsContinuation(p[k])) {
            return false;
        }
        value = (value << 6) | (p[k] & 0x3F);
    }
    constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    return value >= kShortest[length] && value <= 0x10FFFF;
}

bool IsHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

bool IsLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

bool StartsWith(std::wstring_view text, std::wstring_view start) {
    return text.substr(0, start.size()) == start;
}

// The system's limit for a path given to CreateDirectoryW without the long form (MAX_PATH
// less room for an 8.3 file name); shorter paths go to the system unchanged.
constexpr std::size_t kShortPathLimit = MAX_PATH - 12;

// The limits of every Windows file system and of the system's names: a path of at most 32767
// UTF-16 units, a name in it of at most 255. A name past them is refused as too long (206)
// here, before the system could take it for a missing file.
constexpr std::size_t kMaxPathUnits = 32767;
constexpr std::size_t kMaxComponentUnits = 255;

bool WithinNameLimits(std::wstring_view path) {
    if (path.size() > kMaxPathUnits) {
        return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(L'\\', start), path.size());
        if (end - start > kMaxComponentUnits) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// True when path is within the limits; else false with the error "name too long".
bool Limited(std::wstring_view path) {
    if (WithinNameLimits(path)) {
        return true;
    }
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
}

}  // namespace

bool Utf8ToWide(std::string_view text, std::wstring& wide) {
    wide.clear();
    wide.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t value = 0;
        std::size_t length = 0;
        if (!DecodeOne(text, i, value, length)) {
            wide.clear();
            return false;
        }
        if (value >= 0x10000) {
            value -= 0x10000;
            wide.push_back(static_cast<wchar_t>(0xD800 + (value >> 10)));
            wide.push_back(static_cast<wchar_t>(0xDC00 + (value & 0x3FF)));
        } else {
            wide.push_back(static_cast<wchar_t>(value));
        }
        i += length;
    }
    return true;
}

std::string WideToUtf8(std::wstring_view wide) {
    std::string text;
    text.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t value = static_cast<char16_t>(wide[i]);
        if (IsHighSurrogate(value) && i + 1 < wide.size() &&
            IsLowSurrogate(static_cast<char16_t>(wide[i + 1]))) {
            value =
                0x10000 + ((value - 0xD800) << 10) + (static_cast<char16_t>(wide[i + 1]) - 0xDC00);
            ++i;
        }
        if (value < 0x80) {
            text.push_back(static_cast<char>(value));
        } else if (value < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (value >> 6)));
            text.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else if (value < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | (value >> 12)));
            text.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | (value >> 18)));
            text.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (value & 0x3F)));
        }
    }
    return text;
}

bool SystemPath(std::string_view path, std::wstring& wide) {
    if (!Utf8ToWide(path, wide)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    if (wide.size() < kShortPathLimit) {
        return true;
    }
    if (StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\") ||
        StartsWith(wide, L"\\??\\")) {
        return Limited(wide);
    }
    // The long form takes the name literally: no "." or "..", no '/', no relative path. The
    // system's own normalisation makes it so first.
    std::vector<wchar_t> full(wide.size() + MAX_PATH);
    for (;;) {
        const DWORD length =
            GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            return false;
        }
        if (length < full.size()) {
            const std::wstring_view normal(full.data(), length);
            if (StartsWith(normal, L"\\\\?\\") || StartsWith(normal, L"\\\\.\\")) {
                wide.assign(normal);
            } else if (StartsWith(normal, L"\\\\")) {
                wide = L"\\\\?\\UNC\\" + std::wstring(normal.substr(2));
            } else {
                wide = L"\\\\?\\" + std::wstring(normal);
            }
            return Limited(wide);
        }
        full.resize(length + 1);
    }
}

std::string LibraryPath(std::wstring_view wide) {
    if (StartsWith(wide, L"\\\\?\\UNC\\")) {
        return "\\\\" + WideToUtf8(wide.substr(8));
    }
    if (StartsWith(wide, L"\\\\?\\")) {
        return WideToUtf8(wide.substr(4));
    }
    return WideToUtf8(wide);
}

std::string SystemMessage(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text = length != 0 && buffer != nullptr ? WideToUtf8({buffer, length}) : "";
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace mvb::platform::win32
