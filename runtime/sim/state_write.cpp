// The state's JSON form written: the model as the state text and a change part as one line of
// the journal, both in the form the reader takes back.

#include "runtime/sim/state_json.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <span>

#include "base/hex_text.h"
#include "runtime/sim/address_text.h"

namespace zyrt::sim {
namespace {

using ordered_json = nlohmann::ordered_json;

template <typename Container>
std::string Hex(const Container& bytes) {
    return mvb::HexBytes(std::span<const uint8_t>(bytes.data(), bytes.size()), true);
}

std::string HexNumber(uint32_t value) {
    return mvb::HexNumber(value);
}

std::string FormatAddress(const std::array<uint16_t, 8>& address) {
    AddressBytes bytes;
    for (size_t i = 0; i < 8; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(address[i] >> 8);
        bytes[2 * i + 1] = static_cast<uint8_t>(address[i]);
    }
    const bool mapped =
        std::all_of(bytes.begin(), bytes.begin() + 10, [](uint8_t b) { return b == 0; }) &&
        bytes[10] == 0xFF && bytes[11] == 0xFF;
    if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }))
        return "";
    return mapped ? FormatIpv4(bytes.data() + 12) : FormatIpv6(bytes);
}

ordered_json FormatEntry(const SimEntry& entry) {
    ordered_json object;
    object["ctrl"] = HexNumber(entry.ctrl);
    object["firm_code"] = entry.firmCode;
    object["user_code"] = entry.userCode;
    if (entry.expiresDay) {
        object["expires"] = FormatDate(*entry.expiresDay);
    } else {
        object["data1"] = entry.data1;
        object["data2"] = entry.data2;
    }
    return object;
}

template <typename T, size_t N>
ordered_json FormatPages(const std::map<uint16_t, std::array<T, N>>& pages) {
    ordered_json object = ordered_json::object();
    for (const auto& [page, bytes] : pages)
        object[std::to_string(page)] = Hex(bytes);
    return object;
}

ordered_json FormatBox(const SimBox& box) {
    ordered_json object;
    object["serial"] = box.serial;
    object["mask"] = box.mask;
    object["version"] = box.version;
    object["asic_build"] = box.asicBuild;
    object["program_count"] = box.programCount;
    object["config"] = HexNumber(box.config);
    object["ext_mem_size"] = box.extMemSize;
    ordered_json entries = ordered_json::array();
    for (const SimEntry& entry : box.entries)
        entries.push_back(FormatEntry(entry));
    object["entries"] = entries;
    if (!box.userPages.empty() || !box.protectedPages.empty()) {
        ordered_json mem;
        if (!box.userPages.empty())
            mem["user"] = FormatPages(box.userPages);
        if (!box.protectedPages.empty())
            mem["protected"] = FormatPages(box.protectedPages);
        object["ext_mem"] = mem;
    }
    if (!box.pageAccess.empty())
        object["page_access"] = FormatPages(box.pageAccess);
    if (box.faults != SimFaults{}) {
        ordered_json faults;
        faults["program_error"] = box.faults.programError;
        faults["read_error"] = box.faults.readError;
        faults["counter_stuck"] = box.faults.counterStuck;
        faults["unplugged"] = box.faults.unplugged;
        object["faults"] = faults;
    }
    return object;
}

}  // namespace

std::string FormatState(const SimState& state) {
    ordered_json root;
    ordered_json ports = ordered_json::array();
    for (const SimPort& port : state.ports) {
        ordered_json object;
        object["name"] = port.name;
        object["number"] = port.number;
        object["address"] = HexNumber(port.address);
        object["bus"] = port.bus;
        object["slot"] = port.slot;
        object["connector"] = port.connector;
        object["list_error"] = port.listError;
        if (!port.portData.empty())
            object["port_data"] = Hex(port.portData);
        ordered_json boxes = ordered_json::array();
        for (const SimBox& box : port.boxes)
            boxes.push_back(FormatBox(box));
        object["boxes"] = boxes;
        ports.push_back(object);
    }
    root["ports"] = ports;
    if (state.network) {
        const SimNetwork& network = *state.network;
        ordered_json object;
        ordered_json server;
        server["name"] = network.serverName;
        server["description"] = network.description;
        server["address"] = FormatAddress(network.address);
        server["update_id"] = network.updateId;
        object["server"] = server;
        ordered_json clusters = ordered_json::array();
        for (const SimCluster& c : network.clusters) {
            ordered_json item;
            item["id"] = c.id;
            item["name"] = c.name;
            item["firm_code"] = c.firmCode;
            item["user_code"] = c.userCode;
            item["max_users"] = c.maxUsers;
            item["free_users"] = c.freeUsers;
            item["free_users_zynet"] = c.freeUsersZyNet;
            clusters.push_back(item);
        }
        object["clusters"] = clusters;
        ordered_json users = ordered_json::array();
        for (const SimUser& u : network.users) {
            ordered_json item;
            item["id"] = u.id;
            item["name"] = u.name;
            item["cluster"] = u.cluster;
            users.push_back(item);
        }
        object["users"] = users;
        root["network"] = object;
    }
    return root.dump(2) + "\n";
}

std::string FormatStatePart(const StatePart& part) {
    ordered_json object;
    object["port"] = part.port;
    if (part.box) {
        object["box"] = *part.box;
        object["value"] = FormatBox(part.boxValue);
    } else {
        object["port_data"] = Hex(part.portData);
    }
    return object.dump();
}

}  // namespace zyrt::sim
