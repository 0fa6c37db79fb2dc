#include "runtime/sim/delivery.h"

#include <algorithm>

namespace zyrt::sim {

uint32_t Deliver(const void* result, size_t length, void* out, uint32_t size) {
    if (out != nullptr)
        std::memcpy(out, result, std::min<size_t>(length, size));
    return static_cast<uint32_t>(length);
}

uint32_t DeliverText(const std::string& text, void* out, uint32_t size) {
    if (out != nullptr && size > 0) {
        const size_t n = std::min<size_t>(text.size(), size - 1);
        std::memcpy(out, text.data(), n);
        static_cast<char*>(out)[n] = '\0';
    }
    return static_cast<uint32_t>(text.size() + 1);
}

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

}  // namespace zyrt::sim
