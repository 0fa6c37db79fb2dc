// The simulator on a state file: the cost of a change must not grow with the boxes in the file.
//
//  1. execute-update per box on a state file of n boxes (ports of 10), n = 1, 10, 100, 1000:
//     as `mavukey update apply` does it, a simulator opens the file, the flow programs every
//     box, and the simulator closes (writing the state back into the file);
//  2. one change on a state file of n boxes, n = 1, 100, 1000, 5000: two simulators on the
//     file take turns (each sees the other's change before its own), one configuration write
//     each; the median change. The state is written back into the file once the journal
//     outgrows the file: that cost, spread over the changes between two such writes, is shown
//     beside it;
//  3. reading a state file per box, all boxes on one port, n = 1000 and 50000.
//
// Both sides of each ratio are measured in this one process in interleaved rounds (the order
// of the counts reversed every round), and each figure is the median of the rounds, so that a
// change in the machine's load does not pass for a cost of the store. --rounds=N (default 5).
// A missed goal reads "MISSED".

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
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
#include "runtime/sim/state_file.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchfleet::NullBuffer;
using benchfleet::UpdateFile;
using Boxes = benchfleet::Fleet;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Folder() {
    return benchfleet::Folder("mavukey-state-bench-");
}

[[noreturn]] void Fail(const std::string& what) {
    std::cerr << "state file benchmark: " << what << "\n";
    std::filesystem::remove_all(Folder());
    std::exit(1);
}

// Runs measure(n) for every count in rounds, reversing the order every round; the median of
// each count's rounds.
std::map<int, double> Interleaved(const std::vector<int>& counts, int rounds,
                                  const std::function<double(int)>& measure) {
    std::map<int, std::vector<double>> samples;
    for (int round = 0; round < rounds; ++round) {
        std::vector<int> order = counts;
        if (round % 2 == 1)
            std::reverse(order.begin(), order.end());
        for (int n : order)
            samples[n].push_back(measure(n));
    }
    std::map<int, double> medians;
    for (auto& [n, values] : samples)
        medians[n] = Median(values);
    return medians;
}

void PrintRow(const char* label, const std::vector<int>& counts,
              const std::map<int, double>& figures) {
    std::printf("  %-34s", label);
    for (int n : counts)
        std::printf(" %6d: %9.1f", n, figures.at(n) * 1e6);
    std::printf("\n");
}

void PrintRatio(const char* label, double ratio, double goal) {
    std::printf("  %-34s %7.2f   goal <= %.1f   %s\n", label, ratio, goal,
                ratio <= goal ? "ok" : "MISSED");
}

double ExecuteUpdatePerBox(int n) {
    static std::map<int, std::unique_ptr<Boxes>> sets;
    auto& boxes = sets[n];
    const std::string path = Folder() + "/update-" + std::to_string(n) + ".json";
    const std::string update = Folder() + "/update-" + std::to_string(n) + ".rtu";
    if (!boxes) {
        boxes = std::make_unique<Boxes>(n, 10);
        UpdateFile().Write(update, boxes->serials);
        zyrt::sim::StateFile::Replace(path, boxes->state);
    }
    NullBuffer null;
    std::streambuf* const saved = std::cout.rdbuf(&null);
    const Clock::time_point start = Clock::now();
    std::int32_t programmed;
    {
        zyrt::sim::Simulator sim(path);
        zyrt::ScopedBinding binding(sim);
        programmed =
            zys::RunExecuteUpdate(update.c_str(), boxes->serials.data(), boxes->ports.data(), n);
    }
    const double elapsed = Seconds(start);
    std::cout.rdbuf(saved);
    if (programmed != n)
        Fail("execute-update programmed " + std::to_string(programmed) + " of " +
             std::to_string(n) + " boxes: " + zys::GetRmtPgmErrorText());
    return elapsed / n;
}

// Two simulators on one file of n boxes, kept open across rounds.
struct Pair {
    explicit Pair(int n) : path(Folder() + "/change-" + std::to_string(n) + ".json") {
        Boxes boxes(n, 10);
        zyrt::sim::StateFile::Replace(path, boxes.state);
        a = std::make_unique<zyrt::sim::Simulator>(path);
        b = std::make_unique<zyrt::sim::Simulator>(path);
        serial = boxes.serials[0];
    }
    std::string path;
    std::unique_ptr<zyrt::sim::Simulator> a, b;
    ZYBSERIAL serial{};
    uint32_t config = 0;
};

