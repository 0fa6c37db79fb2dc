// Tests of the update file: finding a box's section, the request each command builds (function
// code, entry image, signature, length), the checks of 0x90/0xA0 and the refusal of malformed
// sections before any command runs.
#include "engine/remote_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/exception.h"
#include "engine/box.h"
#include "engine/program.h"
#include "engine/remote_data.h"
#include "engine/subsystem.h"
#include "engine/update_writer.h"
#include "engine_test_util.h"
#include "runtime/sim/simulator.h"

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
    // The slots are filled between PrepareRecords, which is told how many are needed, and
    // SetRecordCount, which makes that number the container's count. Nothing is parsed or checked
    // here, so a test can store empty, short or otherwise malformed sections and meet their errors
    // in FindSection or ExecuteSection.
    void SetSections(const std::vector<Bytes>& sections) {
        PrepareRecords(static_cast<std::int32_t>(sections.size()));
        for (std::size_t i = 0; i < sections.size(); ++i) {
            RecordSlot(static_cast<std::int32_t>(i)) = sections[i];
        }
        SetRecordCount(static_cast<std::int32_t>(sections.size()));
    }
};

// Eight different bytes, so a signature that is shifted, reversed or cut in a request cannot
// compare equal to the expected one.
const std::uint8_t kSig[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
// In hexadecimal this is 0x12D687, so a section stores it low byte first as 87 D6 12 00. The
// malformed-section table spells out those bytes by hand.
constexpr std::uint32_t kSerial = 1234567;

Bytes Sig() {
    return Bytes(kSig, kSig + 8);
}

// Takes the left side by value and returns it extended, so a section can be written as a chain
// such as Head(...) + command + Sig() without changing any operand.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 8-byte head of a section for the box (mask, serial 1234567) with counter `counter`.
Bytes Head(std::uint8_t head, std::uint8_t mask, std::uint16_t counter) {
    // The low four bits of the first byte give the number of commands less one, so 0x81 announces
    // two; 0x9F is the exception, with a packed count following the head. Serial and counter go
    // low byte first, each cast keeping one byte: counter 5 becomes 05 00.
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
// The low digit of the control word is the entry number. The counter tests depend on the two data
// fields: changes start from 7, and the byte after the signature of a 0x90 or 0xA0 command must
// equal the 5.
const ZYBBOXENTRY kCounter1 = Entry(0x1101, 10, 2, 7, 5);
// Firm code and user code are both 0 here, and the images expected for commands on entry 2 repeat
// those zeros. The 0x70 case replaces 1000 and 5 by 1 and 7 and keeps the rest.
const ZYBBOXENTRY kUserData2 = Entry(0x302, 0, 0, 1000, 5);

class RemoteUpdateTest : public ::testing::Test {
  protected:
    // A box of type `version` (mask 4: an older box) holding the three entries.
    void MakeBox(std::uint16_t version, std::uint16_t mask = 4, std::uint32_t counter = 5,
                 std::vector<ZYBBOXENTRY> entries = {kEntry0, kCounter1, kUserData2}) {
        // The box is appended to port_ and box_ is attached to the last one, so a second call
        // without clearing port_.boxes gives a higher index. Tests that call this in a loop clear
        // the list first, which keeps the index at 0. The counter is 32 bits wide here, although a
        // section holds only 16.
        MemoryPort::StoredBox stored;
        stored.serial = ZYBSERIAL{kSerial, mask, 0};
        stored.config = Config(version, counter);
        stored.data = Data(version, entries);
        port_.Add(stored);
        box_.Attach(&port_, static_cast<std::uint32_t>(port_.boxes.size() - 1));
    }

    // Runs the one section and returns what reached the port.
    std::vector<MemoryPort::SentRequest> Run(const Bytes& section) {
        // The section is executed by its index, without a FindSection call, so this helper
        // exercises the commands and not the search. The result is a copy of everything the port
        // has received so far: a test that runs several sections must clear sent_requests between
        // them.
        TestUpdate update;
        update.SetSections({section});
        EXPECT_TRUE(update.ExecuteSection(0, box_));
        return port_.sent_requests;
    }

    // Declared before box_, so it is destroyed after it and the port outlives the box attached to
    // it.
    MemoryPort port_;
    ReportingBox box_;
};

// The size is only expected, not asserted, because ASSERT macros cannot be used in a function that
// returns a value. The copy is therefore limited to the smaller size, and the zeroed program keeps
// the remainder defined if a request is short.
ZYBPROGRAM ProgramOf(const MemoryPort::SentRequest& sent) {
    ZYBPROGRAM program{};
    EXPECT_EQ(sent.data.size(), sizeof(program));
    std::memcpy(&program, sent.data.data(), std::min(sent.data.size(), sizeof(program)));
    return program;
}

// Used for failure messages only. Five 32-bit numbers take at most ten characters each, 60 with
// the punctuation, so the buffer holds the longest text.
std::string Describe(const ZYBBOXENTRY& e) {
    char text[96];
    std::snprintf(text, sizeof(text), "{%#x, %u, %u, %#x, %#x}", e.flCtrl, e.ulFirmCode,
                  e.ulUserCode, e.ulData1, e.ulData2);
    return text;
}

// The high four bits of a command byte select the command and the low four the entry, so 0x23
// programs entry 3. Each case is checked for the function code, the complete entry image and the
// signature field. Commands on a held entry start from its stored contents, which is why clearing
// entry 0 carries all of kEntry0.
TEST_F(RemoteUpdateTest, EachEntryCommandBuildsItsRequest) {
    // `command` holds the bytes of the tested command alone, without the head. `image` is the
    // entry expected in the request, and `signature` says whether Sig() or eight zero bytes are
    // expected beside it.
    struct Case {
        const char* name;
        Bytes command;
        std::uint8_t function;
        ZYBBOXENTRY image;
        bool signature;
    };
    // Numbers are low byte first: 11 22 33 is 0x332211, and 03 02 01 is 0x010203. Counter changes
    // are signed 24-bit values, so FF FF FF is -1 and turns 7 into 6, while 03 00 00 turns it into
    // 10. Dates are days since 1970: 3B 2C is 0x2C3B = 11323, packed as 0x17D10101, in which 0x7D1
    // is the year 2001. AD 8E is 0x8EAD = 36525, kept under a high half of 0xFFFF.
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
        // Dropping the old requests makes sent[0] belong to this case, and dropping the old boxes
        // gives the new one index 0. With a fresh box per case the expected 10 and 6 can both be
        // worked out from a counter of 7.
        port_.sent_requests.clear();
        port_.boxes.clear();
        MakeBox(3);
        // A second command after it (clear entry 9) shows that the first one's length is right.
        const auto sent = Run(Head(0x81, 4, 5) + c.command + Bytes{0x19});
        // Asserted because both requests are indexed below. If the length of the first command
        // were taken wrongly, the byte 0x19 would not be found where the second command should
        // start.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].function, c.function);
        const ZYBPROGRAM program = ProgramOf(sent[0]);
        EXPECT_EQ(program.flCtrl, 0x103u);  // box type 3 + 0x100
        EXPECT_TRUE(enginetest::SameEntry(program.zybbxe, c.image))
            << Describe(program.zybbxe) << " expected " << Describe(c.image);
        // The array is copied into a vector so that the comparison covers its contents and a
        // failure prints them. A command without a signature must leave the field zero, not carry
        // over other bytes.
        const Bytes signature(program.abSignature, program.abSignature + 8);
        EXPECT_EQ(signature, c.signature ? Sig() : Bytes(8, 0));

        EXPECT_EQ(sent[1].function, 0x00);
        // The box holds no entry 9, so the image consists of the entry number alone, with nothing
        // copied from a stored entry.
        EXPECT_TRUE(enginetest::SameEntry(ProgramOf(sent[1]).zybbxe, Entry(9)));
    }
}

// A page command is its kind byte, a packed page number, a signature for the protected kind only,
// and 32 bytes of data. Both kinds go out with function 0xB0 and a ZYBEXTMEM in place of an entry
// image.
TEST_F(RemoteUpdateTest, PageCommands) {
    MakeBox(3);
    Bytes data(32);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Gives the values 1 to 32, all different and none zero, so shifted data or a page left
        // unfilled cannot pass.
        data[i] = static_cast<std::uint8_t>(i + 1);
    }
    // Page 300 is the packed number 0x81 0x2C; the protected page carries its signature.
    const Bytes user = Bytes{0xD0, 0x81, 0x2C} + data;
    // Page 5 fits into one byte. Page 300 needs two in the command before: the top bit of 0x81
    // marks the longer form and its remaining 1 is the high part, 1 * 256 + 0x2C = 300.
    const Bytes protected_page = Bytes{0xD1, 0x05} + Sig() + data;
    // Checks the test's own data: 42 bytes is the full length of a protected page command. The
    // malformed-section table has the same command with one data byte less.
    ASSERT_EQ(protected_page.size(), 1u + 1 + 8 + 32);
    const auto sent = Run(Head(0x82, 4, 5) + user + protected_page + Bytes{0x19});
    ASSERT_EQ(sent.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[i].function, 0xB0);
        ZYBEXTMEM page{};
        ASSERT_EQ(sent[i].data.size(), sizeof(page));
        std::memcpy(&page, sent[i].data.data(), sizeof(page));
        // The kind comes from the low bits of the command byte: 0xD0 gives 0 for the user page,
        // 0xD1 gives 1 for the protected one.
        EXPECT_EQ(page.fsCtrl, i == 0 ? 0 : 1);
        EXPECT_EQ(page.iPage, i == 0 ? 300 : 5);
        EXPECT_EQ(Bytes(page.abSignature, page.abSignature + 8), i == 0 ? Bytes(8, 0) : Sig());
        EXPECT_EQ(Bytes(page.abData, page.abData + 32), data);
    }
    // The closing clear command is reached only if both page commands were measured correctly, 1 +
    // 2 + 32 = 35 bytes for the first and 42 for the second.
    EXPECT_EQ(sent[2].function, 0x00);
}

