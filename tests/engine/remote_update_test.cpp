// Tests of the update file: finding a box's section, the request each command builds (function
// code, entry image, signature, length), the checks of 0x90/0xA0 and the refusal of malformed
// sections before any command runs.
#include "engine/remote_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/exception.h"
#include "engine/box.h"
#include "engine/program.h"
#include "engine/subsystem.h"
#include "engine_test_util.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using enginetest::Config;
using enginetest::Data;
using enginetest::Entry;
using enginetest::MemoryPort;
using enginetest::ReportingBox;

// An update container whose sections the test sets directly.
class TestUpdate : public zys::RemoteUpdate {
  public:
    void SetSections(const std::vector<Bytes>& sections) {
        PrepareRecords(static_cast<std::int32_t>(sections.size()));
        for (std::size_t i = 0; i < sections.size(); ++i) {
            RecordSlot(static_cast<std::int32_t>(i)) = sections[i];
        }
        SetRecordCount(static_cast<std::int32_t>(sections.size()));
    }
};

const std::uint8_t kSig[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
constexpr std::uint32_t kSerial = 1234567;

Bytes Sig() {
    return Bytes(kSig, kSig + 8);
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 8-byte head of a section for the box (mask, serial 1234567) with counter `counter`.
Bytes Head(std::uint8_t head, std::uint8_t mask, std::uint16_t counter) {
    return {head,
            mask,
            static_cast<std::uint8_t>(kSerial),
            static_cast<std::uint8_t>(kSerial >> 8),
            static_cast<std::uint8_t>(kSerial >> 16),
            static_cast<std::uint8_t>(kSerial >> 24),
            static_cast<std::uint8_t>(counter),
            static_cast<std::uint8_t>(counter >> 8)};
}

// Entries of the test box: an entry 0, a limit counter 1 (value 7, change count 5), a user
// data entry 2.
const ZYBBOXENTRY kEntry0 = Entry(0x100, 10, 1);
const ZYBBOXENTRY kCounter1 = Entry(0x1101, 10, 2, 7, 5);
const ZYBBOXENTRY kUserData2 = Entry(0x302, 0, 0, 1000, 5);

class RemoteUpdateTest : public ::testing::Test {
  protected:
    // A box of type `version` (mask 4: an older box) holding the three entries.
    void MakeBox(std::uint16_t version, std::uint16_t mask = 4, std::uint32_t counter = 5,
                 std::vector<ZYBBOXENTRY> entries = {kEntry0, kCounter1, kUserData2}) {
        MemoryPort::StoredBox stored;
        stored.serial = ZYBSERIAL{kSerial, mask, 0};
        stored.config = Config(version, counter);
        stored.data = Data(version, entries);
        port_.Add(stored);
        box_.Attach(&port_, static_cast<std::uint32_t>(port_.boxes.size() - 1));
    }

    // Runs the one section and returns what reached the port.
    std::vector<MemoryPort::SentRequest> Run(const Bytes& section) {
        TestUpdate update;
        update.SetSections({section});
        EXPECT_TRUE(update.ExecuteSection(0, box_));
        return port_.sent_requests;
    }

    MemoryPort port_;
    ReportingBox box_;
};

ZYBPROGRAM ProgramOf(const MemoryPort::SentRequest& sent) {
    ZYBPROGRAM program{};
    EXPECT_EQ(sent.data.size(), sizeof(program));
    std::memcpy(&program, sent.data.data(), std::min(sent.data.size(), sizeof(program)));
    return program;
}

std::string Describe(const ZYBBOXENTRY& e) {
    char text[96];
    std::snprintf(text, sizeof(text), "{%#x, %u, %u, %#x, %#x}", e.flCtrl, e.ulFirmCode,
                  e.ulUserCode, e.ulData1, e.ulData2);
    return text;
}

TEST_F(RemoteUpdateTest, EachEntryCommandBuildsItsRequest) {
    struct Case {
        const char* name;
        Bytes command;
        std::uint8_t function;
        ZYBBOXENTRY image;
        bool signature;
    };
    const Case cases[] = {
        {"0x00 clear with signature", Bytes{0x00} + Sig(), 0x00, kEntry0, true},
        {"0x10 clear without signature", {0x12}, 0x00, kUserData2, false},
        {"0x20 entry not held", Bytes{0x23, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66} + Sig(), 0x10,
         Entry(0x103, 0x332211, 0x665544), true},
        {"0x30 master entry", Bytes{0x33, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66} + Sig(), 0x10,
         Entry(0x203, 0x332211, 0x665544), true},
        {"0x40 user data entry",
         {0x44, 0x78, 0x56, 0x34, 0x12, 0x9A},
         0x10,
         Entry(0x304, 0, 0, 0x12345678, 0x9A),
         false},
        {"0x50 data extension with flags",
         Bytes{0x50, 0x78, 0x56, 0x34, 0x12, 0x9A} + Sig() + Bytes{0x20}, 0x20,
         Entry(0x22100, 10, 1, 0x12345678, 0x9A), true},
        {"0x60 limit counter", Bytes{0x60, 0x03, 0x02, 0x01} + Sig(), 0x20,
         Entry(0x1100, 10, 1, 0x010203, 0), true},
        {"0x70 replace data",
         {0x72, 0x01, 0x00, 0x00, 0x00, 0x07},
         0x30,
         Entry(0x302, 0, 0, 1, 7),
         false},
        {"0x80 modify extension", Bytes{0x81, 0x09, 0x00, 0x00, 0x00, 0x06} + Sig(), 0x40,
         Entry(0x1101, 10, 2, 9, 6), true},
        {"0x90 set counter", Bytes{0x91, 0x20, 0x00, 0x00} + Sig() + Bytes{0x05}, 0x40,
         Entry(0x1101, 10, 2, 0x20, 5), true},
        {"0xA0 change counter (type 3: absolute)",
         Bytes{0xA1, 0x03, 0x00, 0x00} + Sig() + Bytes{0x05}, 0x40, Entry(0x1101, 10, 2, 10, 5),
         true},
        {"0xA0 negative change", Bytes{0xA1, 0xFF, 0xFF, 0xFF} + Sig() + Bytes{0x05}, 0x40,
         Entry(0x1101, 10, 2, 6, 5), true},
        // 11323 is 2001-01-01 (a Monday), long past: days left 0xFFFF.
        {"0xB0 expiration date, packed", Bytes{0xB0, 0x3B, 0x2C} + Sig() + Bytes{0x00}, 0x20,
         Entry(0x4100, 10, 1, 0x17D10101, 0xFFFF), true},
        // 36525 is 2070-01-01: it stays in the day-number form.
        {"0xB0 expiration date from 2070", Bytes{0xB0, 0xAD, 0x8E} + Sig() + Bytes{0x01}, 0x20,
         Entry(0x3100, 10, 1, 0xFFFF8EAD, 0xFF), true},
        {"0xC0 modify expiration date", Bytes{0xC0, 0xAD, 0x8E} + Sig(), 0x40,
         Entry(0x2100, 10, 1, 0xFFFF8EAD, 0xFF), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port_.sent_requests.clear();
        port_.boxes.clear();
        MakeBox(3);
        // A second command after it (clear entry 9) shows that the first one's length is right.
        const auto sent = Run(Head(0x81, 4, 5) + c.command + Bytes{0x19});
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].function, c.function);
        const ZYBPROGRAM program = ProgramOf(sent[0]);
        EXPECT_EQ(program.flCtrl, 0x103u);  // box type 3 + 0x100
        EXPECT_TRUE(enginetest::SameEntry(program.zybbxe, c.image))
            << Describe(program.zybbxe) << " expected " << Describe(c.image);
        const Bytes signature(program.abSignature, program.abSignature + 8);
        EXPECT_EQ(signature, c.signature ? Sig() : Bytes(8, 0));

        EXPECT_EQ(sent[1].function, 0x00);
        EXPECT_TRUE(enginetest::SameEntry(ProgramOf(sent[1]).zybbxe, Entry(9)));
    }
}

TEST_F(RemoteUpdateTest, PageCommands) {
    MakeBox(3);
    Bytes data(32);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i + 1);
    }
    // Page 300 is the packed number 0x81 0x2C; the protected page carries its signature.
    const Bytes user = Bytes{0xD0, 0x81, 0x2C} + data;
    const Bytes protected_page = Bytes{0xD1, 0x05} + Sig() + data;
    ASSERT_EQ(protected_page.size(), 1u + 1 + 8 + 32);
    const auto sent = Run(Head(0x82, 4, 5) + user + protected_page + Bytes{0x19});
    ASSERT_EQ(sent.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[i].function, 0xB0);
        ZYBEXTMEM page{};
        ASSERT_EQ(sent[i].data.size(), sizeof(page));
        std::memcpy(&page, sent[i].data.data(), sizeof(page));
        EXPECT_EQ(page.fsCtrl, i == 0 ? 0 : 1);
        EXPECT_EQ(page.iPage, i == 0 ? 300 : 5);
        EXPECT_EQ(Bytes(page.abSignature, page.abSignature + 8), i == 0 ? Bytes(8, 0) : Sig());
        EXPECT_EQ(Bytes(page.abData, page.abData + 32), data);
    }
    EXPECT_EQ(sent[2].function, 0x00);
}

