#include "tools/control_records.h"

#include <cctype>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/hex_text.h"
#include "engine/box.h"
#include "engine/remote_context.h"
#include "engine/remote_data.h"
#include "engine/remote_update.h"
#include "engine/update_commands.h"
#include "runtime/entry_kinds.h"

namespace mavukey {
namespace {

using json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

std::string Hex(std::span<const std::uint8_t> bytes) {
    return mvb::HexBytes(bytes);
}

std::string DateText(std::uint32_t day) {
    const std::optional<zys::CalendarDate> date = zys::DaysToDate(day);
    if (!date) {
        return "invalid";
    }
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", date->year, date->month, date->day);
    return text;
}

// Reads the bytes of one record front to back; running past its end is a RecordError naming
// what was being read.
class Reader {
  public:
    explicit Reader(const Bytes& bytes) : bytes_(bytes) {}

    std::uint32_t Byte(const char* what) { return Take(1, what)[0]; }
    std::uint32_t Little(std::size_t n, const char* what) {
        const std::uint8_t* p = Take(n, what);
        std::uint32_t value = 0;
        for (std::size_t i = n; i-- > 0;) {
            value = (value << 8) | p[i];
        }
        return value;
    }
    Bytes Raw(std::size_t n, const char* what) {
        const std::uint8_t* p = Take(n, what);
        return Bytes(p, p + n);
    }
    std::uint32_t Packed(const char* what) {
        std::uint32_t value = 0;
        const std::size_t used = zys::GetPackedNumber(std::span(bytes_).subspan(position_), value);
        if (used == 0) {
            Fail(what);
        }
        position_ += used;
        return value;
    }
    // A packed number; its bytes go to out[raw_name] when they are not its shortest form.
    std::uint32_t Packed(const char* what, json& out, const char* raw_name) {
        const std::size_t start = position_;
        const std::uint32_t value = Packed(what);
        const Bytes raw(bytes_.begin() + static_cast<std::ptrdiff_t>(start),
                        bytes_.begin() + static_cast<std::ptrdiff_t>(position_));
        Bytes shortest;
        zys::PutPackedNumber(shortest, value);
        if (raw != shortest) {
            out[raw_name] = Hex(raw);
        }
        return value;
    }
    Bytes Rest() const {
        return Bytes(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), bytes_.end());
    }
    std::size_t Position() const { return position_; }
    bool AtEnd() const { return position_ >= bytes_.size(); }
    std::uint8_t PeekAt(std::size_t offset) const {
        return position_ + offset < bytes_.size() ? bytes_[position_ + offset] : 0;
    }
    std::size_t Left() const { return bytes_.size() - position_; }

  private:
    const std::uint8_t* Take(std::size_t n, const char* what) {
        if (n > Left()) {
            Fail(what);
        }
        const std::uint8_t* p = bytes_.data() + position_;
        position_ += n;
        return p;
    }
    [[noreturn]] void Fail(const char* what) const {
        throw RecordError("the record ends inside " + std::string(what) + " (byte " +
                          std::to_string(position_) + " of " + std::to_string(bytes_.size()) + ")");
    }

