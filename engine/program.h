// Box programming requests and the texts that describe programmed entries.
//
// A program request is handed to a box (Box::Execute), which sends it through its port to the
// runtime (Port::Program), applies it to the records it keeps (Box::ApplyToCache) and writes
// one line describing the change (Box::DescribeChange, Box::Report). After the last request,
// Box::Verify re-reads the box and reports every difference.
#pragma once

#include <cstdint>

#include "engine/exception.h"
#include "runtime/records.h"

namespace zys {

// Function codes of a program request.
enum FunctionCode : uint8_t {
    kClearEntry = 0x00,       // data: ZYBPROGRAM
    kProgramEntry = 0x10,     // program entry j anew; data: ZYBPROGRAM
    kAddExtension = 0x20,     // data: ZYBPROGRAM
    kReplaceData = 0x30,      // data: ZYBPROGRAM
    kModifyExtension = 0x40,  // data: ZYBPROGRAM
    kSetConfig = 0x80,        // data: ZYBBOXCONFIG (its ulConfig is used)
    kWriteExtMem = 0xB0,      // data: ZYBEXTMEM
};

// Bits of an entry's flCtrl.
inline constexpr uint32_t kEntryNumberMask = 0xF;
inline constexpr uint32_t kKindMask = 0xF00;
inline constexpr uint32_t kKindEntry = 0x100;
inline constexpr uint32_t kKindMaster = 0x200;
inline constexpr uint32_t kKindUserData = 0x300;
inline constexpr uint32_t kKindLocked = 0xD00;  // a slot that cannot be programmed
inline constexpr uint32_t kLimitCounter = 0x1000;
inline constexpr uint32_t kDayNumberDate = 0x2000;  // data extension; day-number expiry form
inline constexpr uint32_t kPackedDate = 0x4000;
inline constexpr uint32_t kExtensionBits = 0x7000;
inline constexpr uint32_t kCountingExtension = 0x20000;  // programming it counts
inline constexpr uint32_t kRelativeCounter = 0x100000;   // in a request only
inline constexpr uint32_t kCounterMask = 0xFFFFF;

// Size of the data of an entry request with a variant other than 0.
inline constexpr uint32_t kVariantDataSize = 96;

// One programming step.
// REQUIRES: for function codes 0x00 to 0x40, `data` points to a ZYBPROGRAM (variant 0) or to a
// 96-byte block that starts like one (other variants); for 0x80 to a ZYBBOXCONFIG; for 0xB0
// to a ZYBEXTMEM. Other function codes are sent without data; their `data` may be null, and
// when it is not it must point to a ZYBPROGRAM, whose entry number names the entry
// described. The caller owns the data and keeps it alive during the call.
struct ProgramRequest {
    uint8_t function = 0;
    uint8_t variant = 0;
    const void* data = nullptr;
};

// The entry image of an entry request (what entry j should become), or a record of zeros when
// the request carries none.
ZYBBOXENTRY GetEntryImage(const ProgramRequest& request);

// True for the function codes that carry an entry image (0x00, 0x10, 0x20, 0x30, 0x40).
bool IsEntryFunction(uint8_t function);

// Text of an expiration date in packed form (ulData1) with its days left (ulData2), e.g.
// "Fr:27Dec31/365", "Fr:27Dec31/---" after the date passed, "Fr27Dec31/1000" (no colon from
// 1000 days on). A day of the week above 6 shows as "??". An entry in the day-number form
// (0x2000, ulData2 0xFF, ulData1 0xFFFF0000 + day number) shows the date of its day number with
// the days left from today, or "day <number>" from 2100 on.
// Throws mvb::Exception 1313 when the packed date is not a calendar date.
Text ExpiryText(const ZYBBOXENTRY& entry);

}  // namespace zys