TEST_F(RemoteUpdateTest, CounterChangeOnNewerBoxIsRelative) {
    MakeBox(4, 10);  // mask 10: a box of the newer generation, type 6
    ASSERT_EQ(box_.GetBoxType(), 6u);
    const auto sent = Run(Head(0x80, 10, 5) + Bytes{0xA1, 0xFF, 0xFF, 0xFF} + Sig() + Bytes{0x05});
    ASSERT_EQ(sent.size(), 1u);
    const ZYBPROGRAM program = ProgramOf(sent[0]);
    EXPECT_EQ(program.flCtrl, 0x106u);
    EXPECT_EQ(program.zybbxe.ulData1, 0xFFFFFFFFu);
    EXPECT_EQ(program.zybbxe.flCtrl, 0x1101u | 0x100000u);
}

TEST_F(RemoteUpdateTest, CounterChecks) {
    struct Case {
        const char* name;
        std::vector<ZYBBOXENTRY> entries;
        Bytes command;
        std::int64_t code;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"check byte differs",
         {kEntry0, kCounter1},
         Bytes{0x91, 0x01, 0x00, 0x00} + Sig() + Bytes{0x06},
         2206,
         {"2", "\x06", "5"}},
        {"0xA0 check byte differs",
         {kEntry0, kCounter1},
         Bytes{0xA1, 0x01, 0x00, 0x00} + Sig() + Bytes{'A'},
         2206,
         {"2", "A", "5"}},
        {"counter above 0xFFFFF",
         {Entry(0x1101, 0, 0, 0xFFFFF, 5)},
         Bytes{0xA1, 0x01, 0x00, 0x00} + Sig() + Bytes{0x05},
         1233,
         {"1048576", "", ""}},
        {"counter below 0 on an entry not held",
         {},
         Bytes{0xA1, 0xFF, 0xFF, 0xFF} + Sig() + Bytes{0x00},
         1233,
         {"-1", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port_.sent_requests.clear();
        port_.boxes.clear();
        MakeBox(3, 4, 5, c.entries);
        TestUpdate update;
        // The first command (clear entry 9) runs before the failing one.
        update.SetSections({Head(0x81, 4, 5) + Bytes{0x19} + c.command});
        try {
            update.ExecuteSection(0, box_);
            ADD_FAILURE() << "no error";
        } catch (const zys::Exception& error) {
            EXPECT_EQ(error.GetCode(), c.code);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(std::string(error.GetArgument(i + 1)), c.arguments[i]) << i;
            }
            EXPECT_EQ(std::string(error.GetLocation()), "port MEM, box 1");
        }
        EXPECT_EQ(port_.sent_requests.size(), 1u);
    }
}