    const Bytes& bytes_;
    std::size_t position_ = 0;
};

// The JSON name of an entry kind (the nibble of bits 8 to 11).
const char* KindName(std::uint32_t nibble) {
    const zyrt::EntryKind* kind = zyrt::FindEntryKind(nibble << 8);
    return kind != nullptr ? kind->jsonName : "unknown";
}

// One entry of a context record: an optional extension item, then the main item.
json DecodeEntry(Reader& in) {
    json entry;
    std::uint8_t b0 = static_cast<std::uint8_t>(in.Byte("an entry item"));
    // An extension item has the kind nibble 0 and names its extension (1, 2 or 4) in b1; the
    // main item of an entry of kind 0 (an unknown entry) has b1 = 0.
    const bool extension =
        (b0 >> 4) == 0 &&
        ((in.PeekAt(0) & 0x0F) == 1 || (in.PeekAt(0) & 0x0F) == 2 || (in.PeekAt(0) & 0x0F) == 4);
    if (extension) {
        const Bytes item = in.Raw(6, "an extension item");
        const std::uint32_t type = item[0] & 0x0F;
        const std::uint32_t flags = (item[0] >> 4) & 7;
        if (type == 1) {
            entry["limit_counter"] = {{"value", item[1] | (item[2] << 8) | (item[3] << 16)},
                                      {"changes", item[4]}};
        } else if (type == 4) {
            const std::uint32_t day = item[1] | (item[2] << 8);
            entry["expires"] = day >= 0xFFFD ? "invalid" : DateText(day);
            entry["expires_day"] = day;
            entry["extension_flags"] = flags;
        } else {
            const std::uint32_t data1 =
                static_cast<std::uint32_t>(item[1] | (item[2] << 8) | (item[3] << 16)) |
                (static_cast<std::uint32_t>(item[4]) << 24);
            entry["data_extension"] = {{"data1", data1}, {"data2", item[5]}, {"flags", flags}};
            // An expiration date from 2070 on stays in its day-number form.
            if (item[5] == 0xFF && (data1 >> 16) == 0xFFFF) {
                entry["data_extension"]["expires"] = DateText(data1 & 0xFFFF);
            }
        }
        b0 = static_cast<std::uint8_t>(in.Byte("an entry's main item"));
    }
    const Bytes item = in.Raw(6, "an entry's main item");
    const std::uint32_t nibble = b0 >> 4;
    entry["entry"] = (b0 & 0x0F) + 1;
    entry["kind"] = KindName(nibble);
    entry["kind_code"] = nibble << 8;
    if (nibble == 1 || nibble == 2 || nibble == 0xE || nibble == 0xF) {
        entry["firm_code"] = item[0] | (item[1] << 8) | (item[2] << 16);
        entry["user_code"] = item[3] | (item[4] << 8) | (item[5] << 16);
    } else if (nibble == 3) {
        entry["data1"] = static_cast<std::uint32_t>(item[1] | (item[2] << 8) | (item[3] << 16)) |
                         (static_cast<std::uint32_t>(item[4]) << 24);
        entry["data2"] = item[5];
    }
    return entry;
}

// Builder helpers ------------------------------------------------------------------------

struct Place {
    std::string where;
    [[noreturn]] void Fail(const std::string& message) const {
        throw RecordError(where + ": " + message);
    }
};

// A JSON value as a short text for messages.
std::string Shown(const json& value) {
    std::string text = value.dump();
    if (text.size() > 40) {
        text = text.substr(0, 37) + "...";
    }
    return text;
}

// A whole number written as a string: decimal digits, or "0x" and hexadecimal digits.
std::optional<std::uint64_t> NumberText(const std::string& text) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::size_t first = hex ? 2 : 0;
    if (text.size() == first || text.size() - first > 20) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (std::size_t i = first; i < text.size(); ++i) {
        const char c = text[i];
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : hex && std::isxdigit(static_cast<unsigned char>(c))
                              ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                              : -1;
        const std::uint64_t base = hex ? 16 : 10;
        if (digit < 0 || value > (std::numeric_limits<std::uint64_t>::max() - digit) / base) {
            return std::nullopt;
        }
        value = value * base + static_cast<std::uint64_t>(digit);
    }
    return value;
}

// A field that holds a number from min to max: a JSON whole number or a number string.
std::int64_t Ranged(const json& value, const Place& place, const char* name, std::int64_t min,
                    std::int64_t max) {
    const auto out_of_range = [&](const std::string& shown) {
        place.Fail(std::string(name) + " " + shown + " is out of range (" + std::to_string(min) +
                   " to " + std::to_string(max) + ")");
    };
    if (value.is_number_unsigned()) {
        const std::uint64_t n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(max)) {
            out_of_range(std::to_string(n));
        }
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) {
        const std::int64_t n = value.get<std::int64_t>();
        if (n < min || n > max) {
            out_of_range(std::to_string(n));
        }
        return n;
    }
    if (value.is_string()) {
        const std::optional<std::uint64_t> n = NumberText(value.get<std::string>());
        if (!n) {
            place.Fail(std::string(name) + " " + Shown(value) +
                       " is not a number (decimal digits, or 0x and hexadecimal digits)");
        }
        if (*n > static_cast<std::uint64_t>(max)) {
            out_of_range(value.get<std::string>());
        }
        return static_cast<std::int64_t>(*n);
    }
    place.Fail(std::string(name) + " must be a whole number (or a \"0x...\" string), not " +
               Shown(value));
}

std::uint64_t Field(const json& object, const char* name, std::uint64_t max, const Place& place,
                    std::optional<std::uint64_t> fallback = std::nullopt) {
    if (!object.contains(name)) {
        if (fallback) {
            return *fallback;
        }
        place.Fail(std::string("missing field \"") + name + "\"");
    }
    return static_cast<std::uint64_t>(
        Ranged(object.at(name), place, name, 0, static_cast<std::int64_t>(max)));
}

