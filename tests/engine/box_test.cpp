// The box model: kept records and masks, box types, the extended-memory layout, error
// locations and the runtime calls of box reads.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "engine/box.h"
#include "engine/port.h"
#include "engine/subsystem.h"
#include "engine_test_util.h"
#include "runtime/fake_runtime.h"

namespace {

using enginetest::Config;
using enginetest::Data;
using enginetest::Entry;
using enginetest::MemoryPort;
using zyrt::FakeResponse;

// These tests drive zys::Box through two kinds of port. The first group puts boxes built by Stored
// into a MemoryPort, attaches by index and checks both the values and the port's read counters,
// since records are read on demand and then kept. The FakeBoxTest group runs a zys::Port on
// scripted runtime calls: answers are queued before the call that uses them, and the recorded
// arguments are checked afterwards. The last tests cover a port that could not be identified and a
// box without a port.
MemoryPort::StoredBox Stored(ZYBSERIAL serial, ZYBBOXCONFIG config, ZYBBOXDATA data) {
    MemoryPort::StoredBox box;
    box.serial = serial;
    box.config = config;
    box.data = data;
    return box;
}

// The type word alone does not decide the type. Word 3 stays type 3 with serial mask 4, but
// becomes 7 with mask 8 or with `asic` 1; word 2 with `asic` 1 becomes 6. Word 6 keeps its type
// even with mask 200.
TEST(BoxType, FromTypeWordGenerationAndSerialMask) {
    struct Case {
        uint16_t version;
        uint16_t asic;
        uint16_t mask;
        uint32_t type;
    };
    const Case cases[] = {
        {3, 0, 4, 3}, {3, 0, 8, 7}, {4, 5, 0, 6}, {1, 0, 7, 1},
        {5, 0, 0, 5}, {2, 1, 0, 6}, {3, 1, 0, 7}, {6, 0, 200, 6},
    };
    for (const Case& c : cases) {
        MemoryPort port;
        port.Add(Stored({1, c.mask, 0}, Config(c.version, 0, 0, 0, c.asic), Data(c.version, {})));
        zys::Box box;
        box.Attach(&port, 0);
        EXPECT_EQ(box.GetBoxType(), c.type) << c.version << "/" << c.asic << "/" << c.mask;
    }
}

// Types 5 and 7 have a single slot, the other valid types ten. Types start at 1, hence the `type -
// 1` index.
TEST(BoxType, EntrySlotsOfEachType) {
    const uint32_t slots[] = {10, 10, 10, 10, 1, 10, 1};
    for (uint32_t type = 1; type <= 7; ++type) {
        EXPECT_EQ(zys::EntrySlots(type), slots[type - 1]);
    }
    // Values just below and above the valid range, and one far outside, must raise instead of
    // giving a slot count.
    for (uint32_t type : {0u, 8u, 0xFFFFu}) {
        try {
            zys::EntrySlots(type);
            FAIL() << type;
        } catch (const mvb::Exception& e) {
            EXPECT_EQ(e.GetCode(), 1204);
            EXPECT_EQ(e.GetArgument(1), "");
        }
    }
}

TEST(BoxData, UnknownTypeWordRaises1204AndKeepsNothing) {
    MemoryPort port;
    port.Add(Stored({1, 2, 0}, Config(9, 0), Data(9, {Entry(0x100)})));
    zys::Box box;
    box.Attach(&port, 0);
    EXPECT_THROW(box.GetData(), mvb::Exception);
    EXPECT_EQ(box.GetFlags() & zys::Box::kDataRead, 0u);
    EXPECT_THROW(box.GetData(), mvb::Exception);
    // The second call reads again because the refused record was not kept; had it been, the
    // counter would stay at 1.
    EXPECT_EQ(port.data_reads, 2);
}

// The low digit of an entry word is its slot n. A used slot sets bit n of the entry mask, and an
// extension bit sets bit n + 5 of the extension mask. The programmable mask starts from the slots
// the type has, so a one-slot box can show at most 0x1.
TEST(BoxData, MasksFollowTheTypesSlots) {
    struct Case {
        uint16_t version;
        std::vector<ZYBBOXENTRY> entries;
        uint64_t entry_mask;
        uint64_t extension_mask;
        uint64_t programmable_mask;
    };
    // In the second case slots 0, 2 and 3 give 0xD, the extension on slot 3 gives bit 8 (0x100),
    // and the record 0xD02 takes slot 2 out of 0x3FF, leaving 0x3FB. In the third, slots 9 and 5
    // give 0x220 and extension bits 14 and 10; the skipped record leaves slot 4 programmable.
    const Case cases[] = {
        // Type 5 reads only the first record, whatever cEntry says.
        {5, {Entry(0x1100), Entry(0x101), Entry(0x102)}, 0x1, 0x20, 0x1},
        // A slot that cannot be programmed.
        {1, {Entry(0x100), Entry(0xD02), Entry(0x4303)}, 0xD, 0x100, 0x3FB},
        // Records of kind 0 are skipped; extension bits 0x7000 each count.
        {3, {Entry(0x0004), Entry(0x2209), Entry(0x1105)}, 0x220, 0x4000 | 0x400, 0x3FF},
    };
    for (const Case& c : cases) {
        MemoryPort port;
        port.Add(Stored({1, 2, 0}, Config(c.version, 0), Data(c.version, c.entries)));
        zys::Box box;
        box.Attach(&port, 0);
        box.GetData();
        EXPECT_EQ(box.GetEntryMask(), c.entry_mask) << c.version;
        EXPECT_EQ(box.GetExtensionMask(), c.extension_mask) << c.version;
        EXPECT_EQ(box.GetProgrammableMask(), c.programmable_mask) << c.version;
    }
}

// `cEntry` limits the search, and the ten places in the record limit it again. The three boxes
// have counts of 0, 3 and 0xFFFF.
TEST(BoxData, FindEntryLooksOnlyAtTheUsedRecords) {
    MemoryPort port;
    ZYBBOXDATA data = Data(3, {Entry(0x103, 7), Entry(0x205, 8), Entry(0x103, 9)});
    data.cEntry = 0;
    // Stored takes the record by value, so later changes to `data` do not reach boxes already
    // added.
    port.Add(Stored({1, 2, 0}, Config(3, 0), data));
    data.cEntry = 3;
    port.Add(Stored({2, 2, 0}, Config(3, 0), data));
    data.cEntry = 0xFFFF;  // more than ten: only the ten records are looked at
    data.azybbxe[9] = Entry(0x108, 11);
    port.Add(Stored({3, 2, 0}, Config(3, 0), data));

    zys::Box none;
    none.Attach(&port, 0);
    // The record for entry 3 is present in memory, but a count of 0 puts it out of use.
    EXPECT_EQ(none.FindEntry(3), nullptr);
    zys::Box some;
    some.Attach(&port, 1);
    ASSERT_NE(some.FindEntry(3), nullptr);
    EXPECT_EQ(some.FindEntry(3)->ulFirmCode, 7u);  // the first one
    EXPECT_EQ(some.FindEntry(5)->ulFirmCode, 8u);
    EXPECT_EQ(some.FindEntry(8), nullptr);
    zys::Box many;
    many.Attach(&port, 2);
    // Entry 8 sits in the tenth and last place, so finding it shows that the search runs to the
    // end of the array.
    ASSERT_NE(many.FindEntry(8), nullptr);
    EXPECT_EQ(many.FindEntry(8)->ulFirmCode, 11u);
}

TEST(BoxData, RecordsAreReadOnceAndDroppedByAttach) {
    MemoryPort port;
    port.Add(Stored({1, 2, 0}, Config(3, 5), Data(3, {Entry(0x101)})));
    port.Add(Stored({2, 2, 0}, Config(2, 9), Data(2, {})));
    zys::Box box;
    box.Attach(&port, 0);
    // With nothing read yet, the version costs one data read, which the GetData call below then
    // reuses.
    EXPECT_EQ(box.GetVersion(), 3);  // reads the data record
    box.GetData();
    box.GetConfig();
    box.GetConfig();
    EXPECT_EQ(port.data_reads, 1);
    EXPECT_EQ(port.config_reads, 1);

    // A copy takes over the attachment and the flags that say which records are already held.
    const zys::Box copy(box);
    EXPECT_TRUE(copy.IsAttached());
    EXPECT_EQ(copy.GetFlags(), box.GetFlags());

    box.Attach(&port, 1);
    // Only the attached flag survives a new Attach. Records left from the first box would give
    // counter 5 and version 3 below.
    EXPECT_EQ(box.GetFlags(), zys::Box::kAttached);
    EXPECT_EQ(box.GetConfig().ulProgramCount, 9u);
    EXPECT_EQ(box.GetVersion(), 2);  // from the configuration, without reading the data
    // The counter belongs to the port, not the box, so 1 here means the second box's data was not
    // read.
    EXPECT_EQ(port.data_reads, 1);
}

// A layout page with sizes 10, 5, 0, 3 (user areas) and 8, 0, 0, 20 (protected areas).
ZYBEXTMEM LayoutPage(const std::array<uint16_t, 8>& sizes) {
    ZYBEXTMEM page{};
    // The GUID in the first 16 bytes marks the page as a layout. Eight 16-bit sizes follow up to
    // byte 31, so the first protected area's size is at byte 24.
    std::memcpy(page.abData, zys::kLayoutGuid, 16);
    for (size_t k = 0; k < 8; ++k) {
        std::memcpy(page.abData + 16 + 2 * k, &sizes[k], 2);
    }
    return page;
}

// A configured memory of 128 gives 64 pages. The layout page takes the top one, 63, which leaves
// pages 0 to 62 to share in each memory.
TEST(ExtMemLayout, AreasArePackedBelowTheLayoutPage) {
    MemoryPort port;
    MemoryPort::StoredBox stored = Stored({1, 2, 0}, Config(3, 0, 0, 128), Data(3, {}));
    // Pages are stored in pairs: page * 2 is the user page and page * 2 + 1 the protected one.
    stored.pages[63 * 2] = LayoutPage({10, 5, 0, 3, 8, 0, 0, 20});
    port.Add(stored);
    zys::Box box;
    box.Attach(&port, 0);
    const zys::ExtMemLayout& layout = box.GetExtMemLayout();
    EXPECT_EQ(layout.valid, 1);
    // Areas are placed from the top down. In user memory, area 3 takes 60 to 62, the empty area 2
    // also starts at 60, and area 1 takes 55 to 59. User area 0 gets the remaining 55 pages
    // whatever its stored size (10 here), while protected area 0 keeps its 8 pages, 35 to 42.
    const uint16_t starts[] = {0, 55, 60, 60, 35, 43, 43, 43};
    const uint16_t sizes[] = {55, 5, 0, 3, 8, 0, 0, 20};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(layout.start[k], starts[k]) << k;
        EXPECT_EQ(layout.size[k], sizes[k]) << k;
    }
    box.GetExtMemLayout();
    // The second request is served from the kept layout, without another page read.
    EXPECT_EQ(port.page_reads, 1);

