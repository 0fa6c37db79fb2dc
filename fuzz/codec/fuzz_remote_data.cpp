// Feeds arbitrary bytes to the remote data reader, as the control-file container does. The
// first byte selects the kind; the rest is read three ways: as text (characters to the text
// decoder, line ends skipped, then DecodeBlock), as a sequence of framed binary blocks, and as
// one block in both modes. Every failure must be an exception of the base library with one of
// the reader's codes. Finally a record made from the bytes must encode to the bytes the encoder
// always wrote and read back as written.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/exception.h"
#include "bench/codec/block_reference.h"
#include "engine/remote_data.h"

namespace {

bool IsReaderCode(std::int64_t code) {
    return code == 1031 || code == 1035 || code == 1036 || code == 1114;
}

template <class Action>
void Guarded(Action action) {
    try {
        action();
    } catch (const mvb::Exception& e) {
        if (!IsReaderCode(e.GetCode())) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t kind = data[0] & 0x80;
    const zys::ByteSpan body(data + 1, size - 1);

    static zys::BlockTextDecoder decoder;
    decoder.Clear();
    Guarded([&] {
        for (std::uint8_t c : body) {
            if (c != '\r' && c != '\n') {
                decoder.PutCharacter(static_cast<char>(c), "fuzz");
            }
        }
        zys::DecodeBlock(decoder.GetBlock(), kind, false, "fuzz");
    });

    zys::ByteSpan rest = body;
    zys::ByteSpan block;
    while (std::size_t taken = zys::GetFramedBlock(rest, block)) {
        Guarded([&] { zys::DecodeBlock(block, kind, true); });
        rest = rest.subspan(taken);
    }
    Guarded([&] { zys::DecodeBlock(body, kind, false); });
    Guarded([&] { zys::DecodeBlock(body, kind, true); });

    // The body as a record (first byte made valid): encoded, as text and back, it must give
    // itself.
    if (body.size() <= zys::kMaxRecordSize) {
        std::vector<std::uint8_t> record(body.begin(), body.end());
        if (!record.empty()) {
            record[0] = static_cast<std::uint8_t>((record[0] & 0x1F) | kind);
        }
        const std::uint8_t recordKind = record.empty() ? 0 : kind;
        static zys::RemoteDataCodec codec;
        const zys::ByteSpan block = codec.EncodeBlock(record);
        // The same bytes as the encoder always wrote.
        if (!std::ranges::equal(block, blockref::EncodeBlock(record))) {
            std::abort();
        }
        const std::string text = zys::BlockToText(block);
        decoder.Clear();
        for (char c : text) {
            if (c != '\r' && c != '\n') {
                decoder.PutCharacter(c);
            }
        }
        if (!std::ranges::equal(codec.DecodeBlock(decoder.GetBlock(), recordKind, false), record)) {
            std::abort();
        }
    }
    return 0;
}
