// Box programming: what is sent to the runtime, how the kept records and the programming
// counter follow each function code, the description lines and verification.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/box.h"
#include "engine/program.h"
#include "engine_test_util.h"
#include "runtime/fake_runtime.h"

namespace {

using enginetest::Config;
using enginetest::Data;
using enginetest::Entry;
using enginetest::MemoryPort;
using enginetest::ReportingBox;
using enginetest::SameEntry;
using zyrt::FakeResponse;

// Wraps an entry image in a program request. The eight signature bytes all differ (A0 to A7), so a
// test that compares them in the sent copy also notices shifted or swapped bytes.
ZYBPROGRAM Program(uint32_t type, const ZYBBOXENTRY& image) {
    ZYBPROGRAM program{};
    program.flCtrl = type + 0x100;
    program.zybbxe = image;
    for (uint8_t i = 0; i < 8; ++i) {
        program.abSignature[i] = static_cast<uint8_t>(0xA0 + i);
    }
    return program;
}

// A box on a memory port with the given type word, counter and entries.
struct MemoryBox {
    // Stores one box in the port and attaches to index 0. The configuration flags are 0x1A, which
    // is the old value the configuration test expects in its change line.
    MemoryBox(uint16_t version, uint32_t count, const std::vector<ZYBBOXENTRY>& entries,
              uint16_t asic = 0) {
        MemoryPort::StoredBox stored;
        stored.serial = {777, 2, 0};
        stored.config = Config(version, count, 0x1A, 0, asic);
        stored.data = Data(version, entries);
        port.Add(stored);
        box.Attach(&port, 0);
    }
    // Runs one request with a ZYBPROGRAM built for the box.
    void Run(uint8_t function, const ZYBBOXENTRY& image) {
        // The image is copied into a local program, so a caller may pass a reference to one of the
        // box's own records even if the request then moves or removes that record.
        const ZYBPROGRAM program = Program(box.GetBoxType(), image);
        box.Execute({function, 0, &program});
    }
    // Lists the low four bits of flCtrl for the first cEntry records in stored order, without
    // sorting or merging, so wrong placement and duplicate numbers both show up in a comparison.
    std::vector<uint32_t> EntryNumbers() {
        std::vector<uint32_t> numbers;
        const ZYBBOXDATA& data = box.GetData();
        for (uint32_t i = 0; i < data.cEntry; ++i) {
            numbers.push_back(data.azybbxe[i].flCtrl & 0xF);
        }
        return numbers;
    }
    uint32_t Counter() { return box.GetConfig().ulProgramCount; }

