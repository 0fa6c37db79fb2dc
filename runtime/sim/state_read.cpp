// The state's JSON form read: a state text and a change part's line into the model, every key
// checked against the schema (docs/simulator.md), refusals naming the place of the first
// problem.

#include "runtime/sim/state_json.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_set>

#include "base/hex_text.h"
#include "runtime/sim/address_text.h"
#include "runtime/sim/names.h"

namespace zyrt::sim {
namespace {

using json = nlohmann::json;

[[noreturn]] void Fail(const std::string& place, const std::string& what) {
    throw StateError(place + ": " + what);
}

std::string Key(const std::string& place, const std::string& key) {
    return place.empty() ? key : place + "." + key;
}

std::string Index(const std::string& place, size_t i) {
    return place + "[" + std::to_string(i) + "]";
}

// Refuses keys the schema does not know, so that a misspelt key is not silently ignored.
void CheckKeys(const json& object, const std::string& place,
               std::initializer_list<const char*> keys) {
    if (!object.is_object())
        Fail(place, "expected an object");
    for (const auto& item : object.items()) {
        bool known = false;
        for (const char* key : keys)
            known = known || item.key() == key;
        if (!known)
            Fail(Key(place, item.key()), "unknown key");
    }
}

// A number written as a JSON number or as a string ("123", "0x7B").
uint64_t Number(const json& value, const std::string& place, uint64_t max) {
    uint64_t result = 0;
    if (value.is_number_unsigned()) {
        result = value.get<uint64_t>();
    } else if (value.is_number_integer()) {
        Fail(place, "negative number");
    } else if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        size_t start = 0;
        int base = 10;
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            start = 2;
            base = 16;
        }
        if (start == text.size())
            Fail(place, "expected a number, found \"" + text + "\"");
        for (size_t i = start; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            unsigned digit;
            if (std::isdigit(c))
                digit = c - '0';
            else if (base == 16 && std::isxdigit(c))
                digit = static_cast<unsigned>(std::tolower(c) - 'a' + 10);
            else
                Fail(place, "expected a number, found \"" + text + "\"");
            if (result > (UINT64_MAX - digit) / static_cast<unsigned>(base))
                Fail(place, "number too large");
            result = result * static_cast<unsigned>(base) + digit;
        }
    } else {
        Fail(place, "expected a number");
    }
    if (result > max)
        Fail(place, "number above " + std::to_string(max));
    return result;
}

template <typename T>
void Optional(const json& object, const char* key, const std::string& place, T& target) {
    if (object.contains(key))
        target = static_cast<T>(Number(object[key], Key(place, key), static_cast<T>(~T{0})));
}

std::string Text(const json& object, const char* key, const std::string& place, size_t maxLength,
                 bool required) {
    if (!object.contains(key)) {
        if (required)
            Fail(Key(place, key), "missing");
        return {};
    }
    const json& value = object[key];
    if (!value.is_string())
        Fail(Key(place, key), "expected a text");
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() > maxLength)
        Fail(Key(place, key), "longer than " + std::to_string(maxLength) + " characters");
    if (text.find('\0') != std::string::npos)
        Fail(Key(place, key), "text holds a zero character");
    return text;
}

bool Flag(const json& object, const char* key, const std::string& place) {
    if (!object.contains(key))
        return false;
    if (!object[key].is_boolean())
        Fail(Key(place, key), "expected true or false");
    return object[key].get<bool>();
}

// Decodes text, an even number of hex digits, into bytes (at the place named in errors).
void DecodeHex(const std::string& text, uint8_t* bytes, const std::string& place) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c))
            Fail(place, "expected hex digits");
        const unsigned digit =
            std::isdigit(c) ? c - '0' : static_cast<unsigned>(std::tolower(c) - 'a' + 10);
        bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] << 4 | digit);
    }
}

template <size_t N>
std::array<uint8_t, N> HexBytes(const json& value, const std::string& place) {
    const std::string expected = "expected " + std::to_string(2 * N) + " hex digits";
    if (!value.is_string())
        Fail(place, expected);
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() != 2 * N)
        Fail(place, expected);
    std::array<uint8_t, N> bytes{};
    DecodeHex(text, bytes.data(), place);
    return bytes;
}

