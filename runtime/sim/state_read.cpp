// The state's JSON form read: a state text and a change part's line into the model, every key
// checked against the schema (docs/simulator.md), refusals naming the place of the first
// problem.
//
// RapidJSON's reader parses the text in place (strings decoded where they stand) into a small
// tree of its own (values in the order of the text, objects as runs of members, no maps), which
// checks every text to be UTF-8; the model is taken from there, each port of a state as soon
// as it ends, so that the tree holds one port at a time. The place of a value is made into
// text only for an error. A text that is refused goes to nlohmann-json
// for the error, so that a syntax error reads as it always has (line, column and the parser's
// reason): the two take the same JSON. Beyond JSON's own rules the reader refuses a key given
// twice in one object, nesting deeper than kMaxDepth levels and a zero byte outside a text.

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/hex_text.h"
#include "runtime/sim/address_text.h"
#include "runtime/sim/names.h"
#include "runtime/sim/state_json.h"

namespace zyrt::sim {
namespace {

// A value of the tree. A container's items (an object's keys and values in turn) follow it, as
// they follow in the text.
class Value {
  public:
    enum class Kind : uint8_t {
        kNull,
        kBool,
        kUnsigned,
        kNegative,
        kOtherNumber,
        kText,
        kArray,
        kObject
    };

    bool IsObject() const { return kind_ == Kind::kObject; }
    bool IsArray() const { return kind_ == Kind::kArray; }
    bool IsString() const { return kind_ == Kind::kText; }
    bool IsBool() const { return kind_ == Kind::kBool; }
    // A JSON integer from 0 to 2^64 - 1.
    bool IsUint64() const { return kind_ == Kind::kUnsigned; }
    // A JSON integer written with a minus sign (also -0).
    bool IsNegative() const { return kind_ == Kind::kNegative; }

    bool GetBool() const { return at_.number != 0; }
    uint64_t GetUint64() const { return at_.number; }
    std::string_view Text() const { return {at_.text, size_}; }
    // Elements of an array, members of an object.
    size_t Size() const { return size_; }
    // A container's first item (an object's: the first key, its value after it); the value
    // after this one in its container.
    const Value* First() const { return this + 1; }
    const Value* Next() const {
        return this + (kind_ == Kind::kArray || kind_ == Kind::kObject ? at_.number : 1);
    }

  private:
    friend class Tree;
    // 16 bytes: a 3.9 MB state text makes about 260,000 values.
    union {
        const char* text;  // a text's bytes
        uint64_t number;   // a number, a flag; a container's values, itself and all within it
    } at_{nullptr};
    uint32_t size_ = 0;  // a text's length, a container's elements or members
    Kind kind_ = Kind::kNull;
};

// A state text nests 7 levels (top level, ports, a port, boxes, a box, ext_mem, its pages).
constexpr unsigned kMaxDepth = 64;
// Texts from the file quoted in an error are cut to this many bytes.
constexpr size_t kMaxQuoted = 64;

std::string Quoted(std::string_view text) {
    if (text.size() <= kMaxQuoted)
        return std::string(text);
    size_t end = kMaxQuoted;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;  // not inside a UTF-8 sequence
    return std::string(text.substr(0, end)) + "...";
}

// Where a value sits ("ports[0].boxes[3].serial"), made into text only when an error names it.
// A place refers to its parent: it lives no longer than the parent and the document.
class Place {
  public:
    // The top of a path ("" when the first key starts it).
    explicit Place(const char* name) : name_(name) {}

    Place Key(std::string_view key) const { return Place(this, key, 0, false); }
    Place At(size_t index) const { return Place(this, {}, index, true); }

    std::string Text() const {
        if (parent_ == nullptr)
            return name_;
        std::string text = parent_->Text();
        if (isIndex_)
            return text + "[" + std::to_string(index_) + "]";
        return text.empty() ? Quoted(key_) : text + "." + Quoted(key_);
    }

  private:
    Place(const Place* parent, std::string_view key, size_t index, bool isIndex)
        : parent_(parent), key_(key), index_(index), isIndex_(isIndex) {}