    // Starts at 99 so that the failed mapping is seen to set it to 0. On success it holds the
    // pages left in the area from the mapped one on: page 4 of area 1 is 55 + 4 = 59, with one
    // page left.
    uint32_t count = 99;
    EXPECT_EQ(box.MapExtMemPage(5, 1, false, count), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(box.MapExtMemPage(4, 1, false, count), 59);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(box.MapExtMemPage(0, 0, true, count), 35);
    EXPECT_EQ(count, 8u);
    // The last page of an area is still valid: 43 + 19 = 62, just below the layout page.
    EXPECT_EQ(box.MapExtMemPage(19, 3, true, count), 62);
    EXPECT_EQ(box.MapExtMemPage(0, 2, false, count), -1);
    EXPECT_EQ(box.MapExtMemPage(0, 4, false, count), -1);  // no area 4
}

TEST(ExtMemLayout, OversizedAreasAreCutToTheMemory) {
    MemoryPort port;
    MemoryPort::StoredBox stored = Stored({1, 2, 0}, Config(3, 0, 0, 20), Data(3, {}));
    stored.pages[9 * 2] = LayoutPage({0, 0xFFFF, 4, 2, 0, 0, 0xFFFF, 1});
    port.Add(stored);
    zys::Box box;
    box.Attach(&port, 0);
    const zys::ExtMemLayout& layout = box.GetExtMemLayout();
    // 10 pages, the layout page on top: 9 to share in each memory.
    const uint16_t starts[] = {0, 0, 3, 7, 0, 0, 0, 8};
    // Area 3 is served first, so the lower areas are the ones cut. In user memory 2 and 4 pages
    // leave 3 for area 1's 0xFFFF and none for area 0. In protected memory 1 page leaves 8 for
    // area 2.
    const uint16_t sizes[] = {0, 3, 4, 2, 0, 0, 8, 1};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(layout.start[k], starts[k]) << k;
        EXPECT_EQ(layout.size[k], sizes[k]) << k;
    }
}

