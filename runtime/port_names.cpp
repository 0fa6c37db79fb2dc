#include "runtime/port_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/runtime.h"

namespace zyrt {

std::optional<std::vector<std::string>> EnumeratePortNames() {
    // No port list comes near this; a larger reported size is a runtime fault, not a buffer
    // to allocate.
    constexpr std::uint32_t kLargestList = 1u << 20;
    std::vector<char> text(256, 0);
    std::uint32_t needed =
        ZybEnumPorts2(0, 0, text.data(), static_cast<std::uint32_t>(text.size()));
    if (needed > text.size() && needed <= kLargestList) {
        text.assign(needed, 0);
        needed = ZybEnumPorts2(0, 0, text.data(), static_cast<std::uint32_t>(text.size()));
    }
    if (needed == 0 || needed > text.size()) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    const std::string all(text.data(), strnlen(text.data(), text.size()));
    std::size_t start = 0;
    while (start <= all.size()) {
        const std::size_t end = std::min(all.find_first_of(",|", start), all.size());
        if (end > start) {
            names.push_back(all.substr(start, end - start));
        }
        start = end + 1;
    }
    return names;
}

}  // namespace zyrt
