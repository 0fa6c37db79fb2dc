// Programming boxes of the simulator: for every box type and every function code, the records
// the engine keeps after programming are the ones the box reports, so that verification
// finds no difference; and the simulator's faults show as the engine reports them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/box.h"
#include "engine/port.h"
#include "engine/program.h"
#include "engine/subsystem.h"
#include "engine_test_util.h"
#include "runtime/sim/simulator.h"

namespace {

using enginetest::ReportingBox;
using zyrt::sim::SimBox;
using zyrt::sim::SimEntry;
using zyrt::sim::SimState;

// Callers build ctrl from the entry number in the low byte and the kind above it: 0x100 for firm
// and user code, 0x200 for a firm code alone (master), 0x300 for user data. So 0x302 is user data
// in entry 2.
SimEntry Entry(uint32_t ctrl, uint32_t firm, uint32_t user, uint32_t data1 = 0,
               uint32_t data2 = 0) {
    SimEntry entry;
    entry.ctrl = ctrl;
    entry.firmCode = firm;
    entry.userCode = user;
    entry.data1 = data1;
    entry.data2 = data2;
    return entry;
}

// Stores the date as a day number in expiresDay and leaves data1 and data2 at 0. The 0x4000 flag
// is set for any date; which form the engine gets to see is decided when the box reports the
// entry.
SimEntry Expiring(uint32_t ctrl, uint32_t firm, uint32_t user, uint32_t day) {
    SimEntry entry = Entry(ctrl | 0x4000, firm, user);
    entry.expiresDay = day;
    return entry;
}

// A box of each kind the engine tells apart.
struct BoxKind {
    const char* name;
    uint16_t version;
    uint16_t asic;
    uint16_t mask;
    // The type GetBoxType must work out from the version, asic and mask above; it also decides
    // whether a box gets one entry or six.
    uint32_t expected_type;
};
// Version alone does not settle the type: types 4 and 6 share version 4, types 5 and 7 share
// version 5. Keep the order, because tests pick type 3 as kKinds[1] and type 6 as kKinds[4].
const BoxKind kKinds[] = {
    {"type 1", 1, 0, 2, 1}, {"type 3", 3, 0, 4, 3}, {"type 4", 4, 0, 5, 4},
    {"type 5", 5, 0, 1, 5}, {"type 6", 4, 1, 8, 6}, {"type 7", 5, 0, 9, 7},
};

SimBox MakeBox(const BoxKind& kind, uint32_t count) {
    SimBox box;
    box.serial = 1234567;
    box.mask = kind.mask;
    box.version = kind.version;
    box.asicBuild = kind.asic;
    box.programCount = count;
    box.config = 0x1A;
    box.extMemSize = 128;
    // Types 5 and 7 get a single entry, number 0, which already holds a limit counter, so the
    // single-slot steps have something to set and step.
    if (kind.expected_type == 5 || kind.expected_type == 7) {
        box.entries = {Entry(0x1100, 10, 0, 7, 254)};
    } else {
        // Entries 0 to 5, one per kind of content: master, plain code, user data, limit counter,
        // expiry date, counting extension. The step tables address them by number and count on 6
        // to 9 being free, so renumbering here breaks those steps.
        box.entries = {
            Entry(0x200, 10, 0),
            Entry(0x101, 10, 1),
            Entry(0x302, 0, 0, 1000, 5),
            Entry(0x1103, 10, 2, 7, 254),
            Expiring(0x104, 10, 3, zys::DaysSince1970(2030, 12, 31)),
            Entry(0x22105, 10, 4, 0x1234, 0x10),
        };
    }
    return box;
}

SimState OnePort(const SimBox& box) {
    SimState state;
    zyrt::sim::SimPort port;
    port.name = "USB";
    port.number = 1;
    port.boxes.push_back(box);
    // A second box with another serial and mask, so FindBox has to select by identity. It goes in
    // after the tested box, which must stay at index 0 for StoredCounter.
    SimBox neighbour;
    neighbour.serial = 99;
    neighbour.mask = 1;
    neighbour.version = 3;
    port.boxes.push_back(neighbour);
    state.ports.push_back(port);
    return state;
}

// One box on the simulator, found and attached as the update flow does.
class SimBoxTest : public ::testing::Test {
  protected:
    void Start(const SimBox& stored) { Start(OnePort(stored), stored); }
    // The box must be part of the given state; stored serves only to look it up by serial and
    // mask. Tests that alter port data use this overload directly.
    void Start(const SimState& state, const SimBox& stored) {
        // Tests call Start repeatedly in a loop, so the previous set is torn down in order before
        // a new simulator is bound.
        Stop();
        simulator = std::make_unique<zyrt::sim::Simulator>(state);
        // The binding has to exist before the port is created and lists its boxes, since those
        // calls are to reach this simulator.
        binding = std::make_unique<zyrt::ScopedBinding>(*simulator);
        port = std::make_unique<zys::Port>(0);
        port->AttachSubSystem(&local);
        port->SetName("USB");
        port->ListBoxes(false);
        const int32_t index = port->FindBox({stored.serial, stored.mask, 0});
        ASSERT_GE(index, 0);
        box = std::make_unique<ReportingBox>();
        box->Attach(port.get(), static_cast<uint32_t>(index));
    }
    void TearDown() override { Stop(); }
    // The engine objects go first, then the binding, then the simulator it points to.
    void Stop() {
        box.reset();
        port.reset();
        binding.reset();
        simulator.reset();
    }

