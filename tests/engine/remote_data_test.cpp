#include "engine/remote_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/exception.h"
#include "base/lz.h"
#include "bench/codec/block_reference.h"
#include "engine/exception.h"
#include "fuzz/codec/seed_records.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromText(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Feeds a text form to a decoder as the container does: line ends are not characters.
Bytes DecodeText(zys::BlockTextDecoder& decoder, const std::string& text) {
    decoder.Clear();
    for (char c : text) {
        if (c != '\r' && c != '\n') {
            decoder.PutCharacter(c);
        }
    }
    const zys::ByteSpan block = decoder.GetBlock();
    return Bytes(block.begin(), block.end());
}

Bytes WithCrc(Bytes data) {
    const std::uint16_t crc = zys::Crc16Arc(data);
    data.push_back(static_cast<std::uint8_t>(crc));
    data.push_back(static_cast<std::uint8_t>(crc >> 8));
    return data;
}

// Runs `action`, which must raise mvb::Exception with `code`, argument 1 `detail` and
// location `location`.
template <class Action>
void ExpectError(Action action, std::int64_t code, const std::string& detail,
                 const std::string& location = {}) {
    try {
        action();
        ADD_FAILURE() << "no exception, expected " << code;
    } catch (const mvb::Exception& e) {
        EXPECT_EQ(e.GetCode(), code);
        EXPECT_EQ(e.GetArgument(1), detail);
        EXPECT_EQ(e.GetLocation(), location);
    }
}

// A record with a valid first byte: kind in bit 7, version 0 or 1, bit 6 clear.
Bytes MakeRecord(std::mt19937& rng, std::size_t size, int kind) {
    Bytes data(size);
    switch (kind % 4) {
        case 0:
            for (auto& b : data) {
                b = static_cast<std::uint8_t>(rng());
            }
            break;
        case 1:  // a box context: small numbers, repeated entries, zero padding
            for (std::size_t i = 0; i < size; ++i) {
                data[i] =
                    (i % 16 < 4) ? static_cast<std::uint8_t>(i / 16) : (i % 16 == 5 ? 0x0A : 0);
            }
            break;
        case 2: {
            const std::string text = "box 1234567 entry 3 firm code 10 user code 1\r\n";
            for (std::size_t i = 0; i < size; ++i) {
                data[i] = static_cast<std::uint8_t>(text[(i + rng() % 2) % text.size()]);
            }
            break;
        }
        default:
            for (auto& b : data) {
                b = static_cast<std::uint8_t>(rng() % 16 == 0 ? rng() : 0x33);
            }
            break;
    }
    if (size > 0) {
        data[0] = static_cast<std::uint8_t>((data[0] & 0x9F) | ((rng() % 2) << 4));
    }
    return data;
}

std::uint8_t KindOf(const Bytes& record) {
    return record.empty() ? zys::kContextKind : static_cast<std::uint8_t>(record[0] & 0x80);
}

// The table-driven CRC, sixteen bytes at a time and the rest one by one, against the bitwise
// definition at every length around the sixteen-byte steps and from every alignment.
TEST(Crc16Arc, AgreesWithTheBitwiseDefinition) {
    std::mt19937 rng(11);
    Bytes data(64 + 8);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(rng());
    }
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t size = 0; size <= 64; ++size) {
            const zys::ByteSpan piece(data.data() + offset, size);
            ASSERT_EQ(zys::Crc16Arc(piece), blockref::Crc16ArcBitwise(piece.data(), size))
                << "offset " << offset << " size " << size;
        }
    }
    // Continuing from a CRC gives the CRC of the whole.
    const zys::ByteSpan all(data);
    EXPECT_EQ(zys::Crc16Arc(all.subspan(13), zys::Crc16Arc(all.first(13))), zys::Crc16Arc(all));
}

TEST(Crc16Arc, CheckValueAndResidue) {
    EXPECT_EQ(zys::Crc16Arc(FromText("123456789")), 0xBB3D);
    EXPECT_EQ(zys::Crc16Arc({}), 0);
    const Bytes data = FromText("box 1234567");
    EXPECT_EQ(zys::Crc16Arc(WithCrc(data)), 0);
    const zys::ByteSpan all(data);
    EXPECT_EQ(zys::Crc16Arc(all.subspan(4), zys::Crc16Arc(all.first(4))), zys::Crc16Arc(all));
}

