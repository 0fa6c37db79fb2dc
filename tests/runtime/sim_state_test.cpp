// The simulator's state: its JSON form, the state file (re-reading, atomic locked writes,
// concurrent processes, a writer killed mid-write) and the faults.

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "runtime/sim/state_file.h"
#include "runtime/sim/state_json.h"
#include "sim_test_util.h"

namespace zyrt::sim::test {
namespace {

const ZYBSERIAL kOlder{1234567, 4, 0};
const ZYBSERIAL kNewer{2345678, 8, 0};

TEST(SimStateText, DefaultSetRoundTripsThroughItsText) {
    const SimState state = DefaultState();
    const std::string text = FormatState(state);
    EXPECT_EQ(ParseState(text), state);
    EXPECT_EQ(FormatState(ParseState(text)), text);
    EXPECT_NE(text.find("\"expires\": \"2030-12-31\""), std::string::npos);
}

TEST(SimStateText, NumbersMayBeWrittenAsTexts) {
    const SimState state = ParseState(R"({"ports": [{"name": "P", "number": "0x10", "boxes": [
        {"serial": "4660", "mask": 1, "entries": [{"ctrl": "0x1103", "data1": "0xFFFFE"}]}]}]})");
    ASSERT_EQ(state.ports.size(), 1u);
    EXPECT_EQ(state.ports[0].number, 16u);
    EXPECT_EQ(state.ports[0].boxes[0].serial, 4660u);
    EXPECT_EQ(state.ports[0].boxes[0].entries[0].ctrl, 0x1103u);
    EXPECT_EQ(state.ports[0].boxes[0].entries[0].data1, 0xFFFFEu);
}

TEST(SimStateText, ProblemsNameThePlace) {
    struct Case {
        const char* text;
        const char* place;
    } cases[] = {
        {"{\n  \"ports\": [\n    {\"name\": \"USB\",, }\n  ]\n}", "line 3, column 20"},
        {R"({"ports": [{"name": "USB"}]})", "ports[0].number: missing"},
        {R"({"ports": [{"name": "USB", "number": 1, "boxes": [{"serial": 1, "entries": [{"ctrl": "0xZZ"}]}]}]})",
         "ports[0].boxes[0].entries[0].ctrl"},
        {R"({"ports": [{"name": "USB", "number": 1, "boxes": [{"serial": 1, "mask": 70000}]}]})",
         "ports[0].boxes[0].mask: number above 65535"},
        {R"({"ports": [{"name": "USB", "number": 1, "bxoes": []}]})",
         "ports[0].bxoes: unknown key"},
        {R"({"ports": [{"name": "A", "number": 1}, {"name": "a", "number": 2}]})", "ports[1].name"},
        {R"({"ports": [{"name": "A", "number": 1, "boxes": [{"serial": 1, "entries": [{"ctrl": "0x4100"}]}]}]})",
         "ports[0].boxes[0].entries[0].expires: missing"},
        {R"({"ports": [{"name": "A", "number": 1, "boxes": [{"serial": 1, "entries": [
            {"ctrl": "0x4100", "expires": "2027-02-30"}]}]}]})",
         "ports[0].boxes[0].entries[0].expires"},
        {R"({"ports": [{"name": "A", "number": 1, "boxes": [{"serial": 1, "ext_mem_size": 4,
            "ext_mem": {"user": {"2": "00"}}}]}]})",
         "ports[0].boxes[0].ext_mem.user.2: page 2 outside"},
        {R"({"ports": [{"name": "A", "number": 1, "boxes": [{"serial": 1, "ext_mem_size": 8,
            "page_access": {"1": "0011"}}]}]})",
         "ports[0].boxes[0].page_access.1: expected 16 hex digits"},
        {R"({"ports": [], "network": {"clusters": []}})", "network.server: missing"},
        {R"([1, 2])", "(top level): expected an object"},
        {R"({"ports": 1e999})", "number overflow"},
        {R"({"ports": [{"name": "A", "number": 1.5}]})", "ports[0].number: expected a number"},
        // The parser's own reason stays in the text, after the place.
        {"[M",
         "line 1, column 2: syntax error while parsing value - invalid literal; last read: '[M'"},
        {"{oops", "line 1, column 2: syntax error while parsing object key"},
        {R"({"ports": [{"name": "A", "number": 1, "boxes": [{"serial": 5, "mask": 1},
            {"serial": 5, "mask": 2}, {"serial": 6, "mask": 1}, {"serial": 5, "mask": 1}]}]})",
         "ports[0].boxes[3]: a second box with serial 5 and mask 1"},
    };
    for (const Case& c : cases) {
        try {
            ParseState(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const StateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.place), std::string::npos) << e.what();
        }
    }
}

