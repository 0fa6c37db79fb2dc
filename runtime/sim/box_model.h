#pragma once

// How a simulated box answers reads and carries out programming requests.

#include <cstdint>

#include "runtime/records.h"
#include "runtime/sim/state.h"

namespace zyrt::sim {

// A refused operation inside the simulator: the runtime's last error becomes code.
struct SimError {
    uint32_t code;
};

// Box type 1-7 as the engine derives it: the newer generation (asic build set, or serial mask
// 8 or more) is 7 for an odd type word and 6 for an even one; otherwise the type word.
int BoxType(const SimBox& box);

// Entry slots of a box type: 1 for types 5 and 7, else 10.
uint32_t EntrySlots(int type);

// Today's local date as a day number since 1970-01-01.
uint32_t LocalToday();

// An entry as the box reports it. An expiration date is reported as the packed date with its
// day of the week and the days left from today (0xFFFF once passed) when its year is before
// 2070, else in the day-number form (0x2000 in place of 0x4000, data1 0xFFFF0000 + day number,
// data2 0xFF).
ZYBBOXENTRY ReportEntry(const SimEntry& entry, uint32_t today);
ZYBBOXDATA ReportData(const SimBox& box, uint32_t today);
ZYBBOXCONFIG ReportConfig(const SimBox& box);

// Fills page.abData from the page that page.fsCtrl and page.iPage name. A protected page needs
// its access value in abSignature. Throws SimError (kErrInvalidParameter, kErrAccessDenied).
void ReadPage(const SimBox& box, ZYBEXTMEM& page);

// Carries out one programming request (function code 0x00-0x40 with a ZYBPROGRAM, 0x80 with a
// ZYBBOXCONFIG, 0xB0 with a ZYBEXTMEM) with the counting rules of the box's type. A request on
// an entry the box does not hold changes nothing and counts nothing. Throws SimError when the
// box refuses; the box is then unchanged.
void ProgramBox(SimBox& box, uint32_t functionCode, const void* data);

// The entry a programmed image becomes in the box (dates in either form become expiresDay).
// Throws SimError(kErrInvalidParameter) for an impossible packed date.
SimEntry StoredEntry(uint32_t ctrl, uint32_t firmCode, uint32_t userCode, uint32_t data1,
                     uint32_t data2);

}  // namespace zyrt::sim
