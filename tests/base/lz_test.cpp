#include "base/lz.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/exception.h"
#include "bench/codec/lz_reference.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr unsigned kDictionaryBits = 11;
constexpr unsigned kSlots = 3;
constexpr std::uint64_t kNotShorter = mvb::LzPackBufVar::kNotShorter;

Bytes FromText(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

struct Packed {
    std::uint64_t result;
    std::uint64_t consumed;
    Bytes bytes;                 // the packed bytes, empty when result is kNotShorter
    std::uint64_t codeBits = 0;  // PackedBitCount, for the library's packer
};

template <class Packer>
Packed PackWith(Packer& packer, const Bytes& input) {
    Bytes output(input.size());
    std::uint64_t length = input.size();
    const std::uint64_t result = packer.Pack(output.data(), input.data(), length);
    if (result == kNotShorter) {
        return {result, length, {}};
    }
    output.resize(result);
    return {result, length, output};
}

Packed Pack(unsigned s, const Bytes& input) {
    mvb::LzPackBufVar packer(s, kDictionaryBits, kSlots);
    Packed packed = PackWith(packer, input);
    packed.codeBits = packer.PackedBitCount();
    return packed;
}

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 16;

// Expands into an area of `capacity` bytes followed by guard bytes, and checks that nothing
// beyond the capacity was written.
Bytes Expand(unsigned s, const Bytes& packed, std::size_t capacity, bool* overflowed = nullptr) {
    mvb::LzExpandBufVar expander(s, kDictionaryBits);
    Bytes area(capacity + kGuardBytes, kGuard);
    const std::uint64_t produced =
        expander.Expand(area.data(), capacity, packed.data(), packed.size());
    for (std::size_t i = capacity; i < area.size(); ++i) {
        EXPECT_EQ(area[i], kGuard) << "written past the capacity at " << i;
    }
    EXPECT_LE(produced, capacity);
    if (overflowed != nullptr) {
        *overflowed = expander.OutputOverflowed();
    }
    area.resize(produced);
    return area;
}

// Builds a code stream from (value, width) fields, least significant bit first.
Bytes Stream(const std::vector<std::pair<std::uint32_t, unsigned>>& fields) {
    Bytes out;
    std::uint64_t bit = 0;
    for (const auto& [value, width] : fields) {
        for (unsigned j = 0; j < width; ++j, ++bit) {
            if (bit / 8 >= out.size()) {
                out.push_back(0);
            }
            if ((value >> j) & 1) {
                out[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
            }
        }
    }
    return out;
}

// Inputs of the kinds the codec meets: random bytes, text, nibble patterns, runs.
Bytes MakeInput(std::mt19937& rng, std::size_t size, int kind) {
    Bytes data(size);
    switch (kind % 4) {
        case 0:
            for (auto& b : data) {
                b = static_cast<std::uint8_t>(rng());
            }
            break;
        case 1: {
            static const std::string words[] = {"box ",   "entry ",  "firm code ", "user ",
                                                "12345 ", "memory ", "page\r\n"};
            std::size_t i = 0;
            while (i < size) {
                for (char c : words[rng() % 7]) {
                    if (i < size) {
                        data[i++] = static_cast<std::uint8_t>(c);
                    }
                }
            }
            break;
        }
        case 2:
            for (std::size_t i = 0; i < size; ++i) {
                data[i] = static_cast<std::uint8_t>((rng() % 4) * 0x11 + (i % 3));
            }
            break;
        default:
            for (std::size_t i = 0; i < size; ++i) {
                data[i] = (rng() % 8 == 0) ? static_cast<std::uint8_t>(rng()) : 0;
            }
            break;
    }
    return data;
}

TEST(LzPack, WorkedExamples) {
    struct Case {
        const char* input;
        Bytes packed;
        std::uint64_t codeBits;
    };
    const Case cases[] = {
        // literal 61 (9 bits), code 256 (1 + 1 bits), literal 61 (9 bits)
        {"aaaa", {0xC2, 0x12, 0x06}, 20},
        // literals 61 62 63 (27 bits), codes 256 and 258 (1 + 2 bits each), 257 (1 + 3 bits)
        {"abcabcabc", {0xC2, 0x88, 0x19, 0x4B, 0x07}, 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Bytes input = FromText(c.input);
        const Packed packed = Pack(8, input);
        EXPECT_EQ(packed.result, c.packed.size());
        EXPECT_EQ(packed.bytes, c.packed);
        EXPECT_EQ(packed.codeBits, c.codeBits);
        EXPECT_EQ(packed.consumed, input.size());
        EXPECT_EQ(Expand(8, c.packed, input.size()), input);
    }
}

TEST(LzPack, ReportsNotShorter) {
    for (unsigned s = 1; s <= 8; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(Pack(s, {}).result, kNotShorter);
        EXPECT_EQ(Pack(s, {0x5A}).result, kNotShorter);
    }
    // 27 bits for three literals: more than the 3 bytes of the input.
    EXPECT_EQ(Pack(8, FromText("abc")).result, kNotShorter);
    // Packed data exactly as long as the input is not shorter either.
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        const Bytes input = MakeInput(rng, 1 + rng() % 40, i);
        for (unsigned s = 4; s <= 8; ++s) {
            const Packed packed = Pack(s, input);
            if (packed.result != kNotShorter) {
                EXPECT_LT(packed.result, input.size());
            }
        }
    }
}

// The library's packer, the original slot-and-linear-search coder and a plain hash coder
// must write the same bytes for every input and symbol width.
TEST(LzPack, MatchesReferencePackers) {
    std::mt19937 rng(12345);
    for (int i = 0; i < 240; ++i) {
        const std::size_t size = (i % 10 == 0) ? 6000 + rng() % 3000 : rng() % 2100;
        const Bytes input = MakeInput(rng, size, i);
        for (unsigned s = 1; s <= 8; ++s) {
            SCOPED_TRACE(testing::Message() << "input " << i << " size " << size << " S " << s);
            const Packed ours = Pack(s, input);
            lzref::SlotPacker slot(s, kDictionaryBits, kSlots);
            lzref::HashPacker hash(s, kDictionaryBits, kSlots);
            const Packed bySlots = PackWith(slot, input);
            const Packed byHash = PackWith(hash, input);
            ASSERT_EQ(ours.result, bySlots.result);
            ASSERT_EQ(ours.bytes, bySlots.bytes);
            ASSERT_EQ(ours.consumed, bySlots.consumed);
            ASSERT_EQ(byHash.bytes, bySlots.bytes);
        }
    }
}

TEST(LzPack, ChildSlotCountDoesNotChangeTheStream) {
    std::mt19937 rng(99);
    for (int i = 0; i < 40; ++i) {
        const Bytes input = MakeInput(rng, 500 + rng() % 1500, i);
        const Packed three = Pack(6, input);
        for (unsigned slots : {0u, 1u, 8u}) {
            mvb::LzPackBufVar packer(6, kDictionaryBits, slots);
            const Packed other = PackWith(packer, input);
            EXPECT_EQ(other.result, three.result);
            EXPECT_EQ(other.bytes, three.bytes);
        }
    }
}

// A packer object is reused across calls: each Pack starts from an empty dictionary.
TEST(LzPack, ReuseGivesTheSameStreamAsAFreshPacker) {
    std::mt19937 rng(5);
    for (unsigned s : {4u, 8u}) {
        mvb::LzPackBufVar reused(s, kDictionaryBits, kSlots);
        for (int i = 0; i < 30; ++i) {
            const std::size_t size = (i % 3 == 0) ? 20000 : rng() % 2000;
            const Bytes input = MakeInput(rng, size, i + 1);
            const Packed again = PackWith(reused, input);
            const Packed fresh = Pack(s, input);
            ASSERT_EQ(again.result, fresh.result) << "call " << i;
            ASSERT_EQ(again.bytes, fresh.bytes) << "call " << i;
        }
    }
}

// Expanding a packing gives the consumed input back. With S = 5 or 6 the bits that complete
// the last byte can decode as one more literal 0, one byte more; with any other S they cannot.
TEST(LzExpand, RoundTrips) {
    std::mt19937 rng(2024);
    for (int i = 0; i < 300; ++i) {
        const std::size_t size = (i % 25 == 0) ? 65536 : 1 + rng() % 3000;
        const Bytes input = MakeInput(rng, size, i);
        for (unsigned s = 1; s <= 8; ++s) {
            SCOPED_TRACE(testing::Message() << "input " << i << " size " << size << " S " << s);
            const Packed packed = Pack(s, input);
            if (packed.result == kNotShorter) {
                continue;
            }
            const Bytes expanded = Expand(s, packed.bytes, input.size() + 1);
            ASSERT_GE(expanded.size(), packed.consumed);
            ASSERT_TRUE(
                std::equal(expanded.begin(), expanded.begin() + packed.consumed, input.begin()));
            // The zero bits completing the last byte: fewer than 8, and an extra literal 0 when
            // they are at least 1 + S.
            const std::uint64_t padding = 8 * packed.result - packed.codeBits;
            ASSERT_LT(padding, 8u);
            if (packed.consumed == input.size()) {
                if (expanded.size() > input.size()) {
                    ASSERT_GE(padding, 1 + s);
                }
                if (s == 5 || s == 6) {
                    ASSERT_LE(expanded.size(), input.size() + 1);
                    if (expanded.size() == input.size() + 1) {
                        EXPECT_EQ(expanded.back(), 0);
                    }
                } else {
                    ASSERT_EQ(expanded.size(), input.size());
                }
            }
        }
    }
}

// Incompressible input fills the dictionary: the packer stops and reports how much input it
// consumed, and that much expands back.
TEST(LzPack, StopsWhenTheDictionaryIsFull) {
    std::mt19937 rng(3);
    Bytes input(60000);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<std::uint8_t>(i % 5 == 0 ? rng() : rng() % 4);
    }
    for (unsigned s : {4u, 8u}) {
        SCOPED_TRACE(s);
        const Packed packed = Pack(s, input);
        ASSERT_NE(packed.result, kNotShorter);
        EXPECT_LT(packed.consumed, input.size());
        EXPECT_GT(packed.consumed, 0u);
        const Bytes expanded = Expand(s, packed.bytes, input.size());
        ASSERT_GE(expanded.size(), packed.consumed);
        EXPECT_TRUE(
            std::equal(expanded.begin(), expanded.begin() + packed.consumed, input.begin()));
    }
}

// A second code equal to the next entry (the KwKwK case): the first string and its own first
// symbol. "a" then code 256 gives "aaa".
TEST(LzExpand, CodeEqualToNextRepeatsThePreviousString) {
    const Bytes stream = Stream({{0, 1}, {'a', 8}, {1, 1}, {0, 1}});
    EXPECT_EQ(Expand(8, stream, 16), FromText("aaa"));
    // "a", "b", then code 257 = next: the previous string "b" followed by its first symbol.
    const Bytes abbb = Stream({{0, 1}, {'a', 8}, {0, 1}, {'b', 8}, {1, 1}, {1, 1}});
    EXPECT_EQ(Expand(8, abbb, 16), FromText("abbb"));
}

TEST(LzExpand, RefusesCorruptStreams) {
    struct Case {
        const char* what;
        unsigned s;
        Bytes stream;
        const char* detail;
    };
    const Case cases[] = {
        // The first code adds no entry, so code F (and F + 1) names nothing yet.
        {"first code F", 8, Stream({{1, 1}, {0, 1}}), ": code 256256"},
        {"first code F+1", 8, Stream({{1, 1}, {1, 1}}), ": code 257256"},
        {"first code F, S=4", 4, Stream({{1, 1}, {0, 1}, {0, 8}}), ": code 1616"},
        // After "a", "b" and "c" the next entry is 258 and codes take 2 bits: 259 is above it.
        {"code above next", 8,
         Stream({{0, 1}, {'a', 8}, {0, 1}, {'b', 8}, {0, 1}, {'c', 8}, {1, 1}, {3, 2}}),
         ": code 259258"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Expand(c.s, c.stream, 64);
            ADD_FAILURE() << "no exception";
        } catch (const mvb::Exception& e) {
            EXPECT_EQ(e.GetCode(), 1031);
            EXPECT_EQ(e.GetArgument(1), c.detail);
            EXPECT_TRUE(e.GetLocation().empty());
        }
    }
}

// Once the dictionary is full, every step rewrites entry D; a stream that makes D its own
// prefix would loop for ever without the decode stack's bound.
TEST(LzExpand, RefusesAStringThatRunsInACircle) {
    // S = 1, parameter 1: F = 2, D = 4. Literals 0, 1, 0 fill entries 2 and 3; the first
    // code 4 (= next, 2 bits) sets entry 4 = (0, 0), the second sets entry 4 = (4, 0), and the
    // third follows entry 4 round and round.
    const Bytes stream = Stream({{0, 1},
                                 {0, 1},
                                 {0, 1},
                                 {1, 1},
                                 {0, 1},
                                 {0, 1},
                                 {1, 1},
                                 {2, 2},
                                 {1, 1},
                                 {2, 2},
                                 {1, 1},
                                 {2, 2}});
    mvb::LzExpandBufVar expander(1, 1);
    Bytes area(256);
    try {
        expander.Expand(area.data(), area.size(), stream.data(), stream.size());
        ADD_FAILURE() << "no exception";
    } catch (const mvb::Exception& e) {
        EXPECT_EQ(e.GetCode(), 1031);
        EXPECT_EQ(e.GetArgument(1), ": string of code 4 too long");
    }
}

// Whatever the bytes, expansion ends (normally or with 1031) and stays inside its output.
TEST(LzExpand, ArbitraryInputStaysInsideTheOutput) {
    std::mt19937 rng(77);
    for (int i = 0; i < 3000; ++i) {
        Bytes input(1 + rng() % 300);
        for (auto& b : input) {
            b = static_cast<std::uint8_t>(rng());
        }
        if (i % 2 == 0) {
            input[0] &= 0xFE;  // a literal first, so that most streams get going
        }
        const unsigned s = 1 + rng() % 8;
        const std::size_t capacity = rng() % 200;
        try {
            Expand(s, input, capacity);
        } catch (const mvb::Exception& e) {
            EXPECT_EQ(e.GetCode(), 1031);
        }
    }
}

TEST(LzExpand, StopsAtTheCapacity) {
    Bytes input;
    for (int i = 0; i < 30; ++i) {
        const Bytes part = FromText(i % 3 == 0 ? "firm code 12345 " : "box entry ");
        input.insert(input.end(), part.begin(), part.end());
    }
    // A single bit per symbol does not pack this text; every wider symbol does.
    for (unsigned s = 2; s <= 8; ++s) {
        const Packed packed = Pack(s, input);
        ASSERT_NE(packed.result, kNotShorter) << s;
        for (std::size_t capacity : {0u, 1u, 7u, 20u, 60u, 301u}) {
            SCOPED_TRACE(testing::Message() << "S " << s << " capacity " << capacity);
            bool overflowed = false;
            const Bytes expanded = Expand(s, packed.bytes, capacity, &overflowed);
            EXPECT_TRUE(overflowed);
            // floor(S * ceil(8 * capacity / S) / 8) is the capacity itself.
            EXPECT_EQ(expanded.size(), capacity);
            EXPECT_TRUE(std::equal(expanded.begin(), expanded.end(), input.begin()));
        }
        bool overflowed = true;
        Expand(s, packed.bytes, input.size() + 1, &overflowed);
        EXPECT_FALSE(overflowed);
    }
}

TEST(LzExpand, EmptyOrTruncatedInputEndsNormally) {
    const Bytes packed = {0xC2, 0x12, 0x06};
    EXPECT_TRUE(Expand(8, {}, 16).empty());
    // One byte holds only the flag and 7 bits of the first literal: no code.
    EXPECT_TRUE(Expand(8, {0xC2}, 16).empty());
    EXPECT_EQ(Expand(8, {0xC2, 0x12}, 16), FromText("aaa"));
}

// Coders built on the buffer bases run the generic Run through the virtual operations; the
// buffer coders run the same algorithm in loops of their own. Both must agree.
class SymbolListPacker : public mvb::LzPackBufBase {
  public:
    explicit SymbolListPacker(unsigned s) : LzPackBufBase(s, kDictionaryBits, kSlots), s_(s) {}

    Packed PackAll(const Bytes& input) {
        symbols_.clear();
        const std::uint64_t count = (8 * input.size() + s_ - 1) / s_;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint32_t v = 0;
            for (unsigned j = 0; j < s_; ++j) {
                const std::uint64_t bit = i * s_ + j;
                if (bit / 8 < input.size() && ((input[bit / 8] >> (bit % 8)) & 1)) {
                    v |= 1u << j;
                }
            }
            symbols_.push_back(v);
        }
        read_ = 0;
        Bytes out(input.size());
        const std::uint64_t result = PackWithRun(out.data(), out.size());
        if (result == kNotShorter) {
            return {result, 0, {}};
        }
        out.resize(result);
        return {result, read_ * s_ / 8, out};
    }

  protected:
    bool ReadSymbol(std::uint32_t& symbol) override {
        if (read_ == symbols_.size()) {
            return false;
        }
        symbol = symbols_[read_++];
        return true;
    }
    bool Finish(bool full) override {
        LzPackBufBase::Finish(full);
        if (full) {
            --read_;
        }
        return false;
    }

  private:
    unsigned s_;
    std::vector<std::uint32_t> symbols_;
    std::size_t read_ = 0;
};

