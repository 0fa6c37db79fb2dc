#pragma once

// Remote data encoding: how a record of a control file becomes a checksummed, possibly
// LZ-packed block, and how a block is written as base-32 text or framed in binary.
//
// Record: a byte string of at most 65536 bytes whose first byte tells its kind (bit 7: 0
// context, 0x80 update) and format version (bits 4 and 5: 0 or 1); bit 6 is always 0.
//
// Block of a record R of N bytes, B being R followed by its CRC-16/ARC (low byte first):
//  - N below 2001: the shortest of B and, for S = 4 to 8, the byte 0x40 + S followed by the
//    LZ packing of B (symbol width S, dictionary parameter 11, 3 child slots). On equal
//    lengths B wins, then the smaller S. A packing takes part only when it expands back to
//    exactly B.
//  - N of 2001 or more (or a record that B alone would not give back, see EncodeBlock):
//    0x00 followed by B.
//
// Text form: the block's bits (least significant first) in groups of 5, each written as a
// character of the remote-data alphabet "0123456789ABCDEFGHJKMNPQRSTVWXYZ"; a blank after
// every fifth character, CR LF instead after every thirtieth, and CR LF after the last one
// unless it ended a line.
//
// Binary framing: a packed number of at least 2 bytes holding the block's length, then the
// block.
//
// Packed number: an unsigned 32-bit value in 1 to 5 bytes (see PutPackedNumber).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zys {

using ByteSpan = std::span<const std::uint8_t>;

inline constexpr std::size_t kMaxRecordSize = 65536;
// The largest block EncodeBlock writes: 0x00, a 65536-byte record and its CRC.
inline constexpr std::size_t kMaxBlockSize = kMaxRecordSize + 3;
// Records of at most this many bytes are tried packed.
inline constexpr std::size_t kMaxPackedRecordSize = 2000;

inline constexpr std::uint8_t kContextKind = 0x00;
inline constexpr std::uint8_t kUpdateKind = 0x80;

// The 32 characters of the text form, value 0 first.
inline constexpr std::string_view kRemoteDataAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final XOR), continuing from
// `crc`. The CRC of "123456789" is 0xBB3D; the CRC of data followed by its CRC (low byte
// first) is 0.
std::uint16_t Crc16Arc(ByteSpan data, std::uint16_t crc = 0);

// The block of `record`. REQUIRES: at most kMaxRecordSize bytes (the container refuses larger
// records first); otherwise std::invalid_argument. A non-empty record whose first byte has
// bit 6 set would read back as a packed block and is refused with mvb::Exception 1000
// (free text naming the byte). Decoding the result with DecodeBlock always gives `record`.
// Makes the work areas of a RemoteDataCodec for this one call; code many records through one
// RemoteDataCodec instead.
std::vector<std::uint8_t> EncodeBlock(ByteSpan record);

// The text form of `block`: characters, blanks and CR LF line ends.
std::string BlockToText(ByteSpan block);

// Incremental decoder of the text form: characters go in one at a time (the container feeds
// it line by line), the block comes out. Holds one work area of kMaxBlockSize bytes,
// allocated by the constructor; decoding does no heap work.
class BlockTextDecoder {
  public:
    BlockTextDecoder();
    BlockTextDecoder(const BlockTextDecoder&) = delete;
    BlockTextDecoder& operator=(const BlockTextDecoder&) = delete;

    // Adds one character: a blank is skipped; any other character is compared with the
    // alphabet case-insensitively. Raises zys::Exception 1031 ("file is corrupt%1") with
    // argument 1 " (bad character 'c')" for a character outside the alphabet, and with
    // " (text block exceeds 64 KB)" for a character that would make the block longer than
    // kMaxBlockSize; the block so far stays as it was. `location` becomes the exception's
    // location text.
    void PutCharacter(char c, std::string_view location = {});

    // The block decoded so far: (5 * characters) div 8 bytes. Valid until the next
    // PutCharacter or Clear.
    ByteSpan GetBlock() const { return {area_.get(), (5 * characters_) / 8}; }
    std::size_t GetCharacterCount() const { return characters_; }
    // Starts a new block.
    void Clear();

  private:
    std::unique_ptr<std::uint8_t[]> area_;
    std::size_t characters_ = 0;
    std::uint32_t pending_ = 0;  // bits past the last complete byte
    std::uint32_t pendingBits_ = 0;
};

