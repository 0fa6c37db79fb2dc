/*
 * Converts UTF-16 to UTF-8 by joining surrogate pairs into code points and writing each as one to
 * four bytes.
 */
#include "base/platform/ansi_text.h"

namespace mvb::platform {

namespace {

// The lead byte carries the length and the top bits, each following byte six more: U+20AC becomes
// E2 82 AC.
void AppendUtf8(char32_t value, std::string& result) {
    if (value < 0x80) {
        result.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        result.push_back(static_cast<char>(0xC0 | (value >> 6)));
        result.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        result.push_back(static_cast<char>(0xE0 | (value >> 12)));
        result.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        result.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        result.push_back(static_cast<char>(0xF0 | (value >> 18)));
        result.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        result.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        result.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

}  // namespace

bool FileApisAreAnsi() {
    return true;
}

// The ANSI code page on Linux is UTF-8: every character has its form.
std::string Utf16ToAnsi(std::u16string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t value = text[i];
        // The bound check comes before the look ahead, so a high surrogate at the end of the text
        // counts as unpaired. The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (value >= 0xD800 && value <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (value >= 0xD800 && value <= 0xDFFF) {
            // Encoding a lone surrogate as it stands would yield invalid UTF-8.
            value = 0xFFFD;
        }
        AppendUtf8(value, result);
    }
    return result;
}

}  // namespace mvb::platform