// Without a layout page, area 0 of both memories covers all 64 pages, the top one included. Memory
// sizes 1 and 0 do not make up a page, so there the layout stays zero.
TEST(ExtMemLayout, WithoutLayoutPageOrWithoutMemory) {
    MemoryPort port;
    port.Add(Stored({1, 2, 0}, Config(3, 0, 0, 128), Data(3, {})));
    port.Add(Stored({2, 2, 0}, Config(3, 0, 0, 1), Data(3, {})));
    port.Add(Stored({3, 2, 0}, Config(3, 0, 0, 0), Data(3, {})));
    zys::Box plain;
    plain.Attach(&port, 0);
    const zys::ExtMemLayout& layout = plain.GetExtMemLayout();
    EXPECT_EQ(layout.valid, 0);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(layout.start[k], 0) << k;
        EXPECT_EQ(layout.size[k], (k == 0 || k == 4) ? 64 : 0) << k;
    }
    // This one read is the look for a layout page. The boxes without memory add none, as the same
    // count after the loop shows.
    EXPECT_EQ(port.page_reads, 1);
    for (uint32_t index : {1u, 2u}) {
        zys::Box box;
        box.Attach(&port, index);
        const zys::ExtMemLayout& none = box.GetExtMemLayout();
        const zys::ExtMemLayout zero{};
        EXPECT_EQ(std::memcmp(&none, &zero, sizeof(none)), 0);
    }
    EXPECT_EQ(port.page_reads, 1);
}

