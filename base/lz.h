#pragma once

// LZ codec of the Lempel-Ziv-Welch family that works on symbols of S bits (1 to 8).
//
// Stream format (stored control files depend on it bit for bit):
//  - A byte string is a bit stream, least significant bit first: bit k is bit (k mod 8) of
//    byte (k div 8). A value of n bits placed at stream position p has its bit j at bit p + j.
//  - The input of the packer (the output of the expander) of L bytes is read as
//    T = ceil(8L / S) symbols; symbol i is the S-bit value at position i * S, bits past the
//    end reading as 0.
//  - Codes 0 to F-1 (F = 2^S) are the single symbols, codes F to D-1 (D = 2^(B+1)) dictionary
//    entries (prefix code, last symbol). A literal is written as a 0 bit and its S bits; a
//    dictionary code x as a 1 bit and x - F in k bits, k being the smallest number not below 1
//    with 2^k >= t for the t-th code of the stream (counting from 0). The last byte is
//    completed with 0 bits.
//  - Every code after the first adds one dictionary entry: the packer adds (current string,
//    the symbol that did not extend it) just before it writes the string's code; the expander
//    adds (previous code, first symbol of the current string) after decoding a code.
//
// The packer stops when the dictionary is full (the length argument of Pack tells how much
// input it consumed). All tables are allocated by the constructors; coding does no heap work.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mvb {

// Packer: symbols in, codes out. A derived class supplies the symbols and stores the codes.
class LzPack {
  public:
    // REQUIRES: 1 <= symbolBits <= 8, symbolBits <= dictionaryBits <= 11 (so that the
    // dictionary 2^(dictionaryBits+1) is larger than the 2^symbolBits literals and codes take
    // at most 12 bits), and childSlots <= 64; otherwise std::invalid_argument. childSlots is
    // the W of the format's parameter set (3 for remote data); the look-up finds every entry
    // without child slots, so it never changes the stream. Allocation failure throws
    // std::bad_alloc.
    LzPack(unsigned symbolBits, unsigned dictionaryBits, unsigned childSlots);
    virtual ~LzPack();
    LzPack(const LzPack&) = delete;
    LzPack& operator=(const LzPack&) = delete;

  protected:
    // Empties the dictionary.
    virtual void Init();
    // Writes the current string's code, if any. `dictionaryFull` tells that the run is
    // stopping because no entry can be added. Returning true makes the run start again on an
    // empty dictionary; false ends it.
    virtual bool Finish(bool dictionaryFull);
    // Next symbol of the input; false when there is none.
    virtual bool ReadSymbol(std::uint32_t& symbol) = 0;
    // Writes one code (literal or dictionary code); false when the output is full.
    virtual bool PutCode(std::uint32_t code) = 0;

    // Codes every symbol that ReadSymbol gives, starting with Init, through the virtual
    // operations. (LzPackBufVar::Pack runs the same algorithm in one loop of its own.)
    void Run();

    std::uint32_t symbolBits_;  // S
    std::uint32_t firstCode_;   // F = 2^S
    std::uint64_t next_;        // index of the next dictionary entry
    std::uint32_t slotCount_;   // W: child slots per code of the original coder (see FindChild)
    std::uint32_t noCode_;      // D, dictionary size, also the marker for "no code"
    std::uint32_t current_;     // w: code of the current string, noCode_ when there is none
    std::uint32_t symbol_;      // the symbol being coded

    // Code of the dictionary entry (w, s), or noCode_; on a miss `freePos` is where the entry
    // goes in the index. The original coder looked in W child slots per code and searched the
    // dictionary linearly once they were taken: a full search, since entries are unique. The
    // index finds that same entry in one or two probes, so W does not change the stream.
    std::uint32_t FindChild(std::uint32_t w, std::uint32_t s, std::uint32_t& freePos) const;
    // Adds entry next_ = (w, s) at the position FindChild gave.
    void AddChild(std::uint32_t w, std::uint32_t s, std::uint32_t freePos);

