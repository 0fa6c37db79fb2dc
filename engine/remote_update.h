// Update file: programming orders prepared for a set of boxes, one section (record) per box.
//
// Section, multi-byte fields low byte first:
//
//   offset size field
//   0      1    head: bit 7 set (update information); bits 4-5 format version (0 or 1);
//                bits 0-3 number of commands - 1
//   1      1    serial mask (matches the box's usMask; masks above 255 never match)
//   2      4    serial number
//   6      2    programming counter the box must have
//   8      ...  commands; in a version-1 section whose bits 0-3 are 15, a packed number giving
//                the number of commands comes first
//
// Each command byte holds the command code in its high four bits and the entry number (for
// 0xD0 the page kind: 0 user, 1 protected) in its low four bits; the command's fields follow.
// Every command but 0xD0 becomes a ZYBPROGRAM request on a copy of the box's current entry;
// 0xD0 writes an extended-memory page. Commands run strictly in file order.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/remote_file.h"

namespace zys {

class Box;

class RemoteUpdate : public RemoteFile {
  public:
    RemoteUpdate() = default;
    ~RemoteUpdate() override = default;

    // "00070001-0000-1100-8002-0000C06B5161}\r\nSpecification=MAVU-KEY Remote Programming
    // Update File".
    Text GetHeaderText() const override;

    // Index of the first section from `start` on whose serial number and mask match the box's
    // serial record, when its counter equals the box's programming counter; -1 when no
    // section matches. Only the first matching section is considered: when its counter
    // differs, check_counter raises mvb::Exception 2205 (argument 1 the section's counter,
    // argument 2 the box's, both decimal) and otherwise -1 is returned.
    // A section shorter than its 8-byte head before that section raises mvb::Exception 1031
    // (a file read so is refused by Read; sections set by a derived class may hold one).
    // Errors reading the box (zys::Exception) pass through.
    // The search goes through an index of the sections by serial number and mask, built on
    // the first search after the records changed, so that a search costs the same however
    // many sections the file holds.
    std::int32_t FindSection(Box& box, std::int32_t start, bool check_counter);

    // Programs `box` with the commands of section `index`, in order, through Box::Execute.
    // The whole section is checked first: a section shorter than its head, a command that
    // runs past the end of the section, an unknown command code (0xE0, 0xF0) or a page
    // command with a page kind other than 0 and 1 raises mvb::Exception 1031 with a detail
    // naming the problem, before any command runs. Errors of a command (2206 check byte,
    // 1233 counter out of range, refusals of the box) leave the commands before it executed.
    // Returns true when every command was handed to the box.
    // REQUIRES: 0 <= index < GetRecordCount() (else zys::Exception 1000).
    bool ExecuteSection(std::int32_t index, Box& box);

  protected:
    // Reading an update file (kKindUpdate): a section shorter than its 8-byte head (also an
    // empty record) raises mvb::Exception 1031 naming the section, so that Read refuses the
    // whole file before any box is searched for or programmed.
    void CheckReadRecord(int kind, std::int32_t index,
                         const std::vector<std::uint8_t>& record) const override;

  private:
    // A slot of the section index: a section's serial number and mask as one key, the first
    // and the last section that hold them; first < 0 marks an empty slot.
    struct IndexSlot {
        std::uint64_t key = 0;
        std::int32_t first = -1;
        std::int32_t last = -1;
    };
    void BuildIndex();
    // The first section from `from` on whose serial number and mask give `key`, or -1.
    std::int32_t FirstSectionOf(std::uint64_t key, std::int32_t from) const;
    std::size_t SlotOf(std::uint64_t key) const;

    // Open addressing with linear probing, at most half full: a search looks at one slot or
    // a few neighbours, however many sections the file holds.
    std::vector<IndexSlot> slots_;
    unsigned slot_bits_ = 0;
    // For each section the next one with the same serial number and mask, -1 after the last.
    std::vector<std::int32_t> next_same_;
    // Places of the sections shorter than their head, ascending.
    std::vector<std::int32_t> short_sections_;
    // GetRecordsVersion when the index was built; none before the first search.
    std::uint64_t indexed_version_ = 0;
    bool indexed_ = false;
};

}  // namespace zys