    // Declared before the box because the box keeps a pointer to it; members are destroyed in
    // reverse order, so the port outlives the box.
    MemoryPort port;
    ReportingBox box;
};

// Covers an insert in the middle (4 before 7), at the end (9) and at the front (0). The entry mask
// has one bit per number: bits 0, 1, 2, 4, 7 and 9 give 0x297. Each of the three inserts counts on
// this type, so 5 becomes 8.
TEST(ApplyToCache, NewEntriesGoBeforeTheNextHigherNumber) {
    MemoryBox m(3, 5, {Entry(0x101, 1), Entry(0x102, 2), Entry(0x107, 7)});
    m.Run(0x10, Entry(0x104, 10, 4));
    EXPECT_EQ(m.EntryNumbers(), (std::vector<uint32_t>{1, 2, 4, 7}));
    EXPECT_TRUE(SameEntry(*m.box.FindEntry(4), Entry(0x104, 10, 4)));
    m.Run(0x10, Entry(0x109, 10, 9));
    EXPECT_EQ(m.EntryNumbers(), (std::vector<uint32_t>{1, 2, 4, 7, 9}));
    m.Run(0x10, Entry(0x100, 10, 0));
    EXPECT_EQ(m.EntryNumbers(), (std::vector<uint32_t>{0, 1, 2, 4, 7, 9}));
    EXPECT_EQ(m.box.GetEntryMask(), 0x297u);
    EXPECT_EQ(m.Counter(), 8u);
    EXPECT_EQ(m.port.data_reads, 1);  // programming keeps the records; nothing is re-read
}

// Whether a new or cleared entry counts depends on the box type and on the kind in bits 8 to 11 of
// flCtrl. Kind 1 counts on type 3 but not on type 1, and kind 3 does not count on type 3.
TEST(ApplyToCache, CountingOfNewAndClearedEntries) {
    struct Case {
        uint16_t version;
        uint8_t function;
        uint32_t ctrl;
        uint32_t counted;
    };
    const Case cases[] = {
        {1, 0x00, 0x102, 0}, {3, 0x00, 0x102, 1}, {3, 0x00, 0x302, 0}, {2, 0x00, 0x202, 1},
        {1, 0x10, 0x105, 0}, {3, 0x10, 0x105, 1}, {3, 0x10, 0x305, 0}, {6, 0x10, 0xD05, 1},
    };
    for (const Case& c : cases) {
        // The entry is already present, so the clearing cases have something to remove. For
        // function 0x10 the same number is then added a second time, which still follows the
        // counting rule.
        MemoryBox m(c.version, 20, {Entry(0x101, 1), Entry(c.ctrl, 2, 3, 4, 5)});
        m.Run(c.function, Entry(c.ctrl, 2, 3, 4, 5));
        EXPECT_EQ(m.Counter(), 20 + c.counted) << c.version << " " << c.ctrl;
    }
}

// Entry 1 is the only record with an extension, so removing it must empty the extension mask. That
// mask puts entry n at bit n + 5: entry 1 gives bit 6, which is 0x40.
TEST(ApplyToCache, ClearingMovesTheFollowingRecordsDown) {
    MemoryBox m(
        3, 0,
        {Entry(0x100, 0), Entry(0x1101, 1), Entry(0x102, 2), Entry(0x103, 3), Entry(0x104, 4),
         Entry(0x105, 5), Entry(0x106, 6), Entry(0x107, 7), Entry(0x108, 8), Entry(0x109, 9)});
    m.box.GetData();
    ASSERT_EQ(m.box.GetExtensionMask(), 0x40u);
    m.Run(0x00, *m.box.FindEntry(1));
    EXPECT_EQ(m.EntryNumbers(), (std::vector<uint32_t>{0, 2, 3, 4, 5, 6, 7, 8, 9}));
    // All ten bits would be 0x3FF; without bit 1 that is 0x3FD.
    EXPECT_EQ(m.box.GetEntryMask(), 0x3FDu);
    EXPECT_EQ(m.box.GetExtensionMask(), 0u);
    // The slot freed at the end has to be zeroed. Otherwise a second copy of entry 9 would stay
    // behind the counted records and upset comparisons of the whole structure.
    EXPECT_TRUE(SameEntry(m.box.GetData().azybbxe[9], ZYBBOXENTRY{}));
    EXPECT_EQ(m.box.FindEntry(1), nullptr);
}

// Clearing, adding an extension, replacing and modifying all need an existing entry. For number 6,
// which is absent, the kept records, both masks and the counter must stay as they were.
TEST(ApplyToCache, RequestForAnEntryTheBoxLacksChangesAndCountsNothing) {
    for (uint8_t function : {0x00, 0x20, 0x30, 0x40}) {
        MemoryBox m(3, 9, {Entry(0x101, 1)});
        // Taken by value: GetData returns a reference to the kept records, so a reference here
        // would compare them with themselves.
        const ZYBBOXDATA before = m.box.GetData();
        m.Run(function, Entry(0x1006, 0, 0, 5, 5));
        EXPECT_EQ(std::memcmp(&m.box.GetData(), &before, sizeof(before)), 0) << int(function);
        EXPECT_EQ(m.Counter(), 9u) << int(function);
        EXPECT_EQ(m.box.GetEntryMask(), 0x2u);
        EXPECT_EQ(m.box.GetExtensionMask(), 0u);
    }
}

TEST(ApplyToCache, EleventhEntryPushesTheLastRecordOut) {
    std::vector<ZYBBOXENTRY> ten;
    for (uint32_t j = 0; j < 10; ++j) {
        // Only the last record carries an extension, so when it is pushed out the loss must show
        // in the extension mask as well as in the entry mask.
        ten.push_back(Entry(0x100 | (j == 9 ? 0x1000 : 0) | j, j));
    }
    MemoryBox m(3, 0, ten);
    // Number 5 is already held. The new record goes behind it and before 6, so 6, 7 and 8 move up
    // one slot and 9 falls off the end. The request still counts once.
    m.Run(0x10, Entry(0x105, 55));
    const ZYBBOXDATA& data = m.box.GetData();
    EXPECT_EQ(data.cEntry, 10);
    EXPECT_EQ(m.EntryNumbers(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 5, 6, 7, 8}));
    EXPECT_EQ(data.azybbxe[6].ulFirmCode, 55u);  // after the 5 already held
    EXPECT_EQ(m.box.GetEntryMask(), 0x1FFu);
    EXPECT_EQ(m.box.GetExtensionMask(), 0u);
    EXPECT_EQ(m.Counter(), 1u);

