// Speed of the LZ codec and the remote data encoding over many different records.
//
// Inputs: three kinds of 2000-byte records (random bytes, box context records, report text),
// kRecords different records of each kind. Every measurement codes the records of a kind in
// turn: coding one record again and again lets caches and branch predictors learn it, which
// flatters a figure by up to 2x.
//
//   bench_codec [benchmark options]
//       Google Benchmark table, bytes of record per second: the library's packer beside two
//       yardsticks that write the same stream (the original coder's look-up, three child slots
//       per code and a linear search once they are taken; a plain open-addressing hash
//       table), the expander, five trial packings, EncodeBlock, DecodeBlock and the text form.
//       Then ratios between them from this one run.
//   bench_codec --ratios[=ROUNDS]
//       The ratios the codec is held to, each the median of ROUNDS rounds (default 41) in
//       which both sides code the same records one after the other, in alternating order:
//       EncodeBlock against the five trial packings alone (five packers made beforehand),
//       DecodeBlock against the expansion alone (an expander made beforehand), and the heap
//       allocations per record while encoding and decoding. Lines: "ratio NAME VALUE GOAL"
//       and "allocations NAME VALUE GOAL".
//   bench_codec --write-records=DIR[,COUNT]
//       Writes COUNT records of each kind (default kRecords) as DIR/<kind>/<i>, for
//       scripts/bench-compress.sh.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/lz.h"
#include "bench/codec/alloc_count.h"
#include "bench/codec/lz_reference.h"
#include "engine/remote_data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The CRC adds two bytes to this, so the packers read 2002 bytes and their output buffers are
// sized kRecordSize + 2.
constexpr std::size_t kRecordSize = 2000;
constexpr std::size_t kRecords = 256;
// The expanders are made with the same dictionary bits as the packers; change the value for both
// sides together.
constexpr unsigned kDictionaryBits = 11;
constexpr unsigned kSlots = 3;
constexpr std::size_t kExpansionArea = 65536;

// Keeps the low eight bits of one generator output per byte.
Bytes RandomRecord(std::mt19937& rng) {
    Bytes data(kRecordSize);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(rng());
    }
    // A fixed first byte keeps bit 6 (0x40) clear, as the block encoder requires, and bit 7 clear,
    // which Inputs() reads as the kind bit.
    data[0] = 0x10;
    return data;
}

// A context record as a box with ten entries and extended memory gives: head, serial,
// counters, 7-byte entry items, then packed numbers and 32-byte pages behind their packed
// identifiers; the pages hold sparse data.
Bytes ContextRecord(std::mt19937& rng) {
    // Values in a braced list are evaluated from left to right, so the three random bytes are
    // drawn in a fixed order and the same seed gives the same record.
    Bytes data = {0x1A,
                  0x03,
                  0x0A,
                  static_cast<std::uint8_t>(rng()),
                  static_cast<std::uint8_t>(rng()),
                  0x12,
                  0x00,
                  static_cast<std::uint8_t>(rng() % 16),
                  0x00,
                  0xFF,
                  0x03};
    // Ten items of 7 bytes after the 11 bytes above bring the record to 81 bytes. The first byte
    // of the items runs from 0x10 to 0x19, so no two items are alike.
    for (std::uint8_t j = 0; j < 10; ++j) {
        const std::uint8_t item[7] = {static_cast<std::uint8_t>(0x10 + j),
                                      static_cast<std::uint8_t>(rng() % 16),
                                      0x00,
                                      0x00,
                                      static_cast<std::uint8_t>(rng() % 200),
                                      0x00,
                                      0x00};
        data.insert(data.end(), item, item + 7);
    }
    zys::PutPackedNumber(data, 0x0102);
    zys::PutPackedNumber(data, 3);
    zys::PutPackedNumber(data, 128);
    for (int area = 0; area < 8; ++area) {
        zys::PutPackedNumber(data, area < 4 ? 16 : 8);
    }
    zys::PutPackedNumber(data, 56);
    // Whole pages are appended until the record is long enough. Identifiers rise mostly in steps
    // of two, with every fourth page one higher: pages 0 to 4 get 0, 2, 4, 7 and 8.
    for (std::uint32_t page = 0; data.size() < kRecordSize; ++page) {
        zys::PutPackedNumber(data, page * 2 + (page % 4 == 3 ? 1 : 0));
        for (int i = 0; i < 32; ++i) {
            // About one byte in five gets a value from 0 to 63 and the others are zero, which
            // gives the packers long runs of zeros to work on.
            data.push_back(rng() % 5 == 0 ? static_cast<std::uint8_t>(rng() % 64) : 0);
        }
    }
    // The last page usually runs past the end, so the record is cut to its exact size.
    data.resize(kRecordSize);
    return data;
}

