// Any journal line's part either parses into a part that formats and parses back to the same
// text, or is refused with a StateError; a part that fits the default state, put into it,
// gives a state that formats and parses back to itself. Nothing else may happen.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "runtime/sim/state.h"
#include "runtime/sim/state_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    zyrt::sim::StatePart part;
    try {
        part = zyrt::sim::ParseStatePart(text);
    } catch (const zyrt::sim::StateError&) {
        return 0;
    }
    const std::string formatted = zyrt::sim::FormatStatePart(part);
    if (zyrt::sim::FormatStatePart(zyrt::sim::ParseStatePart(formatted)) != formatted)
        std::abort();
    zyrt::sim::SimState state = zyrt::sim::DefaultState();
    try {
        zyrt::sim::CheckStatePart(state, part);
    } catch (const zyrt::sim::StateError&) {
        return 0;
    }
    zyrt::sim::ApplyStatePart(state, std::move(part));
    if (!(zyrt::sim::ParseState(zyrt::sim::FormatState(state)) == state))
        std::abort();
    return 0;
}