    // Appended after ten records: the new record itself has no room.
    MemoryBox full(3, 0, ten);
    // Number 15 sorts behind all ten records, so nothing moves and nothing is stored. The entry
    // mask must not gain a bit for a record that is not held.
    full.Run(0x10, Entry(0x10F, 15));
    EXPECT_EQ(full.box.GetData().cEntry, 10);
    EXPECT_EQ(full.box.FindEntry(15), nullptr);
    EXPECT_EQ(full.box.GetEntryMask(), 0x3FFu);
}

// Every image carries 99 as its second data word. A limit counter on types 4 and 6 ignores it and
// starts at 1, while the other cases keep the 99. On those newer types only the form with bit
// 0x20000 counts.
TEST(ApplyToCache, ExtensionsByBoxType) {
    struct Case {
        uint16_t version;
        uint16_t asic;
        uint32_t ctrl;
        uint32_t counted;
        uint32_t data2;
    };
    const Case cases[] = {
        {4, 0, 0x1103, 0, 1},    // limit counter on a newer type: starts at 1
        {6, 1, 0x1103, 0, 1},    // (type 6)
        {4, 0, 0x22103, 1, 99},  // counting extension
        {4, 0, 0x2103, 0, 99},   // not counting
        {3, 0, 0x1103, 1, 99},   // older types always count
        {3, 0, 0x2103, 1, 99},
    };
    for (const Case& c : cases) {
        MemoryBox m(c.version, 3, {Entry(0x103, 10, 1)}, c.asic);
        m.Run(0x20, Entry(c.ctrl, 10, 1, 500, 99));
        const ZYBBOXENTRY* entry = m.box.FindEntry(3);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->flCtrl, c.ctrl);
        EXPECT_EQ(entry->ulData1, 500u);
        EXPECT_EQ(entry->ulData2, c.data2) << c.version << " " << c.ctrl;
        EXPECT_EQ(m.Counter(), 3 + c.counted) << c.version << " " << c.ctrl;
        // Entry 3 maps to bit 3 + 5 = 8, whichever kind of extension was added.
        EXPECT_EQ(m.box.GetExtensionMask(), 1u << 8);
    }
}

// The second data word of a limit counter comes from the old record, not from the image, which
// sends 0. Its low byte goes up by one and the higher bits are dropped: 0x3407 becomes 8. Only a
// wrap from 0xFF to 0 raises the programming counter, so 254 to 255 does not count.
TEST(ApplyToCache, LimitCounterStepsCountWhenTheirByteWraps) {
    struct Case {
        uint32_t data2;
        uint32_t new_data2;
        uint32_t counted;
    };
    const Case cases[] = {{255, 0, 1}, {254, 255, 0}, {0x1FF, 0, 1}, {0x3407, 8, 0}};
    for (const Case& c : cases) {
        MemoryBox m(3, 10, {Entry(0x1102, 10, 1, 7, c.data2)});
        m.Run(0x40, Entry(0x1102, 10, 1, 6, 0));
        const ZYBBOXENTRY* entry = m.box.FindEntry(2);
        EXPECT_EQ(entry->ulData1, 6u);
        EXPECT_EQ(entry->ulData2, c.new_data2) << c.data2;
        EXPECT_EQ(m.Counter(), 10 + c.counted) << c.data2;
    }
}

TEST(ApplyToCache, DataOfOtherExtensionsIsReplaced) {
    MemoryBox m(3, 4, {Entry(0x22102, 10, 1, 7, 8), Entry(0x303, 0, 0, 1000, 5)});
    // An extension with bit 0x20000 takes both data words from the image, and the change counts: 4
    // becomes 5.
    m.Run(0x40, Entry(0x22102, 10, 1, 70, 80));
    EXPECT_TRUE(SameEntry(*m.box.FindEntry(2), Entry(0x22102, 10, 1, 70, 80)));
    EXPECT_EQ(m.Counter(), 5u);
    // The image names 9 and 9 as its contents, but replacing user data takes over only the two
    // data words. The kept entry stays at 0 and 0, and the counter does not move.
    m.Run(0x30, Entry(0x303, 9, 9, 2000, 6));
    EXPECT_TRUE(SameEntry(*m.box.FindEntry(3), Entry(0x303, 0, 0, 2000, 6)));
    EXPECT_EQ(m.Counter(), 5u);
}