class SymbolListExpander : public mvb::LzExpandBufBase {
  public:
    SymbolListExpander(unsigned s, std::size_t maxSymbols)
        : LzExpandBufBase(s, kDictionaryBits), s_(s), max_(maxSymbols) {}

    // The bytes of the symbols written, floor(S * symbols / 8) of them.
    Bytes ExpandAll(const Bytes& stream) {
        symbols_.clear();
        ExpandWithRun(stream.data(), stream.size());
        Bytes out((symbols_.size() * s_) / 8);
        for (std::size_t i = 0; i < symbols_.size(); ++i) {
            for (unsigned j = 0; j < s_; ++j) {
                const std::size_t bit = i * s_ + j;
                if (bit / 8 < out.size() && ((symbols_[i] >> j) & 1)) {
                    out[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
                }
            }
        }
        return out;
    }

  protected:
    bool PutSymbol(std::uint32_t symbol) override {
        if (symbols_.size() == max_) {
            return false;
        }
        symbols_.push_back(symbol);
        return true;
    }

  private:
    unsigned s_;
    std::size_t max_;
    std::vector<std::uint32_t> symbols_;
};

TEST(LzCodec, GenericRunAgreesWithTheBufferCoders) {
    std::mt19937 rng(8);
    for (int i = 0; i < 120; ++i) {
        const std::size_t size = (i % 20 == 0) ? 30000 : rng() % 2500;
        const Bytes input = MakeInput(rng, size, i);
        const unsigned s = 1 + i % 8;
        SCOPED_TRACE(testing::Message() << "input " << i << " S " << s);
        SymbolListPacker generic(s);
        const Packed a = generic.PackAll(input);
        const Packed b = Pack(s, input);
        ASSERT_EQ(a.result, b.result);
        ASSERT_EQ(a.bytes, b.bytes);
        if (a.result != kNotShorter) {
            ASSERT_EQ(a.consumed, b.consumed);
        }
        // Expansion of valid and of arbitrary streams, with a roomy and a tight output.
        Bytes garbage(1 + rng() % 200);
        for (auto& byte : garbage) {
            byte = static_cast<std::uint8_t>(rng());
        }
        garbage[0] &= 0xFE;
        for (const Bytes* stream : {&b.bytes, static_cast<const Bytes*>(&garbage)}) {
            for (std::size_t capacity : {input.size() + 1, input.size() / 3}) {
                SymbolListExpander reference(s, (8 * capacity + s - 1) / s);
                std::string referenceError;
                std::string error;
                Bytes expected;
                Bytes actual;
                try {
                    expected = reference.ExpandAll(*stream);
                } catch (const mvb::Exception& e) {
                    referenceError = e.GetArgument(1);
                }
                try {
                    actual = Expand(s, *stream, capacity);
                } catch (const mvb::Exception& e) {
                    error = e.GetArgument(1);
                }
                ASSERT_EQ(error, referenceError);
                if (error.empty()) {
                    ASSERT_EQ(actual, expected);
                }
            }
        }
    }
}

// Streams of random codes that fill the dictionary and go on past it, where entry D is
// rewritten at every step, may name it again and again (the previous string and its own first
// symbol) and may make it its own prefix: the buffer expander (with its own loop for S = 8)
// gives the generic run's bytes or its error, with a roomy and with a tight output.
TEST(LzCodec, FullDictionaryAgreesWithTheGenericRun) {
    std::mt19937 rng(21);
    int refused = 0;
    int expanded = 0;
    for (int i = 0; i < 90; ++i) {
        const unsigned s = (i % 3 == 0) ? 5 : 8;
        const std::uint32_t f = 1u << s;
        const std::uint32_t d = 1u << (kDictionaryBits + 1);
        std::vector<std::pair<std::uint32_t, unsigned>> fields;
        std::uint32_t next = f;
        std::uint32_t k = 1;
        std::uint32_t c = 2;
        const int pastFull = static_cast<int>(rng() % 60);
        const int codes = static_cast<int>(d - f) + 1 + pastFull;
        for (int t = 0; t < codes; ++t) {
            const unsigned pick = rng() % 10;
            if (t == 0 || pick < 3) {
                fields.push_back({(rng() % f) << 1, 1 + s});  // a literal
            } else {
                while (next >= f + c) {
                    c <<= 1;
                    ++k;
                }
                const std::uint32_t code = pick < 6 ? next : f + rng() % (next - f + 1);
                fields.push_back({((code - f) << 1) | 1, 1 + k});
            }
            if (t > 0 && next < d) {
                ++next;
            }
        }
        const Bytes stream = Stream(fields);
        for (std::size_t capacity : {std::size_t{65536}, std::size_t{3000}}) {
            SCOPED_TRACE(testing::Message()
                         << "stream " << i << " S " << s << " capacity " << capacity);
            SymbolListExpander reference(s, (8 * capacity + s - 1) / s);
            std::string referenceError;
            std::string error;
            Bytes expected;
            Bytes actual;
            try {
                expected = reference.ExpandAll(stream);
            } catch (const mvb::Exception& e) {
                referenceError = e.GetArgument(1);
            }
            try {
                actual = Expand(s, stream, capacity);
            } catch (const mvb::Exception& e) {
                error = e.GetArgument(1);
            }
            ASSERT_EQ(error, referenceError);
            ASSERT_EQ(actual, expected);
            (error.empty() ? expanded : refused) += 1;
        }
    }
    EXPECT_GT(refused, 10);
    EXPECT_GT(expanded, 10);
}

TEST(LzCodec, RefusesParametersOutsideTheFormat) {
    EXPECT_THROW(mvb::LzPackBufVar(0, 11, 3), std::invalid_argument);
    EXPECT_THROW(mvb::LzPackBufVar(9, 11, 3), std::invalid_argument);
    EXPECT_THROW(mvb::LzPackBufVar(8, 7, 3), std::invalid_argument);
    EXPECT_THROW(mvb::LzPackBufVar(8, 12, 3), std::invalid_argument);
    EXPECT_THROW(mvb::LzPackBufVar(8, 40, 3), std::invalid_argument);
    EXPECT_THROW(mvb::LzPackBufVar(8, 11, 65), std::invalid_argument);
    EXPECT_THROW(mvb::LzExpandBufVar(0, 11), std::invalid_argument);
    EXPECT_THROW(mvb::LzExpandBufVar(4, 3), std::invalid_argument);
    EXPECT_NO_THROW(mvb::LzPackBufVar(8, 8, 0));
    EXPECT_THROW(mvb::LzExpandBufVar(8, 12), std::invalid_argument);
    EXPECT_NO_THROW(mvb::LzExpandBufVar(1, 11));
}

}  // namespace
