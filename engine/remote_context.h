// Context file: what the boxes look like now, for the party that prepares remote programming.
//
// One record per box, multi-byte fields low byte first:
//
//   offset size field
//   0      1    head: bits 0-3 number of entries described, bit 4 record format version
//                (1 for a box of the newer generation, usAsicBuild != 0), bits 5-7 zero
//   1      1    the box's version (low byte)
//   2      1    low byte of the serial mask
//   3      4    serial number
//   7      2    low 16 bits of the programming counter
//   9      2    occupied-entry mask
//   11     7    entry items (an optional extension item, then the main item, per entry)
//
// A version-1 record continues with packed numbers: usAsicBuild; the extended-memory kind X
// (0 nothing follows, 1 no layout, 3 with layout); usExtMemSize; for X = 3 the eight area sizes;
// the number of pages P; P times a packed page identifier (page * 2 + 1 for protected) and the
// page's 32 data bytes.
#pragma once

#include <cstdint>
#include <span>

#include "engine/remote_file.h"
#include "runtime/records.h"

namespace zys {

class Box;

// An additional extended-memory page to put into a box's context record:
// fsCtrl bit 0 protected page, bits 1-2 area number (0 to 3), bit 3 skip when protected;
// iPage the page offset within the area (taken as unsigned 16-bit); abSignature is not used.
using ExtMemPageRequest = ZYXEXTMEMACCESS;

class RemoteContext : public RemoteFile {
  public:
    // Entry selection of AddBox that describes every entry.
    static constexpr std::uint32_t kAllEntries = 0x3FF;

    RemoteContext() = default;
    ~RemoteContext() override = default;

    // "00070000-0000-1100-8002-0000C06B5161}\r\nSpecification=MAVU-KEY Remote Programming
    // Context File".
    Text GetHeaderText() const override;

    // Builds the context record of slot `slot` from `box`, replacing whatever the slot held;
    // the record count grows to slot + 1 when it was smaller.
    //   selection: bit j (0 to 9) describes entry number j when the box holds it; 0 with a box
    //              without extended memory also leaves the extended-memory part out.
    //   requests:  additional extended-memory pages (version-1 records only); duplicates and
    //              pages that cannot be mapped or read are left out.
    // REQUIRES: PrepareRecords prepared more than `slot` slots (else zys::Exception 1000);
    //           `box` is attached and its data can be read.
    // Errors reading the box (zys::Exception, mvb::Exception 1204) leave AddBox; the slot
    // then holds no record.
    void AddBox(std::int32_t slot, Box& box, std::uint32_t selection,
                std::span<const ExtMemPageRequest> requests);

    // Writes every record with its comment line ("; 3 entries of MavuBox with Serial Number
    // 10-1234567:") through WriteRecord; with no_file only the memory text receives it. No
    // record: nothing is written and no file is created. A slot below the record count that
    // AddBox never filled raises zys::Exception 1000 ("Context record %1 was never filled")
    // before anything is written.
    void Write(bool no_file);

    // The comment line of a context record (without its CR LF). In no-header mode it is
    // preceded by the line "; MAVU-KEY Remote Programming Context Information" and CR LF.
    // REQUIRES: record holds at least 7 bytes.
    Text CommentOf(const std::vector<std::uint8_t>& record) const;
};

// The occupied-entry mask of a context record: bit j for each entry number j below the box's
// entry-slot count held by one of its first entry records, unless an entry of kind 0xD00 has
// that number.
std::uint16_t OccupiedEntryMask(Box& box);

// Appends the items of entry `entry` to `record`: an extension item (limit counter, expiration
// date or data extension) when flCtrl has any of 0x7000, then the main item; 7 bytes each.
void PutEntry(std::vector<std::uint8_t>& record, const ZYBBOXENTRY& entry);

}  // namespace zys