    // The dictionary as an index from (prefix, suffix) to code: open addressing with double
    // hashing over 2D positions (so at most half full). An entry is
    // (prefix << 20) | (suffix << 12) | code, never 0 since a code is at least F; 0 marks a free
    // position. Init frees exactly the positions used since the last Init.
    std::unique_ptr<std::uint32_t[]> index_;
    std::unique_ptr<std::uint16_t[]> usedPositions_;  // D
    std::uint32_t usedCount_;
    std::uint32_t indexBits_;
};

// Packer from a byte buffer into a byte buffer.
class LzPackBufBase : public LzPack {
  public:
    LzPackBufBase(unsigned symbolBits, unsigned dictionaryBits, unsigned childSlots);

  protected:
    void Init() override;
    bool Finish(bool dictionaryFull) override;
    bool PutCode(std::uint32_t code) override;

    // Sets the output area and zero-fills it. REQUIRES: output holds `capacity` bytes.
    void StartOutput(std::uint8_t* output, std::size_t capacity);
    // The entry operation for a derived class that supplies ReadSymbol: StartOutput, Run,
    // then the packed length or LzPackBufVar::kNotShorter when the output filled up.
    std::uint64_t PackWithRun(std::uint8_t* output, std::size_t capacity);

    std::uint8_t* outBegin_;
    std::uint8_t* outPos_;  // byte that holds the next free bit
    std::uint8_t* outEnd_;
    std::uint32_t bitPos_;       // bits of *outPos_ already taken, 0 to 7
    std::uint32_t codeBits_;     // k
    std::uint64_t capacity_;     // c = 2^k
    std::uint32_t pendingBits_;  // the taken bits of *outPos_, not yet stored
};

class LzPackBufVar final : public LzPackBufBase {
  public:
    LzPackBufVar(unsigned symbolBits, unsigned dictionaryBits, unsigned childSlots);

    // Packs `length` bytes of `input` into `output`, which must hold `length` bytes and is
    // zero-filled first. Returns the packed length, or 0xFFFFFFFF when the packed data would
    // not be shorter than the input (an empty input included). On success `length` becomes
    // the number of input bytes consumed, floor(S * symbols read / 8): the whole input unless
    // the dictionary filled up. Never throws.
    std::uint64_t Pack(std::uint8_t* output, const std::uint8_t* input, std::uint64_t& length);

    static constexpr std::uint64_t kNotShorter = 0xFFFFFFFF;

    // Number of code bits the last successful Pack wrote: the packed length times 8, less the
    // zero bits that complete the last byte. An expander reads those zero bits as one more
    // literal 0 when they are at least 1 + S.
    std::uint64_t PackedBitCount() const { return packedBits_; }

  protected:
    bool Finish(bool dictionaryFull) override;
    bool ReadSymbol(std::uint32_t& symbol) override;

  private:
    const std::uint8_t* input_;
    std::uint64_t inputLength_;
    std::uint64_t symbolCount_;  // T
    std::uint64_t symbolsRead_;
    std::uint64_t readBitPos_;
    std::uint64_t packedBits_;
};

// Expander: codes in, symbols out.
class LzExpand {
  public:
    // REQUIRES: as LzPack (symbolBits 1 to 8, symbolBits <= dictionaryBits <= 11), else
    // std::invalid_argument.
    LzExpand(unsigned symbolBits, unsigned dictionaryBits);
    virtual ~LzExpand();
    LzExpand(const LzExpand&) = delete;
    LzExpand& operator=(const LzExpand&) = delete;

  protected:
    virtual void Init();
    virtual void Finish();
    // Next code; false when the input holds no further complete code.
    virtual bool GetCode(std::uint32_t& code) = 0;
    // Writes one symbol; false when the output is full.
    virtual bool PutSymbol(std::uint32_t symbol) = 0;