TEST_F(RemoteUpdateTest, CounterChangeOnEntryNotHeldStartsAtZero) {
    MakeBox(3, 4, 5, {kEntry0});
    const auto sent = Run(Head(0x80, 4, 5) + Bytes{0xA3, 0x04, 0x00, 0x00} + Sig() + Bytes{0x00});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(enginetest::SameEntry(ProgramOf(sent[0]).zybbxe, Entry(3, 0, 0, 4, 0)));
}

TEST_F(RemoteUpdateTest, CommandCounts) {
    MakeBox(3);
    struct Case {
        const char* name;
        Bytes head_and_count;
        std::size_t commands;
    };
    const Case cases[] = {
        {"0x80: one command", Head(0x80, 4, 5), 1},
        {"0x8F: sixteen", Head(0x8F, 4, 5), 16},
        {"0x9E: version 1 below 16", Head(0x9E, 4, 5), 15},
        {"0x9F: packed count", Head(0x9F, 4, 5) + Bytes{20}, 20},
        {"0x9F: two-byte packed count", Head(0x9F, 4, 5) + Bytes{0x81, 0x2C}, 300},
        {"0x9F: count 0", Head(0x9F, 4, 5) + Bytes{0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port_.sent_requests.clear();
        // Two spare commands after the last one: bytes after the last command are not read.
        const Bytes section = c.head_and_count + Bytes(c.commands + 2, 0x19);
        EXPECT_EQ(Run(section).size(), c.commands);
    }
}

TEST_F(RemoteUpdateTest, MalformedSectionsAreRefusedBeforeAnyCommandRuns) {
    MakeBox(3);
    struct Case {
        const char* name;
        Bytes section;
        std::string detail;
    };
    const Case cases[] = {
        {"shorter than its head", Bytes{0x80, 4, 0x87, 0xD6, 0x12, 0x00, 0x05},
         ": update section 1 holds 7 bytes, less than its 8-byte head"},
        {"no command at all", Head(0x80, 4, 5),
         ": update section 1 ends after 0 of its 1 commands"},
        {"fewer commands than the head says", Head(0x82, 4, 5) + Bytes{0x19, 0x19},
         ": update section 1 ends after 2 of its 3 commands"},
        {"last command cut short", Head(0x81, 4, 5) + Bytes{0x19, 0x23, 0x11, 0x22},
         ": command 2 of update section 1 (0x23) runs past the end of the section"},
        {"packed count missing", Head(0x9F, 4, 5),
         ": the command count of update section 1 runs past the end of the section"},
        {"packed count cut short", Head(0x9F, 4, 5) + Bytes{0x81},
         ": the command count of update section 1 runs past the end of the section"},
        {"packed count larger than the section",
         Head(0x9F, 4, 5) + Bytes{0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x19},
         ": update section 1 ends after 1 of its 4294967295 commands"},
        {"page number missing", Head(0x81, 4, 5) + Bytes{0x19, 0xD0},
         ": command 2 of update section 1 (0xD0) runs past the end of the section"},
        {"page data cut short", Head(0x80, 4, 5) + Bytes{0xD1, 0x05} + Sig() + Bytes(31, 0),
         ": command 1 of update section 1 (0xD1) runs past the end of the section"},
        {"unknown page kind", Head(0x81, 4, 5) + Bytes{0x19, 0xD2, 0x05} + Bytes(40, 0),
         ": command 2 of update section 1 (0xD2) names an unknown page kind"},
        {"unknown command 0xE0", Head(0x81, 4, 5) + Bytes{0x19, 0xE3} + Bytes(20, 0),
         ": unknown Remote Programming Update Command"},
        {"unknown command 0xF0", Head(0x80, 4, 5) + Bytes{0xF0},
         ": unknown Remote Programming Update Command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestUpdate update;
        update.SetSections({c.section});
        try {
            update.ExecuteSection(0, box_);
            ADD_FAILURE() << "no error";
        } catch (const zys::Exception&) {
            ADD_FAILURE() << "an engine exception, not the file's";
        } catch (const mvb::Exception& error) {
            EXPECT_EQ(error.GetCode(), 1031);
            EXPECT_EQ(std::string(error.GetArgument(1)), c.detail);
            EXPECT_EQ(std::string(error.GetLocation()), "");
            EXPECT_EQ(std::string(error.what()),
                      "mavuKJni64: fatal error MV1031 - file is corrupt" + c.detail + ".");
        }
        EXPECT_TRUE(port_.sent_requests.empty());
    }
}

TEST_F(RemoteUpdateTest, ArbitrarySectionsRaiseOrRunButNeverReadPastTheRecord) {
    // Run under the sanitizers, this shows that no section, however made, is read past its
    // end: each one either runs or raises an mvb::Exception.
    MakeBox(3);
    std::uint32_t state = 99;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state >> 24);
    };
    int ran = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes section = Head(static_cast<std::uint8_t>(0x80 | (next() & 0x3F)), 4, 5);
        const std::size_t extra = next() % 48;
        for (std::size_t i = 0; i < extra; ++i) {
            section.push_back(next());
        }
        section.resize(next() % (section.size() + 1));  // also heads cut short
        // Exact-size heap copies let the sanitizers see any read past the end.
        TestUpdate update;
        update.SetSections({section});
        try {
            update.ExecuteSection(0, box_);
            ++ran;
        } catch (const mvb::Exception&) {
        }
    }
    EXPECT_GT(ran, 0);
}