// A modified expiration date may change its form (packed before 2070, day number from then
// on): the kept entry takes the new date's form together with its data, so that it matches
// what the box reports afterwards. Data entries keep their bits.
TEST(ApplyToCache, ModifiedExpiryDateTakesTheFormOfTheNewDate) {
    // 2075-06-30 is day 38531, which still fits in the low 16 bits of the day-number form.
    const uint32_t late = zys::DaysSince1970(2075, 6, 30);
    // PackDate takes year, month, weekday and day in that order: 2031-06-30 is a Monday, hence the
    // 1.
    const ZYBBOXENTRY packed = Entry(0x4101, 10, 0, zys::PackDate({2031, 6, 1, 30}), 400);
    // Bit 0x2000 is shared with plain data entries. What marks this one as a date is the data
    // itself: 0xFFFF in the upper half of the first word and 0xFF in the second.
    const ZYBBOXENTRY day_number = Entry(0x2101, 10, 0, 0xFFFF0000 + late, 0xFF);
    struct Case {
        const char* name;
        ZYBBOXENTRY old_entry;
        ZYBBOXENTRY image;
        uint32_t kept_ctrl;
    };
    const Case cases[] = {
        {"packed to day number", packed, day_number, 0x2101},
        {"day number to packed", day_number, packed, 0x4101},
        {"packed to packed", packed, Entry(0x4101, 10, 0, zys::PackDate({2032, 1, 4, 1}), 9),
         0x4101},
        {"data entry keeps its bits", Entry(0x22101, 10, 0, 7, 8), Entry(0x2101, 10, 0, 70, 80),
         0x22101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryBox m(3, 4, {c.old_entry});
        m.Run(0x40, c.image);
        const ZYBBOXENTRY* kept = m.box.FindEntry(1);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->flCtrl, c.kept_ctrl);
        EXPECT_EQ(kept->ulData1, c.image.ulData1);
        EXPECT_EQ(kept->ulData2, c.image.ulData2);
    }
}

// The counter has 8 bits on type 5, so 255 + 1 gives 0. On type 6 it carries on to 256.
TEST(ApplyToCache, CounterWidthByBoxType) {
    MemoryBox older(5, 255, {Entry(0x100)});
    older.Run(0x10, Entry(0x101));
    EXPECT_EQ(older.Counter(), 0u);
    MemoryBox newer(6, 255, {Entry(0x100)}, 1);
    newer.Run(0x10, Entry(0x101));
    EXPECT_EQ(newer.Counter(), 256u);
}

TEST(ApplyToCache, ConfigurationAndPages) {
    MemoryBox m(3, 4, {Entry(0x100)});
    // The counter value 99 in the request must not be taken over. Only the flags change, and the
    // kept counter stays at 4.
    ZYBBOXCONFIG config = Config(0, 99, 0x1B);
    m.box.Execute({0x80, 0, &config});
    EXPECT_EQ(m.box.GetConfig().ulConfig, 0x1Bu);
    EXPECT_EQ(m.Counter(), 4u);
    ZYBEXTMEM page{};
    page.iPage = 5;
    const ZYBBOXDATA before = m.box.GetData();
    m.box.Execute({0xB0, 0, &page});
    // Page contents are not part of the kept records, so writing one leaves both the records and
    // the counter alone.
    EXPECT_EQ(std::memcmp(&m.box.GetData(), &before, sizeof(before)), 0);
    EXPECT_EQ(m.Counter(), 4u);
    EXPECT_EQ(m.box.lines, (std::vector<std::string>{"Configuration Flags changed: 1A -> 1B.",
                                                     "ExtMem User Raw page 5 written."}));
}