// Report lines about boxes, entries and counters, with numbers that change from line to line.
Bytes TextRecord(std::mt19937& rng) {
    std::string text;
    char line[96];
    // Lines are added until there are at least kRecordSize characters; the copy below takes
    // exactly that many, so the last line may be cut in the middle.
    while (text.size() < kRecordSize) {
        // Ranges from 1000000 to 9999999, so the number has seven digits in all lines.
        const unsigned box = 1000000 + static_cast<unsigned>(rng() % 9000000);
        switch (rng() % 3) {
            case 0:
                std::snprintf(line, sizeof line,
                              "Box %u on port USB: entry %u programmed, firm code %u, user code "
                              "%u\r\n",
                              box, static_cast<unsigned>(rng() % 16),
                              static_cast<unsigned>(rng() % 100), static_cast<unsigned>(rng() % 8));
                break;
            case 1:
                std::snprintf(line, sizeof line, "Box %u on port USB: entry %u data replaced\r\n",
                              box, static_cast<unsigned>(rng() % 16));
                break;
            default: {
                const unsigned counter = static_cast<unsigned>(rng() % 1000);
                std::snprintf(line, sizeof line, "Box %u on port USB: counter %u -> %u\r\n", box,
                              counter, counter + 1);
                break;
            }
        }
        text += line;
    }
    Bytes data(text.begin(), text.begin() + kRecordSize);
    // The text starts with 'B' (0x42), which has bit 6 set and would be refused by the encoder, so
    // the first byte is overwritten.
    data[0] = 0x00;
    return data;
}

// Appends the CRC low byte first, the order in which the encoder frames a record: a CRC of 0x1234
// is added as 0x34, 0x12.
Bytes WithCrc(const Bytes& record) {
    Bytes b = record;
    const std::uint16_t crc = zys::Crc16Arc(record);
    b.push_back(static_cast<std::uint8_t>(crc));
    b.push_back(static_cast<std::uint8_t>(crc >> 8));
    return b;
}

// The three vectors run in parallel: index i is the same record in plain form, with its CRC and
// encoded.
struct Input {
    const char* name;
    std::uint8_t kind;           // kind bit of the records
    std::vector<Bytes> records;  // all different
    std::vector<Bytes> b;        // each record and its CRC: what the encoder packs
    std::vector<Bytes> blocks;   // EncodeBlock of each record
};

// The generator is seeded with the first letter of the name, so the kinds get different sequences
// and a kind gets the same one on every call. A smaller count therefore yields the first records
// of a larger one. Two kinds whose names share a first letter would share a seed. A name other
// than "random" or "context" gives text records.
std::vector<Bytes> MakeRecords(const char* name, std::size_t count) {
    std::mt19937 rng(name[0]);
    std::vector<Bytes> records;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string kind = name;
        records.push_back(kind == "random"    ? RandomRecord(rng)
                          : kind == "context" ? ContextRecord(rng)
                                              : TextRecord(rng));
    }
    return records;
}

constexpr const char* kKinds[] = {"random", "context", "text"};

// Built on the first call and kept until the program ends. The registered benchmarks hold pointers
// to the elements, so the list must not change or move after it is returned.
const std::vector<Input>& Inputs() {
    static const std::vector<Input> inputs = [] {
        std::vector<Input> list;
        zys::RemoteDataCodec codec;
        for (const char* name : kKinds) {
            Input input{name, 0, MakeRecords(name, kRecords), {}, {}};
            // The generators give the records of a kind the same first byte (0x10, 0x1A or 0x00),
            // so the first record speaks for all of them.
            input.kind = input.records[0][0] & 0x80;
            for (const Bytes& record : input.records) {
                input.b.push_back(WithCrc(record));
                const zys::ByteSpan block = codec.EncodeBlock(record);
                // Copies the block out of the returned span before the codec is used for the next
                // record.
                input.blocks.emplace_back(block.begin(), block.end());
            }
            list.push_back(std::move(input));
        }
        return list;
    }();
    return inputs;
}