std::vector<uint8_t> HexVector(const json& value, const std::string& place) {
    if (!value.is_string())
        Fail(place, "expected hex digits");
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() % 2 != 0 || text.size() > 8192)
        Fail(place, "expected an even number of hex digits (at most 8192)");
    std::vector<uint8_t> bytes(text.size() / 2);
    DecodeHex(text, bytes.data(), place);
    return bytes;
}

uint16_t PageNumber(const std::string& key, const std::string& place, uint32_t pages) {
    uint64_t page = Number(json(key), place, 0x7FFF);
    if (page >= pages)
        Fail(place,
             "page " + key + " outside the extended memory (" + std::to_string(pages) + " pages)");
    return static_cast<uint16_t>(page);
}

template <typename T, size_t N>
void Pages(const json& object, const std::string& place, uint32_t pages,
           std::map<uint16_t, std::array<T, N>>& target) {
    if (!object.is_object())
        Fail(place, "expected an object of pages");
    for (const auto& item : object.items()) {
        const std::string itemPlace = Key(place, item.key());
        const uint16_t page = PageNumber(item.key(), itemPlace, pages);
        target[page] = HexBytes<N>(item.value(), itemPlace);
    }
}

SimEntry ParseEntry(const json& object, const std::string& place) {
    CheckKeys(object, place, {"ctrl", "firm_code", "user_code", "data1", "data2", "expires"});
    SimEntry entry;
    if (!object.contains("ctrl"))
        Fail(Key(place, "ctrl"), "missing");
    Optional(object, "ctrl", place, entry.ctrl);
    Optional(object, "firm_code", place, entry.firmCode);
    Optional(object, "user_code", place, entry.userCode);
    if ((entry.ctrl & 0x4000) != 0) {
        if (object.contains("data1") || object.contains("data2"))
            Fail(place,
                 "an expiration-date entry (ctrl 0x4000) gives \"expires\", not data1/data2");
        if (!object.contains("expires"))
            Fail(Key(place, "expires"), "missing (ctrl has 0x4000)");
        uint32_t day = 0;
        const json& expires = object["expires"];
        if (!expires.is_string() || !ParseDate(expires.get<std::string>(), day))
            Fail(Key(place, "expires"), "expected a date YYYY-MM-DD from 1970-01-01 to 2149-06-03");
        entry.expiresDay = day;
        entry.ctrl &= ~0x2000u;
    } else {
        if (object.contains("expires"))
            Fail(Key(place, "expires"), "only for entries whose ctrl has 0x4000");
        Optional(object, "data1", place, entry.data1);
        Optional(object, "data2", place, entry.data2);
    }
    return entry;
}

SimBox ParseBox(const json& object, const std::string& place) {
    CheckKeys(object, place,
              {"serial", "mask", "version", "asic_build", "program_count", "config", "ext_mem_size",
               "entries", "ext_mem", "page_access", "faults"});
    SimBox box;
    if (!object.contains("serial"))
        Fail(Key(place, "serial"), "missing");
    Optional(object, "serial", place, box.serial);
    Optional(object, "mask", place, box.mask);
    Optional(object, "version", place, box.version);
    Optional(object, "asic_build", place, box.asicBuild);
    Optional(object, "program_count", place, box.programCount);
    Optional(object, "config", place, box.config);
    Optional(object, "ext_mem_size", place, box.extMemSize);
    if (object.contains("entries")) {
        const json& entries = object["entries"];
        const std::string entriesPlace = Key(place, "entries");
        if (!entries.is_array())
            Fail(entriesPlace, "expected an array");
        if (entries.size() > 10)
            Fail(entriesPlace, "a box holds at most 10 entries");
        for (size_t i = 0; i < entries.size(); ++i)
            box.entries.push_back(ParseEntry(entries[i], Index(entriesPlace, i)));
    }
    const uint32_t pages = box.extMemSize / 2u;
    if (object.contains("ext_mem")) {
        const json& mem = object["ext_mem"];
        const std::string memPlace = Key(place, "ext_mem");
        CheckKeys(mem, memPlace, {"user", "protected"});
        if (mem.contains("user"))
            Pages(mem["user"], Key(memPlace, "user"), pages, box.userPages);
        if (mem.contains("protected"))
            Pages(mem["protected"], Key(memPlace, "protected"), pages, box.protectedPages);
    }
    if (object.contains("page_access"))
        Pages(object["page_access"], Key(place, "page_access"), pages, box.pageAccess);
    if (object.contains("faults")) {
        const json& faults = object["faults"];
        const std::string faultsPlace = Key(place, "faults");
        CheckKeys(faults, faultsPlace,
                  {"program_error", "read_error", "counter_stuck", "unplugged"});
        Optional(faults, "program_error", faultsPlace, box.faults.programError);
        Optional(faults, "read_error", faultsPlace, box.faults.readError);
        box.faults.counterStuck = Flag(faults, "counter_stuck", faultsPlace);
        box.faults.unplugged = Flag(faults, "unplugged", faultsPlace);
    }
    return box;
}

