#include "engine/remote_update.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/exception.h"
#include "base/hex_text.h"
#include "engine/box.h"
#include "engine/program.h"
#include "engine/remote_data.h"
#include "engine/update_commands.h"

namespace zys {

namespace {

constexpr std::int64_t kCorrupt = 1031;  // "file is corrupt%1"
constexpr std::int64_t kCounterMismatch = 2205;
constexpr std::uint32_t kCheckByteMismatch = 2206;
constexpr std::uint32_t kCounterOutOfRange = 1233;
constexpr std::size_t kSectionHead = 8;
constexpr std::size_t kSignatureSize = kUpdateSignatureSize;
constexpr std::size_t kPageSize = kUpdatePageSize;

// The catalogue detail of an unknown command code.
constexpr const char* kUnknownCommand = ": unknown Remote Programming Update Command";

std::string Decimal(std::uint64_t value) {
    return std::to_string(value);
}

std::string Hex2(std::uint32_t value) {
    return mvb::HexNumber(value & 0xFF, 2);
}

// The Le readers assemble values byte by byte, so the data needs no alignment and the host's byte
// order does not matter. They check no length: the caller must know that the bytes exist. For
// example, 34 12 gives 0x1234.
std::uint32_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}

std::uint32_t Le24(const std::uint8_t* p) {
    return Le16(p) | (static_cast<std::uint32_t>(p[2]) << 16);
}

std::uint32_t Le32(const std::uint8_t* p) {
    return Le24(p) | (static_cast<std::uint32_t>(p[3]) << 24);
}

[[noreturn]] void ThrowCorrupt(const std::string& detail) {
    throw mvb::Exception(kCorrupt, detail);
}

// Messages count sections from 1, so index 0 is "update section 1".
std::string SectionName(std::int32_t index) {
    return "update section " + Decimal(static_cast<std::uint64_t>(index) + 1);
}

// Raises 1031 for a section too short to hold its head.
void CheckHead(const std::vector<std::uint8_t>& section, std::int32_t index) {
    if (section.empty()) {
        ThrowCorrupt(": " + SectionName(index) + " is empty");
    }
    if (section.size() < kSectionHead) {
        ThrowCorrupt(": " + SectionName(index) + " holds " + Decimal(section.size()) +
                     " bytes, less than its 8-byte head");
    }
}

// Serial number and mask byte of a section as one key of the section index.
std::uint64_t SectionKey(std::uint32_t serial, std::uint32_t mask) {
    // The mask takes the low 8 bits and the serial number the 32 bits above: serial 0x1234 with
    // mask 0x05 gives 0x123405. A mask above 255 would be cut down to another section's key, so
    // FindSection excludes it beforehand.
    return (static_cast<std::uint64_t>(serial) << 8) | (mask & 0xFF);
}

// Fixed lengths of the commands, by code (high four bits); 0 for 0xD0 (variable) and for the
// unknown codes 0xE0 and 0xF0.
constexpr std::array<std::size_t, 16> kCommandLength = [] {
    std::array<std::size_t, 16> lengths{};
    for (const UpdateCommand& command : kUpdateCommands) {
        lengths[command.code >> 4] = UpdateCommandLength(command);
    }
    return lengths;
}();

// Place of one command within its section. The length includes the command byte itself, so offset
// plus length is where the next command starts.
struct Command {
    std::size_t offset;
    std::size_t length;
};

// Checks section `index` whole and returns where its commands lie. Raises 1031 for anything
// that would make a command read past the section or that has no meaning.
std::vector<Command> PlanSection(const std::vector<std::uint8_t>& section, std::int32_t index) {
    const std::size_t size = section.size();
    CheckHead(section, index);
    const std::uint8_t head = section[0];
    // The low four bits store the count less one, giving 1 to 16.
    std::uint64_t count = (head & 0x0F) + 1u;
    std::size_t offset = kSectionHead;
    // With format 1 in bits 4 and 5, a count of 16 is an escape: the real count follows the head
    // as a packed number and the commands start after it. In other formats 16 means sixteen
    // commands.
    if (((head >> 4) & 3) == 1 && count == 16) {
        std::uint32_t packed = 0;
        const std::size_t used = GetPackedNumber(ByteSpan(section).subspan(offset), packed);
        if (used == 0) {
            ThrowCorrupt(": the command count of " + SectionName(index) +
                         " runs past the end of the section");
        }
        offset += used;
        count = packed;
    }

    std::vector<Command> commands;
    // A huge packed count does no harm: nothing is reserved for it, and each accepted command uses
    // at least one byte, so the loop ends at the section's end at the latest.
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::string command_name = "command " + Decimal(k + 1) + " of " + SectionName(index);
        if (offset >= size) {
            ThrowCorrupt(": " + SectionName(index) + " ends after " + Decimal(k) + " of its " +
                         Decimal(count) + " commands");
        }
        const std::uint8_t byte = section[offset];
        const std::uint32_t code = byte & 0xF0;
        std::size_t length = kCommandLength[code >> 4];
        // These codes have table length 0; letting them pass would leave the offset where it is.
        if (code == 0xE0 || code == 0xF0) {
            ThrowCorrupt(kUnknownCommand);
        }
        if (code == 0xD0) {
            const std::uint32_t kind = byte & 0x0F;
            if (kind > 1) {
                ThrowCorrupt(": " + command_name + " (" + Hex2(byte) +
                             ") names an unknown page kind");
            }
            std::uint32_t page = 0;
            const std::size_t used = GetPackedNumber(ByteSpan(section).subspan(offset + 1), page);
            if (used == 0) {
                ThrowCorrupt(": " + command_name + " (" + Hex2(byte) +
                             ") runs past the end of the section");
            }
            // Command byte, page number, signature for kind 1 only, then the page data. With a
            // one-byte page number that makes 34 bytes for kind 0 and 42 for kind 1.
            length = 1 + used + (kind == 1 ? kSignatureSize : 0) + kPageSize;
        }
        // The offset is below the size here, so the subtraction cannot wrap.
        if (length > size - offset) {
            ThrowCorrupt(": " + command_name + " (" + Hex2(byte) +
                         ") runs past the end of the section");
        }
        commands.push_back({offset, length});
        offset += length;
    }
    return commands;
}

