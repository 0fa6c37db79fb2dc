#pragma once

// Two packers that write the same stream as mvb::LzPackBufVar, kept as yardsticks for it:
//  - SlotPacker looks a child up as the format's original coder does: W child slots per code,
//    and a linear search of the whole dictionary once the slots of a code are all taken.
//  - HashPacker keeps every entry in one open-addressing hash table keyed by (prefix, symbol).
// Both share one plain code writer, so that they differ only in the look-up. The benchmark
// measures the library's packer against them, and the tests use them as an independent
// oracle for the stream. Header-only, no dependency on the library.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lzref {

// The child look-up of the original coder.
class SlotLookUp {
  public:
    SlotLookUp(std::uint32_t dictionarySize, std::uint32_t slots)
        : d_(dictionarySize), w_(slots), slots_(std::size_t{slots} * dictionarySize) {}

    void Init() { std::fill(slots_.begin(), slots_.end(), static_cast<std::uint16_t>(d_)); }

    // Code of (w, s) or D; remembers where a new child of w would go.
    std::uint32_t Find(const std::uint16_t* prefix, const std::uint8_t* suffix, std::uint32_t f,
                       std::uint32_t next, std::uint32_t w, std::uint32_t s) {
        std::uint16_t* slots = slots_.data() + std::size_t{w} * w_;
        empty_ = nullptr;
        for (std::uint32_t i = 0; i < w_; ++i) {
            if (slots[i] == d_) {
                empty_ = slots + i;
            } else if (suffix[slots[i]] == s) {
                return slots[i];
            }
        }
        if (empty_ == nullptr) {
            for (std::uint32_t code = f; code < next; ++code) {
                if (prefix[code] == w && suffix[code] == s) {
                    return code;
                }
            }
        }
        return d_;
    }

    static constexpr std::uint32_t kMiss = 0xFFFFFFFF;  // never returned: a miss is D

    void Add(std::uint32_t /*w*/, std::uint32_t /*s*/, std::uint32_t code) {
        if (empty_ != nullptr) {
            *empty_ = static_cast<std::uint16_t>(code);
        }
    }

  private:
    std::uint32_t d_;
    std::uint32_t w_;
    std::vector<std::uint16_t> slots_;
    std::uint16_t* empty_ = nullptr;
};

// A plain hash table of all entries: keys (prefix << 8 | symbol) + 1, 0 marking a free place.
class HashLookUp {
  public:
    HashLookUp(std::uint32_t dictionarySize, std::uint32_t /*slots*/)
        : bits_(Log2(dictionarySize) + 1),
          keys_(std::size_t{1} << bits_),
          codes_(std::size_t{1} << bits_) {}

    void Init() { std::memset(keys_.data(), 0, keys_.size() * sizeof(keys_[0])); }

    std::uint32_t Find(const std::uint16_t*, const std::uint8_t*, std::uint32_t, std::uint32_t,
                       std::uint32_t w, std::uint32_t s) {
        const std::uint32_t key = ((w << 8) | s) + 1;
        const std::uint32_t mask = (1u << bits_) - 1;
        std::uint32_t pos = (key * 0x9E3779B1u) >> (32 - bits_);
        while (keys_[pos] != 0) {
            if (keys_[pos] == key) {
                return codes_[pos];
            }
            pos = (pos + 1) & mask;
        }
        free_ = pos;
        return kMiss;
    }

    void Add(std::uint32_t w, std::uint32_t s, std::uint32_t code) {
        keys_[free_] = ((w << 8) | s) + 1;
        codes_[free_] = static_cast<std::uint16_t>(code);
    }

    static constexpr std::uint32_t kMiss = 0xFFFFFFFF;

  private:
    static std::uint32_t Log2(std::uint32_t v) {
        std::uint32_t bits = 0;
        while ((1u << bits) < v) {
            ++bits;
        }
        return bits;
    }

    std::uint32_t bits_;
    std::vector<std::uint32_t> keys_;
    std::vector<std::uint16_t> codes_;
    std::uint32_t free_ = 0;
};

// The packer loop and code writer, written out step by step from the stream description.
template <class LookUp>
class Packer {
  public:
    Packer(unsigned symbolBits, unsigned dictionaryBits, unsigned slots)
        : s_(symbolBits),
          f_(1u << symbolBits),
          d_(1u << (dictionaryBits + 1)),
          prefix_(d_),
          suffix_(d_),
          lookUp_(d_, slots) {}

