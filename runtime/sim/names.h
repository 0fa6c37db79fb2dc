#pragma once

// How the simulator compares port names: the case of ASCII letters aside, as the runtime does.

#include <string>
#include <string_view>

namespace zyrt::sim {

// Whether two names are the same but for the case of ASCII letters.
bool SameName(std::string_view a, std::string_view b);
// Whether name starts with prefix, the case of ASCII letters aside.
bool StartsWith(std::string_view name, std::string_view prefix);
// A name as lookups compare it: case folded as SameName folds it.
std::string FoldedName(std::string_view name);

}  // namespace zyrt::sim
