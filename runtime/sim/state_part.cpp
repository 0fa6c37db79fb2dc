#include "runtime/sim/state_part.h"

#include <utility>

namespace zyrt::sim {
namespace {

[[noreturn]] void PartFail(const std::string& place, const std::string& what) {
    throw StateError(place + ": " + what);
}

}  // namespace

void CheckStatePart(const SimState& state, const StatePart& part) {
    if (part.port >= state.ports.size())
        PartFail("port", "no port " + std::to_string(part.port) + " in the state (" +
                             std::to_string(state.ports.size()) + " ports)");
    if (!part.box)
        return;
    const SimPort& port = state.ports[part.port];
    if (*part.box >= port.boxes.size())
        PartFail("box", "no box " + std::to_string(*part.box) + " on port " + port.name);
    const SimBox& box = port.boxes[*part.box];
    if (box.serial != part.boxValue.serial || box.mask != part.boxValue.mask)
        PartFail("value", "box " + std::to_string(*part.box) + " of port " + port.name +
                              " has serial " + std::to_string(box.serial) + " and mask " +
                              std::to_string(box.mask) + ", not serial " +
                              std::to_string(part.boxValue.serial) + " and mask " +
                              std::to_string(part.boxValue.mask));
}

void ApplyStatePart(SimState& state, StatePart&& part) noexcept {
    SimPort& port = state.ports[part.port];
    if (part.box)
        port.boxes[*part.box] = std::move(part.boxValue);
    else
        port.portData = std::move(part.portData);
}

}  // namespace zyrt::sim