// One call path for the library's packer and the reference packers, so they are timed alike. Pack
// may alter the length it is given, which is why each call starts from a new variable. The result
// can be the "not shorter" value instead of a size, and the timing loops don't tell the two apart.
template <class Packer>
std::uint64_t PackOnce(Packer& packer, const Bytes& input, Bytes& output) {
    std::uint64_t length = input.size();
    return packer.Pack(output.data(), input.data(), length);
}

// The packings of a kind's records at one width (the records that pack at all).
std::vector<Bytes> PackedAt(const Input& input, unsigned s) {
    std::vector<Bytes> packed;
    mvb::LzPackBufVar packer(s, kDictionaryBits, kSlots);
    Bytes output(kRecordSize + 2);
    for (const Bytes& b : input.b) {
        const std::uint64_t size = PackOnce(packer, b, output);
        // Records that don't get shorter are left out, so the result may be empty and its indexes
        // need not match those of input.b.
        if (size != mvb::LzPackBufVar::kNotShorter) {
            packed.emplace_back(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(size));
        }
    }
    return packed;
}

// ---------------------------------------------------------------------------------------------
// Google Benchmark table: each iteration codes the next record of the kind.

template <class Packer>
void PackBench(benchmark::State& state, const Input* input, unsigned s) {
    // Made once, outside the timed loop, so the figures cover packing but not the construction of
    // the packer.
    Packer packer(s, kDictionaryBits, kSlots);
    Bytes output(kRecordSize + 2);
    std::size_t i = 0;
    for (auto _ : state) {
        // DoNotOptimize keeps the compiler from dropping a result nobody uses, and ClobberMemory
        // makes it treat the bytes written to output as needed.
        benchmark::DoNotOptimize(PackOnce(packer, input->b[i], output));
        i = (i + 1) % input->b.size();
        benchmark::ClobberMemory();
    }
    // Counts the record and its CRC, 2002 bytes, because that is what was packed.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kRecordSize + 2)));
}

void ExpandBench(benchmark::State& state, const Input* input, unsigned s) {
    const std::vector<Bytes> packed = PackedAt(*input, s);
    // Returning here also keeps the loop below from indexing an empty list and taking a remainder
    // by zero. The collecting reporter leaves out runs marked with an error.
    if (packed.empty()) {
        state.SkipWithError("the records do not pack at this width");
        return;
    }
    mvb::LzExpandBufVar expander(s, kDictionaryBits);
    Bytes area(kExpansionArea);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            expander.Expand(area.data(), area.size(), packed[i].data(), packed[i].size()));
        i = (i + 1) % packed.size();
        benchmark::ClobberMemory();
    }
    // Speed is given in expanded bytes, not packed ones, so widths that pack differently well can
    // be compared.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kRecordSize + 2)));
}

// The packings EncodeBlock tries per record: S = 4 to 8, on packers made beforehand.
template <class Packer>
void FiveTrialsBench(benchmark::State& state, const Input* input) {
    std::array<std::unique_ptr<Packer>, 5> packers;
    // Width S sits at index S - 4, so S = 4 is at 0 and S = 8 at 4.
    for (unsigned s = 4; s <= 8; ++s) {
        packers[s - 4] = std::make_unique<Packer>(s, kDictionaryBits, kSlots);
    }
    Bytes output(kRecordSize + 2);
    std::size_t i = 0;
    for (auto _ : state) {
        for (auto& packer : packers) {
            benchmark::DoNotOptimize(PackOnce(*packer, input->b[i], output));
        }
        i = (i + 1) % input->b.size();
        benchmark::ClobberMemory();
    }
    // A record counts once although it is packed five times, and without its CRC, so the figure
    // can be set beside that of EncodeBlock.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordSize));
}

// One codec serves all iterations, so work areas it keeps from record to record are reused. The
// time covers the whole encoding from the plain record, including the CRC that the packing
// benchmarks find already appended.
void EncodeBlockBench(benchmark::State& state, const Input* input) {
    zys::RemoteDataCodec codec;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(codec.EncodeBlock(input->records[i]).size());
        i = (i + 1) % input->records.size();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordSize));
}

