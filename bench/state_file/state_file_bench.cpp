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
//  3. reading a state file per box, all boxes on one port, n = 1000 and 50000;
//  4. a section of 10,000 commands for one box (each a programming of the box, read back as
//     the flow does), in memory and on a state file at the normal durability level, from the
//     call to the simulator closed, and of that the part up to the call's return (the box's
//     update is one journal line, made before the call reports it); at the full level a
//     section of 500 commands, its cost per command beside the normal level's (the difference
//     is the one sync the section's line waits for);
//  5. a reading call (the box's data) on an unchanged state file against the same call in
//     memory;
//  6. one `mavukey update apply` of one box (the tool run as a process, as a user runs it) on a
//     state file of 1 and of 5000 boxes, and what reading the file costs in it: the whole read
//     into the state and the hash of the text, beside nlohmann-json's parse of the same text
//     (what the reader used before) and the earlier hash.
//
// Both sides of each ratio are measured in this one process in interleaved rounds (the order
// of the counts reversed every round), and each figure is the median of the rounds, so that a
// change in the machine's load does not pass for a cost of the store. --rounds=N (default 5);
// --reads alone runs only 5 (a reading call), --tool alone only 6 (the tool as a process);
// --keep leaves the folder with the files measured (named on the first line) for a profiler.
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
#include <nlohmann/json.hpp>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "bench/fleet.h"
#include "engine/remote_data.h"
#include "engine/remote_update.h"
#include "engine/rmt_pgm.h"
#include "runtime/runtime.h"
#include "runtime/sim/simulator.h"
#include "runtime/sim/state.h"
#include "runtime/sim/state_file.h"
#include "runtime/sim/state_json.h"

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

// An update file with one section for the box: `commands` times "replace the data of entry 2"
// (which leaves a type-3 box's counter as it is, so the same file applies again and again).
void WriteSectionFile(const std::string& path, const ZYBSERIAL& serial, std::uint32_t commands) {
    class Writer : public zys::RemoteUpdate {
      public:
        void Write(const std::string& path, std::vector<std::uint8_t> section) {
            Open(kModeFile, zys::Text(), path.c_str(), nullptr);
            PrepareRecords(1);
            RecordSlot(0) = std::move(section);
            SetRecordCount(1);
            SetHeaderPending();
            WriteRecord(0, zys::Text("; section"), false);
            Close();
        }
    };
    // Head 0x9F: the command count follows as a packed number.
    std::vector<std::uint8_t> section = {0x9F, static_cast<std::uint8_t>(serial.usMask)};
    for (int b = 0; b < 4; ++b)
        section.push_back(static_cast<std::uint8_t>(serial.ulSerial >> (8 * b)));
    section.insert(section.end(), {5, 0});
    zys::PutPackedNumber(section, commands);
    for (std::uint32_t i = 0; i < commands; ++i)
        section.insert(section.end(), {0x72, static_cast<std::uint8_t>(i), 2, 3, 4, 5});
    Writer().Write(path, std::move(section));
}

enum class Store { kMemory, kFull, kNormal };

// The time per command of each run of SectionPerCommand up to the call's return (the box
// reported updated, its change made), without the simulator's close, by store and commands.
std::map<std::pair<Store, std::uint32_t>, std::vector<double>> g_sectionToReturn;

// One run of a section of `commands` for one box, from the call to the simulator closed (on a
// state file a small file is written back and synced then); the time per command.
double SectionPerCommand(Store store, std::uint32_t commands) {
    static std::map<std::uint32_t, std::unique_ptr<Boxes>> boxes;
    auto& fleet = boxes[commands];
    const std::string update = Folder() + "/section-" + std::to_string(commands) + ".rtu";
    const std::string path = Folder() + "/section-" + std::to_string(commands) + ".json";
    if (!fleet) {
        fleet = std::make_unique<Boxes>(1, 10);
        WriteSectionFile(update, fleet->serials[0], commands);
        zyrt::sim::StateFile::Replace(path, fleet->state);
    }
    NullBuffer null;
    std::streambuf* const saved = std::cout.rdbuf(&null);
    std::unique_ptr<zyrt::sim::Simulator> sim;
    if (store == Store::kMemory)
        sim = std::make_unique<zyrt::sim::Simulator>(fleet->state);
    else
        sim = std::make_unique<zyrt::sim::Simulator>(path, store == Store::kFull
                                                               ? zyrt::sim::Durability::kFull
                                                               : zyrt::sim::Durability::kNormal);
    const Clock::time_point start = Clock::now();
    std::int32_t programmed;
    {
        zyrt::ScopedBinding binding(*sim);
        programmed =
            zys::RunExecuteUpdate(update.c_str(), fleet->serials.data(), fleet->ports.data(), 1);
        g_sectionToReturn[{store, commands}].push_back(Seconds(start) / commands);
        sim.reset();
    }
    const double elapsed = Seconds(start);
    std::cout.rdbuf(saved);
    if (programmed != 1)
        Fail("the section was not programmed: " + zys::GetRmtPgmErrorText());
    return elapsed / commands;
}

// The box's data read `calls` times through the runtime; the time per call.
double ReadCall(bool onFile) {
    static std::unique_ptr<Boxes> fleet;
    static std::unique_ptr<zyrt::sim::Simulator> memory, file;
    if (!fleet) {
        fleet = std::make_unique<Boxes>(100, 10);
        const std::string path = Folder() + "/reads.json";
        zyrt::sim::StateFile::Replace(path, fleet->state);
        memory = std::make_unique<zyrt::sim::Simulator>(fleet->state);
        file = std::make_unique<zyrt::sim::Simulator>(path);
    }
    zyrt::ScopedBinding binding(onFile ? *file : *memory);
    constexpr int kCalls = 20000;
    ZYBBOXDATA data{};
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
        if (ZybListBox2(1, 0x108, ZybPortNumberArg(10), &fleet->serials[0], &data, sizeof data) !=
            208)
            Fail("a read failed");
    }
    return Seconds(start) / kCalls;
}

