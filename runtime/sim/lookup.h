#pragma once

// The simulator's index: where ports and boxes sit in a state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/records.h"
#include "runtime/runtime.h"
#include "runtime/sim/box_model.h"
#include "runtime/sim/names.h"
#include "runtime/sim/state.h"

namespace zyrt::sim {

// A box's serial record as the index keys it.
inline uint64_t BoxKey(uint32_t serial, uint16_t mask) {
    return uint64_t{serial} << 16 | mask;
}

// Where ports and boxes sit in a state, so that finding one costs the same however many ports
// and boxes there are. Built from the state whenever the state is replaced (the simulator's
// changes never add, remove or reorder ports or boxes). Each position found is checked against
// the state; a name or serial not indexed, or a check that fails, falls back to the plain
// search, so a lookup always gives what the plain search gives: the first match.
class Lookup {
  public:
    // Indexes state, replacing what was indexed.
    void Rebuild(const SimState& state);

    // The port of that name or (with kZybPortByNumber) number. Throws SimError.
    template <typename State>
    auto& FindPort(State& state, uint32_t flags, const char* port) const {
        using Port = std::conditional_t<std::is_const_v<State>, const SimPort, SimPort>;
        if ((flags & kZybPortByNumber) != 0) {
            const uint16_t number = ZybPortArgNumber(port);
            auto it = portByNumber_.find(number);
            if (it != portByNumber_.end() && it->second < state.ports.size() &&
                state.ports[it->second].number == number)
                return state.ports[it->second];
            for (Port& p : state.ports)
                if (p.number == number)
                    return p;
            throw SimError{kErrPortNotFound};
        }
        if (port == nullptr)
            throw SimError{kErrInvalidParameter};
        auto it = portByName_.find(FoldedName(port));
        if (it != portByName_.end() && it->second < state.ports.size() &&
            SameName(state.ports[it->second].name, port))
            return state.ports[it->second];
        for (Port& p : state.ports)
            if (SameName(p.name, port))
                return p;
        throw SimError{kErrPortNotFound};
    }

    // The box with that serial record on the port, skipping unplugged boxes unless
    // evenUnplugged. Throws SimError.
    template <typename State>
    auto& FindBox(State& state, uint32_t flags, const char* port, const ZYBSERIAL* serial,
                  bool evenUnplugged = false) const {
        auto& p = FindPort(state, flags, port);
        if (serial == nullptr)
            throw SimError{kErrInvalidParameter};
        const size_t portIndex = static_cast<size_t>(&p - state.ports.data());
        if (portIndex < boxes_.size()) {
            const auto& boxes = boxes_[portIndex];
            auto it = boxes.find(BoxKey(serial->ulSerial, serial->usMask));
            // The first box of that serial record; when it is unplugged and unplugged boxes
            // are skipped, a later one of the same record may be the match.
            if (it != boxes.end() && it->second < p.boxes.size()) {
                auto& box = p.boxes[it->second];
                if (box.serial == serial->ulSerial && box.mask == serial->usMask &&
                    (evenUnplugged || !box.faults.unplugged))
                    return box;
            }
        }
        for (auto& box : p.boxes)
            if (box.serial == serial->ulSerial && box.mask == serial->usMask &&
                (evenUnplugged || !box.faults.unplugged))
                return box;
        throw SimError{kErrBoxNotFound};
    }

    // The first port named exactly `name` and the first plugged box on it with that serial
    // record, as the plain search meets them; nullopt when the index does not know them.
    std::optional<std::pair<const SimPort*, const SimBox*>> FirstPlugged(const SimState& state,
                                                                         const std::string& name,
                                                                         uint32_t serial,
                                                                         uint16_t mask) const;

  private:
    std::unordered_map<std::string, size_t> portByName_;       // folded name: first port of it
    std::unordered_map<uint32_t, size_t> portByNumber_;        // number: first port of it
    std::vector<std::unordered_map<uint64_t, size_t>> boxes_;  // per port: first box of a key
};

}  // namespace zyrt::sim
