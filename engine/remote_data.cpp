#include "engine/remote_data.h"

#include <array>
#include <cstdio>
#include <stdexcept>

#include "base/exception.h"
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

constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
        }
        table[i] = crc;
    }
    return table;
}
constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();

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

// True when the packed candidate expands back to exactly `original`.
bool ExpandsTo(unsigned symbolBits, ByteSpan packed, ByteSpan original) {
    mvb::LzExpandBufVar expander(symbolBits, kDictionaryBits);
    std::vector<std::uint8_t> area(original.size() + 1);
    const std::uint64_t produced =
        expander.Expand(area.data(), area.size(), packed.data(), packed.size());
    return produced == original.size() &&
           std::equal(original.begin(), original.end(), area.begin());
}

}  // namespace

std::uint16_t Crc16Arc(ByteSpan data, std::uint16_t crc) {
    for (std::uint8_t byte : data) {
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFF]);
    }
    return crc;
}

std::vector<std::uint8_t> EncodeBlock(ByteSpan record) {
    if (record.size() > kMaxRecordSize) {
        throw std::invalid_argument("remote data record exceeds 64 KB");
    }
    if (!record.empty() && (record[0] & kPackedFlag) != 0) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", record[0]);
        throw mvb::Exception(kFreeText, "record begins with %1, which marks a packed block", byte);
    }
    const std::size_t n = record.size();
    // B: the record and its CRC, after one spare byte for the 0x00 marker.
    std::vector<std::uint8_t> framed(n + 3);
    framed[0] = 0x00;
    std::copy(record.begin(), record.end(), framed.begin() + 1);
    const std::uint16_t crc = Crc16Arc(record);
    framed[n + 1] = static_cast<std::uint8_t>(crc);
    framed[n + 2] = static_cast<std::uint8_t>(crc >> 8);
    const ByteSpan b(framed.data() + 1, n + 2);

    if (n > kMaxPackedRecordSize) {
        return framed;
    }
    // A record of 1999 or 2000 bytes that begins with 0 would give an unpacked block of over
    // 2000 bytes beginning with 0, which reads back as the marked form without its first
    // byte; such a record takes the marked form itself, so that it reads back as written.
    const bool marked = b.size() > kMaxPackedRecordSize && b[0] == 0;
    std::vector<std::uint8_t> best =
        marked ? framed : std::vector<std::uint8_t>(b.begin(), b.end());

    std::vector<std::uint8_t> candidate(b.size() + 1);
    for (unsigned s = 4; s <= 8; ++s) {
        mvb::LzPackBufVar packer(s, kDictionaryBits, kChildSlots);
        std::uint64_t length = b.size();
        const std::uint64_t packed = packer.Pack(candidate.data() + 1, b.data(), length);
        if (packed == mvb::LzPackBufVar::kNotShorter || length != b.size() ||
            packed + 1 >= best.size()) {
            continue;
        }
        // The bits that complete the last byte can expand to one more 0 byte (S = 5 or 6),
        // which would read back one byte too long: such a packing takes no part.
        const ByteSpan packedBytes(candidate.data() + 1, packed);
        if (!ExpandsTo(s, packedBytes, b)) {
            continue;
        }
        candidate[0] = static_cast<std::uint8_t>(kPackedFlag + s);
        best.assign(candidate.begin(), candidate.begin() + static_cast<std::ptrdiff_t>(packed + 1));
    }
    return best;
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

std::vector<std::uint8_t> DecodeBlock(ByteSpan block, std::uint8_t kind, bool binary,
                                      std::string_view location) {
    std::vector<std::uint8_t> data;
    if (!block.empty() && (block[0] & kPackedFlag) != 0) {
        const std::uint8_t header = block[0];
        if (VersionOf(header) > 1) {
            RaiseBadVersion(VersionOf(header), location);
        }
        const unsigned symbolBits = header & 15;
        if (symbolBits < 1 || symbolBits > 8) {
            Raise(kCorrupt, " (bad symbol width " + std::to_string(symbolBits) + ")", location);
        }
        data.resize(kExpansionArea);
        mvb::LzExpandBufVar expander(symbolBits, kDictionaryBits);
        const std::uint64_t produced =
            expander.Expand(data.data(), data.size(), block.data() + 1, block.size() - 1);
        if (expander.OutputOverflowed()) {
            Raise(kCorrupt, " (expanded block exceeds 64 KB)", location);
        }
        data.resize(produced);
    } else if (!block.empty() && block[0] == 0 && block.size() > kMaxPackedRecordSize) {
        data.assign(block.begin() + 1, block.end());
    } else {
        data.assign(block.begin(), block.end());
    }

    const ByteSpan all(data);
    if (all.size() >= 2 && Crc16Arc(all) == 0) {
        data.resize(data.size() - 2);
    } else if (binary) {
        // Framed blocks are taken as they are.
    } else if (all.size() >= 3 && Crc16Arc(all.first(all.size() - 1)) == 0) {
        data.resize(data.size() - 3);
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