// On the type 3 box the same command bytes send the new counter value 6. Here the change itself is
// sent, -1 as 0xFFFFFFFF, and the control word gains 0x100000. Mixing the two forms would program
// a wrong counter value.
TEST_F(RemoteUpdateTest, CounterChangeOnNewerBoxIsRelative) {
    MakeBox(4, 10);  // mask 10: a box of the newer generation, type 6
    // The difference under test depends on the box type, which follows from version and mask
    // together: version 4 was passed and 6 is reported. If that did not hold, the checks below
    // would say nothing.
    ASSERT_EQ(box_.GetBoxType(), 6u);
    const auto sent = Run(Head(0x80, 10, 5) + Bytes{0xA1, 0xFF, 0xFF, 0xFF} + Sig() + Bytes{0x05});
    ASSERT_EQ(sent.size(), 1u);
    const ZYBPROGRAM program = ProgramOf(sent[0]);
    EXPECT_EQ(program.flCtrl, 0x106u);
    EXPECT_EQ(program.zybbxe.ulData1, 0xFFFFFFFFu);
    EXPECT_EQ(program.zybbxe.flCtrl, 0x1101u | 0x100000u);
}

// These checks need the entry's stored contents, so they are made when the command's turn comes,
// unlike the structural checks that refuse a whole section in advance. Commands before the failing
// one have already been sent and stay in effect.
TEST_F(RemoteUpdateTest, CounterChecks) {
    struct Case {
        const char* name;
        std::vector<ZYBBOXENTRY> entries;
        Bytes command;
        std::int64_t code;
        std::vector<std::string> arguments;
    };
    // The byte after the signature is compared with the entry's second data field. On a mismatch
    // it is reported as a single character, so 0x41 appears as "A", while the stored 5 appears as
    // a decimal number. A result outside 0 to 0xFFFFF gives 1233 with the computed value: 0xFFFFF
    // + 1 = 1048576, and 0 - 1 = -1 where no entry is held.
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
        // Clearing port_.boxes just before keeps this box at index 0, which the location "port
        // MEM, box 1" expected below relies on, since boxes are numbered from 1 in messages.
        MakeBox(3, 4, 5, c.entries);
        TestUpdate update;
        // The first command (clear entry 9) runs before the failing one.
        update.SetSections({Head(0x81, 4, 5) + Bytes{0x19} + c.command});
        try {
            update.ExecuteSection(0, box_);
            ADD_FAILURE() << "no error";
        } catch (const zys::Exception& error) {
            EXPECT_EQ(error.GetCode(), c.code);
            // GetArgument counts from 1 and the table from 0. All three are compared, so an
            // argument the message does not use must be an empty string.
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(std::string(error.GetArgument(i + 1)), c.arguments[i]) << i;
            }
            EXPECT_EQ(std::string(error.GetLocation()), "port MEM, box 1");
        }
        // The one request is the clear of entry 9. The failing command must raise before anything
        // of it reaches the port.
        EXPECT_EQ(port_.sent_requests.size(), 1u);
    }
}

