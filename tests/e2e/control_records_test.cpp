// The record decoder and builder of the mavukey command: arbitrary bytes and every truncation
// of real records either decode or are refused with RecordError, never read past the record;
// a built section decodes to the commands it was built from.

#include "tools/control_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using json = nlohmann::ordered_json;

// A version-1 context record with an extension item and two pages, as the engine writes it.
const Bytes kContext = {0x13, 4, 8, 0xCE, 0xCA, 0x23, 0x00, 0x2C, 0x01, 0x07, 0x00,
                        // entry 0: master entry 20:0
                        0x20, 20, 0, 0, 0, 0, 0,
                        // entry 1: limit counter 100 (3 changes), entry 20:1
                        0x01, 1, 100, 0, 0, 3, 0, 0x11, 20, 0, 0, 1, 0, 0,
                        // entry 2: expires day 21183, entry 20:2
                        0x02, 4, 0xBF, 0x52, 0, 0, 0, 0x12, 20, 0, 0, 2, 0, 0,
                        // asic build 5, kind 3, size 128, areas, 1 page
                        5, 3, 0x80, 0x80, 55, 5, 0, 3, 8, 0, 0, 20, 1, 0,
                        // page 0 user, 32 bytes
                        'M', 'a', 'v', 'u', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, 0, 0, 0, 0, 0, 0};

json Spec() {
    return json::parse(R"({"serial": 1234567, "mask": 4, "counter": 5, "commands": [
        {"op": "entry", "entry": 3, "firm_code": 10, "user_code": 7, "signature": "0102030405060708"},
        {"op": "change-limit-counter", "entry": 3, "change": -1, "check": 2},
        {"op": "add-expiry", "entry": 1, "expires": "2029-06-30", "flags": 2},
        {"op": "page", "page": 300, "protected": true, "data": "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF"}
    ]})");
}

TEST(ControlRecordsTest, ContextRecordDecodesFieldByField) {
    const json r = mavukey::DecodeContextRecord(kContext);
    EXPECT_EQ(r["serial"], 2345678);
    EXPECT_EQ(r["mask"], 8);
    EXPECT_EQ(r["counter"], 300);
    EXPECT_EQ(r["occupied"], json::parse("[1,2,3]"));
    EXPECT_EQ(r["entries"][0]["entry"], 1);
    ASSERT_EQ(r["entries"].size(), 3u);
    EXPECT_EQ(r["entries"][1]["limit_counter"]["value"], 100);
    EXPECT_EQ(r["entries"][1]["limit_counter"]["changes"], 3);
    EXPECT_EQ(r["entries"][2]["expires"], "2027-12-31");
    EXPECT_EQ(r["ext_mem"]["size"], 128);
    EXPECT_EQ(r["ext_mem"]["areas"]["protected"], json::parse("[8,0,0,20]"));
    ASSERT_EQ(r["ext_mem"]["pages"].size(), 1u);
    EXPECT_EQ(r["ext_mem"]["pages"][0]["data"].get<std::string>().substr(0, 8), "4D617675");
    EXPECT_FALSE(r.contains("trailing_bytes"));
}

TEST(ControlRecordsTest, BuiltSectionDecodesToItsCommands) {
    const Bytes section = mavukey::BuildUpdateSection(Spec(), "section 1");
    // head, mask, serial, counter; 15 + 13 + 12 + (1 + 2 + 8 + 32) command bytes.
    EXPECT_EQ(section.size(), 8u + 15 + 13 + 12 + 43);
    EXPECT_EQ(section[0], 0x83);
    const json r = mavukey::DecodeUpdateSection(section);
    const json spec = Spec();
    ASSERT_EQ(r["commands"].size(), spec["commands"].size());
    EXPECT_EQ(r["commands"][0]["signature"], "0102030405060708");
    EXPECT_EQ(r["commands"][1]["change"], -1);
    EXPECT_EQ(r["commands"][2]["expires"], "2029-06-30");
    EXPECT_EQ(r["commands"][2]["flags"], 2);
    EXPECT_EQ(r["commands"][3]["page"], 300);
    EXPECT_EQ(r["commands"][3]["protected"], true);
    EXPECT_EQ(r["commands"][3]["signature"], "0000000000000000");
    // Built again from the decoded form: the same bytes.
    EXPECT_EQ(mavukey::BuildUpdateSection(r, "again"), section);
}

// A section without commands keeps its count in the packed number (the head's low bits hold
// the count less one), and decodes to no commands.
TEST(ControlRecordsTest, SectionWithoutCommandsBuildsAPackedCountOfZero) {
    json spec = Spec();
    spec["commands"] = json::array();
    const Bytes section = mavukey::BuildUpdateSection(spec, "section 1");
    ASSERT_EQ(section.size(), 9u);
    EXPECT_EQ(section[0], 0x9F);
    EXPECT_EQ(section[8], 0);
    const json r = mavukey::DecodeUpdateSection(section);
    EXPECT_EQ(r["format_version"], 1);
    EXPECT_TRUE(r["commands"].empty());
    EXPECT_EQ(mavukey::BuildUpdateSection(r, "again"), section);
}

// Every truncation and many random byte strings: decoded or refused, never more.
TEST(ControlRecordsTest, ArbitraryBytesDecodeOrAreRefused) {
    const Bytes section = mavukey::BuildUpdateSection(Spec(), "section 1");
    for (const Bytes& whole : {kContext, section}) {
        for (std::size_t n = 0; n < whole.size(); ++n) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_THROW(whole == kContext ? mavukey::DecodeContextRecord(cut)
                                           : mavukey::DecodeUpdateSection(cut),
                         mavukey::RecordError)
                << "cut at " << n;
        }
    }
    std::mt19937 random(12345);
    int decoded = 0;
    for (int i = 0; i < 20000; ++i) {
        Bytes bytes(random() % 120);
        for (std::uint8_t& b : bytes) {
            b = static_cast<std::uint8_t>(random());
        }
        for (bool context : {true, false}) {
            try {
                const json r = context ? mavukey::DecodeContextRecord(bytes)
                                       : mavukey::DecodeUpdateSection(bytes);
                EXPECT_FALSE(mavukey::DescribeRecord(r).empty());
                ++decoded;
            } catch (const mavukey::RecordError&) {
            }
        }
    }
    EXPECT_GT(decoded, 0) << "some random records decode";
}

}  // namespace
