/*
 * Turns the state of a box into a byte record, keeps one record per slot and writes the records
 * out with a comment line each. Slots must be prepared before AddBox is called, and AddBox must
 * have filled each slot below the record count before Write runs. AddBox assembles fixed fields,
 * entry items and, for the newer format, extended-memory pages in a local buffer that reaches the
 * slot at the very end. Write first checks the slots, then passes each record with the text from
 * CommentOf to WriteRecord.
 */
#include "engine/remote_context.h"

#include <array>
#include <set>
#include <utility>

#include "engine/box.h"
#include "engine/program.h"
#include "engine/remote_data.h"

namespace zys {

namespace {

constexpr std::uint32_t kFreeTextCode = 1000;

// Appends the low 16 bits, low byte first; higher bits are dropped, so 0x12345 gives 45 23.
void PutLe16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The low half goes first, so 0x12345678 is appended as 78 56 34 12.
void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    PutLe16(out, value);
    PutLe16(out, value >> 16);
}

Text Decimal(std::uint32_t value) {
    Text text;
    text.AppendNumber(value);
    return text;
}

// The 16-bit flags word and page offset of a page request, ordered as one 32-bit key.
std::uint32_t RequestKey(std::uint16_t flags, std::uint16_t offset) {
    // Flags take the upper half, so keys sort by flags and then by offset: flags 4 with offset 7
    // gives 0x00040007.
    return (static_cast<std::uint32_t>(flags) << 16) | offset;
}

}  // namespace

Text RemoteContext::GetHeaderText() const {
    return Text(kContextGuid) + "}\r\nSpecification=MAVU-KEY Remote Programming Context File";
}

std::uint16_t OccupiedEntryMask(Box& box) {
    const ZYBBOXDATA& data = box.GetData();
    const std::uint32_t slots = EntrySlots(box.GetBoxType());
    // Two masks are needed because a locked entry may come before or after another entry with the
    // same number. Subtracting `locked` at the end makes it win in either order.
    std::uint32_t held = 0;
    std::uint32_t locked = 0;
    for (std::uint32_t i = 0; i < slots && i < kZybMaxEntries; ++i) {
        const std::uint32_t ctrl = data.azybbxe[i].flCtrl;
        const std::uint32_t kind = ctrl & kKindMask;
        if (kind == 0) {
            continue;
        }
        const std::uint32_t j = ctrl & kEntryNumberMask;
        // No range check is needed here: a locked bit can only clear bits of the result.
        if (kind == kKindLocked) {
            locked |= 1u << j;
        } else if (j < slots) {
            held |= 1u << j;
        }
    }
    return static_cast<std::uint16_t>(held & ~locked);
}