// A missing entry counts as value 0 with check byte 0, so adding 4 yields 4. The image holds just
// the entry number 3 as its control word, because there is no stored entry to take type bits or
// codes from.
TEST_F(RemoteUpdateTest, CounterChangeOnEntryNotHeldStartsAtZero) {
    MakeBox(3, 4, 5, {kEntry0});
    const auto sent = Run(Head(0x80, 4, 5) + Bytes{0xA3, 0x04, 0x00, 0x00} + Sig() + Bytes{0x00});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(enginetest::SameEntry(ProgramOf(sent[0]).zybbxe, Entry(3, 0, 0, 4, 0)));
}

// One box serves all cases, since the only command used is 0x19, which clears an entry the box
// does not hold and so needs nothing prepared.
TEST_F(RemoteUpdateTest, CommandCounts) {
    MakeBox(3);
    struct Case {
        const char* name;
        Bytes head_and_count;
        std::size_t commands;
    };
    // The count is the low four bits plus one: 0x8F gives 15 + 1 = 16 and 0x9E gives 14 + 1 = 15.
    // With 0x9F a packed number follows the head and is taken as it is, so 81 2C means 300 and 0
    // means no command at all, which still counts as success.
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
        // Run also expects ExecuteSection to return true, so the spare bytes must neither be
        // executed nor make the section count as malformed.
        EXPECT_EQ(Run(section).size(), c.commands);
    }
}

// The section is measured from start to end before its first command is executed. Without that, a
// defect near the end would leave the box programmed halfway, because requests already sent are
// not taken back.
TEST_F(RemoteUpdateTest, MalformedSectionsAreRefusedBeforeAnyCommandRuns) {
    MakeBox(3);
    struct Case {
        const char* name;
        Bytes section;
        std::string detail;
    };
    // Sections and commands are numbered from 1 in the details. 0x23 needs 15 bytes with its
    // signature, and only 3 are there. F0 followed by four FF bytes announces 4294967295 commands
    // while one exists, so the walk has to stop at the end of the section and cannot rely on the
    // count. The unknown codes are followed by spare bytes or end the section, and give the same
    // detail either way.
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
            // The handler for engine exceptions stands before the general one, so that an error of
            // that type is reported as a failure and cannot be taken for the plain mvb::Exception
            // expected here.
            ADD_FAILURE() << "an engine exception, not the file's";
        } catch (const mvb::Exception& error) {
            EXPECT_EQ(error.GetCode(), 1031);
            EXPECT_EQ(std::string(error.GetArgument(1)), c.detail);
            // The error is about the file's contents and not about a box, so it carries no port or
            // box as its location. The full text below accordingly has nothing between the program
            // name and the message.
            EXPECT_EQ(std::string(error.GetLocation()), "");
            EXPECT_EQ(std::string(error.what()),
                      "mavuKJni64: fatal error MV1031 - file is corrupt" + c.detail + ".");
        }
        // sent_requests is not cleared between the cases. Since no case may send anything, it must
        // stay empty over the whole table.
        EXPECT_TRUE(port_.sent_requests.empty());
    }
}

TEST_F(RemoteUpdateTest, ArbitrarySectionsRaiseOrRunButNeverReadPastTheRecord) {
    // Run under the sanitizers, this shows that no section, however made, is read past its
    // end: each one either runs or raises an mvb::Exception.
    MakeBox(3);
    // A fixed seed makes every run produce the same sections, so a failure can be repeated.
    std::uint32_t state = 99;
    auto next = [&state] {
        // The unsigned arithmetic wraps at 32 bits by design. The top byte is taken because the
        // low bits of such a generator repeat after a short period.
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state >> 24);
    };
    int ran = 0;
    for (int round = 0; round < 3000; ++round) {
        // The head byte ranges from 0x80 to 0xBF, which covers both known forms of the command
        // count as well as heads outside them. Mask, serial and counter stay valid, leaving the
        // count and the random bytes behind the head as the variable part.
        Bytes section = Head(static_cast<std::uint8_t>(0x80 | (next() & 0x3F)), 4, 5);
        const std::size_t extra = next() % 48;
        for (std::size_t i = 0; i < extra; ++i) {
            section.push_back(next());
        }
        // The + 1 lets the full length be drawn as well as 0. With 0 to 47 extra bytes a section
        // has 8 to 55 bytes before the cut and any smaller size after it.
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
    // Guards against a test that proves nothing: if every section were refused at its head, the
    // commands would never be reached.
    EXPECT_GT(ran, 0);
}

