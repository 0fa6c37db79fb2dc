// Any state text either parses into a state that formats and parses back to itself, or is
// refused with a StateError; nothing else may happen. A text the reader takes is JSON that
// nlohmann-json takes too (the reader's parser accepts no more than the one it replaced).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "runtime/sim/state.h"
#include "runtime/sim/state_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    zyrt::sim::SimState state;
    try {
        state = zyrt::sim::ParseState(text);
    } catch (const zyrt::sim::StateError&) {
        return 0;
    }
    if (!nlohmann::json::accept(text))
        std::abort();
    const std::string formatted = zyrt::sim::FormatState(state);
    if (!(zyrt::sim::ParseState(formatted) == state))
        std::abort();
    return 0;
}
