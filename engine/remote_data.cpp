#include "engine/remote_data.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "base/exception.h"
#include "base/hex_text.h"
#include "base/lz.h"
#include "engine/exception.h"

namespace zys {
namespace {

constexpr std::int64_t kFreeText = 1000;
constexpr std::int64_t kCorrupt = 1031;     // "file is corrupt%1"
constexpr std::int64_t kBadCrc = 1035;      // "file has wrong CRC value%1"
constexpr std::int64_t kWrongKind = 1036;   // "file is of wrong file type%1"
constexpr std::int64_t kBadVersion = 1114;  // "file has bad version %1"
constexpr unsigned kDictionaryBits = 11;
constexpr unsigned kChildSlots = 3;
constexpr std::uint8_t kPackedFlag = 0x40;
constexpr std::size_t kExpansionArea = 65536;

// Slicing by 16: table k gives the CRC contribution of a byte followed by k zero bytes, so
// that sixteen bytes take sixteen independent look-ups instead of a chain of dependent ones.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 16>;
constexpr CrcTables MakeCrcTables() {
    CrcTables tables{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
        }
        tables[0][i] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const std::uint16_t previous = tables[k - 1][i];
            tables[k][i] = static_cast<std::uint16_t>((previous >> 8) ^ tables[0][previous & 0xFF]);
        }
    }
    return tables;
}
constexpr CrcTables kCrcTables = MakeCrcTables();

inline std::uint16_t CrcStep(std::uint16_t crc, std::uint8_t byte) {
    return static_cast<std::uint16_t>((crc >> 8) ^ kCrcTables[0][(crc ^ byte) & 0xFF]);
}

// Character → value of the text form, both cases; -1 outside the alphabet.
constexpr std::array<std::int8_t, 256> MakeCharacterValues() {
    std::array<std::int8_t, 256> values{};
    for (auto& v : values) {
        v = -1;
    }
    for (std::size_t i = 0; i < kRemoteDataAlphabet.size(); ++i) {
        const auto c = static_cast<unsigned char>(kRemoteDataAlphabet[i]);
        values[c] = static_cast<std::int8_t>(i);
        if (c >= 'A' && c <= 'Z') {
            values[c - 'A' + 'a'] = static_cast<std::int8_t>(i);
        }
    }
    return values;
}
constexpr std::array<std::int8_t, 256> kCharacterValues = MakeCharacterValues();

// The reader's errors: zys::Exception with runtime error 0, the detail as argument 1 and the
// reader's location (when given).
[[noreturn]] void Raise(std::int64_t code, std::string_view detail, std::string_view location) {
    Exception error(code, Text(detail.data(), detail.size()), Text(), Text(), 0);
    if (!location.empty()) {
        error.SetLocationText(Text(location.data(), location.size()));
    }
    throw error;
}

[[noreturn]] void RaiseBadVersion(unsigned version, std::string_view location) {
    const char digit[2] = {static_cast<char>('0' + version + 1), 0};
    Raise(kBadVersion, digit, location);
}

unsigned VersionOf(std::uint8_t firstByte) {
    return (firstByte >> 4) & 3;
}

constexpr std::size_t kMaxPackedBlockSize = kMaxPackedRecordSize + 2;
// A candidate: the header byte and a packing shorter than B.
constexpr std::size_t kCandidateSize = kMaxPackedBlockSize + 1;
constexpr unsigned kFirstTrialWidth = 4;
constexpr unsigned kLastTrialWidth = 8;

// The checks EncodeBlock makes before it touches a work area.
void CheckRecord(ByteSpan record) {
    if (record.size() > kMaxRecordSize) {
        throw std::invalid_argument("remote data record exceeds 64 KB");
    }
    if (!record.empty() && (record[0] & kPackedFlag) != 0) {
        throw mvb::Exception(kFreeText, "record begins with %1, which marks a packed block",
                             mvb::HexNumber(record[0], 2));
    }
}

template <class T>
T* Area(std::unique_ptr<T[]>& area, std::size_t size) {
    if (!area) {
        area = std::make_unique_for_overwrite<T[]>(size);
    }
    return area.get();
}

}  // namespace