// Execution leaves the stored section and its count unchanged, so the second run sends the same
// request again. Both are counted, as nothing clears the port in between.
TEST_F(RemoteUpdateTest, SectionCanRunTwice) {
    MakeBox(3);
    TestUpdate update;
    update.SetSections({Head(0x80, 4, 5) + Bytes{0x19}});
    EXPECT_TRUE(update.ExecuteSection(0, box_));
    EXPECT_TRUE(update.ExecuteSection(0, box_));
    EXPECT_EQ(port_.sent_requests.size(), 2u);
}

// Index 1 is the first one past the single section and -1 the first below it. A wrong index is
// reported as an engine exception, in contrast to the plain mvb::Exception for a malformed
// section.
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
    // A complete section of nine bytes, the head plus one clear command for entry 9, for any
    // serial number. Unlike Head it fixes the count at one command, which is enough for the
    // searches, as they look at the head alone.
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

// Section 0 differs in the mask and section 1 in the serial number, so 2 is the first that fits.
// The start index is inclusive, a start behind the last section finds nothing, and a negative one
// is treated as 0.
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

// Section 0 is for this box but expects counter 7 while the box has 5. It decides the search even
// though section 1 would fit: with the check on it raises 2205, naming the section's counter first
// and the box's second.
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
    // Starting behind the unsuitable section is the way to reach the next one for the same box.
    EXPECT_EQ(update.FindSection(box_, 1, false), 1);
}

TEST_F(RemoteUpdateTest, CounterComparedAsUnsigned32Bit) {
    // A counter of 65541 never equals the section's 16-bit 5.
    MakeBox(4, 10, 65541);
    TestUpdate update;
    update.SetSections({Section(10, kSerial, 5)});
    // 65541 is 65536 + 5, so a comparison cut to 16 bits would return section 0 here. The check is
    // off, so the mismatch shows as -1 and not as an exception.
    EXPECT_EQ(update.FindSection(box_, 0, false), -1);
}

// A section stores its mask in one byte. Cut to a byte, 256 would become 0 and fit the first
// section; limited to the largest byte, it would fit the second. Neither may match, and as the
// counter check is on, -1 without an exception shows that no section was taken for this box.
TEST_F(RemoteUpdateTest, MaskOf256NeverMatches) {
    MakeBox(4, 256);
    TestUpdate update;
    update.SetSections({Section(0, kSerial, 5), Section(0xFF, kSerial, 5)});
    EXPECT_EQ(update.FindSection(box_, 0, true), -1);
}

// The short section is refused only when the search passes over it. Starting at index 1 leaves it
// out, so the section behind it is found normally.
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

// The search as the rule states it, section by section from `start`: the reference that the
// indexed search must agree with. Returns the section, or -1; raises as FindSection does.
std::int32_t ScanForSection(const std::vector<Bytes>& sections, const ZYBSERIAL& serial,
                            std::uint32_t program_count, std::int32_t start, bool check) {
    // A negative start is raised to 0 before the conversion to an unsigned index, where it would
    // otherwise become a huge number. A start at or beyond the size skips the loop and gives -1.
    for (std::size_t i = static_cast<std::size_t>(std::max(start, 0)); i < sections.size(); ++i) {
        const Bytes& s = sections[i];
        // The length is tested before any byte is read and before the match. A short section
        // therefore raises when it lies ahead of the first match and goes unnoticed behind it,
        // since the loop has returned by then.
        if (s.size() < 8) {
            throw mvb::Exception(1031, ": update section " + std::to_string(i + 1) + " is short");
        }
        // Each byte is widened to 32 unsigned bits before the shift. Left as it is, it would be
        // promoted to a signed int, and a top byte of 0x80 or more shifted by 24 would reach the
        // sign bit.
        const std::uint32_t section_serial =
            static_cast<std::uint32_t>(s[2]) | (static_cast<std::uint32_t>(s[3]) << 8) |
            (static_cast<std::uint32_t>(s[4]) << 16) | (static_cast<std::uint32_t>(s[5]) << 24);
        if (section_serial != serial.ulSerial || s[1] != serial.usMask) {
            continue;
        }
        const std::uint32_t counter = s[6] | (static_cast<std::uint32_t>(s[7]) << 8);
        if (counter == program_count) {
            return static_cast<std::int32_t>(i);
        }
        // The first section for the box ends the search whether its counter fits or not, so later
        // ones with a fitting counter are not looked at.
        if (check) {
            throw mvb::Exception(2205, std::to_string(counter), std::to_string(program_count));
        }
        return -1;
    }
    return -1;
}

// What a search gave: the section, or the code and arguments of what it raised.
std::string Outcome(const std::function<std::int32_t()>& search) {
    // Turns a result or an exception into one string, so that both searches can be compared with a
    // single equality check whichever way they end.
    try {
        return "section " + std::to_string(search());
    } catch (const mvb::Exception& error) {
        // Of a short section's detail only the section it names is compared.
        if (error.GetCode() == 1031) {
            // The two searches word the 1031 detail differently, so it is cut to the part they
            // share. "update section " has 15 characters, so looking for a space from at + 15
            // finds the one after the number, leaving for example "1031 update section 3".
            const std::string detail = error.GetArgument(1);
            const std::size_t at = detail.find("update section ");
            return "1031 " + (at == std::string::npos
                                  ? detail
                                  : detail.substr(at, detail.find(' ', at + 15) - at));
        }
        return std::to_string(error.GetCode()) + " " + std::string(error.GetArgument(1)) + " " +
               std::string(error.GetArgument(2));
    }
}