// The record held by `block`, checked against `kind` (kContextKind or kUpdateKind):
//  1. A first byte with bit 6 set marks a packed block: version bits (4 and 5) above 1 raise
//     1114 with argument 1 the version + 1 ("3" or "4"); a symbol width (bits 0 to 3) of 0 or
//     above 8 raises 1031 " (bad symbol width N)"; the rest is expanded into a 64 KB area (the
//     expander's own 1031 passes through), and an expansion that would exceed 65536 bytes
//     raises 1031 " (expanded block exceeds 64 KB)".
//  2. Otherwise a first byte 0 of a block longer than 2000 bytes is dropped.
//  3. CRC: a CRC of 0 over the whole block leaves the record = block less its last 2 bytes.
//     Otherwise, without binary framing, a CRC of 0 over all but the last byte leaves the
//     block less its last 3 bytes (a block whose expansion came out one byte too long), and
//     anything else raises 1035 (empty detail). With binary framing a failing CRC is not
//     reported and the record is the whole block. A block too short for a rule fails it.
//  4. Kind: bit 7 of the record's first byte must equal `kind`, else 1036 with argument 1
//     " (Remote Programming Update information)" for kind 0x80 and " (Remote Programming
//     Context information)" for kind 0. Version above 1: 1114 as in 1. An empty record (the
//     block of an empty record) has no first byte and passes both checks.
// Errors are zys::Exception (runtime error 0) with the code, argument 1 and `location` as
// location text; the expander's mvb::Exception 1031 passes through without location.
// Like EncodeBlock, makes the work areas of a RemoteDataCodec for this one call.
std::vector<std::uint8_t> DecodeBlock(ByteSpan block, std::uint8_t kind, bool binary,
                                      std::string_view location = {});

// EncodeBlock and DecodeBlock on work areas that stay from record to record: the five packers
// (S = 4 to 8), the expanders (one per symbol width met), a block area and an expansion area,
// each made the first time a record needs it. After that, coding does no heap work and
// zero-fills nothing but the packers' outputs (as long as the record's block).
// One object belongs to one thread at a time.
class RemoteDataCodec {
  public:
    RemoteDataCodec();
    ~RemoteDataCodec();
    RemoteDataCodec(const RemoteDataCodec&) = delete;
    RemoteDataCodec& operator=(const RemoteDataCodec&) = delete;

    // As the free EncodeBlock. The block lies in this object's areas: valid until the next
    // call of EncodeBlock.
    ByteSpan EncodeBlock(ByteSpan record);

    // As the free DecodeBlock. The record lies in `block` itself (an unpacked block) or in
    // this object's expansion area: valid while `block` is and until the next DecodeBlock.
    ByteSpan DecodeBlock(ByteSpan block, std::uint8_t kind, bool binary,
                         std::string_view location = {});

  private:
    struct Areas;
    std::unique_ptr<Areas> areas_;
};

// Appends `value`: below 0x80 as 1 byte; below 0x4000 as 0x80 + (V >> 8), V & 0xFF; below
// 0x200000 as 0xC0 + (V >> 16), V & 0xFF, (V >> 8) & 0xFF; below 0x1000000 as 0xE0 and 3
// bytes low first; otherwise 0xF0 and 4 bytes low first.
void PutPackedNumber(std::vector<std::uint8_t>& bytes, std::uint32_t value);

// Reads the packed number at the start of `bytes` into `value` and returns the number of
// bytes it takes. Every form is read whatever the size of its value (so 0xE0 0x56 0x34 0x12
// also gives 0x123456). A first byte from 0xF8 to 0xFF takes 5 bytes and leaves `value`
// unchanged. Returns 0, leaving `value` unchanged, when `bytes` is shorter than the form.
std::size_t GetPackedNumber(ByteSpan bytes, std::uint32_t& value);

// Appends the binary framing of `block`: its length as a packed number of at least 2 bytes
// (0x80 + (L >> 8), L & 0xFF below 16384, else the 3-byte form), then the block.
// REQUIRES: block shorter than 0x200000 bytes, else std::invalid_argument.
void PutFramedBlock(std::vector<std::uint8_t>& out, ByteSpan block);

// Reads one framed block from the start of `bytes`: sets `block` to its bytes and returns the
// bytes taken (prefix and block). Returns 0 (no block: the framed data ends) when the first
// byte is below 0x80 or the prefix and the block do not fit in `bytes`.
std::size_t GetFramedBlock(ByteSpan bytes, ByteSpan& block);

}  // namespace zys