void PutEntry(std::vector<std::uint8_t>& record, const ZYBBOXENTRY& entry) {
    const std::uint32_t ctrl = entry.flCtrl;
    const std::uint8_t j = static_cast<std::uint8_t>(ctrl & kEntryNumberMask);
    // Extension flags (bits 16 to 18) travel in bits 4 to 6 of the type byte.
    const std::uint8_t extension_flags = static_cast<std::uint8_t>(((ctrl >> 16) & 7) << 4);

    // The extension item must precede the main item of its entry. If several extension bits are
    // set, the limit counter wins over the packed date, and the last branch is reached with 0x2000
    // alone.
    if ((ctrl & kExtensionBits) != 0) {
        std::array<std::uint8_t, 7> item{};
        item[0] = j;
        if ((ctrl & kLimitCounter) != 0) {
            item[1] = 1;
            item[2] = static_cast<std::uint8_t>(entry.ulData1);
            item[3] = static_cast<std::uint8_t>(entry.ulData1 >> 8);
            item[4] = static_cast<std::uint8_t>(entry.ulData1 >> 16);
            item[5] = static_cast<std::uint8_t>(entry.ulData2);
        } else if ((ctrl & kPackedDate) != 0) {
            // The low bits give the type and the flags are added above them: with 0x4000 and
            // 0x20000 set, the byte is 0x04 + 0x20 = 0x24.
            item[1] = static_cast<std::uint8_t>(4 + extension_flags);
            // The packed date holds its three fields in bits 16 to 27, 8 to 15 and 0 to 7. Only
            // the low 16 bits of the resulting day number are stored.
            const std::uint32_t days = DaysSince1970(
                (entry.ulData1 >> 16) & 0xFFF, (entry.ulData1 >> 8) & 0xFF, entry.ulData1 & 0xFF);
            item[2] = static_cast<std::uint8_t>(days);
            item[3] = static_cast<std::uint8_t>(days >> 8);
        } else {
            item[1] = static_cast<std::uint8_t>(2 + extension_flags);
            item[2] = static_cast<std::uint8_t>(entry.ulData1);
            item[3] = static_cast<std::uint8_t>(entry.ulData1 >> 8);
            item[4] = static_cast<std::uint8_t>(entry.ulData1 >> 16);
            item[5] = static_cast<std::uint8_t>(entry.ulData1 >> 24);
            item[6] = static_cast<std::uint8_t>(entry.ulData2);
        }
        record.insert(record.end(), item.begin(), item.end());
    }

    // Starts as zeros, so bytes that a kind does not fill are sent as 0 and the item keeps its
    // length of 7.
    std::array<std::uint8_t, 7> item{};
    const std::uint32_t kind = ctrl & kKindMask;
    // The kind moves to the high four bits and the entry number to the low four: kind 0x300 with
    // number 2 gives 0x32.
    item[0] = static_cast<std::uint8_t>(((kind >> 8) << 4) + j);
    switch (kind) {
        case kKindEntry:
        case kKindMaster:
        case 0xE00:
        case 0xF00:
            // Both codes are cut to 24 bits, three bytes each.
            item[1] = static_cast<std::uint8_t>(entry.ulFirmCode);
            item[2] = static_cast<std::uint8_t>(entry.ulFirmCode >> 8);
            item[3] = static_cast<std::uint8_t>(entry.ulFirmCode >> 16);
            item[4] = static_cast<std::uint8_t>(entry.ulUserCode);
            item[5] = static_cast<std::uint8_t>(entry.ulUserCode >> 8);
            item[6] = static_cast<std::uint8_t>(entry.ulUserCode >> 16);
            break;
        case kKindUserData:
            item[2] = static_cast<std::uint8_t>(entry.ulData1);
            item[3] = static_cast<std::uint8_t>(entry.ulData1 >> 8);
            item[4] = static_cast<std::uint8_t>(entry.ulData1 >> 16);
            item[5] = static_cast<std::uint8_t>(entry.ulData1 >> 24);
            item[6] = static_cast<std::uint8_t>(entry.ulData2);
            break;
        // Other kinds, 0xD00 among them, send just the head byte followed by six zeros.
        default:
            break;
    }
    record.insert(record.end(), item.begin(), item.end());
}

