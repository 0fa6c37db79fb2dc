// The create-context and execute-update flows (engine/rmt_pgm.h) on n simulated boxes, n = 1,
// 10, 100, 1000 (and 5000 on ports of 10), on the in-memory simulator. Reported per box (the
// per_box counter, in seconds): a flow whose cost per box grows with n does work per box that
// depends on the others.
//
// Two layouts: boxes spread over ports of 10 (as machines carry them), and all boxes on one
// port (the flows list a box's port anew for every box, so a port of n boxes costs n listings
// of n serials: that layout grows by design).
//
// After the benchmarks (or alone, with --ratios_only) the binary prints the per-box ratios
// between a large and a small count, each with its goal. Both sides of a ratio are measured in
// the same process in interleaved rounds (small, large, then large, small, ...), and the
// median of the rounds' ratios is reported, so that a change in the machine's load between
// the two sides does not pass for a cost of the flow. --ratio_rounds=N sets the rounds
// (default 15); --no_ratios leaves the ratios out. A missed goal reads "MISSED".
//
// The change descriptions the update prints go to a null stream while the flows run.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "bench/fleet.h"
#include "engine/remote_update.h"
#include "engine/rmt_pgm.h"
#include "runtime/runtime.h"
#include "runtime/sim/simulator.h"
#include "runtime/sim/state.h"

namespace {

using benchfleet::kMask;
using benchfleet::NullBuffer;
using benchfleet::UpdateFile;

std::string Folder() {
    return benchfleet::Folder("mavukey-bench-");
}

// The fleet and its in-memory simulator.
struct Boxes {
    Boxes(int n, int per_port)
        : fleet(n, per_port),
          serials(fleet.serials),
          ports(fleet.ports),
          simulator(std::make_unique<zyrt::sim::Simulator>(fleet.state)) {}
    benchfleet::Fleet fleet;
    std::vector<ZYBSERIAL>& serials;
    std::vector<const char*>& ports;
    std::unique_ptr<zyrt::sim::Simulator> simulator;
};

enum class Flow { kCreateContext, kExecuteUpdate };

// One flow on n boxes, ready to run again and again: the boxes, their simulator and, for the
// update, its file (one section per box).
class FlowRun {
  public:
    FlowRun(Flow flow, int n, int per_port) : flow_(flow), n_(n), boxes_(n, per_port) {
        const std::string name = std::to_string(n) + "-" + std::to_string(per_port);
        if (flow == Flow::kCreateContext) {
            file_ = Folder() + "/context-" + name + ".rtc";
        } else {
            file_ = Folder() + "/update-" + name + ".rtu";
            UpdateFile().Write(file_, boxes_.serials);
        }
    }

    int BoxCount() const { return n_; }

    // Runs the flow once on the simulator of these boxes; false (with the engine's last
    // error in `error`) when it failed.
    bool Run(std::string& error) {
        zyrt::ScopedBinding binding(*boxes_.simulator);
        NullBuffer null;
        std::streambuf* const saved = std::cout.rdbuf(&null);
        bool ok = false;
        if (flow_ == Flow::kCreateContext) {
            ok = zys::RunCreateContext(file_.c_str(), 0, boxes_.serials.data(), boxes_.ports.data(),
                                       n_) > 0;
        } else {
            ok = zys::RunExecuteUpdate(file_.c_str(), boxes_.serials.data(), boxes_.ports.data(),
                                       n_) == n_;
        }
        std::cout.rdbuf(saved);
        if (!ok) {
            error = zys::GetRmtPgmErrorText();
        }
        return ok;
    }