    const Place* parent_ = nullptr;
    const char* name_ = "";
    std::string_view key_;
    size_t index_ = 0;
    bool isIndex_ = false;
};

[[noreturn]] void Fail(const Place& place, const std::string& what) {
    throw StateError(place.Text() + ": " + what);
}

// An object's members by the keys the schema gives it: a key it does not know is refused, so
// that a misspelt key is not silently ignored, and so is a key given twice.
class Fields {
  public:
    Fields(const Value& object, const Place& place, std::initializer_list<std::string_view> keys)
        : place_(place), count_(keys.size()) {
        if (keys.size() > kMaxKeys)
            throw std::logic_error("Fields: more keys than it holds");
        if (!object.IsObject())
            Fail(place, "expected an object");
        std::copy(keys.begin(), keys.end(), keys_.begin());
        const Value* item = object.First();
        for (size_t member = 0; member < object.Size(); ++member, item = item[1].Next()) {
            const std::string_view key = item->Text();
            size_t i = 0;
            while (i < count_ && keys_[i] != key)
                ++i;
            if (i == count_)
                Fail(place.Key(key), "unknown key");
            if (values_[i] != nullptr)
                Fail(place.Key(key), "key given twice");
            values_[i] = &item[1];
        }
    }

    // The value of key, nullptr when it is not given.
    const Value* Find(std::string_view key) const {
        for (size_t i = 0; i < count_; ++i) {
            if (keys_[i] == key)
                return values_[i];
        }
        return nullptr;
    }
    bool Has(std::string_view key) const { return Find(key) != nullptr; }
    const Place& Where() const { return place_; }

  private:
    static constexpr size_t kMaxKeys = 12;
    const Place& place_;
    size_t count_;
    std::array<std::string_view, kMaxKeys> keys_{};
    std::array<const Value*, kMaxKeys> values_{};
};

// a-f or A-F (without the locale's character tables: this runs for every digit of a file).
bool HexLetter(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'f';
}

// A number written as a text: decimal, or hex after "0x".
uint64_t NumberText(std::string_view text, const Place& place) {
    uint64_t result = 0;
    size_t start = 0;
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        start = 2;
        base = 16;
    }
    if (start == text.size())
        Fail(place, "expected a number, found \"" + Quoted(text) + "\"");
    for (size_t i = start; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && HexLetter(c))
            digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
        else
            Fail(place, "expected a number, found \"" + Quoted(text) + "\"");
        if (result > (UINT64_MAX - digit) / static_cast<unsigned>(base))
            Fail(place, "number too large");
        result = result * static_cast<unsigned>(base) + digit;
    }
    return result;
}

// A number written as a JSON number or as a string ("123", "0x7B").
uint64_t Number(const Value& value, const Place& place, uint64_t max) {
    uint64_t result = 0;
    if (value.IsUint64())
        result = value.GetUint64();
    else if (value.IsNegative())
        Fail(place, "negative number");
    else if (value.IsString())
        result = NumberText(value.Text(), place);
    else
        Fail(place, "expected a number");
    if (result > max)
        Fail(place, "number above " + std::to_string(max));
    return result;
}

template <typename T>
void Optional(const Fields& fields, const char* key, T& target) {
    if (const Value* value = fields.Find(key))
        target = static_cast<T>(Number(*value, fields.Where().Key(key), static_cast<T>(~T{0})));
}

std::string Text(const Fields& fields, const char* key, size_t maxLength, bool required) {
    const Value* value = fields.Find(key);
    if (value == nullptr) {
        if (required)
            Fail(fields.Where().Key(key), "missing");
        return {};
    }
    if (!value->IsString())
        Fail(fields.Where().Key(key), "expected a text");
    const std::string_view text = value->Text();
    if (text.size() > maxLength)
        Fail(fields.Where().Key(key), "longer than " + std::to_string(maxLength) + " characters");
    if (text.find('\0') != std::string_view::npos)
        Fail(fields.Where().Key(key), "text holds a zero character");
    return std::string(text);
}

bool Flag(const Fields& fields, const char* key) {
    const Value* value = fields.Find(key);
    if (value == nullptr)
        return false;
    if (!value->IsBool())
        Fail(fields.Where().Key(key), "expected true or false");
    return value->GetBool();
}

// Decodes text, an even number of hex digits, into bytes (at the place named in errors).
void DecodeHex(std::string_view text, uint8_t* bytes, const Place& place) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool decimal = c >= '0' && c <= '9';
        if (!decimal && !HexLetter(c))
            Fail(place, "expected hex digits");
        const unsigned digit = decimal ? c - '0' : static_cast<unsigned>((c | 0x20) - 'a' + 10);
        bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] << 4 | digit);
    }
}