// Sections for a few boxes, shuffled, some boxes with several sections (other counters),
// some with none, and now and then a short one: the indexed search finds what the scan
// finds, from every start, with and without the counter check, and raises what it raises.
TEST_F(RemoteUpdateTest, IndexedSearchFindsWhatTheScanFinds) {
    std::uint32_t state = 7;
    auto next = [&state](std::uint32_t bound) {
        // Same generator as in the test with arbitrary sections, but here the low 8 bits are
        // dropped before the remainder is taken. `bound` must not be 0.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    // Sections draw from the first three serials, leaving 99 for a box that has none. Neighbouring
    // values and a step of 256 differ in different bytes of the number, so a key built from only
    // part of it would confuse them.
    const std::uint32_t serials[] = {kSerial, kSerial + 1, kSerial + 256, 99};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::vector<Bytes> sections;
        const std::uint32_t count = next(12);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Every fourth round mixes in sections of 0 to 7 bytes, about one in ten. The other
            // rounds have none, so searches that run through to the end without an exception are
            // well covered too.
            if (round % 4 == 3 && next(10) == 0) {
                sections.push_back(Bytes(next(8), 0x80));  // short, also empty
                continue;
            }
            // Three masks, three serials and three counters give just 27 combinations, so with up
            // to eleven sections a round often has several for the same box, with equal or
            // different counters.
            sections.push_back(Section(static_cast<std::uint8_t>(next(3) + 3), serials[next(3)],
                                       static_cast<std::uint16_t>(next(3) + 4)));
        }
        TestUpdate update;
        update.SetSections(sections);
        // Boxes of every serial, mask and counter the sections use, one without sections
        // (serial 99), and one whose mask no section can hold.
        for (const std::uint32_t serial : serials) {
            // 256 + 4 has the same low byte as mask 4. A search that compared only that byte would
            // find sections that the scan rejects.
            for (const std::uint16_t mask : {3, 4, 5, 256 + 4}) {
                for (const std::uint32_t counter : {4u, 5u, 6u}) {
                    MemoryPort::StoredBox stored;
                    stored.serial = ZYBSERIAL{serial, mask, 0};
                    stored.config = Config(3, counter);
                    stored.data = Data(3, {kEntry0});
                    MemoryPort port;
                    port.Add(stored);
                    ReportingBox box;
                    box.Attach(&port, 0);
                    // Runs from -1, which must behave like 0, through the index just past the last
                    // section to one beyond it, so both limits are tested even when there are no
                    // sections at all.
                    for (std::int32_t start = -1; start <= static_cast<std::int32_t>(count) + 1;
                         ++start) {
                        for (const bool check : {true, false}) {
                            EXPECT_EQ(
                                Outcome([&] { return update.FindSection(box, start, check); }),
                                Outcome([&] {
                                    return ScanForSection(sections, stored.serial, counter, start,
                                                          check);
                                }))
                                << "serial " << serial << " mask " << mask << " counter " << counter
                                << " start " << start << " check " << check;
                        }
                    }
                }
            }
        }
    }
}

// A file of thousands of sections whose serial numbers differ only in a few high or low bits
// (the keys crowd together in the index): every box finds its own first section, a later
// section for the same box is never taken, and boxes without a section find none.
TEST_F(RemoteUpdateTest, IndexedSearchOnALargeFile) {
    constexpr std::uint32_t kBoxes = 3000;
    // i stays below 4096, so shifting by 20 loses no bits and all serials are different. For
    // example i = 17 gives 0x01100001: the number itself sits in the top 12 bits, its last four
    // bits at the bottom, and the bits between are always 0.
    const auto serial_of = [](std::uint32_t i) { return (i << 20) | (i & 0xF); };
    std::vector<Bytes> sections;
    for (std::uint32_t i = 0; i < kBoxes; ++i) {
        sections.push_back(Section(static_cast<std::uint8_t>(i % 3), serial_of(i), 5));
    }
    // Second sections for every seventh box, with another counter, after all the first ones.
    for (std::uint32_t i = 0; i < kBoxes; i += 7) {
        // This adds 429 sections at indexes from 3000 upwards. The first sections keep indexes
        // equal to their box number, which the expected value below relies on.
        sections.push_back(Section(static_cast<std::uint8_t>(i % 3), serial_of(i), 6));
    }
    TestUpdate update;
    update.SetSections(sections);
    for (std::uint32_t i = 0; i < kBoxes + 50; ++i) {
        const bool listed = i < kBoxes;
        // With counter 5 a listed box finds its first section. With counter 6 the answer is -1
        // even for every seventh box, whose second section would fit, because the first one has
        // already decided.
        for (const std::uint32_t counter : {5u, 6u}) {
            MemoryPort::StoredBox stored;
            stored.serial = ZYBSERIAL{serial_of(i), static_cast<std::uint16_t>(i % 3), 0};
            stored.config = Config(3, counter);
            stored.data = Data(3, {kEntry0});
            MemoryPort port;
            port.Add(stored);
            ReportingBox box;
            box.Attach(&port, 0);
            const std::int32_t expected =
                listed && counter == 5 ? static_cast<std::int32_t>(i) : -1;
            // Asserted so that a broken index stops at the first wrong box and does not report
            // thousands of failures. The counter check is off, so a mismatch appears as -1.
            ASSERT_EQ(update.FindSection(box, 0, false), expected) << i << " counter " << counter;
        }
    }
}

// The index follows the sections: set anew, they are searched anew.
TEST_F(RemoteUpdateTest, SearchFollowsSectionsSetAnew) {
    MakeBox(3, 4, 5);
    TestUpdate update;
    update.SetSections({Section(4, kSerial + 1, 5), Section(4, kSerial, 5)});
    EXPECT_EQ(update.FindSection(box_, 0, true), 1);
    // The same container is reused on purpose. Positions remembered from the first set would give
    // 1 here, an index that no longer exists, and would still find something after the sections
    // are emptied.
    update.SetSections({Section(4, kSerial, 5)});
    EXPECT_EQ(update.FindSection(box_, 0, true), 0);
    update.SetSections({});
    EXPECT_EQ(update.FindSection(box_, 0, true), -1);
}