// A true/false field; absent is false.
bool Flag(const json& object, const char* name, const Place& place) {
    if (!object.contains(name)) {
        return false;
    }
    if (!object.at(name).is_boolean()) {
        place.Fail(std::string(name) + " must be true or false, not " + Shown(object.at(name)));
    }
    return object.at(name).get<bool>();
}

// Hexadecimal digits (blanks, colons and dashes between them ignored) as bytes; `size` bytes
// exactly, or any number when size is 0.
Bytes HexBytes(const json& value, const char* name, std::size_t size, const Place& place) {
    if (!value.is_string()) {
        place.Fail(std::string(name) + " must be a string of hexadecimal digits, not " +
                   Shown(value));
    }
    std::string text;
    for (char c : value.get<std::string>()) {
        if (c != ' ' && c != ':' && c != '-') {
            text += c;
        }
    }
    if ((size != 0 && text.size() != 2 * size) || text.size() % 2 != 0) {
        place.Fail(std::string(name) + " must hold " +
                   (size != 0 ? std::to_string(2 * size) : std::string("an even number of")) +
                   " hexadecimal digits, not " + std::to_string(text.size()));
    }
    Bytes bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::string pair = text.substr(2 * i, 2);
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
            place.Fail(std::string(name) + " holds a character that is not a hexadecimal digit");
        }
        bytes[i] = static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16));
    }
    return bytes;
}

Bytes HexField(const json& object, const char* name, std::size_t size, const Place& place,
               bool required) {
    if (!object.contains(name)) {
        if (required) {
            place.Fail(std::string("missing field \"") + name + "\"");
        }
        return Bytes(size, 0);
    }
    return HexBytes(object.at(name), name, size, place);
}

