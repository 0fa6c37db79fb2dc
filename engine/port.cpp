#include "engine/port.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "base/hex_text.h"
#include "engine/subsystem.h"
#include "runtime/runtime.h"

namespace zys {

namespace {

// This bit tells the runtime that the port argument is a number. 0x108, 0x118 and 0x128 already
// contain it and are used with a number, whereas 0x110 lacks it and is used with a name.
constexpr uint32_t kOptionByNumber = 0x08;
constexpr uint32_t kOptionList = 0x100;
constexpr uint32_t kOptionQueryNumber = 0x110;
constexpr uint32_t kOptionQueryName = 0x118;
constexpr uint32_t kOptionConnector = 0x120;
constexpr uint32_t kOptionReadData = 0x108;
constexpr uint32_t kOptionReadConfig = 0x118;
constexpr uint32_t kOptionReadExtMem = 0x128;

constexpr uint32_t kPortNameSize = 48;
constexpr uint32_t kPortNameText = 16;
constexpr uint32_t kPortNameTextMax = 32;
constexpr uint32_t kPortNumberSize = 16;
constexpr uint32_t kConnectorSize = 40;
constexpr uint32_t kSerialSize = sizeof(ZYBSERIAL);

// The runtime's error number for a query it does not know.
constexpr uint32_t kErrorUnknownQuery = 11;

// A port number travels in the place of the port text pointer (its low 16 bits).
const char* NumberArgument(uint32_t number) {
    return ZybPortNumberArg(number);
}

// The text of `bytes` up to its first zero byte, at most `limit` characters.
std::string_view BoundedText(const uint8_t* bytes, size_t limit) {
    // The result points into the caller's bytes and is valid only as long as they are. A field
    // with no zero byte yields exactly `limit` characters.
    const auto* text = reinterpret_cast<const char*>(bytes);
    const void* zero = std::memchr(text, 0, limit);
    return {text, zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : limit};
}

uint32_t ReadU32(const uint8_t* bytes) {
    uint32_t value;
    // Copied bytewise because the position in the buffer need not be aligned for a 32-bit read.
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

uint16_t ReadU16(const uint8_t* bytes) {
    uint16_t value;
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

const char* const kBusNames[] = {"Local", "ISA", "EISA", "MCA", "TurbC", "PCI"};

}  // namespace

Port::Port(uint64_t owner) : owner_(owner) {}

Port::~Port() {
    if (IsIdentified()) {
        Reset();
    }
}

uint32_t Port::GetHandle() const {
    return subsystem_ != nullptr ? subsystem_->GetHandle() : SubSystem::kLocalHandle;
}

uint32_t Port::ByNumberOption() const {
    return (flags_ & kNumberKnown) != 0 ? kOptionByNumber : 0;
}

const char* Port::KnownPortArgument() const {
    // Must follow the same flag as ByNumberOption, or the runtime would take a number for a text
    // pointer or the reverse. The number wins when both are known.
    return (flags_ & kNumberKnown) != 0 ? NumberArgument(number_) : name_.c_str();
}

void Port::AttachSubSystem(SubSystem* subsystem) {
    subsystem_ = subsystem;
    // Name, number and list were valid for the former subsystem, so the port has to be identified
    // again.
    if (IsIdentified()) {
        Reset();
    }
}

void Port::SetName(const Text& name) {
    // Reset comes before the assignment because it clears the name and all the flags.
    if (IsIdentified()) {
        Reset();
    }
    name_ = name;
    flags_ |= kNameKnown;
}

void Port::SetNumber(uint32_t number) {
    if (IsIdentified()) {
        Reset();
    }
    flags_ |= kNumberKnown;
    number_ = number;
}

void Port::Reset() {
    if ((flags_ & kConnectorMade) != 0) {
        connector_text_.clear();
    }
    if ((flags_ & kListHeld) != 0) {
        FreeList();
    }
    if ((flags_ & kNameKnown) != 0) {
        name_.clear();
    }
    // Also drops the flag of the hardware texts, so they are queried again. The scratch buffer is
    // kept for the next listing.
    flags_ = 0;
}

void Port::FreeList() {
    boxes_.clear();
    boxes_.shrink_to_fit();
    list_ctrl_ = 0;
    flags_ &= ~kListHeld;
}

void Port::ListBoxes(bool force) {
    if ((flags_ & kListHeld) != 0) {
        if (!force) {
            return;
        }
        FreeList();
    }
    if (scratch_.empty()) {
        try {
            scratch_.assign(kScratchSize, 0);
            scratch_size_ = kScratchSize;
        } catch (const std::bad_alloc&) {
            // Without a scratch buffer the first call offers no room and serves to learn the size;
            // the list then goes into a block of that size.
            scratch_size_ = 0;
        }
    }
    const uint32_t handle = GetHandle();
    const uint32_t option = kOptionList | ByNumberOption();
    const char* port = KnownPortArgument();
    uint32_t n = ZybListPort2(handle, option, port, scratch_.data(), scratch_size_);
    std::vector<uint8_t> block;
    if (n != 0) {
        if (n > scratch_size_) {
            // The list did not fit: ask again with a block of the size the runtime needs.
            block.assign(n, 0);
            const uint32_t size = n;
            n = ZybListPort2(handle, option, port, block.data(), size);
            // A list that grew in between is taken as far as the block holds it.
            n = std::min(n, size);
        } else {
            block.assign(scratch_.begin(), scratch_.begin() + n);
        }
    }
    if (n == 0) {
        // Zero bytes can mean failure or an empty port, and only the last error tells them apart.
        // On failure the list isn't marked as held, so the next call tries again.
        const uint32_t error = ZybGetLastError();
        if (error != 0) {
            Exception exception;
            FillException(exception, error, Text(), Text(), Text());
            throw exception;
        }
        // No boxes on the port: an empty list.
        flags_ |= kListHeld;
        return;
    }
    // Only the records inside the bytes the runtime reported are taken, however many the
    // head claims.
    if (n >= kZybBoxListHeadSize) {
        list_ctrl_ = ReadU32(block.data());
        const uint32_t claimed = ReadU16(block.data() + 4);
        // The division drops a record that is cut off at the end. If the head claims 5 boxes but
        // the bytes hold 3 whole records, 3 are taken.
        const uint32_t present = (n - kZybBoxListHeadSize) / kSerialSize;
        const uint32_t count = std::min(claimed, present);
        boxes_.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            std::memcpy(&boxes_[i], block.data() + kZybBoxListHeadSize + i * kSerialSize,
                        kSerialSize);
        }
    }
    flags_ |= kListHeld;
}

uint32_t Port::GetBoxCount() {
    if ((flags_ & kListHeld) == 0) {
        ListBoxes(false);
    }
    return static_cast<uint32_t>(boxes_.size());
}

const ZYBSERIAL* Port::GetBoxSerial(uint32_t index) {
    if ((flags_ & kListHeld) == 0) {
        ListBoxes(false);
    }
    // The pointer refers to the held list and is invalid once that list is freed or fetched anew.
    return index < boxes_.size() ? &boxes_[index] : nullptr;
}

int32_t Port::FindBox(const ZYBSERIAL& serial) {
    const uint32_t count = GetBoxCount();
    for (uint32_t i = 0; i < count; ++i) {
        // Serial number and mask must both match; the first such box is returned.
        if (boxes_[i].ulSerial == serial.ulSerial && boxes_[i].usMask == serial.usMask) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

Text Port::GetName() {
    if ((flags_ & kNameKnown) == 0) {
        uint8_t record[kPortNameSize] = {};
        const uint32_t n = ZybQueryPort2(GetHandle(), kOptionQueryName, NumberArgument(number_),
                                         record, kPortNameSize);
        const std::string_view text = BoundedText(record + kPortNameText, kPortNameTextMax);
        // A failed query is kept as "(none)" and flagged as known, so it isn't repeated until the
        // port is reset.
        if (n == 0 || n > kPortNameSize || text.empty()) {
            name_ = "(none)";
        } else {
            name_.assign(text.data(), text.size());
        }
        flags_ |= kNameKnown;
    }
    return name_;
}

uint32_t Port::GetNumber() {
    if ((flags_ & kNumberKnown) != 0) {
        return number_;
    }
    // A failed query returns this value without setting the flag, so the next call asks again.
    // After a success, later queries identify the port by number instead of by name.
    number_ = 0xFFFFFFFF;
    uint8_t record[kPortNumberSize] = {};
    if (ZybQueryPort2(GetHandle(), kOptionQueryNumber, name_.c_str(), record, kPortNumberSize) !=
        0) {
        number_ = ReadU32(record + 4);
        flags_ |= kNumberKnown;
    }
    return number_;
}

bool Port::ReadBoxData(uint32_t index, ZYBBOXDATA& data) {
    // An index beyond the list fails here, without a call to the runtime.
    const ZYBSERIAL* serial = GetBoxSerial(index);
    if (serial == nullptr) {
        return false;
    }
    return ZybListBox2(GetHandle(), kOptionReadData, NumberArgument(GetNumber()), serial, &data,
                       sizeof(ZYBBOXDATA)) != 0;
}

bool Port::ReadExtMem(uint32_t index, ZYBEXTMEM& page) {
    const ZYBSERIAL* serial = GetBoxSerial(index);
    if (serial == nullptr) {
        return false;
    }
    return ZybListBox2(GetHandle(), kOptionReadExtMem, NumberArgument(GetNumber()), serial, &page,
                       sizeof(ZYBEXTMEM)) != 0;
}

bool Port::ReadBoxConfig(uint32_t index, ZYBBOXCONFIG& config) {
    config = ZYBBOXCONFIG{};
    const ZYBSERIAL* serial = GetBoxSerial(index);
    if (serial == nullptr) {
        return false;
    }
    if (ZybListBox2(GetHandle(), kOptionReadConfig, NumberArgument(GetNumber()), serial, &config,
                    sizeof(ZYBBOXCONFIG)) != 0) {
        return true;
    }
    // The last error is read straight after the failed call, before another runtime call can
    // replace it.
    if (ZybGetLastError() == kErrorUnknownQuery) {
        // A runtime without this query: an older box of type word 1.
        config = ZYBBOXCONFIG{};
        config.usVersion = 1;
        return true;
    }
    return false;
}

bool Port::ReadExtMemLayout(uint32_t index, uint32_t ext_mem_size, ExtMemLayout& layout) {
    layout = ExtMemLayout{};
    // Two size units make one page. The cap keeps the last page number at 32767 or below, the most
    // a signed 16-bit iPage can hold.
    const uint32_t pages = std::min<uint32_t>(ext_mem_size / 2, 0x8000);
    if (pages == 0) {
        return true;  // no extended memory, no layout page to read
    }
    ZYBEXTMEM page{};
    page.iPage = static_cast<int16_t>(pages - 1);
    if (!ReadExtMem(index, page)) {
        return false;
    }
    // The last page describes the layout if it begins with the marker; eight 16-bit sizes follow
    // from byte 16, user areas first, then protected ones.
    if (std::memcmp(page.abData, kLayoutGuid, sizeof(kLayoutGuid)) == 0) {
        layout.valid = 1;
        for (int k = 0; k < 8; ++k) {
            layout.size[k] = ReadU16(page.abData + 16 + 2 * k);
        }
        // Each memory's areas are packed downwards from just below the layout page: area 3
        // (7) on top; user area 0 takes what is left from page 0, protected pages below
        // area 4 belong to no area.
        const uint32_t total = pages - 1;
        uint32_t rest = total;
        // Each size is cut to what is left, so areas can't overlap or run below page 0. With 33
        // pages, total is 32; protected sizes 4, 0, 8 and 2 for areas 7 down to 4 start at 28, 28,
        // 20 and 18.
        for (int k = 7; k >= 4; --k) {
            layout.size[k] = static_cast<uint16_t>(std::min<uint32_t>(layout.size[k], rest));
            rest -= layout.size[k];
            layout.start[k] = static_cast<uint16_t>(rest);
        }
        // User and protected memory number their pages separately, so the second pass starts from
        // the full total again.
        rest = total;
        for (int k = 3; k >= 1; --k) {
            layout.size[k] = static_cast<uint16_t>(std::min<uint32_t>(layout.size[k], rest));
            rest -= layout.size[k];
            layout.start[k] = static_cast<uint16_t>(rest);
        }
        layout.size[0] = static_cast<uint16_t>(rest);
        layout.start[0] = 0;
    } else {
        layout.valid = 0;
        // Without the marker the last page is ordinary memory, so area 0 of both memories covers
        // all pages. The starts are already zero.
        layout.size[0] = static_cast<uint16_t>(pages);
        layout.size[4] = static_cast<uint16_t>(pages);
    }
    return true;
}

Text Port::GetConnectorText() {
    if ((flags_ & kConnectorMade) != 0) {
        return connector_text_;
    }
    // Four slots of five characters, overwritten in place. An answer of "AB,xyz||Q" gives "+xyAB-
    // C2+  Q3-  C4": an empty item keeps its slot, and a short one keeps the characters it doesn't
    // reach.
    Text text = "-  C1-  C2-  C3-  C4";
    uint8_t buffer[kConnectorSize] = {};
    if (ZybQueryPort2(GetHandle(), kOptionConnector | ByNumberOption(), KnownPortArgument(), buffer,
                      kConnectorSize) == 0) {
        Exception exception;
        FillException(exception, ZybGetLastError(), Text(), Text(), Text());
        throw exception;
    }
    std::string_view rest = BoundedText(buffer, kConnectorSize);
    for (size_t k = 0; k < 4; ++k) {
        const size_t bar = rest.find('|');
        const std::string_view item = rest.substr(0, bar);
        if (!item.empty()) {
            // "+", the two characters after the first comma, the first two characters; an
            // item too short for a part leaves that part of the slot as it was.
            char* slot = text.data() + 5 * k;
            slot[0] = '+';
            const size_t comma = item.find(',');
            if (comma != std::string_view::npos) {
                for (size_t i = 0; i < 2 && comma + 1 + i < item.size(); ++i) {
                    slot[1 + i] = item[comma + 1 + i];
                }
            }
            for (size_t i = 0; i < 2 && i < item.size(); ++i) {
                slot[3 + i] = item[i];
            }
        }
        if (bar == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(bar + 1);
    }
    connector_text_ = text;
    flags_ |= kConnectorMade;
    return connector_text_;
}

bool Port::IgnoreReadFailure() {
    // False makes Box::ReadExtMem raise an exception when a page can't be read.
    return false;
}

void Port::ReleaseBox(uint32_t /*index*/, Box& /*box*/) {}

void Port::FillException(Exception& exception, uint32_t error, const Text& argument1,
                         const Text& argument2, const Text& argument3) {
    // The error is stored before GetName, which may itself query the runtime. The location set
    // here is the part a box then extends.
    MapPortError(exception, error, argument1, argument2, argument3);
    if (IsIdentified()) {
        Text label;
        mvb::LoadText(label, kLabelPort);
        exception.SetLocationText(label + " " + GetName());
    }
}

bool Port::QueryPortInfo(ZYBPORT& info) {
    // A shorter answer counts as failure, so callers don't use a partly filled record.
    return ZybQueryPort2(GetHandle(), kOptionList | ByNumberOption(), KnownPortArgument(), &info,
                         sizeof(info)) >= sizeof(info);
}

void Port::QueryHardware() {
    if ((flags_ & kHardwareMade) != 0) {
        return;
    }
    address_text_.clear();
    bus_text_.clear();
    ZYBPORT info{};
    if (!QueryPortInfo(info)) {
        return;
    }
    io_address_ = info.ulAddress;
    if (io_address_ != 0) {
        address_text_ = Text(mvb::HexNumber(io_address_, 4));
    }
    if (info.bBusType != 255) {
        bus_text_ = info.bBusType < 6 ? Text(kBusNames[info.bBusType])
                                      : Text("#" + std::to_string(info.bBusType));
        bus_text_ += "[" + std::to_string(info.bSlot) + "]";
    }
    flags_ |= kHardwareMade;
}

}  // namespace zys
