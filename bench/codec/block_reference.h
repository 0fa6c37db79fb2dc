#pragma once

// A frozen copy of the record encoder as it was before it kept its work areas from record to
// record: five fresh packers per record, every packed candidate that could win expanded back
// to see that it gives exactly the record's block. The tests and the fuzzer compare the
// library's EncodeBlock with it byte for byte, and the benchmark measures against it.
// Header-only and independent of the library's codec: the packing is lzref's, the CRC bitwise,
// and the expander is written out step by step from the stream description.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "bench/codec/lz_reference.h"

namespace blockref {

using Bytes = std::vector<std::uint8_t>;

inline std::uint16_t Crc16ArcBitwise(const std::uint8_t* data, std::size_t size) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

// Expands a packed stream (dictionary of 4096 codes) into at most ceil(8 * capacity / S)
// symbols and returns floor(S * symbols / 8) bytes. Meant for streams the packer wrote: a code
// naming no entry yields nothing for that code.
inline Bytes Expand(unsigned symbolBits, const std::uint8_t* input, std::size_t size,
                    std::size_t capacity) {
    const std::uint32_t s = symbolBits;
    const std::uint32_t f = 1u << s;
    const std::uint32_t d = 4096;
    std::vector<std::uint16_t> prefix(d + 1, static_cast<std::uint16_t>(d));
    std::vector<std::uint8_t> suffix(d + 1);
    for (std::uint32_t v = 0; v < f; ++v) {
        suffix[v] = static_cast<std::uint8_t>(v);
    }
    std::uint64_t bit = 0;
    const std::uint64_t totalBits = 8 * std::uint64_t{size};
    const auto read = [&](std::uint32_t width, std::uint32_t& value) {
        if (bit + width > totalBits) {
            return false;
        }
        value = 0;
        for (std::uint32_t j = 0; j < width; ++j, ++bit) {
            value |= std::uint32_t{(input[bit / 8] >> (bit % 8)) & 1u} << j;
        }
        return true;
    };
    const auto stringOf = [&](std::uint32_t code) {
        Bytes symbols;
        for (; code >= f && code < d; code = prefix[code]) {
            symbols.push_back(suffix[code]);
        }
        symbols.push_back(suffix[code]);
        std::reverse(symbols.begin(), symbols.end());
        return symbols;
    };

    const std::uint64_t maxSymbols = (8 * std::uint64_t{capacity} + s - 1) / s;
    Bytes symbols;
    std::uint32_t next = f;
    std::uint32_t k = 1;
    std::uint64_t c = 2;
    std::uint32_t previous = d;
    for (;;) {
        std::uint32_t flag = 0;
        std::uint32_t code = 0;
        if (!read(1, flag)) {
            break;
        }
        if (flag == 0) {
            if (!read(s, code)) {
                break;
            }
        } else {
            while (next >= f + c) {
                c *= 2;
                ++k;
            }
            if (!read(k, code)) {
                break;
            }
            code += f;
        }
        Bytes string;
        if (previous == d) {
            string = stringOf(code);
        } else {
            if (code == next) {
                string = stringOf(previous);
                string.push_back(string[0]);
            } else if (code < next) {
                string = stringOf(code);
            } else {
                break;
            }
            prefix[next] = static_cast<std::uint16_t>(previous);
            suffix[next] = string[0];
            if (next < d) {
                ++next;
            }
        }
        previous = code;
        for (std::uint8_t symbol : string) {
            if (symbols.size() == maxSymbols) {
                break;
            }
            symbols.push_back(symbol);
        }
        if (symbols.size() == maxSymbols) {
            break;
        }
    }
    Bytes bytes(symbols.size() * s / 8);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        for (std::uint32_t j = 0; j < s; ++j) {
            const std::uint64_t at = i * s + j;
            if (at / 8 < bytes.size() && ((symbols[i] >> j) & 1) != 0) {
                bytes[at / 8] = static_cast<std::uint8_t>(bytes[at / 8] | (1u << (at % 8)));
            }
        }
    }
    return bytes;
}

// The encoder as it was. REQUIRES: a record of at most 65536 bytes whose first byte has bit 6
// clear (the library refuses the others before it encodes).
inline Bytes EncodeBlock(const Bytes& record) {
    if (record.size() > 65536 || (!record.empty() && (record[0] & 0x40) != 0)) {
        throw std::invalid_argument("record the encoder refuses");
    }
    const std::size_t n = record.size();
    Bytes framed(n + 3);
    framed[0] = 0x00;
    std::copy(record.begin(), record.end(), framed.begin() + 1);
    const std::uint16_t crc = Crc16ArcBitwise(record.data(), n);
    framed[n + 1] = static_cast<std::uint8_t>(crc);
    framed[n + 2] = static_cast<std::uint8_t>(crc >> 8);
    const Bytes b(framed.begin() + 1, framed.end());
    if (n > 2000) {
        return framed;
    }
    const bool marked = b.size() > 2000 && b[0] == 0;
    Bytes best = marked ? framed : b;
    Bytes candidate(b.size() + 1);
    for (unsigned s = 4; s <= 8; ++s) {
        lzref::HashPacker packer(s, 11, 3);
        std::uint64_t length = b.size();
        const std::uint64_t packed = packer.Pack(candidate.data() + 1, b.data(), length);
        if (packed == 0xFFFFFFFF || length != b.size() || packed + 1 >= best.size()) {
            continue;
        }
        if (Expand(s, candidate.data() + 1, packed, b.size() + 1) != b) {
            continue;
        }
        candidate[0] = static_cast<std::uint8_t>(0x40 + s);
        best.assign(candidate.begin(), candidate.begin() + static_cast<std::ptrdiff_t>(packed + 1));
    }
    return best;
}

}  // namespace blockref
