#pragma once

// Buffer delivery: how the simulator hands a result to the caller's buffer, as the runtime
// does. Each form writes only what fits into size bytes (nothing when out is null) and returns
// the size the whole result needs.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zyrt::sim {

// Copies what fits of a result into the caller's buffer; the result is the size needed.
uint32_t Deliver(const void* result, size_t length, void* out, uint32_t size);

template <typename T>
uint32_t DeliverRecord(const T& record, void* out, uint32_t size) {
    return Deliver(&record, sizeof record, out, size);
}

// A zero-terminated text: what fits, always terminated inside the buffer.
uint32_t DeliverText(const std::string& text, void* out, uint32_t size);

// Names joined by "," as far as whole names fit into size bytes with the terminator.
uint32_t DeliverList(const std::vector<std::string>& names, char* out, uint32_t size);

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

}  // namespace zyrt::sim