    // Same contract as mvb::LzPackBufVar::Pack.
    std::uint64_t Pack(std::uint8_t* output, const std::uint8_t* input, std::uint64_t& length) {
        std::memset(output, 0, length);
        out_ = output;
        pos_ = 0;
        end_ = length;
        bit_ = 0;
        k_ = 1;
        c_ = 2;
        lookUp_.Init();
        for (std::uint32_t v = 0; v < f_; ++v) {
            prefix_[v] = static_cast<std::uint16_t>(d_);
            suffix_[v] = static_cast<std::uint8_t>(v);
        }
        next_ = f_;
        const std::uint64_t symbols = (8 * length + s_ - 1) / s_;
        std::uint64_t read = 0;
        std::uint32_t w = d_;
        bool failed = false;
        for (; read < symbols; ++read) {
            const std::uint32_t s = Symbol(input, length, read);
            if (w == d_) {
                w = s;
                continue;
            }
            std::uint32_t found = lookUp_.Find(prefix_.data(), suffix_.data(), f_, next_, w, s);
            if (found == LookUp::kMiss) {
                found = d_;
            }
            if (found != d_) {
                w = found;
                continue;
            }
            if (next_ == d_) {
                break;  // dictionary full: this symbol stays unconsumed
            }
            prefix_[next_] = static_cast<std::uint16_t>(w);
            suffix_[next_] = static_cast<std::uint8_t>(s);
            lookUp_.Add(w, s, next_);
            if (!PutCode(w)) {
                failed = true;
                w = d_;
                break;
            }
            ++next_;
            w = s;
        }
        if (!failed && w != d_) {
            PutCode(w);
        }
        if (bit_ > 0 && pos_ < end_) {
            ++pos_;
        }
        if (pos_ >= end_) {
            return 0xFFFFFFFF;
        }
        length = read * s_ / 8;
        return pos_;
    }

  private:
    std::uint32_t Symbol(const std::uint8_t* input, std::uint64_t length, std::uint64_t i) const {
        const std::uint64_t bit = i * s_;
        std::uint32_t value = input[bit / 8];
        if (bit / 8 + 1 < length) {
            value |= std::uint32_t{input[bit / 8 + 1]} << 8;
        }
        return (value >> (bit % 8)) & (f_ - 1);
    }

    // Writes the flag and the value as one field ORed into the zero-filled output. Fails, with
    // the write position at the end, when a byte the field completes would be the output end.
    bool PutCode(std::uint32_t x) {
        std::uint32_t field;
        std::uint32_t width;
        if (x < f_) {
            field = x << 1;
            width = 1 + s_;
        } else {
            while (f_ + c_ < next_) {
                c_ *= 2;
                ++k_;
            }
            field = ((x - f_) << 1) | 1;
            width = 1 + k_;
        }
        const std::uint64_t total = bit_ + width;
        const std::uint64_t last = pos_ + total / 8;
        if (pos_ >= end_ || last >= end_) {
            pos_ = end_;
            return false;
        }
        const std::uint32_t bits = field << bit_;
        out_[pos_] |= static_cast<std::uint8_t>(bits);
        if (total > 8) {
            out_[pos_ + 1] |= static_cast<std::uint8_t>(bits >> 8);
        }
        if (total > 16) {
            out_[pos_ + 2] |= static_cast<std::uint8_t>(bits >> 16);
        }
        pos_ = last;
        bit_ = total % 8;
        return true;
    }

    std::uint32_t s_;
    std::uint32_t f_;
    std::uint32_t d_;
    std::uint32_t next_ = 0;
    std::vector<std::uint16_t> prefix_;
    std::vector<std::uint8_t> suffix_;
    LookUp lookUp_;
    std::uint8_t* out_ = nullptr;
    std::uint64_t pos_ = 0;
    std::uint64_t end_ = 0;
    std::uint32_t bit_ = 0;
    std::uint32_t k_ = 1;
    std::uint32_t c_ = 2;
};

using SlotPacker = Packer<SlotLookUp>;
using HashPacker = Packer<HashLookUp>;

}  // namespace lzref