template <size_t N>
std::array<uint8_t, N> HexBytes(const Value& value, const Place& place) {
    if (!value.IsString() || value.Text().size() != 2 * N)
        Fail(place, "expected " + std::to_string(2 * N) + " hex digits");
    std::array<uint8_t, N> bytes{};
    DecodeHex(value.Text(), bytes.data(), place);
    return bytes;
}

std::vector<uint8_t> HexVector(const Value& value, const Place& place) {
    if (!value.IsString())
        Fail(place, "expected hex digits");
    const std::string_view text = value.Text();
    if (text.size() % 2 != 0 || text.size() > 8192)
        Fail(place, "expected an even number of hex digits (at most 8192)");
    std::vector<uint8_t> bytes(text.size() / 2);
    DecodeHex(text, bytes.data(), place);
    return bytes;
}

template <typename T, size_t N>
void Pages(const Value& object, const Place& place, uint32_t pages,
           std::map<uint16_t, std::array<T, N>>& target) {
    if (!object.IsObject())
        Fail(place, "expected an object of pages");
    const Value* item = object.First();
    for (size_t i = 0; i < object.Size(); ++i, item = item[1].Next()) {
        const std::string_view key = item->Text();
        const Place itemPlace = place.Key(key);
        const uint64_t page = NumberText(key, itemPlace);
        if (page > 0x7FFF)
            Fail(itemPlace, "number above " + std::to_string(0x7FFF));
        if (page >= pages)
            Fail(itemPlace, "page " + Quoted(key) + " outside the extended memory (" +
                                std::to_string(pages) + " pages)");
        // "1" and "01" name one page: the second is refused as a key given twice would be.
        if (!target.emplace(static_cast<uint16_t>(page), HexBytes<N>(item[1], itemPlace)).second)
            Fail(itemPlace, "page " + std::to_string(page) + " given twice");
    }
}

SimEntry ParseEntry(const Value& object, const Place& place) {
    const Fields fields(object, place,
                        {"ctrl", "firm_code", "user_code", "data1", "data2", "expires"});
    SimEntry entry;
    if (!fields.Has("ctrl"))
        Fail(place.Key("ctrl"), "missing");
    Optional(fields, "ctrl", entry.ctrl);
    Optional(fields, "firm_code", entry.firmCode);
    Optional(fields, "user_code", entry.userCode);
    const Value* expires = fields.Find("expires");
    if ((entry.ctrl & 0x4000) != 0) {
        if (fields.Has("data1") || fields.Has("data2"))
            Fail(place,
                 "an expiration-date entry (ctrl 0x4000) gives \"expires\", not data1/data2");
        if (expires == nullptr)
            Fail(place.Key("expires"), "missing (ctrl has 0x4000)");
        uint32_t day = 0;
        if (!expires->IsString() || !ParseDate(std::string(expires->Text()), day))
            Fail(place.Key("expires"), "expected a date YYYY-MM-DD from 1970-01-01 to 2149-06-03");
        entry.expiresDay = day;
        entry.ctrl &= ~0x2000u;
    } else {
        if (expires != nullptr)
            Fail(place.Key("expires"), "only for entries whose ctrl has 0x4000");
        Optional(fields, "data1", entry.data1);
        Optional(fields, "data2", entry.data2);
    }
    return entry;
}