SimPort ParsePort(const json& object, const std::string& place) {
    CheckKeys(object, place,
              {"name", "number", "address", "bus", "slot", "connector", "list_error", "port_data",
               "boxes"});
    SimPort port;
    port.name = Text(object, "name", place, 31, true);
    if (port.name.empty())
        Fail(Key(place, "name"), "empty port name");
    if (!object.contains("number"))
        Fail(Key(place, "number"), "missing");
    port.number = static_cast<uint32_t>(Number(object["number"], Key(place, "number"), 0xFFFF));
    Optional(object, "address", place, port.address);
    Optional(object, "bus", place, port.bus);
    Optional(object, "slot", place, port.slot);
    port.connector = Text(object, "connector", place, 255, false);
    Optional(object, "list_error", place, port.listError);
    if (object.contains("port_data"))
        port.portData = HexVector(object["port_data"], Key(place, "port_data"));
    if (object.contains("boxes")) {
        const json& boxes = object["boxes"];
        const std::string boxesPlace = Key(place, "boxes");
        if (!boxes.is_array())
            Fail(boxesPlace, "expected an array");
        // The serial records seen so far, so that the check costs the same for every box.
        std::unordered_set<uint64_t> seen;
        seen.reserve(boxes.size());
        port.boxes.reserve(boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            port.boxes.push_back(ParseBox(boxes[i], Index(boxesPlace, i)));
            const SimBox& box = port.boxes.back();
            if (!seen.insert(uint64_t{box.serial} << 16 | box.mask).second)
                Fail(Index(boxesPlace, i), "a second box with serial " +
                                               std::to_string(box.serial) + " and mask " +
                                               std::to_string(box.mask));
        }
    }
    return port;
}

std::array<uint16_t, 8> ParseAddress(const std::string& text, const std::string& place) {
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

SimNetwork ParseNetwork(const json& object, const std::string& place) {
    CheckKeys(object, place, {"server", "clusters", "users"});
    SimNetwork network;
    if (!object.contains("server"))
        Fail(Key(place, "server"), "missing");
    const json& server = object["server"];
    const std::string serverPlace = Key(place, "server");
    CheckKeys(server, serverPlace, {"name", "description", "address", "update_id"});
    network.serverName = Text(server, "name", serverPlace, 63, true);
    network.description = Text(server, "description", serverPlace, 255, false);
    network.address =
        ParseAddress(Text(server, "address", serverPlace, 63, false), Key(serverPlace, "address"));
    Optional(server, "update_id", serverPlace, network.updateId);
    if (object.contains("clusters")) {
        const json& clusters = object["clusters"];
        const std::string clustersPlace = Key(place, "clusters");
        if (!clusters.is_array())
            Fail(clustersPlace, "expected an array");
        std::set<uint16_t> ids;
        for (size_t i = 0; i < clusters.size(); ++i) {
            const std::string p = Index(clustersPlace, i);
            const json& c = clusters[i];
            CheckKeys(c, p,
                      {"id", "name", "firm_code", "user_code", "max_users", "free_users",
                       "free_users_zynet"});
            SimCluster cluster;
            if (!c.contains("id"))
                Fail(Key(p, "id"), "missing");
            cluster.id = static_cast<uint16_t>(Number(c["id"], Key(p, "id"), 204 * 8 - 1));
            if (!ids.insert(cluster.id).second)
                Fail(Key(p, "id"), "a second cluster with this id");
            cluster.name = Text(c, "name", p, 31, false);
            Optional(c, "firm_code", p, cluster.firmCode);
            Optional(c, "user_code", p, cluster.userCode);
            Optional(c, "max_users", p, cluster.maxUsers);
            Optional(c, "free_users", p, cluster.freeUsers);
            Optional(c, "free_users_zynet", p, cluster.freeUsersZyNet);
            network.clusters.push_back(cluster);
        }
    }
    if (object.contains("users")) {
        const json& users = object["users"];
        const std::string usersPlace = Key(place, "users");
        if (!users.is_array())
            Fail(usersPlace, "expected an array");
        for (size_t i = 0; i < users.size(); ++i) {
            const std::string p = Index(usersPlace, i);
            const json& u = users[i];
            CheckKeys(u, p, {"id", "name", "cluster"});
            SimUser user;
            if (!u.contains("id"))
                Fail(Key(p, "id"), "missing");
            user.id = static_cast<uint16_t>(Number(u["id"], Key(p, "id"), 208 * 8 - 1));
            user.name = Text(u, "name", p, 31, false);
            Optional(u, "cluster", p, user.cluster);
            network.users.push_back(user);
        }
    }
    return network;
}

}  // namespace

