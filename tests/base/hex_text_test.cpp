// The hexadecimal forms every layer writes: padding, the largest values, both cases of bytes.
#include "base/hex_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(HexText, NumbersDigitsAndBytes) {
    struct Case {
        std::uint64_t value;
        int digits;
        const char* number;
        const char* bare;
    } cases[] = {
        {0, 0, "0x0", "0"},
        {0x1F, 0, "0x1F", "1F"},
        {0x1F, 4, "0x001F", "1F"},
        {0xABCDE, 2, "0xABCDE", "ABCDE"},  // never cut to the width
        {0xFFFFFFFF, 8, "0xFFFFFFFF", "FFFFFFFF"},
        {UINT64_MAX, 0, "0xFFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mvb::HexNumber(c.value, c.digits), c.number) << c.value;
        EXPECT_EQ(mvb::HexDigits(c.value), c.bare) << c.value;
    }
    const std::vector<std::uint8_t> bytes = {0x00, 0x0A, 0xBC, 0xFF};
    EXPECT_EQ(mvb::HexBytes(bytes), "000ABCFF");
    EXPECT_EQ(mvb::HexBytes(bytes, true), "000abcff");
    EXPECT_EQ(mvb::HexBytes({}), "");
}

}  // namespace