// The texts number entries from 1, so number 2 reads "Entry 3", and they print the second data
// word before the first. An unknown kind or function code still yields a line: kind 7 is called
// unknown, and code 0x50 leaves only the entry part.
TEST(DescribeChange, TextsOfEachFunctionCode) {
    struct Case {
        uint8_t function;
        ZYBBOXENTRY old_entry;
        ZYBBOXENTRY image;
        const char* expected;
    };
    ZYBBOXENTRY expiry = Entry(0x4100, 10, 0, zys::PackDate({2027, 12, 5, 31}), 365);
    ZYBBOXENTRY passed = expiry;
    // The day count 0xFFFF prints as "---" instead of a number. A date in day-number form prints
    // the same, as it carries no day count.
    passed.ulData2 = 0xFFFF;
    const Case cases[] = {
        {0x10, {}, Entry(0x200, 10, 0), "Master Entry 1 (contents 10:0) new programmed."},
        {0x40, Entry(0x1102, 10, 1, 7), Entry(0x1102, 10, 1, 6),
         "Entry 3 (contents 10:1) modified: Limit Counter 7 -> 6."},
        {0x30, Entry(0x301, 0, 0, 1000, 5), Entry(0x301, 0, 0, 2000, 6),
         "User Data Entry 2 (contents 5-1000) replaced by 6-2000"},
        {0x00, Entry(0x100, 10, 0), Entry(0x100, 10, 0), "Entry 1 (contents 10:0) cleared."},
        {0x00, Entry(0x704, 1, 2), Entry(0x704, 1, 2), "Unknown entry 5 (contents 1:2) cleared."},
        {0x20, Entry(0x100, 10, 0), expiry,
         "Entry 1 (contents 10:0) added by Exp. Date Fr:27Dec31/365"},
        {0x40, passed, expiry,
         "Entry 1 (contents 10:0) modified: Exp. Date Fr:27Dec31/--- -> Fr:27Dec31/365"},
        // An old entry in the day-number form (2001-01-01, a Monday) shows its date.
        {0x40, Entry(0x2100, 10, 0, 0xFFFF0000 + 11323, 0xFF), expiry,
         "Entry 1 (contents 10:0) modified: Exp. Date Mo:01Jan01/--- -> Fr:27Dec31/365"},
        {0x20, Entry(0x105, 3, 4), Entry(0x1105, 3, 4, 50),
         "Entry 6 (contents 3:4) added by Limit Counter 50."},
        {0x40, Entry(0x1105, 3, 4, 0xFFFFE), Entry(0x101105, 3, 4, 5),
         "Entry 6 (contents 3:4) modified: Limit Counter 1048574 -> 3."},
        {0x40, Entry(0x2105, 3, 4, 100, 5), Entry(0x2105, 3, 4, 200, 6),
         "Entry 6 (contents 3:4) modified: Data Entry 5-100 -> 6-200"},
        {0x20, Entry(0x109, 3, 4), Entry(0x20109, 3, 4, 1, 2),
         "Entry 10 (contents 3:4) added by Data Entry 2-1"},
        {0x50, Entry(0x109, 3, 4), Entry(0x109), "Entry 10 (contents 3:4) "},
    };
    for (const Case& c : cases) {
        ReportingBox box;
        const ZYBPROGRAM program = Program(3, c.image);
        // No port is attached, so the text has to come from the request and the old values passed
        // in. The relative case adds 5 to 0xFFFFE within 20 bits: 0x100003 is cut to 3.
        box.DescribeChange({c.function, 0, &program}, c.old_entry, ZYBBOXCONFIG{});
        ASSERT_EQ(box.lines.size(), 1u);
        EXPECT_EQ(box.lines[0], c.expected);
    }
    ReportingBox box;
    ZYBEXTMEM page{};
    // This flag selects "Protected" in the text; the page test above leaves it 0 and gets "User".
    page.fsCtrl = 1;
    page.iPage = 17;
    box.DescribeChange({0xB0, 0, &page}, {}, {});
    ZYBBOXCONFIG now = Config(0, 0, 0xABC0);
    box.DescribeChange({0x80, 0, &now}, {}, Config(0, 0, 0));
    EXPECT_EQ(box.lines, (std::vector<std::string>{"ExtMem Protected Raw page 17 written.",
                                                   "Configuration Flags changed: 0 -> ABC0."}));
}

TEST(DescribeChange, ReportWritesOneFlushedLineToStandardOutput) {
    // Uses the base class directly, because ReportingBox collects its lines in a vector.
    zys::Box box;
    testing::internal::CaptureStdout();
    box.Report("MavuBox line one");
    box.Report("second");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MavuBox line one\nsecond\n");
}

TEST(DescribeChange, InvalidExpiryDateRaisesAfterTheBoxWasProgrammed) {
    MemoryBox m(3, 2, {Entry(0x4101, 10, 0, zys::PackDate({2027, 12, 5, 31}), 5)});
    // February 30 does not exist. The date is only found invalid while the line is being
    // described, after the request was sent and the kept entry updated. A caller that catches the
    // exception must therefore not assume the box is unchanged.
    ZYBBOXENTRY image = Entry(0x4101, 10, 0, zys::PackDate({2027, 2, 5, 30}), 5);
    EXPECT_THROW(m.Run(0x40, image), mvb::Exception);
    EXPECT_EQ(m.port.sent_requests.size(), 1u);
    EXPECT_EQ(m.box.FindEntry(1)->ulData1, image.ulData1);
    EXPECT_TRUE(m.box.lines.empty());
}