std::uint16_t Crc16Arc(ByteSpan data, std::uint16_t crc) {
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    const auto& t = kCrcTables;
    for (; n >= 16; p += 16, n -= 16) {
        const std::uint32_t low = static_cast<std::uint32_t>(p[0] ^ (crc & 0xFF));
        const std::uint32_t high = static_cast<std::uint32_t>(p[1] ^ (crc >> 8));
        crc = static_cast<std::uint16_t>(t[15][low] ^ t[14][high] ^ t[13][p[2]] ^ t[12][p[3]] ^
                                         t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^
                                         t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^
                                         t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]]);
    }
    for (; n > 0; ++p, --n) {
        crc = CrcStep(crc, *p);
    }
    return crc;
}

std::string BlockToText(ByteSpan block) {
    const std::size_t groups = (8 * block.size() + 4) / 5;
    std::string text;
    text.reserve(groups + groups / 5 + 2);
    std::uint32_t bits = 0;
    std::uint32_t bitCount = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < groups; ++i) {
        if (bitCount < 5) {
            if (next < block.size()) {
                bits |= std::uint32_t{block[next++]} << bitCount;
            }
            bitCount += 8;  // bits past the end of the block are 0
        }
        text.push_back(kRemoteDataAlphabet[bits & 31]);
        bits >>= 5;
        bitCount -= 5;
        if (i % 30 == 29) {
            text += "\r\n";
        } else if (i % 5 == 4) {
            text.push_back(' ');
        }
    }
    if (groups % 30 != 0) {
        text += "\r\n";
    }
    return text;
}

BlockTextDecoder::BlockTextDecoder() : area_(std::make_unique<std::uint8_t[]>(kMaxBlockSize)) {}

void BlockTextDecoder::Clear() {
    characters_ = 0;
    pending_ = 0;
    pendingBits_ = 0;
}

void BlockTextDecoder::PutCharacter(char c, std::string_view location) {
    if (c == ' ') {
        return;
    }
    const int value = kCharacterValues[static_cast<unsigned char>(c)];
    if (value < 0) {
        const std::string detail = std::string(" (bad character '") + c + "')";
        Raise(kCorrupt, detail, location);
    }
    if (5 * (characters_ + 1) / 8 > kMaxBlockSize) {
        Raise(kCorrupt, " (text block exceeds 64 KB)", location);
    }
    pending_ |= static_cast<std::uint32_t>(value) << pendingBits_;
    pendingBits_ += 5;
    if (pendingBits_ >= 8) {
        area_[5 * characters_ / 8] = static_cast<std::uint8_t>(pending_);
        pending_ >>= 8;
        pendingBits_ -= 8;
    }
    ++characters_;
}

struct RemoteDataCodec::Areas {
    std::array<std::unique_ptr<mvb::LzPackBufVar>, kLastTrialWidth - kFirstTrialWidth + 1>
        packers;                                                    // S = 4 to 8
    std::array<std::unique_ptr<mvb::LzExpandBufVar>, 8> expanders;  // S = 1 to 8
    std::unique_ptr<std::uint8_t[]> block;       // kMaxBlockSize: 0x00, the record, its CRC
    std::unique_ptr<std::uint8_t[]> candidates;  // two of kCandidateSize
    std::unique_ptr<std::uint8_t[]> expansion;   // kExpansionArea

    mvb::LzPackBufVar& Packer(unsigned symbolBits) {
        auto& packer = packers[symbolBits - kFirstTrialWidth];
        if (!packer) {
            packer = std::make_unique<mvb::LzPackBufVar>(symbolBits, kDictionaryBits, kChildSlots);
        }
        return *packer;
    }
    mvb::LzExpandBufVar& Expander(unsigned symbolBits) {
        auto& expander = expanders[symbolBits - 1];
        if (!expander) {
            expander = std::make_unique<mvb::LzExpandBufVar>(symbolBits, kDictionaryBits);
        }
        return *expander;
    }
    std::uint8_t* Expansion() { return Area(expansion, kExpansionArea); }

    // True when the packing at `symbolBits` expands back to exactly `original`.
    bool ExpandsTo(unsigned symbolBits, ByteSpan packed, ByteSpan original) {
        std::uint8_t* area = Expansion();
        const std::uint64_t produced =
            Expander(symbolBits).Expand(area, original.size() + 1, packed.data(), packed.size());
        return produced == original.size() && std::equal(original.begin(), original.end(), area);
    }
};

