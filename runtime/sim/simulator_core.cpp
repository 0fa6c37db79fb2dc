#include "runtime/sim/simulator_core.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/sim/delivery.h"

namespace zyrt::sim {

thread_local uint32_t t_lastError = 0;
thread_local uint32_t t_extLastError = 0;

void PrintProblem(const std::string& problem) {
    std::fputs(("mavukey simulator: " + problem + "\n").c_str(), stderr);
    std::fflush(stderr);
}

void CheckReadable(const SimBox& box) {
    if (box.faults.readError != 0)
        throw SimError{box.faults.readError};
}

const SimNetwork& Network(const SimState& state) {
    if (!state.network)
        throw SimError{kErrNoNetwork};
    return *state.network;
}

void Simulator::Impl::NoteProblem(const std::string& text) {
    problem = text;
    if (text != reported) {
        reported = text;
        PrintProblem(text);
    }
}

void Simulator::Impl::NoteFailure() {
    try {
        throw;
    } catch (const SimError& e) {
        t_lastError = e.code;
    } catch (const StateError& e) {
        NoteProblem(e.what());
        t_lastError = kErrStateFile;
    } catch (const std::bad_alloc&) {
        t_lastError = kErrOutOfMemory;
    } catch (...) {
        t_lastError = kErrNotSupported;
    }
}

StatePart Simulator::Impl::PartOf(const SimState& state, const SimBox& at, SimBox&& value) {
    const std::less<const SimBox*> before;
    for (size_t p = 0; p < state.ports.size(); ++p) {
        const std::vector<SimBox>& boxes = state.ports[p].boxes;
        if (!boxes.empty() && !before(&at, boxes.data()) &&
            before(&at, boxes.data() + boxes.size())) {
            StatePart part;
            part.port = p;
            part.box = static_cast<size_t>(&at - boxes.data());
            part.boxValue = std::move(value);
            return part;
        }
    }
    throw SimError{kErrNotSupported};
}
StatePart Simulator::Impl::PartOf(const SimState& state, const std::vector<uint8_t>& at,
                                  std::vector<uint8_t>&& value) {
    for (size_t p = 0; p < state.ports.size(); ++p) {
        if (&state.ports[p].portData == &at) {
            StatePart part;
            part.port = p;
            part.portData = std::move(value);
            return part;
        }
    }
    throw SimError{kErrNotSupported};
}

Simulator::Impl::Located Simulator::Impl::Locate(const SimState& state,
                                                 const EntryHandle& handle) const {
    auto entryOf = [&](const SimBox& box) -> const SimEntry* {
        for (const SimEntry& entry : box.entries)
            if ((entry.ctrl & 0xF) == handle.entry && entry.firmCode == handle.firmCode &&
                entry.userCode == handle.userCode)
                return &entry;
        return nullptr;
    };
    // The first plugged box of the record on the first port of the name: when it holds
    // the entry, it is what the search below meets first.
    if (const auto at = lookup.FirstPlugged(state, handle.port, handle.serial, handle.mask))
        if (const SimEntry* entry = entryOf(*at->second))
            return {at->first, at->second, entry};
    for (const SimPort& port : state.ports) {
        if (port.name != handle.port)
            continue;
        for (const SimBox& box : port.boxes) {
            if (box.serial != handle.serial || box.mask != handle.mask || box.faults.unplugged)
                continue;
            for (const SimEntry& entry : box.entries)
                if ((entry.ctrl & 0xF) == handle.entry && entry.firmCode == handle.firmCode &&
                    entry.userCode == handle.userCode)
                    return {&port, &box, &entry};
        }
    }
    throw SimError{kErrEntryNotFound};
}

uint32_t Simulator::Impl::OpenEntryForm(const EntryHandle& handle, const Located& at, void* out,
                                        uint32_t size) {
    uint8_t buffer[kZybOpenEntryBufferSize]{};
    ZYBOPENENTRY record{};
    record.hzybsys = handle.subsystem;
    record.lPort = static_cast<int32_t>(at.port->number);
    record.pszPort =
        size >= sizeof buffer && out != nullptr ? static_cast<char*>(out) + sizeof record : nullptr;
    record.zybsr = {at.box->serial, at.box->mask, 0};
    record.usVersion = at.box->version;
    record.usEntry = static_cast<uint16_t>(handle.entry);
    record.ulFirmCode = at.entry->firmCode;
    record.ulUserCode = at.entry->userCode;
    std::memcpy(buffer, &record, sizeof record);
    std::memcpy(buffer + sizeof record, at.port->name.c_str(),
                std::min<size_t>(at.port->name.size(), sizeof buffer - sizeof record - 1));
    return Deliver(buffer, sizeof buffer, out, size);
}

}  // namespace zyrt::sim
