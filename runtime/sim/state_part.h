#pragma once

// The parts of a state that a change replaces, checked against a state and put into it.

#include <cstddef>
#include <optional>
#include <vector>

#include "runtime/sim/state.h"

namespace zyrt::sim {

// One part of a state that a change replaces as a whole: one box (box set) or the data of one
// port (box empty), at its position in the state. The change journal of a state file holds
// one such part per change.
struct StatePart {
    size_t port = 0;
    std::optional<size_t> box;
    SimBox boxValue;                // when box is set
    std::vector<uint8_t> portData;  // when box is not set
};

// Throws StateError unless the part has its place in state: the port and box exist, and a box
// keeps the serial and mask of the box it replaces.
void CheckStatePart(const SimState& state, const StatePart& part);
// Puts a checked part into state.
void ApplyStatePart(SimState& state, StatePart&& part) noexcept;

}  // namespace zyrt::sim
