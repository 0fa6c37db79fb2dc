#include "base/hex_text.h"

#include <iterator>

namespace mvb {
namespace {

constexpr char kUpper[] = "0123456789ABCDEF";
constexpr char kLower[] = "0123456789abcdef";

}  // namespace

std::string HexDigits(std::uint64_t value) {
    char text[16];
    int n = 0;
    do {
        text[n++] = kUpper[value & 0xF];
        value >>= 4;
    } while (value != 0);
    return std::string(std::make_reverse_iterator(text + n), std::make_reverse_iterator(text));
}

std::string HexNumber(std::uint64_t value, int digits) {
    std::string text = HexDigits(value);
    if (digits > 0 && text.size() < static_cast<std::size_t>(digits)) {
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    }
    return "0x" + text;
}

std::string HexBytes(std::span<const std::uint8_t> bytes, bool lower_case) {
    const char* digits = lower_case ? kLower : kUpper;
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace mvb
