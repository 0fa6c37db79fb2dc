#include "base/lz.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/exception.h"

namespace mvb {
namespace {

constexpr unsigned kMaxDictionaryBits = 11;  // D = 4096: an index entry holds two codes
constexpr unsigned kMaxChildSlots = 64;
constexpr std::int64_t kCorrupt = 1031;  // "file is corrupt%1"

// Returns symbolBits once both parameters are checked, so that the constructors check them
// before any member is computed from them.
unsigned CheckedSymbolBits(unsigned symbolBits, unsigned dictionaryBits) {
    if (symbolBits < 1 || symbolBits > 8) {
        throw std::invalid_argument("LZ symbol width must be 1 to 8");
    }
    if (dictionaryBits < symbolBits || dictionaryBits > kMaxDictionaryBits) {
        throw std::invalid_argument("LZ dictionary parameter must be S to 11");
    }
    return symbolBits;
}

[[noreturn]] void RaiseCorrupt(const std::string& detail) {
    throw Exception(kCorrupt, detail);
}

// Where the index looks for the entry (w, s) first: the symbol in the top bits, the prefix
// XORed in below (one cheap step on the packer's critical path, as in compress). On a
// collision it goes on in odd steps from a multiplicative hash of both, which visit every
// position of the power-of-two table and keep runs of consecutive prefixes apart.
inline std::uint32_t FirstPosition(std::uint32_t w, std::uint32_t s, std::uint32_t shift,
                                   std::uint32_t mask) {
    return ((s << shift) ^ w) & mask;
}
inline std::uint32_t ProbeStep(std::uint32_t tag, std::uint32_t bits) {
    return ((tag * 0x9E3779B1u) >> (32 - bits)) | 1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Packer

LzPack::LzPack(unsigned symbolBits, unsigned dictionaryBits, unsigned childSlots)
    : symbolBits_(CheckedSymbolBits(symbolBits, dictionaryBits)),
      firstCode_(1u << symbolBits),
      next_(0),
      slotCount_(childSlots),
      noCode_(1u << (dictionaryBits + 1)),
      current_(0),
      symbol_(0),
      usedCount_(0),
      indexBits_(dictionaryBits + 2) {
    if (childSlots > kMaxChildSlots) {
        throw std::invalid_argument("LZ packer takes at most 64 child slots");
    }
    current_ = noCode_;
    index_ = std::make_unique<std::uint32_t[]>(std::size_t{1} << indexBits_);  // all free
    usedPositions_ = std::make_unique_for_overwrite<std::uint16_t[]>(noCode_);
}

LzPack::~LzPack() = default;

void LzPack::Init() {
    for (std::uint32_t i = 0; i < usedCount_; ++i) {
        index_[usedPositions_[i]] = 0;
    }
    usedCount_ = 0;
    next_ = firstCode_;
    current_ = noCode_;
}

bool LzPack::Finish(bool /*dictionaryFull*/) {
    return true;
}

std::uint32_t LzPack::FindChild(std::uint32_t w, std::uint32_t s, std::uint32_t& freePos) const {
    const std::uint32_t tag = (w << 8) | s;
    const std::uint32_t mask = (1u << indexBits_) - 1;
    std::uint32_t pos = FirstPosition(w, s, indexBits_ - symbolBits_, mask);
    std::uint32_t step = 0;
    for (;;) {
        const std::uint32_t entry = index_[pos];
        if (entry == 0) {
            freePos = pos;
            return noCode_;
        }
        if ((entry >> 12) == tag) {
            return entry & 0xFFF;
        }
        if (step == 0) {
            step = ProbeStep(tag, indexBits_);
        }
        pos = (pos + step) & mask;
    }
}

void LzPack::AddChild(std::uint32_t w, std::uint32_t s, std::uint32_t freePos) {
    index_[freePos] = (w << 20) | (s << 12) | static_cast<std::uint32_t>(next_);
    usedPositions_[usedCount_++] = static_cast<std::uint16_t>(freePos);
}

void LzPack::Run() {
    Init();
    std::uint32_t s = 0;
    while (ReadSymbol(s)) {
        symbol_ = s;
        if (current_ == noCode_) {
            current_ = s;
            continue;
        }
        std::uint32_t freePos = 0;
        const std::uint32_t found = FindChild(current_, s, freePos);
        if (found != noCode_) {
            current_ = found;
            continue;
        }
        if (next_ == noCode_) {
            if (!Finish(true)) {
                return;
            }
            Init();
            current_ = s;
            continue;
        }
        AddChild(current_, s, freePos);
        if (!PutCode(current_)) {
            current_ = noCode_;
            break;
        }
        ++next_;
        current_ = s;
    }
    Finish(false);
}

LzPackBufBase::LzPackBufBase(unsigned symbolBits, unsigned dictionaryBits, unsigned childSlots)
    : LzPack(symbolBits, dictionaryBits, childSlots),
      outBegin_(nullptr),
      outPos_(nullptr),
      outEnd_(nullptr),
      bitPos_(0),
      codeBits_(1),
      capacity_(2),
      pendingBits_(0) {}

void LzPackBufBase::StartOutput(std::uint8_t* output, std::size_t capacity) {
    if (capacity > 0) {
        std::memset(output, 0, capacity);
    }
    outBegin_ = output;
    outPos_ = output;
    outEnd_ = output + capacity;
    bitPos_ = 0;
    pendingBits_ = 0;
}

std::uint64_t LzPackBufBase::PackWithRun(std::uint8_t* output, std::size_t capacity) {
    StartOutput(output, capacity);
    Run();
    if (outPos_ >= outEnd_) {
        return LzPackBufVar::kNotShorter;
    }
    return static_cast<std::uint64_t>(outPos_ - outBegin_);
}

void LzPackBufBase::Init() {
    LzPack::Init();
    codeBits_ = 1;
    capacity_ = 2;
    bitPos_ = 0;
    pendingBits_ = 0;
}

bool LzPackBufBase::PutCode(std::uint32_t code) {
    // A code is its flag bit and its value, written as one field of 1 + S or 1 + k bits.
    std::uint64_t field;
    std::uint32_t width;
    if (code < firstCode_) {
        field = std::uint64_t{code} << 1;
        width = 1 + symbolBits_;
    } else {
        while (firstCode_ + capacity_ < next_) {
            capacity_ <<= 1;
            ++codeBits_;
        }
        field = (std::uint64_t{code - firstCode_} << 1) | 1;
        width = 1 + codeBits_;
    }
    // Every byte the field completes moves the write position on; reaching the output end
    // that way (or starting there) means the packed data is not shorter than the input.
    const std::uint32_t total = bitPos_ + width;
    if (outPos_ >= outEnd_ || static_cast<std::size_t>(outEnd_ - outPos_) <= total / 8) {
        outPos_ = outEnd_;
        return false;
    }
    std::uint64_t bits = pendingBits_ | (field << bitPos_);
    std::uint32_t count = total;
    while (count >= 8) {
        *outPos_++ = static_cast<std::uint8_t>(bits);
        bits >>= 8;
        count -= 8;
    }
    pendingBits_ = static_cast<std::uint32_t>(bits);
    bitPos_ = count;
    return true;
}

bool LzPackBufBase::Finish(bool /*dictionaryFull*/) {
    if (current_ != noCode_) {
        PutCode(current_);  // a failure leaves the write position at the output end
        current_ = noCode_;
    }
    if (bitPos_ > 0 && outPos_ < outEnd_) {
        *outPos_++ = static_cast<std::uint8_t>(pendingBits_);
    }
    bitPos_ = 0;
    pendingBits_ = 0;
    return true;
}

LzPackBufVar::LzPackBufVar(unsigned symbolBits, unsigned dictionaryBits, unsigned childSlots)
    : LzPackBufBase(symbolBits, dictionaryBits, childSlots),
      input_(nullptr),
      inputLength_(0),
      symbolCount_(0),
      symbolsRead_(0),
      readBitPos_(0),
      packedBits_(0) {}

bool LzPackBufVar::ReadSymbol(std::uint32_t& symbol) {
    if (symbolsRead_ == symbolCount_) {
        return false;
    }
    const std::uint64_t byte = readBitPos_ >> 3;
    const std::uint32_t shift = readBitPos_ & 7;
    std::uint32_t value = input_[byte] >> shift;
    if (shift + symbolBits_ > 8 && byte + 1 < inputLength_) {
        value |= std::uint32_t{input_[byte + 1]} << (8 - shift);
    }
    symbol = value & (firstCode_ - 1);
    ++symbolsRead_;
    readBitPos_ += symbolBits_;
    return true;
}

bool LzPackBufVar::Finish(bool dictionaryFull) {
    LzPackBufBase::Finish(dictionaryFull);
    if (dictionaryFull) {
        // The symbol that found no room in the dictionary is left unconsumed.
        --symbolsRead_;
        readBitPos_ -= symbolBits_;
    }
    return false;
}

std::uint64_t LzPackBufVar::Pack(std::uint8_t* output, const std::uint8_t* input,
                                 std::uint64_t& length) {
    StartOutput(output, length);
    input_ = input;
    inputLength_ = length;
    symbolCount_ = (8 * length + symbolBits_ - 1) / symbolBits_;
    symbolsRead_ = 0;
    readBitPos_ = 0;
    LzPackBufBase::Init();

    // Run with this class's Finish, ReadSymbol and PutCode, on local state: stores into the
    // output bytes may alias anything, so members would be reloaded after every one of them.
    const std::uint32_t S = symbolBits_;
    const std::uint32_t F = firstCode_;
    const std::uint32_t D = noCode_;
    const std::uint32_t indexBits = indexBits_;
    const std::uint32_t hashShift = indexBits_ - symbolBits_;
    const std::uint32_t mask = (1u << indexBits_) - 1;
    std::uint32_t* const index = index_.get();
    std::uint16_t* const used = usedPositions_.get();
    std::uint32_t usedCount = usedCount_;

    std::uint32_t next = F;
    std::uint32_t w = D;
    std::uint32_t k = 1;
    std::uint32_t c = 2;
    std::uint8_t* out = output;
    std::uint8_t* const end = output + length;
    std::uint64_t outBits = 0;
    std::uint32_t outCount = 0;
    const std::uint8_t* in = input;
    const std::uint8_t* const inEnd = input + length;
    std::uint64_t inBits = 0;
    std::uint32_t inCount = 0;
    const std::uint64_t symbols = symbolCount_;
    std::uint64_t read = 0;

    // PutCode: the flag bit and the value as one field; completing a byte at the output end
    // means the packed data is not shorter than the input.
    const auto put = [&](std::uint32_t code) {
        std::uint64_t field;
        std::uint32_t width;
        if (code < F) {
            field = std::uint64_t{code} << 1;
            width = 1 + S;
        } else {
            while (F + c < next) {
                c <<= 1;
                ++k;
            }
            field = (std::uint64_t{code - F} << 1) | 1;
            width = 1 + k;
        }
        const std::uint32_t total = outCount + width;
        if (out >= end || static_cast<std::size_t>(end - out) <= total / 8) {
            out = end;
            return false;
        }
        outBits |= field << outCount;
        outCount = total;
        while (outCount >= 8) {
            *out++ = static_cast<std::uint8_t>(outBits);
            outBits >>= 8;
            outCount -= 8;
        }
        return true;
    };

    bool failed = false;
    for (; read < symbols; ++read) {
        if (inCount < S) {
            inBits |= std::uint64_t{in < inEnd ? *in++ : std::uint8_t{0}} << inCount;
            inCount += 8;
        }
        const auto s = static_cast<std::uint32_t>(inBits) & (F - 1);
        inBits >>= S;
        inCount -= S;
        if (w == D) {
            w = s;
            continue;
        }
        const std::uint32_t tag = (w << 8) | s;
        std::uint32_t pos = FirstPosition(w, s, hashShift, mask);
        std::uint32_t entry = index[pos];
        if (entry != 0 && (entry >> 12) != tag) {
            const std::uint32_t step = ProbeStep(tag, indexBits);
            do {
                pos = (pos + step) & mask;
                entry = index[pos];
            } while (entry != 0 && (entry >> 12) != tag);
        }
        if (entry != 0) {
            w = entry & 0xFFF;
            continue;
        }
        if (next == D) {
            break;  // dictionary full: s stays unconsumed, w is written below
        }
        index[pos] = (tag << 12) | next;
        used[usedCount++] = static_cast<std::uint16_t>(pos);
        if (!put(w)) {
            failed = true;
            break;
        }
        ++next;
        w = s;
    }
    if (!failed && w != D) {
        put(w);
    }
    const std::uint64_t codeBits = 8 * static_cast<std::uint64_t>(out - output) + outCount;
    if (outCount > 0 && out < end) {
        *out++ = static_cast<std::uint8_t>(outBits);
    }

    usedCount_ = usedCount;
    next_ = next;
    current_ = D;
    codeBits_ = k;
    capacity_ = c;
    outPos_ = out;
    bitPos_ = 0;
    pendingBits_ = 0;
    symbolsRead_ = read;
    readBitPos_ = read * S;
    if (out >= end) {
        return kNotShorter;
    }
    length = read * S / 8;
    packedBits_ = codeBits;
    return static_cast<std::uint64_t>(out - output);
}

// ---------------------------------------------------------------------------------------------
// Expander

LzExpand::LzExpand(unsigned symbolBits, unsigned dictionaryBits)
    : symbolBits_(CheckedSymbolBits(symbolBits, dictionaryBits)),
      firstCode_(1u << symbolBits),
      next_(0),
      previous_(0),
      stackTop_(0),
      firstSymbol_(0),
      dictionarySize_(1u << (dictionaryBits + 1)) {
    prefix_ = std::make_unique<std::uint16_t[]>(std::size_t{dictionarySize_} + 1);
    suffix_ = std::make_unique<std::uint8_t[]>(std::size_t{dictionarySize_} + 1);
    stack_ = std::make_unique_for_overwrite<std::uint8_t[]>(dictionarySize_);
}

LzExpand::~LzExpand() = default;

void LzExpand::RaiseBadCode(std::uint32_t code, std::uint32_t next) {
    RaiseCorrupt(": code " + std::to_string(code) + std::to_string(next));
}

void LzExpand::RaiseStringTooLong(std::uint32_t code) {
    RaiseCorrupt(": string of code " + std::to_string(code) + " too long");
}

void LzExpand::Init() {
    for (std::uint32_t v = 0; v < firstCode_; ++v) {
        prefix_[v] = static_cast<std::uint16_t>(dictionarySize_);
        suffix_[v] = static_cast<std::uint8_t>(v);
    }
    next_ = firstCode_;
    stackTop_ = 0;
}

void LzExpand::Finish() {}

bool LzExpand::Run() {
    Init();
    std::uint32_t x = 0;
    if (!GetCode(x)) {
        Finish();
        return true;
    }
    // The first code must be a literal: a dictionary code would name an entry that does not
    // exist yet (the first code adds none).
    if (x >= next_) {
        RaiseBadCode(x, next_);
    }
    firstSymbol_ = suffix_[x];
    previous_ = x;
    if (!PutSymbol(firstSymbol_)) {
        Finish();
        return false;
    }
    while (GetCode(x)) {
        if (x > next_) {
            RaiseBadCode(x, next_);
        }
        const std::uint32_t code = x;
        stackTop_ = 0;
        if (x == next_) {
            // The packer used the entry it had just added: previous string + its first symbol.
            stack_[stackTop_++] = static_cast<std::uint8_t>(firstSymbol_);
            x = previous_;
        }
        // Entries below D always have a smaller prefix, so only a chain through the reused
        // entry D can run long or in a circle; the stack bound stops both.
        while (x >= firstCode_) {
            if (stackTop_ >= dictionarySize_ - 1) {
                RaiseStringTooLong(code);
            }
            stack_[stackTop_++] = suffix_[x];
            x = prefix_[x];
        }
        firstSymbol_ = suffix_[x];
        stack_[stackTop_++] = static_cast<std::uint8_t>(firstSymbol_);
        prefix_[next_] = static_cast<std::uint16_t>(previous_);
        suffix_[next_] = static_cast<std::uint8_t>(firstSymbol_);
        if (next_ < dictionarySize_) {
            ++next_;
        }
        previous_ = code;
        while (stackTop_ > 0) {
            if (!PutSymbol(stack_[--stackTop_])) {
                Finish();
                return false;
            }
        }
    }
    Finish();
    return true;
}

LzExpandBufBase::LzExpandBufBase(unsigned symbolBits, unsigned dictionaryBits)
    : LzExpand(symbolBits, dictionaryBits),
      inPos_(nullptr),
      inEnd_(nullptr),
      bufferedBits_(0),
      accumulator_(0),
      codeBits_(1),
      capacity_(2) {}

void LzExpandBufBase::StartInput(const std::uint8_t* input, std::size_t length) {
    inPos_ = input;
    inEnd_ = input + length;
}

bool LzExpandBufBase::ExpandWithRun(const std::uint8_t* input, std::size_t length) {
    StartInput(input, length);
    return Run();
}

void LzExpandBufBase::Init() {
    LzExpand::Init();
    codeBits_ = 1;
    capacity_ = 2;
    bufferedBits_ = 0;
    accumulator_ = 0;
}

bool LzExpandBufBase::GetCode(std::uint32_t& code) {
    // A code takes at most 1 + 15 bits; with fewer than 8 bits left over, 24 always suffice.
    while (bufferedBits_ < 24 && inPos_ != inEnd_) {
        accumulator_ |= std::uint64_t{*inPos_++} << bufferedBits_;
        bufferedBits_ += 8;
    }
    if (bufferedBits_ < 1) {
        return false;
    }
    std::uint32_t width;
    std::uint32_t base;
    if ((accumulator_ & 1) == 0) {
        width = symbolBits_;
        base = 0;
    } else {
        while (next_ >= firstCode_ + capacity_) {
            capacity_ <<= 1;
            ++codeBits_;
        }
        width = codeBits_;
        base = firstCode_;
    }
    if (bufferedBits_ < 1 + width) {
        bufferedBits_ = 0;  // the input ends inside this code: no further code
        return false;
    }
    code = base + static_cast<std::uint32_t>((accumulator_ >> 1) & ((1u << width) - 1));
    accumulator_ >>= 1 + width;
    bufferedBits_ -= 1 + width;
    return true;
}

LzExpandBufVar::LzExpandBufVar(unsigned symbolBits, unsigned dictionaryBits)
    : LzExpandBufBase(symbolBits, dictionaryBits),
      output_(nullptr),
      outPos_(nullptr),
      outEnd_(nullptr),
      maxSymbols_(0),
      symbolsWritten_(0),
      pending_(0),
      pendingBits_(0),
      overflowed_(false) {
    if (symbolBits == 8) {
        start_ = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t{dictionarySize_} + 1);
        length_ = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t{dictionarySize_} + 1);
    }
}

bool LzExpandBufVar::PutSymbol(std::uint32_t symbol) {
    if (symbolsWritten_ == maxSymbols_) {
        overflowed_ = true;
        return false;
    }
    ++symbolsWritten_;
    pending_ |= std::uint64_t{symbol} << pendingBits_;
    pendingBits_ += symbolBits_;
    if (pendingBits_ >= 8) {
        if (outPos_ < outEnd_) {
            *outPos_++ = static_cast<std::uint8_t>(pending_);
        }
        pending_ >>= 8;
        pendingBits_ -= 8;
    }
    return true;
}

std::uint64_t LzExpandBufVar::Expand(std::uint8_t* output, std::uint64_t capacity,
                                     const std::uint8_t* input, std::uint64_t inputLength) {
    output_ = output;
    outEnd_ = output + capacity;
    maxSymbols_ = (8 * capacity + symbolBits_ - 1) / symbolBits_;
    overflowed_ = false;
    StartInput(input, inputLength);
    LzExpandBufBase::Init();
    if (symbolBits_ == 8) {
        return ExpandBytes(input, inputLength);
    }

    // Run with this class's GetCode and PutSymbol, on local state (stores into the output
    // bytes may alias anything, so members would be reloaded after every one of them).
    const std::uint32_t S = symbolBits_;
    const std::uint32_t F = firstCode_;
    const std::uint32_t D = dictionarySize_;
    std::uint16_t* const prefix = prefix_.get();
    std::uint8_t* const suffix = suffix_.get();
    std::uint8_t* const stack = stack_.get();
    std::uint32_t next = F;
    std::uint32_t k = 1;
    std::uint32_t c = 2;
    const std::uint8_t* in = input;
    const std::uint8_t* const inEnd = input + inputLength;
    std::uint64_t inBits = 0;
    std::uint32_t inCount = 0;
    std::uint8_t* out = output;
    std::uint8_t* const end = outEnd_;
    std::uint64_t outBits = 0;
    std::uint32_t outCount = 0;
    // Symbols that may still be written: the bits of the last one may reach past the
    // capacity, and those are dropped.
    std::uint64_t room = maxSymbols_;

    const auto getCode = [&](std::uint32_t& code) {
        while (inCount < 24 && in != inEnd) {
            inBits |= std::uint64_t{*in++} << inCount;
            inCount += 8;
        }
        if (inCount < 1) {
            return false;
        }
        std::uint32_t width;
        std::uint32_t base;
        if ((inBits & 1) == 0) {
            width = S;
            base = 0;
        } else {
            while (next >= F + c) {
                c <<= 1;
                ++k;
            }
            width = k;
            base = F;
        }
        if (inCount < 1 + width) {
            inCount = 0;
            return false;
        }
        code = base + static_cast<std::uint32_t>((inBits >> 1) & ((1u << width) - 1));
        inBits >>= 1 + width;
        inCount -= 1 + width;
        return true;
    };
    const auto putSymbol = [&](std::uint32_t symbol) {
        outBits |= std::uint64_t{symbol} << outCount;
        outCount += S;
        if (outCount >= 8) {
            if (out < end) {
                *out++ = static_cast<std::uint8_t>(outBits);
            }
            outBits >>= 8;
            outCount -= 8;
        }
    };

    std::uint32_t x = 0;
    std::uint32_t previous = 0;
    std::uint32_t firstSymbol = 0;
    bool stopped = false;
    if (getCode(x)) {
        if (x >= next) {
            RaiseBadCode(x, next);  // a first code names no entry: only literals exist
        }
        firstSymbol = suffix[x];
        previous = x;
        if (room == 0) {
            stopped = true;
        } else {
            --room;
            putSymbol(firstSymbol);
        }
    }
    while (!stopped && getCode(x)) {
        if (x > next) {
            RaiseBadCode(x, next);
        }
        const std::uint32_t code = x;
        std::uint32_t top = 0;
        if (x == next) {
            stack[top++] = static_cast<std::uint8_t>(firstSymbol);
            x = previous;
        }
        while (x >= F) {
            if (top >= D - 1) {
                RaiseStringTooLong(code);
            }
            stack[top++] = suffix[x];
            x = prefix[x];
        }
        firstSymbol = suffix[x];
        stack[top++] = static_cast<std::uint8_t>(firstSymbol);
        prefix[next] = static_cast<std::uint16_t>(previous);
        suffix[next] = static_cast<std::uint8_t>(firstSymbol);
        if (next < D) {
            ++next;
        }
        previous = code;
        const std::uint32_t count = top <= room ? top : static_cast<std::uint32_t>(room);
        for (std::uint32_t i = 0; i < count; ++i) {
            putSymbol(stack[--top]);
        }
        room -= count;
        if (top > 0) {
            stopped = true;  // the output is full and symbols are left
        }
    }
    if (outCount > 0 && out < end) {
        *out = static_cast<std::uint8_t>(outBits);
    }

    next_ = next;
    previous_ = previous;
    firstSymbol_ = firstSymbol;
    stackTop_ = 0;
    codeBits_ = k;
    capacity_ = c;
    inPos_ = in;
    outPos_ = out;
    symbolsWritten_ = maxSymbols_ - room;
    overflowed_ = stopped;
    return symbolsWritten_ * S / 8;
}

std::uint64_t LzExpandBufVar::ExpandBytes(const std::uint8_t* input, std::uint64_t inputLength) {
    // The general loop's steps, with strings taken from the output: the string of an entry
    // made while decoding code t is the string of code t - 1 followed by the first symbol of
    // the string of code t, which the output holds side by side. Entries below D never change;
    // entry D, rewritten at every step once the dictionary is full, is read only as the
    // previous code's string, which the output holds too, except when it was rewritten with
    // itself as its prefix: the general loop then walks a circle and refuses the string.
    const std::uint32_t F = firstCode_;
    const std::uint32_t D = dictionarySize_;
    std::uint32_t* const start = start_.get();
    std::uint32_t* const length = length_.get();
    std::uint32_t next = F;
    std::uint32_t k = 1;
    std::uint32_t c = 2;
    const std::uint8_t* in = input;
    const std::uint8_t* const inEnd = input + inputLength;
    std::uint64_t inBits = 0;
    std::uint32_t inCount = 0;
    std::uint8_t* const out = output_;
    std::uint64_t pos = 0;                   // bytes written
    const std::uint64_t room = maxSymbols_;  // = capacity for S = 8
    bool circular = false;                   // entry D has itself as its prefix

    const auto getCode = [&](std::uint32_t& code) {
        while (inCount < 24 && in != inEnd) {
            inBits |= std::uint64_t{*in++} << inCount;
            inCount += 8;
        }
        if (inCount < 1) {
            return false;
        }
        std::uint32_t width = 8;
        std::uint32_t base = 0;
        if ((inBits & 1) != 0) {
            while (next >= F + c) {
                c <<= 1;
                ++k;
            }
            width = k;
            base = F;
        }
        if (inCount < 1 + width) {
            inCount = 0;
            return false;
        }
        code = base + static_cast<std::uint32_t>((inBits >> 1) & ((1u << width) - 1));
        inBits >>= 1 + width;
        inCount -= 1 + width;
        return true;
    };

    std::uint32_t x = 0;
    std::uint32_t previous = 0;
    std::uint32_t firstSymbol = 0;
    std::uint64_t previousStart = 0;
    std::uint32_t previousLength = 0;
    bool stopped = false;
    if (getCode(x)) {
        if (x >= next) {
            RaiseBadCode(x, next);
        }
        firstSymbol = x;
        previous = x;
        previousLength = 1;
        if (room == 0) {
            stopped = true;
        } else {
            out[pos++] = static_cast<std::uint8_t>(x);
        }
    }
    while (!stopped && getCode(x)) {
        if (x > next) {
            RaiseBadCode(x, next);
        }
        const std::uint32_t code = x;
        const std::uint64_t here = pos;
        std::uint64_t size = 0;
        if (x == next) {
            // The previous string and its own first symbol.
            if (previous == D && circular) {
                RaiseStringTooLong(code);
            }
            size = std::uint64_t{previousLength} + 1;
            if (size > D) {
                RaiseStringTooLong(code);
            }
            const std::uint64_t count = std::min<std::uint64_t>(size, room - pos);
            const std::uint64_t copied = std::min<std::uint64_t>(count, previousLength);
            std::memcpy(out + pos, out + previousStart, copied);
            if (count > copied) {
                out[pos + copied] = static_cast<std::uint8_t>(firstSymbol);
            }
            pos += count;
        } else if (x < F) {
            size = 1;
            firstSymbol = x;
            if (pos < room) {
                out[pos++] = static_cast<std::uint8_t>(x);
            }
        } else {
            size = length[x];
            if (size > D) {
                RaiseStringTooLong(code);
            }
            const std::uint64_t count = std::min<std::uint64_t>(size, room - pos);
            std::memcpy(out + pos, out + start[x], count);
            firstSymbol = out[start[x]];
            pos += count;
        }
        // The new entry: the previous string and this string's first symbol, which lie side
        // by side in the output.
        if (next == D) {
            circular = previous == D;
        }
        start[next] = static_cast<std::uint32_t>(previousStart);
        length[next] = previousLength + 1;
        if (next < D) {
            ++next;
        }
        previous = code;
        previousStart = here;
        previousLength = static_cast<std::uint32_t>(size);
        if (pos - here < size) {
            stopped = true;  // the output is full and symbols are left
        }
    }

    next_ = next;
    previous_ = previous;
    firstSymbol_ = firstSymbol;
    stackTop_ = 0;
    codeBits_ = k;
    capacity_ = c;
    inPos_ = in;
    outPos_ = out + pos;
    symbolsWritten_ = pos;
    overflowed_ = stopped;
    return pos;
}

}  // namespace mvb
