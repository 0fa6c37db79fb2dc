// The library's LZ codec as a file tool that does, per file, the same file work as ncompress's
// compress and uncompress (as strace shows them): stat the input, open it, check that the
// output is missing, create the output (exclusive, mode 0600), read the input in 8 KB reads,
// write the output in one write, close both, give the output the input's times, mode and
// owner, and remove the input. scripts/bench-compress.sh times it against `compress -b 12`
// and `uncompress` on the same record files, so that both sides differ only in the coding.
//
//   bench_codec_files pack FILE...    FILE -> FILE.lz: 0x48 and the packing at S = 8, or 0x00
//                                      and the bytes themselves when packing does not shorten
//   bench_codec_files expand FILE...  FILE.lz -> FILE
//   bench_codec_files copy FILE...    FILE -> FILE.lz: 0x00 and the bytes themselves; the same
//                                      file work with no coding, so that the script can take
//                                      the file work off both sides
//
// One packer (or expander) codes every file, as the library's codec object does record after
// record. Inputs of up to 64 KB.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/lz.h"

namespace {

constexpr std::size_t kMaxInput = 65536;
constexpr std::size_t kReadSize = 8192;
constexpr std::uint8_t kPacked = 0x48;
constexpr std::uint8_t kStored = 0x00;

struct Tool {
    mvb::LzPackBufVar packer{8, 11, 3};
    mvb::LzExpandBufVar expander{8, 11};
    std::unique_ptr<std::uint8_t[]> input = std::make_unique<std::uint8_t[]>(kMaxInput + 1);
    std::unique_ptr<std::uint8_t[]> output = std::make_unique<std::uint8_t[]>(kMaxInput + 1);

    // The coding of `size` bytes of input into output; returns the output size.
    std::size_t Pack(std::size_t size) {
        std::uint64_t length = size;
        const std::uint64_t packed = packer.Pack(output.get() + 1, input.get(), length);
        if (packed == mvb::LzPackBufVar::kNotShorter || length != size) {
            output[0] = kStored;
            std::memcpy(output.get() + 1, input.get(), size);
            return size + 1;
        }
        output[0] = kPacked;
        return packed + 1;
    }
    std::size_t Expand(std::size_t size) {
        if (size == 0) {
            return 0;
        }
        if (input[0] == kStored) {
            std::memcpy(output.get(), input.get() + 1, size - 1);
            return size - 1;
        }
        return expander.Expand(output.get(), kMaxInput, input.get() + 1, size - 1);
    }
};

enum class Mode { kPack, kExpand, kCopy };

bool CodeFile(Tool& tool, Mode mode, const std::string& in) {
    std::string out;
    if (mode != Mode::kExpand) {
        out = in + ".lz";
    } else if (in.size() > 3 && in.compare(in.size() - 3, 3, ".lz") == 0) {
        out = in.substr(0, in.size() - 3);
    } else {
        std::fprintf(stderr, "%s: no .lz suffix\n", in.c_str());
        return false;
    }
    struct stat info {};
    if (stat(in.c_str(), &info) != 0) {
        std::perror(in.c_str());
        return false;
    }
    const int source = open(in.c_str(), O_RDONLY);
    if (source < 0) {
        std::perror(in.c_str());
        return false;
    }
    if (access(out.c_str(), F_OK) == 0) {
        std::fprintf(stderr, "%s exists\n", out.c_str());
        close(source);
        return false;
    }
    const int target = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (target < 0) {
        std::perror(out.c_str());
        close(source);
        return false;
    }
    std::size_t size = 0;
    for (;;) {
        const ssize_t got =
            read(source, tool.input.get() + size, std::min(kReadSize, kMaxInput + 1 - size));
        if (got <= 0) {
            break;
        }
        size += static_cast<std::size_t>(got);
        if (size > kMaxInput) {
            std::fprintf(stderr, "%s: over 64 KB\n", in.c_str());
            close(source);
            close(target);
            return false;
        }
    }
    std::size_t written = 0;
    switch (mode) {
        case Mode::kPack:
            written = tool.Pack(size);
            break;
        case Mode::kExpand:
            written = tool.Expand(size);
            break;
        case Mode::kCopy:
            tool.output[0] = kStored;
            std::memcpy(tool.output.get() + 1, tool.input.get(), size);
            written = size + 1;
            break;
    }
    const bool ok = write(target, tool.output.get(), written) == static_cast<ssize_t>(written);
    close(source);
    close(target);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    utimensat(AT_FDCWD, out.c_str(), times, 0);
    chmod(out.c_str(), info.st_mode & 07777);
    if (chown(out.c_str(), info.st_uid, info.st_gid) != 0) {
        // compress ignores this failure too
    }
    unlink(in.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command != "pack" && command != "expand" && command != "copy") {
        std::fprintf(stderr, "usage: bench_codec_files pack|expand|copy FILE...\n");
        return 2;
    }
    const Mode mode = command == "pack"     ? Mode::kPack
                      : command == "expand" ? Mode::kExpand
                                            : Mode::kCopy;
    Tool tool;
    bool ok = true;
    for (int i = 2; i < argc; ++i) {
        ok = CodeFile(tool, mode, argv[i]) && ok;
    }
    return ok ? 0 : 1;
}