  private:
    Flow flow_;
    int n_;
    ::Boxes boxes_;
    std::string file_;
};

int PerPort(const benchmark::State& state) {
    return state.range(1) == 0 ? static_cast<int>(state.range(0)) : 10;
}

void RunFlow(benchmark::State& state, Flow flow) {
    FlowRun run(flow, static_cast<int>(state.range(0)), PerPort(state));
    std::string error;
    for (auto _ : state) {
        if (!run.Run(error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.counters["per_box"] = benchmark::Counter(
        static_cast<double>(run.BoxCount()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void CreateContext(benchmark::State& state) {
    RunFlow(state, Flow::kCreateContext);
}

void ExecuteUpdate(benchmark::State& state) {
    RunFlow(state, Flow::kExecuteUpdate);
}

// Arguments: number of boxes; 1 for ports of 10, 0 for a single port (which grows by design
// and is left at 1000 boxes).
void Counts(benchmark::internal::Benchmark* b) {
    for (int layout : {1, 0}) {
        for (int n : {1, 10, 100, 1000, 5000}) {
            if (layout == 1 || n <= 1000) {
                b->Args({n, layout});
            }
        }
    }
    b->ArgNames({"boxes", "ports_of_10"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(CreateContext)->Apply(Counts);
BENCHMARK(ExecuteUpdate)->Apply(Counts);

// ---- ratios --------------------------------------------------------------------------------

// Processor seconds (user and system) per box of `run`, over as many runs as fill `budget`
// seconds (at least one). Processor time rather than wall time: on a shared machine the time
// the process waits for a core is not the flow's. Returns a negative value when a run failed.
double SecondsPerBox(FlowRun& run, double budget) {
    std::string error;
    std::int64_t runs = 0;
    const std::clock_t start = std::clock();
    double spent = 0;
    do {
        if (!run.Run(error)) {
            std::fprintf(stderr, "flow failed: %s\n", error.c_str());
            return -1;
        }
        ++runs;
        spent = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    } while (spent < budget);
    return spent / static_cast<double>(runs) / run.BoxCount();
}

struct RatioRow {
    const char* label;
    Flow flow;
    int per_port;  // 0: all boxes on one port
    int small;
    int large;
    double goal;  // 0: no goal (shown for information)
    const char* note;
};

// Median over `rounds` of (per-box time at the large count) / (per-box time at the small
// count), the two measured one after the other in each round, in alternating order.
double MedianRatio(const RatioRow& row, int rounds) {
    const auto per_port = [&](int n) { return row.per_port == 0 ? n : row.per_port; };
    FlowRun small(row.flow, row.small, per_port(row.small));
    FlowRun large(row.flow, row.large, per_port(row.large));
    const double budget = 0.03;
    // One run of each first: files, caches and the allocator settle.
    SecondsPerBox(small, 0);
    SecondsPerBox(large, 0);
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double a = 0;
        double b = 0;
        if (round % 2 == 0) {
            a = SecondsPerBox(small, budget);
            b = SecondsPerBox(large, budget);
        } else {
            b = SecondsPerBox(large, budget);
            a = SecondsPerBox(small, budget);
        }
        if (a <= 0 || b <= 0) {
            return -1;
        }
        ratios.push_back(b / a);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

// Prints one line per ratio: label, ratio, goal; returns false when a goal was missed or a
// flow failed.
bool PrintRatios(int rounds) {
    const RatioRow rows[] = {
        {"execute-update, ports of 10", Flow::kExecuteUpdate, 10, 100, 1000, 1.1, ""},
        {"execute-update, ports of 10", Flow::kExecuteUpdate, 10, 100, 5000, 1.1, ""},
        {"create-context, ports of 10", Flow::kCreateContext, 10, 100, 1000, 1.1, "keep ~1"},
        {"execute-update, one port", Flow::kExecuteUpdate, 0, 100, 1000, 0,
         "no goal: every box lists its whole port"},
        {"create-context, one port", Flow::kCreateContext, 0, 100, 1000, 0,
         "no goal: every box lists its whole port"},
    };
    std::printf("Engine per-box ratios, in-memory simulator (median of %d interleaved rounds)\n",
                rounds);
    std::printf("  %-44s %7s  %s\n", "flow, layout, boxes large / small", "ratio", "goal");
    bool all_met = true;
    for (const RatioRow& row : rows) {
        const double ratio = MedianRatio(row, rounds);
        char label[96];
        std::snprintf(label, sizeof label, "%s, %d / %d", row.label, row.large, row.small);
        if (ratio < 0) {
            std::printf("  %-44s %7s\n", label, "failed");
            all_met = false;
            continue;
        }
        char goal[96] = "-";
        if (row.goal > 0) {
            const bool met = ratio <= row.goal;
            all_met = all_met && met;
            std::snprintf(goal, sizeof goal, "<= %.2f %s", row.goal, met ? "met" : "MISSED");
        }
        std::printf("  %-44s %7.2f  %s%s%s\n", label, ratio, goal, *row.note != 0 ? "  " : "",
                    row.note);
    }
    std::fflush(stdout);
    return all_met;
}

}  // namespace

int main(int argc, char** argv) {
    // Our own flags first; the rest are the benchmark library's.
    bool ratios_only = false;
    bool ratios = true;
    int rounds = 15;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ratios_only") == 0) {
            ratios_only = true;
        } else if (std::strcmp(argv[i], "--no_ratios") == 0) {
            ratios = false;
        } else if (std::strncmp(argv[i], "--ratio_rounds=", 15) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 15));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (!ratios_only) {
        benchmark::RunSpecifiedBenchmarks();
    }
    if (ratios) {
        if (!ratios_only) {
            std::printf("\n");
        }
        PrintRatios(rounds);
    }
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder());
    return 0;
}