    // A program record as the update file builds it: the box type + 0x100 and a copy of the
    // current entry j (or a record holding only j).
    ZYBPROGRAM Request(uint32_t j) {
        ZYBPROGRAM program{};
        program.flCtrl = box->GetBoxType() + 0x100;
        // The copy is the entry as the engine holds it now, so a request made after an earlier
        // Execute builds on that result. Editing the copy leaves the kept entry alone.
        if (const ZYBBOXENTRY* entry = box->FindEntry(j)) {
            program.zybbxe = *entry;
        } else {
            program.zybbxe.flCtrl = j;
        }
        return program;
    }
    // Reads the counter from the simulator's own state, past the engine, so it can be compared
    // with what the engine kept.
    uint32_t StoredCounter() { return simulator->Snapshot().ports[0].boxes[0].programCount; }

    zys::SubSystem local{zys::SubSystem::kLocalHandle};
    std::unique_ptr<zyrt::sim::Simulator> simulator;
    std::unique_ptr<zyrt::ScopedBinding> binding;
    std::unique_ptr<zys::Port> port;
    std::unique_ptr<ReportingBox> box;
};

// One programming step of an update: function code, entry number and how the entry copy
// changes.
struct Step {
    const char* name;
    uint8_t function;
    uint32_t j;
    // Edits the request's entry copy before it is executed; an empty function sends the copy
    // unchanged.
    std::function<void(ZYBBOXENTRY&)> change;
};

// Writes the date first as a day number: flag 0x2000 in place of 0x4000, the day in the low 16
// bits of ulData1 under an all-ones upper half. 2029-03-15 is day 21623 (0x5477), giving
// 0xFFFF5477. DaysToPackedDate then gets the entry to convert.
void Expire(ZYBBOXENTRY& entry, uint32_t day) {
    entry.flCtrl = (entry.flCtrl & ~0x4000u) | 0x2000;
    entry.ulData1 = 0xFFFF0000 + day;
    entry.ulData2 = 0xFF;
    zys::DaysToPackedDate(entry);
}

const std::vector<Step>& MultiSlotSteps() {
    // Built once and returned by reference, so the test can loop over either table without copying
    // it. The steps do not build on each other, as the test starts a fresh box for every one.
    static const std::vector<Step> steps = {
        {"clear entry", 0x00, 1, [](ZYBBOXENTRY&) {}},
        {"clear user data", 0x00, 2, [](ZYBBOXENTRY&) {}},
        {"clear master", 0x00, 0, [](ZYBBOXENTRY&) {}},
        {"program entry", 0x10, 7,
         [](ZYBBOXENTRY& e) {
             e.flCtrl |= 0x100;
             e.ulFirmCode = 20;
             e.ulUserCode = 7;
         }},
        {"program master", 0x10, 9,
         [](ZYBBOXENTRY& e) {
             e.flCtrl |= 0x200;
             e.ulFirmCode = 30;
         }},
        {"program user data", 0x10, 8,
         [](ZYBBOXENTRY& e) {
             e.flCtrl |= 0x300;
             e.ulData1 = 0xABCDEF;
             e.ulData2 = 9;
         }},
        {"add limit counter", 0x20, 1,
         [](ZYBBOXENTRY& e) {
             e.flCtrl |= 0x1000;
             e.ulData1 = 50;
         }},
        {"add expiry date", 0x20, 1,
         [](ZYBBOXENTRY& e) { Expire(e, zys::DaysSince1970(2029, 3, 15)); }},
        {"add counting extension", 0x20, 1,
         [](ZYBBOXENTRY& e) {
             // 0x2000 alone marks a day number, as in Expire; together with 0x20000 it marks a
             // counting extension. Entry 1 goes from 0x101 to 0x22101.
             e.flCtrl |= 0x22000;
             e.ulData1 = 0x55;
             e.ulData2 = 3;
         }},
        {"replace data", 0x30, 2,
         [](ZYBBOXENTRY& e) {
             e.ulData1 = 2000;
             e.ulData2 = 6;
         }},
        {"set limit counter", 0x40, 3, [](ZYBBOXENTRY& e) { e.ulData1 = 6; }},
        {"step limit counter", 0x40, 3,
         [](ZYBBOXENTRY& e) {
             // 0x100000 makes the value a relative step held in 20 bits. 0xFFFFD is 0x100000 - 3,
             // so 7 + 0xFFFFD = 0x100004, which cut to 20 bits is 4.
             e.flCtrl |= 0x100000;
             e.ulData1 = 0xFFFFD;  // relative: 7 - 3
         }},
        {"move expiry date", 0x40, 4,
         [](ZYBBOXENTRY& e) { Expire(e, zys::DaysSince1970(2031, 6, 30)); }},
        {"modify counting extension", 0x40, 5,
         [](ZYBBOXENTRY& e) {
             e.ulData1 = 0x999;
             e.ulData2 = 0x11;
         }},
        {"entry not held", 0x30, 6, [](ZYBBOXENTRY& e) { e.ulData1 = 1; }},
    };
    return steps;
}

const std::vector<Step>& SingleSlotSteps() {
    static const std::vector<Step> steps = {
        {"clear", 0x00, 0, [](ZYBBOXENTRY&) {}},
        {"set limit counter", 0x40, 0, [](ZYBBOXENTRY& e) { e.ulData1 = 3; }},
        {"step limit counter", 0x40, 0,
         [](ZYBBOXENTRY& e) {
             // A positive relative step: the stored 7 becomes 7 + 5 = 12.
             e.flCtrl |= 0x100000;
             e.ulData1 = 5;
         }},
        {"replace data", 0x30, 0, [](ZYBBOXENTRY& e) { e.ulData1 = 44; }},
    };
    return steps;
}

TEST_F(SimBoxTest, EveryFunctionCodeOnEveryBoxTypeVerifiesClean) {
    // 70000: a counter wider than the box type keeps, cut by every entry request.
    for (const uint32_t counter : {255u, 70000u})
        for (const BoxKind& kind : kKinds) {
            const bool single = kind.expected_type == 5 || kind.expected_type == 7;
            for (const Step& step : single ? SingleSlotSteps() : MultiSlotSteps()) {
                SCOPED_TRACE(std::string(kind.name) + ": " + step.name + ", counter " +
                             std::to_string(counter));
                Start(MakeBox(kind, counter));
                ASSERT_EQ(box->GetBoxType(), kind.expected_type);
                ZYBPROGRAM program = Request(step.j);
                step.change(program.zybbxe);
                ASSERT_NO_THROW(box->Execute({step.function, 0, &program}));
                // A successful Execute adds one report line, also for the entry that is not held.
                // It is cleared next because Verify reports differences into the same list.
                ASSERT_EQ(box->lines.size(), 1u);
                box->lines.clear();
                // Taken before Verify, which replaces the kept state with what it reads from the
                // box. Read afterwards, it would only compare the box with itself.
                const uint32_t expected_counter = box->GetConfig().ulProgramCount;
                box->Verify();
                EXPECT_EQ(box->lines, std::vector<std::string>{});
                EXPECT_EQ(StoredCounter(), expected_counter);
            }
        }
}

TEST_F(SimBoxTest, ConfigurationAndPagesVerifyClean) {
    for (const BoxKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        Start(MakeBox(kind, 17));
        ZYBBOXCONFIG config{};
        config.ulConfig = 0x1B;
        // The function code decides which record the pointer must refer to: ZYBBOXCONFIG for 0x80,
        // ZYBEXTMEM for 0xB0, ZYBPROGRAM for the entry functions.
        box->Execute({0x80, 0, &config});
        ZYBEXTMEM page{};
        page.iPage = 5;
        page.abData[0] = 0xC3;
        box->Execute({0xB0, 0, &page});
        EXPECT_EQ(box->lines, (std::vector<std::string>{"Configuration Flags changed: 1A -> 1B.",
                                                        "ExtMem User Raw page 5 written."}));
        box->lines.clear();
        box->Verify();
        EXPECT_EQ(box->lines, std::vector<std::string>{});
        EXPECT_EQ(box->GetConfig().ulConfig, 0x1Bu);
        std::array<uint8_t, 32> read{};
        // Reads the page back through the engine, so the test also shows that the bytes reached
        // the box and not just that no difference was reported.
        box->ReadExtMemPage(5, read, false, nullptr);
        EXPECT_EQ(read[0], 0xC3);
    }
}

TEST_F(SimBoxTest, AWholeUpdateOfOneBoxVerifiesClean) {
    const BoxKind& kind = kKinds[1];  // type 3: counts with an 8-bit counter
    // Starting at 250, the five counting commands end at 255, the highest value of the 8-bit
    // counter, without wrapping it.
    Start(MakeBox(kind, 250));
    const uint32_t day = zys::DaysSince1970(2032, 1, 1);
    struct Command {
        uint8_t function;
        uint32_t j;
        std::function<void(ZYBBOXENTRY&)> change;
    };
    // Order matters: entry 1 is cleared before it is programmed anew and only then given a date.
    // Entry 3 starts with data2 at 254, so its two limit changes take that value through 255 to 0.
    const Command commands[] = {
        {0x00, 1, [](ZYBBOXENTRY&) {}},
        {0x10, 1,
         [](ZYBBOXENTRY& e) {
             e = {0x101, 11, 1, 0, 0};
         }},
        {0x20, 1, [day](ZYBBOXENTRY& e) { Expire(e, day); }},
        {0x40, 3, [](ZYBBOXENTRY& e) { e.ulData1 = 100; }},  // 254 -> 255
        {0x40, 3,
         [](ZYBBOXENTRY& e) {
             e.flCtrl |= 0x100000;
             e.ulData1 = 1;
         }},  // 255 -> 0: counts
        {0x40, 5, [](ZYBBOXENTRY& e) { e.ulData1 = 1; }},
        {0x10, 9,
         [](ZYBBOXENTRY& e) {
             e = {0x309, 0, 0, 77, 1};
         }},
    };
    for (const Command& command : commands) {
        // Built inside the loop so that it copies the entry as left by the previous command; the
        // relative step on entry 3 therefore starts from 100.
        ZYBPROGRAM program = Request(command.j);
        command.change(program.zybbxe);
        box->Execute({command.function, 0, &program});
    }
    EXPECT_EQ(box->lines.size(), 7u);
    // Report lines number entries from 1, so entry 3 appears as "Entry 4"; 10:2 is its firm and
    // user code.
    EXPECT_EQ(box->lines[4], "Entry 4 (contents 10:2) modified: Limit Counter 100 -> 101.");
    box->lines.clear();
    EXPECT_EQ(box->GetConfig().ulProgramCount, 255u);  // five of the seven count
    box->Verify();
    EXPECT_EQ(box->lines, std::vector<std::string>{});
    EXPECT_EQ(box->FindEntry(3)->ulData1, 101u);
}

TEST_F(SimBoxTest, ExpiryMovedAcross2070IsDescribedAndVerifiedClean) {
    // Boxes report dates before 2070 as packed dates, later ones by their day number; a moved
    // date changes the form, and the kept entry follows it.
    const uint32_t early = zys::DaysSince1970(2031, 6, 30);
    const uint32_t late = zys::DaysSince1970(2075, 6, 30);  // a Sunday
    const struct {
        uint32_t from, to;
        uint32_t reported_ctrl;
    } cases[] = {{late, early, 0x2106}, {early, late, 0x4106}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        SimBox stored = MakeBox(kKinds[4], 5);
        stored.entries.push_back(Expiring(0x106, 10, 6, c.from));
        Start(stored);
        ZYBPROGRAM program = Request(6);
        // Both boxes store the flag 0x4000, yet the 2075 date comes back as 0x2106 (day number)
        // and the 2031 date as 0x4106 (packed).
        ASSERT_EQ(program.zybbxe.flCtrl, c.reported_ctrl);
        // Must be taken before Execute, which replaces the kept entry and with it the old date.
        const zys::Text old_text = zys::ExpiryText(*box->FindEntry(6));
        Expire(program.zybbxe, c.to);
        ASSERT_NO_THROW(box->Execute({0x40, 0, &program}));
        ASSERT_EQ(box->lines.size(), 1u);
        if (c.from == late) {
            EXPECT_EQ(old_text, "Su75Jun30/" + std::to_string(late - zys::Today()));
            EXPECT_EQ(box->lines[0], "Entry 7 (contents 10:6) modified: Exp. Date " + old_text +
                                         " -> " + zys::ExpiryText(program.zybbxe));
        }
        box->lines.clear();
        box->Verify();
        EXPECT_EQ(box->lines, std::vector<std::string>{});
    }
}

TEST_F(SimBoxTest, StuckCounterIsReportedWithTheBoxsValueFirst) {
    SimBox stored = MakeBox(kKinds[1], 5);
    stored.faults.counterStuck = true;
    Start(stored);
    ZYBPROGRAM program = Request(7);
    program.zybbxe = {0x107, 20, 7, 0, 0};
    box->Execute({0x10, 0, &program});
    // Drops the line written by Execute, leaving only what Verify finds. The engine now keeps 6
    // while the box still holds 5.
    box->lines.clear();
    box->Verify();
    EXPECT_EQ(box->lines,
              std::vector<std::string>{"MavuBox programming verify error: difference in Global "
                                       "Programming Counter: should = 5, is = 6"});
    EXPECT_EQ(box->GetConfig().ulProgramCount, 5u);  // the state read back
    ASSERT_NE(box->FindEntry(7), nullptr);
}

TEST_F(SimBoxTest, RefusedProgrammingRaisesAndKeepsTheRecords) {
    SimBox stored = MakeBox(kKinds[1], 5);
    stored.faults.programError = 19;
    Start(stored);
    ZYBPROGRAM program = Request(1);
    try {
        box->Execute({0x00, 0, &program});
        FAIL() << "no exception";
    } catch (const zys::Exception& e) {
        EXPECT_EQ(e.GetCode(), 1201);
        EXPECT_EQ(e.GetRuntimeError(), 19u);
        EXPECT_STREQ(e.what(),
                     "mavuKJni64, port USB: fatal error MV1201 - box runtime error 19: the box "
                     "refused the programming request.");
    }
    // The refusal must leave the engine as it was: entry 1 is still kept and no line claims a
    // change. Verify then agrees because the box did not change either.
    EXPECT_NE(box->FindEntry(1), nullptr);
    EXPECT_TRUE(box->lines.empty());
    box->Verify();
    EXPECT_TRUE(box->lines.empty());
}

TEST_F(SimBoxTest, FullBoxRefusesAnEleventhEntry) {
    SimBox stored = MakeBox(kKinds[1], 5);
    // Adds entries 6 to 9 to the six from MakeBox, which makes ten, the most this box takes.
    for (uint32_t j = 6; j < 10; ++j) {
        stored.entries.push_back(Entry(0x100 | j, 1, j));
    }
    Start(stored);
    ZYBPROGRAM program = Request(6);
    // Replaces the copied entry 1:6 whole, so the request asks for new contents, 2:2, rather than
    // repeating what the box holds.
    program.zybbxe = {0x106, 2, 2, 0, 0};
    EXPECT_THROW(box->Execute({0x10, 0, &program}), zys::Exception);
    box->Verify();
    EXPECT_TRUE(box->lines.empty());
}

TEST_F(SimBoxTest, ReadFaultNamesTheBox) {
    SimBox stored = MakeBox(kKinds[1], 5);
    stored.faults.readError = 8;
    // Listing, finding and attaching must still work with the read fault set; the error is
    // expected only from GetData.
    Start(stored);
    try {
        box->GetData();
        FAIL() << "no exception";
    } catch (const zys::Exception& e) {
        EXPECT_STREQ(e.what(),
                     "mavuKJni64, port USB, box 1: fatal error MV1202 - "
                     "box runtime error 7: the box did not answer a read.");
    }
}

TEST_F(SimBoxTest, PortTextsAndLayoutFromTheSimulator) {
    SimBox stored = MakeBox(kKinds[4], 5);
    zyrt::sim::Page layout{};
    std::memcpy(layout.data(), zys::kLayoutGuid, 16);
    const uint16_t sizes[8] = {10, 5, 0, 3, 8, 0, 0, 20};
    // The 16-byte identifier and eight 16-bit sizes fill the 32-byte page exactly.
    std::memcpy(layout.data() + 16, sizes, sizeof(sizes));
    stored.userPages[63] = layout;
    SimState state = OnePort(stored);
    state.ports[0].connector = "C1,05|C3,12";
    state.ports[0].address = 0x378;
    state.ports[0].bus = 5;
    state.ports[0].slot = 2;
    Start(state, stored);
    // A separate port object on the same binding, known only by its name; the number, address and
    // bus have to come from the simulator.
    zys::Port usb(0);
    usb.SetName("USB");
    EXPECT_EQ(usb.GetConnectorText(), "+05C1+12C3-  C3-  C4");
    usb.QueryHardware();
    EXPECT_EQ(usb.GetAddressText(), "0x0378");
    EXPECT_EQ(usb.GetBusText(), "PCI[2]");
    EXPECT_EQ(usb.GetNumber(), 1u);
    ASSERT_EQ(usb.GetBoxCount(), 2u);
    zys::Box newer;
    newer.Attach(&usb, 0);
    const zys::ExtMemLayout& areas = newer.GetExtMemLayout();
    EXPECT_EQ(areas.valid, 1);
    // Areas are packed downwards from page 63, which holds the layout: 63 - 3 - 0 - 5 = 55 is the
    // start of area 1. Area 0 takes all pages below it, hence size 55 instead of the stored 10.
    // Area 7 is counted from 63 again: 63 - 20 = 43.
    EXPECT_EQ(areas.start[1], 55);
    EXPECT_EQ(areas.size[0], 55);
    EXPECT_EQ(areas.start[7], 43);

    // The lookup the other way round: given only the number, the port must find its name and the
    // same two boxes.
    zys::Port numbered(0);
    numbered.SetNumber(1);
    EXPECT_EQ(numbered.GetName(), "USB");
    EXPECT_EQ(numbered.GetBoxCount(), 2u);
}

}  // namespace
