#pragma once

// The records of control files as JSON, both ways: a context record or an update section is
// decoded field by field (mavukey decode), and update sections are built from the same JSON
// form (mavukey update build), so that a decoded update file can be edited and built again.
//
// Entry numbers count from 1, as the engine's change lines ("Entry 4 ... modified") and the
// simulator's listing show them: entry 1 is the box's slot 0; an update command may name
// entries 1 to 16 (the four bits of its command byte). Dates are "YYYY-MM-DD"; signatures and
// page data hexadecimal.
//
// Update commands, by "op" (the command code in brackets) and their fields, as the engine's
// table of update commands (engine/update_commands.h) names and orders them:
//   clear [0x00]                 entry, signature
//   clear-unsigned [0x10]        entry
//   entry [0x20]                 entry, firm_code, user_code, signature
//   master-entry [0x30]          entry, firm_code, user_code, signature
//   user-data [0x40]             entry, data1, data2
//   add-data [0x50]              entry, data1, data2, signature, flags
//   add-limit-counter [0x60]     entry, counter, signature
//   replace-data [0x70]          entry, data1, data2
//   modify-data [0x80]           entry, data1, data2, signature
//   set-limit-counter [0x90]     entry, counter, signature, check
//   change-limit-counter [0xA0]  entry, change (signed), signature, check
//   add-expiry [0xB0]            entry, expires (or day), signature, flags
//   modify-expiry [0xC0]         entry, expires (or day), signature
//   page [0xD0]                  page, protected, signature (protected pages only), data
// firm_code, user_code and counter are 24-bit; data1 32-bit; data2, flags and check one byte
// (check may also be given as a one-character string); a missing signature is eight zero
// bytes.
//
// A section: serial, mask, counter, commands, and format_version (0 or 1; 1 when the count
// needs a packed number). The decoder adds fields only where a section departs from what the
// builder writes by default, so that every section that decodes builds back byte for byte:
// packed_count (a version-1 count of 1 to 15 given as a packed number), count_bytes and
// page_bytes (a packed number written longer than its shortest form, in hexadecimal),
// trailing_data (bytes after the last command).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mavukey {

// A record that does not decode, or a specification that does not build: the message names
// the place ("section 2, command 3: ...").
class RecordError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The fields of a context record. Throws RecordError (with what was decoded so far lost)
// when the record ends early or holds something no writer produces.
nlohmann::ordered_json DecodeContextRecord(const std::vector<std::uint8_t>& record);

// The fields of an update section, its commands in order.
nlohmann::ordered_json DecodeUpdateSection(const std::vector<std::uint8_t>& section);

// Human-readable lines of a decoded record (either kind), indented by two blanks.
std::vector<std::string> DescribeRecord(const nlohmann::ordered_json& record);

// The bytes of the update section described by `section` (the JSON form above, as
// DecodeUpdateSection gives it: serial, mask, counter, optional version, commands). `where`
// names the section in error messages; first_entry is the number of the box's first entry in
// the update JSON (1; 0 in the older form). Throws RecordError.
std::vector<std::uint8_t> BuildUpdateSection(const nlohmann::ordered_json& section,
                                             const std::string& where, int first_entry = 1);

// The sections of an update spec (the text of a JSON file: {"sections": [...]}, the output of
// "decode --json", or a bare array of sections), and notes for the user about how it was read
// (an older form). Throws RecordError naming the place ("section 2, command 3: ...", or "not
// JSON: line 1, column 2: ...").
struct UpdateSpec {
    std::vector<std::vector<std::uint8_t>> sections;
    std::vector<std::string> notes;
};
UpdateSpec ReadUpdateSpec(std::string_view text);

// The records of the control file `file` read as a context file (kind 0) or an update file
// (kind 0x80), as the engine reads them; none when its header names the other kind. Throws
// the engine's exceptions for a file that cannot be read or holds a corrupt block.
std::vector<std::vector<std::uint8_t>> ReadControlRecords(const std::string& file, int kind);

}  // namespace mavukey
