/*
 * Reads one box's records through its port on first use and keeps them, with a flag bit for each
 * record that is set only after a successful read. GetData draws on GetConfig and the serial
 * record, since the box type, and with it the number of slots and the masks, depends on all three.
 * Failures go through Throw, where the port fills in code and location and the box appends its own
 * position. The date functions at the end hold no state; they convert entries between packed dates
 * and day numbers counted from 1970.
 */
#include "engine/box.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/date_time.h"
#include "base/exception.h"
#include "runtime/runtime.h"

namespace zys {

namespace {

// The runtime error a failed box read reports (8, "no answer", is reported as 7).
uint32_t ReadError() {
    // MapPortError has no case for 7, so a "no answer" ends as code 1202 with argument 1 "7"
    // rather than as 1212.
    const uint32_t error = ZybGetLastError();
    return error == 8 ? 7 : error;
}

// Number of kept entry records that are in use (cEntry, never more than ten).
uint32_t UsedEntries(const ZYBBOXDATA& data) {
    // The cap keeps loops inside the record array even if the box reports a larger count.
    return std::min<uint32_t>(data.cEntry, Box::kMaxEntries);
}

// Appends ", " and `part` to `text` (no separator in front of an empty text).
void AppendLocation(Text& text, const Text& part) {
    if (!text.empty()) {
        text += ", ";
    }
    text += part;
}

}  // namespace

uint32_t EntrySlots(uint32_t type) {
    static constexpr uint32_t kSlots[] = {10, 10, 10, 10, 1, 10, 1};
    if (type < 1 || type > 7) {
        throw mvb::Exception(1204);
    }
    return kSlots[type - 1];
}

Box::Box() = default;

Box::Box(const Box& other) = default;

Box::~Box() {
    // The port is called from here, so it must still exist when an attached box dies. A copy of an
    // attached box makes this call too.
    if (IsAttached() && port_ != nullptr) {
        port_->ReleaseBox(list_index_, *this);
    }
    flags_ = 0;
}

void Box::Attach(Port* port, uint32_t index) {
    if (IsAttached() && port_ != nullptr) {
        // The former port is released before port_ and list_index_ are overwritten, because the
        // call needs the old pair. Clearing the flags afterwards drops the kept records without
        // wiping them.
        port_->ReleaseBox(list_index_, *this);
    }
    flags_ = 0;
    port_ = port;
    list_index_ = index;
    flags_ |= kAttached;
    current_entry_ = -1;
}

void Box::FillException(Exception& exception, uint32_t error, const Text& argument1,
                        const Text& argument2, const Text& argument3) {
    if (port_ == nullptr) {
        MapPortError(exception, error, argument1, argument2, argument3);
        return;
    }
    // The port goes first because it replaces the location text, and the box then extends it. With
    // list index 0 and current entry 2 the result ends in ", box 1, entry 3".
    port_->FillException(exception, error, argument1, argument2, argument3);
    if (IsAttached()) {
        Text location = exception.GetLocation();
        Text label;
        mvb::LoadText(label, kLabelBox);
        AppendLocation(location, label + " " + std::to_string(list_index_ + 1));
        if (current_entry_ >= 0) {
            mvb::LoadText(label, kLabelEntry);
            AppendLocation(location, label + " " + std::to_string(current_entry_ + 1));
        }
        exception.SetLocationText(location);
    }
}

void Box::Throw(uint32_t error, const Text& argument1, const Text& argument2,
                const Text& argument3) {
    Exception exception;
    FillException(exception, error, argument1, argument2, argument3);
    throw exception;
}

void Box::FailRead() {
    Throw(ReadError(), Text(), Text(), Text());
}

const ZYBSERIAL* Box::GetSerial() {
    return port_ != nullptr ? port_->GetBoxSerial(list_index_) : nullptr;
}

const ZYBBOXCONFIG& Box::GetConfig() {
    // The flag is set only once the read has succeeded, so a failed read throws and the next call
    // asks the port again.
    if ((flags_ & kConfigRead) == 0) {
        if (port_ == nullptr || !port_->ReadBoxConfig(list_index_, config_)) {
            FailRead();
        }
        flags_ |= kConfigRead;
    }
    return config_;
}

uint32_t Box::TypeFromVersion(uint16_t version) {
    // Takes the version as a parameter so that GetData can pass the one it has just read; going
    // through GetVersion there could call GetData again. A version of 3 gives type 7 on a newer
    // box and stays 3 on an older one, and EntrySlots rejects values outside 1 to 7.
    const ZYBSERIAL* serial = GetSerial();
    const bool newer = GetConfig().usAsicBuild != 0 || (serial != nullptr && serial->usMask >= 8);
    if (newer) {
        return (version & 1) != 0 ? 7 : 6;
    }
    return version;
}

const ZYBBOXDATA& Box::GetData() {
    if ((flags_ & kDataRead) != 0) {
        return data_;
    }
    // Reads into a local record, so that an exception from the port, the configuration read or the
    // type check leaves the kept data and masks as they were.
    ZYBBOXDATA data{};
    if (port_ == nullptr || !port_->ReadBoxData(list_index_, data)) {
        FailRead();
    }
    // The masks come from the type's slots, whatever cEntry says; an unknown type keeps
    // nothing (and raises 1204).
    const uint32_t slots = EntrySlots(TypeFromVersion(data.usVersion));
    uint64_t entries = 0;
    uint64_t extensions = 0;
    // Starts with one bit per slot, 0x3FF for ten slots or 0x1 for one; a locked entry then loses
    // its bit, so entry 0 locked among ten gives 0x3FE.
    uint64_t programmable = (uint64_t{1} << slots) - 1;
    for (uint32_t i = 0; i < slots; ++i) {
        const uint32_t ctrl = data.azybbxe[i].flCtrl;
        const uint32_t kind = ctrl & kKindMask;
        if (kind == 0) {
            continue;
        }
        const uint32_t j = ctrl & kEntryNumberMask;
        entries |= uint64_t{1} << j;
        if ((ctrl & kExtensionBits) != 0) {
            extensions |= uint64_t{1} << (j + 5);
        }
        if (kind == kKindLocked) {
            programmable &= ~(uint64_t{1} << j);
        }
    }
    data_ = data;
    entry_mask_ = entries;
    extension_mask_ = extensions;
    programmable_mask_ = programmable;
    flags_ |= kDataRead;
    return data_;
}

std::optional<uint32_t> Box::FindEntryIndex(uint32_t j) {
    const ZYBBOXDATA& data = GetData();
    const uint32_t used = UsedEntries(data);
    for (uint32_t i = 0; i < used; ++i) {
        if ((data.azybbxe[i].flCtrl & kEntryNumberMask) == j) {
            return i;
        }
    }
    return std::nullopt;
}

const ZYBBOXENTRY* Box::FindEntry(uint32_t j) {
    // The search calls GetData first, so data_ is filled by the time its address is taken.
    const std::optional<uint32_t> index = FindEntryIndex(j);
    return index ? &data_.azybbxe[*index] : nullptr;
}

uint16_t Box::GetVersion() {
    // Prefers a record already held, so that asking for the version costs a read only when neither
    // is there.
    if ((flags_ & kDataRead) != 0) {
        return data_.usVersion;
    }
    if ((flags_ & kConfigRead) != 0) {
        return config_.usVersion;
    }
    return GetData().usVersion;
}

uint32_t Box::GetBoxType() {
    return TypeFromVersion(GetVersion());
}

const ExtMemLayout& Box::GetExtMemLayout() {
    if ((flags_ & kLayoutRead) == 0) {
        const uint16_t size = GetConfig().usExtMemSize;
        // Fewer than two size units make no whole page, so the zero layout is kept without asking
        // the port.
        if (size < 2) {
            layout_ = ExtMemLayout{};
        } else if (!port_->ReadExtMemLayout(list_index_, size, layout_)) {
            FailRead();
        }
        flags_ |= kLayoutRead;
    }
    return layout_;
}

int32_t Box::MapExtMemPage(uint32_t offset, uint32_t area, bool is_protected, uint32_t& count) {
    const ExtMemLayout& layout = GetExtMemLayout();
    count = 0;
    if (area > 3) {
        return -1;
    }
    // Protected areas use layout slots 4 to 7, hence the earlier check that area is at most 3.
    // With start 100 and size 20, offset 5 gives page 105 and a count of 15.
    const uint32_t k = area + (is_protected ? 4 : 0);
    if (offset >= layout.size[k]) {
        return -1;
    }
    count = layout.size[k] - offset;
    return static_cast<int32_t>(layout.start[k] + offset);
}

void Box::ReadExtMemPage(int32_t page, std::span<uint8_t, 32> out, bool is_protected,
                         const uint8_t* access_value) {
    ZYBEXTMEM record{};
    record.fsCtrl = is_protected ? kZybExtMemProtected : 0;
    record.iPage = static_cast<int16_t>(page);
    // A caller's access value wins. Without one, a protected page goes to the virtual
    // GetPageAccessValue, whose version in this class throws before the port is asked.
    if (access_value != nullptr) {
        std::memcpy(record.abSignature, access_value, sizeof(record.abSignature));
    } else if (is_protected) {
        GetPageAccessValue(record);
    }
    if (ReadExtMem(record)) {
        std::memcpy(out.data(), record.abData, out.size());
    }
}

bool Box::ReadExtMem(ZYBEXTMEM& page) {
    // A detached box falls through to FailRead; only an attached port can choose to have the
    // failure ignored.
    if (port_ != nullptr && port_->ReadExtMem(list_index_, page)) {
        return true;
    }
    if (port_ != nullptr && port_->IgnoreReadFailure()) {
        return false;
    }
    FailRead();
}

void Box::GetPageAccessValue(ZYBEXTMEM& /*page*/) {
    const ZYBBOXENTRY* entry = FindEntry(0);
    Throw(kNoPageAccessValue, std::to_string(entry != nullptr ? entry->ulFirmCode : 0), Text(),
          Text());
}

bool Box::PortCommand(uint64_t a, uint64_t b, bool no_serial) {
    if (port_ == nullptr) {
        return false;
    }
    // The port number is fetched first because both the command and the new listing need it. That
    // listing discards its result, so the list held by the Port object stays as it was.
    const uint32_t number = port_->GetNumber();
    const ZYBSERIAL* serial = no_serial ? nullptr : GetSerial();
    const uint32_t result = ZybPortCommand(number, serial, a, b);
    if (result != 0) {
        // Let the runtime list the port anew.
        ZybListPort2(1, 0x108, ZybPortNumberArg(number), nullptr, 0);
    }
    return result != 0;
}

// Date functions -------------------------------------------------------------------------

namespace {

// Entry m - 1 holds the days before month m and entry m the days up to its end, so their
// difference is the month's length.
constexpr uint32_t kDaysBefore[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

constexpr uint32_t kYearInvalid = 0xFFFFFFFF;
constexpr uint32_t kMonthInvalid = 0xFFFFFFFE;
constexpr uint32_t kDayInvalid = 0xFFFFFFFD;

bool IsLeap(uint32_t year) {
    // Enough for 1970 to 2099, as 2000, the only century year in it, is a leap year.
    return year % 4 == 0;
}

}  // namespace

uint32_t DaysSince1970(uint32_t year, uint32_t month, uint32_t day) {
    if (year < 1970 || year > 2099) {
        return kYearInvalid;
    }
    if (month < 1 || month > 12) {
        return kMonthInvalid;
    }
    const uint32_t* before = kDaysBefore[IsLeap(year) ? 1 : 0];
    if (day < 1 || day > before[month] - before[month - 1]) {
        return kDayInvalid;
    }
    const uint32_t y = year - 1970;
    // Four years make 1461 days. The leap year is the third of each group, so the fourth year
    // needs one extra day. For 2024-03-01, y is 54: 13 * 1461 + 2 * 365 + 60 + 0 = 19783.
    return (y / 4) * 1461 + (y % 4) * 365 + (y % 4 == 3 ? 1 : 0) + before[month - 1] + day - 1;
}

std::optional<CalendarDate> DaysToDate(uint32_t days) {
    // Reverses DaysSince1970. Day 19783 gives q 13 and remainder 790, so k is 2 and 60 days
    // remain; year 1970 + 54 is 2024 and the leap table leads to March 1. The weekday is (19783 +
    // 4) % 7 = 5, a Friday, as day 0 was a Thursday.
    const uint32_t q = days / 1461;
    uint32_t r = days % 1461;
    uint32_t k = 0;
    if (r >= 1096) {
        k = 3;
        r -= 1096;
    } else if (r >= 730) {
        k = 2;
        r -= 730;
    } else if (r >= 365) {
        k = 1;
        r -= 365;
    }
    const uint32_t i = 4 * q + k;
    if (i > 129) {
        return std::nullopt;
    }
    CalendarDate date;
    date.year = 1970 + i;
    const uint32_t* before = kDaysBefore[k == 2 ? 1 : 0];
    uint32_t month = 1;
    while (month < 12 && before[month] <= r) {
        ++month;
    }
    date.month = month;
    date.day = r + 1 - before[month - 1];
    date.day_of_week = (days + 4) % 7;
    return date;
}

uint32_t PackDate(const CalendarDate& date) {
    // Friday 2024-03-01 packs to 0x57E80301.
    return (date.day & 0xFF) | (date.month & 0xFF) << 8 | (date.year & 0xFFF) << 16 |
           (date.day_of_week & 0xF) << 28;
}

CalendarDate UnpackDate(uint32_t packed) {
    CalendarDate date;
    date.day = packed & 0xFF;
    date.month = (packed >> 8) & 0xFF;
    date.year = (packed >> 16) & 0xFFF;
    date.day_of_week = packed >> 28;
    return date;
}

namespace {

uint32_t PackedDays(uint32_t packed) {
    const CalendarDate date = UnpackDate(packed);
    return DaysSince1970(date.year, date.month, date.day);
}

bool IsValidDays(uint32_t days) {
    // The three error codes are the highest 32-bit values, so one comparison excludes them all.
    return days < kDayInvalid;
}

}  // namespace

uint32_t Today() {
    // The local date, recomputed on every call (no process-wide cache to guard).
    const mvb::SystemTime now = mvb::DateTime::Now().GetSystemTime();
    return DaysSince1970(now.year, now.month, now.day);
}

void DateToDays(ZYBBOXENTRY& entry) {
    const uint32_t days = PackedDays(entry.ulData1);
    entry.flCtrl = (entry.flCtrl & ~kPackedDate) | kDayNumberDate;
    entry.ulData2 = 0xFF;
    entry.ulData1 = 0xFFFF0000 | (days & 0xFFFF);
}

bool DaysLeft(ZYBBOXENTRY& entry, uint32_t today) {
    const uint32_t days = PackedDays(entry.ulData1);
    if (!IsValidDays(days)) {
        return false;
    }
    // The expiry day itself still gives 0 days left; 0xFFFF appears from the day after.
    entry.ulData2 = days >= today ? days - today : 0xFFFF;
    return true;
}

bool DaysLeft(ZYBBOXENTRY& entry) {
    return DaysLeft(entry, Today());
}

void DaysToPackedDate(ZYBBOXENTRY& entry, uint32_t today) {
    // All three marks written by DateToDays must be present, so any other entry passes through
    // unchanged.
    if ((entry.flCtrl & kDayNumberDate) == 0 || (entry.ulData2 & 0xFF) != 0xFF ||
        (entry.ulData1 >> 16) != 0xFFFF) {
        return;
    }
    const std::optional<CalendarDate> date = DaysToDate(entry.ulData1 & 0xFFFF);
    // The low words left by an invalid date, 0xFFFD to 0xFFFF, lie beyond 2099, so DaysToDate
    // returns nothing and the entry keeps them.
    if (!date || date->year > 2069) {
        return;
    }
    // The packed date must be stored first, because DaysLeft reads it from ulData1 to replace the
    // 0xFF in ulData2.
    entry.ulData1 = PackDate(*date);
    DaysLeft(entry, today);
    entry.flCtrl = (entry.flCtrl & ~kDayNumberDate) | kPackedDate;
}

void DaysToPackedDate(ZYBBOXENTRY& entry) {
    DaysToPackedDate(entry, Today());
}

}  // namespace zys