// A protected read without an access value is refused before the port is asked, so the runtime
// error is 0 and the page counter stays at 1. The message argument is the firm code of entry 0,
// found by its number: 4321 stands in the second record, not the first.
TEST(ExtMemPages, ProtectedPageNeedsTheCallersAccessValue) {
    MemoryPort port;
    MemoryPort::StoredBox stored =
        Stored({1, 2, 0}, Config(3, 0, 0, 128), Data(3, {Entry(0x101, 5), Entry(0x100, 4321)}));
    stored.pages[7 * 2 + 1].abData[0] = 0xAB;
    port.Add(stored);
    zys::Box box;
    box.Attach(&port, 0);
    std::array<uint8_t, 32> out{};
    const uint8_t access[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    box.ReadExtMemPage(7, out, true, access);
    EXPECT_EQ(out[0], 0xAB);
    try {
        box.ReadExtMemPage(7, out, true, nullptr);
        FAIL() << "no exception";
    } catch (const zys::Exception& e) {
        EXPECT_EQ(e.GetCode(), 1111);
        EXPECT_EQ(e.GetArgument(1), "4321");
        EXPECT_EQ(e.GetRuntimeError(), 0u);
        EXPECT_EQ(e.GetLocation(), "port MEM, box 1");
    }
    EXPECT_EQ(port.page_reads, 1);
}

// GetPageAccessValue raises here as well; with only entry 1 on the box there is no firm code to
// show, and the argument falls back to 0.
TEST(ExtMemPages, AccessValueErrorWithoutEntryZeroShowsZero) {
    MemoryPort port;
    port.Add(Stored({1, 2, 0}, Config(3, 0, 0, 128), Data(3, {Entry(0x101, 5)})));
    zys::Box box;
    box.Attach(&port, 0);
    ZYBEXTMEM page{};
    try {
        box.GetPageAccessValue(page);
        FAIL() << "no exception";
    } catch (const zys::Exception& e) {
        EXPECT_EQ(e.GetArgument(1), "0");
    }
}

class FakeBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must be scripted before ListBoxes uses it. The 24 bytes are the 8-byte head and two
        // serials, so index 0 is `serial` and index 1 is `other`.
        fake.Script("ZybListPort2",
                    FakeResponse{}.Result(24).Write(3, enginetest::ListBytes({serial, other})));
        ZYBPORTNAME number{};
        // Later calls are expected to carry this number as their port argument, in place of the
        // name.
        number.lPort = 1;
        fake.SetDefault("ZybQueryPort2", FakeResponse{}.Result(16).WriteRecord(3, number));
        port.SetName("USB");
        port.ListBoxes(false);
        box.Attach(&port, 0);
    }
    // Declared first so that it is in place before the port and the box are made, and goes away
    // after them.
    zyrt::ScopedFakeRuntime fake;
    zys::Port port{0};
    zys::Box box;
    ZYBSERIAL serial{1234567, 10, 0};
    ZYBSERIAL other{42, 3, 0};
};

