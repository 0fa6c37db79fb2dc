// The create-context and execute-update flows (engine/rmt_pgm.h) on n simulated boxes, n = 1,
// 10, 100 and 1000, on the in-memory simulator. Reported per box (the per_box counter, in
// seconds): a flow whose cost per box grows with n does work per box that depends on the
// others.
//
// Two layouts: boxes spread over ports of 10 (as machines carry them), and all boxes on one
// port (the flows list a box's port anew for every box, so a port of n boxes costs n listings
// of n serials).
//
// The change descriptions the update prints go to a null stream while the flows run.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "engine/remote_update.h"
#include "engine/rmt_pgm.h"
#include "runtime/runtime.h"
#include "runtime/sim/simulator.h"
#include "runtime/sim/state.h"

namespace {

constexpr std::uint16_t kMask = 4;

class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// n boxes of type 3 on ports of `per_port` boxes, each with an entry of its own and a user
// data entry (entry 2) that the update rewrites.
struct Boxes {
    Boxes(int n, int per_port) {
        zyrt::sim::SimState state;
        for (int i = 0; i < n; ++i) {
            if (i % per_port == 0) {
                zyrt::sim::SimPort port;
                port.name = "P" + std::to_string(i / per_port);
                port.number = static_cast<std::uint32_t>(10 + i / per_port);
                state.ports.push_back(port);
            }
            zyrt::sim::SimBox box;
            box.serial = 5000000 + static_cast<std::uint32_t>(i);
            box.mask = kMask;
            box.version = 3;
            box.programCount = 5;
            zyrt::sim::SimEntry master;
            master.ctrl = 0x200;
            master.firmCode = 10;
            zyrt::sim::SimEntry entry;
            entry.ctrl = 0x101;
            entry.firmCode = 10;
            entry.userCode = static_cast<std::uint32_t>(i);
            zyrt::sim::SimEntry data;
            data.ctrl = 0x302;
            box.entries = {master, entry, data};
            state.ports.back().boxes.push_back(box);

            ZYBSERIAL serial{};
            serial.ulSerial = box.serial;
            serial.usMask = kMask;
            serials.push_back(serial);
            port_names.push_back(state.ports.back().name);
        }
        for (const std::string& name : port_names) {
            ports.push_back(name.c_str());
        }
        simulator = std::make_unique<zyrt::sim::Simulator>(state);
    }
    std::vector<ZYBSERIAL> serials;
    std::vector<std::string> port_names;
    std::vector<const char*> ports;
    std::unique_ptr<zyrt::sim::Simulator> simulator;
};

// An update file with one section per box: replace the data of entry 2 (which leaves a
// type-3 box's counter as it is, so the same file applies again and again).
class UpdateFile : public zys::RemoteUpdate {
  public:
    void Write(const std::string& path, const std::vector<ZYBSERIAL>& serials) {
        Open(kModeFile, zys::Text(), path.c_str(), nullptr);
        PrepareRecords(static_cast<std::int32_t>(serials.size()));
        for (std::size_t i = 0; i < serials.size(); ++i) {
            std::vector<std::uint8_t> section = {0x80, static_cast<std::uint8_t>(kMask)};
            for (int b = 0; b < 4; ++b) {
                section.push_back(static_cast<std::uint8_t>(serials[i].ulSerial >> (8 * b)));
            }
            section.insert(section.end(), {5, 0, 0x72, 1, 2, 3, 4, 5});
            RecordSlot(static_cast<std::int32_t>(i)) = section;
        }
        SetRecordCount(static_cast<std::int32_t>(serials.size()));
        SetHeaderPending();
        for (std::int32_t i = 0; i < GetRecordCount(); ++i) {
            WriteRecord(i, zys::Text("; section"), false);
        }
        Close();
    }
};

std::string Folder() {
    static const std::string folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mavukey-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        return pattern;
    }();
    return folder;
}

int PerPort(const benchmark::State& state) {
    return state.range(1) == 0 ? static_cast<int>(state.range(0)) : 10;
}

void CreateContext(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Boxes boxes(n, PerPort(state));
    zyrt::ScopedBinding binding(*boxes.simulator);
    const std::string file = Folder() + "/context.rtc";
    for (auto _ : state) {
        const std::int32_t r =
            zys::RunCreateContext(file.c_str(), 0, boxes.serials.data(), boxes.ports.data(), n);
        if (r <= 0) {
            state.SkipWithError(zys::GetRmtPgmErrorText().c_str());
            break;
        }
    }
    state.counters["per_box"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void ExecuteUpdate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Boxes boxes(n, PerPort(state));
    zyrt::ScopedBinding binding(*boxes.simulator);
    const std::string file = Folder() + "/update.rtu";
    UpdateFile().Write(file, boxes.serials);
    NullBuffer null;
    std::streambuf* const saved = std::cout.rdbuf(&null);
    for (auto _ : state) {
        const std::int32_t r =
            zys::RunExecuteUpdate(file.c_str(), boxes.serials.data(), boxes.ports.data(), n);
        if (r != n) {
            std::cout.rdbuf(saved);
            state.SkipWithError(zys::GetRmtPgmErrorText().c_str());
            break;
        }
    }
    std::cout.rdbuf(saved);
    state.counters["per_box"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// Arguments: number of boxes; 1 for ports of 10, 0 for a single port.
void Counts(benchmark::internal::Benchmark* b) {
    for (int layout : {1, 0}) {
        for (int n : {1, 10, 100, 1000}) {
            b->Args({n, layout});
        }
    }
    b->ArgNames({"boxes", "ports_of_10"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(CreateContext)->Apply(Counts);
BENCHMARK(ExecuteUpdate)->Apply(Counts);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder());
    return 0;
}