// Runs over all blocks of the kind, including those the encoder stored unpacked, so the mix of the
// two affects the figure.
void DecodeBlockBench(benchmark::State& state, const Input* input) {
    zys::RemoteDataCodec codec;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(codec.DecodeBlock(input->blocks[i], input->kind, false).size());
        i = (i + 1) % input->blocks.size();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordSize));
}

void EncodeToTextBench(benchmark::State& state, const Input* input) {
    zys::RemoteDataCodec codec;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zys::BlockToText(codec.EncodeBlock(input->records[i])));
        i = (i + 1) % input->records.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordSize));
}

// The texts are prepared before the timed loop. An iteration covers feeding the characters one by
// one and decoding the block they form.
void DecodeFromTextBench(benchmark::State& state, const Input* input) {
    std::vector<std::string> texts;
    for (const Bytes& block : input->blocks) {
        texts.push_back(zys::BlockToText(block));
    }
    zys::BlockTextDecoder decoder;
    zys::RemoteDataCodec codec;
    std::size_t i = 0;
    for (auto _ : state) {
        // The decoder is reused, so the characters of the previous text must be cleared first or
        // they would run into this one.
        decoder.Clear();
        for (char c : texts[i]) {
            // Line breaks only lay out the text and carry no block data, so they are dropped
            // before the decoder sees them.
            if (c != '\r' && c != '\n') {
                decoder.PutCharacter(c);
            }
        }
        benchmark::DoNotOptimize(codec.DecodeBlock(decoder.GetBlock(), input->kind, false).size());
        i = (i + 1) % texts.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecordSize));
}

