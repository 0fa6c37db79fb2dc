// Speed of the LZ codec and the remote data encoding on record-sized inputs.
//
// Every figure is bytes of input per second. Beside the library's packer run two yardsticks
// that write the same stream: the original coder's look-up (three child slots per code and a
// linear search of the dictionary once they are taken) and a plain open-addressing hash
// table. After the table, the program prints the ratios between them from this one run, a
// count of heap allocations made while coding, and "figure" lines that
// scripts/bench-compress.sh compares with ncompress.
//
// --write-inputs=DIR writes the three inputs to DIR/<name>.bin (for the ncompress script).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/lz.h"
#include "bench/codec/alloc_count.h"
#include "bench/codec/lz_reference.h"
#include "engine/remote_data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kRecordSize = 2000;
constexpr unsigned kDictionaryBits = 11;
constexpr unsigned kSlots = 3;

Bytes RandomRecord() {
    std::mt19937 rng(1);
    Bytes data(kRecordSize);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(rng());
    }
    data[0] = 0x10;
    return data;
}

// A context record as a box with ten entries and extended memory gives: head, serial,
// counters, 7-byte entry items, then packed numbers and 32-byte pages behind their packed
// identifiers; the pages hold sparse data.
Bytes ContextRecord() {
    std::mt19937 rng(2);
    Bytes data = {0x1A, 0x03, 0x0A, 0x87, 0xD6, 0x12, 0x00, 0x05, 0x00, 0xFF, 0x03};
    for (std::uint8_t j = 0; j < 10; ++j) {
        const std::uint8_t item[7] = {static_cast<std::uint8_t>(0x10 + j), 0x0A, 0x00, 0x00,
                                      static_cast<std::uint8_t>(j + 1),    0x00, 0x00};
        data.insert(data.end(), item, item + 7);
    }
    zys::PutPackedNumber(data, 0x0102);
    zys::PutPackedNumber(data, 3);
    zys::PutPackedNumber(data, 128);
    for (int area = 0; area < 8; ++area) {
        zys::PutPackedNumber(data, area < 4 ? 16 : 8);
    }
    zys::PutPackedNumber(data, 56);
    for (std::uint32_t page = 0; data.size() < kRecordSize; ++page) {
        zys::PutPackedNumber(data, page * 2 + (page % 4 == 3 ? 1 : 0));
        for (int i = 0; i < 32; ++i) {
            data.push_back(rng() % 5 == 0 ? static_cast<std::uint8_t>(rng() % 64) : 0);
        }
    }
    data.resize(kRecordSize);
    return data;
}

Bytes TextRecord() {
    static const char* const lines[] = {
        "Box 1234567 on port USB: entry 3 programmed, firm code 10, user code 1\r\n",
        "Box 1234567 on port USB: entry 4 data replaced\r\n",
        "Box 7654321 on port USB: counter 5 -> 6\r\n",
    };
    std::string text;
    for (int i = 0; text.size() < kRecordSize; ++i) {
        text += lines[i % 3];
    }
    Bytes data(text.begin(), text.begin() + kRecordSize);
    data[0] = 0x00;
    return data;
}

struct Input {
    const char* name;
    Bytes record;
    Bytes b;  // the record and its CRC: what the encoder packs
};

const std::vector<Input>& Inputs() {
    static const std::vector<Input> inputs = [] {
        std::vector<Input> list;
        for (auto [name, record] :
             {std::pair{"random", RandomRecord()}, std::pair{"context", ContextRecord()},
              std::pair{"text", TextRecord()}}) {
            Bytes b = record;
            const std::uint16_t crc = zys::Crc16Arc(record);
            b.push_back(static_cast<std::uint8_t>(crc));
            b.push_back(static_cast<std::uint8_t>(crc >> 8));
            list.push_back({name, record, b});
        }
        return list;
    }();
    return inputs;
}

template <class Packer>
std::uint64_t PackOnce(Packer& packer, const Bytes& input, Bytes& output) {
    std::uint64_t length = input.size();
    return packer.Pack(output.data(), input.data(), length);
}