TEST(Execute, RefusedProgrammingKeepsTheRecords) {
    MemoryBox m(3, 2, {Entry(0x101, 10, 1)});
    // The kept records follow a request only after the port has accepted it. With a refusal the
    // entry, the counter and the report all stay untouched, and the port's error number travels as
    // an argument of the exception.
    m.port.refuse_program = 19;
    try {
        m.Run(0x00, Entry(0x101, 10, 1));
        FAIL() << "no exception";
    } catch (const zys::Exception& e) {
        EXPECT_EQ(e.GetCode(), 1201);
        EXPECT_EQ(e.GetArgument(1), "19");
    }
    EXPECT_NE(m.box.FindEntry(1), nullptr);
    EXPECT_EQ(m.Counter(), 2u);
    EXPECT_TRUE(m.box.lines.empty());
}

TEST(Verify, NoDifferenceReportsNothingAndKeepsTheStateReadBack) {
    MemoryBox m(3, 5, {Entry(0x101, 10, 1)});
    m.Run(0x10, Entry(0x203, 10, 0));
    // Drops the line that programming itself reported, so that whatever remains comes from Verify.
    m.box.lines.clear();
    // The box did what was expected.
    m.port.boxes[0].data = m.box.GetData();
    // Programming does not alter the port's stored box, so the test copies the expected state
    // there by hand. Verify then reads data and configuration afresh, which makes the second read
    // of each.
    m.port.boxes[0].config = m.box.GetConfig();
    m.box.Verify();
    EXPECT_TRUE(m.box.lines.empty());
    EXPECT_EQ(m.port.data_reads, 2);
    EXPECT_EQ(m.port.config_reads, 2);
}

TEST(Verify, ReportsEveryDifferenceWithTheBoxsCounterFirst) {
    MemoryBox m(3, 5, {Entry(0x101, 10, 1), Entry(0x302, 0, 0, 4, 4)});
    m.Run(0x10, Entry(0x203, 10, 0));  // counts: 6
    m.Run(0x30, Entry(0x302, 0, 0, 8, 8));
    m.box.lines.clear();
    // A copy of the expected records, changed below to play a box that ended up different from
    // what the engine kept.
    ZYBBOXDATA stuck = m.box.GetData();
    stuck.azybbxe[1].ulData1 = 9;  // entry 2 (number 2) differs
    m.port.boxes[0].data = stuck;
    m.port.boxes[0].config.ulConfig = 0x55;
    // The box did not count: counter still 5; and entry 3 is missing on the box.
    m.port.boxes[0].data.cEntry = 2;
    m.port.boxes[0].data.azybbxe[2] = ZYBBOXENTRY{};
    // Number 2 has other data and number 3 is missing, reported as entries 3 and 4. In the counter
    // line the first value is the one read back (5) and the second the one kept by the engine (6).
    m.box.Verify();
    EXPECT_EQ(m.box.lines,
              (std::vector<std::string>{
                  "MavuBox programming verify error: difference in entry 3.",
                  "MavuBox programming verify error: difference in entry 4.",
                  "MavuBox programming verify error: difference in Configuration Flags",
                  "MavuBox programming verify error: difference in Global Programming Counter: "
                  "should = 5, is = 6"}));
    // After reporting, the state read from the box replaces the expected one: counter 5, no entry
    // 3, and a mask of bits 1 and 2, which is 0x6.
    EXPECT_EQ(m.Counter(), 5u);
    EXPECT_EQ(m.box.FindEntry(3), nullptr);
    EXPECT_EQ(m.box.GetEntryMask(), 0x6u);
}

TEST(Verify, ReadFailureRaises) {
    MemoryBox m(3, 5, {Entry(0x101, 10, 1)});
    // Reads the records while the port still works, so the exception below can only come from the
    // reads Verify makes.
    m.box.GetData();
    m.port.fail_reads = true;
    EXPECT_THROW(m.box.Verify(), zys::Exception);
}