// Collects the time per iteration of every run while the console shows the table.
class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the library also reports aggregates such as mean and median; these
            // are skipped, as are failed runs. If several runs share a name, the last one stays.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // The accumulated time covers all iterations of the run, so it is divided by their
                // number to give seconds per iteration.
                seconds[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        // Still needed for the table itself, because this reporter takes the place of the default
        // console one.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

// Prints nothing when either run is absent, as happens when a filter leaves it out or it ended
// with an error. Times of 30 and 20 microseconds print 1.50.
void PrintRatio(const CollectingReporter& r, const std::string& label, const std::string& slow,
                const std::string& fast) {
    const auto a = r.seconds.find(slow);
    const auto b = r.seconds.find(fast);
    if (a != r.seconds.end() && b != r.seconds.end() && b->second > 0) {
        std::printf("ratio %-56s %8.2f\n", label.c_str(), a->second / b->second);
    }
}

int RunTable(int argc, char** argv) {
    for (const Input& input : Inputs()) {
        const std::string in = input.name;
        for (unsigned s = 4; s <= 8; ++s) {
            // Yields names such as "pack/library/S4/random". The ratios below look the runs up by
            // the same strings, so a name changed here must be changed there too, or its ratio
            // silently disappears.
            const std::string width = "/S" + std::to_string(s) + "/" + in;
            benchmark::RegisterBenchmark(("pack/library" + width).c_str(),
                                         PackBench<mvb::LzPackBufVar>, &input, s);
            benchmark::RegisterBenchmark(("pack/slots" + width).c_str(),
                                         PackBench<lzref::SlotPacker>, &input, s);
            benchmark::RegisterBenchmark(("pack/hash" + width).c_str(),
                                         PackBench<lzref::HashPacker>, &input, s);
            benchmark::RegisterBenchmark(("expand" + width).c_str(), ExpandBench, &input, s);
        }
        benchmark::RegisterBenchmark(("five_trials/library/" + in).c_str(),
                                     FiveTrialsBench<mvb::LzPackBufVar>, &input);
        benchmark::RegisterBenchmark(("five_trials/slots/" + in).c_str(),
                                     FiveTrialsBench<lzref::SlotPacker>, &input);
        benchmark::RegisterBenchmark(("five_trials/hash/" + in).c_str(),
                                     FiveTrialsBench<lzref::HashPacker>, &input);
        benchmark::RegisterBenchmark(("encode_block/" + in).c_str(), EncodeBlockBench, &input);
        benchmark::RegisterBenchmark(("decode_block/" + in).c_str(), DecodeBlockBench, &input);
        benchmark::RegisterBenchmark(("encode_to_text/" + in).c_str(), EncodeToTextBench, &input);
        benchmark::RegisterBenchmark(("decode_from_text/" + in).c_str(), DecodeFromTextBench,
                                     &input);
    }
    // Initialize removes the options it knows from argv, so whatever remains is unknown and ends
    // the program before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nRatios of time per record from this run (above 1: the first is slower)\n");
    for (const Input& input : Inputs()) {
        const std::string in = input.name;
        PrintRatio(reporter, "EncodeBlock / five trial packings [" + in + "]", "encode_block/" + in,
                   "five_trials/library/" + in);
        // Here the library is on top, so a value above 1 means it is slower than the hash table.
        // In the slot ratios it is below the line, and a value above 1 means it is faster.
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
    std::printf("(bench_codec --ratios gives the interleaved ratios the codec is held to)\n");
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Interleaved ratios

template <class Work>
double SecondsOf(Work& work) {
    // The steady clock is used because adjusting the system time doesn't move it.
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Median over `rounds` of time(a) / time(b), a and b run one after the other in each round,
// in alternating order.
template <class A, class B>
double MedianRatio(int rounds, A a, B b) {
    a();  // the first pass makes what either side makes on first use
    b();
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double ta = 0;
        double tb = 0;
        // Swapping the order evens out what the first side leaves in the caches for the second.
        if (round % 2 == 0) {
            ta = SecondsOf(a);
            tb = SecondsOf(b);
        } else {
            tb = SecondsOf(b);
            ta = SecondsOf(a);
        }
        // Dividing within a round lets a slowdown that covers both sides largely cancel out, which
        // dividing two total times would not do as well.
        ratios.push_back(ta / tb);
    }
    std::sort(ratios.begin(), ratios.end());
    // With 41 rounds this is index 20, the middle value. With an even number it is the upper of
    // the two middle ones, index 2 of 4. It needs at least one round, which main ensures.
    return ratios[ratios.size() / 2];
}

// Takes the difference of a program-wide counter, so the work must have run once before if
// allocations on first use are not to count. 512 allocations over 256 records give 2.
template <class Work>
double AllocationsPerRecord(Work& work, std::size_t records) {
    const std::uint64_t before = HeapAllocations();
    work();
    return static_cast<double>(HeapAllocations() - before) / static_cast<double>(records);
}

// Goals are only printed beside the values; a missed goal doesn't change the return value.
int RunRatios(int rounds) {
    std::printf(
        "Codec ratios: median of %d interleaved rounds over %zu different %zu-byte "
        "records per kind\n",
        rounds, kRecords, kRecordSize);
    for (const Input& input : Inputs()) {
        const std::string in = input.name;

        zys::RemoteDataCodec codec;
        // Gathers all results so that no work can be optimised away. Only its being used matters,
        // so adding a "not shorter" value or wrapping around does no harm.
        std::size_t sink = 0;
        // Captures by reference, so the copy that MedianRatio takes works on this same codec and
        // leaves it warmed up for the allocation count that follows.
        auto encode = [&] {
            for (const Bytes& record : input.records) {
                sink += codec.EncodeBlock(record).size();
            }
        };
        std::array<std::unique_ptr<mvb::LzPackBufVar>, 5> packers;
        for (unsigned s = 4; s <= 8; ++s) {
            packers[s - 4] = std::make_unique<mvb::LzPackBufVar>(s, kDictionaryBits, kSlots);
        }
        Bytes output(kRecordSize + 2);
        // Packs records whose CRC is already appended, so the ratio charges EncodeBlock with the
        // CRC, the choice of the best packing and the copying around it.
        auto fiveTrials = [&] {
            for (const Bytes& b : input.b) {
                for (auto& packer : packers) {
                    sink += PackOnce(*packer, b, output);
                }
            }
        };
        std::printf("ratio EncodeBlock/five_trial_packings/%s %.3f <=1.15\n", in.c_str(),
                    MedianRatio(rounds, encode, fiveTrials));
        std::printf("allocations heap_allocations_per_record/EncodeBlock/%s %.3f 0\n", in.c_str(),
                    AllocationsPerRecord(encode, input.records.size()));

        // Decoding against expanding the same packed blocks (records stored unpacked have
        // nothing to expand).
        std::vector<const Bytes*> packed;
        for (const Bytes& block : input.blocks) {
            // Bit 6 of the first byte marks a packed block, and the low four bits hold its width:
            // 0x46 is packed with S = 6.
            if ((block[0] & 0x40) != 0) {
                packed.push_back(&block);
            }
        }
        auto decode = [&] {
            for (const Bytes* block : packed) {
                sink += codec.DecodeBlock(*block, input.kind, false).size();
            }
        };
        // With too few packed blocks the ratio would rest on a small sample. Of 256 records, 127
        // packed ones give n/a and 128 are measured.
        if (packed.size() < input.blocks.size() / 2) {
            std::printf("ratio DecodeBlock/expansion/%s n/a <=1.15 (%zu of %zu records pack)\n",
                        in.c_str(), packed.size(), input.blocks.size());
        } else {
            std::array<std::unique_ptr<mvb::LzExpandBufVar>, 8> expanders;
            for (unsigned s = 1; s <= 8; ++s) {
                expanders[s - 1] = std::make_unique<mvb::LzExpandBufVar>(s, kDictionaryBits);
            }
            const auto area = std::make_unique_for_overwrite<std::uint8_t[]>(kExpansionArea);
            auto expand = [&] {
                for (const Bytes* block : packed) {
                    // Picks the expander for the block's own width: 0x46 & 15 is 6, which is index
                    // 5. The packed stream starts after that first byte, hence the + 1 and - 1.
                    sink += expanders[((*block)[0] & 15) - 1]->Expand(
                        area.get(), kExpansionArea, block->data() + 1, block->size() - 1);
                }
            };
            std::printf("ratio DecodeBlock/expansion/%s %.3f <=1.15\n", in.c_str(),
                        MedianRatio(rounds, decode, expand));
        }
        // Unlike decode, this includes the blocks stored unpacked, so the allocation count covers
        // both forms.
        auto decodeAll = [&] {
            for (const Bytes& block : input.blocks) {
                sink += codec.DecodeBlock(block, input.kind, false).size();
            }
        };
        // A pass before counting, so that what the codec allocates on first use isn't included. It
        // matters most when the ratio above was n/a and nothing has been decoded with this codec
        // yet.
        decodeAll();
        std::printf("allocations heap_allocations_per_record/DecodeBlock/%s %.3f 0\n", in.c_str(),
                    AllocationsPerRecord(decodeAll, input.blocks.size()));
        benchmark::DoNotOptimize(sink);
    }
    return 0;
}

// Splits at the first comma, so the folder name can't contain one: "out,64" writes 64 records of
// each kind below out. A count that isn't a number reads as 0, which makes the folders but no
// files.
int WriteRecords(const std::string& option) {
    std::string folder = option;
    std::size_t count = kRecords;
    if (const std::size_t comma = option.find(','); comma != std::string::npos) {
        folder = option.substr(0, comma);
        count = std::strtoul(option.c_str() + comma + 1, nullptr, 10);
    }
    for (const char* name : kKinds) {
        const std::filesystem::path dir = std::filesystem::path(folder) / name;
        std::filesystem::create_directories(dir);
        const std::vector<Bytes> records = MakeRecords(name, count);
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Binary mode keeps bytes equal to a line feed from being translated on platforms that
            // do so.
            std::ofstream file(dir / std::to_string(i), std::ios::binary);
            file.write(reinterpret_cast<const char*>(records[i].data()),
                       static_cast<std::streamsize>(records[i].size()));
            // One test covers both steps: a file that failed to open leaves the stream in a failed
            // state, and the write then does nothing.
            if (!file) {
                std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
                return 1;
            }
        }
    }
    return 0;
}

}  // namespace

// The first of the program's own options decides the mode and the other arguments are ignored.
// Without one, all arguments go to Google Benchmark.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--write-records=", 0) == 0) {
            return WriteRecords(arg.substr(16));
        }
        if (arg == "--ratios" || arg.rfind("--ratios=", 0) == 0) {
            // The prefix "--ratios=" has 9 characters, so a longer argument carries a number. A
            // missing, zero, negative or unreadable one ends up as 41.
            const int rounds = arg.size() > 9 ? std::atoi(arg.c_str() + 9) : 41;
            return RunRatios(rounds > 0 ? rounds : 41);
        }
    }
    return RunTable(argc, argv);
}
