#pragma once

// The records behind the codec fuzzers' seeds: write_seeds_codec encodes them into seed
// blocks, and the codec tests check that the encoder gives them the blocks it always gave.

#include <cstdint>
#include <string>
#include <vector>

namespace codecseeds {

inline std::vector<std::vector<std::uint8_t>> Records() {
    using Bytes = std::vector<std::uint8_t>;
    std::vector<Bytes> records;
    records.push_back({});
    records.push_back({0x00, 0x61, 0x61, 0x61, 0x61});
    records.push_back({0x87, 0x65, 0x59, 0x96, 0x75, 0x58});
    Bytes context = {0x1A, 0x03, 0x0A, 0x87, 0xD6, 0x12, 0x00, 0x05, 0x00, 0xFF, 0x03};
    for (int i = 0; i < 300; ++i) {
        context.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? i : 0));
    }
    records.push_back(context);
    const std::string text = "box 1234567 entry 3 firm code 10 user code 1\r\n";
    Bytes update = {0x91};
    for (int i = 0; i < 20; ++i) {
        update.insert(update.end(), text.begin(), text.end());
    }
    records.push_back(update);
    return records;
}

}  // namespace codecseeds
