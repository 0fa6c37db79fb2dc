#pragma once

// The text forms of IPv4 and IPv6 addresses in the state file, the same on every system: the
// forms inet_pton accepts and inet_ntop writes on Linux (so that a state file reads and
// writes byte for byte alike on Linux and Windows).

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zyrt::sim {

using AddressBytes = std::array<uint8_t, 16>;

// An IPv6 address ("fe80::1", "::ffff:10.0.0.1") or, as an IPv4-mapped IPv6 address, an IPv4
// address in dotted-decimal form of four parts ("10.0.0.1", no leading zeros); nothing when
// the text is neither.
std::optional<AddressBytes> ParseAddressText(const std::string& text);

// The IPv6 text of `bytes`: lower-case hexadecimal groups without leading zeros, the first
// longest run of two or more zero groups as "::", and the last 32 bits in dotted-decimal form
// for an IPv4-compatible or IPv4-mapped address.
std::string FormatIpv6(const AddressBytes& bytes);
// The dotted-decimal text of four bytes.
std::string FormatIpv4(const uint8_t* bytes);

}  // namespace zyrt::sim
