// The hexadecimal forms of numbers and bytes that messages, listings and JSON forms show, in
// one place so that every layer writes them alike.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mvb {

// "0x" and the value in upper-case hexadecimal digits, at least `digits` of them ("0x1F",
// HexNumber(0x1F, 4) "0x001F").
std::string HexNumber(std::uint64_t value, int digits = 0);

// The value's upper-case hexadecimal digits alone ("1F").
std::string HexDigits(std::uint64_t value);

// Two hexadecimal digits per byte, in upper case or (lower_case) in lower case.
std::string HexBytes(std::span<const std::uint8_t> bytes, bool lower_case = false);

}  // namespace mvb
