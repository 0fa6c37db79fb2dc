// The built-in default box set of the simulator. docs/simulator.md lists it; keep the two in
// step.

#include <cstring>

#include "runtime/sim/state.h"

namespace zyrt::sim {
namespace {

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

SimEntry Expiring(uint32_t ctrl, uint32_t firm, uint32_t user, const char* date) {
    SimEntry entry = Entry(ctrl | 0x4000, firm, user);
    uint32_t day = 0;
    ParseDate(date, day);
    entry.expiresDay = day;
    return entry;
}

// The layout page: the layout GUID, then the eight area sizes in pages.
Page LayoutPage(const uint16_t (&sizes)[8]) {
    static const uint8_t guid[16] = {0x01, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x12,
                                     0x80, 0x02, 0x00, 0x00, 0xC0, 0x6B, 0x51, 0x61};
    Page page{};
    std::memcpy(page.data(), guid, sizeof guid);
    for (size_t k = 0; k < 8; ++k) {
        page[16 + 2 * k] = static_cast<uint8_t>(sizes[k]);
        page[17 + 2 * k] = static_cast<uint8_t>(sizes[k] >> 8);
    }
    return page;
}

Page TextPage(const char* text) {
    Page page{};
    std::memcpy(page.data(), text, std::min(std::strlen(text), page.size()));
    return page;
}

}  // namespace

SimState DefaultState() {
    SimState state;

    SimPort usb;
    usb.name = "USB";
    usb.number = 1;
    usb.connector = "C1,05|C3,12";

    // An older box (type 3) without extended memory, with entries of every kind.
    SimBox older;
    older.serial = 1234567;
    older.mask = 4;
    older.version = 3;
    older.programCount = 5;
    older.config = 0x1A;
    older.entries = {
        Entry(0x200, 10, 0),                   // master entry 1
        Entry(0x101, 10, 1),                   // entry 2
        Entry(0x302, 0, 0, 1000, 5),           // user data entry 3
        Entry(0x1103, 10, 2, 7, 0),            // entry 4 with a limit counter of 7
        Expiring(0x104, 10, 3, "2030-12-31"),  // entry 5 expiring at the end of 2030
        Entry(0x22105, 10, 4, 0x1234, 0x10),   // entry 6 with a data extension that counts
        Entry(0xD06, 0, 0),                    // slot 7: cannot be programmed
    };
    usb.boxes.push_back(older);

    // A newer box (type 6) with 64 pages of extended memory and a layout page.
    SimBox newer;
    newer.serial = 2345678;
    newer.mask = 8;
    newer.version = 4;
    newer.asicBuild = 5;
    newer.programCount = 300;
    newer.config = 0x1B;
    newer.extMemSize = 128;
    newer.entries = {
        Entry(0x200, 20, 0),
        Entry(0x1101, 20, 1, 100, 3),
        Expiring(0x102, 20, 2, "2027-12-31"),
        Expiring(0x103, 20, 3, "2075-06-30"),  // reported in the day-number form
        Entry(0x304, 0, 0, 2000, 6),
    };
    // User areas 0-3: 10, 5, 0, 3 pages; protected areas 0-3: 8, 0, 0, 20 pages.
    newer.userPages[63] = LayoutPage({10, 5, 0, 3, 8, 0, 0, 20});
    newer.userPages[0] = TextPage("MavuKey simulated user page 0");
    newer.protectedPages[43] = TextPage("protected area 3, first page");
    newer.pageAccess[43] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    usb.boxes.push_back(newer);
    state.ports.push_back(usb);

    SimPort lpt;
    lpt.name = "LPT1";
    lpt.number = 2;
    lpt.address = 0x378;
    lpt.bus = 1;  // ISA
    lpt.slot = 0;
    lpt.connector = "C2,07";
    SimBox oldest;  // type 1
    oldest.serial = 3456789;
    oldest.mask = 1;
    oldest.version = 1;
    oldest.programCount = 0;
    oldest.entries = {Entry(0x200, 30, 0), Entry(0x101, 30, 1)};
    lpt.boxes.push_back(oldest);
    state.ports.push_back(lpt);

    SimNetwork network;
    network.serverName = "MAVUSRV";
    network.description = "MavuKey simulated licence server";
    network.address = {0, 0, 0, 0, 0, 0xFFFF, 0x7F00, 0x0001};  // 127.0.0.1
    network.updateId = 1;
    network.clusters = {
        {1, "Design", 20, 1, 5, 3, 3},
        {2, "Render", 20, 2, 2, 0, 0},
    };
    network.users = {{1, "alice", 1}, {2, "bob", 1}, {3, "carol", 2}, {4, "dave", 2}};
    state.network = network;
    return state;
}

}  // namespace zyrt::sim
