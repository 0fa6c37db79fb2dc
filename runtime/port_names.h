#pragma once

// The port names of the local subsystem as the bound runtime enumerates them.

#include <optional>
#include <string>
#include <vector>

namespace zyrt {

// The names ZybEnumPorts2 lists (separated by "," or "|"; empty items dropped), asking again
// with a larger buffer when the first one was too small. std::nullopt when the runtime refuses
// or reports a size beyond 1 MiB; ZybGetLastError then tells why.
std::optional<std::vector<std::string>> EnumeratePortNames();

}  // namespace zyrt