void CopySignature(ZYBPROGRAM& program, const std::uint8_t* signature) {
    std::memcpy(program.abSignature, signature, kSignatureSize);
}

// Check byte of 0x90 and 0xA0: the low byte of the entry copy's ulData2.
void CheckByte(Box& box, const ZYBBOXENTRY& copy, std::uint32_t j, std::uint8_t check) {
    // An entry the box does not have is an all-zero copy apart from its number, so only a check
    // byte of 0 passes for it.
    if ((copy.ulData2 & 0xFF) != check) {
        box.Throw(kCheckByteMismatch, Decimal(j + 1), Text(1, static_cast<char>(check)),
                  Decimal(copy.ulData2));
    }
}

// Builds and executes the entry request of the command at `c`, whose length PlanSection
// checked.
void ExecuteEntryCommand(Box& box, const std::uint8_t* c) {
    const std::uint32_t code = c[0] & 0xF0;
    const std::uint32_t j = c[0] & 0x0F;
    const UpdateCommand* command = FindUpdateCommand(c[0]);
    if (command == nullptr) {
        // PlanSection let no other code through.
        ThrowCorrupt(kUnknownCommand);
    }
    const UpdateArguments a = ReadUpdateArguments(*command, c);

    ZYBPROGRAM program{};
    program.flCtrl = box.GetBoxType() + 0x100;
    if (const ZYBBOXENTRY* entry = box.FindEntry(j)) {
        program.zybbxe = *entry;
    } else {
        program.zybbxe.flCtrl = j;
    }
    ZYBBOXENTRY& copy = program.zybbxe;
    std::uint8_t function = kClearEntry;
    if (a.signature != nullptr) {
        CopySignature(program, a.signature);
    }

    switch (code) {
        case 0x00:
        case 0x10:
            break;
        case 0x20:
        case 0x30:
            copy.flCtrl |= code == 0x20 ? kKindEntry : kKindMaster;
            copy.ulFirmCode = a.firm_code;
            copy.ulUserCode = a.user_code;
            function = kProgramEntry;
            break;
        case 0x40:
            copy.flCtrl |= kKindUserData;
            copy.ulData1 = a.data1;
            copy.ulData2 = a.data2;
            function = kProgramEntry;
            break;
        case 0x50:
            copy.flCtrl |= kDayNumberDate | (a.flags << 12);
            copy.ulData1 = a.data1;
            copy.ulData2 = a.data2;
            function = kAddExtension;
            break;
        case 0x60:
            copy.flCtrl |= kLimitCounter;
            copy.ulData1 = a.counter;
            function = kAddExtension;
            break;
        case 0x70:
            copy.ulData1 = a.data1;
            copy.ulData2 = a.data2;
            function = kReplaceData;
            break;
        case 0x80:
            copy.ulData1 = a.data1;
            copy.ulData2 = a.data2;
            function = kModifyExtension;
            break;
        case 0x90:
            CheckByte(box, copy, j, static_cast<std::uint8_t>(a.check));
            copy.ulData1 = a.counter;
            function = kModifyExtension;
            break;
        case 0xA0: {
            CheckByte(box, copy, j, static_cast<std::uint8_t>(a.check));
            const std::uint32_t value = copy.ulData1 + a.change;
            if (value > kCounterMask) {
                box.Throw(kCounterOutOfRange, std::to_string(static_cast<std::int32_t>(value)),
                          Text(), Text());
            }
            if (box.GetBoxType() < 4) {
                copy.ulData1 = value;
            } else {
                // Newer boxes take the change itself, marked as relative.
                copy.ulData1 = a.change;
                copy.flCtrl |= kRelativeCounter;
            }
            function = kModifyExtension;
            break;
        }
        case 0xB0:
        case 0xC0:
            if (code == 0xB0) {
                copy.flCtrl |= kDayNumberDate | (a.flags << 12);
                function = kAddExtension;
            } else {
                copy.flCtrl = (copy.flCtrl & ~kPackedDate) | kDayNumberDate;
                function = kModifyExtension;
            }
            copy.ulData1 = 0xFFFF0000u + a.day;
            copy.ulData2 = 0xFF;
            DaysToPackedDate(copy);
            break;
        default:
            ThrowCorrupt(kUnknownCommand);
    }

    box.Execute(ProgramRequest{function, 0, &program});
}

