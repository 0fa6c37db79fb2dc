#include "runtime/sim/box_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/platform/clock.h"
#include "runtime/runtime.h"

namespace zyrt::sim {
namespace {

constexpr uint32_t kKindMask = 0xF00;
constexpr uint32_t kKindUserData = 0x300;
constexpr uint32_t kKindLocked = 0xD00;
constexpr uint32_t kLimitCounter = 0x1000;
constexpr uint32_t kDayForm = 0x2000;
constexpr uint32_t kPackedDate = 0x4000;
constexpr uint32_t kCountingExtension = 0x20000;
constexpr uint32_t kRelativeCounter = 0x100000;
constexpr uint32_t kLastValidDay = 0xFFFC;  // 0xFFFD-0xFFFF mark invalid dates

const AccessValue kNoAccessValue{};

uint32_t PackedDate(uint32_t dayNumber) {
    int year;
    unsigned month, day;
    CivilFromDay(dayNumber, year, month, day);
    const uint32_t weekday = (dayNumber + 4) % 7;  // day 0 was a Thursday
    return day | month << 8 | static_cast<uint32_t>(year) << 16 | weekday << 28;
}

void CheckPage(const SimBox& box, const ZYBEXTMEM& page) {
    if (page.iPage < 0 || static_cast<uint32_t>(page.iPage) >= box.extMemSize / 2u)
        throw SimError{kErrInvalidParameter};
    if ((page.fsCtrl & kZybExtMemProtected) != 0) {
        auto it = box.pageAccess.find(static_cast<uint16_t>(page.iPage));
        const AccessValue& value = it != box.pageAccess.end() ? it->second : kNoAccessValue;
        if (std::memcmp(value.data(), page.abSignature, value.size()) != 0)
            throw SimError{kErrAccessDenied};
    }
}

}  // namespace

int BoxType(const SimBox& box) {
    if (box.asicBuild != 0 || box.mask >= 8)
        return (box.version & 1) != 0 ? 7 : 6;
    return box.version;
}

uint32_t EntrySlots(int type) {
    return type == 5 || type == 7 ? 1 : 10;
}

uint32_t LocalToday() {
    const mvb::platform::CalendarDate today = mvb::platform::CurrentLocalDate();
    return DayFromCivil(today.year, today.month, today.day);
}

ZYBBOXENTRY ReportEntry(const SimEntry& entry, uint32_t today) {
    ZYBBOXENTRY out{entry.ctrl, entry.firmCode, entry.userCode, entry.data1, entry.data2};
    if (entry.expiresDay) {
        const uint32_t day = *entry.expiresDay;
        int year;
        unsigned month, dayOfMonth;
        CivilFromDay(day, year, month, dayOfMonth);
        if (year < 2070) {
            out.flCtrl = (entry.ctrl & ~kDayForm) | kPackedDate;
            out.ulData1 = PackedDate(day);
            out.ulData2 = day >= today ? day - today : 0xFFFF;
        } else {
            out.flCtrl = (entry.ctrl & ~kPackedDate) | kDayForm;
            out.ulData1 = 0xFFFF0000u + day;
            out.ulData2 = 0xFF;
        }
    }
    return out;
}

ZYBBOXDATA ReportData(const SimBox& box, uint32_t today) {
    ZYBBOXDATA data{};
    data.usVersion = box.version;
    const size_t count = std::min<size_t>(box.entries.size(), kZybMaxEntries);
    data.cEntry = static_cast<uint16_t>(count);
    for (size_t i = 0; i < count; ++i)
        data.azybbxe[i] = ReportEntry(box.entries[i], today);
    return data;
}

ZYBBOXCONFIG ReportConfig(const SimBox& box) {
    ZYBBOXCONFIG config{};
    config.usVersion = box.version;
    config.ulProgramCount = box.programCount;
    config.ulConfig = box.config;
    config.usExtMemSize = box.extMemSize;
    config.usAsicBuild = box.asicBuild;
    return config;
}

void ReadPage(const SimBox& box, ZYBEXTMEM& page) {
    CheckPage(box, page);
    const auto& pages =
        (page.fsCtrl & kZybExtMemProtected) != 0 ? box.protectedPages : box.userPages;
    auto it = pages.find(static_cast<uint16_t>(page.iPage));
    if (it != pages.end())
        std::memcpy(page.abData, it->second.data(), sizeof page.abData);
    else
        std::memset(page.abData, 0, sizeof page.abData);
}

SimEntry StoredEntry(uint32_t ctrl, uint32_t firmCode, uint32_t userCode, uint32_t data1,
                     uint32_t data2) {
    SimEntry entry{ctrl, firmCode, userCode, data1, data2, std::nullopt};
    const bool dayForm = (ctrl & (kDayForm | kPackedDate)) != 0 && (data1 >> 16) == 0xFFFF &&
                         (data2 & 0xFF) == 0xFF && (data1 & 0xFFFF) <= kLastValidDay;
    if (dayForm) {
        entry.expiresDay = data1 & 0xFFFF;
    } else if ((ctrl & kPackedDate) != 0) {
        const unsigned day = data1 & 0xFF;
        const unsigned month = (data1 >> 8) & 0xFF;
        const int year = static_cast<int>((data1 >> 16) & 0xFFF);
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", year, month % 100, day % 100);
        uint32_t dayNumber = 0;
        if (month > 12 || day > 31 || !ParseDate(text, dayNumber))
            throw SimError{kErrInvalidParameter};
        entry.expiresDay = dayNumber;
    }
    if (entry.expiresDay) {
        entry.ctrl = (ctrl & ~kDayForm) | kPackedDate;
        entry.data1 = 0;
        entry.data2 = 0;
    }
    return entry;
}

void ProgramBox(SimBox& box, uint32_t functionCode, const void* data) {
    if (data == nullptr)
        throw SimError{kErrInvalidParameter};
    if (functionCode == 0xB0) {
        ZYBEXTMEM page;
        std::memcpy(&page, data, sizeof page);
        CheckPage(box, page);
        auto& pages = (page.fsCtrl & kZybExtMemProtected) != 0 ? box.protectedPages : box.userPages;
        Page bytes;
        std::memcpy(bytes.data(), page.abData, bytes.size());
        if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }))
            pages.erase(static_cast<uint16_t>(page.iPage));
        else
            pages[static_cast<uint16_t>(page.iPage)] = bytes;
        return;
    }
    if (functionCode == 0x80) {
        ZYBBOXCONFIG config;
        std::memcpy(&config, data, sizeof config);
        box.config = config.ulConfig;
        return;
    }
    if (functionCode > 0x40)
        throw SimError{kErrNotSupported};

    ZYBPROGRAM request;
    std::memcpy(&request, data, sizeof request);
    const ZYBBOXENTRY& image = request.zybbxe;
    const uint32_t j = image.flCtrl & 0xF;
    const int type = BoxType(box);
    const bool old = type <= 1;
    bool counts = false;

    auto held = std::find_if(box.entries.begin(), box.entries.end(),
                             [&](const SimEntry& e) { return (e.ctrl & 0xF) == j; });
    if (held != box.entries.end() && (held->ctrl & kKindMask) == kKindLocked)
        throw SimError{kErrNotProgrammable};
    // The programming counter keeps the bits of the box type: 16 on types 6 and 7, else 8.
    auto setCounter = [&](bool counted) {
        if (box.faults.counterStuck)
            return;
        const uint32_t c = (box.programCount & 0xFFFF) + (counted ? 1 : 0);
        box.programCount = type == 6 || type == 7 ? c : c & 0xFF;
    };
    // Every request but "program anew" works on an entry the box holds; without one the
    // request changes no entry and counts nothing, but the counter is still cut to its width.
    if (functionCode != 0x10 && held == box.entries.end()) {
        setCounter(false);
        return;
    }

    switch (functionCode) {
        case 0x00:
            counts = !old && (image.flCtrl & kKindMask) != kKindUserData;
            box.entries.erase(held);
            break;
        case 0x10: {
            const uint32_t slots = std::min(EntrySlots(type), kZybMaxEntries);
            if (j >= slots)
                throw SimError{kErrNotProgrammable};
            if (box.entries.size() >= slots)
                throw SimError{kErrBoxFull};
            SimEntry entry = StoredEntry(image.flCtrl, image.ulFirmCode, image.ulUserCode,
                                         image.ulData1, image.ulData2);
            // Before the record of the next higher entry number held (j + 1 first, then
            // j + 2, ...), else at the end: the place the engine's kept records give it.
            auto before = box.entries.end();
            for (uint32_t m = j + 1; m < kZybMaxEntries && before == box.entries.end(); ++m)
                before = std::find_if(box.entries.begin(), box.entries.end(),
                                      [&](const SimEntry& e) { return (e.ctrl & 0xF) == m; });
            box.entries.insert(before, entry);
            counts = !old && (image.flCtrl & kKindMask) != kKindUserData;
            break;
        }
        case 0x20: {
            SimEntry entry = StoredEntry(image.flCtrl, image.ulFirmCode, image.ulUserCode,
                                         image.ulData1, image.ulData2);
            if (type >= 4) {
                if ((image.flCtrl & kLimitCounter) != 0)
                    entry.data2 = 1;
                else
                    counts = (image.flCtrl & kCountingExtension) != 0;
            } else {
                counts = true;
            }
            *held = entry;
            break;
        }
        case 0x30:
            *held = StoredEntry(held->ctrl, held->firmCode, held->userCode, image.ulData1,
                                image.ulData2);
            break;
        case 0x40:
            if ((held->ctrl & kLimitCounter) != 0 && !held->expiresDay) {
                uint32_t value = image.ulData1;
                if ((image.flCtrl & kRelativeCounter) != 0)
                    value = (value + held->data1) & 0xFFFFF;
                held->data1 = value;
                held->data2 = ((held->data2 & 0xFF) + 1) & 0xFF;
                counts = held->data2 == 0;
            } else {
                counts = (held->ctrl & kCountingExtension) != 0;
                *held = StoredEntry(held->ctrl, held->firmCode, held->userCode, image.ulData1,
                                    image.ulData2);
            }
            break;
        default:
            throw SimError{kErrNotSupported};
    }

    setCounter(counts);
}

}  // namespace zyrt::sim
