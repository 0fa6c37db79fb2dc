#pragma once

// The simulator's state: ports, the boxes on them and an optional network section. Its JSON
// form (the state file, documented in docs/simulator.md) is runtime/sim/state_json.h; the
// parts a change replaces are runtime/sim/state_part.h.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zyrt::sim {

// An entry as the box stores it. An expiration date is kept as its day number (days since
// 1970-01-01) in expiresDay; ctrl then carries 0x4000 and data1/data2 are not used.
struct SimEntry {
    uint32_t ctrl = 0;
    uint32_t firmCode = 0;
    uint32_t userCode = 0;
    uint32_t data1 = 0;
    uint32_t data2 = 0;
    std::optional<uint32_t> expiresDay;

    bool operator==(const SimEntry&) const = default;
};

struct SimFaults {
    uint32_t programError = 0;  // every programming request of the box fails with it
    uint32_t readError = 0;     // every read of the box fails with it
    bool counterStuck = false;  // the programming counter never advances
    bool unplugged = false;     // hidden from every listing and lookup

    bool operator==(const SimFaults&) const = default;
};

using Page = std::array<uint8_t, 32>;
using AccessValue = std::array<uint8_t, 8>;

struct SimBox {
    uint32_t serial = 0;
    uint16_t mask = 0;
    uint16_t version = 1;
    uint16_t asicBuild = 0;
    uint32_t programCount = 0;
    uint32_t config = 0;
    uint16_t extMemSize = 0;        // pages = extMemSize / 2, in each of user and protected memory
    std::vector<SimEntry> entries;  // at most 10, in the box's order
    std::map<uint16_t, Page> userPages;          // pages not listed hold zeros
    std::map<uint16_t, Page> protectedPages;     // pages not listed hold zeros
    std::map<uint16_t, AccessValue> pageAccess;  // protected pages not listed: 8 zero bytes
    SimFaults faults;

    bool operator==(const SimBox&) const = default;
};

struct SimPort {
    std::string name;  // at most 31 characters
    uint32_t number = 0;
    uint32_t address = 0;
    uint8_t bus = 255;
    uint8_t slot = 0;
    std::string connector;          // e.g. "C1,05|C3,12"
    uint32_t listError = 0;         // listing this port fails with it
    std::vector<uint8_t> portData;  // set by ZybSetPort2
    std::vector<SimBox> boxes;

    bool operator==(const SimPort&) const = default;
};

struct SimCluster {
    uint16_t id = 0;
    std::string name;
    uint32_t firmCode = 0;
    uint32_t userCode = 0;
    uint16_t maxUsers = 0;
    uint16_t freeUsers = 0;
    uint16_t freeUsersZyNet = 0;

    bool operator==(const SimCluster&) const = default;
};

struct SimUser {
    uint16_t id = 0;
    std::string name;
    uint16_t cluster = 0;  // id of the cluster whose licence the user holds

    bool operator==(const SimUser&) const = default;
};

struct SimNetwork {
    std::string serverName;             // at most 63 characters
    std::string description;            // at most 255 characters
    std::array<uint16_t, 8> address{};  // IPv6 form; an IPv4 address is kept IPv4-mapped
    uint32_t updateId = 0;
    std::vector<SimCluster> clusters;
    std::vector<SimUser> users;

    bool operator==(const SimNetwork&) const = default;
};

struct SimState {
    std::vector<SimPort> ports;
    std::optional<SimNetwork> network;

    bool operator==(const SimState&) const = default;
};

// A state text that cannot be used. what() names the place: "line L, column C" for syntax
// errors, a path such as "ports[0].boxes[1].entries[2].ctrl" for content errors.
class StateError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The built-in default box set (docs/simulator.md describes it).
SimState DefaultState();

// Date helpers (day numbers from 1970-01-01, proleptic Gregorian calendar).
uint32_t DayFromCivil(int year, unsigned month, unsigned day);
void CivilFromDay(uint32_t dayNumber, int& year, unsigned& month, unsigned& day);
// "YYYY-MM-DD" to a day number; false for a malformed or impossible date.
bool ParseDate(const std::string& text, uint32_t& dayNumber);
std::string FormatDate(uint32_t dayNumber);

}  // namespace zyrt::sim
