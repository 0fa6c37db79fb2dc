// The record decoder and builder of the mavukey command: arbitrary bytes and every truncation
// of real records either decode or are refused with RecordError, never read past the record;
// a built section decodes to the commands it was built from.

#include "tools/control_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/remote_update.h"
#include "engine/update_writer.h"
#include "tests/e2e/update_generator.h"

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

namespace {

// Whole update files of generated sections (see update_generator.h): written by the library,
// read back, decoded, and built again from the JSON that "decode --json" gives, they come back
// byte for byte.
TEST(ControlRecordsTest, EveryGeneratedUpdateFileBuildsBackByteForByte) {
    std::mt19937 random(20261225);
    std::set<int> entry_numbers;
    for (int file = 0; file < 1500; ++file) {
        std::vector<Bytes> sections(1 + random() % 4);
        for (Bytes& section : sections) {
            section = mavukey_test::RandomSection(random);
        }
        zys::Text text;
        zys::WriteUpdateSections(sections, 0, nullptr, &text);
        zys::RemoteUpdate container;
        container.Open(0, zys::Text(), nullptr, &text);
        container.Read(zys::RemoteFile::kKindUpdate);
        ASSERT_EQ(container.GetRecordCount(), static_cast<std::int32_t>(sections.size()));
        json decoded = {{"file", "generated"},
                        {"type", "update"},
                        {"first_entry", 1},
                        {"records", json::array()}};
        for (std::int32_t i = 0; i < container.GetRecordCount(); ++i) {
            ASSERT_EQ(container.GetRecord(i), sections[static_cast<std::size_t>(i)]);
            const json record = mavukey::DecodeUpdateSection(container.GetRecord(i));
            for (const json& command : record["commands"]) {
                if (command.contains("entry")) {
                    entry_numbers.insert(command["entry"].get<int>());
                }
            }
            decoded["records"].push_back(record);
        }
        const mavukey::UpdateSpec spec = mavukey::ReadUpdateSpec(decoded.dump(2));
        EXPECT_TRUE(spec.notes.empty());
        ASSERT_EQ(spec.sections, sections) << decoded.dump();
        zys::Text again;
        zys::WriteUpdateSections(spec.sections, 0, nullptr, &again);
        EXPECT_EQ(again, text);
    }
    // The entry numbers a command byte can carry, 1 to 16, all met.
    EXPECT_EQ(entry_numbers.size(), 16u);
    EXPECT_EQ(*entry_numbers.begin(), 1);
    EXPECT_EQ(*entry_numbers.rbegin(), 16);
}

// The entry number of each form of update JSON: counted from 1, or from 0 where the JSON says
// so (or is the output of an older "decode --json"), with a note for the older forms.
TEST(ControlRecordsTest, EntryNumbersOfEachSpecForm) {
    const std::string command = R"({"op": "clear-unsigned", "entry": 4})";
    const std::string section =
        R"({"serial": 1, "mask": 4, "counter": 0, "commands": [)" + command + "]}";
    struct Case {
        std::string spec;
        std::uint8_t command_byte;
        bool note;
    } cases[] = {
        {R"({"sections": [)" + section + "]}", 0x13, false},
        {"[" + section + "]", 0x13, false},
        {R"({"first_entry": 1, "sections": [)" + section + "]}", 0x13, false},
        {R"({"first_entry": 0, "sections": [)" + section + "]}", 0x14, true},
        {R"({"type": "update", "records": [)" + section + "]}", 0x14, true},
        {R"({"type": "update", "first_entry": 1, "records": [)" + section + "]}", 0x13, false},
    };
    for (const Case& c : cases) {
        const mavukey::UpdateSpec spec = mavukey::ReadUpdateSpec(c.spec);
        ASSERT_EQ(spec.sections.size(), 1u) << c.spec;
        EXPECT_EQ(spec.sections[0].back(), c.command_byte) << c.spec;
        EXPECT_EQ(spec.notes.size(), c.note ? 1u : 0u) << c.spec;
    }
    for (const char* refused :
         {R"({"first_entry": 2, "sections": [)", R"({"type": "context", "records": [)"}) {
        EXPECT_THROW(mavukey::ReadUpdateSpec(std::string(refused) + section + "]}"),
                     mavukey::RecordError)
            << refused;
    }
}

// Not JSON: the place of the first fault, in lines and columns, without the JSON library's
// own exception names.
TEST(ControlRecordsTest, TextThatIsNotJsonIsRefusedWithItsLineAndColumn) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"hello", "not JSON: line 1, column 1: "},
        {"{\"sections\": [\n  {\"serial\": 1,,\n", "not JSON: line 2, column 16: "},
        {"", "not JSON: line 1, column 1: "},
    };
    for (const auto& c : cases) {
        try {
            mavukey::ReadUpdateSpec(c.text);
            ADD_FAILURE() << c.text;
        } catch (const mavukey::RecordError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
            EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
        }
    }
}

}  // namespace