// Builds and executes the extended-memory page command `command` (0xD0 user, 0xD1
// protected), whose length PlanSection checked.
void ExecutePageCommand(Box& box, ByteSpan command) {
    const std::uint8_t* c = command.data();
    const bool is_protected = (c[0] & 0x0F) == 1;
    std::uint32_t page_number = 0;
    std::size_t offset = 1;
    // The result needs no test for 0, because PlanSection already read this same number
    // successfully.
    offset += GetPackedNumber(command.subspan(1), page_number);

    ZYBEXTMEM page{};
    page.fsCtrl = is_protected ? kZybExtMemProtected : 0;
    page.iPage = static_cast<std::int16_t>(static_cast<std::uint16_t>(page_number));
    if (is_protected) {
        std::memcpy(page.abSignature, c + offset, kSignatureSize);
        offset += kSignatureSize;
    }
    std::memcpy(page.abData, c + offset, kPageSize);
    box.Execute(ProgramRequest{kWriteExtMem, 0, &page});
}

}  // namespace

Text RemoteUpdate::GetHeaderText() const {
    return Text(kUpdateGuid) + "}\r\nSpecification=MAVU-KEY Remote Programming Update File";
}

// Only the head is checked while reading, which is what the index and the counter test rely on.
// The commands are checked later, when the section is executed.
void RemoteUpdate::CheckReadRecord(int kind, std::int32_t index,
                                   const std::vector<std::uint8_t>& record) const {
    if (kind == kKindUpdate) {
        CheckHead(record, index);
    }
}

// Returns the slot that holds the key or, if there is none, the free slot where it belongs. Needs
// a table made by BuildIndex: its size is a power of two and at least half of it is free, so the
// probing ends.
std::size_t RemoteUpdate::SlotOf(std::uint64_t key) const {
    // Fibonacci hashing: the high bits of the product spread serial numbers that differ only
    // in their low bits.
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - slot_bits_));
    while (slots_[slot].first >= 0 && slots_[slot].key != key) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