    // Decodes codes until the input or the output ends. A stream that this packer cannot
    // have written is refused with mvb::Exception 1031 ("file is corrupt%1"):
    //  - a code above the next entry: detail ": code " + code + next (decimal, adjacent);
    //  - a first code that names a dictionary entry (none exists yet): the same detail;
    //  - a string longer than the decode stack (only reachable through the reused entry D,
    //    possibly in a circle): detail ": string of code " + code + " too long".
    // Returns false when the run stopped because PutSymbol refused a symbol. Uses the virtual
    // operations; LzExpandBufVar::Expand runs the same algorithm in one loop of its own.
    bool Run();

    [[noreturn]] static void RaiseBadCode(std::uint32_t code, std::uint32_t next);
    [[noreturn]] static void RaiseStringTooLong(std::uint32_t code);

    std::uint32_t symbolBits_;
    std::uint32_t firstCode_;
    std::uint32_t next_;
    // D + 1 entries: once the dictionary is full, every step rewrites entry D.
    std::unique_ptr<std::uint16_t[]> prefix_;
    std::unique_ptr<std::uint8_t[]> suffix_;
    std::uint32_t previous_;
    std::unique_ptr<std::uint8_t[]> stack_;  // D symbols
    std::uint32_t stackTop_;
    std::uint32_t firstSymbol_;
    std::uint32_t dictionarySize_;  // D
};

class LzExpandBufBase : public LzExpand {
  public:
    LzExpandBufBase(unsigned symbolBits, unsigned dictionaryBits);

  protected:
    void Init() override;
    bool GetCode(std::uint32_t& code) override;

    void StartInput(const std::uint8_t* input, std::size_t length);
    // The entry operation for a derived class that supplies PutSymbol: StartInput, then Run.
    bool ExpandWithRun(const std::uint8_t* input, std::size_t length);

    const std::uint8_t* inPos_;
    const std::uint8_t* inEnd_;
    std::uint32_t bufferedBits_;
    std::uint64_t accumulator_;
    std::uint32_t codeBits_;  // k
    std::uint64_t capacity_;  // c = 2^k
};

class LzExpandBufVar final : public LzExpandBufBase {
  public:
    LzExpandBufVar(unsigned symbolBits, unsigned dictionaryBits);

    // Expands `inputLength` bytes of `input` into `output` (capacity bytes). Returns the
    // number of bytes produced, floor(S * symbols written / 8). At most ceil(8 * capacity / S)
    // symbols are written; the bits of the last one that lie past the capacity are dropped,
    // so nothing is ever written past output + capacity. Bytes past the returned count are
    // unspecified. Running out of input ends the expansion normally, and so does a full
    // output (see OutputOverflowed). Raises mvb::Exception 1031 for a stream this packer
    // cannot have written (see LzExpand::Run).
    std::uint64_t Expand(std::uint8_t* output, std::uint64_t capacity, const std::uint8_t* input,
                         std::uint64_t inputLength);

    // True when the last Expand stopped because the output could take no more symbols while
    // the stream held more.
    bool OutputOverflowed() const { return overflowed_; }

  protected:
    bool PutSymbol(std::uint32_t symbol) override;

  private:
    // Expand for S = 8, where symbols are bytes: a dictionary entry's string is a stretch of
    // the output written before, so it is copied from there instead of being walked back
    // through the prefix table. The same results and errors as the general loop.
    std::uint64_t ExpandBytes(const std::uint8_t* input, std::uint64_t inputLength);

    // For ExpandBytes, D + 1 entries each: where the entry's string starts in the output and
    // how long it is.
    std::unique_ptr<std::uint32_t[]> start_;
    std::unique_ptr<std::uint32_t[]> length_;
    std::uint8_t* output_;
    std::uint8_t* outPos_;
    std::uint8_t* outEnd_;
    std::uint64_t maxSymbols_;
    std::uint64_t symbolsWritten_;
    std::uint64_t pending_;  // bits of the byte being assembled
    std::uint32_t pendingBits_;
    bool overflowed_;
};

}  // namespace mvb