// One packer object, packing the same input again and again (each Pack starts afresh).
template <class Packer>
void PackBench(benchmark::State& state, const Input* input, unsigned s) {
    Packer packer(s, kDictionaryBits, kSlots);
    Bytes output(input->b.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(PackOnce(packer, input->b, output));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input->b.size()));
}

// 64 variants of the record (40 bytes changed at random in each), so that neither caches nor
// branch predictors see the same record twice in a row, as they do when one record is coded
// again and again.
std::vector<Bytes> Variants(const Input* input) {
    std::vector<Bytes> variants;
    std::mt19937 rng(9);
    for (int i = 0; i < 64; ++i) {
        Bytes piece = input->b;
        for (int j = 0; j < 40; ++j) {
            piece[rng() % piece.size()] = static_cast<std::uint8_t>(rng());
        }
        variants.push_back(piece);
    }
    return variants;
}

void PackVariedBench(benchmark::State& state, const Input* input, unsigned s) {
    const std::vector<Bytes> variants = Variants(input);
    mvb::LzPackBufVar packer(s, kDictionaryBits, kSlots);
    Bytes output(input->b.size());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PackOnce(packer, variants[i], output));
        i = (i + 1) % variants.size();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input->b.size()));
}

void ExpandVariedBench(benchmark::State& state, const Input* input, unsigned s) {
    std::vector<Bytes> packed;
    mvb::LzPackBufVar packer(s, kDictionaryBits, kSlots);
    for (const Bytes& variant : Variants(input)) {
        Bytes output(variant.size());
        const std::uint64_t size = PackOnce(packer, variant, output);
        if (size != mvb::LzPackBufVar::kNotShorter) {
            output.resize(size);
            packed.push_back(output);
        }
    }
    if (packed.empty()) {
        state.SkipWithError("input does not pack at this width");
        return;
    }
    mvb::LzExpandBufVar expander(s, kDictionaryBits);
    Bytes area(input->b.size() + 1);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            expander.Expand(area.data(), area.size(), packed[i].data(), packed[i].size()));
        i = (i + 1) % packed.size();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input->b.size()));
}

// What the encoder does for a record below 2001 bytes: five fresh packers, S = 4 to 8.
template <class Packer>
void FiveTrialsBench(benchmark::State& state, const Input* input) {
    Bytes output(input->b.size());
    for (auto _ : state) {
        for (unsigned s = 4; s <= 8; ++s) {
            Packer packer(s, kDictionaryBits, kSlots);
            benchmark::DoNotOptimize(PackOnce(packer, input->b, output));
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input->b.size()));
}

void ExpandBench(benchmark::State& state, const Input* input, unsigned s) {
    mvb::LzPackBufVar packer(s, kDictionaryBits, kSlots);
    Bytes packed(input->b.size());
    std::uint64_t length = input->b.size();
    const std::uint64_t size = packer.Pack(packed.data(), input->b.data(), length);
    if (size == mvb::LzPackBufVar::kNotShorter) {
        state.SkipWithError("input does not pack at this width");
        return;
    }
    packed.resize(size);
    mvb::LzExpandBufVar expander(s, kDictionaryBits);
    Bytes output(input->b.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            expander.Expand(output.data(), output.size(), packed.data(), packed.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input->b.size()));
}

// The same bytes as scripts/bench-compress.sh gives ncompress: 512 copies of the record, packed
// piece by piece (each Pack starts a fresh dictionary where the last one filled up), and the
// pieces expanded back.
constexpr int kStreamCopies = 512;

Bytes StreamOf(const Input* input) {
    Bytes stream;
    for (int i = 0; i < kStreamCopies; ++i) {
        stream.insert(stream.end(), input->record.begin(), input->record.end());
    }
    return stream;
}

struct Piece {
    Bytes packed;
    std::uint64_t consumed;
};

