#include "runtime/sim/lookup.h"

namespace zyrt::sim {

void Lookup::Rebuild(const SimState& state) {
    Lookup built;
    for (size_t i = 0; i < state.ports.size(); ++i) {
        const SimPort& port = state.ports[i];
        built.portByName_.emplace(FoldedName(port.name.c_str()), i);
        built.portByNumber_.emplace(port.number, i);
        auto& boxes = built.boxes_.emplace_back();
        for (size_t j = 0; j < port.boxes.size(); ++j)
            boxes.emplace(BoxKey(port.boxes[j].serial, port.boxes[j].mask), j);
    }
    *this = std::move(built);
}

std::optional<std::pair<const SimPort*, const SimBox*>> Lookup::FirstPlugged(
    const SimState& state, const std::string& name, uint32_t serial, uint16_t mask) const {
    auto port = portByName_.find(FoldedName(name.c_str()));
    if (port == portByName_.end() || port->second >= state.ports.size() ||
        port->second >= boxes_.size())
        return std::nullopt;
    const SimPort& p = state.ports[port->second];
    if (p.name != name)
        return std::nullopt;
    auto box = boxes_[port->second].find(BoxKey(serial, mask));
    if (box == boxes_[port->second].end() || box->second >= p.boxes.size())
        return std::nullopt;
    const SimBox& b = p.boxes[box->second];
    if (b.serial != serial || b.mask != mask || b.faults.unplugged)
        return std::nullopt;
    return std::make_pair(&p, &b);
}

}  // namespace zyrt::sim