SimBox ParseBox(const Value& object, const Place& place) {
    const Fields fields(object, place,
                        {"serial", "mask", "version", "asic_build", "program_count", "config",
                         "ext_mem_size", "entries", "ext_mem", "page_access", "faults"});
    SimBox box;
    if (!fields.Has("serial"))
        Fail(place.Key("serial"), "missing");
    Optional(fields, "serial", box.serial);
    Optional(fields, "mask", box.mask);
    Optional(fields, "version", box.version);
    Optional(fields, "asic_build", box.asicBuild);
    Optional(fields, "program_count", box.programCount);
    Optional(fields, "config", box.config);
    Optional(fields, "ext_mem_size", box.extMemSize);
    if (const Value* entries = fields.Find("entries")) {
        const Place entriesPlace = place.Key("entries");
        if (!entries->IsArray())
            Fail(entriesPlace, "expected an array");
        if (entries->Size() > 10)
            Fail(entriesPlace, "a box holds at most 10 entries");
        box.entries.reserve(entries->Size());
        const Value* entry = entries->First();
        for (size_t i = 0; i < entries->Size(); ++i, entry = entry->Next())
            box.entries.push_back(ParseEntry(*entry, entriesPlace.At(i)));
    }
    const uint32_t pages = box.extMemSize / 2u;
    if (const Value* mem = fields.Find("ext_mem")) {
        const Place memPlace = place.Key("ext_mem");
        const Fields memFields(*mem, memPlace, {"user", "protected"});
        if (const Value* user = memFields.Find("user"))
            Pages(*user, memPlace.Key("user"), pages, box.userPages);
        if (const Value* protectedPages = memFields.Find("protected"))
            Pages(*protectedPages, memPlace.Key("protected"), pages, box.protectedPages);
    }
    if (const Value* access = fields.Find("page_access"))
        Pages(*access, place.Key("page_access"), pages, box.pageAccess);
    if (const Value* faults = fields.Find("faults")) {
        const Place faultsPlace = place.Key("faults");
        const Fields faultFields(*faults, faultsPlace,
                                 {"program_error", "read_error", "counter_stuck", "unplugged"});
        Optional(faultFields, "program_error", box.faults.programError);
        Optional(faultFields, "read_error", box.faults.readError);
        box.faults.counterStuck = Flag(faultFields, "counter_stuck");
        box.faults.unplugged = Flag(faultFields, "unplugged");
    }
    return box;
}

SimPort ParsePort(const Value& object, const Place& place) {
    const Fields fields(object, place,
                        {"name", "number", "address", "bus", "slot", "connector", "list_error",
                         "port_data", "boxes"});
    SimPort port;
    port.name = Text(fields, "name", 31, true);
    if (port.name.empty())
        Fail(place.Key("name"), "empty port name");
    const Value* number = fields.Find("number");
    if (number == nullptr)
        Fail(place.Key("number"), "missing");
    port.number = static_cast<uint32_t>(Number(*number, place.Key("number"), 0xFFFF));
    Optional(fields, "address", port.address);
    Optional(fields, "bus", port.bus);
    Optional(fields, "slot", port.slot);
    port.connector = Text(fields, "connector", 255, false);
    Optional(fields, "list_error", port.listError);
    if (const Value* data = fields.Find("port_data"))
        port.portData = HexVector(*data, place.Key("port_data"));
    if (const Value* boxes = fields.Find("boxes")) {
        const Place boxesPlace = place.Key("boxes");
        if (!boxes->IsArray())
            Fail(boxesPlace, "expected an array");
        // The serial records seen so far, so that the check costs the same for every box.
        std::unordered_set<uint64_t> seen;
        seen.reserve(boxes->Size());
        port.boxes.reserve(boxes->Size());
        const Value* item = boxes->First();
        for (size_t i = 0; i < boxes->Size(); ++i, item = item->Next()) {
            port.boxes.push_back(ParseBox(*item, boxesPlace.At(i)));
            const SimBox& box = port.boxes.back();
            if (!seen.insert(uint64_t{box.serial} << 16 | box.mask).second)
                Fail(boxesPlace.At(i), "a second box with serial " + std::to_string(box.serial) +
                                           " and mask " + std::to_string(box.mask));
        }
    }
    return port;
}

std::array<uint16_t, 8> ParseAddress(const std::string& text, const Place& place) {
    std::array<uint16_t, 8> address{};
    if (text.empty())
        return address;
    const std::optional<AddressBytes> bytes = ParseAddressText(text);
    if (!bytes)
        Fail(place, "expected an IPv4 or IPv6 address");
    for (size_t i = 0; i < 8; ++i)
        address[i] = static_cast<uint16_t>((*bytes)[2 * i] << 8 | (*bytes)[2 * i + 1]);
    return address;
}

