// Feeds arbitrary bytes to the LZ expander. The first byte picks the symbol width and the
// output capacity; the rest is the code stream. The expander must end (normally or with error
// 1031) without writing past its output, whose end lies at the end of a heap block so that
// the address sanitizer sees any write beyond it. Then the same bytes are packed and expanded
// back, which must give the consumed input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/exception.h"
#include "base/lz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const unsigned symbolBits = 1 + (data[0] & 7);
    const std::size_t capacity = (data[0] >> 3) * 97;  // 0 to 3007 bytes
    const std::uint8_t* stream = data + 1;
    const std::size_t length = size - 1;

    {
        mvb::LzExpandBufVar expander(symbolBits, 11);
        auto output = std::make_unique<std::uint8_t[]>(capacity);
        try {
            const std::uint64_t produced = expander.Expand(output.get(), capacity, stream, length);
            if (produced > capacity) {
                std::abort();
            }
        } catch (const mvb::Exception& e) {
            if (e.GetCode() != 1031) {
                std::abort();
            }
        }
    }

    mvb::LzPackBufVar packer(symbolBits, 11, 3);
    auto packed = std::make_unique<std::uint8_t[]>(length);
    std::uint64_t consumed = length;
    const std::uint64_t packedSize = packer.Pack(packed.get(), stream, consumed);
    if (packedSize == mvb::LzPackBufVar::kNotShorter) {
        return 0;
    }
    if (packedSize >= length || consumed > length) {
        std::abort();
    }
    mvb::LzExpandBufVar expander(symbolBits, 11);
    auto back = std::make_unique<std::uint8_t[]>(length + 1);
    const std::uint64_t produced =
        expander.Expand(back.get(), length + 1, packed.get(), packedSize);
    if (produced < consumed || std::memcmp(back.get(), stream, consumed) != 0) {
        std::abort();
    }
    return 0;
}