// The runtime's error 8 appears as 7 in the exception, both as the number and in the text. The
// full message also fixes the order of its parts: port, box, then the error.
TEST_F(FakeBoxTest, ReadFailureComposesPortBoxAndRuntimeError) {
    fake.Script("ZybListBox2", FakeResponse{}.Result(0).Error(8));
    try {
        box.GetConfig();
        FAIL() << "no exception";
    } catch (const zys::Exception& e) {
        EXPECT_EQ(e.GetCode(), 1202);
        EXPECT_EQ(e.GetArgument(1), "7");
        EXPECT_EQ(e.GetRuntimeError(), 7u);
        EXPECT_STREQ(e.what(),
                     "mavuKJni64, port USB, box 1: fatal error MV1202 - "
                     "box runtime error 7: the box did not answer a read.");
    }
}

// Indexes count from 0 but locations from 1: box index 1 and entry index 3 read as "box 2, entry
// 4".
TEST_F(FakeBoxTest, LocationNamesTheCurrentEntry) {
    box.Attach(&port, 1);
    box.SetCurrentEntry(3);
    fake.Script("ZybListBox2", FakeResponse{}.Result(0).Error(22));
    try {
        box.GetData();
        FAIL() << "no exception";
    } catch (const zys::Exception& e) {
        EXPECT_EQ(e.GetCode(), 1208);
        EXPECT_EQ(e.GetArgument(1), "");
        EXPECT_EQ(e.GetLocation(), "port USB, box 2, entry 4");
    }
    try {
        // No runtime call failed here, so the runtime error is 0, yet the location is filled in
        // the same way as for a failed read.
        box.Throw(2206, "4", "X", "9");
    } catch (const zys::Exception& e) {
        EXPECT_EQ(e.GetCode(), 2206);
        EXPECT_EQ(e.GetRuntimeError(), 0u);
        EXPECT_EQ(e.GetArgument(3), "9");
        EXPECT_EQ(e.GetLocation(), "port USB, box 2, entry 4");
    }
}

// The answers are used in order, so they must follow the engine's reads: configuration, data, then
// the layout page. Three calls in total also show that the box type and the second FindEntry come
// from kept records.
TEST_F(FakeBoxTest, ReadsGoThroughThePortWithTheBoxesSerial) {
    ZYBBOXCONFIG config = Config(3, 12, 0x1A, 128);
    ZYBBOXDATA data = Data(3, {Entry(0x100, 10, 0), Entry(0x1101, 10, 1, 7, 3)});
    fake.Script("ZybListBox2", FakeResponse{}.Result(20).WriteRecord(4, config));
    fake.Script("ZybListBox2", FakeResponse{}.Result(208).WriteRecord(4, data));
    // Nothing is written to the page, so it is no layout page and area 0 gets all 64 pages.
    fake.Script("ZybListBox2", FakeResponse{}.Result(44));
    box.Attach(&port, 1);
    EXPECT_EQ(box.GetConfig().ulConfig, 0x1Au);
    EXPECT_EQ(box.GetBoxType(), 3u);
    ASSERT_NE(box.FindEntry(1), nullptr);
    EXPECT_EQ(box.FindEntry(1)->ulData1, 7u);
    EXPECT_EQ(box.GetExtMemLayout().size[0], 64);
    const auto calls = fake.Calls("ZybListBox2");
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.Bytes(3), zyrt::BytesOf(other));
        EXPECT_EQ(call.Value(2), 1u);
    }
    // 0x20 in the flags asks for a memory page and 0x08 says that the port is given by number.
    // Page 63 is the top one of 64, where a layout page would be.
    EXPECT_EQ(calls[2].Value(1), 0x128u);
    EXPECT_EQ(calls[2].Record<ZYBEXTMEM>(4).iPage, 63);
    EXPECT_EQ(calls[2].Record<ZYBEXTMEM>(4).fsCtrl, 0);
}