// Packs `stream` into pieces of at most 16 KB (Pack zero-fills an output as long as its
// input); a piece that would not come out shorter is kept as it is.
template <class Emit>
void PackStream(mvb::LzPackBufVar& packer, const Bytes& stream, Bytes& output, Emit emit) {
    std::size_t done = 0;
    while (done < stream.size()) {
        std::uint64_t length = std::min<std::uint64_t>(stream.size() - done, 16384);
        const std::uint64_t size = packer.Pack(output.data(), stream.data() + done, length);
        if (size == mvb::LzPackBufVar::kNotShorter) {
            length = std::min<std::uint64_t>(stream.size() - done, 16384);
        }
        emit(size, length);
        done += length;
    }
}

void PackStreamBench(benchmark::State& state, const Input* input, unsigned s) {
    const Bytes stream = StreamOf(input);
    mvb::LzPackBufVar packer(s, kDictionaryBits, kSlots);
    Bytes output(stream.size());
    for (auto _ : state) {
        PackStream(packer, stream, output,
                   [](std::uint64_t size, std::uint64_t) { benchmark::DoNotOptimize(size); });
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void ExpandStreamBench(benchmark::State& state, const Input* input, unsigned s) {
    const Bytes stream = StreamOf(input);
    mvb::LzPackBufVar packer(s, kDictionaryBits, kSlots);
    Bytes output(stream.size());
    std::vector<Piece> pieces;
    PackStream(packer, stream, output, [&](std::uint64_t size, std::uint64_t length) {
        if (size != mvb::LzPackBufVar::kNotShorter) {
            pieces.push_back({Bytes(output.begin(), output.begin() + size), length});
        }
    });
    if (pieces.empty()) {
        state.SkipWithError("input does not pack at this width");
        return;
    }
    std::uint64_t total = 0;
    for (const Piece& piece : pieces) {
        total += piece.consumed;
    }
    mvb::LzExpandBufVar expander(s, kDictionaryBits);
    Bytes area(stream.size() + 1);
    for (auto _ : state) {
        for (const Piece& piece : pieces) {
            benchmark::DoNotOptimize(expander.Expand(area.data(), piece.consumed + 1,
                                                     piece.packed.data(), piece.packed.size()));
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

void EncodeBench(benchmark::State& state, const Input* input) {
    for (auto _ : state) {
        const Bytes block = zys::EncodeBlock(input->record);
        benchmark::DoNotOptimize(zys::BlockToText(block));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input->record.size()));
}

void DecodeBench(benchmark::State& state, const Input* input) {
    const std::string text = zys::BlockToText(zys::EncodeBlock(input->record));
    zys::BlockTextDecoder decoder;
    const std::uint8_t kind = input->record[0] & 0x80;
    for (auto _ : state) {
        decoder.Clear();
        for (char c : text) {
            if (c != '\r' && c != '\n') {
                decoder.PutCharacter(c);
            }
        }
        benchmark::DoNotOptimize(zys::DecodeBlock(decoder.GetBlock(), kind, false));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input->record.size()));
}

// Heap allocations made by Pack and Expand themselves, objects and buffers made beforehand.
std::uint64_t AllocationsWhileCoding() {
    std::uint64_t total = 0;
    for (const Input& input : Inputs()) {
        for (unsigned s = 4; s <= 8; ++s) {
            mvb::LzPackBufVar packer(s, kDictionaryBits, kSlots);
            mvb::LzExpandBufVar expander(s, kDictionaryBits);
            Bytes packed(input.b.size());
            Bytes output(input.b.size() + 1);
            const std::uint64_t before = HeapAllocations();
            std::uint64_t length = input.b.size();
            const std::uint64_t size = packer.Pack(packed.data(), input.b.data(), length);
            if (size != mvb::LzPackBufVar::kNotShorter) {
                expander.Expand(output.data(), output.size(), packed.data(), size);
            }
            total += HeapAllocations() - before;
        }
    }
    return total;
}

// Collects the time per iteration of every run while the console shows the table.
class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                seconds[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
                const auto bytes = run.counters.find("bytes_per_second");
                if (bytes != run.counters.end()) {
                    bytesPerSecond[run.benchmark_name()] = bytes->second.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    std::map<std::string, double> bytesPerSecond;
};

void PrintRatio(const CollectingReporter& r, const std::string& label, const std::string& slow,
                const std::string& fast) {
    const auto a = r.seconds.find(slow);
    const auto b = r.seconds.find(fast);
    if (a != r.seconds.end() && b != r.seconds.end() && b->second > 0) {
        std::printf("ratio %-52s %8.2f\n", label.c_str(), a->second / b->second);
    }
}

bool WriteInputs(const std::string& folder) {
    for (const Input& input : Inputs()) {
        std::ofstream file(folder + "/" + input.name + ".bin", std::ios::binary);
        file.write(reinterpret_cast<const char*>(input.record.data()),
                   static_cast<std::streamsize>(input.record.size()));
        if (!file) {
            std::fprintf(stderr, "cannot write %s/%s.bin\n", folder.c_str(), input.name);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--write-inputs=", 0) == 0) {
            return WriteInputs(arg.substr(15)) ? 0 : 1;
        }
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());

    for (const Input& input : Inputs()) {
        const std::string in = input.name;
        for (unsigned s = 4; s <= 8; ++s) {
            const std::string width = "/S" + std::to_string(s) + "/" + in;
            benchmark::RegisterBenchmark(("pack/library" + width).c_str(),
                                         PackBench<mvb::LzPackBufVar>, &input, s);
            benchmark::RegisterBenchmark(("pack/slots" + width).c_str(),
                                         PackBench<lzref::SlotPacker>, &input, s);
            benchmark::RegisterBenchmark(("pack/hash" + width).c_str(),
                                         PackBench<lzref::HashPacker>, &input, s);
            benchmark::RegisterBenchmark(("expand" + width).c_str(), ExpandBench, &input, s);
            benchmark::RegisterBenchmark(("pack_varied/library" + width).c_str(), PackVariedBench,
                                         &input, s);
            benchmark::RegisterBenchmark(("expand_varied" + width).c_str(), ExpandVariedBench,
                                         &input, s);
        }
        benchmark::RegisterBenchmark(("pack_stream/S8/" + in).c_str(), PackStreamBench, &input, 8u);
        benchmark::RegisterBenchmark(("expand_stream/S8/" + in).c_str(), ExpandStreamBench, &input,
                                     8u);
        benchmark::RegisterBenchmark(("five_trials/library/" + in).c_str(),
                                     FiveTrialsBench<mvb::LzPackBufVar>, &input);
        benchmark::RegisterBenchmark(("five_trials/slots/" + in).c_str(),
                                     FiveTrialsBench<lzref::SlotPacker>, &input);
        benchmark::RegisterBenchmark(("five_trials/hash/" + in).c_str(),
                                     FiveTrialsBench<lzref::HashPacker>, &input);
        benchmark::RegisterBenchmark(("encode_to_text/" + in).c_str(), EncodeBench, &input);
        benchmark::RegisterBenchmark(("decode_from_text/" + in).c_str(), DecodeBench, &input);
    }

    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatios of time per record from this run (above 1: the first is slower)\n");
    for (const Input& input : Inputs()) {
        const std::string in = input.name;
        PrintRatio(reporter, "five trials: library / hash baseline [" + in + "]",
                   "five_trials/library/" + in, "five_trials/hash/" + in);
        PrintRatio(reporter, "five trials: slot reference / library [" + in + "]",
                   "five_trials/slots/" + in, "five_trials/library/" + in);
        for (unsigned s = 4; s <= 8; ++s) {
            const std::string width = "/S" + std::to_string(s) + "/" + in;
            PrintRatio(reporter,
                       "pack S" + std::to_string(s) + ": slot reference / library [" + in + "]",
                       "pack/slots" + width, "pack/library" + width);
        }
    }
    std::printf("\nheap allocations while packing or expanding: %llu\n",
                static_cast<unsigned long long>(AllocationsWhileCoding()));
    for (const auto& [name, bytes] : reporter.bytesPerSecond) {
        std::printf("figure %s %.0f\n", name.c_str(), bytes);
    }
    return 0;
}
