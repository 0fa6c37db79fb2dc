// Tests of the context file: the record built for a box (head, occupied-entry mask, entry
// items, extended memory), the file written for one and two boxes byte for byte, and the file
// read back through the container.
#include "engine/remote_context.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "base/exception.h"
#include "engine/box.h"
#include "engine/remote_data.h"
#include "engine/subsystem.h"
#include "engine_test_util.h"
#include "runtime/sim/simulator.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using enginetest::Config;
using enginetest::Data;
using enginetest::Entry;
using enginetest::MemoryPort;
using zys::RemoteContext;

// Takes the left side by value so that chained sums, such as the expected extended memory records,
// append to a copy and leave constants like kRecordB unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each seed gives a page of 32 bytes counting up from it, so Page(55) holds 55 to 86. A record
// that carries the wrong page, or a shifted one, therefore differs from the expected bytes.
Bytes Page(std::uint8_t seed) {
    Bytes data(32);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(seed + i);
    }
    return data;
}

// Uses the same encoder functions the engine offers, so the file tests pin down the lines around a
// block and which record it holds, not the encoding itself.
std::string BlockText(const Bytes& record) {
    return zys::BlockToText(zys::EncodeBlock(record));
}

// Box A: serial 10-1234567, version 4 (type 6 by its mask), counter 5, an entry, a limit
// counter and a user data entry. Its record is of version 0.
MemoryPort::StoredBox BoxA() {
    MemoryPort::StoredBox box;
    box.serial = ZYBSERIAL{1234567, 10, 0};
    box.config = Config(4, 5);
    box.data =
        Data(4, {Entry(0x100, 10, 1), Entry(0x1101, 10, 2, 7, 5), Entry(0x302, 0, 0, 1000, 5)});
    return box;
}

// Layout shared by both records: byte 0 has the record version in its high half and the number of
// described entries in its low half, then box version, serial mask, serial number (1234567 =
// 0x12D687, low byte first), counter and the occupied mask (entries 0, 1, 2 = 0x0007). After these
// 11 bytes come items of 7 bytes, whose first byte joins kind and entry number: 0x32 is kind
// 0x300, number 2. An extension item goes before its entry and has 0 in place of the kind.
const Bytes kRecordA = {0x03, 0x04, 0x0A, 0x87, 0xD6, 0x12, 0x00, 0x05, 0x00, 0x07, 0x00,
                        // entry 0
                        0x10, 10, 0, 0, 1, 0, 0,
                        // limit counter of entry 1, then entry 1
                        0x01, 0x01, 7, 0, 0, 5, 0, 0x11, 10, 0, 0, 2, 0, 0,
                        // user data entry 2
                        0x32, 0, 0xE8, 0x03, 0, 0, 5};

// Box B: serial 0-7654321 of the newer generation (ASIC build 5), no extended memory, one
// entry with an expiration date of 1 March 1972 (day 790) and extension flag 0x20000.
MemoryPort::StoredBox BoxB() {
    MemoryPort::StoredBox box;
    box.serial = ZYBSERIAL{7654321, 0, 0};
    box.config = Config(6, 0x1234, 0, 0, 5);
    // The date is packed as year, month and day: 365 + 365 + 31 + 29 = 790 days from 1 January
    // 1970 to 1 March 1972, or 0x0316, stored as 16 03. The last argument, 10, does not appear in
    // the record, because a dated extension ends in zeros.
    box.data = Data(6, {Entry(0x24100, 0x123456, 0x654321, (1972u << 16) | (3 << 8) | 1, 10)});
    return box;
}

// The head and the two items of the entry take 25 bytes; the extended memory tests reuse exactly
// these and replace the 4 bytes behind them.
const Bytes kRecordB = {0x11, 0x06, 0x00, 0xB1, 0xCB, 0x74, 0x00, 0x34, 0x12, 0x01, 0x00, 0x00,
                        0x24, 0x16, 0x03, 0, 0, 0, 0x10, 0x56, 0x34, 0x12, 0x21, 0x43, 0x65,
                        // ASIC build 5, X = 1, size 0, no page
                        5, 1, 0, 0};