SimState ParseState(const std::string& text) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        // Turn the byte position into a line and column.
        size_t line = 1, column = 1;
        const size_t end = std::min<size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
        for (size_t i = 0; i < end; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        // The parser's reason follows its own position ("... at line 1, column 2: syntax error
        // while parsing value - invalid literal; last read: '[M'").
        std::string what = e.what();
        if (const size_t at = what.find("column "); at != std::string::npos) {
            if (const size_t colon = what.find(": ", at); colon != std::string::npos)
                what = what.substr(colon + 2);
        } else if (const size_t end = what.find("] "); end != std::string::npos) {
            what = what.substr(end + 2);
        }
        throw StateError("line " + std::to_string(line) + ", column " + std::to_string(column) +
                         ": " + what);
    } catch (const json::exception& e) {
        // For example a number too large for any JSON number type.
        std::string what = e.what();
        if (const size_t end = what.find("] "); end != std::string::npos)
            what = what.substr(end + 2);
        throw StateError(what);
    }
    CheckKeys(root, "(top level)", {"ports", "network"});
    SimState state;
    if (root.contains("ports")) {
        const json& ports = root["ports"];
        if (!ports.is_array())
            Fail("ports", "expected an array");
        for (size_t i = 0; i < ports.size(); ++i) {
            SimPort port = ParsePort(ports[i], Index("ports", i));
            for (const SimPort& other : state.ports) {
                if (SameName(other.name, port.name))
                    Fail(Index("ports", i) + ".name", "a second port named " + port.name);
                if (other.number == port.number)
                    Fail(Index("ports", i) + ".number",
                         "a second port numbered " + std::to_string(port.number));
            }
            state.ports.push_back(std::move(port));
        }
    }
    if (root.contains("network"))
        state.network = ParseNetwork(root["network"], "network");
    return state;
}

StatePart ParseStatePart(const std::string& text) {
    json object;
    try {
        object = json::parse(text);
    } catch (const json::exception& e) {
        throw StateError(std::string("not JSON: ") + e.what());
    }
    CheckKeys(object, "(change)", {"port", "box", "value", "port_data"});
    StatePart part;
    if (!object.contains("port"))
        Fail("port", "missing");
    part.port = static_cast<size_t>(Number(object["port"], "port", 0xFFFFFFFF));
    if (object.contains("box")) {
        part.box = static_cast<size_t>(Number(object["box"], "box", 0xFFFFFFFF));
        if (!object.contains("value"))
            Fail("value", "missing");
        part.boxValue = ParseBox(object["value"], "value");
    } else {
        if (!object.contains("port_data"))
            Fail("port_data", "missing");
        part.portData = HexVector(object["port_data"], "port_data");
    }
    return part;
}

}  // namespace zyrt::sim
