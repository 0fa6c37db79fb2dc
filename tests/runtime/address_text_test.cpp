// The state file's address texts: the same on every system as inet_pton/inet_ntop give them
// on Linux.

#include "runtime/sim/address_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>

#if !defined(_WIN32)
#include <arpa/inet.h>
#endif

namespace {

using zyrt::sim::AddressBytes;
using zyrt::sim::FormatIpv6;
using zyrt::sim::ParseAddressText;

struct RoundTrip {
    const char* text;
    const char* formatted;  // FormatIpv6 of the parsed bytes; null when the text is refused
};

const RoundTrip kCases[] = {
    {"::", "::"},
    {"::1", "::1"},
    {"1::", "1::"},
    {"fe80::1", "fe80::1"},
    {"FE80:0000:0000:0000:0202:B3FF:FE1E:8329", "fe80::202:b3ff:fe1e:8329"},
    {"1:0:2:0:0:3:0:4", "1:0:2::3:0:4"},     // the longer run of zero groups
    {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},     // the first of two equal runs
    {"1:2:3:4:5:6:0:8", "1:2:3:4:5:6:0:8"},  // a single zero group stays
    {"::ffff:10.0.0.1", "::ffff:10.0.0.1"},
    {"::10.0.0.1", "::10.0.0.1"},
    {"10.0.0.1", "::ffff:10.0.0.1"},  // IPv4 becomes IPv4-mapped
    {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
    {"", nullptr},
    {":", nullptr},
    {":1", nullptr},
    {"1:", nullptr},
    {"1:::2", nullptr},
    {"1::2::3", nullptr},
    {"12345::", nullptr},
    {"1:2:3:4:5:6:7:8:9", nullptr},
    {"1:2:3:4:5:6:7::8", nullptr},  // "::" standing for no group
    {"1:2:3:4:5:6:7:1.2.3.4", nullptr},
    {"10.0.0", nullptr},
    {"10.0.0.1.", nullptr},
    {"10.0.0.256", nullptr},
    {"10.0.0.01", nullptr},  // a leading zero
    {"10..0.1", nullptr},
    {"g::", nullptr},
    {" ::1", nullptr},
};

TEST(AddressText, ParsesAndFormatsAsLinuxDoes) {
    for (const RoundTrip& c : kCases) {
        const auto bytes = ParseAddressText(c.text);
        if (c.formatted == nullptr) {
            EXPECT_FALSE(bytes.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(bytes.has_value()) << c.text;
        EXPECT_EQ(FormatIpv6(*bytes), c.formatted) << c.text;
    }
}

#if !defined(_WIN32)
// The system's own conversion, as the state file used it before.
std::optional<AddressBytes> SystemParse(const std::string& text) {
    AddressBytes bytes{};
    if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1)
        return bytes;
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) != 1)
        return std::nullopt;
    bytes = {};
    bytes[10] = bytes[11] = 0xFF;
    std::memcpy(bytes.data() + 12, &v4, 4);
    return bytes;
}

TEST(AddressText, AgreesWithTheSystemOnRandomAddressesAndTexts) {
    std::mt19937 random(20261225);
    // Addresses with many zero groups and IPv4 forms, so that every shortening rule is met.
    for (int round = 0; round < 20000; ++round) {
        AddressBytes bytes{};
        for (size_t i = 0; i < 8; ++i) {
            const unsigned pick = random() % 4;
            const unsigned word = pick == 0 ? random() & 0xFFFF : pick == 1 ? 0xFFFF : 0;
            bytes[2 * i] = static_cast<uint8_t>(word >> 8);
            bytes[2 * i + 1] = static_cast<uint8_t>(word);
        }
        char text[INET6_ADDRSTRLEN];
        ASSERT_NE(inet_ntop(AF_INET6, bytes.data(), text, sizeof text), nullptr);
        ASSERT_EQ(FormatIpv6(bytes), text);
        ASSERT_EQ(ParseAddressText(text), bytes) << text;
    }
    // Texts from an alphabet of address characters: accepted and refused alike.
    const std::string alphabet = "0129af:.:F:";
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        const size_t length = random() % 20;
        for (size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        ASSERT_EQ(ParseAddressText(text), SystemParse(text)) << text;
    }
}
#endif

}  // namespace