// Where one JSON parser could take a text that another refuses, or nest, quote or overflow
// differently: what the reader takes (formatting back to the same state) and what it refuses,
// with the place. Whatever it takes is JSON that nlohmann-json takes too.
TEST(SimStateText, EdgesOfTheJsonAreDecidedAndNamed) {
    const auto box = [](const std::string& serial) {
        return R"({"ports": [{"name": "A", "number": 1, "boxes": [{"serial": )" + serial + "}]}]}";
    };
    const auto named = [](const std::string& name) {
        return R"({"ports": [{"name": ")" + name + R"(", "number": 1}]})";
    };
    const auto nested = [](size_t depth, bool closed) {
        return R"({"ports": [{"name": "A", "number": 1, "connector": )" + std::string(depth, '[') +
               (closed ? std::string(depth, ']') + "}]}" : "");
    };
    const std::string pages = R"({"ports": [{"name": "A", "number": 1, "boxes": [{"serial": 1,
        "ext_mem_size": 4, "ext_mem": {"user": {"1": ")" +
                              std::string(64, '0') + R"(", "01": ")" + std::string(64, '1') +
                              "\"}}}]}]}";
    struct Case {
        const char* name;
        std::string text;
        const char* error;  // nullptr: taken
    } cases[] = {
        {"the largest serial", box("4294967295"), nullptr},
        {"a serial above 32 bits", box("4294967296"),
         "ports[0].boxes[0].serial: number above 4294967295"},
        {"the largest 64-bit number", box("18446744073709551615"),
         "ports[0].boxes[0].serial: number above 4294967295"},
        {"beyond 64 bits (a JSON number that is no integer here)", box("18446744073709551616"),
         "ports[0].boxes[0].serial: expected a number"},
        {"beyond 64 bits as a text", box("\"18446744073709551616\""),
         "ports[0].boxes[0].serial: number too large"},
        {"negative", box("-1"), "ports[0].boxes[0].serial: negative number"},
        {"minus zero", box("-0"), "ports[0].boxes[0].serial: negative number"},
        {"a fraction", box("1.0"), "ports[0].boxes[0].serial: expected a number"},
        {"beyond any double", box("1e400"), "number overflow"},
        {"nested within the bound", nested(60, true), "ports[0].connector: expected a text"},
        {"nested beyond the bound", nested(100000, true),
         "line 1, column 114: nested deeper than 64 levels"},
        {"nested beyond the bound, never closed", nested(100000, false),
         "nested deeper than 64 levels"},
        {"a huge name", named(std::string(1 << 20, 'n')),
         "ports[0].name: longer than 31 characters"},
        {"a huge number text, quoted cut", box("\"0x" + std::string(1 << 20, 'Z') + "\""),
         "ports[0].boxes[0].serial: expected a number, found \"0xZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ"
         "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ...\""},
        {"a two-unit escape (U+1F600)", named("\\uD83D\\uDE00"), nullptr},
        {"UTF-8 of four bytes", named("\xF0\x9F\x98\x80"), nullptr},
        {"a byte that is no UTF-8", named("\xFF"),
         "line 1, column 22: syntax error while parsing value - invalid string: ill-formed "
         "UTF-8 byte"},
        {"a text ending inside a UTF-8 sequence",
         R"({"ports": [{"name": ")"
         "\xF0\x9F",
         "line 1, column 24: syntax error while parsing value - invalid string: ill-formed "
         "UTF-8 byte"},
        {"an overlong UTF-8 form", named("\xC0\xAF"), "invalid string: ill-formed UTF-8 byte"},
        {"a surrogate written in UTF-8", named("\xED\xA0\x80"),
         "invalid string: ill-formed UTF-8 byte"},
        {"a lone second half escaped", named("\\uDC00"),
         "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF"},
        {"a lone first half escaped", named("\\uD800x"),
         "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF"},
        {"a key given twice", box("1, \"mask\": 2, \"serial\": 3"),
         "ports[0].boxes[0].serial: key given twice"},
        {"a top-level key given twice", R"({"ports": [], "ports": []})",
         "(top level).ports: key given twice"},
        {"one page under two names", pages,
         "ports[0].boxes[0].ext_mem.user.01: page 1 given twice"},
        {"a byte order mark in front", "\xEF\xBB\xBF" + box("7"), nullptr},
        // (nlohmann-json ends the text at a zero byte and takes it.)
        {"a zero byte after the text", std::string("{}\0{}", 5),
         "line 1, column 3: a zero byte outside a text"},
        {"text after the text", "{} {}", "line 1, column 4: syntax error"},
        {"nothing", "", "line 1, column 1: syntax error"},
        // Ports are taken while the text is read; what is reported stays the first problem
        // in the order of before: the text's syntax, the top level's keys, then the ports.
        {"a refused port before a syntax error", R"({"ports": [{"name": "A"}], x})",
         "line 1, column 28: syntax error"},
        {"a refused port before an unknown top-level key", R"({"ports": [{"name": "A"}], "x": 1})",
         "(top level).x: unknown key"},
        {"the first of two refused ports",
         R"({"ports": [{"name": "A", "number": 1}, {"name": "B"}, {"number": 3}]})",
         "ports[1].number: missing"},
        {"a port that is no object", R"({"ports": [{"name": "A", "number": 1}, 7]})",
         "ports[1]: expected an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const SimState state = ParseState(c.text);
            if (c.error != nullptr) {
                ADD_FAILURE() << "taken";
                continue;
            }
            EXPECT_EQ(ParseState(FormatState(state)), state);
            EXPECT_TRUE(nlohmann::json::accept(c.text));
        } catch (const StateError& e) {
            if (c.error == nullptr)
                ADD_FAILURE() << e.what();
            else
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(ParseState(named("\\uD83D\\uDE00")).ports[0].name, "\xF0\x9F\x98\x80");
}

// A change line is read by the same reader: its refusals say "not JSON" with the parser's
// reason, or name the place.
TEST(SimStateText, AChangeLineIsReadWithTheSameRules) {
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {R"({"port": 0, "port_data": "AB"})", nullptr},
        {R"({"port": 0, "port": 1, "port_data": "AB"})", "port: key given twice"},
        {R"({"port": 0, "port_data": "A\uDC00"})", "not JSON: [json.exception.parse_error.101]"},
        {"{\"port\": 0, \"port_data\": \"\xFF\"}", "not JSON: [json.exception.parse_error.101]"},
        {R"({"port": 0)", "not JSON: [json.exception.parse_error.101]"},
        {std::string(100, '['), "not JSON: line 1, column 66: nested deeper than 64 levels"},
        {R"({"port": -1, "port_data": ""})", "port: negative number"},
        {R"({"port": 0, "box": 0, "value": {"serial": 1, "mask": 1.5}})",
         "value.mask: expected a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            const StatePart part = ParseStatePart(c.text);
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(FormatStatePart(ParseStatePart(FormatStatePart(part))),
                      FormatStatePart(part));
        } catch (const StateError& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

class SimStateFile : public testing::Test {
  protected:
    SimStateFile() : path_(dir_.File("boxes.json")) { StateFile::Replace(path_, DefaultState()); }

    static uint32_t CounterOf(Simulator& sim) {
        return sim.Snapshot().ports[0].boxes[1].entries[1].data1;  // newer box, entry 2
    }

    TempDir dir_;
    std::string path_;
};

// One +1 step of the limit counter of entry 2 of the newer box.
uint32_t StepCounter() {
    ZYBPROGRAM program = ProgramRecord(0x101101, 20, 1, 1, 0);
    return ZybProgram2(1, 0x148, ZybPortNumberArg(1), &kNewer, &program);
}

TEST_F(SimStateFile, ChangesAreWrittenBackAndSeenByAnotherUser) {
    Simulator first(path_);
    Simulator second(path_);
    {
        ScopedBinding use(first);
        ASSERT_EQ(StepCounter(), 1u);
    }
    EXPECT_EQ(CounterOf(second), 101u) << "the second simulator re-reads the changed file";
    {
        ScopedBinding use(second);
        ASSERT_EQ(StepCounter(), 1u);
        const uint8_t data[2] = {0xAB, 0xCD};
        ASSERT_EQ(ZybSetPort2(1, 0, "LPT1", data, 2), 1u);
    }
    ScopedBinding use(first);
    EXPECT_EQ(ReadData(1, kNewer).azybbxe[1].ulData1, 102u);
    const SimState onDisk = ReadStateFile(path_);
    EXPECT_EQ(onDisk.ports[1].portData, (std::vector<uint8_t>{0xAB, 0xCD}));
    EXPECT_EQ(onDisk, first.Snapshot());
    {
        // A simulator that changed something writes the state into the file when it closes.
        Simulator third(path_);
        ScopedBinding useThird(third);
        ASSERT_EQ(StepCounter(), 1u);
    }
    SimState withThird = onDisk;
    withThird.ports[0].boxes[1].entries[1].data1 += 1;
    withThird.ports[0].boxes[1].entries[1].data2 =
        (withThird.ports[0].boxes[1].entries[1].data2 + 1) & 0xFF;
    EXPECT_EQ(ParseState(mvtest::ReadFile(path_)), withThird);
    EXPECT_EQ(first.Snapshot(), withThird);

    // A file edited by hand (no lock, no generation) is noticed by its identity too, once a
    // look at the files is due.
    SimState edited = onDisk;
    edited.ports[1].boxes.push_back(edited.ports[1].boxes[0]);
    edited.ports[1].boxes.back().serial = 99;
    mvtest::WriteFile(path_, FormatState(edited));
    AfterEditByHand();
    EXPECT_EQ(ZybListPort2(1, 0x100, "LPT1", nullptr, 0), 24u);
}

TEST_F(SimStateFile, AFileThatCannotBeParsedIsNamedAndNeverOverwritten) {
    const std::string broken = "{\"ports\": [ {\"name\": \"USB\", \"number\": 1,\n  \"boxes\": [ }";
    mvtest::WriteFile(path_, broken);
    InstalledSimulator sim(path_);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZybListPort2(1, 0x100, "USB", nullptr, 0), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrStateFile);
    EXPECT_EQ(StepCounter(), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrStateFile);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mvtest::ReadFile(path_), broken) << "never overwritten";
    const std::string problem = sim->StateProblem();
    EXPECT_NE(problem.find(path_), std::string::npos) << problem;
    EXPECT_NE(problem.find("line 2, column"), std::string::npos) << problem;
    EXPECT_EQ(printed, "mavukey simulator: " + problem + "\n") << "printed once";

    // Once mended, the simulator goes on.
    StateFile::Replace(path_, DefaultState());
    EXPECT_EQ(ZybListPort2(1, 0x100, "USB", nullptr, 0), 24u);
    EXPECT_EQ(sim->StateProblem(), "");
}

TEST_F(SimStateFile, AMissingFileIsAStateFileError) {
    InstalledSimulator sim(dir_.File("missing.json"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(StepCounter(), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrStateFile);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(sim->StateProblem().find("mavukey sim init"), std::string::npos)
        << sim->StateProblem();
    EXPECT_FALSE(std::filesystem::exists(dir_.File("missing.json")));
}

#if !defined(_WIN32)
// Runs body in a child process; returns its wait status.
template <typename F>
pid_t Spawn(F body) {
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 1;
        try {
            code = body() ? 0 : 1;
        } catch (...) {
        }
        _exit(code);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST_F(SimStateFile, TwoProcessesProgrammingAtOnceLoseNothing) {
    constexpr int kSteps = 300;
    auto worker = [this]() {
        Simulator sim(path_);
        ScopedBinding use(sim);
        for (int i = 0; i < kSteps; ++i)
            if (StepCounter() != 1)
                return false;
        return true;
    };
    const pid_t a = Spawn(worker);
    const pid_t b = Spawn(worker);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    const int statusA = Wait(a), statusB = Wait(b);
    ASSERT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0);
    ASSERT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0);
    Simulator check(path_);
    const SimEntry counter = check.Snapshot().ports[0].boxes[1].entries[1];
    EXPECT_EQ(counter.data1, 100u + 2 * kSteps);
    EXPECT_EQ(counter.data2, (3u + 2 * kSteps) & 0xFF) << "every change counted once";
    // The change count wrapped twice (3 + 600 = 603): the programming counter went up twice.
    EXPECT_EQ(check.Snapshot().ports[0].boxes[1].programCount, 302u);
}

TEST_F(SimStateFile, AWriterKilledMidWriteLeavesTheOldFile) {
    const std::string before = mvtest::ReadFile(path_);
    const pid_t child = Spawn([this]() {
        Simulator sim(path_);
        sim.SetMidWriteHook([] { raise(SIGKILL); });
        ScopedBinding use(sim);
        StepCounter();
        return true;
    });
    const int status = Wait(child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(mvtest::ReadFile(path_), before);
    // The lock died with the writer: the next writer goes on.
    Simulator sim(path_);
    ScopedBinding use(sim);
    EXPECT_EQ(StepCounter(), 1u);
    EXPECT_EQ(CounterOf(sim), 101u);
}

TEST_F(SimStateFile, WritersKilledAtRandomMomentsLeaveAValidFile) {
    for (int round = 0; round < 10; ++round) {
        const pid_t child = Spawn([this]() {
            Simulator sim(path_);
            ScopedBinding use(sim);
            for (;;)
                StepCounter();
            return true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
        kill(child, SIGKILL);
        Wait(child);
        SimState state;
        ASSERT_NO_THROW(state = ParseState(mvtest::ReadFile(path_))) << "round " << round;
        EXPECT_GE(state.ports[0].boxes[1].entries[1].data1, 100u);
    }
}

#else
// The tests above fork the test process and kill writers with signals; Windows has neither
// (a Windows test of two processes on one state file starts the tool instead).
TEST(SimStateFileOnWindows, ForkedWritersAndSignalsArePosixOnly) {
    GTEST_SKIP() << "fork and SIGKILL are POSIX only";
}
#endif

SimState WithFaults(const SimFaults& faults, uint32_t listError = 0) {
    SimState state = DefaultState();
    state.ports[0].listError = listError;
    state.ports[0].boxes[0].faults = faults;
    return state;
}

TEST(SimFaults, ListErrorFailsListingThatPort) {
    InstalledSimulator sim(WithFaults({}, 0x55));
    EXPECT_EQ(ZybListPort2(1, 0x100, "USB", nullptr, 0), 0u);
    EXPECT_EQ(ZybGetLastError(), 0x55u);
    EXPECT_EQ(ZybListPort2(1, 0x100, "LPT1", nullptr, 0), 16u);
}

TEST(SimFaults, ProgramErrorRefusesEveryRequestAndChangesNothing) {
    SimFaults faults;
    faults.programError = 31;
    InstalledSimulator sim(WithFaults(faults));
    const SimState before = sim->Snapshot();
    ZYBPROGRAM program = ProgramRecord(0x101, 10, 1, 0, 0);
    for (uint32_t code : {0x00u, 0x10u, 0x40u}) {
        EXPECT_EQ(ZybProgram2(1, code | 0x108, ZybPortNumberArg(1), &kOlder, &program), 0u);
        EXPECT_EQ(ZybGetLastError(), 31u);
    }
    EXPECT_EQ(sim->Snapshot(), before);
    EXPECT_EQ(ReadData(1, kOlder).cEntry, 7) << "reads still work";
}

TEST(SimFaults, ReadErrorFailsEveryReadOfTheBox) {
    SimFaults faults;
    faults.readError = 8;
    InstalledSimulator sim(WithFaults(faults));
    uint8_t buffer[208];
    for (uint32_t flags : {0x108u, 0x118u, 0x128u}) {
        std::memset(buffer, 0, sizeof buffer);
        EXPECT_EQ(ZybListBox2(1, flags, ZybPortNumberArg(1), &kOlder, buffer, sizeof buffer), 0);
        EXPECT_EQ(ZybGetLastError(), 8u);
    }
    EXPECT_EQ(ZybListPort2(1, 0x100, "USB", nullptr, 0), 24u) << "the box is still listed";
    ZYBACCESS access{};
    access.lFirmCode = 10;
    access.lUserCode = 1;
    EXPECT_EQ(ZybAccess2(1, &access), 0);
    EXPECT_EQ(ZybGetLastError(), kErrEntryNotFound);
}

TEST(SimFaults, StuckCounterKeepsTheProgrammingCounter) {
    SimFaults faults;
    faults.counterStuck = true;
    InstalledSimulator sim(WithFaults(faults));
    ZYBPROGRAM program = ProgramRecord(0x108, 10, 8, 0, 0);
    ASSERT_EQ(ZybProgram2(1, 0x118, ZybPortNumberArg(1), &kOlder, &program), 1u);
    EXPECT_EQ(ReadData(1, kOlder).cEntry, 8) << "the entry is programmed";
    EXPECT_EQ(ReadConfig(1, kOlder).ulProgramCount, 5u);
}

TEST(SimFaults, UnpluggedBoxIsHiddenEverywhere) {
    SimFaults faults;
    faults.unplugged = true;
    InstalledSimulator sim(WithFaults(faults));
    std::vector<uint8_t> block(88);
    ASSERT_EQ(ZybListPort2(1, 0x100, "USB", block.data(), 88), 16u);
    ZYBSERIAL listed;
    std::memcpy(&listed, block.data() + 8, sizeof listed);
    EXPECT_EQ(listed.ulSerial, kNewer.ulSerial);
    ZYBBOXDATA data{};
    EXPECT_EQ(ZybListBox2(1, 0x108, ZybPortNumberArg(1), &kOlder, &data, sizeof data), 0);
    EXPECT_EQ(ZybGetLastError(), kErrBoxNotFound);
    ZYBPROGRAM program = ProgramRecord(0x101, 10, 1, 0, 0);
    EXPECT_EQ(ZybProgram2(1, 0x108, ZybPortNumberArg(1), &kOlder, &program), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrBoxNotFound);
}

// Every changing operation, in memory and on a state file: a request changes exactly the part
// it names (the rest of the state, other boxes of the same port included, stays as it was), a
// refused one changes nothing, and on a file the text written back is the state kept.
TEST(SimChange, ARequestChangesOnlyItsPartAndARefusedOneNothing) {
    const uint8_t portBytes[3] = {7, 8, 9};
    const std::vector<uint8_t> tooMuch(5000, 1);
    const ZYBSERIAL absent{999, 4, 0};
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
        uint32_t error;                       // 0: the request succeeds
        std::function<void(SimState&)> edit;  // what a successful request changes
    } cases[] = {
        {"configuration of the older box",
         [] {
             ZYBBOXCONFIG config{};
             config.ulConfig = 0x5A;
             return ZybProgram2(1, 0x188, ZybPortNumberArg(1), &kOlder, &config);
         },
         0, [](SimState& s) { s.ports[0].boxes[0].config = 0x5A; }},
        {"limit counter step of the newer box", [] { return StepCounter(); }, 0,
         [](SimState& s) {
             SimEntry& entry = s.ports[0].boxes[1].entries[1];
             entry.data1 += 1;
             entry.data2 = (entry.data2 + 1) & 0xFF;
         }},
        {"port data of LPT1",
         [&] { return ZybSetPort2(1, 0x08, ZybPortNumberArg(2), portBytes, 3); }, 0,
         [&](SimState& s) { s.ports[1].portData.assign(portBytes, portBytes + 3); }},
        {"unplugging the newer box", [] { return ZybPortCommand(1, &kNewer, 1, 0); }, 0,
         [](SimState& s) { s.ports[0].boxes[1].faults.unplugged = true; }},
        {"unknown function code",
         [] {
             ZYBPROGRAM program = ProgramRecord(0x101, 10, 1, 0, 0);
             return ZybProgram2(1, 0x158, ZybPortNumberArg(1), &kOlder, &program);
         },
         kErrNotSupported, nullptr},
        {"new entry outside the slots",
         [] {
             ZYBPROGRAM program = ProgramRecord(0x10F, 10, 1, 0, 0);
             return ZybProgram2(1, 0x118, ZybPortNumberArg(1), &kOlder, &program);
         },
         kErrNotProgrammable, nullptr},
        {"box not on the port",
         [&] {
             ZYBPROGRAM program = ProgramRecord(0x101, 10, 1, 0, 0);
             return ZybProgram2(1, 0x108, ZybPortNumberArg(1), &absent, &program);
         },
         kErrBoxNotFound, nullptr},
        {"too much port data",
         [&] {
             return ZybSetPort2(1, 0x08, ZybPortNumberArg(2), tooMuch.data(),
                                static_cast<uint32_t>(tooMuch.size()));
         },
         kErrInvalidParameter, nullptr},
        {"unknown port command", [] { return ZybPortCommand(1, &kNewer, 3, 0); }, kErrNotSupported,
         nullptr},
    };
    for (const bool onFile : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (onFile ? ", state file" : ", in memory"));
            TempDir dir;
            const std::string path = dir.File("boxes.json");
            StateFile::Replace(path, DefaultState());
            const std::string textBefore = mvtest::ReadFile(path);
            std::optional<InstalledSimulator> sim;
            if (onFile)
                sim.emplace(path);
            else
                sim.emplace(DefaultState());
            const SimState before = (*sim)->Snapshot();
            SimState expected = before;
            const uint32_t result = c.call();
            if (c.error == 0) {
                EXPECT_EQ(result, 1u) << "last error " << ZybGetLastError();
                c.edit(expected);
                ASSERT_NE(expected, before) << "the case changes something";
            } else {
                EXPECT_EQ(result, 0u);
                EXPECT_EQ(ZybGetLastError(), c.error);
            }
            EXPECT_EQ((*sim)->Snapshot(), expected);
            if (onFile) {
                if (c.error == 0) {
                    EXPECT_EQ(ReadStateFile(path), expected);
                    sim.reset();
                    EXPECT_EQ(ParseState(mvtest::ReadFile(path)), expected) << "folded when closed";
                } else {
                    EXPECT_EQ(mvtest::ReadFile(path), textBefore)
                        << "a refused request writes nothing";
                    EXPECT_EQ(mvtest::ReadFile(path + ".journal"), "");
                }
            }
        }
    }
}

// Lookups give the first match a plain search gives: the first port of a number, the first
// plugged box of a serial record (an unplugged copy before it is skipped, yet found by the port
// command that plugs it in). A state file holds no such doubles, but another process may
// rewrite it with its ports in another order: the right port and box are still found.
TEST(SimChange, LookupsFindTheFirstMatchAlsoAfterTheFileChanged) {
    {
        SimState state = DefaultState();
        SimBox twin = state.ports[0].boxes[0];  // the older box again, before it, unplugged
        twin.faults.unplugged = true;
        twin.config = 0x77;
        state.ports[0].boxes.insert(state.ports[0].boxes.begin(), twin);
        SimPort sameNumber = state.ports[1];  // a later port with the number of USB
        sameNumber.name = "SAME";
        sameNumber.number = 1;
        state.ports.push_back(sameNumber);
        InstalledSimulator sim(state);
        EXPECT_EQ(ReadConfig(1, kOlder).ulConfig, state.ports[0].boxes[1].config)
            << "the plugged copy, on the first port of number 1";
        ASSERT_EQ(ZybPortCommand(1, &kOlder, 2, 0), 1u) << "plugs in the first copy";
        EXPECT_FALSE(sim->Snapshot().ports[0].boxes[0].faults.unplugged);
        EXPECT_EQ(ReadConfig(1, kOlder).ulConfig, 0x77u) << "now the first copy answers";
    }
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    StateFile::Replace(path, DefaultState());
    InstalledSimulator sim(path);
    EXPECT_EQ(ReadConfig(1, kOlder).ulConfig, DefaultState().ports[0].boxes[0].config);
    // Another process reverses the ports.
    SimState reordered = DefaultState();
    std::reverse(reordered.ports.begin(), reordered.ports.end());
    reordered.ports[1].boxes[0].config = 0x12;
    StateFile::Replace(path, reordered);
    EXPECT_EQ(ReadConfig(1, kOlder).ulConfig, 0x12u);
    std::vector<uint8_t> block(88);
    EXPECT_EQ(ZybListPort2(1, 0x100, "lpt1", block.data(), 88), 16u);
    ZYBBOXCONFIG config{};
    config.ulConfig = 0x34;
    ASSERT_EQ(ZybProgram2(1, 0x180, "usb", &kNewer, &config), 1u);
    EXPECT_EQ(ReadStateFile(path).ports[1].boxes[1].config, 0x34u);
    ASSERT_EQ(ZybPortCommand(2, &kOlder, 1, 0), 0u) << "the older box is not on LPT1";
    EXPECT_EQ(ZybGetLastError(), kErrBoxNotFound);
}

}  // namespace
}  // namespace zyrt::sim::test
