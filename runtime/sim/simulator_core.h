#pragma once

// The simulator's read/change core (the one private part of runtime/sim/simulator.h): the
// state, its file, the handle table and the index under one mutex, and the two ways an
// operation runs on them. Every operation file of the simulator (ops_*.cpp) builds on it.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/sim/box_model.h"
#include "runtime/sim/handles.h"
#include "runtime/sim/lookup.h"
#include "runtime/sim/simulator.h"
#include "runtime/sim/state_part.h"

namespace zyrt::sim {

// Last errors of the runtime and of its extension, per thread (shared by every simulator
// object of the process, as one runtime library's would be).
extern thread_local uint32_t t_lastError;
extern thread_local uint32_t t_extLastError;

// Says a state-file problem on standard error.
void PrintProblem(const std::string& problem);

// Refuses with the box's read fault, if it has one.
void CheckReadable(const SimBox& box);

// The state's network; kErrNoNetwork without one.
const SimNetwork& Network(const SimState& state);

struct Simulator::Impl {
    // Held by each operation, and by a batch from its beginning to its end (recursively: the
    // batch's own operations take it again).
    std::recursive_mutex mutex;
    // The open batch. Only the thread that opened it touches it, as that thread holds mutex
    // until the batch ends.
    struct Batch {
        int depth = 0;                  // open batches (0: none)
        bool dropped = false;           // a batch within ended without keeping its changes
        bool filed = false;             // the state file holds its lock for the batch
        uint32_t refusedWith = 0;       // the state file could not begin it: changes are refused
        std::vector<StatePart> before;  // each part changed, with its value before the batch
    } batch;
    SimState state;
    std::optional<StateFile> file;
    std::optional<uint32_t> today;
    std::string problem;
    std::string reported;
    HandleTable handles;
    Lookup lookup;  // positions in state, rebuilt whenever state is replaced

    uint32_t Today() const { return today ? *today : LocalToday(); }

    // Keeps a state-file problem, said on standard error when it differs from the last said.
    void NoteProblem(const std::string& text);

    // Sets the calling thread's last error for the exception being handled (called from a
    // catch block): a refusal's own code, a state file that cannot be used, exhausted memory,
    // anything else as not supported.
    void NoteFailure();

    // Runs a reading operation on the current state. SimError and state-file problems become
    // a zero result and the last error; success clears the last error.
    template <typename R, typename F>
    R Read(F&& body) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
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
    //  - in a batch, apply works on a copy likewise, moved into the state when apply returns;
    //    the part's value from before the batch is kept, once, to put back when the batch is
    //    dropped or cannot be journalled (the state file journals the batch at its end).
    template <typename R, typename Find, typename Apply>
    R Change(Find&& find, Apply&& apply) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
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
            if (batch.depth > 0) {
                if (batch.refusedWith != 0)
                    throw SimError{batch.refusedWith};
                auto [part, copy] = changed(state);
                KeepBefore(part);
                part = std::move(copy);
            } else if (file) {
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

    // Keeps the value of a part the batch changes, the first time it changes it.
    template <typename Part>
    void KeepBefore(const Part& part) {
        StatePart place = PartOf(state, part, Part{});
        for (const StatePart& kept : batch.before)
            if (kept.port == place.port && kept.box == place.box)
                return;
        if constexpr (std::is_same_v<Part, SimBox>)
            place.boxValue = part;
        else
            place.portData = part;
        batch.before.push_back(std::move(place));
    }

    // The place of a box or a port's data in state, with its new value.
    static StatePart PartOf(const SimState& state, const SimBox& at, SimBox&& value);
    static StatePart PartOf(const SimState& state, const std::vector<uint8_t>& at,
                            std::vector<uint8_t>&& value);

    // The port, box and entry an entry handle stands for, as the state holds them now.
    struct Located {
        const SimPort* port;
        const SimBox* box;
        const SimEntry* entry;
    };
    Located Locate(const SimState& state, const EntryHandle& handle) const;

    // An entry handle's open-entry record (the form ZybOpen2 takes), delivered.
    static uint32_t OpenEntryForm(const EntryHandle& handle, const Located& at, void* out,
                                  uint32_t size);
};

}  // namespace zyrt::sim