// Gives each test a temporary folder of its own. path_ names a file that does not exist until a
// context writes it, which the tests for refused or empty writes rely on.
class RemoteContextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // If no folder could be made, the fatal assertion below keeps the test body from running,
        // so no context is written to a path outside a temporary folder.
        const std::string pattern = mvtest::MakeTempFolder(MAVUKEY_TEST_TMP, "remote_context_");
        ASSERT_FALSE(pattern.empty());
        folder_ = pattern;
        path_ = folder_ / "boxes.rtc";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The record AddBox builds for `stored`.
    Bytes RecordOf(const MemoryPort::StoredBox& stored, std::uint32_t selection = 0x3FF,
                   std::span<const zys::ExtMemPageRequest> requests = {}) {
        // The port is declared before the box attached to it, so it outlives the box. Mode 0 with
        // a null path is enough here, as the record is taken from memory and Write is not called.
        MemoryPort port;
        port.Add(stored);
        zys::Box box;
        box.Attach(&port, 0);
        RemoteContext context;
        context.Open(0, "", nullptr, nullptr);
        context.PrepareRecords(1);
        context.AddBox(0, box, selection, requests);
        return context.GetRecord(0);
    }

    // Writes a context file of the boxes with `mode`; returns the records written.
    std::vector<Bytes> WriteContext(const std::vector<MemoryPort::StoredBox>& boxes,
                                    std::uint64_t mode = RemoteContext::kModeFile) {
        // The position of a box in `boxes` serves both as its index on the port and as its slot in
        // the context, so records come back in the order given. An empty list prepares no slot and
        // still goes through Write.
        MemoryPort port;
        for (const auto& stored : boxes) {
            port.Add(stored);
        }
        RemoteContext context;
        context.Open(mode, "", path_.string().c_str(), nullptr);
        context.PrepareRecords(static_cast<std::int32_t>(boxes.size()));
        std::vector<Bytes> records;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            zys::Box box;
            box.Attach(&port, static_cast<std::uint32_t>(i));
            context.AddBox(static_cast<std::int32_t>(i), box, RemoteContext::kAllEntries, {});
            records.push_back(context.GetRecord(static_cast<std::int32_t>(i)));
        }
        // The file is complete for the callers after Write and Close; they read it only once this
        // function has returned.
        context.Write(false);
        context.Close();
        return records;
    }

    std::filesystem::path folder_;
    std::filesystem::path path_;
};

TEST_F(RemoteContextTest, RecordOfOlderBox) {
    EXPECT_EQ(RecordOf(BoxA()), kRecordA);
}

TEST_F(RemoteContextTest, RecordOfNewerBoxWithoutExtendedMemory) {
    EXPECT_EQ(RecordOf(BoxB()), kRecordB);
    // Without any entry selected and without extended memory the record ends after X = 0.
    EXPECT_EQ(RecordOf(BoxB(), 0),
              (Bytes{0x10, 0x06, 0x00, 0xB1, 0xCB, 0x74, 0x00, 0x34, 0x12, 0x01, 0x00, 5, 0}));
}

// Selection 0x21 is bits 0 and 5. The low half of byte 0 becomes 1, the number of entries written,
// while the mask stays 0x0007.
TEST_F(RemoteContextTest, SelectionAndOccupiedMask) {
    // Only entry 0 described; the mask still names all three. Entry 5 is selected but absent.
    EXPECT_EQ(RecordOf(BoxA(), 0x21), (Bytes{0x01, 0x04, 0x0A, 0x87, 0xD6, 0x12, 0x00, 0x05, 0x00,
                                             0x07, 0x00, 0x10, 10, 0, 0, 1, 0, 0}));
}

