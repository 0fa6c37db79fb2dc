#include "runtime/sim/simulator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "base/platform/process.h"
#include "runtime/sim/box_model.h"

namespace zyrt::sim {
namespace {

// Last errors of the runtime and of its extension, per thread (shared by every simulator
// object of the process, as one runtime library's would be).
thread_local uint32_t t_lastError = 0;
thread_local uint32_t t_extLastError = 0;

constexpr uint32_t kLocalSubsystem = 1;
constexpr uint32_t kVersionWord = 0x00060032;  // 6.50
constexpr uint32_t kMaxMemoryBlock = 1u << 20;
constexpr size_t kMaxHandles = 65536;
constexpr uint32_t kMaxPortData = 4096;

bool SameName(const std::string& a, const char* b) {
    const size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool StartsWith(const std::string& name, const std::string& prefix) {
    if (prefix.size() > name.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Copies what fits of a result into the caller's buffer; the result is the size needed.
uint32_t Deliver(const void* result, size_t length, void* out, uint32_t size) {
    if (out != nullptr)
        std::memcpy(out, result, std::min<size_t>(length, size));
    return static_cast<uint32_t>(length);
}

template <typename T>
uint32_t DeliverRecord(const T& record, void* out, uint32_t size) {
    return Deliver(&record, sizeof record, out, size);
}

// A zero-terminated text: what fits, always terminated inside the buffer.
uint32_t DeliverText(const std::string& text, void* out, uint32_t size) {
    if (out != nullptr && size > 0) {
        const size_t n = std::min<size_t>(text.size(), size - 1);
        std::memcpy(out, text.data(), n);
        static_cast<char*>(out)[n] = '\0';
    }
    return static_cast<uint32_t>(text.size() + 1);
}

// Names joined by "," as far as whole names fit into size bytes with the terminator.
uint32_t DeliverList(const std::vector<std::string>& names, char* out, uint32_t size) {
    std::string all, fitting;
    for (const std::string& name : names) {
        all += (all.empty() ? "" : ",") + name;
        if (all.size() < size)
            fitting = all;
    }
    if (out != nullptr && size > 0) {
        std::memcpy(out, fitting.data(), fitting.size());
        out[fitting.size()] = '\0';
    }
    return static_cast<uint32_t>(all.size() + 1);
}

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

void PrintProblem(const std::string& problem) {
    std::fputs(("mavukey simulator: " + problem + "\n").c_str(), stderr);
    std::fflush(stderr);
}

struct SubsystemHandle {
    bool network = false;
};

struct EntryHandle {
    uint32_t subsystem = kLocalSubsystem;
    std::string port;
    uint32_t serial = 0;
    uint16_t mask = 0;
    uint32_t entry = 0;
    uint32_t firmCode = 0;
    uint32_t userCode = 0;
    uint32_t selectCode = 0;
    bool selected = false;
};

struct MemoryHandle {
    std::vector<uint8_t> bytes;
};

using Handle = std::variant<SubsystemHandle, EntryHandle, MemoryHandle>;

// A port name as lookups compare it: case folded as SameName folds it.
std::string FoldedName(const char* name) {
    std::string folded(name);
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

uint64_t BoxKey(uint32_t serial, uint16_t mask) {
    return uint64_t{serial} << 16 | mask;
}

// Where ports and boxes sit in a state, so that finding one costs the same however many ports
// and boxes there are. Built from the state whenever the state is replaced (the simulator's
// changes never add, remove or reorder ports or boxes). Each position found is checked against
// the state; a name or serial not indexed, or a check that fails, falls back to the plain
// search, so a lookup always gives what the plain search gives: the first match.
class Lookup {
  public:
    void Rebuild(const SimState& state) {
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
                                                                         uint16_t mask) const {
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

  private:
    std::unordered_map<std::string, size_t> portByName_;       // folded name: first port of it
    std::unordered_map<uint32_t, size_t> portByNumber_;        // number: first port of it
    std::vector<std::unordered_map<uint64_t, size_t>> boxes_;  // per port: first box of a key
};

void CheckReadable(const SimBox& box) {
    if (box.faults.readError != 0)
        throw SimError{box.faults.readError};
}

const SimNetwork& Network(const SimState& state) {
    if (!state.network)
        throw SimError{kErrNoNetwork};
    return *state.network;
}

// Records with their names after them, as many as fit: the head of headSize bytes, then
// records of recordSize bytes, then the zero-terminated names. fill(i, record, nameOffset)
// writes record i. The result is the bytes used, or the bytes one record needs when not even
// one fits; written is the count of records written.
template <typename Fill>
uint32_t DeliverPaged(size_t headSize, size_t recordSize, size_t maxRecords,
                      const std::vector<std::string>& names, uint8_t* out, uint32_t size,
                      size_t& written, Fill fill) {
    size_t count = 0;
    size_t textBytes = 0;
    while (count < names.size() && count < maxRecords &&
           headSize + (count + 1) * recordSize + textBytes + names[count].size() + 1 <= size) {
        textBytes += names[count].size() + 1;
        ++count;
    }
    written = count;
    if (count == 0 && !names.empty())
        return static_cast<uint32_t>(headSize + recordSize + names[0].size() + 1);
    const size_t used = headSize + count * recordSize + textBytes;
    if (out == nullptr)
        return static_cast<uint32_t>(used);
    size_t text = headSize + count * recordSize;
    for (size_t i = 0; i < count; ++i) {
        const size_t record = headSize + i * recordSize;
        fill(i, out + record, static_cast<uint32_t>(text - record));
        std::memcpy(out + text, names[i].c_str(), names[i].size() + 1);
        text += names[i].size() + 1;
    }
    return static_cast<uint32_t>(used);
}

}  // namespace

struct Simulator::Impl {
    std::mutex mutex;
    SimState state;
    std::optional<StateFile> file;
    std::optional<uint32_t> today;
    std::string problem;
    std::string reported;
    uint32_t nextHandle = 2;
    std::map<uint32_t, Handle> handles;
    Lookup lookup;  // positions in state, rebuilt whenever state is replaced

    uint32_t Today() const { return today ? *today : LocalToday(); }

    void NoteProblem(const std::string& text) {
        problem = text;
        if (text != reported) {
            reported = text;
            PrintProblem(text);
        }
    }

    // Runs a reading operation on the current state. SimError and state-file problems become
    // a zero result and the last error; success clears the last error.
    // Sets the calling thread's last error for the exception being handled (called from a
    // catch block): a refusal's own code, a state file that cannot be used, exhausted memory,
    // anything else as not supported.
    void NoteFailure() {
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

    template <typename R, typename F>
    R Read(F&& body) {
        std::lock_guard<std::mutex> lock(mutex);
        try {
            if (file && file->Refresh(state)) {
                lookup.Rebuild(state);
                problem.clear();
            }
            R result = body(static_cast<const SimState&>(state));
            t_lastError = kErrNone;
            return result;
        } catch (...) {
            NoteFailure();
        }
        return R{};
    }

    // Runs a changing operation on one part of the state. find(state) checks the request
    // without changing anything and returns the part it changes (a box, a port's data) in the
    // state given; apply(part) changes that part and returns the result, or throws to refuse,
    // possibly half-way. Either way a refused request changes nothing, as apply never works on
    // the live state:
    //  - in memory, apply works on a copy of the one part, moved into the state only when
    //    apply returns, so a change costs the size of that part, not of the state;
    //  - with a state file, find and apply work on the state read afresh under the file's
    //    lock (itself a copy), written back atomically under the lock only when apply returns.
    template <typename R, typename Find, typename Apply>
    R Change(Find&& find, Apply&& apply) {
        std::lock_guard<std::mutex> lock(mutex);
        try {
            R result{};
            auto changed = [&](SimState& live) {
                auto& part = find(live);
                using Part = std::remove_reference_t<decltype(part)>;
                static_assert(std::is_nothrow_move_assignable_v<Part>,
                              "committing the changed copy must not fail half-way");
                Part copy = part;
                result = apply(copy);
                return std::pair<Part&, Part>(part, std::move(copy));
            };
            if (file) {
                file->Update(state, [&](SimState& live, bool reloaded) {
                    if (reloaded)
                        lookup.Rebuild(live);
                    auto [part, copy] = changed(live);
                    return std::optional<StatePart>(PartOf(live, part, std::move(copy)));
                });
                problem.clear();
            } else {
                auto [part, copy] = changed(state);
                part = std::move(copy);
            }
            t_lastError = kErrNone;
            return result;
        } catch (...) {
            NoteFailure();
        }
        return R{};
    }

    // The place of a box or a port's data in state, with its new value.
    static StatePart PartOf(const SimState& state, const SimBox& at, SimBox&& value) {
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
    static StatePart PartOf(const SimState& state, const std::vector<uint8_t>& at,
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

    uint32_t NewHandle(Handle handle) {
        if (handles.size() >= kMaxHandles)
            throw SimError{kErrOutOfMemory};
        while (nextHandle <= kLocalSubsystem || nextHandle > 0x7FFFFFFF ||
               handles.count(nextHandle) != 0)
            nextHandle = nextHandle > 0x7FFFFFFF ? 2 : nextHandle + 1;
        const uint32_t h = nextHandle++;
        handles.emplace(h, std::move(handle));
        return h;
    }

    // The subsystem a handle names; throws kErrInvalidHandle.
    SubsystemHandle Subsystem(uint32_t h) const {
        if (h == kLocalSubsystem)
            return {};
        auto it = handles.find(h);
        if (it == handles.end() || !std::holds_alternative<SubsystemHandle>(it->second))
            throw SimError{kErrInvalidHandle};
        return std::get<SubsystemHandle>(it->second);
    }

    EntryHandle& Entry(uint32_t h) {
        auto it = handles.find(h);
        if (it == handles.end() || !std::holds_alternative<EntryHandle>(it->second))
            throw SimError{kErrInvalidHandle};
        return std::get<EntryHandle>(it->second);
    }

    MemoryHandle& Memory(uint32_t h) {
        auto it = handles.find(h);
        if (it == handles.end() || !std::holds_alternative<MemoryHandle>(it->second))
            throw SimError{kErrInvalidHandle};
        return std::get<MemoryHandle>(it->second);
    }

    // The port, box and entry an entry handle stands for, as the state holds them now.
    struct Located {
        const SimPort* port;
        const SimBox* box;
        const SimEntry* entry;
    };
    Located Locate(const SimState& state, const EntryHandle& handle) const {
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

    static uint32_t OpenEntryForm(const EntryHandle& handle, const Located& at, void* out,
                                  uint32_t size) {
        uint8_t buffer[kZybOpenEntryBufferSize]{};
        ZYBOPENENTRY record{};
        record.hzybsys = handle.subsystem;
        record.lPort = static_cast<int32_t>(at.port->number);
        record.pszPort = size >= sizeof buffer && out != nullptr
                             ? static_cast<char*>(out) + sizeof record
                             : nullptr;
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

    // A keyed, deterministic transformation of data (a simulation, not cryptography).
    static void Transform(const SimBox& box, const EntryHandle& handle, uint32_t selectCode,
                          bool decrypt, uint8_t* data, uint32_t count) {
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
};

Simulator::Simulator(SimState state, std::shared_ptr<const Extension> extension)
    : impl_(std::make_unique<Impl>()), extension_(std::move(extension)) {
    impl_->state = std::move(state);
    impl_->lookup.Rebuild(impl_->state);
}

Simulator::Simulator(const std::string& statePath, std::shared_ptr<const Extension> extension)
    : impl_(std::make_unique<Impl>()), extension_(std::move(extension)) {
    impl_->file.emplace(statePath);
}

// A simulator that journalled changes writes them into the state file when it closes, so that
// the file itself holds them once the process is done (within a short wait for the lock;
// else the journal keeps them for the next reader).
Simulator::~Simulator() {
    if (!impl_->file || !impl_->file->Journalled())
        return;
    try {
        impl_->file->SetLockWait(std::chrono::milliseconds(2000));
        impl_->file->Fold(impl_->state);
    } catch (...) {
    }
}

SimState Simulator::Snapshot() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->file && impl_->file->Refresh(impl_->state))
        impl_->lookup.Rebuild(impl_->state);
    return impl_->state;
}

std::string Simulator::StateProblem() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->problem;
}

void Simulator::SetToday(std::optional<uint32_t> day) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->today = day;
}

void Simulator::SetMidWriteHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->file)
        impl_->file->SetMidWriteHook(std::move(hook));
}

void Simulator::SetLockWait(std::chrono::milliseconds wait) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->file)
        impl_->file->SetLockWait(wait);
}

void Simulator::SetFoldBound(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->file)
        impl_->file->SetFoldBound(bytes);
}

uint32_t Simulator::ZybGetLastError() {
    return t_lastError;
}

uint32_t Simulator::ZybSetLastError(uint32_t code) {
    return std::exchange(t_lastError, code);
}

uint32_t Simulator::ZyxGetLastError() {
    return t_extLastError;
}

uint32_t Simulator::ZyxSetLastError(uint32_t code) {
    return std::exchange(t_extLastError, code);
}

uint32_t Simulator::ZybIsComplete(uint32_t h, uint32_t* out) {
    return impl_->Read<uint32_t>([&](const SimState&) {
        if (h != kLocalSubsystem && impl_->handles.count(h) == 0)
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
                return impl_->NewHandle(SubsystemHandle{false});
            const SimNetwork& network = Network(state);
            if (!SameName(network.serverName, text))
                throw SimError{kErrNoNetwork};
            return impl_->NewHandle(SubsystemHandle{true});
        }
        if (open == nullptr)
            throw SimError{kErrInvalidParameter};
        const uint32_t subsystem = open->hzybsys != 0 ? open->hzybsys : kLocalSubsystem;
        impl_->Subsystem(subsystem);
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
                    return impl_->NewHandle(handle);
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
        auto it = impl_->handles.find(h);
        if (it == impl_->handles.end() || std::holds_alternative<MemoryHandle>(it->second))
            throw SimError{kErrInvalidHandle};
        impl_->handles.erase(it);
        return 1u;
    });
}

uint32_t Simulator::ZybRelease2(uint32_t h) {
    return ZybClose2(h);
}

uint32_t Simulator::ZybUnSelect2(uint32_t h) {
    return impl_->Read<uint32_t>([&](const SimState&) {
        EntryHandle& handle = impl_->Entry(h);
        handle.selected = false;
        handle.selectCode = 0;
        return 1u;
    });
}

int32_t Simulator::ZybAccess2(uint32_t h, ZYBACCESS* access) {
    return impl_->Read<int32_t>([&](const SimState& state) -> int32_t {
        impl_->Subsystem(h);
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
                    return static_cast<int32_t>(impl_->NewHandle(handle));
                }
            }
        }
        throw SimError{kErrEntryNotFound};
    });
}