// A section too short for its head, or an empty record, refuses the whole file when it is
// read, wherever it lies (the search would stop at it and hide every section behind it): a
// 1031 located at the section's line, before any box is looked for.
TEST(RemoteUpdateReadTest, SectionShorterThanItsHeadRefusesTheFile) {
    const Bytes good = Section(4, kSerial, 5);
    // One byte less than the head needs, the longest section that must still be refused.
    const Bytes seven(good.begin(), good.begin() + 7);
    // `bad` is the index of the refused section counted from 0, while the detail counts from 1. It
    // is also the number of sections expected to remain after the error.
    struct Case {
        const char* name;
        std::vector<Bytes> sections;
        std::int32_t bad;
        std::string detail;
    };
    const Case cases[] = {
        {"empty record first", {Bytes{}, good}, 0, ": update section 1 is empty"},
        {"empty record between sections", {good, Bytes{}, good}, 1, ": update section 2 is empty"},
        {"3-byte section last",
         {good, good, Bytes{0x80, 4, 0x87}},
         2,
         ": update section 3 holds 3 bytes, less than its 8-byte head"},
        {"7-byte section",
         {seven, good},
         0,
         ": update section 1 holds 7 bytes, less than its 8-byte head"},
    };
    std::filesystem::create_directories(MAVUKEY_TEST_TMP);
    const std::string path = std::string(MAVUKEY_TEST_TMP) + "/short_section.rtu";
    for (const Case& c : cases) {
        for (const bool on_disk : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (on_disk ? ", file" : ", memory"));
            // The mode selects the medium: the same calls get both the path and the memory text,
            // and the one that does not apply is left aside.
            const std::uint64_t mode = on_disk ? zys::RemoteFile::kModeFile : 0;
            zys::Text memory;
            zys::WriteUpdateSections(c.sections, mode, path.c_str(), &memory);
            // The section's last line: 5 header lines (the empty one is not counted), then a
            // comment line and the block's lines per section.
            std::uint32_t line = 5;
            // The bad section is included, because the error is located at its last line. Its text
            // is produced by the same encoding functions the container offers, so the number of
            // lines per block need not be known here.
            for (std::int32_t i = 0; i <= c.bad; ++i) {
                const std::string text =
                    zys::BlockToText(zys::EncodeBlock(c.sections[static_cast<std::size_t>(i)]));
                line += 1 + static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
            }
            zys::RemoteUpdate update;
            update.Open(mode, "", path.c_str(), &memory);
            try {
                // Read itself must raise. FindSection is not called in this test, so a refusal
                // that came only with the search would end in "no error".
                update.Read(zys::RemoteFile::kKindUpdate);
                ADD_FAILURE() << "no error";
            } catch (const zys::Exception& error) {
                EXPECT_EQ(error.GetCode(), 1031);
                EXPECT_EQ(std::string(error.GetArgument(1)), c.detail);
                // A file is named by its shortened display name together with the line. For a
                // memory text the location is constant, and the counted line is not used.
                const std::string location =
                    on_disk ? "file " + mvb::FileString(path.c_str()).GetDisplayName(30, 1) +
                                  ", line " + std::to_string(line)
                            : std::string("(mem), line 0");
                EXPECT_EQ(std::string(error.GetLocation()), location);
                EXPECT_EQ(std::string(error.what()), "mavuKJni64, " + location +
                                                         ": fatal error MV1031 - file is corrupt" +
                                                         c.detail + ".");
            }
            // The sections before it stay, as after any reading error.
            EXPECT_EQ(update.GetRecordCount(), c.bad);
        }
    }
    std::filesystem::remove(path);
}

// Compared character by character, including the CR LF between the two lines and the absence of a
// line end after the last, since the text goes into the file as it stands.
TEST(RemoteUpdateHeaderTest, HeaderText) {
    zys::RemoteUpdate update;
    EXPECT_EQ(std::string(update.GetHeaderText()),
              "00070001-0000-1100-8002-0000C06B5161}\r\n"
              "Specification=MAVU-KEY Remote Programming Update File");
}

// ---- against the simulator ---------------------------------------------------------------

zyrt::sim::SimEntry SimEntryOf(std::uint32_t ctrl, std::uint32_t firm, std::uint32_t user,
                               std::uint32_t data1 = 0, std::uint32_t data2 = 0) {
    // Only these five fields are set and any others keep their defaults. Leaving out the data
    // arguments gives an entry with both data fields 0.
    zyrt::sim::SimEntry entry;
    entry.ctrl = ctrl;
    entry.firmCode = firm;
    entry.userCode = user;
    entry.data1 = data1;
    entry.data2 = data2;
    return entry;
}

// Port USB with an older box (type 3, 1234567) and a newer one (type 6, 7654321, 8 pages of
// extended memory, page 2 protected by the access value kSig).
zyrt::sim::SimState SimulatedBoxes() {
    // Builds the same state at every call and keeps nothing. Tests compare a later Snapshot() with
    // a new call to show that no box was changed, so nothing variable may be put in here.
    zyrt::sim::SimBox older;
    older.serial = kSerial;
    older.mask = 4;
    older.version = 3;
    older.programCount = 5;
    older.entries = {SimEntryOf(0x100, 10, 1), SimEntryOf(0x1101, 10, 2, 7, 5),
                     SimEntryOf(0x302, 0, 0, 1000, 5)};
    zyrt::sim::SimBox newer;
    newer.serial = 7654321;
    newer.mask = 0;
    newer.version = 6;
    newer.asicBuild = 5;
    newer.programCount = 0x20;
    newer.extMemSize = 16;
    // The counter starts at 100 with 3 as its second data field, so a change command for this box
    // must end in the check byte 03.
    newer.entries = {SimEntryOf(0x100, 20, 1), SimEntryOf(0x1101, 20, 2, 100, 3)};
    std::copy(kSig, kSig + 8, newer.pageAccess[2].begin());
    zyrt::sim::SimPort port;
    port.name = "USB";
    port.number = 1;
    port.boxes = {older, newer};
    zyrt::sim::SimState state;
    state.ports = {port};
    return state;
}