void PutLittle(Bytes& out, std::uint64_t value, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A packed number: its shortest form, or the bytes of `raw_name` when given (a file may carry
// a longer form; the decoder shows it there so that the file builds back byte for byte).
void PutPacked(Bytes& out, const json& object, const char* raw_name, std::uint32_t value,
               const char* value_name, const Place& place) {
    if (!object.contains(raw_name)) {
        zys::PutPackedNumber(out, value);
        return;
    }
    const Bytes raw = HexBytes(object.at(raw_name), raw_name, 0, place);
    std::uint32_t read = 0;
    if (raw.empty() || zys::GetPackedNumber(raw, read) != raw.size() || read != value) {
        place.Fail(std::string(raw_name) + " " + Hex(raw) + " is not a packed number of " +
                   value_name + " " + std::to_string(value));
    }
    out.insert(out.end(), raw.begin(), raw.end());
}

// The day number of "day" or "expires" (YYYY-MM-DD); both may be given when they agree.
std::uint64_t DayField(const json& command, const Place& place) {
    if (command.contains("day")) {
        const std::uint64_t day = Field(command, "day", 0xFFFF, place);
        if (command.contains("expires") &&
            command.at("expires") != DateText(static_cast<std::uint32_t>(day))) {
            place.Fail("expires " + Shown(command.at("expires")) + " and day " +
                       std::to_string(day) + " (" + DateText(static_cast<std::uint32_t>(day)) +
                       ") disagree; give one of them");
        }
        return day;
    }
    if (command.contains("expires")) {
        const json& value = command.at("expires");
        unsigned year = 0, month = 0, day = 0;
        char tail = 0;
        if (!value.is_string() || std::sscanf(value.get<std::string>().c_str(), "%4u-%2u-%2u%c",
                                              &year, &month, &day, &tail) != 3) {
            place.Fail("expires must be a date YYYY-MM-DD, not " + Shown(value));
        }
        const std::uint32_t days = zys::DaysSince1970(year, month, day);
        if (days >= 0xFFFD) {
            place.Fail("expires " + value.get<std::string>() +
                       " is not a date from 1970-01-01 to 2099-12-31");
        }
        return days;
    }
    place.Fail("missing field \"expires\" (or \"day\")");
}

// The check byte: a number 0 to 255, or a one-character string.
std::uint64_t CheckField(const json& command, const Place& place) {
    if (command.contains("check") && command.at("check").is_string() &&
        command.at("check").get<std::string>().size() == 1) {
        return static_cast<unsigned char>(command.at("check").get<std::string>()[0]);
    }
    return Field(command, "check", 0xFF, place);
}

const char* OpName(std::uint8_t code) {
    const zys::UpdateCommand* command = zys::FindUpdateCommand(code);
    return command != nullptr ? command->op : "unknown";
}

std::uint8_t CommandCode(const json& command, const Place& place) {
    std::optional<std::uint8_t> by_op;
    if (command.contains("op")) {
        if (!command.at("op").is_string()) {
            place.Fail("op must be a command name, not " + Shown(command.at("op")));
        }
        const std::string op = command.at("op").get<std::string>();
        if (const zys::UpdateCommand* known = zys::FindUpdateCommand(std::string_view(op))) {
            by_op = known->code;
        }
        if (!by_op) {
            place.Fail("unknown op \"" + op + "\"");
        }
    }
    if (command.contains("code")) {
        const std::uint64_t code = Field(command, "code", 0xFF, place);
        if ((code & 0x0F) != 0 || code > 0xD0) {
            place.Fail("code " + std::to_string(code) + " is not a command code (0x00 to 0xD0)");
        }
        if (by_op && *by_op != code) {
            place.Fail("op \"" + command.at("op").get<std::string>() + "\" and code " +
                       Shown(command.at("code")) + " name different commands");
        }
        return static_cast<std::uint8_t>(code);
    }
    if (by_op) {
        return *by_op;
    }
    place.Fail("a command needs \"op\" (or \"code\")");
}

// The largest value of an unsigned field `width` bytes wide.
std::uint64_t WidthMax(std::size_t width) {
    return width >= 8 ? UINT64_MAX : (std::uint64_t{1} << (8 * width)) - 1;
}

// What a field is called in the message about a record that ends inside it.
const char* FieldWhat(zys::UpdateField field) {
    switch (field) {
        case zys::UpdateField::kFirmCode:
            return "a firm code";
        case zys::UpdateField::kUserCode:
            return "a user code";
        case zys::UpdateField::kData1:
        case zys::UpdateField::kData2:
            return "data";
        case zys::UpdateField::kCounter:
            return "a counter";
        case zys::UpdateField::kChange:
            return "a counter change";
        case zys::UpdateField::kDay:
            return "a day number";
        case zys::UpdateField::kFlags:
            return "a flags byte";
        case zys::UpdateField::kCheck:
            return "a check byte";
        case zys::UpdateField::kSignature:
            return "a signature";
        case zys::UpdateField::kPage:
            return "a page number";
        case zys::UpdateField::kPageData:
            return "page data";
    }
    return "a field";
}

void BuildCommand(const json& command, const Place& place, int first_entry, Bytes& out) {
    if (!command.is_object()) {
        place.Fail("a command must be an object, not " + Shown(command));
    }
    const std::uint8_t code = CommandCode(command, place);
    if (code == zys::kPageCommand) {
        const bool is_protected = Flag(command, "protected", place);
        out.push_back(static_cast<std::uint8_t>(code | (is_protected ? 1 : 0)));
        const auto page = static_cast<std::uint32_t>(Field(command, "page", 0xFFFFFFFF, place));
        PutPacked(out, command, "page_bytes", page, "page", place);
        if (is_protected) {
            const Bytes sig =
                HexField(command, "signature", zys::kUpdateSignatureSize, place, false);
            out.insert(out.end(), sig.begin(), sig.end());
        }
        const Bytes data = HexField(command, "data", zys::kUpdatePageSize, place, true);
        out.insert(out.end(), data.begin(), data.end());
        return;
    }
    // The entry number as the update JSON counts (from 1, or from 0 in the old form) to the
    // box's slot number in the command byte's low four bits.
    if (!command.contains("entry")) {
        place.Fail("missing field \"entry\"");
    }
    if (first_entry == 1 && command.at("entry") == 0) {
        place.Fail(
            "entry 0 is out of range (1 to 16): entries count from 1, as in the change "
            "lines and \"sim show\" (a spec that counts from 0 says \"first_entry\": 0)");
    }
    const std::int64_t entry =
        Ranged(command.at("entry"), place, "entry", first_entry, 15 + first_entry);
    out.push_back(static_cast<std::uint8_t>(code | (entry - first_entry)));
    const zys::UpdateCommand* known = zys::FindUpdateCommand(code);
    if (known == nullptr) {
        place.Fail("code " + std::to_string(code) + " is not a command code");
    }
    for (const zys::UpdateFieldLayout& layout : known->fields) {
        const char* name = zys::UpdateFieldName(layout.field);
        switch (layout.field) {
            case zys::UpdateField::kSignature: {
                const Bytes signature = HexField(command, name, layout.width, place, false);
                out.insert(out.end(), signature.begin(), signature.end());
                break;
            }
            case zys::UpdateField::kChange: {
                if (!command.contains(name)) {
                    place.Fail(std::string("missing field \"") + name + "\"");
                }
                const std::int64_t change =
                    Ranged(command.at(name), place, name, -0x800000, 0x7FFFFF);
                PutLittle(out, static_cast<std::uint64_t>(change) & 0xFFFFFF, layout.width);
                break;
            }
            case zys::UpdateField::kDay:
                PutLittle(out, DayField(command, place), layout.width);
                break;
            case zys::UpdateField::kCheck:
                PutLittle(out, CheckField(command, place), layout.width);
                break;
            case zys::UpdateField::kFlags:
                PutLittle(out, Field(command, name, 0xFF, place, 0), layout.width);
                break;
            default:
                PutLittle(out, Field(command, name, WidthMax(layout.width), place), layout.width);
                break;
        }
    }
}

// One command of an update section.
json DecodeCommand(Reader& in) {
    const std::uint8_t byte = static_cast<std::uint8_t>(in.Byte("a command byte"));
    const std::uint8_t code = byte & 0xF0;
    json command;
    command["op"] = OpName(code);
    const std::string code_text = mvb::HexNumber(code, 2);
    command["code"] = code_text;
    auto sig = [&] {
        command["signature"] = Hex(in.Raw(zys::kUpdateSignatureSize, "a signature"));
    };
    if (code == 0xD0) {
        if ((byte & 0x0F) > 1) {
            throw RecordError("page command with page kind " + std::to_string(byte & 0x0F) +
                              " (only 0 user and 1 protected exist)");
        }
        const bool is_protected = (byte & 0x0F) == 1;
        command["page"] = 0;
        command["page"] = in.Packed("a page number", command, "page_bytes");
        command["protected"] = is_protected;
        if (is_protected) {
            sig();
        }
        command["data"] = Hex(in.Raw(zys::kUpdatePageSize, "page data"));
        return command;
    }
    command["entry"] = (byte & 0x0F) + 1;
    const zys::UpdateCommand* known = zys::FindUpdateCommand(code);
    if (known == nullptr) {
        throw RecordError("unknown command code " + std::string(code_text));
    }
    for (const zys::UpdateFieldLayout& layout : known->fields) {
        const char* name = zys::UpdateFieldName(layout.field);
        const char* what = FieldWhat(layout.field);
        switch (layout.field) {
            case zys::UpdateField::kSignature:
                command[name] = Hex(in.Raw(layout.width, what));
                break;
            case zys::UpdateField::kChange: {
                const std::uint32_t change = in.Little(layout.width, what);
                command[name] = static_cast<std::int32_t>(
                    (change & 0x800000) != 0 ? change | 0xFF000000u : change);
                break;
            }
            case zys::UpdateField::kDay: {
                const std::uint32_t day = in.Little(layout.width, what);
                command[name] = day;
                command["expires"] = DateText(day);
                break;
            }
            default:
                command[name] = in.Little(layout.width, what);
                break;
        }
    }
    return command;
}

std::string Field(const json& o, const char* name) {
    if (!o.contains(name)) {
        return {};
    }
    const json& v = o.at(name);
    return v.is_string() ? v.get<std::string>() : v.dump();
}

std::string DescribeEntry(const json& e) {
    std::string line = "entry " + Field(e, "entry") + ": " + Field(e, "kind");
    if (e.contains("firm_code")) {
        line += ", firm code " + Field(e, "firm_code") + ", user code " + Field(e, "user_code");
    }
    if (e.contains("data1")) {
        line += ", data " + Field(e, "data2") + "-" + Field(e, "data1");
    }
    if (e.contains("limit_counter")) {
        line += ", limit counter " + Field(e.at("limit_counter"), "value") + " (change count " +
                Field(e.at("limit_counter"), "changes") + ")";
    }
    if (e.contains("expires")) {
        line += ", expires " + Field(e, "expires") + " (day " + Field(e, "expires_day") + ")";
    }
    if (e.contains("data_extension")) {
        line += ", data extension " + Field(e.at("data_extension"), "data2") + "-" +
                Field(e.at("data_extension"), "data1") + ", flags " +
                Field(e.at("data_extension"), "flags");
        if (e.at("data_extension").contains("expires")) {
            line += " (expiration date " + Field(e.at("data_extension"), "expires") +
                    " in day-number form)";
        }
    }
    return line;
}

std::string DescribeCommand(const json& c) {
    std::string line = "[" + Field(c, "code") + "] " + Field(c, "op");
    bool first = true;
    for (const char* name :
         {"entry", "page", "protected", "firm_code", "user_code", "data1", "data2", "counter",
          "change", "check", "expires", "day", "flags", "signature", "data"}) {
        if (c.contains(name)) {
            std::string label = name;
            for (char& ch : label) {
                ch = ch == '_' ? ' ' : ch;
            }
            line += first ? ": " : ", ";
            first = false;
            line += label + " " + Field(c, name);
        }
    }
    return line;
}

}  // namespace

json DecodeContextRecord(const Bytes& record) {
    Reader in(record);
    json out;
    out["type"] = "context";
    out["size"] = record.size();
    const std::uint32_t head = in.Byte("the record head");
    const std::uint32_t format = (head >> 4) & 3;
    out["format_version"] = format;
    out["box_version"] = in.Byte("the box version");
    out["mask"] = in.Byte("the serial mask");
    out["serial"] = in.Little(4, "the serial number");
    out["counter"] = in.Little(2, "the programming counter");
    const std::uint32_t occupied = in.Little(2, "the occupied-entry mask");
    json numbers = json::array();
    for (std::uint32_t j = 0; j < 16; ++j) {
        if ((occupied & (1u << j)) != 0) {
            numbers.push_back(j + 1);
        }
    }
    out["occupied"] = numbers;
    json entries = json::array();
    for (std::uint32_t i = 0; i < (head & 0x0F); ++i) {
        entries.push_back(DecodeEntry(in));
    }
    out["entries"] = entries;
    if (format == 1) {
        out["asic_build"] = in.Packed("the ASIC build");
        const std::uint32_t kind = in.Packed("the extended-memory kind");
        if (kind != 0 && kind != 1 && kind != 3) {
            throw RecordError("extended-memory kind " + std::to_string(kind) + " is not 0, 1 or 3");
        }
        json ext;
        ext["kind"] = kind;
        if (kind != 0) {
            const std::uint32_t size = in.Packed("the extended-memory size");
            ext["size"] = size;
            ext["pages_total"] = size / 2;
            if (kind == 3) {
                json areas = json::array();
                for (int a = 0; a < 8; ++a) {
                    areas.push_back(in.Packed("the area sizes"));
                }
                ext["areas"] = {{"user", {areas[0], areas[1], areas[2], areas[3]}},
                                {"protected", {areas[4], areas[5], areas[6], areas[7]}}};
            }
            const std::uint32_t count = in.Packed("the page count");
            json pages = json::array();
            for (std::uint32_t p = 0; p < count; ++p) {
                const std::uint32_t id = in.Packed("a page identifier");
                pages.push_back({{"page", id / 2},
                                 {"protected", (id & 1) != 0},
                                 {"data", Hex(in.Raw(32, "page data"))}});
            }
            ext["pages"] = pages;
        }
        out["ext_mem"] = ext;
    }
    if (!in.AtEnd()) {
        out["trailing_bytes"] = in.Left();
        out["trailing_data"] = Hex(in.Rest());
    }
    return out;
}

json DecodeUpdateSection(const Bytes& section) {
    Reader in(section);
    json out;
    out["type"] = "update";
    out["size"] = section.size();
    const std::uint32_t head = in.Byte("the section head");
    const std::uint32_t format = (head >> 4) & 3;
    out["format_version"] = format;
    out["mask"] = in.Byte("the serial mask");
    out["serial"] = in.Little(4, "the serial number");
    out["counter"] = in.Little(2, "the programming counter");
    std::uint32_t n = (head & 0x0F) + 1;
    if (format == 1 && n == 16) {
        n = in.Packed("the command count", out, "count_bytes");
        // A count the head could hold, given as a packed number all the same.
        if (n >= 1 && n <= 15) {
            out["packed_count"] = true;
        }
    }
    json commands = json::array();
    for (std::uint32_t i = 0; i < n; ++i) {
        try {
            commands.push_back(DecodeCommand(in));
        } catch (const RecordError& error) {
            throw RecordError("command " + std::to_string(i + 1) + ": " + error.what());
        }
    }
    out["commands"] = commands;
    if (!in.AtEnd()) {
        out["trailing_bytes"] = in.Left();
        out["trailing_data"] = Hex(in.Rest());
    }
    return out;
}

std::vector<std::string> DescribeRecord(const json& r) {
    std::vector<std::string> lines;
    if (r.value("type", "") == "context") {
        std::string occupied;
        for (const json& j : r.at("occupied")) {
            occupied += (occupied.empty() ? "" : ",") + j.dump();
        }
        lines.push_back("  box " + Field(r, "mask") + "-" + Field(r, "serial") + ": version " +
                        Field(r, "box_version") + ", programming counter " + Field(r, "counter") +
                        ", occupied entries " + (occupied.empty() ? "none" : occupied));
        for (const json& e : r.at("entries")) {
            lines.push_back("  " + DescribeEntry(e));
        }
        if (r.contains("asic_build")) {
            lines.push_back("  ASIC build " + Field(r, "asic_build"));
        }
        if (r.contains("ext_mem")) {
            const json& x = r.at("ext_mem");
            std::string line = "  extended memory: kind " + Field(x, "kind");
            if (x.contains("size")) {
                line += ", size " + Field(x, "size") + " (" + Field(x, "pages_total") + " pages)";
            }
            if (x.contains("areas")) {
                line += ", user areas " + x.at("areas").at("user").dump() + ", protected areas " +
                        x.at("areas").at("protected").dump();
            }
            lines.push_back(line);
            if (x.contains("pages")) {
                for (const json& p : x.at("pages")) {
                    lines.push_back(std::string("  page ") + Field(p, "page") +
                                    (p.value("protected", false) ? " protected: " : " user: ") +
                                    Field(p, "data"));
                }
            }
        }
    } else {
        lines.push_back("  box " + Field(r, "mask") + "-" + Field(r, "serial") +
                        ": requires programming counter " + Field(r, "counter") + ", " +
                        std::to_string(r.at("commands").size()) +
                        (r.at("commands").size() == 1 ? " command" : " commands"));
        for (const json& c : r.at("commands")) {
            lines.push_back("  " + DescribeCommand(c));
        }
    }
    if (r.contains("trailing_bytes")) {
        lines.push_back("  (" + Field(r, "trailing_bytes") + " bytes after the last item)");
    }
    return lines;
}

Bytes BuildUpdateSection(const json& section, const std::string& where, int first_entry) {
    const Place place{where};
    if (!section.is_object()) {
        place.Fail("a section must be an object, not " + Shown(section));
    }
    if (section.contains("error")) {
        place.Fail("the decoding of this section failed (" + Shown(section.at("error")) +
                   "); there is nothing to build");
    }
    if (section.contains("type") && section.at("type") != "update") {
        place.Fail("a record of type " + Shown(section.at("type")) + " is not an update section");
    }
    if (!section.contains("commands") || !section.at("commands").is_array()) {
        place.Fail("missing array \"commands\"");
    }
    const json& commands = section.at("commands");
    const std::size_t n = commands.size();
    const bool packed_flag = Flag(section, "packed_count", place);
    const std::uint64_t format =
        Field(section, "format_version", 1, place, n > 16 || n == 0 || packed_flag ? 1 : 0);
    // Version 1 gives a count the head's four bits cannot hold (0, or above 16) as a packed
    // number; version 0 holds 1 to 16 commands.
    const bool packed_count = format == 1 && (n >= 16 || n == 0 || packed_flag);
    if (format != 1 && (n == 0 || n > 16)) {
        place.Fail("format version " + std::to_string(format) + " holds 1 to 16 commands, not " +
                   std::to_string(n));
    }
    if (packed_flag && format != 1) {
        place.Fail("packed_count needs format version 1");
    }
    if (n > zys::kMaxRecordSize) {
        place.Fail("the section exceeds 64 KB");
    }
    // Bit 7 marks an update section; bit 6 stays clear (a set bit 6 marks a packed block).
    Bytes out;
    out.push_back(static_cast<std::uint8_t>(0x80 | (format << 4) | (packed_count ? 15 : n - 1)));
    out.push_back(static_cast<std::uint8_t>(Field(section, "mask", 0xFF, place)));
    PutLittle(out, Field(section, "serial", 0xFFFFFFFF, place), 4);
    PutLittle(out, Field(section, "counter", 0xFFFF, place), 2);
    if (packed_count) {
        PutPacked(out, section, "count_bytes", static_cast<std::uint32_t>(n), "command count",
                  place);
    } else if (section.contains("count_bytes")) {
        place.Fail("count_bytes needs a packed command count (format version 1)");
    }
    for (std::size_t i = 0; i < n; ++i) {
        BuildCommand(commands[i], Place{where + ", command " + std::to_string(i + 1)}, first_entry,
                     out);
        if (out.size() > zys::kMaxRecordSize) {
            place.Fail("the section exceeds 64 KB");
        }
    }
    if (section.contains("trailing_data")) {
        const Bytes rest = HexBytes(section.at("trailing_data"), "trailing_data", 0, place);
        out.insert(out.end(), rest.begin(), rest.end());
    }
    if (out.size() > zys::kMaxRecordSize) {
        place.Fail("the section exceeds 64 KB");
    }
    return out;
}

namespace {

// "line L, column C: what" for a parse error at byte `position` (1-based, as the JSON
// library counts) of text.
std::string ParsePlace(std::string_view text, std::size_t position, const std::string& what) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i + 1 < position && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    // The library's text reads "[json.exception.parse_error.101] parse error at line 1,
    // column 2: syntax error while parsing value - ..."; only the reason is kept.
    std::string reason = what;
    const std::size_t column_at = reason.find("column ");
    const std::size_t colon = reason.find(": ", column_at == std::string::npos ? 0 : column_at);
    if (colon != std::string::npos) {
        reason = reason.substr(colon + 2);
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason;
}

}  // namespace

std::vector<Bytes> ReadControlRecords(const std::string& file, int kind) {
    std::unique_ptr<zys::RemoteFile> container;
    if (kind == zys::RemoteFile::kKindContext) {
        container = std::make_unique<zys::RemoteContext>();
    } else {
        container = std::make_unique<zys::RemoteUpdate>();
    }
    container->Open(zys::RemoteFile::kModeFile, zys::Text(), file.c_str(), nullptr);
    container->Read(kind);
    std::vector<Bytes> records;
    for (std::int32_t i = 0; i < container->GetRecordCount(); ++i) {
        records.push_back(container->GetRecord(i));
    }
    return records;
}

UpdateSpec ReadUpdateSpec(std::string_view text) {
    json spec;
    try {
        spec = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        throw RecordError("not JSON: " + ParsePlace(text, e.byte, e.what()));
    } catch (const json::exception& e) {
        throw RecordError(std::string("not JSON: ") + e.what());
    }
    UpdateSpec result;
    const Place place{"the top level"};
    // The sections: {"sections": [...]}, the output of "decode --json" ({"records": [...]}),
    // or a bare array.
    const json* sections = &spec;
    bool decoded_form = false;
    int first_entry = 1;
    if (spec.is_object()) {
        if (spec.contains("type") && spec.at("type") != "update") {
            throw RecordError("the decoding of a file of type " + Shown(spec.at("type")) +
                              ", not of an update file");
        }
        decoded_form = !spec.contains("sections") && spec.contains("records");
        sections = spec.contains("sections")  ? &spec.at("sections")
                   : spec.contains("records") ? &spec.at("records")
                                              : nullptr;
        if (spec.contains("first_entry")) {
            first_entry =
                static_cast<int>(Ranged(spec.at("first_entry"), place, "first_entry", 0, 1));
        } else if (decoded_form) {
            // "decode --json" numbered entries from 0 before it carried "first_entry".
            first_entry = 0;
            result.notes.push_back(
                "the records have no \"first_entry\": read as the output of an older \"decode "
                "--json\", whose entries count from 0 (entry 0 is Entry 1 of the change "
                "lines); today entries count from 1");
        }
    }
    if (sections == nullptr || !sections->is_array() || sections->empty()) {
        throw RecordError("holds no list of sections (\"sections\": [...])");
    }
    if (first_entry == 0 && !decoded_form) {
        result.notes.push_back(
            "\"first_entry\": 0: entries count from 0 (entry 0 is Entry 1 "
            "of the change lines)");
    }
    for (std::size_t i = 0; i < sections->size(); ++i) {
        result.sections.push_back(
            BuildUpdateSection((*sections)[i], "section " + std::to_string(i + 1), first_entry));
    }
    return result;
}

}  // namespace mavukey