// What reaches the runtime.
class ProgramCallTest : public ::testing::Test {
  protected:
    // Lists one box on port USB (number 2) and scripts its records for the first reads
    // (data first, then configuration).
    void Box(uint16_t version, uint16_t asic, const std::vector<ZYBBOXENTRY>& entries) {
        fake.Script("ZybListPort2",
                    FakeResponse{}.Result(16).Write(3, enginetest::ListBytes({serial})));
        ZYBPORTNAME number{};
        number.lPort = 2;
        fake.SetDefault("ZybQueryPort2", FakeResponse{}.Result(16).WriteRecord(3, number));
        // Scripted answers are used up in order. If the engine read the configuration first, it
        // would receive the entry records in its place.
        fake.Script("ZybListBox2",
                    FakeResponse{}.Result(208).WriteRecord(4, Data(version, entries)));
        fake.Script("ZybListBox2",
                    FakeResponse{}.Result(20).WriteRecord(4, Config(version, 7, 0, 0, asic)));
        // A result of 1 means the runtime accepted the request; the refusal test replaces this
        // with 0 and an error number.
        fake.SetDefault("ZybProgram2", FakeResponse{}.Result(1));
        port.SetName("USB");
        box.Attach(&port, 0);
    }
    // Decodes the data argument of the i-th programming call, which is what the runtime received
    // rather than what the caller passed.
    ZYBPROGRAM Sent(size_t i) { return fake.Calls("ZybProgram2")[i].Record<ZYBPROGRAM>(4); }

    // Declared first so that it is destroyed after the port and the box that call into it.
    zyrt::ScopedFakeRuntime fake;
    zys::Port port{0};
    ReportingBox box;
    ZYBSERIAL serial{1234567, 4, 0};
};

TEST_F(ProgramCallTest, ArgumentsOfEachFunctionCode) {
    Box(3, 0, {Entry(0x101, 10, 1)});
    const ZYBPROGRAM program = Program(3, Entry(0x102, 10, 2));
    box.Execute({0x10, 0, &program});
    ZYBBOXCONFIG config = Config(0, 0, 0x1B);
    box.Execute({0x80, 0, &config});
    ZYBEXTMEM page{};
    page.iPage = 4;
    page.abData[3] = 0x77;
    box.Execute({0xB0, 0, &page});
    box.Execute({0x60, 0, &program});

    const auto calls = fake.Calls("ZybProgram2");
    ASSERT_EQ(calls.size(), 4u);
    // Each value is the function code combined with 0x108, for example 0x108 + 0x10 = 0x118.
    const uint64_t options[] = {0x118, 0x188, 0x1B8, 0x168};
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].Value(0), 1u);
        EXPECT_EQ(calls[i].Value(1), options[i]);
        EXPECT_EQ(calls[i].Value(2), 2u);
        EXPECT_EQ(calls[i].Bytes(3), zyrt::BytesOf(serial));
    }
    EXPECT_EQ(calls[0].Bytes(4), zyrt::BytesOf(program));
    EXPECT_EQ(calls[1].Bytes(4), zyrt::BytesOf(config));
    EXPECT_EQ(calls[2].Bytes(4), zyrt::BytesOf(page));
    // Function 0x60 sends no data, even though the request carried a program.
    EXPECT_TRUE(calls[3].IsNull(4));
}

// Bit 0x100000 marks a value to be added to the current one. Type 3 gets the finished result
// without that bit: 0xFFFFE + 5 within 20 bits is 3. Type 6 gets the request unchanged. The kept
// entry and the reported line must be the same for both.
TEST_F(ProgramCallTest, RelativeLimitCounterIsSentAbsoluteToOlderBoxes) {
    struct Case {
        uint16_t version;
        uint16_t asic;
        uint32_t sent_ctrl;
        uint32_t sent_value;
    };
    const Case cases[] = {{3, 0, 0x1102, 3}, {6, 1, 0x101102, 5}};
    for (const Case& c : cases) {
        // Clears the calls and answers of the previous case, so Sent(0) is the call made by this
        // one.
        fake.Reset();
        Box(c.version, c.asic, {Entry(0x1102, 10, 1, 0xFFFFE, 0)});
        const ZYBPROGRAM program = Program(box.GetBoxType(), Entry(0x101102, 10, 1, 5, 0));
        const ZYBPROGRAM original = program;
        box.Execute({0x40, 0, &program});
        // Conversion has to work on a copy; the caller's request stays byte for byte the same.
        EXPECT_EQ(zyrt::BytesOf(program), zyrt::BytesOf(original));
        const ZYBPROGRAM sent = Sent(0);
        EXPECT_EQ(sent.zybbxe.flCtrl, c.sent_ctrl);
        EXPECT_EQ(sent.zybbxe.ulData1, c.sent_value);
        EXPECT_EQ(std::memcmp(sent.abSignature, program.abSignature, 8), 0);
        EXPECT_EQ(box.FindEntry(2)->ulData1, 3u);
        ASSERT_EQ(box.lines.size(), 1u);
        EXPECT_EQ(box.lines[0], "Entry 3 (contents 10:1) modified: Limit Counter 1048574 -> 3.");
        box.lines.clear();
    }
}