class SimulatedUpdateTest : public ::testing::Test {
  protected:
    // The members are initialised in the order of their declaration, so the simulator exists
    // before it is bound. The port gets its subsystem and its name before ListBoxes, whose list
    // Attach searches afterwards.
    SimulatedUpdateTest()
        : simulator_(SimulatedBoxes()), binding_(simulator_), subsystem_(1), port_(0) {
        port_.AttachSubSystem(&subsystem_);
        port_.SetName("USB");
        port_.ListBoxes(false);
    }

    // Attaches `box` to the listed box with serial `serial` and mask `mask`.
    void Attach(zys::Box& box, std::uint32_t serial, std::uint16_t mask) {
        // FindBox gives a negative index for a box that is not listed, which must not be converted
        // to unsigned for Box::Attach. A failed assertion returns from this helper, not from the
        // calling test.
        const std::int32_t index = port_.FindBox(ZYBSERIAL{serial, mask, 0});
        ASSERT_GE(index, 0);
        box.Attach(&port_, static_cast<std::uint32_t>(index));
    }

    // The result refers into `state`, so callers keep the snapshot in a variable of their own for
    // as long as they use the box. An unknown serial throws, which ends the test, as no reference
    // could be returned.
    const zyrt::sim::SimBox& SimBoxOf(const zyrt::sim::SimState& state, std::uint32_t serial) {
        for (const auto& box : state.ports.at(0).boxes) {
            if (box.serial == serial) {
                return box;
            }
        }
        throw std::runtime_error("box not simulated");
    }

    // This declaration order matters: destruction runs in reverse, so the port and subsystem go
    // first, then the binding, and the simulator they work on goes last.
    zyrt::sim::Simulator simulator_;
    zyrt::ScopedBinding binding_;
    zys::SubSystem subsystem_;
    zys::Port port_;
};

// The layout of Head, with the serial number as a parameter because two different boxes are
// simulated: 7654321 is 0x74CBB1 and is stored as B1 CB 74 00.
Bytes Header(std::uint8_t head, std::uint8_t mask, std::uint32_t serial, std::uint16_t counter) {
    return {head,
            mask,
            static_cast<std::uint8_t>(serial),
            static_cast<std::uint8_t>(serial >> 8),
            static_cast<std::uint8_t>(serial >> 16),
            static_cast<std::uint8_t>(serial >> 24),
            static_cast<std::uint8_t>(counter),
            static_cast<std::uint8_t>(counter >> 8)};
}

TEST_F(SimulatedUpdateTest, SectionsProgramTheBoxesAndVerifyClean) {
    Bytes page(32);
    for (std::size_t i = 0; i < page.size(); ++i) {
        // Falls from 0xF0 to 0xD1 without repeating a value, so pages stored shifted or reversed
        // would not compare equal.
        page[i] = static_cast<std::uint8_t>(0xF0 - i);
    }
    // Older box: program entry 3, lower the limit counter of entry 1 by 2, replace the data of
    // entry 2. Newer box: raise its limit counter by 5 (sent as a relative change), write user
    // page 1 and protected page 2.
    const Bytes older = Header(0x82, 4, kSerial, 5) +
                        Bytes{0x23, 0x30, 0x00, 0x00, 0x04, 0x00, 0x00} + Sig() +
                        Bytes{0xA1, 0xFE, 0xFF, 0xFF} + Sig() + Bytes{0x05} +
                        Bytes{0x72, 0xD0, 0x07, 0x00, 0x00, 0x06};
    // The check byte 03 equals the second data field of this box's counter entry. The change +5
    // goes out as it is and the box adds it to its own 100, giving the 105 expected at the end.
    const Bytes newer = Header(0x82, 0, 7654321, 0x20) + Bytes{0xA1, 0x05, 0x00, 0x00} + Sig() +
                        Bytes{0x03} + Bytes{0xD0, 0x01} + page + Bytes{0xD1, 0x02} + Sig() + page;
    TestUpdate update;
    update.SetSections({older, newer});

    for (const auto& [serial, mask] : {std::pair<std::uint32_t, std::uint16_t>{kSerial, 4},
                                       std::pair<std::uint32_t, std::uint16_t>{7654321, 0}}) {
        ReportingBox box;
        Attach(box, serial, mask);
        // Both boxes search the same container from the start, so the newer one has to pass over
        // the section of the older one, which differs in serial and mask.
        const std::int32_t section = update.FindSection(box, 0, true);
        ASSERT_GE(section, 0) << serial;
        EXPECT_TRUE(update.ExecuteSection(section, box));
        // One line is reported per command. The lines are then cleared, so that whatever is there
        // after Verify comes from Verify, and an empty list means it found nothing to report.
        EXPECT_EQ(box.lines.size(), 3u) << serial;
        box.lines.clear();
        box.Verify();
        EXPECT_TRUE(box.lines.empty()) << serial << ": " << (box.lines.empty() ? "" : box.lines[0]);
    }

    const zyrt::sim::SimState state = simulator_.Snapshot();
    const auto& a = SimBoxOf(state, kSerial);
    ASSERT_EQ(a.entries.size(), 4u);
    // The change FE FF FF is -2, so 7 becomes 5. D0 07 00 00 is 0x7D0 = 2000 and replaces the 1000
    // of entry 2, with 6 in place of its old 5. Entry 3 was not there before and brings the number
    // of entries to four.
    EXPECT_EQ(a.entries[1].data1, 5u);
    EXPECT_EQ(a.entries[2].data1, 2000u);
    EXPECT_EQ(a.entries[2].data2, 6u);
    EXPECT_EQ(a.entries[3].ctrl, 0x103u);
    EXPECT_EQ(a.entries[3].firmCode, 0x30u);
    EXPECT_EQ(a.entries[3].userCode, 4u);
    const auto& b = SimBoxOf(state, 7654321);
    EXPECT_EQ(b.entries.at(1).data1, 105u);
    EXPECT_EQ(Bytes(b.userPages.at(1).begin(), b.userPages.at(1).end()), page);
    EXPECT_EQ(Bytes(b.protectedPages.at(2).begin(), b.protectedPages.at(2).end()), page);
}

