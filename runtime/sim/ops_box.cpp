// The simulator's port and box operations: listing and reading boxes, programming them,
// port data, port records and plugging boxes in and out.

#include "runtime/sim/simulator_core.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/sim/delivery.h"

namespace zyrt::sim {
namespace {

constexpr uint32_t kMaxPortData = 4096;

}  // namespace

int32_t Simulator::ZybListBox2(uint32_t h, uint32_t flags, const char* port,
                               const ZYBSERIAL* serial, void* out, uint32_t size) {
    return impl_->Read<int32_t>([&](const SimState& state) -> int32_t {
        impl_->handles.Subsystem(h);
        const SimBox& box = impl_->lookup.FindBox(state, flags, port, serial);
        CheckReadable(box);
        if ((flags & kZybOption20) != 0) {
            if (out == nullptr || size < sizeof(ZYBEXTMEM))
                throw SimError{kErrInvalidParameter};
            ZYBEXTMEM page;
            std::memcpy(&page, out, sizeof page);
            ReadPage(box, page);
            return static_cast<int32_t>(DeliverRecord(page, out, size));
        }
        if ((flags & kZybOption10) != 0)
            return static_cast<int32_t>(DeliverRecord(ReportConfig(box), out, size));
        return static_cast<int32_t>(DeliverRecord(ReportData(box, impl_->Today()), out, size));
    });
}

uint32_t Simulator::ZybProgram2(uint32_t h, uint32_t flags, const char* port,
                                const ZYBSERIAL* serial, const void* data) {
    return impl_->Change<uint32_t>(
        [&](SimState& state) -> SimBox& {
            impl_->handles.Subsystem(h);
            return impl_->lookup.FindBox(state, flags, port, serial);
        },
        [&](SimBox& box) {
            if (box.faults.programError != 0)
                throw SimError{box.faults.programError};
            ProgramBox(box, flags & 0xF0, data);
            return 1u;
        });
}

uint32_t Simulator::ZybListPort2(uint32_t h, uint32_t flags, const char* port, void* out,
                                 uint32_t size) {
    return impl_->Read<uint32_t>([&](const SimState& state) -> uint32_t {
        impl_->handles.Subsystem(h);
        const SimPort& p = impl_->lookup.FindPort(state, flags, port);
        if (p.listError != 0)
            throw SimError{p.listError};
        // One pass over the port's boxes, writing the serial records straight into the
        // caller's block: a listing costs its own length and nothing more.
        const bool fill = out != nullptr && size >= kZybBoxListHeadSize;
        // Whole serial records only; cBox counts the records written.
        const size_t room =
            fill ? std::min<size_t>((size - kZybBoxListHeadSize) / sizeof(ZYBSERIAL), 0xFFFF) : 0;
        auto* bytes = static_cast<uint8_t*>(out);
        size_t visible = 0;
        for (const SimBox& box : p.boxes) {
            if (box.faults.unplugged)
                continue;
            if (visible < room) {
                const ZYBSERIAL serial{box.serial, box.mask, 0};
                std::memcpy(bytes + kZybBoxListHeadSize + visible * sizeof serial, &serial,
                            sizeof serial);
            }
            ++visible;
        }
        // An empty port: result 0 with last error 0.
        if (visible == 0)
            return 0;
        const size_t needed = kZybBoxListHeadSize + visible * sizeof(ZYBSERIAL);
        if (fill) {
            const uint32_t ctrl = 0;
            const uint16_t count = static_cast<uint16_t>(std::min(visible, room));
            const uint16_t reserved = 0;
            std::memcpy(bytes, &ctrl, 4);
            std::memcpy(bytes + 4, &count, 2);
            std::memcpy(bytes + 6, &reserved, 2);
        }
        return static_cast<uint32_t>(needed);
    });
}

uint32_t Simulator::ZybQueryPort2(uint32_t h, uint32_t flags, const char* port, void* out,
                                  uint32_t size) {
    return impl_->Read<uint32_t>([&](const SimState& state) -> uint32_t {
        impl_->handles.Subsystem(h);
        const SimPort& p = impl_->lookup.FindPort(state, flags, port);
        if ((flags & kZybOption10) != 0) {
            ZYBPORTNAME name{};
            name.lPort = static_cast<int32_t>(p.number);
            std::memcpy(name.szPort, p.name.c_str(),
                        std::min(p.name.size(), sizeof name.szPort - 1));
            name.pszPort = out != nullptr && size >= sizeof name
                               ? static_cast<ZYBPORTNAME*>(out)->szPort
                               : nullptr;
            return DeliverRecord(name, out, size);
        }
        if ((flags & kZybOption20) != 0)
            return DeliverText(p.connector, out, size);
        ZYBPORT info{};
        info.ulAddress = p.address;
        info.bBusType = p.bus;
        info.bSlot = p.slot;
        return DeliverRecord(info, out, size);
    });
}

uint32_t Simulator::ZybSetPort2(uint32_t h, uint32_t flags, const char* port, const void* data,
                                uint32_t count) {
    return impl_->Change<uint32_t>(
        [&](SimState& state) -> std::vector<uint8_t>& {
            impl_->handles.Subsystem(h);
            SimPort& p = impl_->lookup.FindPort(state, flags, port);
            if (count > kMaxPortData || (data == nullptr && count != 0))
                throw SimError{kErrInvalidParameter};
            return p.portData;
        },
        [&](std::vector<uint8_t>& portData) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            portData.assign(bytes, bytes + count);
            return 1u;
        });
}

uint32_t Simulator::ZybPortCommand(uint32_t port_number, const ZYBSERIAL* serial, uint64_t a,
                                   uint64_t) {
    if (a == 0) {
        return impl_->Read<uint32_t>([&](const SimState& state) {
            const char* const port = ZybPortNumberArg(port_number);
            impl_->lookup.FindPort(state, kZybPortByNumber, port);
            if (serial != nullptr)
                impl_->lookup.FindBox(state, kZybPortByNumber, port, serial);
            return 1u;
        });
    }
    return impl_->Change<uint32_t>(
        [&](SimState& state) -> SimBox& {
            if (a != 1 && a != 2)
                throw SimError{kErrNotSupported};
            return impl_->lookup.FindBox(state, kZybPortByNumber, ZybPortNumberArg(port_number),
                                         serial, true);
        },
        [&](SimBox& box) {
            box.faults.unplugged = a == 1;
            return 1u;
        });
}

}  // namespace zyrt::sim
