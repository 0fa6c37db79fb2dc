// Writes the seed corpora of the codec fuzz targets: write_seeds_codec TARGET FOLDER writes a
// few inputs for TARGET into FOLDER (which must exist). Seeds are made with the library's own
// encoder, so that the fuzzers start from streams and blocks that read well.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/lz.h"
#include "engine/remote_data.h"
#include "fuzz/codec/seed_records.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Returns false if the file cannot be opened: the stream is then already failed, the write does
// nothing, and the one check at the end reports it.
bool Write(const std::string& folder, int index, const Bytes& bytes) {
    std::ofstream file(folder + "/seed" + std::to_string(index), std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_seeds_codec TARGET FOLDER\n");
        return 2;
    }
    const std::string target = argv[1];
    const std::string folder = argv[2];
    int index = 0;
    bool ok = true;
    for (const Bytes& record : codecseeds::Records()) {
        const Bytes block = zys::EncodeBlock(record);
        // Bit 7 of the plain record's first byte: 0x87 and 0x91 give 0x80, 0x1A gives 0. The empty
        // record has no first byte to read, hence the test.
        const std::uint8_t kind = record.empty() ? 0 : (record[0] & 0x80);
        if (target == "fuzz_remote_data") {
            const std::string text = zys::BlockToText(block);
            Bytes seed = {kind};
            seed.insert(seed.end(), text.begin(), text.end());
            // Write stands left of && so that it still runs after an earlier failure, which ok
            // keeps.
            ok = Write(folder, index++, seed) && ok;
            Bytes framed = {kind};
            zys::PutFramedBlock(framed, block);
            zys::PutFramedBlock(framed, block);
            ok = Write(folder, index++, framed) && ok;
        } else if (target == "fuzz_lz_expand" && !block.empty() && (block[0] & 0x40) != 0) {
            // Selector byte: symbol width (block[0] & 15) - 1, capacity 22 * 97 bytes.
            Bytes seed = {static_cast<std::uint8_t>(((block[0] & 15) - 1) | (22 << 3))};
            // The block's first byte is left out, as the selector already carries its low bits: a
            // width of 8 gives 7 | 176 = 0xB7.
            seed.insert(seed.end(), block.begin() + 1, block.end());
            ok = Write(folder, index++, seed) && ok;
        }
    }
    if (target == "fuzz_lz_expand") {
        for (unsigned s = 1; s <= 8; ++s) {
            const std::string text = "abcabcabcabcabc box entry box entry box entry";
            Bytes input(text.begin(), text.end());
            Bytes packed(input.size());
            std::uint64_t length = input.size();
            mvb::LzPackBufVar packer(s, 11, 3);
            const std::uint64_t size = packer.Pack(packed.data(), input.data(), length);
            // A text that does not shrink at this width gives no seed and uses up no index.
            if (size != mvb::LzPackBufVar::kNotShorter) {
                packed.resize(size);
                // Put in front only after the resize, since size counts the packed bytes alone.
                // Width 3 gives 2 | 8 = 10; a capacity of 1 * 97 bytes holds the 45-byte text.
                packed.insert(packed.begin(), static_cast<std::uint8_t>((s - 1) | (1 << 3)));
                ok = Write(folder, index++, packed) && ok;
            }
        }
    }
    if (!ok) {
        std::fprintf(stderr, "write_seeds_codec: cannot write into %s\n", folder.c_str());
        return 1;
    }
    // An unknown TARGET also ends here, with nothing written.
    return 0;
}