SimNetwork ParseNetwork(const Value& object, const Place& place) {
    const Fields fields(object, place, {"server", "clusters", "users"});
    SimNetwork network;
    const Value* server = fields.Find("server");
    if (server == nullptr)
        Fail(place.Key("server"), "missing");
    const Place serverPlace = place.Key("server");
    const Fields serverFields(*server, serverPlace,
                              {"name", "description", "address", "update_id"});
    network.serverName = Text(serverFields, "name", 63, true);
    network.description = Text(serverFields, "description", 255, false);
    network.address =
        ParseAddress(Text(serverFields, "address", 63, false), serverPlace.Key("address"));
    Optional(serverFields, "update_id", network.updateId);
    if (const Value* clusters = fields.Find("clusters")) {
        const Place clustersPlace = place.Key("clusters");
        if (!clusters->IsArray())
            Fail(clustersPlace, "expected an array");
        std::set<uint16_t> ids;
        const Value* item = clusters->First();
        for (size_t i = 0; i < clusters->Size(); ++i, item = item->Next()) {
            const Place p = clustersPlace.At(i);
            const Fields c(*item, p,
                           {"id", "name", "firm_code", "user_code", "max_users", "free_users",
                            "free_users_zynet"});
            SimCluster cluster;
            const Value* id = c.Find("id");
            if (id == nullptr)
                Fail(p.Key("id"), "missing");
            cluster.id = static_cast<uint16_t>(Number(*id, p.Key("id"), 204 * 8 - 1));
            if (!ids.insert(cluster.id).second)
                Fail(p.Key("id"), "a second cluster with this id");
            cluster.name = Text(c, "name", 31, false);
            Optional(c, "firm_code", cluster.firmCode);
            Optional(c, "user_code", cluster.userCode);
            Optional(c, "max_users", cluster.maxUsers);
            Optional(c, "free_users", cluster.freeUsers);
            Optional(c, "free_users_zynet", cluster.freeUsersZyNet);
            network.clusters.push_back(cluster);
        }
    }
    if (const Value* users = fields.Find("users")) {
        const Place usersPlace = place.Key("users");
        if (!users->IsArray())
            Fail(usersPlace, "expected an array");
        const Value* item = users->First();
        for (size_t i = 0; i < users->Size(); ++i, item = item->Next()) {
            const Place p = usersPlace.At(i);
            const Fields u(*item, p, {"id", "name", "cluster"});
            SimUser user;
            const Value* id = u.Find("id");
            if (id == nullptr)
                Fail(p.Key("id"), "missing");
            user.id = static_cast<uint16_t>(Number(*id, p.Key("id"), 208 * 8 - 1));
            user.name = Text(u, "name", 31, false);
            Optional(u, "cluster", user.cluster);
            network.users.push_back(user);
        }
    }
    return network;
}