TEST_F(RemoteUpdateTest, SectionCanRunTwice) {
    MakeBox(3);
    TestUpdate update;
    update.SetSections({Head(0x80, 4, 5) + Bytes{0x19}});
    EXPECT_TRUE(update.ExecuteSection(0, box_));
    EXPECT_TRUE(update.ExecuteSection(0, box_));
    EXPECT_EQ(port_.sent_requests.size(), 2u);
}

TEST_F(RemoteUpdateTest, ExecuteSectionOutOfRange) {
    MakeBox(3);
    TestUpdate update;
    update.SetSections({Head(0x80, 4, 5) + Bytes{0x19}});
    EXPECT_THROW(update.ExecuteSection(1, box_), zys::Exception);
    EXPECT_THROW(update.ExecuteSection(-1, box_), zys::Exception);
    EXPECT_TRUE(port_.sent_requests.empty());
}

// ---- FindSection ---------------------------------------------------------------------------

Bytes Section(std::uint8_t mask, std::uint32_t serial, std::uint16_t counter) {
    return {0x80,
            mask,
            static_cast<std::uint8_t>(serial),
            static_cast<std::uint8_t>(serial >> 8),
            static_cast<std::uint8_t>(serial >> 16),
            static_cast<std::uint8_t>(serial >> 24),
            static_cast<std::uint8_t>(counter),
            static_cast<std::uint8_t>(counter >> 8),
            0x19};
}

