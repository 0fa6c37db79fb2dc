#pragma once

// The JSON form of the simulator's state (the state file, docs/simulator.md) and of a change
// part (one line of the change journal).

#include <functional>
#include <string>

#include "runtime/sim/state.h"
#include "runtime/sim/state_part.h"

namespace zyrt::sim {

// Parses a state text. Throws StateError with the place of the first problem.
SimState ParseState(const std::string& text);
// The same without a copy: parses text where it stands (it is used up). The message of a text
// that is no JSON needs it as it was: original() gives it (read again, say).
SimState ParseState(std::string&& text, const std::function<std::string()>& original);

// The state as JSON text (the form ParseState reads), ending in a line end.
std::string FormatState(const SimState& state);

// The part as one line of JSON (no line end).
std::string FormatStatePart(const StatePart& part);
// Parses FormatStatePart's text. Throws StateError.
StatePart ParseStatePart(const std::string& text);

}  // namespace zyrt::sim