// Whether a text (as the reader decoded it: escapes replaced) is UTF-8 as nlohmann-json takes
// it: no sequence cut short or longer than needed, no surrogate (U+D800 to U+DFFF, which an
// escape of half a pair gives), nothing above U+10FFFF.
bool IsUtf8(const char* text, size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < size) {
        const unsigned lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t point;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        if (size - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
            point = point << 6 | (bytes[i + k] & 0x3F);
        }
        if ((length == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
            (length == 4 && (point < 0x10000 || point > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

// Why the reader refused a text: where, and its reason (or the nesting bound).
struct Refusal {
    size_t offset = 0;
    bool tooDeep = false;
    rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
};

// The tree of a parsed text, built from the reader's events: its values in the order of the
// text, each container followed by its items (an object's key and value in turn), so that
// nothing is moved once written. The reader's own refusals stop the parse: nesting beyond
// kMaxDepth and a text that is no UTF-8.
class Tree {
  public:
    // With takePorts, the elements of the top level's "ports" are taken into the model as
    // each ends (and their values dropped, so that the tree holds one port at a time); the
    // array stays in the tree without them.
    explicit Tree(bool takePorts) : takePorts_(takePorts) {}

    const Value& Root() const { return values_.front(); }

    // Parses text, which it keeps and changes (the values' texts are decoded where they
    // stand); the refusal when it is not JSON that the reader takes.
    std::optional<Refusal> Parse(std::string&& text);

    // The ports taken, or the first refusal among them (they are taken in order, as the file
    // lists them, and none after a refused one).
    std::vector<SimPort>& Ports() { return ports_; }
    const std::string& PortProblem() const { return portProblem_; }

    bool Null() { return Push(Value{}); }
    bool Bool(bool b) { return Push(Scalar(Value::Kind::kBool, b ? 1 : 0)); }
    // The reader reports a number with a minus sign (and only such a number) as Int or Int64.
    bool Int(int) { return Push(Scalar(Value::Kind::kNegative, 0)); }
    bool Int64(int64_t) { return Push(Scalar(Value::Kind::kNegative, 0)); }
    bool Uint(unsigned u) { return Push(Scalar(Value::Kind::kUnsigned, u)); }
    bool Uint64(uint64_t u) { return Push(Scalar(Value::Kind::kUnsigned, u)); }
    bool Double(double) { return Push(Scalar(Value::Kind::kOtherNumber, 0)); }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // not asked for
    bool String(const char* text, rapidjson::SizeType size, bool) {
        if (!IsUtf8(text, size))
            return false;
        Value value;
        value.kind_ = Value::Kind::kText;
        value.at_.text = text;
        value.size_ = size;
        return Push(value);
    }
    bool Key(const char* text, rapidjson::SizeType size, bool copy) {
        return String(text, size, copy);
    }
    bool StartObject() { return Open(Value::Kind::kObject); }
    bool EndObject(rapidjson::SizeType members) { return Close(members); }
    bool StartArray() { return Open(Value::Kind::kArray); }
    bool EndArray(rapidjson::SizeType elements) { return Close(elements); }

  private:
    static Value Scalar(Value::Kind kind, uint64_t number) {
        Value value;
        value.kind_ = kind;
        value.at_.number = number;
        return value;
    }
    bool Push(const Value& value) {
        values_.push_back(value);
        Ended(values_.size() - 1);
        return true;
    }
    bool Open(Value::Kind kind) {
        tooDeep_ = open_.size() >= kMaxDepth;
        if (tooDeep_)
            return false;
        // The top level's "ports": an array that is the value of the key "ports" of the
        // top-level object (its key is the value before it).
        if (takePorts_ && kind == Value::Kind::kArray && open_.size() == 1 &&
            values_[0].kind_ == Value::Kind::kObject && values_.back().Text() == "ports")
            portsAt_ = values_.size();
        open_.push_back(values_.size());
        Value container;
        container.kind_ = kind;
        values_.push_back(container);
        return true;
    }
    // A container ends: it learns its items and how far it reaches.
    bool Close(size_t count) {
        const size_t at = open_.back();
        Value& container = values_[at];
        container.size_ = static_cast<uint32_t>(count);
        container.at_.number = values_.size() - at;
        open_.pop_back();
        Ended(at);
        return true;
    }
    // The value at `at` (with all within it) is complete: an element of the top level's
    // "ports" becomes a port.
    void Ended(size_t at) {
        if (portsAt_ == 0 || open_.size() != 2 || open_.back() != portsAt_)
            return;
        if (portProblem_.empty()) {
            const Place root("");
            const Place ports = root.Key("ports");
            const Place place = ports.At(portCount_);
            try {
                SimPort port = ParsePort(values_[at], place);
                // The names (folded as lookups compare them) and numbers seen so far: the
                // check costs the same for every port.
                if (!names_.insert(FoldedName(port.name)).second)
                    Fail(place.Key("name"), "a second port named " + port.name);
                if (!numbers_.insert(port.number).second)
                    Fail(place.Key("number"),
                         "a second port numbered " + std::to_string(port.number));
                ports_.push_back(std::move(port));
            } catch (const StateError& e) {
                portProblem_ = e.what();
            }
        }
        ++portCount_;
        values_.resize(at);
    }

    std::string buffer_;         // the text parsed in place: the texts of the values
    std::vector<Value> values_;  // every value, in the order of the text
    std::vector<size_t> open_;   // the containers not yet closed, outermost first
    bool tooDeep_ = false;
    const bool takePorts_;
    size_t portsAt_ = 0;  // the top level's "ports" array (0: none yet)
    size_t portCount_ = 0;
    std::vector<SimPort> ports_;
    std::string portProblem_;
    std::unordered_set<std::string> names_;
    std::unordered_set<uint32_t> numbers_;
};

std::optional<Refusal> Tree::Parse(std::string&& text) {
    buffer_ = std::move(text);
    // A byte order mark in front is passed over, as nlohmann-json does.
    const size_t start = buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    open_.reserve(kMaxDepth);
    rapidjson::InsituStringStream stream(buffer_.data() + start);
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseInsituFlag>(stream, *this);
    // The stream ends at the first zero byte: one before the text's end is refused too.
    if (!result || start + stream.Tell() != buffer_.size())
        return Refusal{(result ? stream.Tell() : result.Offset()) + start, tooDeep_, result.Code()};
    return std::nullopt;
}

std::string LineColumn(const std::string& text, size_t offset) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < std::min(offset, text.size()); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The reader's own reason for a text nlohmann-json takes.
std::string OwnReason(const std::string& text, const Refusal& refusal) {
    return LineColumn(text, refusal.offset) + ": " +
           (refusal.tooDeep ? "nested deeper than " + std::to_string(kMaxDepth) + " levels"
                            : std::string(refusal.code == rapidjson::kParseErrorNone
                                              ? "a zero byte outside a text"
                                              : rapidjson::GetParseError_En(refusal.code)));
}

// Throws StateError for a state text RapidJSON refused: the place and nlohmann-json's reason.
[[noreturn]] void FailStateSyntax(const std::string& text, const Refusal& refusal) {
    using json = nlohmann::json;
    if (refusal.tooDeep)
        throw StateError(OwnReason(text, refusal));
    try {
        const json parsed = json::parse(text);
        static_cast<void>(parsed);
    } catch (const json::parse_error& e) {
        // Turn the byte position into a line and column.
        const size_t end = std::min<size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
        // The parser's reason follows its own position ("... at line 1, column 2: syntax error
        // while parsing value - invalid literal; last read: '[M'").
        std::string what = e.what();
        if (const size_t at = what.find("column "); at != std::string::npos) {
            if (const size_t colon = what.find(": ", at); colon != std::string::npos)
                what = what.substr(colon + 2);
        } else if (const size_t close = what.find("] "); close != std::string::npos) {
            what = what.substr(close + 2);
        }
        throw StateError(LineColumn(text, end) + ": " + what);
    } catch (const json::exception& e) {
        // For example a number too large for any JSON number type.
        std::string what = e.what();
        if (const size_t close = what.find("] "); close != std::string::npos)
            what = what.substr(close + 2);
        throw StateError(what);
    }
    throw StateError(OwnReason(text, refusal));
}

}  // namespace

SimState ParseState(const std::string& text) {
    return ParseState(std::string(text), [&text] { return text; });
}

SimState ParseState(std::string&& text, const std::function<std::string()>& original) {
    Tree tree(true);
    if (const std::optional<Refusal> refusal = tree.Parse(std::move(text)))
        FailStateSyntax(original(), *refusal);
    const Value& document = tree.Root();
    const Place top("(top level)");
    const Place root("");
    const Fields fields(document, top, {"ports", "network"});
    SimState state;
    if (const Value* ports = fields.Find("ports")) {
        const Place portsPlace = root.Key("ports");
        if (!ports->IsArray())
            Fail(portsPlace, "expected an array");
        // Taken while the text was parsed (the ports' values are no longer in the tree).
        if (!tree.PortProblem().empty())
            throw StateError(tree.PortProblem());
        state.ports = std::move(tree.Ports());
    }
    if (const Value* network = fields.Find("network"))
        state.network = ParseNetwork(*network, root.Key("network"));
    return state;
}

StatePart ParseStatePart(const std::string& text) {
    Tree tree(false);
    if (const std::optional<Refusal> refusal = tree.Parse(std::string(text))) {
        std::string reason;
        if (!refusal->tooDeep) {
            try {
                const nlohmann::json parsed = nlohmann::json::parse(text);
                static_cast<void>(parsed);
            } catch (const nlohmann::json::exception& e) {
                reason = e.what();
            }
        }
        throw StateError("not JSON: " + (reason.empty() ? OwnReason(text, *refusal) : reason));
    }
    const Value& document = tree.Root();
    const Place change("(change)");
    const Place root("");
    const Fields fields(document, change, {"port", "box", "value", "port_data"});
    StatePart part;
    const Value* port = fields.Find("port");
    if (port == nullptr)
        Fail(root.Key("port"), "missing");
    part.port = static_cast<size_t>(Number(*port, root.Key("port"), 0xFFFFFFFF));
    if (const Value* box = fields.Find("box")) {
        part.box = static_cast<size_t>(Number(*box, root.Key("box"), 0xFFFFFFFF));
        const Value* value = fields.Find("value");
        if (value == nullptr)
            Fail(root.Key("value"), "missing");
        part.boxValue = ParseBox(*value, root.Key("value"));
    } else {
        const Value* data = fields.Find("port_data");
        if (data == nullptr)
            Fail(root.Key("port_data"), "missing");
        part.portData = HexVector(*data, root.Key("port_data"));
    }
    return part;
}

}  // namespace zyrt::sim