Pair& PairOf(int n) {
    static std::map<int, std::unique_ptr<Pair>> pairs;
    auto& pair = pairs[n];
    if (!pair)
        pair = std::make_unique<Pair>(n);
    return *pair;
}

void OneChange(Pair& pair, zyrt::sim::Simulator& sim) {
    zyrt::ScopedBinding binding(sim);
    ZYBBOXCONFIG config{};
    config.ulConfig = ++pair.config & 0xFF;
    if (ZybProgram2(1, 0x188, ZybPortNumberArg(10), &pair.serial, &config) != 1)
        Fail("a configuration change failed: " + sim.StateProblem());
}

double OneChangeOn(int n) {
    Pair& pair = PairOf(n);
    std::vector<double> changes;
    for (int i = 0; i < 20; ++i) {
        const Clock::time_point start = Clock::now();
        OneChange(pair, i % 2 == 0 ? *pair.a : *pair.b);
        changes.push_back(Seconds(start));
    }
    return Median(changes);
}

// The time of writing the state back into a file of n boxes, spread over the changes that the
// journal takes before it outgrows the file.
double FoldPerChange(int n) {
    Pair& pair = PairOf(n);
    const std::string text = zyrt::sim::FormatState(pair.a->Snapshot());
    zyrt::sim::StateFile file(pair.path);
    zyrt::sim::SimState state;
    file.Refresh(state);
    const Clock::time_point start = Clock::now();
    zyrt::sim::StateFile::Replace(pair.path + ".fold", state);
    const double fold = Seconds(start);
    // One journal line: the changed box's part and about 60 bytes of head.
    zyrt::sim::StatePart part;
    part.box = 0;
    part.boxValue = state.ports[0].boxes[0];
    const double line = static_cast<double>(zyrt::sim::FormatStatePart(part).size() + 60);
    const double bound = std::max<double>(1 << 20, static_cast<double>(text.size()));
    return fold / (bound / line);
}

double ReadPerBox(int n) {
    static std::map<int, bool> written;
    const std::string path = Folder() + "/read-" + std::to_string(n) + ".json";
    if (!written[n]) {
        zyrt::sim::StateFile::Replace(path, Boxes(n, n).state);
        written[n] = true;
    }
    const Clock::time_point start = Clock::now();
    zyrt::sim::StateFile file(path);
    zyrt::sim::SimState state;
    file.Refresh(state);
    const double elapsed = Seconds(start);
    if (state.ports.size() != 1 || state.ports[0].boxes.size() != static_cast<size_t>(n))
        Fail("the read state has not the boxes written");
    return elapsed / n;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    std::printf("Simulator state file (in %s), median of %d interleaved rounds, us\n",
                Folder().c_str(), rounds);

    const std::vector<int> updateCounts = {1, 10, 100, 1000};
    const auto update = Interleaved(updateCounts, rounds, ExecuteUpdatePerBox);
    PrintRow("execute-update per box", updateCounts, update);
    PrintRatio("  per box, 1000 / 10 boxes", update.at(1000) / update.at(10), 1.5);

    const std::vector<int> changeCounts = {1, 100, 1000, 5000};
    const auto change = Interleaved(changeCounts, rounds, OneChangeOn);
    PrintRow("one change", changeCounts, change);
    std::map<int, double> fold;
    for (int n : changeCounts)
        fold[n] = FoldPerChange(n);
    PrintRow("  write-back spread per change", changeCounts, fold);
    PrintRatio("  one change, 1000 / 1 boxes", change.at(1000) / change.at(1), 2.0);
    PrintRatio("  one change, 5000 / 1 boxes", change.at(5000) / change.at(1), 2.0);

    const std::vector<int> readCounts = {1000, 50000};
    const auto read = Interleaved(readCounts, std::max(3, rounds / 2), ReadPerBox);
    PrintRow("read per box, one port", readCounts, read);
    PrintRatio("  per box, 50000 / 1000 boxes", read.at(50000) / read.at(1000), 1.5);

    std::filesystem::remove_all(Folder());
    return 0;
}
