#include "runtime/sim/address_text.h"

#include <cstdio>

namespace zyrt::sim {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Four dotted decimal parts 0-255, each without a leading zero, into `out`.
bool ParseIpv4(const std::string& text, size_t start, uint8_t* out) {
    int parts = 0;
    int value = 0;
    bool digit = false;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (digit && value == 0)
                return false;  // a leading zero
            value = value * 10 + (c - '0');
            if (value > 255)
                return false;
            if (!digit) {
                if (++parts > 4)
                    return false;
                digit = true;
            }
        } else if (c == '.' && digit) {
            if (parts == 4)
                return false;
            out[parts - 1] = static_cast<uint8_t>(value);
            value = 0;
            digit = false;
        } else {
            return false;
        }
    }
    if (parts != 4 || !digit)
        return false;
    out[3] = static_cast<uint8_t>(value);
    return true;
}

bool ParseIpv6(const std::string& text, AddressBytes& out) {
    AddressBytes bytes{};
    size_t at = 0;  // next byte to fill
    std::optional<size_t> gap;
    size_t i = 0;
    const size_t n = text.size();
    if (n >= 1 && text[0] == ':') {
        if (n < 2 || text[1] != ':')
            return false;
        ++i;  // the first ':' of a leading "::"
    }
    size_t groupStart = i;
    bool inGroup = false;
    unsigned value = 0;
    int digits = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        const int hex = HexValue(c);
        if (hex >= 0) {
            if (++digits > 4)
                return false;
            value = (value << 4) | static_cast<unsigned>(hex);
            if (!inGroup) {
                inGroup = true;
                groupStart = i;
            }
            continue;
        }
        if (c == ':') {
            if (!inGroup) {
                if (gap)
                    return false;  // a second "::"
                gap = at;
                continue;
            }
            if (i + 1 == n)
                return false;  // a trailing single ':'
            if (at + 2 > 16)
                return false;
            bytes[at++] = static_cast<uint8_t>(value >> 8);
            bytes[at++] = static_cast<uint8_t>(value);
            inGroup = false;
            value = 0;
            digits = 0;
            continue;
        }
        if (c == '.' && at + 4 <= 16) {
            // The last 32 bits in dotted-decimal form, from the start of this group.
            if (!ParseIpv4(text, groupStart, bytes.data() + at))
                return false;
            at += 4;
            inGroup = false;
            break;
        }
        return false;
    }
    if (inGroup) {
        if (at + 2 > 16)
            return false;
        bytes[at++] = static_cast<uint8_t>(value >> 8);
        bytes[at++] = static_cast<uint8_t>(value);
    }
    if (gap) {
        if (at == 16)
            return false;  // "::" must stand for at least one group
        const size_t moved = at - *gap;
        for (size_t k = 0; k < moved; ++k) {
            bytes[15 - k] = bytes[at - 1 - k];
            bytes[at - 1 - k] = 0;
        }
        at = 16;
    }
    if (at != 16)
        return false;
    out = bytes;
    return true;
}

}  // namespace

std::optional<AddressBytes> ParseAddressText(const std::string& text) {
    AddressBytes bytes{};
    if (ParseIpv6(text, bytes))
        return bytes;
    uint8_t v4[4];
    if (!ParseIpv4(text, 0, v4))
        return std::nullopt;
    bytes = {};
    bytes[10] = bytes[11] = 0xFF;
    for (size_t i = 0; i < 4; ++i)
        bytes[12 + i] = v4[i];
    return bytes;
}

std::string FormatIpv4(const uint8_t* bytes) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

std::string FormatIpv6(const AddressBytes& bytes) {
    unsigned words[8];
    for (size_t i = 0; i < 8; ++i)
        words[i] = static_cast<unsigned>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    // The first longest run of at least two zero groups.
    int bestBase = -1;
    int bestLength = 0;
    for (int i = 0; i < 8;) {
        if (words[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && words[j] == 0)
            ++j;
        if (j - i > bestLength) {
            bestBase = i;
            bestLength = j - i;
        }
        i = j;
    }
    if (bestLength < 2)
        bestBase = -1;
    std::string text;
    for (int i = 0; i < 8; ++i) {
        if (bestBase >= 0 && i >= bestBase && i < bestBase + bestLength) {
            if (i == bestBase)
                text += ':';
            continue;
        }
        if (i != 0)
            text += ':';
        // IPv4-compatible (::a.b.c.d, not ::1 nor ::0.0.0.1's kin) or IPv4-mapped.
        if (i == 6 && bestBase == 0 &&
            (bestLength == 6 || (bestLength == 7 && words[7] != 0x0001) ||
             (bestLength == 5 && words[5] == 0xFFFF))) {
            text += FormatIpv4(bytes.data() + 12);
            return text;
        }
        char group[8];
        std::snprintf(group, sizeof group, "%x", words[i]);
        text += group;
    }
    if (bestBase >= 0 && bestBase + bestLength == 8)
        text += ':';
    return text;
}

}  // namespace zyrt::sim
