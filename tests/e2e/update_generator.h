#pragma once

// Random update sections that the engine reads: every command code it runs, entry numbers
// 0 to 15 in the command byte, both page kinds, both format versions, command
// counts in the head or as packed numbers (also written longer than needed), and bytes after
// the last command.

#include <cstdint>
#include <random>
#include <vector>

#include "engine/remote_data.h"
#include "engine/update_commands.h"

namespace mavukey_test {

// A packed number of `value`: its shortest form, or sometimes a longer one that reads the
// same.
inline void PutAnyPacked(std::vector<std::uint8_t>& out, std::uint32_t value,
                         std::mt19937& random) {
    const auto byte = [](std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
    switch (random() % 6) {
        case 0:
            if (value < 0x4000) {
                out.insert(out.end(), {byte(0x80 + (value >> 8)), byte(value)});
                return;
            }
            break;
        case 1:
            if (value < 0x200000) {
                out.insert(out.end(), {byte(0xC0 + (value >> 16)), byte(value), byte(value >> 8)});
                return;
            }
            break;
        case 2:
            out.insert(out.end(),
                       {0xF0, byte(value), byte(value >> 8), byte(value >> 16), byte(value >> 24)});
            return;
        default:
            break;
    }
    zys::PutPackedNumber(out, value);
}

inline std::vector<std::uint8_t> RandomSection(std::mt19937& random) {
    std::vector<std::uint8_t> out;
    // The head: bit 7 set (an update section), format version 0 or 1.
    const std::uint32_t format = random() % 2;
    const bool packed = format == 1 && random() % 2 == 0;
    const std::uint32_t n = packed ? random() % 20 : 1 + random() % (format == 1 ? 15 : 16);
    out.push_back(static_cast<std::uint8_t>(0x80 | (format << 4) | (packed ? 15 : n - 1)));
    for (int i = 0; i < 7; ++i) {
        out.push_back(static_cast<std::uint8_t>(random()));
    }
    if (packed) {
        PutAnyPacked(out, n, random);
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        // A command of the update-command table (index = code >> 4); the last is the page.
        const std::uint32_t code = random() % std::size(zys::kUpdateCommands);
        const zys::UpdateCommand& command = zys::kUpdateCommands[code];
        if (command.code == zys::kPageCommand) {
            const bool is_protected = random() % 2 == 0;
            out.push_back(is_protected ? 0xD1 : 0xD0);
            PutAnyPacked(out,
                         random() % 4 == 0 ? static_cast<std::uint32_t>(random()) : random() % 300,
                         random);
            const std::size_t bytes =
                zys::kUpdatePageSize + (is_protected ? zys::kUpdateSignatureSize : 0);
            for (std::size_t b = 0; b < bytes; ++b) {
                out.push_back(static_cast<std::uint8_t>(random()));
            }
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(command.code | (random() % 16)));
        for (std::size_t b = 1; b < zys::UpdateCommandLength(command); ++b) {
            out.push_back(static_cast<std::uint8_t>(random()));
        }
    }
    if (random() % 8 == 0) {
        for (std::uint32_t b = 1 + random() % 3; b > 0; --b) {
            out.push_back(static_cast<std::uint8_t>(random()));
        }
    }
    return out;
}

}  // namespace mavukey_test