TEST_F(RemoteUpdateTest, FindSectionMatchesSerialMaskAndCounter) {
    MakeBox(3, 4, 5);
    TestUpdate update;
    update.SetSections({Section(5, kSerial, 5), Section(4, kSerial + 1, 5), Section(4, kSerial, 5),
                        Section(4, kSerial, 5)});
    EXPECT_EQ(update.FindSection(box_, 0, true), 2);
    EXPECT_EQ(update.FindSection(box_, 3, true), 3);
    EXPECT_EQ(update.FindSection(box_, 4, true), -1);
    EXPECT_EQ(update.FindSection(box_, -5, true), 2);
}

TEST_F(RemoteUpdateTest, OnlyTheFirstMatchingSectionCounts) {
    MakeBox(3, 4, 5);
    TestUpdate update;
    update.SetSections({Section(4, kSerial, 7), Section(4, kSerial, 5)});
    try {
        update.FindSection(box_, 0, true);
        FAIL() << "no error";
    } catch (const zys::Exception&) {
        FAIL() << "an engine exception";
    } catch (const mvb::Exception& error) {
        EXPECT_EQ(error.GetCode(), 2205);
        EXPECT_EQ(std::string(error.GetArgument(1)), "7");
        EXPECT_EQ(std::string(error.GetArgument(2)), "5");
        EXPECT_EQ(std::string(error.GetArgument(3)), "");
        EXPECT_EQ(std::string(error.GetLocation()), "");
    }
    EXPECT_EQ(update.FindSection(box_, 0, false), -1);
    EXPECT_EQ(update.FindSection(box_, 1, false), 1);
}

TEST_F(RemoteUpdateTest, CounterComparedAsUnsigned32Bit) {
    // A counter of 65541 never equals the section's 16-bit 5.
    MakeBox(4, 10, 65541);
    TestUpdate update;
    update.SetSections({Section(10, kSerial, 5)});
    EXPECT_EQ(update.FindSection(box_, 0, false), -1);
}

TEST_F(RemoteUpdateTest, MaskOf256NeverMatches) {
    MakeBox(4, 256);
    TestUpdate update;
    update.SetSections({Section(0, kSerial, 5), Section(0xFF, kSerial, 5)});
    EXPECT_EQ(update.FindSection(box_, 0, true), -1);
}

TEST_F(RemoteUpdateTest, ShortSectionMetWhileSearchingIsRefused) {
    MakeBox(3, 4, 5);
    TestUpdate update;
    update.SetSections({Bytes{0x80, 4, 0x87}, Section(4, kSerial, 5)});
    try {
        update.FindSection(box_, 0, true);
        FAIL() << "no error";
    } catch (const mvb::Exception& error) {
        EXPECT_EQ(error.GetCode(), 1031);
        EXPECT_EQ(std::string(error.GetArgument(1)),
                  ": update section 1 holds 3 bytes, less than its 8-byte head");
    }
    EXPECT_EQ(update.FindSection(box_, 1, true), 1);
}

TEST(RemoteUpdateHeaderTest, HeaderText) {
    zys::RemoteUpdate update;
    EXPECT_EQ(std::string(update.GetHeaderText()),
              "00070001-0000-1100-8002-0000C06B5161}\r\n"
              "Specification=MAVU-KEY Remote Programming Update File");
}

}  // namespace