// One `mavukey update apply` of the first box of a state file of n boxes, as a process.
double ToolChange(int n) {
    static std::map<int, bool> written;
    const std::string path = Folder() + "/tool-" + std::to_string(n) + ".json";
    const std::string update = Folder() + "/tool.rtu";
    Boxes fleet(n, 10);
    if (!written[n]) {
        zyrt::sim::StateFile::Replace(path, fleet.state);
        UpdateFile().Write(update, {fleet.serials[0]});
        written[n] = true;
    }
    const std::string command = "MAVUKEY_SIM_FILE='" + path +
                                "' '" MAVUKEY_TOOL "' update apply '" + update + "' P0:4-" +
                                std::to_string(fleet.serials[0].ulSerial) + " >/dev/null";
    const Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0)
        Fail("mavukey update apply failed: " + command);
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    bool readsAlone = false;
    bool toolAlone = false;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        readsAlone = readsAlone || std::strcmp(argv[i], "--reads") == 0;
        toolAlone = toolAlone || std::strcmp(argv[i], "--tool") == 0;
        keep = keep || std::strcmp(argv[i], "--keep") == 0;
    }
    const auto finish = [keep] {
        if (!keep)
            std::filesystem::remove_all(Folder());
        return 0;
    };
    std::printf("Simulator state file (in %s), median of %d interleaved rounds, us\n",
                Folder().c_str(), rounds);

    const auto readingCalls = [rounds] {
        const auto reads = Interleaved({0, 1}, rounds, ReadCall);
        std::printf("  %-34s memory: %9.3f   state file: %9.3f\n", "a reading call, unchanged file",
                    reads.at(0) * 1e6, reads.at(1) * 1e6);
        PrintRatio("  reading call, state file / memory", reads.at(1) / reads.at(0), 1.2);
    };
    const auto toolRows = [rounds] {
        const std::vector<int> toolCounts = {1, 5000};
        const auto tool = Interleaved(toolCounts, rounds, ToolChange);
        PrintRow("mavukey update apply, one box", toolCounts, tool);
        PrintRatio("  mavukey change, 5000 / 1 boxes", tool.at(5000) / tool.at(1), 4.0);
        {
            // Against what the reader replaced, in the same run: nlohmann-json's parse of the text
            // into its document alone, and the earlier hash (FNV-1a).
            const std::string text = zyrt::sim::FormatState(Boxes(5000, 10).state);
            const auto timed = [](const auto& work) {
                std::vector<double> times;
                for (int i = 0; i < 5; ++i) {
                    const Clock::time_point start = Clock::now();
                    work();
                    times.push_back(Seconds(start));
                }
                std::sort(times.begin(), times.end());
                return times[times.size() / 2] * 1e3;
            };
            const double read = timed([&] {
                if (zyrt::sim::ParseState(text).ports.empty())
                    Fail("the read state has no ports");
            });
            const double nlohmann = timed([&] {
                if (nlohmann::json::parse(text).empty())
                    Fail("nlohmann-json read nothing");
            });
            volatile std::uint64_t epoch = 0;
            const double hash = timed([&] { epoch = zyrt::sim::journal::EpochOf(text); });
            const double fnv = timed([&] { epoch = zyrt::sim::journal::LegacyEpochOf(text); });
            std::printf(
                "  %-34s %zu bytes: read into the state %.1f ms (nlohmann-json's parse "
                "alone %.1f ms), hash %.2f ms (FNV-1a %.2f ms)\n",
                "  of which reading 5000 boxes", text.size(), read, nlohmann, hash, fnv);
        }
    };
    if (readsAlone) {
        readingCalls();
        return finish();
    }
    if (toolAlone) {
        toolRows();
        return finish();
    }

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

    const std::vector<int> sectionCases = {0, 1};
    const auto section = Interleaved(sectionCases, std::max(3, rounds / 2), [](int onFile) {
        return SectionPerCommand(onFile ? Store::kNormal : Store::kMemory, 10000);
    });
    std::printf("  %-34s memory: %9.2f   state file (normal): %9.2f\n",
                "10,000-command section, per command", section.at(0) * 1e6, section.at(1) * 1e6);
    PrintRatio("  section, state file / memory", section.at(1) / section.at(0), 3.0);
    const double toReturn = Median(g_sectionToReturn[{Store::kNormal, 10000}]);
    std::printf("    of which to the call's return %9.2f   (%.2f x memory), the close %9.2f ms\n",
                toReturn * 1e6, toReturn / section.at(0), (section.at(1) - toReturn) * 1e4 * 1e3);
    const auto full = Interleaved(sectionCases, std::max(3, rounds / 2), [](int synced) {
        return SectionPerCommand(synced ? Store::kFull : Store::kNormal, 500);
    });
    // The sync the full level adds is the one of the section's line, before the call returns.
    const double normalToReturn = Median(g_sectionToReturn[{Store::kNormal, 500}]);
    const double fullToReturn = Median(g_sectionToReturn[{Store::kFull, 500}]);
    std::printf("  %-34s normal: %9.2f   full: %9.2f   with the close: %.1f and %.1f\n",
                "500-command section, per command", normalToReturn * 1e6, fullToReturn * 1e6,
                full.at(0) * 1e6, full.at(1) * 1e6);
    std::printf("    the sync of the section's line      %9.1f\n",
                (fullToReturn - normalToReturn) * 500 * 1e6);

    readingCalls();

    toolRows();
    return finish();
}
