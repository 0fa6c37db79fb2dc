#pragma once

// A readable description of a simulator state (mavukey sim show).

#include <cstdint>
#include <string>

#include "runtime/sim/state.h"

namespace zyrt::sim {

// Ports, boxes and entries as text: kinds by name, expiration dates as dates with the days
// left from today (a day number), limit counters, the extended-memory layout, faults, and the
// network section.
std::string DescribeState(const SimState& state, uint32_t today);

// What one entry holds, as every listing explains it: an expiration date as a date with the
// days left from today (a day number), a limit counter with its change count, data, a data
// extension, extension flags; empty when it holds nothing of these.
std::string DescribeEntryContents(const SimEntry& entry, uint32_t today);

}  // namespace zyrt::sim