TEST_F(RemoteContextTest, EntryItems) {
    struct Case {
        const char* name;
        ZYBBOXENTRY entry;
        Bytes items;
    };
    // An entry item keeps the low three bytes of both codes, so 0x12345678 becomes 78 56 34. In an
    // extension item the second byte is the flag word shifted right by 12, with just the winning
    // one of the three lowest flags kept: 0x56109 gives 0x54, the date flag 4 without the data
    // flag 2. A limit counter keeps three bytes of its value and one of the second number.
    // Impossible dates yield the marks 0xFFFE (month) and 0xFFFF (year 2100) in place of a day
    // number.
    const Case cases[] = {
        {"entry", Entry(0x103, 0x12345678, 0xAABBCCDD), {0x13, 0x78, 0x56, 0x34, 0xDD, 0xCC, 0xBB}},
        {"master entry", Entry(0x204, 1, 2), {0x24, 1, 0, 0, 2, 0, 0}},
        {"kind 0xE00", Entry(0xE05, 3, 4), {0xE5, 3, 0, 0, 4, 0, 0}},
        {"kind 0xF00", Entry(0xF06, 3, 4), {0xF6, 3, 0, 0, 4, 0, 0}},
        {"user data entry",
         Entry(0x307, 9, 9, 0x11223344, 0x1FF),
         {0x37, 0, 0x44, 0x33, 0x22, 0x11, 0xFF}},
        {"unknown kind", Entry(0x508, 9, 9, 9, 9), {0x58, 0, 0, 0, 0, 0, 0}},
        {"limit counter",
         Entry(0x1100, 1, 2, 0xABCDEF12, 0x3344),
         {0x00, 0x01, 0x12, 0xEF, 0xCD, 0x44, 0, 0x10, 1, 0, 0, 2, 0, 0}},
        {"limit counter wins over the others",
         Entry(0x7100, 1, 2, 0x10, 0x20),
         {0x00, 0x01, 0x10, 0, 0, 0x20, 0, 0x10, 1, 0, 0, 2, 0, 0}},
        {"expiration date wins over data",
         Entry(0x56109, 1, 2, (1972u << 16) | (3 << 8) | 1, 0),
         {0x09, 0x54, 0x16, 0x03, 0, 0, 0, 0x19, 1, 0, 0, 2, 0, 0}},
        {"invalid month",
         Entry(0x4100, 1, 2, (2001u << 16) | (13 << 8) | 1, 0),
         {0x00, 0x04, 0xFE, 0xFF, 0, 0, 0, 0x10, 1, 0, 0, 2, 0, 0}},
        {"year 2100",
         Entry(0x4100, 1, 2, (2100u << 16) | (1 << 8) | 1, 0),
         {0x00, 0x04, 0xFF, 0xFF, 0, 0, 0, 0x10, 1, 0, 0, 2, 0, 0}},
        {"data extension with flags",
         Entry(0x72300, 0, 0, 0x11223344, 0x55),
         {0x00, 0x72, 0x44, 0x33, 0x22, 0x11, 0x55, 0x30, 0, 0x44, 0x33, 0x22, 0x11, 0x55}},
    };
    for (const Case& c : cases) {
        Bytes items;
        // Called directly, without a box, so that kinds and flag mixes can be tried that the
        // sample boxes do not hold.
        zys::PutEntry(items, c.entry);
        EXPECT_EQ(items, c.items) << c.name;
    }
}

TEST_F(RemoteContextTest, OccupiedMaskLeavesOutLockedAndUnslottedEntries) {
    // A locked slot (kind 0xD00) with number 2 clears bit 2 even though entry 2 is also held.
    auto locked = BoxA();
    // BoxA counts as type 6 because of its mask 10, so the mask has to change together with the
    // configuration for another type to take effect.
    locked.serial.usMask = 4;
    locked.config = Config(3, 5);
    // Numbers 0 and 9 remain, giving 0x0201: byte 9 of the record is 0x01 and byte 10 is 0x02.
    // Number 9 shows that the mask reaches into its second byte.
    locked.data = Data(3, {Entry(0x100), Entry(0x302), Entry(0xD02), Entry(0x109)});
    const Bytes locked_record = RecordOf(locked, 0);
    EXPECT_EQ(locked_record[9], 0x01);
    EXPECT_EQ(locked_record[10], 0x02);

    // A box of type 5 has one slot: only the first record counts, and only number 0.
    auto single = BoxA();
    single.serial.usMask = 4;
    single.config = Config(5, 5);
    // Entry 1 would set bit 1 if the second record were counted, making byte 9 equal to 0x03.
    single.data = Data(5, {Entry(0x100), Entry(0x101)});
    const Bytes record = RecordOf(single, 0);
    EXPECT_EQ(record[9], 0x01);
    EXPECT_EQ(record[10], 0x00);
    // Its one record numbered 3 lies outside its one slot.
    single.data = Data(5, {Entry(0x103)});
    EXPECT_EQ(RecordOf(single, 0)[9], 0x00);
}