void RemoteContext::AddBox(std::int32_t slot, Box& box, std::uint32_t selection,
                           std::span<const ExtMemPageRequest> requests) {
    if (slot < 0 || slot >= GetSlotCount()) {
        throw Exception(kFreeTextCode, "Context record slot %1 was not prepared",
                        Decimal(static_cast<std::uint32_t>(slot)), Text(), 0);
    }
    // Emptied before the box is read, so that an exception further down leaves a slot that Write
    // refuses instead of an outdated record.
    RecordSlot(slot).clear();

    const ZYBBOXCONFIG config = box.GetConfig();
    const std::uint16_t version = box.GetVersion();
    const ZYBSERIAL* serial = box.GetSerial();
    if (serial == nullptr) {
        box.Throw(kFreeTextCode, "MavuBox is not listed on its port", Text(), Text());
    }
    // Copied so that the later calls on the box do not depend on the pointer staying valid.
    const ZYBSERIAL listed = *serial;
    const std::uint16_t occupied = OccupiedEntryMask(box);
    const bool version1 = config.usAsicBuild != 0;

    std::vector<std::uint8_t> record;
    record.reserve(512);
    // The entry count starts at 0 and is raised in the loop below. At most ten entries are
    // counted, so it cannot run into the format bit: three entries turn 0x10 into 0x13.
    record.push_back(version1 ? 0x10 : 0x00);
    record.push_back(static_cast<std::uint8_t>(version));
    record.push_back(static_cast<std::uint8_t>(listed.usMask));
    PutLe32(record, listed.ulSerial);
    PutLe16(record, config.ulProgramCount);
    PutLe16(record, occupied);

    for (std::uint32_t j = 0; j < 10; ++j) {
        if ((selection & (1u << j)) == 0) {
            continue;
        }
        // A selected number the box does not hold is skipped and not counted. The count is of
        // entries, not items: one with an extension adds 14 bytes but counts once.
        if (const ZYBBOXENTRY* entry = box.FindEntry(j)) {
            PutEntry(record, *entry);
            ++record[0];
        }
    }

    if (version1) {
        PutPackedNumber(record, config.usAsicBuild);
        std::uint32_t kind = 0;
        // A nonzero selection gives at least kind 1 even when the memory size is 0; kind 0 needs
        // both to be 0.
        if (config.usExtMemSize != 0 || selection != 0) {
            kind = box.GetExtMemLayout().valid != 0 ? 3 : 1;
        }
        PutPackedNumber(record, kind);
        if (kind != 0) {
            PutPackedNumber(record, config.usExtMemSize);
            // The set removes repeated keys, such as a request for an area's first page that is
            // already included, and fixes the page order.
            std::set<std::uint32_t> keys;
            if (kind == 3) {
                const ExtMemLayout layout = box.GetExtMemLayout();
                for (std::uint16_t area = 0; area < 8; ++area) {
                    PutPackedNumber(record, layout.size[area]);
                    // The first page of user areas 0 to 2.
                    if (area < 3 && layout.size[area] != 0) {
                        // The area number sits in bits 1 and 2 with the protected bit clear, so
                        // area 2 gives flags 4 and key 0x00040000.
                        keys.insert(RequestKey(static_cast<std::uint16_t>(area * 2), 0));
                    }
                }
            }
            for (const ExtMemPageRequest& request : requests) {
                keys.insert(RequestKey(request.fsCtrl, static_cast<std::uint16_t>(request.iPage)));
            }

            // Pages are collected first because their number precedes them in the record and is
            // known only after the reads.
            std::vector<std::pair<std::uint32_t, std::array<std::uint8_t, 32>>> pages;
            for (const std::uint32_t key : keys) {
                const std::uint32_t flags = key >> 16;
                const std::uint32_t offset = key & 0xFFFF;
                const std::uint32_t area = (flags >> 1) & 3;
                const bool is_protected = (flags & 1) != 0;
                if (is_protected && (flags & 8) != 0) {
                    continue;
                }
                try {
                    std::uint32_t count = 0;
                    const std::int32_t page = box.MapExtMemPage(offset, area, is_protected, count);
                    if (page < 0) {
                        continue;
                    }
                    std::array<std::uint8_t, 32> bytes{};
                    box.ReadExtMemPage(page, bytes, is_protected, nullptr);
                    // The identifier is built from the mapped page, not the requested offset:
                    // mapped page 12 gives 24, or 25 when protected.
                    pages.emplace_back(
                        static_cast<std::uint32_t>(page) * 2 + (is_protected ? 1 : 0), bytes);
                } catch (const mvb::Exception&) {
                    // A page that cannot be mapped or read is left out.
                }
            }
            PutPackedNumber(record, static_cast<std::uint32_t>(pages.size()));
            for (const auto& [identifier, bytes] : pages) {
                PutPackedNumber(record, identifier);
                record.insert(record.end(), bytes.begin(), bytes.end());
            }
        }
    }

    // Stored only once complete, so a partly built record never reaches the slot.
    RecordSlot(slot) = std::move(record);
    // The count only grows here. Filling slot 4 first makes it 5, and slots 0 to 3 must then be
    // filled before Write.
    if (slot >= GetRecordCount()) {
        SetRecordCount(slot + 1);
    }
}

Text RemoteContext::CommentOf(const std::vector<std::uint8_t>& record) const {
    Text comment;
    if ((GetMode() & kModeNoHeader) != 0) {
        comment += "; MAVU-KEY Remote Programming Context Information\r\n";
    }
    // The mask drops the format bit, so a head byte of 0x13 reads as 3 entries.
    const std::uint32_t entries = record[0] & 0x0F;
    // Reverses PutLe32: the bytes 87 D6 12 00 give 1234567.
    const std::uint32_t serial = static_cast<std::uint32_t>(record[3]) |
                                 (static_cast<std::uint32_t>(record[4]) << 8) |
                                 (static_cast<std::uint32_t>(record[5]) << 16) |
                                 (static_cast<std::uint32_t>(record[6]) << 24);
    comment += "; ";
    comment.AppendNumber(entries);
    comment += entries == 1 ? " entry" : " entries";
    comment += " of MavuBox with Serial Number ";
    comment.AppendNumber(record[2]);
    comment += "-";
    comment.AppendNumber(serial);
    comment += ":";
    return comment;
}

void RemoteContext::Write(bool no_file) {
    SetHeaderPending();
    const std::int32_t count = GetRecordCount();
    if (count < 1) {
        return;
    }
    // Every record is checked before the first is written, so that a refused writing leaves
    // the file as it was.
    for (std::int32_t i = 0; i < count; ++i) {
        // The fixed fields take 1 + 1 + 1 + 4 + 2 + 2 = 11 bytes, so a shorter record is unfilled.
        // The slot count is tested first to keep RecordSlot within the prepared slots.
        if (i >= GetSlotCount() || RecordSlot(i).size() < 11) {
            throw Exception(kFreeTextCode, "Context record %1 of %2 was never filled",
                            Decimal(static_cast<std::uint32_t>(i) + 1),
                            Decimal(static_cast<std::uint32_t>(count)), 0);
        }
    }
    for (std::int32_t i = 0; i < count; ++i) {
        WriteRecord(i, CommentOf(RecordSlot(i)), no_file);
    }
}

}  // namespace zys