// The conversion applies only to what is sent: bit 0x4000 gives way to 0x2000, and the day count
// 40 to 0xFF. 2000-02-29 is day 10957 + 31 + 28 = 11016.
TEST_F(ProgramCallTest, PackedDatesAreSentAsDayNumbers) {
    Box(3, 0, {Entry(0x101, 10, 1)});
    const ZYBBOXENTRY image = Entry(0x4101, 10, 1, zys::PackDate({2000, 2, 2, 29}), 40);
    const ZYBPROGRAM program = Program(3, image);
    box.Execute({0x20, 0, &program});
    const ZYBPROGRAM sent = Sent(0);
    EXPECT_EQ(sent.zybbxe.flCtrl, 0x2101u);
    EXPECT_EQ(sent.zybbxe.ulData1, 0xFFFF0000u + 11016u);
    EXPECT_EQ(sent.zybbxe.ulData2, 0xFFu);
    // The kept entry is what the box reports: the packed form.
    EXPECT_TRUE(SameEntry(*box.FindEntry(1), image));
}

TEST_F(ProgramCallTest, OtherVariantsSendAChanged96ByteCopy) {
    Box(3, 0, {Entry(0x101, 10, 1)});
    uint8_t block[96];
    for (size_t i = 0; i < sizeof(block); ++i) {
        block[i] = static_cast<uint8_t>(i);
    }
    ZYBBOXENTRY image = Entry(0x4101, 10, 1, zys::PackDate({2000, 2, 2, 29}), 40);
    // The entry sits at offset 4 and takes 20 bytes, so the signature starts at 24, as in
    // ZYBPROGRAM. The other bytes hold their own index, which makes any displacement visible.
    std::memcpy(block + 4, &image, sizeof(image));
    uint8_t original[96];
    std::memcpy(original, block, sizeof(block));
    box.Execute({0x20, 1, block});
    // The date is converted in the copy only; the caller's block must not change.
    EXPECT_EQ(std::memcmp(block, original, sizeof(block)), 0);
    const ZYBPROGRAM sent = Sent(0);
    EXPECT_EQ(sent.zybbxe.flCtrl, 0x2101u);
    EXPECT_EQ(std::memcmp(sent.abSignature, block + 24, 8), 0);
}

TEST_F(ProgramCallTest, RequestWithoutDataIsRefusedBeforeTheRuntime) {
    Box(3, 0, {Entry(0x101, 10, 1)});
    // One code for each kind of data: an entry program, a configuration and a page.
    for (uint8_t function : {0x10, 0x80, 0xB0}) {
        EXPECT_THROW(box.Execute({function, 0, nullptr}), zys::Exception);
    }
    EXPECT_EQ(fake.CallCount("ZybProgram2"), 0u);
    EXPECT_NO_THROW(box.Execute({0x70, 0, nullptr}));  // sent without data anyway
    EXPECT_EQ(fake.CallCount("ZybProgram2"), 1u);
}

TEST_F(ProgramCallTest, BoxNoLongerListedIsNotProgrammed) {
    Box(3, 0, {Entry(0x101, 10, 1)});
    box.GetData();
    box.Attach(&port, 5);  // past the list: the runtime must not pick another box
    const ZYBPROGRAM program = Program(3, Entry(0x102, 10, 2));
    // Calls the port directly with index 5 while the list holds one box. The port has to find this
    // out itself and raise before it reaches the runtime.
    EXPECT_THROW(port.Program(5, box, {0x10, 0, &program}), zys::Exception);
    EXPECT_EQ(fake.CallCount("ZybProgram2"), 0u);
}

TEST_F(ProgramCallTest, RefusalRaisesWithThePortsLocation) {
    Box(3, 0, {Entry(0x101, 10, 1)});
    fake.SetDefault("ZybProgram2", FakeResponse{}.Result(0).Error(24));
    const ZYBPROGRAM program = Program(3, Entry(0x101, 10, 1));
    try {
        box.Execute({0x00, 0, &program});
        FAIL() << "no exception";
    } catch (const zys::Exception& e) {
        // The port raises its own code together with the runtime's error number, and the location
        // is built from the name set in the fixture.
        EXPECT_EQ(e.GetCode(), 1230);
        EXPECT_EQ(e.GetRuntimeError(), 24u);
        EXPECT_EQ(e.GetLocation(), "port USB");
    }
    // The refused clear must not remove the entry from the kept records.
    EXPECT_NE(box.FindEntry(1), nullptr);
}

}  // namespace
