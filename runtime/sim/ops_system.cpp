// The simulator's subsystem operations: versions, opening and closing handles, what the
// runtime, a subsystem and its ports report, and the port and server lists.

#include "runtime/sim/simulator_core.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/sim/delivery.h"

namespace zyrt::sim {
namespace {

constexpr uint32_t kVersionWord = 0x00060032;  // 6.50

}  // namespace

uint32_t Simulator::ZybIsComplete(uint32_t h, uint32_t* out) {
    return impl_->Read<uint32_t>([&](const SimState&) {
        if (h != kLocalSubsystem && !impl_->handles.Contains(h))
            throw SimError{kErrInvalidHandle};
        if (out != nullptr)
            *out = 1;
        return 1u;
    });
}

uint32_t Simulator::ZybGetVersion2(uint32_t) {
    t_lastError = kErrNone;
    return kVersionWord;
}

uint32_t Simulator::ZybGetVersion3(uint32_t) {
    t_lastError = kErrNone;
    return kVersionWord;
}

uint32_t Simulator::ZybOpen2(uint32_t, uint32_t flags, const char* text, uint32_t, uint32_t,
                             ZYBOPENENTRY* open) {
    return impl_->Read<uint32_t>([&](const SimState& state) -> uint32_t {
        if ((flags & kZybOption10) == 0) {
            if (text == nullptr || *text == '\0' || SameName("local", text))
                return impl_->handles.Add(SubsystemHandle{false});
            const SimNetwork& network = Network(state);
            if (!SameName(network.serverName, text))
                throw SimError{kErrNoNetwork};
            return impl_->handles.Add(SubsystemHandle{true});
        }
        if (open == nullptr)
            throw SimError{kErrInvalidParameter};
        const uint32_t subsystem = open->hzybsys != 0 ? open->hzybsys : kLocalSubsystem;
        impl_->handles.Subsystem(subsystem);
        for (const SimPort& port : state.ports) {
            if (open->lPort > 0 && port.number != static_cast<uint32_t>(open->lPort))
                continue;
            for (const SimBox& box : port.boxes) {
                if (box.faults.unplugged || box.faults.readError != 0)
                    continue;
                if (open->zybsr.ulSerial != 0 &&
                    (box.serial != open->zybsr.ulSerial || box.mask != open->zybsr.usMask))
                    continue;
                for (const SimEntry& entry : box.entries) {
                    if (entry.firmCode != open->ulFirmCode || entry.userCode != open->ulUserCode)
                        continue;
                    EntryHandle handle{
                        subsystem,      port.name,      box.serial, box.mask, entry.ctrl & 0xF,
                        entry.firmCode, entry.userCode, 0,          false};
                    return impl_->handles.Add(handle);
                }
            }
        }
        throw SimError{kErrEntryNotFound};
    });
}

uint32_t Simulator::ZybClose2(uint32_t h) {
    return impl_->Read<uint32_t>([&](const SimState&) {
        if (h == kLocalSubsystem)
            return 1u;
        const Handle* found = impl_->handles.Find(h);
        if (found == nullptr || std::holds_alternative<MemoryHandle>(*found))
            throw SimError{kErrInvalidHandle};
        impl_->handles.Erase(h);
        return 1u;
    });
}

uint32_t Simulator::ZybRelease2(uint32_t h) {
    return ZybClose2(h);
}

uint32_t Simulator::ZybQuerySystem2(uint32_t h, uint32_t flags, void* out, uint32_t size) {
    return impl_->Read<uint32_t>([&](const SimState& state) -> uint32_t {
        const Handle* found = impl_->handles.Find(h);
        const bool entry = found != nullptr && std::holds_alternative<EntryHandle>(*found);
        const bool network = !entry && impl_->handles.Subsystem(h).network;
        if ((flags & kZybOption20) != 0)
            return DeliverText(network ? Network(state).description : "MavuKey box simulator", out,
                               size);
        if ((flags & kZybOption10) != 0) {
            if (entry) {
                const EntryHandle& handle = std::get<EntryHandle>(*found);
                return Impl::OpenEntryForm(handle, impl_->Locate(state, handle), out, size);
            }
            uint8_t buffer[kZybOpenEntryBufferSize]{};
            ZYBOPENENTRY record{};
            record.hzybsys = h;
            record.pszPort = out != nullptr && size >= sizeof buffer
                                 ? static_cast<char*>(out) + sizeof record
                                 : nullptr;
            std::memcpy(buffer, &record, sizeof record);
            return Deliver(buffer, sizeof buffer, out, size);
        }
        const std::string server = network ? Network(state).serverName : std::string();
        std::vector<uint8_t> buffer(sizeof(ZYBSYSTEM) + server.size() + 1);
        ZYBSYSTEM system{};
        system.flCtrl = network ? 1 : 0;
        system.pszServerName = out != nullptr && size >= buffer.size()
                                   ? static_cast<char*>(out) + sizeof system
                                   : nullptr;
        system.cMaxUser = 1;
        system.cFreeUser = 1;
        if (network) {
            uint32_t max = 0, free = 0;
            for (const SimCluster& c : state.network->clusters) {
                max += c.maxUsers;
                free += c.freeUsers;
            }
            system.cMaxUser = static_cast<uint16_t>(std::min<uint32_t>(max, 0xFFFF));
            system.cFreeUser = static_cast<uint16_t>(std::min<uint32_t>(free, 0xFFFF));
        }
        std::memcpy(buffer.data(), &system, sizeof system);
        std::memcpy(buffer.data() + sizeof system, server.c_str(), server.size() + 1);
        return Deliver(buffer.data(), buffer.size(), out, size);
    });
}

uint32_t Simulator::ZybQueryStatus2(uint32_t h, uint32_t, void* out, uint32_t size) {
    return impl_->Read<uint32_t>([&](const SimState&) {
        if (h != kLocalSubsystem && !impl_->handles.Contains(h))
            throw SimError{kErrInvalidHandle};
        const ZYBSTATUS status{0x0001, 0};
        return DeliverRecord(status, out, size);
    });
}

uint32_t Simulator::ZybQueryInfo2(uint32_t h, uint32_t flags, void* out, uint32_t size) {
    return impl_->Read<uint32_t>([&](const SimState& state) {
        if (h != kLocalSubsystem && !impl_->handles.Contains(h))
            throw SimError{kErrInvalidHandle};
        if ((flags & 0x04) != 0)
            throw SimError{kErrUnknownOption};
        size_t boxes = 0;
        for (const SimPort& port : state.ports)
            boxes += static_cast<size_t>(
                std::count_if(port.boxes.begin(), port.boxes.end(),
                              [](const SimBox& box) { return !box.faults.unplugged; }));
        if ((flags & kZybOption10) != 0) {
            const ZYBVERSION version{
                6, 50, 1, static_cast<uint16_t>(std::min<size_t>(boxes, 0xFFFF)), 2026, 1, 1, 0};
            return DeliverRecord(version, out, size);
        }
        return DeliverText("MavuKey box simulator 6.50: " + std::to_string(state.ports.size()) +
                               " ports, " + std::to_string(boxes) + " boxes",
                           out, size);
    });
}

uint32_t Simulator::ZybEnumPorts2(uint32_t, uint32_t, char* text, uint32_t size) {
    return impl_->Read<uint32_t>([&](const SimState& state) {
        if (text == nullptr || size == 0)
            throw SimError{kErrInvalidParameter};
        const std::string filter(text, strnlen(text, size));
        std::vector<std::string> names;
        for (const SimPort& port : state.ports)
            if (StartsWith(port.name, filter))
                names.push_back(port.name);
        if (names.empty())
            throw SimError{kErrPortNotFound};
        return DeliverList(names, text, size);
    });
}

uint32_t Simulator::ZybEnumServers2(uint32_t, char* text, uint32_t size) {
    return impl_->Read<uint32_t>([&](const SimState& state) {
        if (text == nullptr || size == 0)
            throw SimError{kErrInvalidParameter};
        return DeliverList({Network(state).serverName}, text, size);
    });
}

uint32_t Simulator::ZybControlSystem2(uint64_t, uint64_t, void*, uint32_t) {
    t_lastError = kErrNotSupported;
    return 0;
}

}  // namespace zyrt::sim