RemoteDataCodec::RemoteDataCodec() : areas_(std::make_unique<Areas>()) {}

RemoteDataCodec::~RemoteDataCodec() = default;

ByteSpan RemoteDataCodec::EncodeBlock(ByteSpan record) {
    CheckRecord(record);
    Areas& areas = *areas_;
    const std::size_t n = record.size();
    // The marked form 0x00 + B, B being the record and its CRC.
    std::uint8_t* const framed = Area(areas.block, kMaxBlockSize);
    framed[0] = 0x00;
    if (n > 0) {
        std::memcpy(framed + 1, record.data(), n);
    }
    const std::uint16_t crc = Crc16Arc(record);
    framed[n + 1] = static_cast<std::uint8_t>(crc);
    framed[n + 2] = static_cast<std::uint8_t>(crc >> 8);
    const ByteSpan b(framed + 1, n + 2);

    if (n > kMaxPackedRecordSize) {
        return {framed, n + 3};
    }
    // A record of 1999 or 2000 bytes that begins with 0 would give an unpacked block of over
    // 2000 bytes beginning with 0, which reads back as the marked form without its first
    // byte; such a record takes the marked form itself, so that it reads back as written.
    const bool marked = b.size() > kMaxPackedRecordSize && b[0] == 0;
    ByteSpan best = marked ? ByteSpan(framed, n + 3) : b;

    // Each packing goes into the candidate area that does not hold the best block so far.
    std::uint8_t* candidate = Area(areas.candidates, 2 * kCandidateSize);
    std::uint8_t* spare = candidate + kCandidateSize;
    for (unsigned s = kFirstTrialWidth; s <= kLastTrialWidth; ++s) {
        mvb::LzPackBufVar& packer = areas.Packer(s);
        std::uint64_t length = b.size();
        const std::uint64_t packed = packer.Pack(candidate + 1, b.data(), length);
        if (packed == mvb::LzPackBufVar::kNotShorter || length != b.size() ||
            packed + 1 >= best.size()) {
            continue;
        }
        // The expansion of a packing of B is B, except that the zero bits completing the last
        // byte read as one more literal 0 when they are at least 1 + S (S = 5 or 6: at most 7
        // such bits). When that symbol completes one more byte (a 0), the CRC stays 0 over it
        // and the reader keeps it. Only such a packing can read back differently; it is
        // expanded to see, and takes no part when it does not give back exactly B.
        const std::uint64_t symbols = (8 * b.size() + s - 1) / s;
        const bool extraSymbol = 8 * packed - packer.PackedBitCount() >= 1 + s;
        const bool extraByte = extraSymbol && s * (symbols + 1) / 8 > b.size();
        if (extraByte && !areas.ExpandsTo(s, ByteSpan(candidate + 1, packed), b)) {
            continue;
        }
        candidate[0] = static_cast<std::uint8_t>(kPackedFlag + s);
        best = ByteSpan(candidate, packed + 1);
        std::swap(candidate, spare);
    }
    return best;
}

ByteSpan RemoteDataCodec::DecodeBlock(ByteSpan block, std::uint8_t kind, bool binary,
                                      std::string_view location) {
    ByteSpan data;
    if (!block.empty() && (block[0] & kPackedFlag) != 0) {
        const std::uint8_t header = block[0];
        if (VersionOf(header) > 1) {
            RaiseBadVersion(VersionOf(header), location);
        }
        const unsigned symbolBits = header & 15;
        if (symbolBits < 1 || symbolBits > 8) {
            Raise(kCorrupt, " (bad symbol width " + std::to_string(symbolBits) + ")", location);
        }
        mvb::LzExpandBufVar& expander = areas_->Expander(symbolBits);
        std::uint8_t* const area = areas_->Expansion();
        const std::uint64_t produced =
            expander.Expand(area, kExpansionArea, block.data() + 1, block.size() - 1);
        if (expander.OutputOverflowed()) {
            Raise(kCorrupt, " (expanded block exceeds 64 KB)", location);
        }
        data = ByteSpan(area, produced);
    } else if (!block.empty() && block[0] == 0 && block.size() > kMaxPackedRecordSize) {
        data = block.subspan(1);
    } else {
        data = block;
    }

    // One pass gives both CRCs: over all but the last byte, and over the whole block.
    const std::size_t size = data.size();
    const std::uint16_t crcButLast = size >= 1 ? Crc16Arc(data.first(size - 1)) : 0;
    if (size >= 2 && CrcStep(crcButLast, data[size - 1]) == 0) {
        data = data.first(size - 2);
    } else if (binary) {
        // Framed blocks are taken as they are.
    } else if (size >= 3 && crcButLast == 0) {
        data = data.first(size - 3);
    } else {
        Raise(kBadCrc, {}, location);
    }

    if (!data.empty()) {
        if ((data[0] & 0x80) != kind) {
            Raise(kWrongKind,
                  kind == kUpdateKind ? " (Remote Programming Update information)"
                                      : " (Remote Programming Context information)",
                  location);
        }
        if (VersionOf(data[0]) > 1) {
            RaiseBadVersion(VersionOf(data[0]), location);
        }
    }
    return data;
}