TEST(BlockToText, BitOrderAndAlphabet) {
    struct Case {
        Bytes block;
        const char* text;
    };
    const Case cases[] = {
        {{}, ""},
        {{0x00}, "00\r\n"},
        {{0x21}, "11\r\n"},
        {{0x1F, 0x00}, "Z000\r\n"},
        {{0xE0, 0x03}, "0Z00\r\n"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "ZZZZZ ZZZ\r\n"},
        {{0x44, 0x32, 0x14, 0xC7, 0x42}, "4JC8H 3B8\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zys::BlockToText(c.block), c.text);
    }
}

TEST(BlockToText, LineLayout) {
    const std::string full = "xxxxx xxxxx xxxxx xxxxx xxxxx xxxxx\r\n";
    struct Case {
        std::size_t size;
        std::string shape;
    };
    const Case cases[] = {
        {3, "xxxxx \r\n"},
        {18, "xxxxx xxxxx xxxxx xxxxx xxxxx xxxx\r\n"},
        {19, full + "x\r\n"},
        {37, full + full},
        {25, full + "xxxxx xxxxx \r\n"},
    };
    std::mt19937 rng(1);
    for (const Case& c : cases) {
        Bytes block(c.size);
        for (auto& b : block) {
            b = static_cast<std::uint8_t>(rng());
        }
        std::string text = zys::BlockToText(block);
        for (char& ch : text) {
            if (zys::kRemoteDataAlphabet.find(ch) != std::string_view::npos) {
                ch = 'x';
            }
        }
        EXPECT_EQ(text, c.shape) << c.size << " bytes";
    }
}

TEST(BlockTextDecoder, GivesBackEveryBlock) {
    std::mt19937 rng(2);
    zys::BlockTextDecoder decoder;
    for (std::size_t size = 0; size < 300; ++size) {
        Bytes block(size);
        for (auto& b : block) {
            b = static_cast<std::uint8_t>(rng());
        }
        const std::string text = zys::BlockToText(block);
        ASSERT_EQ(DecodeText(decoder, text), block) << size;
        EXPECT_EQ(decoder.GetCharacterCount(), (8 * size + 4) / 5);
    }
}

TEST(BlockTextDecoder, IgnoresCaseAndBlanks) {
    zys::BlockTextDecoder decoder;
    const Bytes upper = DecodeText(decoder, "4JC8H 3B8");
    EXPECT_EQ(upper, (Bytes{0x44, 0x32, 0x14, 0xC7, 0x42}));
    EXPECT_EQ(DecodeText(decoder, "4jc8h3b8"), upper);
    EXPECT_EQ(DecodeText(decoder, "  4J c8H   3b8 "), upper);
    std::string lowerAlphabet;
    for (char c : zys::kRemoteDataAlphabet) {
        lowerAlphabet.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    EXPECT_EQ(DecodeText(decoder, lowerAlphabet),
              DecodeText(decoder, std::string(zys::kRemoteDataAlphabet)));
}

TEST(BlockTextDecoder, RefusesCharactersOutsideTheAlphabet) {
    zys::BlockTextDecoder decoder;
    for (char c : {'[', 'I', 'i', 'L', 'O', 'o', 'U', '\t', '-', '\x80'}) {
        decoder.Clear();
        decoder.PutCharacter('A');
        ExpectError([&] { decoder.PutCharacter(c, "file ctx.rtc, line 9"); }, 1031,
                    std::string(" (bad character '") + c + "')", "file ctx.rtc, line 9");
        EXPECT_EQ(decoder.GetCharacterCount(), 1u);
    }
}

// The work area holds the largest block EncodeBlock writes and not a byte more.
TEST(BlockTextDecoder, RefusesTextBeyondTheWorkArea) {
    zys::BlockTextDecoder decoder;
    const std::size_t fits = (8 * zys::kMaxBlockSize + 4) / 5;
    for (std::size_t i = 0; i < fits; ++i) {
        decoder.PutCharacter('Z');
    }
    EXPECT_EQ(decoder.GetBlock().size(), zys::kMaxBlockSize);
    ExpectError([&] { decoder.PutCharacter('Z'); }, 1031, " (text block exceeds 64 KB)");
    EXPECT_EQ(decoder.GetBlock().size(), zys::kMaxBlockSize);
    decoder.Clear();
    EXPECT_TRUE(decoder.GetBlock().empty());
}

TEST(EncodeBlock, StoredForms) {
    // 11 bytes that no packing shortens: B itself, no header byte.
    const Bytes eleven = {0x01, 0x9C, 0x3E, 0x71, 0x05, 0xD2, 0x48, 0xA7, 0x6B, 0x13, 0xF0};
    EXPECT_EQ(zys::EncodeBlock(eleven), WithCrc(eleven));
    // Records of 2001 bytes and more are stored marked with 0x00 and never packed.
    const Bytes large(2001, 0x00);
    Bytes marked = WithCrc(large);
    marked.insert(marked.begin(), 0x00);
    EXPECT_EQ(zys::EncodeBlock(large), marked);
    EXPECT_EQ(zys::EncodeBlock(large).size(), 2004u);
    // An empty record: just its CRC.
    EXPECT_EQ(zys::EncodeBlock({}), (Bytes{0x00, 0x00}));
    // A repetitive record is packed: 0x40 + S, then the packing.
    const Bytes repetitive(200, 0x11);
    const Bytes block = zys::EncodeBlock(repetitive);
    ASSERT_LT(block.size(), 202u);
    EXPECT_GE(block[0], 0x44);
    EXPECT_LE(block[0], 0x48);
}

// The shortest form wins; on equal lengths the unpacked form, then the smaller S. Checked
// against the independent packings of every width.
TEST(EncodeBlock, ChoosesTheShortestFormWithTheTieRules) {
    std::mt19937 rng(3);
    int packedChosen = 0;
    for (int i = 0; i < 400; ++i) {
        const Bytes record = MakeRecord(rng, rng() % 300, i);
        const Bytes b = WithCrc(record);
        std::size_t bestSize = b.size();
        unsigned bestWidth = 0;
        for (unsigned s = 4; s <= 8; ++s) {
            mvb::LzPackBufVar packer(s, 11, 3);
            Bytes out(b.size());
            std::uint64_t length = b.size();
            const std::uint64_t packed = packer.Pack(out.data(), b.data(), length);
            if (packed == mvb::LzPackBufVar::kNotShorter) {
                continue;
            }
            out.resize(packed);
            Bytes block = {static_cast<std::uint8_t>(0x40 + s)};
            block.insert(block.end(), out.begin(), out.end());
            const bool readsBack = zys::DecodeBlock(block, KindOf(record), false) == record;
            if (readsBack && block.size() < bestSize) {
                bestSize = block.size();
                bestWidth = s;
            }
        }
        const Bytes block = zys::EncodeBlock(record);
        ASSERT_EQ(block.size(), bestSize) << "record " << i;
        if (bestWidth == 0) {
            EXPECT_EQ(block, b);
        } else {
            EXPECT_EQ(block[0], 0x40 + bestWidth);
            ++packedChosen;
        }
    }
    EXPECT_GT(packedChosen, 100);
}

// 87 65 59 96 75 58 packs at S = 6 into 0E D6 4B 50 00, whose last padding bits expand to
// one more 0 byte: read as the decoding rules say, that block gives one byte too many, so
// EncodeBlock must not choose it.
TEST(EncodeBlock, NeverWritesABlockThatReadsBackTooLong) {
    const Bytes record = {0x87, 0x65, 0x59, 0x96, 0x75, 0x58};
    const Bytes b = WithCrc(record);
    mvb::LzPackBufVar packer(6, 11, 3);
    Bytes out(b.size());
    std::uint64_t length = b.size();
    ASSERT_EQ(packer.Pack(out.data(), b.data(), length), 5u);
    out.resize(5);
    EXPECT_EQ(out, (Bytes{0x0E, 0xD6, 0x4B, 0x50, 0x00}));

    const Bytes tooLong = {0x46, 0x0E, 0xD6, 0x4B, 0x50, 0x00};
    Bytes expected = record;
    expected.push_back(b[6]);  // the CRC's low byte stays in the record
    EXPECT_EQ(zys::DecodeBlock(tooLong, zys::kUpdateKind, false), expected);

    const Bytes block = zys::EncodeBlock(record);
    EXPECT_NE(block, tooLong);
    EXPECT_EQ(zys::DecodeBlock(block, zys::kUpdateKind, false), record);
}

// A record of 1999 or 2000 bytes beginning with 0 that stays unpacked would read back
// without its first byte; it is stored in the marked form.
TEST(EncodeBlock, LongRecordBeginningWithZeroReadsBack) {
    std::mt19937 rng(4);
    for (std::size_t size : {1998u, 1999u, 2000u}) {
        Bytes record(size);
        for (auto& b : record) {
            b = static_cast<std::uint8_t>(rng());
        }
        record[0] = 0x00;
        const Bytes block = zys::EncodeBlock(record);
        EXPECT_EQ(block.size(), size == 1998 ? size + 2 : size + 3) << size;
        EXPECT_EQ(zys::DecodeBlock(block, zys::kContextKind, false), record) << size;
    }
}

TEST(EncodeBlock, RefusesARecordThatLooksPacked) {
    for (std::uint8_t first : {0x40, 0x48, 0xC4, 0x7F}) {
        const Bytes record = {first, 1, 2, 3};
        try {
            zys::EncodeBlock(record);
            ADD_FAILURE() << "no exception";
        } catch (const mvb::Exception& e) {
            EXPECT_EQ(e.GetCode(), 1000);
        }
    }
    EXPECT_THROW(zys::EncodeBlock(Bytes(zys::kMaxRecordSize + 1)), std::invalid_argument);
}

// The encoder writes exactly the bytes it always wrote (the frozen copy of the encoder that
// made five fresh packers per record and expanded every candidate back): records of every
// size up to 2000 of four kinds, the edge bytes, long records and the fuzz seeds' records,
// all through one codec object in turn (so that nothing a record leaves in the work areas
// changes the next one) and some through the free function.
TEST(EncodeBlock, SameBytesAsTheEncoderAlwaysWrote) {
    std::mt19937 rng(12);
    std::vector<Bytes> records = codecseeds::Records();
    for (std::size_t size = 0; size <= zys::kMaxPackedRecordSize; ++size) {
        for (int kind = 0; kind < 4; ++kind) {
            records.push_back(MakeRecord(rng, size, kind));
        }
    }
    for (std::size_t size : {1u, 2u, 7u, 100u, 1998u, 1999u, 2000u}) {
        for (std::uint8_t first : {0x00, 0x10, 0x80, 0x90, 0xB5}) {
            for (std::uint8_t fill : {0x00, 0xFF, 0x80}) {
                Bytes record(size, fill);
                record[0] = first;
                records.push_back(record);
            }
        }
    }
    for (std::size_t size : {2001u, 2002u, 4000u, 65535u, 65536u}) {
        records.push_back(MakeRecord(rng, size, static_cast<int>(size)));
    }
    zys::RemoteDataCodec codec;
    int packed = 0;
    int checked = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Bytes& record = records[i];
        const Bytes expected = blockref::EncodeBlock(record);
        const zys::ByteSpan block = codec.EncodeBlock(record);
        ASSERT_EQ(Bytes(block.begin(), block.end()), expected)
            << "record " << i << " of " << record.size() << " bytes";
        if (i % 50 == 0) {
            ASSERT_EQ(zys::EncodeBlock(record), expected) << "record " << i;
        }
        packed += (expected[0] & 0x40) != 0 ? 1 : 0;
        ++checked;
    }
    // The records cover both sides: packed and stored as they are.
    EXPECT_GT(packed, checked / 4);
    EXPECT_LT(packed, checked - checked / 4);
}

// A codec object decodes record after record: what one block leaves in the expansion area or
// the expanders never shows in the next, whatever the order of widths and forms.
TEST(RemoteDataCodec, DecodesRecordAfterRecord) {
    std::mt19937 rng(13);
    zys::RemoteDataCodec writer;
    zys::RemoteDataCodec reader;
    for (int i = 0; i < 600; ++i) {
        const std::size_t size = i % 40 == 0 ? 2001 + rng() % 5000 : rng() % 2001;
        const Bytes record = MakeRecord(rng, size, i);
        const zys::ByteSpan block = writer.EncodeBlock(record);
        const Bytes copy(block.begin(), block.end());
        const zys::ByteSpan read = reader.DecodeBlock(copy, KindOf(record), false);
        ASSERT_EQ(Bytes(read.begin(), read.end()), record) << "record " << i;
        const zys::ByteSpan framed = reader.DecodeBlock(copy, KindOf(record), true);
        ASSERT_EQ(Bytes(framed.begin(), framed.end()), record) << "record " << i;
    }
    // An error leaves the codec usable.
    const Bytes record = {0x91, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22};
    const zys::ByteSpan encoded = writer.EncodeBlock(record);
    const Bytes block(encoded.begin(), encoded.end());
    ExpectError([&] { reader.DecodeBlock(block, zys::kContextKind, false); }, 1036,
                " (Remote Programming Context information)");
    const zys::ByteSpan read = reader.DecodeBlock(block, zys::kUpdateKind, false);
    EXPECT_EQ(Bytes(read.begin(), read.end()), record);
}

// Every record, encoded, written as text and read back (or framed and read back), gives
// itself.
TEST(RemoteData, RoundTrips) {
    std::mt19937 rng(5);
    zys::BlockTextDecoder decoder;
    std::vector<std::size_t> sizes = {0,    1,    2,    3,    10,    11,   1998,
                                      1999, 2000, 2001, 2002, 65535, 65536};
    for (int i = 0; i < 300; ++i) {
        sizes.push_back(i % 30 == 0 ? 2001 + rng() % 63536 : rng() % 2100);
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const Bytes record = MakeRecord(rng, sizes[i], static_cast<int>(i));
        SCOPED_TRACE(testing::Message() << "record " << i << " size " << record.size());
        const Bytes block = zys::EncodeBlock(record);
        const Bytes read = DecodeText(decoder, zys::BlockToText(block));
        ASSERT_EQ(read, block);
        ASSERT_EQ(zys::DecodeBlock(read, KindOf(record), false), record);

        Bytes framed;
        zys::PutFramedBlock(framed, block);
        zys::ByteSpan unframed;
        ASSERT_EQ(zys::GetFramedBlock(framed, unframed), framed.size());
        ASSERT_EQ(zys::DecodeBlock(unframed, KindOf(record), true), record);
    }
}

TEST(DecodeBlock, CrcRules) {
    const Bytes record = {0x10, 0x22, 0x33, 0x44};
    const Bytes b = WithCrc(record);
    // One byte too many after a valid B: the second rule in text, the whole block in binary.
    Bytes extra = b;
    extra.push_back(0x5A);
    EXPECT_EQ(zys::DecodeBlock(extra, zys::kContextKind, false), record);
    EXPECT_EQ(zys::DecodeBlock(extra, zys::kContextKind, true), extra);
    // A damaged block: 1035 in text, the whole block in binary.
    Bytes damaged = b;
    damaged[2] ^= 0x01;
    ExpectError([&] { zys::DecodeBlock(damaged, zys::kContextKind, false, "(mem), line 0"); }, 1035,
                "", "(mem), line 0");
    EXPECT_EQ(zys::DecodeBlock(damaged, zys::kContextKind, true), damaged);
    // Blocks too short for the CRC rules.
    ExpectError([&] { zys::DecodeBlock({}, zys::kContextKind, false); }, 1035, "");
    ExpectError([&] { zys::DecodeBlock(Bytes{0x00}, zys::kContextKind, false); }, 1035, "");
    EXPECT_EQ(zys::DecodeBlock(Bytes{0x05}, zys::kContextKind, true), (Bytes{0x05}));
    EXPECT_TRUE(zys::DecodeBlock({}, zys::kContextKind, true).empty());
}

// The reader's own errors are engine exceptions without a runtime error.
TEST(DecodeBlock, RaisesEngineExceptions) {
    try {
        zys::DecodeBlock(Bytes{0x10, 0x00, 0x00}, zys::kContextKind, false, "file a.rtc, line 4");
        ADD_FAILURE() << "no exception";
    } catch (const zys::Exception& e) {
        EXPECT_EQ(e.GetCode(), 1035);
        EXPECT_EQ(e.GetRuntimeError(), 0u);
        EXPECT_EQ(e.GetLocation(), "file a.rtc, line 4");
    }
}

TEST(DecodeBlock, LeadingZeroByte) {
    // At most 2000 bytes: the zero is record data.
    const Bytes small = {0x00, 0x01, 0x02};
    EXPECT_EQ(zys::DecodeBlock(WithCrc(small), zys::kContextKind, false), small);
    // Longer: the zero marks the form and is dropped.
    Bytes large(2100, 0x07);
    large[0] = 0x10;
    Bytes block = WithCrc(large);
    block.insert(block.begin(), 0x00);
    EXPECT_EQ(zys::DecodeBlock(block, zys::kContextKind, false), large);
}

TEST(DecodeBlock, KindAndVersion) {
    struct Case {
        std::uint8_t first;
        std::uint8_t kind;
        std::int64_t code;  // 0: accepted
        const char* detail;
    };
    const Case cases[] = {
        {0x00, zys::kContextKind, 0, ""},
        {0x1F, zys::kContextKind, 0, ""},
        {0x80, zys::kUpdateKind, 0, ""},
        {0x91, zys::kUpdateKind, 0, ""},
        {0x01, zys::kUpdateKind, 1036, " (Remote Programming Update information)"},
        {0x81, zys::kContextKind, 1036, " (Remote Programming Context information)"},
        {0x20, zys::kContextKind, 1114, "3"},
        {0xB0, zys::kUpdateKind, 1114, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.first));
        const Bytes record = {c.first, 0x01, 0x02, 0x03, 0x04, 0x05};
        // Unpacked (B itself) and packed (expanded first) blocks are checked alike.
        const Bytes unpacked = WithCrc(record);
        const Bytes packed = zys::EncodeBlock(Bytes{c.first, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        ASSERT_NE(packed[0] & 0x40, 0);
        for (const Bytes* block : {&unpacked, &packed}) {
            if (c.code == 0) {
                EXPECT_NO_THROW(zys::DecodeBlock(*block, c.kind, false));
            } else {
                ExpectError([&] { zys::DecodeBlock(*block, c.kind, false, "file x"); }, c.code,
                            c.detail, "file x");
            }
        }
    }
}

TEST(DecodeBlock, RefusesBadPackedBlocks) {
    // Version bits of the packed header.
    ExpectError([] { zys::DecodeBlock(Bytes{0x68, 0xC2, 0x12}, 0, false); }, 1114, "3");
    ExpectError([] { zys::DecodeBlock(Bytes{0x78, 0xC2, 0x12}, 0, false); }, 1114, "4");
    // Symbol widths the codec does not have.
    for (std::uint8_t header : {0x40, 0x49, 0x4F, 0x50}) {
        ExpectError(
            [&] {
                zys::DecodeBlock(Bytes{header, 0xC2, 0x12}, 0, false, "here");
            },
            1031, " (bad symbol width " + std::to_string(header & 15) + ")", "here");
    }
    // The expander's own error passes through as it is, without the reader's location.
    ExpectError(
        [] {
            zys::DecodeBlock(Bytes{0x48, 0x01}, 0, false, "here");
        },
        1031, ": code 256256", "");
    // An expansion beyond the 64 KB area: a packing of 70000 zero bytes.
    Bytes zeros(70000, 0x00);
    Bytes packed(zeros.size());
    std::uint64_t length = zeros.size();
    mvb::LzPackBufVar packer(8, 11, 3);
    const std::uint64_t size = packer.Pack(packed.data(), zeros.data(), length);
    ASSERT_NE(size, mvb::LzPackBufVar::kNotShorter);
    ASSERT_EQ(length, zeros.size());
    packed.resize(size);
    packed.insert(packed.begin(), 0x48);
    ExpectError([&] { zys::DecodeBlock(packed, 0, false); }, 1031,
                " (expanded block exceeds 64 KB)");
}

TEST(PackedNumber, Forms) {
    struct Case {
        std::uint32_t value;
        Bytes bytes;
    };
    const Case cases[] = {
        {0, {0x00}},
        {0x7F, {0x7F}},
        {0x80, {0x80, 0x80}},
        {300, {0x81, 0x2C}},
        {0x3FFF, {0xBF, 0xFF}},
        {0x4000, {0xC0, 0x00, 0x40}},
        {0x12345, {0xC1, 0x45, 0x23}},
        {0x123456, {0xD2, 0x56, 0x34}},
        {0x1FFFFF, {0xDF, 0xFF, 0xFF}},
        {0x200000, {0xE0, 0x00, 0x00, 0x20}},
        {0xFFFFFF, {0xE0, 0xFF, 0xFF, 0xFF}},
        {0x1000000, {0xF0, 0x00, 0x00, 0x00, 0x01}},
        {0xFFFFFFFF, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Bytes out = {0xEE};
        zys::PutPackedNumber(out, c.value);
        EXPECT_EQ(Bytes(out.begin() + 1, out.end()), c.bytes);
        Bytes in = c.bytes;
        in.push_back(0x99);  // what follows is not read
        std::uint32_t value = 12345;
        EXPECT_EQ(zys::GetPackedNumber(in, value), c.bytes.size());
        EXPECT_EQ(value, c.value);
        // A number cut short yields nothing.
        value = 12345;
        EXPECT_EQ(zys::GetPackedNumber(zys::ByteSpan(c.bytes).first(c.bytes.size() - 1), value),
                  0u);
        EXPECT_EQ(value, 12345u);
    }
}

TEST(PackedNumber, ReadsLongerFormsThanNeeded) {
    std::uint32_t value = 0;
    EXPECT_EQ(zys::GetPackedNumber(Bytes{0xE0, 0x56, 0x34, 0x12}, value), 4u);
    EXPECT_EQ(value, 0x123456u);
    EXPECT_EQ(zys::GetPackedNumber(Bytes{0xF0, 0x05, 0, 0, 0}, value), 5u);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(zys::GetPackedNumber(Bytes{0x80, 0x05}, value), 2u);
    EXPECT_EQ(value, 5u);
    // 0xF8 to 0xFF take 5 bytes and give no value.
    for (std::uint8_t first : {0xF8, 0xFC, 0xFF}) {
        value = 77;
        EXPECT_EQ(zys::GetPackedNumber(Bytes{first, 1, 2, 3, 4}, value), 5u);
        EXPECT_EQ(value, 77u);
    }
}

TEST(BinaryFraming, PrefixAndReading) {
    struct Case {
        std::size_t size;
        Bytes prefix;
    };
    const Case cases[] = {
        {0, {0x80, 0x00}},           {5, {0x80, 0x05}},           {127, {0x80, 0x7F}},
        {128, {0x80, 0x80}},         {300, {0x81, 0x2C}},         {16383, {0xBF, 0xFF}},
        {16384, {0xC0, 0x00, 0x40}}, {65539, {0xC1, 0x03, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes block(c.size, 0x42);
        Bytes framed;
        zys::PutFramedBlock(framed, block);
        ASSERT_EQ(framed.size(), c.prefix.size() + c.size);
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), framed.begin()));
        framed.push_back(0x80);  // the start of a next block
        zys::ByteSpan read;
        EXPECT_EQ(zys::GetFramedBlock(framed, read), c.prefix.size() + c.size);
        EXPECT_EQ(Bytes(read.begin(), read.end()), block);
        // A block that does not fit in the data is not read.
        framed.resize(framed.size() - 2);
        EXPECT_EQ(zys::GetFramedBlock(framed, read), 0u);
    }
    zys::ByteSpan read;
    EXPECT_EQ(zys::GetFramedBlock(Bytes{0x7F, 0x00}, read), 0u);
    EXPECT_EQ(zys::GetFramedBlock({}, read), 0u);
}

}  // namespace