// The section expects counter 6 and the box has 5, so the search raises and ExecuteSection is
// never reached. The final comparison covers the whole simulated state and not just the entry
// named in the section.
TEST_F(SimulatedUpdateTest, CounterMismatchProgramsNothing) {
    TestUpdate update;
    update.SetSections({Header(0x80, 4, kSerial, 6) + Bytes{0x10}});
    ReportingBox box;
    Attach(box, kSerial, 4);
    try {
        update.FindSection(box, 0, true);
        FAIL() << "no error";
    } catch (const mvb::Exception& error) {
        EXPECT_EQ(error.GetCode(), 2205);
        EXPECT_EQ(std::string(error.GetArgument(1)), "6");
        EXPECT_EQ(std::string(error.GetArgument(2)), "5");
    }
    EXPECT_EQ(simulator_.Snapshot(), SimulatedBoxes());
}

// An unknown command code (0xE0, 0xF0) refuses its whole section before any of its commands
// runs, also the valid ones before it: the box stays as it was.
TEST_F(SimulatedUpdateTest, UnknownCommandRefusesTheWholeSectionBeforeAnyCommandRuns) {
    for (const std::uint8_t unknown : {0xE0, 0xE2, 0xF0, 0xFF}) {
        SCOPED_TRACE(unknown);
        TestUpdate update;
        // Replace the data of entry 2, clear entry 0, then the unknown command.
        update.SetSections({Header(0x82, 4, kSerial, 5) +
                            Bytes{0x72, 0xD0, 0x07, 0x00, 0x00, 0x06, 0x10, unknown} +
                            Bytes(16, 0)});
        ReportingBox box;
        Attach(box, kSerial, 4);
        // The head matches the box in serial, mask and counter. This rules out the search as the
        // reason for the error that follows.
        ASSERT_EQ(update.FindSection(box, 0, true), 0);
        try {
            update.ExecuteSection(0, box);
            ADD_FAILURE() << "no error";
        } catch (const zys::Exception&) {
            ADD_FAILURE() << "an engine exception, not the file's";
        } catch (const mvb::Exception& error) {
            EXPECT_EQ(error.GetCode(), 1031);
            EXPECT_EQ(std::string(error.GetArgument(1)),
                      ": unknown Remote Programming Update Command");
        }
        // No line was reported and the state equals a newly built one, so neither the replaced
        // data nor the cleared entry took effect.
        EXPECT_TRUE(box.lines.empty());
        EXPECT_EQ(simulator_.Snapshot(), SimulatedBoxes());
    }
}

TEST_F(SimulatedUpdateTest, RefusedRequestStopsTheSection) {
    // The protected page without its access value: the box refuses the second command, the
    // first one stays programmed.
    TestUpdate update;
    update.SetSections({Header(0x81, 0, 7654321, 0x20) + Bytes{0xD0, 0x01} + Bytes(32, 7) +
                        Bytes{0xD1, 0x02} + Bytes(8, 0) + Bytes(32, 9)});
    ReportingBox box;
    Attach(box, 7654321, 0);
    // The section is well formed and passes the check made in advance. The refusal comes from the
    // box during execution, hence an engine exception, and no attempt is made to undo the first
    // command.
    EXPECT_THROW(update.ExecuteSection(0, box), zys::Exception);
    const auto state = simulator_.Snapshot();
    const auto& b = SimBoxOf(state, 7654321);
    EXPECT_EQ(b.userPages.at(1)[0], 7);
    EXPECT_EQ(b.protectedPages.count(2), 0u);
}

TEST_F(SimulatedUpdateTest, UpdateFileReadFromDisk) {
    // The whole road: an update file written through the container, read by RemoteUpdate and
    // executed on the simulated box.
    std::filesystem::create_directories(MAVUKEY_TEST_TMP);
    const std::string path = std::string(MAVUKEY_TEST_TMP) + "/update_from_disk.rtu";
    {
        // A local class gives access to the calls that fill and write a record. The enclosing
        // block ends the writer's life before the same file is opened for reading.
        class Writer : public zys::RemoteUpdate {
          public:
            void Put(const Bytes& section) {
                // The slot has to be filled and counted before WriteRecord can write record 0. The
                // header is marked as pending beforehand, because the file starts empty and is
                // read back below as an update file.
                PrepareRecords(1);
                RecordSlot(0) = section;
                SetRecordCount(1);
                SetHeaderPending();
                WriteRecord(0, "", false);
            }
        } writer;
        writer.Open(zys::RemoteFile::kModeFile, "", path.c_str(), nullptr);
        writer.Put(Header(0x80, 4, kSerial, 5) + Bytes{0x23, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00} +
                   Sig());
    }
    zys::RemoteUpdate update;
    update.Open(zys::RemoteFile::kModeFile, "", path.c_str(), nullptr);
    update.Read(zys::RemoteFile::kKindUpdate);
    ASSERT_EQ(update.GetRecordCount(), 1);
    ReportingBox box;
    Attach(box, kSerial, 4);
    ASSERT_EQ(update.FindSection(box, 0, true), 0);
    EXPECT_TRUE(update.ExecuteSection(0, box));
    // Closed before the file is removed at the end. The box has been programmed by then, and the
    // checks that follow no longer need the update.
    update.Close();
    ASSERT_EQ(box.lines.size(), 1u);
    // Command 0x23 programs entry 3, which the message calls Entry 4 because it counts from 1. The
    // contents are firm code and user code, 01 00 00 and 02 00 00 in the section.
    EXPECT_EQ(box.lines[0], "Entry 4 (contents 1:2) new programmed.");
    box.lines.clear();
    box.Verify();
    EXPECT_TRUE(box.lines.empty());
    std::filesystem::remove(path);
}

}  // namespace
