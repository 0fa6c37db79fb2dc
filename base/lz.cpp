#include "base/lz.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "base/exception.h"

namespace mvb {
namespace {

constexpr unsigned kMaxDictionaryBits = 14;  // D = 32768: codes and the marker fit 16 bits
constexpr unsigned kMaxChildSlots = 64;
constexpr std::int64_t kCorrupt = 1031;  // "file is corrupt%1"

void CheckParameters(unsigned symbolBits, unsigned dictionaryBits) {
    if (symbolBits < 1 || symbolBits > 8) {
        throw std::invalid_argument("LZ symbol width must be 1 to 8");
    }
    if (dictionaryBits < symbolBits || dictionaryBits > kMaxDictionaryBits) {
        throw std::invalid_argument("LZ dictionary parameter must be S to 14");
    }
}

[[noreturn]] void RaiseCorrupt(const std::string& detail) {
    throw Exception(kCorrupt, detail);
}

[[noreturn]] void RaiseBadCode(std::uint32_t code, std::uint32_t next) {
    RaiseCorrupt(": code " + std::to_string(code) + std::to_string(next));
}

[[noreturn]] void RaiseStringTooLong(std::uint32_t code) {
    RaiseCorrupt(": string of code " + std::to_string(code) + " too long");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Packer

LzPack::LzPack(unsigned symbolBits, unsigned dictionaryBits, unsigned childSlots)
    : symbolBits_(symbolBits),
      firstCode_(1u << symbolBits),
      next_(0),
      slotCount_(childSlots),
      noCode_(1u << (dictionaryBits + 1)),
      current_(0),
      symbol_(0),
      indexBits_(dictionaryBits + 2),
      indexUsed_(false) {
    CheckParameters(symbolBits, dictionaryBits);
    if (childSlots > kMaxChildSlots) {
        throw std::invalid_argument("LZ packer takes at most 64 child slots");
    }
    current_ = noCode_;
    // Init fills the literals; an entry is written before it is read. Only the index keys
    // need a defined start: all free (value-initialised).
    prefix_ = std::make_unique_for_overwrite<std::uint16_t[]>(noCode_);
    suffix_ = std::make_unique_for_overwrite<std::uint8_t[]>(noCode_);
    indexKeys_ = std::make_unique<std::uint32_t[]>(std::size_t{1} << indexBits_);
    indexCodes_ = std::make_unique_for_overwrite<std::uint16_t[]>(std::size_t{1} << indexBits_);
}

LzPack::~LzPack() = default;

void LzPack::Init() {
    for (std::uint32_t v = 0; v < firstCode_; ++v) {
        prefix_[v] = static_cast<std::uint16_t>(noCode_);
        suffix_[v] = static_cast<std::uint8_t>(v);
    }
    if (indexUsed_) {
        std::memset(indexKeys_.get(), 0, (std::size_t{1} << indexBits_) * sizeof(std::uint32_t));
        indexUsed_ = false;
    }
    next_ = firstCode_;
    current_ = noCode_;
}

bool LzPack::Finish(bool /*dictionaryFull*/) {
    return true;
}

std::uint32_t LzPack::FindChild(std::uint32_t w, std::uint32_t s, std::uint32_t& freePos) const {
    const std::uint32_t key = ((w << 8) | s) + 1;
    const std::uint32_t mask = (1u << indexBits_) - 1;
    std::uint32_t pos = (key * 0x9E3779B1u) >> (32 - indexBits_);
    for (;;) {
        const std::uint32_t found = indexKeys_[pos];
        if (found == key) {
            return indexCodes_[pos];
        }
        if (found == 0) {
            freePos = pos;
            return noCode_;
        }
        pos = (pos + 1) & mask;
    }
}

template <class Coder>
void LzPack::RunAs(Coder& coder) {
    coder.Init();
    std::uint32_t s = 0;
    while (coder.ReadSymbol(s)) {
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
            if (!coder.Finish(true)) {
                return;
            }
            coder.Init();
            current_ = s;
            continue;
        }
        const auto entry = static_cast<std::uint16_t>(next_);
        prefix_[entry] = static_cast<std::uint16_t>(current_);
        suffix_[entry] = static_cast<std::uint8_t>(s);
        indexKeys_[freePos] = ((current_ << 8) | s) + 1;
        indexCodes_[freePos] = entry;
        indexUsed_ = true;
        if (!coder.PutCode(current_)) {
            current_ = noCode_;
            break;
        }
        ++next_;
        current_ = s;
    }
    coder.Finish(false);
}

void LzPack::Run() {
    RunAs(*this);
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
      readBitPos_(0) {}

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
    RunAs(*this);
    if (outPos_ >= outEnd_) {
        return kNotShorter;
    }
    length = symbolsRead_ * symbolBits_ / 8;
    return static_cast<std::uint64_t>(outPos_ - outBegin_);
}

// ---------------------------------------------------------------------------------------------
// Expander

LzExpand::LzExpand(unsigned symbolBits, unsigned dictionaryBits)
    : symbolBits_(symbolBits),
      firstCode_(1u << symbolBits),
      next_(0),
      previous_(0),
      stackTop_(0),
      firstSymbol_(0),
      dictionarySize_(1u << (dictionaryBits + 1)) {
    CheckParameters(symbolBits, dictionaryBits);
    prefix_ = std::make_unique<std::uint16_t[]>(std::size_t{dictionarySize_} + 1);
    suffix_ = std::make_unique<std::uint8_t[]>(std::size_t{dictionarySize_} + 1);
    stack_ = std::make_unique<std::uint8_t[]>(dictionarySize_);
}

LzExpand::~LzExpand() = default;

void LzExpand::Init() {
    for (std::uint32_t v = 0; v < firstCode_; ++v) {
        prefix_[v] = static_cast<std::uint16_t>(dictionarySize_);
        suffix_[v] = static_cast<std::uint8_t>(v);
    }
    next_ = firstCode_;
    stackTop_ = 0;
}

void LzExpand::Finish() {}

template <class Coder>
bool LzExpand::RunAs(Coder& coder) {
    coder.Init();
    std::uint32_t x = 0;
    if (!coder.GetCode(x)) {
        coder.Finish();
        return true;
    }
    // The first code must be a literal: a dictionary code would name an entry that does not
    // exist yet (the first code adds none).
    if (x >= next_) {
        RaiseBadCode(x, next_);
    }
    firstSymbol_ = suffix_[x];
    previous_ = x;
    if (!coder.PutSymbol(firstSymbol_)) {
        coder.Finish();
        return false;
    }
    while (coder.GetCode(x)) {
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
            if (!coder.PutSymbol(stack_[--stackTop_])) {
                coder.Finish();
                return false;
            }
        }
    }
    coder.Finish();
    return true;
}

bool LzExpand::Run() {
    return RunAs(*this);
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
      overflowed_(false) {}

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
    outPos_ = output;
    outEnd_ = output + capacity;
    maxSymbols_ = (8 * capacity + symbolBits_ - 1) / symbolBits_;
    symbolsWritten_ = 0;
    pending_ = 0;
    pendingBits_ = 0;
    overflowed_ = false;
    StartInput(input, inputLength);
    RunAs(*this);
    if (pendingBits_ > 0 && outPos_ < outEnd_) {
        *outPos_ = static_cast<std::uint8_t>(pending_);
    }
    return symbolsWritten_ * symbolBits_ / 8;
}

}  // namespace mvb
