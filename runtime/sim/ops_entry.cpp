// The simulator's entry operations: finding an entry by its codes, selecting it, the
// keyed transformation of data and what an entry reports.

#include "runtime/sim/simulator_core.h"

#include <algorithm>
#include <cstring>

#include "runtime/sim/delivery.h"

namespace zyrt::sim {
namespace {

uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A keyed, deterministic transformation of data (a simulation, not cryptography).
void Transform(const SimBox& box, const EntryHandle& handle, uint32_t selectCode, bool decrypt,
               uint8_t* data, uint32_t count) {
    uint64_t seed = (uint64_t{box.serial} << 16 | box.mask) ^
                    (uint64_t{handle.firmCode} << 32 | handle.userCode);
    seed ^= uint64_t{handle.entry} << 56 ^ uint64_t { selectCode } * 0x100000001B3ull;
    uint64_t key = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (i % 4 == 0)
            key = SplitMix(seed);
        const uint8_t k1 = static_cast<uint8_t>(key >> (16 * (i % 4)));
        const uint8_t k2 = static_cast<uint8_t>(key >> (16 * (i % 4) + 8));
        data[i] = decrypt ? static_cast<uint8_t>(static_cast<uint8_t>(data[i] - k2) ^ k1)
                          : static_cast<uint8_t>((data[i] ^ k1) + k2);
    }
}

}  // namespace

uint32_t Simulator::ZybUnSelect2(uint32_t h) {
    return impl_->Read<uint32_t>([&](const SimState&) {
        EntryHandle& handle = impl_->handles.Entry(h);
        handle.selected = false;
        handle.selectCode = 0;
        return 1u;
    });
}

int32_t Simulator::ZybAccess2(uint32_t h, ZYBACCESS* access) {
    return impl_->Read<int32_t>([&](const SimState& state) -> int32_t {
        impl_->handles.Subsystem(h);
        if (access == nullptr)
            throw SimError{kErrInvalidParameter};
        const uint32_t firm = static_cast<uint32_t>(access->lFirmCode);
        const uint32_t user = static_cast<uint32_t>(access->lUserCode);
        for (const SimPort& port : state.ports) {
            for (const SimBox& box : port.boxes) {
                if (box.faults.unplugged || box.faults.readError != 0)
                    continue;
                for (const SimEntry& entry : box.entries) {
                    const uint32_t kind = entry.ctrl & 0xF00;
                    if (kind == 0 || kind == 0xD00 || entry.firmCode != firm ||
                        entry.userCode != user)
                        continue;
                    EntryHandle handle{h,    port.name, box.serial, box.mask, entry.ctrl & 0xF,
                                       firm, user,      0,          false};
                    return static_cast<int32_t>(impl_->handles.Add(handle));
                }
            }
        }
        throw SimError{kErrEntryNotFound};
    });
}

uint32_t Simulator::ZybSelect2(uint32_t h, uint32_t flags, uint32_t value, ZYBSELECT* select) {
    return impl_->Read<uint32_t>([&](const SimState& state) {
        EntryHandle& handle = impl_->handles.Entry(h);
        impl_->Locate(state, handle);
        handle.selectCode = value;
        handle.selected = true;
        if (select != nullptr && (flags & 0x70) != 0) {
            select->ulCacheId = h;
            select->ulCrc =
                Crc32(select->abInit, std::min<size_t>(select->cbInit, sizeof select->abInit));
        }
        return 1u;
    });
}

uint32_t Simulator::ZybCrypt2(uint32_t h, uint32_t flags, void* data, ZYBAREA* area, uint32_t count,
                              uint32_t* out) {
    return impl_->Read<uint32_t>([&](const SimState& state) {
        const EntryHandle& handle = impl_->handles.Entry(h);
        const Impl::Located at = impl_->Locate(state, handle);
        CheckReadable(*at.box);
        if (data == nullptr && count != 0)
            throw SimError{kErrInvalidParameter};
        auto* bytes = static_cast<uint8_t*>(data);
        const bool decrypt = (flags & 0x01) != 0;
        // The area's select code, else the value of the entry's last ZybSelect2.
        const uint32_t selectCode =
            area != nullptr && area->ulSelectCode != 0 ? area->ulSelectCode : handle.selectCode;
        const uint32_t before = count != 0 ? Crc32(bytes, count) : 0;
        if (count != 0)
            Transform(*at.box, handle, selectCode, decrypt, bytes, count);
        const uint32_t after = count != 0 ? Crc32(bytes, count) : 0;
        if (area != nullptr && (area->flCtrl & kZybAreaCrc) != 0)
            area->ulCrc = decrypt ? after : before;
        if (out != nullptr)
            *out = after;
        return 1u;
    });
}

int32_t Simulator::ZybQueryEntry2(uint32_t h, uint32_t flags, void* out, uint32_t size) {
    return impl_->Read<int32_t>([&](const SimState& state) -> int32_t {
        const EntryHandle& handle = impl_->handles.Entry(h);
        const Impl::Located at = impl_->Locate(state, handle);
        CheckReadable(*at.box);
        if ((flags & kZybOption20) != 0)
            return static_cast<int32_t>(
                DeliverRecord(ReportData(*at.box, impl_->Today()), out, size));
        if ((flags & kZybOption10) != 0)
            return static_cast<int32_t>(
                DeliverRecord(ReportEntry(*at.entry, impl_->Today()), out, size));
        return static_cast<int32_t>(Impl::OpenEntryForm(handle, at, out, size));
    });
}

}  // namespace zyrt::sim