TEST_F(RemoteContextTest, ExtendedMemoryWithLayout) {
    // 64 pages; the layout page (63) gives user areas 10, 5, 0, 3 and protected 8, 0, 0, 20:
    // user area 0 = pages 0-54, area 1 = 55-59, area 3 = 60-62.
    auto stored = BoxB();
    // Size 128 stands for 64 pages, since a page takes two address units. That is why pages are
    // stored under page * 2 here and why page 55 appears in the record as 110.
    stored.config = Config(6, 0x1234, 0, 128, 5);
    ZYBEXTMEM layout{};
    std::memcpy(layout.abData, zys::kLayoutGuid, 16);
    // User area 0 does not keep the 10 given here; it gets what the others leave: 64 pages less
    // the layout page, less 5, 0 and 3, is 55. The protected sizes pass into the record unchanged.
    const std::uint16_t sizes[8] = {10, 5, 0, 3, 8, 0, 0, 20};
    std::memcpy(layout.abData + 16, sizes, 16);
    stored.pages[63 * 2] = layout;
    for (const int page : {0, 55, 62}) {
        ZYBEXTMEM data{};
        const Bytes bytes = Page(static_cast<std::uint8_t>(page));
        std::memcpy(data.abData, bytes.data(), 32);
        stored.pages[page * 2] = data;
    }
    // An area number is twice the area's index, plus 1 for a protected area, and 8 is the skip
    // bit: 6 is user area 3, 7 is protected area 3. Offsets count pages from the start of the
    // area, so {6, 2} is 60 + 2 = 62.
    const zys::ExtMemPageRequest requests[] = {
        {0, 0, {}},  // duplicate of the first page of user area 0
        {6, 2, {}},  // user area 3, offset 2: page 62
        {2, 5, {}},  // user area 1 has 5 pages: offset 5 maps to nothing
        {7, 0, {}},  // protected area 3: no access value, left out
        {9, 0, {}},  // protected with the skip bit
    };
    const Bytes record = RecordOf(stored, 0x3FF, requests);
    const Bytes head(kRecordB.begin(), kRecordB.begin() + 25);
    // Page 55 was not requested: with a layout, the first pages of user areas 0 and 1 are included
    // anyway. The 3 before the first page is the page count, after the duplicate of page 0 is
    // dropped. Each page is its address followed by 32 bytes.
    const Bytes expected = head + Bytes{5, 3, 0x80, 0x80, 55, 5, 0, 3, 8, 0, 0, 20, 3} + Bytes{0} +
                           Page(0) + Bytes{110} + Page(55) + Bytes{124} + Page(62);
    EXPECT_EQ(record, expected);
}

TEST_F(RemoteContextTest, ExtendedMemoryWithoutLayout) {
    // No layout page: X = 1, only requested pages. User area 0 is the whole memory.
    auto stored = BoxB();
    // Size 8 is 4 pages, so offsets 0 to 3 exist. The request for offset 4 below is just past the
    // end and is dropped without an error.
    stored.config = Config(6, 0x1234, 0, 8, 5);
    ZYBEXTMEM data{};
    const Bytes bytes = Page(7);
    std::memcpy(data.abData, bytes.data(), 32);
    stored.pages[2 * 2] = data;
    const zys::ExtMemPageRequest requests[] = {{0, 2, {}}, {0, 4, {}}};
    const Bytes record = RecordOf(stored, 0x3FF, requests);
    const Bytes head(kRecordB.begin(), kRecordB.begin() + 25);
    // The tail reads: build 5, X = 1, size 8, one page, address 4 (page 2). No area sizes are
    // written and page 0 is not added by itself. The parentheses keep the commas in the braces
    // from splitting the macro's arguments.
    EXPECT_EQ(record, head + (Bytes{5, 1, 8, 1, 4}) + Page(7));
}

TEST_F(RemoteContextTest, ContextFileOfOneBox) {
    const auto records = WriteContext({BoxA()});
    ASSERT_EQ(records, std::vector<Bytes>{kRecordA});
    EXPECT_EQ(mvtest::ReadFile(path_),
              "[MAVU-SYSTEMS Control File]\r\n"
              "Guid={00070000-0000-1100-8002-0000C06B5161}\r\n"
              "Specification=MAVU-KEY Remote Programming Context File\r\n"
              "Version=1.00\r\n"
              "\r\n"
              "[Contents]\r\n"
              "; 3 entries of MavuBox with Serial Number 10-1234567:\r\n" +
                  BlockText(kRecordA));
}