std::vector<std::uint8_t> EncodeBlock(ByteSpan record) {
    CheckRecord(record);
    RemoteDataCodec codec;
    const ByteSpan block = codec.EncodeBlock(record);
    return {block.begin(), block.end()};
}

std::vector<std::uint8_t> DecodeBlock(ByteSpan block, std::uint8_t kind, bool binary,
                                      std::string_view location) {
    RemoteDataCodec codec;
    const ByteSpan record = codec.DecodeBlock(block, kind, binary, location);
    return {record.begin(), record.end()};
}

void PutPackedNumber(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    const auto byte = [](std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
    if (value < 0x80) {
        bytes.push_back(byte(value));
    } else if (value < 0x4000) {
        bytes.insert(bytes.end(), {byte(0x80 + (value >> 8)), byte(value)});
    } else if (value < 0x200000) {
        bytes.insert(bytes.end(), {byte(0xC0 + (value >> 16)), byte(value), byte(value >> 8)});
    } else if (value < 0x1000000) {
        bytes.insert(bytes.end(), {0xE0, byte(value), byte(value >> 8), byte(value >> 16)});
    } else {
        bytes.insert(bytes.end(),
                     {0xF0, byte(value), byte(value >> 8), byte(value >> 16), byte(value >> 24)});
    }
}

std::size_t GetPackedNumber(ByteSpan bytes, std::uint32_t& value) {
    if (bytes.empty()) {
        return 0;
    }
    const std::uint32_t b = bytes[0];
    const std::size_t size = b < 0x80             ? 1
                             : (b & 0xC0) == 0x80 ? 2
                             : (b & 0xE0) == 0xC0 ? 3
                             : (b & 0xF0) == 0xE0 ? 4
                                                  : 5;
    if (bytes.size() < size) {
        return 0;
    }
    const auto at = [&](std::size_t i) { return std::uint32_t{bytes[i]}; };
    switch (size) {
        case 1:
            value = b;
            break;
        case 2:
            value = ((b & 0x3F) << 8) + at(1);
            break;
        case 3:
            value = ((b & 0x1F) << 16) + at(1) + (at(2) << 8);
            break;
        case 4:
            value = ((b & 0x0F) << 24) + at(1) + (at(2) << 8) + (at(3) << 16);
            break;
        default:
            if ((b & 0xF8) == 0xF0) {
                value = at(1) + (at(2) << 8) + (at(3) << 16) + (at(4) << 24);
            }
            break;
    }
    return size;
}

void PutFramedBlock(std::vector<std::uint8_t>& out, ByteSpan block) {
    const std::size_t size = block.size();
    if (size >= 0x200000) {
        throw std::invalid_argument("framed block too long");
    }
    const auto byte = [](std::size_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
    if (size < 0x4000) {
        out.insert(out.end(), {byte(0x80 + (size >> 8)), byte(size)});
    } else {
        out.insert(out.end(), {byte(0xC0 + (size >> 16)), byte(size), byte(size >> 8)});
    }
    out.insert(out.end(), block.begin(), block.end());
}

std::size_t GetFramedBlock(ByteSpan bytes, ByteSpan& block) {
    if (bytes.empty() || bytes[0] < 0x80) {
        return 0;
    }
    std::uint32_t length = 0;
    const std::size_t prefix = GetPackedNumber(bytes, length);
    if (prefix == 0 || bytes.size() - prefix < length) {
        return 0;
    }
    block = bytes.subspan(prefix, length);
    return prefix + length;
}

}  // namespace zys