void RemoteUpdate::BuildIndex() {
    const std::int32_t count = std::max(GetRecordCount(), 0);
    // At least 16 slots and at least twice the number of records: 10 records need 20, so 5 bits
    // and 32 slots are used.
    slot_bits_ = 4;
    while ((std::size_t{1} << slot_bits_) < 2 * static_cast<std::size_t>(count)) {
        ++slot_bits_;
    }
    slots_.assign(std::size_t{1} << slot_bits_, IndexSlot{});
    next_same_.assign(static_cast<std::size_t>(count), -1);
    short_sections_.clear();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::vector<std::uint8_t>& section = GetRecord(i);
        if (section.size() < kSectionHead) {
            // Indices are added in ascending order, which the binary search in FindSection depends
            // on.
            short_sections_.push_back(i);
            continue;
        }
        const std::uint64_t key = SectionKey(Le32(section.data() + 2), section[1]);
        IndexSlot& slot = slots_[SlotOf(key)];
        if (slot.first < 0) {
            slot = {key, i, i};
        } else {
            // Sections with equal keys form a chain in ascending order. For sections 2, 5 and 7
            // the slot holds first 2 and last 7, and the links run 2 to 5 to 7, ending in -1.
            next_same_[static_cast<std::size_t>(slot.last)] = i;
            slot.last = i;
        }
    }
    // Set last, so that an index left incomplete by an exception is not taken for current.
    indexed_version_ = GetRecordsVersion();
    indexed_ = true;
}

// Follows the chain of the key to its first section not before `from`; with sections 2, 5 and 7
// and `from` 3 the result is 5. A negative result means none.
std::int32_t RemoteUpdate::FirstSectionOf(std::uint64_t key, std::int32_t from) const {
    std::int32_t section = slots_[SlotOf(key)].first;
    while (section >= 0 && section < from) {
        section = next_same_[static_cast<std::size_t>(section)];
    }
    return section;
}

// Returns the index of the section that fits the box now, or -1 if the box has no serial number or
// no section fits. A negative start searches from the first section.
std::int32_t RemoteUpdate::FindSection(Box& box, std::int32_t start, bool check_counter) {
    const ZYBSERIAL* listed = box.GetSerial();
    if (listed == nullptr) {
        return -1;
    }
    const ZYBSERIAL serial = *listed;
    const std::uint32_t program_count = box.GetConfig().ulProgramCount;
    if (!indexed_ || indexed_version_ != GetRecordsVersion()) {
        BuildIndex();
    }
    const std::int32_t from = start < 0 ? 0 : start;

    // The first matching section from `from` on; a mask above 255 matches none.
    const std::int32_t match =
        serial.usMask <= 0xFF ? FirstSectionOf(SectionKey(serial.ulSerial, serial.usMask), from)
                              : -1;
    // A short section that a scan from `from` would meet before the match stops it.
    const auto short_section =
        std::lower_bound(short_sections_.begin(), short_sections_.end(), from);
    // With a match at 6 and a short section at 4, a search from 0 raises 1031 for section 4, while
    // a search from 5 returns the match if its counter agrees.
    if (short_section != short_sections_.end() && (match < 0 || *short_section < match)) {
        CheckHead(GetRecord(*short_section), *short_section);
    }
    if (match < 0) {
        return -1;
    }

    const std::uint32_t counter = Le16(GetRecord(match).data() + 6);
    if (counter == program_count) {
        return match;
    }
    // Later sections for the box are not considered.
    if (check_counter) {
        // Callers that want the reason get both counters in the error; the others get -1, as if no
        // section existed.
        throw mvb::Exception(kCounterMismatch, Decimal(counter), Decimal(program_count));
    }
    return -1;
}

// The whole section is planned before the first request, so a malformed one programs nothing. An
// error during execution leaves the earlier commands done. Whether the section belongs to the box
// is not tested here; that is FindSection's part. Failure shows only as an exception, never as
// false.
bool RemoteUpdate::ExecuteSection(std::int32_t index, Box& box) {
    // Programming the box reaches the runtime and the box's records, never these records.
    const std::vector<std::uint8_t>& section = GetRecord(index);
    const std::vector<Command> commands = PlanSection(section, index);
    for (const Command& command : commands) {
        const ByteSpan bytes = ByteSpan(section).subspan(command.offset, command.length);
        if ((bytes[0] & 0xF0) == 0xD0) {
            ExecutePageCommand(box, bytes);
        } else {
            ExecuteEntryCommand(box, bytes.data());
        }
    }
    return true;
}

}  // namespace zys