TEST_F(RemoteContextTest, ContextFileOfTwoBoxes) {
    const auto records = WriteContext({BoxA(), BoxB()});
    ASSERT_EQ(records, (std::vector<Bytes>{kRecordA, kRecordB}));
    EXPECT_EQ(mvtest::ReadFile(path_),
              "[MAVU-SYSTEMS Control File]\r\n"
              "Guid={00070000-0000-1100-8002-0000C06B5161}\r\n"
              "Specification=MAVU-KEY Remote Programming Context File\r\n"
              "Version=2.00\r\n"
              "\r\n"
              "[Contents]\r\n"
              "; 3 entries of MavuBox with Serial Number 10-1234567:\r\n" +
                  BlockText(kRecordA) +
                  "\r\n"
                  "; 1 entry of MavuBox with Serial Number 0-7654321:\r\n" +
                  BlockText(kRecordB));
}

TEST_F(RemoteContextTest, ContextReadsBackThroughTheContainer) {
    auto empty = BoxA();
    empty.serial = ZYBSERIAL{99, 3, 0};
    empty.data = Data(4, {});
    const auto records = WriteContext({BoxA(), BoxB(), empty});
    RemoteContext reader;
    reader.Open(RemoteContext::kModeFile, "", path_.string().c_str(), nullptr);
    reader.Read(RemoteContext::kKindContext);
    ASSERT_EQ(reader.GetRecordCount(), 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(reader.GetRecord(i), records[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_NE(mvtest::ReadFile(path_).find("; 0 entries of MavuBox with Serial Number 3-99:\r\n"),
              std::string::npos);
}

TEST_F(RemoteContextTest, NoHeaderModePrefixesEachComment) {
    WriteContext({BoxA()}, RemoteContext::kModeFile | RemoteContext::kModeNoHeader);
    EXPECT_EQ(mvtest::ReadFile(path_),
              "; MAVU-KEY Remote Programming Context Information\r\n"
              "; 3 entries of MavuBox with Serial Number 10-1234567:\r\n" +
                  BlockText(kRecordA));
}

TEST_F(RemoteContextTest, NoRecordWritesNoFile) {
    WriteContext({});
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(RemoteContextTest, SlotNeverFilledIsRefusedBeforeWriting) {
    MemoryPort port;
    port.Add(BoxA());
    zys::Box box;
    box.Attach(&port, 0);
    RemoteContext context;
    context.Open(RemoteContext::kModeFile, "", path_.string().c_str(), nullptr);
    // Slot 1 is left as a gap between two filled slots, which a check of just the last slot would
    // miss.
    context.PrepareRecords(3);
    context.AddBox(0, box, RemoteContext::kAllEntries, {});
    context.AddBox(2, box, RemoteContext::kAllEntries, {});
    // The count includes the gap. Preparing slots alone does not raise it:
    // SlotNotPreparedIsRefused ends with a count of 0.
    ASSERT_EQ(context.GetRecordCount(), 3);
    try {
        context.Write(false);
        FAIL() << "no error";
    } catch (const zys::Exception& error) {
        // The message numbers records from 1, so slot 1 is "record 2 of 3". Because the gap is
        // found before anything is written, no file exists afterwards.
        EXPECT_EQ(error.GetCode(), 1000);
        EXPECT_EQ(std::string(error.what()),
                  "mavuKJni64: fatal error - Context record 2 of 3 was never filled.");
    }
    context.Close();
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(RemoteContextTest, SlotNotPreparedIsRefused) {
    MemoryPort port;
    port.Add(BoxA());
    zys::Box box;
    box.Attach(&port, 0);
    RemoteContext context;
    context.Open(0, "", nullptr, nullptr);
    context.PrepareRecords(1);
    // With one slot prepared, index 1 is the first beyond the end; -1 covers the other side of the
    // signed index. Neither attempt may raise the record count.
    EXPECT_THROW(context.AddBox(1, box, RemoteContext::kAllEntries, {}), zys::Exception);
    EXPECT_THROW(context.AddBox(-1, box, RemoteContext::kAllEntries, {}), zys::Exception);
    EXPECT_EQ(context.GetRecordCount(), 0);
}

TEST_F(RemoteContextTest, BoxReadFailureLeavesAddBoxAndTheSlotEmpty) {
    MemoryPort port;
    port.Add(BoxA());
    // Reads fail from the start, yet Attach below is expected to succeed: the error must come out
    // of AddBox, the call that needs the box's data.
    port.fail_reads = true;
    zys::Box box;
    box.Attach(&port, 0);
    RemoteContext context;
    context.Open(0, "", nullptr, nullptr);
    context.PrepareRecords(1);
    EXPECT_THROW(context.AddBox(0, box, RemoteContext::kAllEntries, {}), zys::Exception);
    EXPECT_EQ(context.GetRecordCount(), 0);
}

TEST_F(RemoteContextTest, AddBoxRebuildsAFilledSlot) {
    MemoryPort port;
    port.Add(BoxA());
    port.Add(BoxB());
    RemoteContext context;
    context.Open(0, "", nullptr, nullptr);
    context.PrepareRecords(1);
    zys::Box a;
    a.Attach(&port, 0);
    context.AddBox(0, a, RemoteContext::kAllEntries, {});
    zys::Box b;
    b.Attach(&port, 1);
    // The second record is shorter, 29 bytes against 39, so bytes left over from the first would
    // show in the comparison. The count of 1 proves that the slot is replaced, not appended to.
    context.AddBox(0, b, RemoteContext::kAllEntries, {});
    EXPECT_EQ(context.GetRecord(0), kRecordB);
    EXPECT_EQ(context.GetRecordCount(), 1);
}

// The text starts inside the guid line: the "Guid={" in front of it is not part of what
// GetHeaderText returns. No file is needed, so the test does without the fixture.
TEST(RemoteContextHeaderTest, HeaderText) {
    RemoteContext context;
    EXPECT_EQ(std::string(context.GetHeaderText()),
              "00070000-0000-1100-8002-0000C06B5161}\r\n"
              "Specification=MAVU-KEY Remote Programming Context File");
}

// ---- against the simulator ---------------------------------------------------------------

// The create-context road on the simulator's default boxes of port USB: each box found on its
// port, read and added; the file written and read back to the same records.
TEST_F(RemoteContextTest, SimulatedBoxesReadBackToTheSameRecords) {
    zyrt::sim::Simulator simulator(zyrt::sim::DefaultState());
    zyrt::ScopedBinding binding(simulator);
    zys::SubSystem subsystem(1);
    zys::Port port(0);
    port.AttachSubSystem(&subsystem);

    const ZYBSERIAL serials[] = {{1234567, 4, 0}, {2345678, 8, 0}};
    std::vector<Bytes> records;
    {
        RemoteContext context;
        context.Open(RemoteContext::kModeFile, "", path_.string().c_str(), nullptr);
        context.PrepareRecords(2);
        for (std::int32_t i = 0; i < 2; ++i) {
            port.SetName("USB");
            port.ListBoxes(false);
            const std::int32_t index = port.FindBox(serials[i]);
            ASSERT_GE(index, 0);
            zys::Box box;
            box.Attach(&port, static_cast<std::uint32_t>(index));
            box.GetData();
            context.AddBox(i, box, RemoteContext::kAllEntries, {});
            records.push_back(context.GetRecord(i));
        }
        context.Write(false);
        context.Close();
    }
    // The newer box: version 1 with its layout (sizes as the box derives them) and the first
    // pages of user areas 0 and 1 (pages 0 and 55).
    const Bytes& newer = records[1];
    ASSERT_EQ(newer[0], 0x15);
    const std::size_t tail = 11 + 7 * 8;  // five entries, three of them with an extension
    ASSERT_EQ(newer.size(), tail + 13 + 2 * 33);
    EXPECT_EQ(Bytes(newer.begin() + tail, newer.begin() + tail + 14),
              (Bytes{5, 3, 0x80, 0x80, 55, 5, 0, 3, 8, 0, 0, 20, 2, 0}));
    EXPECT_EQ(std::string(newer.begin() + tail + 14, newer.begin() + tail + 14 + 29),
              "MavuKey simulated user page 0");
    EXPECT_EQ(newer[tail + 13 + 33], 110);

    RemoteContext reader;
    reader.Open(RemoteContext::kModeFile, "", path_.string().c_str(), nullptr);
    reader.Read(RemoteContext::kKindContext);
    ASSERT_EQ(reader.GetRecordCount(), 2);
    EXPECT_EQ(reader.GetRecord(0), records[0]);
    EXPECT_EQ(reader.GetRecord(1), records[1]);
    const std::string text = mvtest::ReadFile(path_);
    EXPECT_NE(text.find("; 7 entries of MavuBox with Serial Number 4-1234567:\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("; 5 entries of MavuBox with Serial Number 8-2345678:\r\n"),
              std::string::npos);
}

}  // namespace