// An access value is passed, so the request gets as far as the runtime, which refuses it. The
// caller's buffer must then keep its old content, here the marker 0x5A.
TEST_F(FakeBoxTest, RefusedPageReadRaises) {
    fake.Script("ZybListBox2", FakeResponse{}.Result(0).Error(13));
    std::array<uint8_t, 32> out{};
    out[0] = 0x5A;
    const uint8_t access[8] = {};
    EXPECT_THROW(box.ReadExtMemPage(2, out, true, access), zys::Exception);
    EXPECT_EQ(out[0], 0x5A);
    const auto calls = fake.Calls("ZybListBox2");
    ASSERT_EQ(calls.size(), 1u);
    // `fsCtrl` is 1 for a protected page; the layout read in the test above uses 0.
    EXPECT_EQ(calls[0].Record<ZYBEXTMEM>(4).fsCtrl, 1);
    EXPECT_EQ(calls[0].Record<ZYBEXTMEM>(4).iPage, 2);
}

// A successful command makes the port list its boxes again, while a failed one does not: after
// both commands there is just one listing beyond the fixture's.
TEST_F(FakeBoxTest, PortCommandListsThePortAnewAfterSuccess) {
    fake.Script("ZybPortCommand", FakeResponse{}.Result(1));
    EXPECT_TRUE(box.PortCommand(0x1122334455667788, 9, false));
    fake.Script("ZybPortCommand", FakeResponse{}.Result(0));
    EXPECT_FALSE(box.PortCommand(1, 2, true));
    const auto commands = fake.Calls("ZybPortCommand");
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].Value(0), 1u);
    EXPECT_EQ(commands[0].Bytes(1), zyrt::BytesOf(serial));
    EXPECT_EQ(commands[0].Value(2), 0x1122334455667788u);
    EXPECT_EQ(commands[0].Value(3), 9u);
    // With true as the last argument the command names no box, so the serial pointer is null.
    EXPECT_TRUE(commands[1].IsNull(1));
    const auto lists = fake.Calls("ZybListPort2");
    ASSERT_EQ(lists.size(), 2u);  // the fixture's listing and one after the command
    EXPECT_EQ(lists[1].Value(0), 1u);
    EXPECT_EQ(lists[1].Value(1), 0x108u);
    EXPECT_EQ(lists[1].Value(2), 1u);
    // The new listing starts with a null buffer and size 0, which asks only for the length.
    EXPECT_TRUE(lists[1].IsNull(3));
    EXPECT_EQ(lists[1].Value(4), 0u);
}

// The listing finds nothing, so the port has no identity to show and the location starts at the
// box. The read fails before ZybListBox2 is called.
TEST(BoxLifecycle, BoxOnAnUnidentifiedPortNamesOnlyTheBox) {
    zyrt::ScopedFakeRuntime fake;
    fake.SetDefault("ZybListPort2", FakeResponse{}.Result(0).Error(0));
    zys::Port port(0);
    zys::Box box;
    box.Attach(&port, 0);
    try {
        box.GetConfig();
        FAIL() << "no exception";
    } catch (const zys::Exception& e) {
        EXPECT_EQ(e.GetLocation(), "box 1");
    }
    EXPECT_EQ(fake.CallCount("ZybListBox2"), 0u);
}

TEST(BoxLifecycle, CreatedBoxesAreDetached) {
    zys::SubSystem local(1);
    const std::unique_ptr<zys::Box> box = local.CreateBox();
    EXPECT_FALSE(box->IsAttached());
    EXPECT_EQ(box->GetPort(), nullptr);
    // -1 means that no entry is selected; 0 would be the first entry.
    EXPECT_EQ(box->GetCurrentEntry(), -1);
    zys::Exception e;
    // An exception can be filled without a port, and its location is then empty.
    box->FillException(e, 8, "", "", "");
    EXPECT_EQ(e.GetCode(), 1212);
    EXPECT_EQ(e.GetLocation(), "");
    // A detached box reads and programs nothing, and says so.
    EXPECT_THROW(box->GetData(), zys::Exception);
    ZYBPROGRAM program{};
    EXPECT_THROW(box->Program({0x10, 0, &program}), zys::Exception);
    // Unlike reading and programming, a port command on a detached box reports failure by its
    // result and does not throw.
    EXPECT_FALSE(box->PortCommand(1, 2, false));
}

}  // namespace
