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

}  // namespace zyrt::sim