uint32_t Simulator::ZybSelect2(uint32_t h, uint32_t flags, uint32_t value, ZYBSELECT* select) {
    return impl_->Read<uint32_t>([&](const SimState& state) {
        EntryHandle& handle = impl_->Entry(h);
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
        const EntryHandle& handle = impl_->Entry(h);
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
            Impl::Transform(*at.box, handle, selectCode, decrypt, bytes, count);
        const uint32_t after = count != 0 ? Crc32(bytes, count) : 0;
        if (area != nullptr && (area->flCtrl & kZybAreaCrc) != 0)
            area->ulCrc = decrypt ? after : before;
        if (out != nullptr)
            *out = after;
        return 1u;
    });
}

int32_t Simulator::ZybListBox2(uint32_t h, uint32_t flags, const char* port,
                               const ZYBSERIAL* serial, void* out, uint32_t size) {
    return impl_->Read<int32_t>([&](const SimState& state) -> int32_t {
        impl_->Subsystem(h);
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
            impl_->Subsystem(h);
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
        impl_->Subsystem(h);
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
        impl_->Subsystem(h);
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

int32_t Simulator::ZybQueryEntry2(uint32_t h, uint32_t flags, void* out, uint32_t size) {
    return impl_->Read<int32_t>([&](const SimState& state) -> int32_t {
        const EntryHandle& handle = impl_->Entry(h);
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

uint32_t Simulator::ZybQuerySystem2(uint32_t h, uint32_t flags, void* out, uint32_t size) {
    return impl_->Read<uint32_t>([&](const SimState& state) -> uint32_t {
        auto it = impl_->handles.find(h);
        const bool entry =
            it != impl_->handles.end() && std::holds_alternative<EntryHandle>(it->second);
        const bool network = !entry && impl_->Subsystem(h).network;
        if ((flags & kZybOption20) != 0)
            return DeliverText(network ? Network(state).description : "MavuKey box simulator", out,
                               size);
        if ((flags & kZybOption10) != 0) {
            if (entry) {
                const EntryHandle& handle = std::get<EntryHandle>(it->second);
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
        if (h != kLocalSubsystem && impl_->handles.count(h) == 0)
            throw SimError{kErrInvalidHandle};
        const ZYBSTATUS status{0x0001, 0};
        return DeliverRecord(status, out, size);
    });
}

uint32_t Simulator::ZybQueryInfo2(uint32_t h, uint32_t flags, void* out, uint32_t size) {
    return impl_->Read<uint32_t>([&](const SimState& state) {
        if (h != kLocalSubsystem && impl_->handles.count(h) == 0)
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

uint32_t Simulator::ZybSetPort2(uint32_t h, uint32_t flags, const char* port, const void* data,
                                uint32_t count) {
    return impl_->Change<uint32_t>(
        [&](SimState& state) -> std::vector<uint8_t>& {
            impl_->Subsystem(h);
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

uint32_t Simulator::ZybControlSystem2(uint64_t, uint64_t, void*, uint32_t) {
    t_lastError = kErrNotSupported;
    return 0;
}

uint32_t Simulator::ZybAllocMem(uint32_t a1, uint32_t) {
    return impl_->Read<uint32_t>([&](const SimState&) {
        if (a1 == 0)
            throw SimError{kErrInvalidParameter};
        if (a1 > kMaxMemoryBlock)
            throw SimError{kErrOutOfMemory};
        return impl_->NewHandle(MemoryHandle{std::vector<uint8_t>(a1)});
    });
}

uint32_t Simulator::ZybFreeMem(uint32_t a1) {
    return impl_->Read<uint32_t>([&](const SimState&) {
        impl_->Memory(a1);
        impl_->handles.erase(a1);
        return 1u;
    });
}

int32_t Simulator::ZybWriteMem(uint32_t h, const void* buffer, uint32_t count) {
    return impl_->Read<int32_t>([&](const SimState&) {
        MemoryHandle& memory = impl_->Memory(h);
        if (buffer == nullptr && count != 0)
            throw SimError{kErrInvalidParameter};
        const size_t n = std::min<size_t>(count, memory.bytes.size());
        if (n != 0)
            std::memcpy(memory.bytes.data(), buffer, n);
        return static_cast<int32_t>(n);
    });
}

int32_t Simulator::ZybReadMem(uint32_t h, void* buffer, uint32_t count) {
    return impl_->Read<int32_t>([&](const SimState&) {
        const MemoryHandle& memory = impl_->Memory(h);
        if (buffer == nullptr && count != 0)
            throw SimError{kErrInvalidParameter};
        const size_t n = std::min<size_t>(count, memory.bytes.size());
        if (n != 0)
            std::memcpy(buffer, memory.bytes.data(), n);
        return static_cast<int32_t>(n);
    });
}

uint32_t Simulator::ZymQueryNetServer(uint32_t h, uint32_t flags, void* out, uint32_t size) {
    return impl_->Read<uint32_t>([&](const SimState& state) -> uint32_t {
        impl_->Subsystem(h);
        const SimNetwork& network = Network(state);
        if ((flags & kZybOption10) != 0) {
            ZYMCLUSTERMAP map{};
            map.idUpdate = network.updateId;
            for (const SimCluster& c : network.clusters)
                map.abMap[c.id / 8] |= static_cast<uint8_t>(1u << (c.id % 8));
            return DeliverRecord(map, out, size);
        }
        ZYMSERVER server{};
        server.pszName = sizeof server;
        server.pszDescription =
            static_cast<uint32_t>(sizeof server + network.serverName.size() + 1);
        std::copy(network.address.begin(), network.address.end(), server.zybia.aus);
        server.idUpdate = network.updateId;
        server.cAvailCluster = static_cast<uint16_t>(network.clusters.size());
        server.cUsedCluster = static_cast<uint16_t>(
            std::count_if(network.clusters.begin(), network.clusters.end(),
                          [](const SimCluster& c) { return c.freeUsers < c.maxUsers; }));
        std::vector<uint8_t> buffer(server.pszDescription + network.description.size() + 1);
        std::memcpy(buffer.data(), &server, sizeof server);
        std::memcpy(buffer.data() + server.pszName, network.serverName.c_str(),
                    network.serverName.size() + 1);
        std::memcpy(buffer.data() + server.pszDescription, network.description.c_str(),
                    network.description.size() + 1);
        return Deliver(buffer.data(), buffer.size(), out, size);
    });
}

uint32_t Simulator::ZymQueryNetCluster(uint32_t h, uint32_t flags, uint32_t index, void* out,
                                       uint32_t size) {
    return impl_->Read<uint32_t>([&](const SimState& state) -> uint32_t {
        impl_->Subsystem(h);
        const SimNetwork& network = Network(state);
        if ((flags & kZybOption10) != 0) {
            if (index >= network.clusters.size())
                throw SimError{kErrInvalidParameter};
            const SimCluster& cluster = network.clusters[index];
            ZYMUSERMAPLIST map{};
            map.idUpdate = network.updateId;
            map.idCluster = cluster.id;
            for (const SimUser& user : network.users) {
                if (user.cluster != cluster.id)
                    continue;
                map.abMap[user.id / 8] |= static_cast<uint8_t>(1u << (user.id % 8));
                ++map.cUser;
            }
            return DeliverRecord(map, out, size);
        }
        std::vector<const SimCluster*> clusters;
        std::vector<std::string> names;
        for (size_t i = index; i < network.clusters.size(); ++i) {
            clusters.push_back(&network.clusters[i]);
            names.push_back(network.clusters[i].name);
        }
        uint8_t buffer[kZymClusterListBufferSize]{};
        const uint32_t capacity = std::min<uint32_t>(size, sizeof buffer);
        size_t written = 0;
        const uint32_t used = DeliverPaged(
            12, sizeof(ZYMCLUSTER), 9, names, buffer, capacity, written,
            [&](size_t i, uint8_t* at, uint32_t nameOffset) {
                const SimCluster& c = *clusters[i];
                const ZYMCLUSTER record{0,    nameOffset, c.firmCode,  c.userCode,
                                        c.id, c.maxUsers, c.freeUsers, c.freeUsersZyNet};
                std::memcpy(at, &record, sizeof record);
            });
        if (used > capacity)
            return used;
        ZYMCLUSTERLIST head{};
        head.idUpdate = network.updateId;
        head.cEntry = static_cast<uint16_t>(written);
        head.cSubsequent = static_cast<uint16_t>(clusters.size() - written);
        std::memcpy(buffer, &head, 12);
        return Deliver(buffer, used, out, size);
    });
}

uint32_t Simulator::ZymQueryNetUser(uint32_t h, uint32_t, uint32_t a, uint32_t b, void* out,
                                    uint32_t size) {
    return impl_->Read<uint32_t>([&](const SimState& state) -> uint32_t {
        impl_->Subsystem(h);
        const SimNetwork& network = Network(state);
        std::vector<const SimUser*> users;
        std::vector<std::string> names;
        for (const SimUser& user : network.users) {
            if (b != 0 && user.cluster != b)
                continue;
            users.push_back(&user);
        }
        users.erase(users.begin(), users.begin() + std::min<size_t>(a, users.size()));
        for (const SimUser* user : users)
            names.push_back(user->name);
        uint8_t buffer[kZymUserListBufferSize]{};
        const uint32_t capacity = std::min<uint32_t>(size, sizeof buffer);
        size_t written = 0;
        const uint32_t used =
            DeliverPaged(12, sizeof(ZYMUSER), 11, names, buffer, capacity, written,
                         [&](size_t i, uint8_t* at, uint32_t nameOffset) {
                             const SimUser& u = *users[i];
                             uint32_t firm = 0, user = 0;
                             for (const SimCluster& c : network.clusters)
                                 if (c.id == u.cluster) {
                                     firm = c.firmCode;
                                     user = c.userCode;
                                 }
                             const ZYMUSER record{0, nameOffset, u.id, u.cluster, firm, user, 0};
                             std::memcpy(at, &record, sizeof record);
                         });
        if (used > capacity)
            return used;
        ZYMUSERLIST head{};
        head.idUpdate = network.updateId;
        head.usVersion = 1;
        head.cUser = static_cast<uint16_t>(written);
        std::memcpy(buffer, &head, 12);
        return Deliver(buffer, used, out, size);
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

// The extension operations go to the extension given, on this simulator's boxes.
namespace {
uint32_t NoExtension() {
    t_extLastError = kErrNotSupported;
    return 0;
}
}  // namespace

uint32_t Simulator::ZyxGetRemoteContext(const char* text, uint32_t a, uint32_t b, uint8_t c,
                                        uint8_t d, char* file) {
    if (!extension_)
        return NoExtension();
    return extension_->GetRemoteContext(*this, text, a, b, c, d, file);
}

uint32_t Simulator::ZyxSetRemoteUpdate(const char* file, uint32_t mode) {
    if (!extension_)
        return NoExtension();
    return extension_->SetRemoteUpdate(*this, file, mode);
}

uint32_t Simulator::ZyxGetRemoteContext2(ZYXCONTEXTREQUEST* request, ZYXTRANSFERRESULT* result) {
    if (!extension_)
        return NoExtension();
    return extension_->GetRemoteContext2(*this, request, result);
}

uint32_t Simulator::ZyxSetRemoteUpdate2(ZYXUPDATEREQUEST* request, ZYXTRANSFERRESULT* result) {
    if (!extension_)
        return NoExtension();
    return extension_->SetRemoteUpdate2(*this, request, result);
}

std::unique_ptr<Runtime> MakeDefaultSimulator() {
    const std::optional<std::string> path = mvb::platform::EnvironmentValue("MAVUKEY_SIM_FILE");
    if (path && !path->empty())
        return std::make_unique<Simulator>(*path);
    return std::make_unique<Simulator>(DefaultState());
}

}  // namespace zyrt::sim
