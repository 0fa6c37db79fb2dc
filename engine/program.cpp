// Box programming: Execute, the port's Program, ApplyToCache, DescribeChange, Report and
// Verify, and the texts of expiration dates.
#include "engine/program.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "base/date_time.h"
#include "base/hex_text.h"
#include "engine/box.h"
#include "engine/port.h"
#include "runtime/entry_kinds.h"
#include "runtime/runtime.h"

namespace zys {

namespace {

// ORed into the function code of each ZybProgram2 call in Port::Program. Its bit 0x08 says that
// the port is named by number, so it has to stay in step with the ZybPortNumberArg argument passed
// there.
constexpr uint32_t kProgramOption = 0x108;
constexpr const char* kVerifyError = "MavuBox programming verify error: ";

// The number counts from 0 and indexes the mask bits and lookups; report texts add 1, so number 2
// is shown as entry 3.
uint32_t EntryNumber(const ZYBBOXENTRY& entry) {
    return entry.flCtrl & kEntryNumberMask;
}

std::string Hex(uint32_t value) {
    return mvb::HexDigits(value);
}

std::string Dec(uint32_t value) {
    return std::to_string(value);
}

// The short date form "27Dec31" of a packed date (two-digit year, month, two-digit day).
// Throws mvb::Exception 1313 for a date that is not a calendar date.
std::string FormatShortDate(const CalendarDate& date) {
    mvb::SystemTime time;
    time.year = static_cast<uint16_t>(date.year);
    time.month = static_cast<uint16_t>(date.month);
    time.dayOfWeek = static_cast<uint16_t>(date.day_of_week);
    time.day = static_cast<uint16_t>(date.day);
    return mvb::DateTime(time, mvb::kBiasUnknown).FormatShort(false);
}

// The change lines name the kinds an entry is programmed as; any other is "Unknown entry".
const char* KindName(uint32_t ctrl) {
    switch (ctrl & kKindMask) {
        case kKindEntry:
        case kKindMaster:
        case kKindUserData:
            return zyrt::FindEntryKind(ctrl)->displayName;
        default:
            return "Unknown entry";
    }
}

// "<data2>-<data1>", the form of user data and data extensions.
std::string DataText(const ZYBBOXENTRY& entry) {
    return Dec(entry.ulData2) + "-" + Dec(entry.ulData1);
}

// The request's record of type T (zeros when the request carries no data).
template <typename T>
T RecordOf(const ProgramRequest& request) {
    // Copied bytewise because request.data is an untyped pointer. The caller must pick the T that
    // fits the request's function, since sizeof(T) bytes are read from it without a length check.
    T record{};
    if (request.data != nullptr) {
        std::memcpy(&record, request.data, sizeof(record));
    }
    return record;
}

}  // namespace

// These are the functions whose data is a program record with an entry image in it. Port::Program
// copies and adapts that data for the box, while configuration and memory page data goes to the
// runtime as it is.
bool IsEntryFunction(uint8_t function) {
    return function == kClearEntry || function == kProgramEntry || function == kAddExtension ||
           function == kReplaceData || function == kModifyExtension;
}

// Gives an all-zero image, and so entry number 0, for requests without an entry or without data.
// Execute calls this before Port::Program has checked the data pointer, so null must be harmless
// here.
ZYBBOXENTRY GetEntryImage(const ProgramRequest& request) {
    ZYBBOXENTRY image{};
    if (request.function != kSetConfig && request.function != kWriteExtMem &&
        request.data != nullptr) {
        std::memcpy(&image,
                    static_cast<const uint8_t*>(request.data) + offsetof(ZYBPROGRAM, zybbxe),
                    sizeof(image));
    }
    return image;
}

namespace {

// The day-number form of an expiration date: 0x2000 without 0x4000, ulData2 0xFF and
// ulData1 0xFFFF0000 + day number.
bool IsDayNumberForm(const ZYBBOXENTRY& entry) {
    // Flag and filler bits must all match; a record with the packed bit set is never taken as a
    // day number, whatever its data holds. For example, ulData1 0xFFFF6270 with 0xFF in the low
    // byte of ulData2 means day 0x6270, or 25200.
    return (entry.flCtrl & (kDayNumberDate | kPackedDate)) == kDayNumberDate &&
           (entry.ulData1 >> 16) == 0xFFFF && (entry.ulData2 & 0xFF) == 0xFF;
}

// An expiration date in either form.
bool IsExpiryDate(const ZYBBOXENTRY& entry) {
    return (entry.flCtrl & kPackedDate) != 0 || IsDayNumberForm(entry);
}

}  // namespace

// Joins weekday, optional colon, short date and days left. Weekday 5, 31 December 2027 and 12 days
// left give "Fr:27Dec31/12"; with 1000 days left the colon goes and the text is "Fr27Dec31/1000".
// A packed date that is not a calendar date raises from FormatShortDate.
Text ExpiryText(const ZYBBOXENTRY& entry) {
    static constexpr char kWeekdays[] = "SuMoTuWeThFrSa";
    ZYBBOXENTRY shown = entry;
    if (IsDayNumberForm(entry)) {
        // The day-number form (boxes report dates from 2070 so) holds no packed date: its day
        // number gives the date and the days left. Read as a packed date it would raise, after
        // the box took the new date.
        const uint32_t days = entry.ulData1 & 0xFFFF;
        const std::optional<CalendarDate> date = DaysToDate(days);
        // A day number without a calendar date still yields a text, such as "day 25200", instead
        // of an exception.
        if (!date) {
            return "day " + Dec(days);
        }
        // Only the local copy is turned into the packed form, so the code below handles both forms
        // alike and the caller's record stays as it was.
        shown.ulData1 = PackDate(*date);
        DaysLeft(shown);
    }
    const CalendarDate date = UnpackDate(shown.ulData1);
    const uint32_t left = shown.ulData2 & 0xFFFF;
    Text text;
    if (date.day_of_week <= 6) {
        text.append(kWeekdays + 2 * date.day_of_week, 2);
    } else {
        text += "??";
    }
    // 0xFFFF stands for an unknown number of days: it gets the colon like a count up to 999, and
    // is printed as "---" below.
    if (left == 0xFFFF || left <= 999) {
        text += ":";
    }
    text += FormatShortDate(date);
    text += "/";
    text += left == 0xFFFF ? std::string("---") : Dec(left);
    return text;
}

// Box -------------------------------------------------------------------------------------

void Box::Execute(const ProgramRequest& request) {
    // The old state is copied by value before anything is sent, because ApplyToCache changes the
    // kept records before DescribeChange reports the old contents. An entry that is not found
    // leaves old_entry all zeros.
    ZYBBOXCONFIG old_config{};
    ZYBBOXENTRY old_entry{};
    if (request.function == kSetConfig) {
        old_config = GetConfig();
    } else if (request.function != kProgramEntry && request.function != kWriteExtMem) {
        if (const ZYBBOXENTRY* entry = FindEntry(EntryNumber(GetEntryImage(request)))) {
            old_entry = *entry;
        }
    }
    // The order matters: a refusal by the runtime throws here, so the kept records stay unchanged
    // and no success line is printed.
    Program(request);
    ApplyToCache(request);
    DescribeChange(request, old_entry, old_config);
}

void Box::Program(const ProgramRequest& request) {
    // A box without a port has no list index to program through, so it raises before port_ is
    // used.
    if (port_ == nullptr) {
        Throw(kRuntimeErrorOther, "detached box", Text(), Text());
    }
    port_->Program(list_index_, *this, request);
}

void Port::Program(uint32_t index, Box& box, const ProgramRequest& request) {
    // Entry requests are sent as a copy, changed for the box; the caller's record stays.
    uint8_t copy[kVariantDataSize] = {};
    const void* data = nullptr;
    // Function codes outside these groups are passed on with a null data pointer; for these,
    // missing data raises before anything is copied or sent.
    const bool needs_data = IsEntryFunction(request.function) || request.function == kSetConfig ||
                            request.function == kWriteExtMem;
    if (needs_data && request.data == nullptr) {
        Exception exception;
        FillException(exception, kRuntimeErrorOther, "no request data", Text(), Text());
        throw exception;
    }
    if (IsEntryFunction(request.function)) {
        // The caller's buffer must be at least this long: a plain request supplies one ZYBPROGRAM,
        // any other variant the full kVariantDataSize. After a plain request the rest of the copy
        // stays zero.
        const size_t size = request.variant == 0 ? sizeof(ZYBPROGRAM) : kVariantDataSize;
        std::memcpy(copy, request.data, size);
        ZYBBOXENTRY image;
        std::memcpy(&image, copy + offsetof(ZYBPROGRAM, zybbxe), sizeof(image));
        // The date is converted in the copy only. ApplyToCache and DescribeChange later read the
        // caller's record, where it is still packed.
        if ((image.flCtrl & kPackedDate) != 0) {
            DateToDays(image);
        }
        if (request.function == kModifyExtension && (image.flCtrl & kRelativeCounter) != 0 &&
            box.GetBoxType() < 4) {
            // Boxes of types 1 to 3 take the limit counter as an absolute value.
            if (const ZYBBOXENTRY* kept = box.FindEntry(EntryNumber(image))) {
                // The sum uses the kept value from before this change, which holds because
                // ApplyToCache runs only after the send. With 100 kept and a relative 20, the box
                // is sent 120 with the relative bit cleared. If no such entry is kept, the request
                // goes out still relative.
                image.ulData1 = (kept->ulData1 + image.ulData1) & kCounterMask;
                image.flCtrl &= ~kRelativeCounter;
            }
        }
        // The adapted image has to be put back into the copy; without this the runtime would get
        // the unconverted date or counter.
        std::memcpy(copy + offsetof(ZYBPROGRAM, zybbxe), &image, sizeof(image));
        data = copy;
    } else if (request.function == kSetConfig || request.function == kWriteExtMem) {
        data = request.data;
    }
    // May list the boxes first, and throw, when the port holds no list. A null record for an index
    // past the list skips the runtime call, and a result of 0 from that call means refusal; both
    // end in an exception.
    const ZYBSERIAL* serial = GetBoxSerial(index);
    if (serial == nullptr || ZybProgram2(GetHandle(), request.function | kProgramOption,
                                         ZybPortNumberArg(GetNumber()), serial, data) == 0) {
        Exception exception;
        FillException(exception, ZybGetLastError(), Text(), Text(), Text());
        throw exception;
    }
}

// Repeats on the kept records what the box did with an accepted request, including its programming
// counter. Verify later compares these records with a fresh read, so each rule here has to match
// the box's own behaviour.
void Box::ApplyToCache(const ProgramRequest& request) {
    // Extended memory pages are not among the records updated here, and writing one leaves the
    // counter alone.
    if (request.function == kWriteExtMem) {
        return;
    }
    if (request.function == kSetConfig) {
        const ZYBBOXCONFIG config = RecordOf<ZYBBOXCONFIG>(request);
        // Called for its effect of having the configuration record loaded, so that only ulConfig
        // is replaced and the other fields keep their values.
        GetConfig();
        config_.ulConfig = config.ulConfig;
        return;
    }
    const ZYBBOXENTRY image = GetEntryImage(request);
    const uint32_t j = EntryNumber(image);
    GetData();
    // Works on the low 16 bits and is stored back after the switch, cut to 8 bits except for types
    // 6 and 7: on a type 4 box, 255 plus one becomes 0.
    uint32_t count = GetConfig().ulProgramCount & 0xFFFF;
    const uint32_t type = GetBoxType();
    // On box types 0 and 1, clearing or programming an entry does not raise the counter.
    const bool old = type <= 1;
    // The two masks use different positions: entry 2 is bit 2 of entry_mask_ but bit 7 of
    // extension_mask_. The 64-bit constant keeps the shift from being done in int.
    const uint64_t entry_bit = uint64_t{1} << j;
    const uint64_t extension_bit = uint64_t{1} << (j + 5);
    const bool user_data = (image.flCtrl & kKindMask) == kKindUserData;
    // Programming always inserts a new record, so no existing one is looked up and entry stays
    // null for that case. The other cases change a held record and do nothing when there is none.
    const std::optional<uint32_t> held =
        request.function == kProgramEntry ? std::nullopt : FindEntryIndex(j);
    ZYBBOXENTRY* entry = held ? &data_.azybbxe[*held] : nullptr;
    // The count is used below as a loop bound and an array position, so it is capped at the
    // array's capacity first.
    data_.cEntry = static_cast<uint16_t>(std::min<uint32_t>(data_.cEntry, kMaxEntries));

    switch (request.function) {
        case kClearEntry:
            if (entry == nullptr) {
                break;  // the box holds no such entry: nothing changes, nothing counts
            }
            entry_mask_ &= ~entry_bit;
            // Has to be tested before the memmove, after which entry points at the record that
            // followed the cleared one.
            if ((entry->flCtrl & kExtensionBits) != 0) {
                extension_mask_ &= ~extension_bit;
            }
            // Closes the gap and zeroes the slot left at the end. Clearing index 3 of ten moves
            // records 4 to 9 down to 3 to 8 and empties slot 9; clearing index 9 moves nothing.
            std::memmove(&data_.azybbxe[*held], &data_.azybbxe[*held + 1],
                         (kMaxEntries - 1 - *held) * sizeof(ZYBBOXENTRY));
            data_.azybbxe[kMaxEntries - 1] = ZYBBOXENTRY{};
            data_.cEntry = static_cast<uint16_t>(data_.cEntry - 1);
            if (!old && !user_data) {
                ++count;
            }
            break;
        case kProgramEntry: {
            // Before the first record of a higher entry number, else after the last one.
            uint32_t position = data_.cEntry;
            bool found = false;
            // Trying the higher numbers in ascending order finds the nearest one. With entries 0,
            // 2 and 5 held, new entry 3 finds no 4, then 5 at index 2, and takes that place. With
            // no higher number, position stays at the end of the list.
            for (uint32_t m = j + 1; m < kMaxEntries && !found; ++m) {
                for (uint32_t i = 0; i < data_.cEntry; ++i) {
                    if (EntryNumber(data_.azybbxe[i]) == m) {
                        position = i;
                        found = true;
                        break;
                    }
                }
            }
            if (data_.cEntry == kMaxEntries) {
                // Ten records held: the last one falls off to make room.
                const ZYBBOXENTRY& last = data_.azybbxe[kMaxEntries - 1];
                // With ten records and no higher number, position is 10: the new record does not
                // fit, and the last one is kept along with its mask bits.
                if (position < kMaxEntries) {
                    entry_mask_ &= ~(uint64_t{1} << EntryNumber(last));
                    if ((last.flCtrl & kExtensionBits) != 0) {
                        extension_mask_ &= ~(uint64_t{1} << (EntryNumber(last) + 5));
                    }
                }
                // Leaves room for the common increment below, so a full list ends at ten again.
                data_.cEntry = kMaxEntries - 1;
            }
            if (position < kMaxEntries) {
                // Shifts the records from position on up by one and overwrites the last slot,
                // which is why the mask bits of a record falling off were cleared above.
                std::memmove(&data_.azybbxe[position + 1], &data_.azybbxe[position],
                             (kMaxEntries - 1 - position) * sizeof(ZYBBOXENTRY));
                data_.azybbxe[position] = image;
                entry_mask_ |= entry_bit;
            }
            data_.cEntry = static_cast<uint16_t>(data_.cEntry + 1);
            if (!old && !user_data) {
                ++count;
            }
            break;
        }
        case kAddExtension:
            if (entry == nullptr) {
                break;
            }
            *entry = image;
            // From here on entry holds the image, so the flag tests below see the new extension.
            extension_mask_ |= extension_bit;
            if (type >= 4) {
                if ((entry->flCtrl & kLimitCounter) != 0) {
                    // A new limit counter starts its own change count at 1 instead of raising the
                    // box's counter. Modifying it later steps this count, and only its wrap to 0
                    // is passed on.
                    entry->ulData2 = 1;
                } else if ((entry->flCtrl & kCountingExtension) != 0) {
                    ++count;
                }
            } else {
                ++count;
            }
            break;
        case kReplaceData:
            if (entry == nullptr) {
                break;
            }
            // Only the two data words change; flags and codes stay, and the programming counter
            // does not move.
            entry->ulData1 = image.ulData1;
            entry->ulData2 = image.ulData2;
            break;
        case kModifyExtension:
            if (entry == nullptr) {
                break;
            }
            if ((entry->flCtrl & kLimitCounter) != 0) {
                uint32_t value = image.ulData1;
                if ((image.flCtrl & kRelativeCounter) != 0) {
                    // The same masked sum that Port::Program sends as an absolute value to types 1
                    // to 3, so the kept value agrees whichever form went out.
                    value = (value + entry->ulData1) & kCounterMask;
                }
                entry->ulData1 = value;
                // An 8-bit count of changes to this limit counter: 254 goes to 255 with the box's
                // counter untouched, and 255 goes to 0 and raises it by one.
                entry->ulData2 = ((entry->ulData2 & 0xFF) + 1) & 0xFF;
                if (entry->ulData2 == 0) {
                    ++count;
                }
            } else {
                if (IsExpiryDate(*entry) && IsExpiryDate(image)) {
                    // A moved date takes the form of the new one (boxes report dates from
                    // 2070 by their day number, earlier ones packed): the data alone would
                    // leave a packed date marked as a day number, or the other way round.
                    entry->flCtrl = (entry->flCtrl & ~(kDayNumberDate | kPackedDate)) |
                                    (image.flCtrl & (kDayNumberDate | kPackedDate));
                }
                entry->ulData1 = image.ulData1;
                entry->ulData2 = image.ulData2;
                // Tests the kept entry's flag, not the image's: whether a change counts depends on
                // the extension the entry already has.
                if ((entry->flCtrl & kCountingExtension) != 0) {
                    ++count;
                }
            }
            break;
        default:
            break;
    }
    // Boxes of the older generations have an 8-bit programming counter.
    config_.ulProgramCount = (type == 6 || type == 7) ? count : (count & 0xFF);
}

void Box::DescribeChange(const ProgramRequest& request, const ZYBBOXENTRY& old_entry,
                         const ZYBBOXCONFIG& old_config) {
    Text text;
    if (request.function == kWriteExtMem) {
        const ZYBEXTMEM page = RecordOf<ZYBEXTMEM>(request);
        text = "ExtMem ";
        text += (page.fsCtrl & 1) != 0 ? "Protected" : "User";
        text += " Raw page " + std::to_string(page.iPage) + " written.";
    } else if (request.function == kSetConfig) {
        const ZYBBOXCONFIG config = RecordOf<ZYBBOXCONFIG>(request);
        text = "Configuration Flags changed: " + Hex(old_config.ulConfig) + " -> " +
               Hex(config.ulConfig) + ".";
    } else {
        const ZYBBOXENTRY image = GetEntryImage(request);
        // A new entry has no earlier contents, so it is described by its image; the other
        // functions name the entry as it was before the change. Clearing entry number 2 with codes
        // 10 and 13 gives "Entry 3 (contents 10:13) cleared."
        const ZYBBOXENTRY& reference = request.function == kProgramEntry ? image : old_entry;
        text = KindName(reference.flCtrl);
        text += " " + Dec(EntryNumber(reference) + 1) + " (contents ";
        if ((reference.flCtrl & kKindMask) == kKindUserData) {
            text += DataText(reference);
        } else {
            text += Dec(reference.ulFirmCode) + ":" + Dec(reference.ulUserCode);
        }
        text += ") ";
        const bool modify = request.function == kModifyExtension;
        switch (request.function) {
            case kClearEntry:
                text += "cleared.";
                break;
            case kProgramEntry:
                text += "new programmed.";
                break;
            case kReplaceData:
                text += "replaced by " + DataText(image);
                break;
            case kAddExtension:
            case kModifyExtension:
                text += modify ? "modified:" : "added by";
                if ((image.flCtrl & kLimitCounter) != 0) {
                    text += " Limit Counter ";
                    if (modify) {
                        text += Dec(old_entry.ulData1) + " -> ";
                    }
                    // Worked out again from the saved old entry, because the kept record already
                    // holds the new value. Old 100 and relative 20 read "modified: Limit Counter
                    // 100 -> 120."
                    const uint32_t value = (image.flCtrl & kRelativeCounter) != 0
                                               ? (old_entry.ulData1 + image.ulData1) & kCounterMask
                                               : image.ulData1;
                    text += Dec(value) + ".";
                } else if ((image.flCtrl & kPackedDate) != 0) {
                    text += " Exp. Date ";
                    if (modify) {
                        // The old date may be in either form, since a box can report it by day
                        // number; ExpiryText accepts both.
                        text += ExpiryText(old_entry) + " -> ";
                    }
                    text += ExpiryText(image);
                } else {
                    text += " Data Entry ";
                    if (modify) {
                        text += DataText(old_entry) + " -> ";
                    }
                    text += DataText(image);
                }
                break;
            default:
                break;
        }
    }
    Report(text);
}

void Box::Report(const Text& text) {
    // One write for the whole line, so that lines of boxes programmed on other threads at the
    // same time never land inside it.
    const std::string line = text + "\n";
    // Written by length in a single call and flushed, so the line is out before the next
    // programming step starts.
    std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
    std::cout.flush();
}

// Compares the kept records with a fresh read of the box. Differences are printed through Report
// and do not throw, and afterwards this box keeps the freshly read state.
void Box::Verify() {
    // The expected state is what the kept records hold; records never read are taken as the
    // box holds them now.
    GetConfig();
    GetData();
    // The copy must be made before the read flags are cleared, so that it still counts its records
    // as read and serves the expected state.
    Box expected(*this);
    // Clearing both flags makes the next two calls read from the box again instead of returning
    // the kept records.
    flags_ &= ~(kDataRead | kConfigRead);
    GetConfig();
    GetData();
    for (uint32_t j = 0; j < kMaxEntries; ++j) {
        const ZYBBOXENTRY* should = expected.FindEntry(j);
        const ZYBBOXENTRY* is = FindEntry(j);
        // An entry held on one side only counts as a difference; the bytes are compared only when
        // both exist, so memcmp never gets a null pointer.
        const bool differ = (should == nullptr) != (is == nullptr) ||
                            (should != nullptr && std::memcmp(should, is, sizeof(*is)) != 0);
        if (differ) {
            Report(Text(kVerifyError) + "difference in entry " + Dec(j + 1) + ".");
        }
    }
    if (config_.ulConfig != expected.config_.ulConfig) {
        Report(Text(kVerifyError) + "difference in Configuration Flags");
    }
    if (config_.ulProgramCount != expected.config_.ulProgramCount) {
        Report(Text(kVerifyError) + "difference in Global Programming Counter: should = " +
               Dec(config_.ulProgramCount) + ", is = " + Dec(expected.config_.ulProgramCount));
    }
}

}  // namespace zys
