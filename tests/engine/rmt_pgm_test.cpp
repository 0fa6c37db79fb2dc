// Tests of the two remote-programming flows and the last-error store: which boxes are read or
// programmed, what is written, and the code and text each failure leaves, on a small runtime
// that serves boxes from memory.
#include "engine/rmt_pgm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "base/platform/durable_files.h"
#include "engine/box.h"
#include "engine/remote_context.h"
#include "engine/remote_update.h"
#include "engine/update_writer.h"
#include "runtime/sim/simulator.h"
#include "runtime/sim/state_file.h"
#include "test_support.h"
#include "tests/engine/box_runtime.h"

namespace {

using enginetest::BoxRuntime;
using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using enginetest::OlderBox;

// A section for the box (serial, mask 4) requiring `counter`, with one command that programs
// entry 3 anew with firm code `firm` and user code 7.
Bytes Section(std::uint32_t serial, std::uint16_t counter, std::uint32_t firm) {
    Bytes s = {0x80,
               4,
               static_cast<std::uint8_t>(serial),
               static_cast<std::uint8_t>(serial >> 8),
               static_cast<std::uint8_t>(serial >> 16),
               static_cast<std::uint8_t>(serial >> 24),
               static_cast<std::uint8_t>(counter),
               static_cast<std::uint8_t>(counter >> 8),
               0x23,
               static_cast<std::uint8_t>(firm),
               static_cast<std::uint8_t>(firm >> 8),
               static_cast<std::uint8_t>(firm >> 16),
               7,
               0,
               0};
    s.insert(s.end(), 8, 0x5A);  // signature
    return s;
}

class RmtPgmTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string pattern = mvtest::MakeTempFolder(MAVUKEY_TEST_TMP, "rmt_pgm_");
        ASSERT_FALSE(pattern.empty());
        dir_ = pattern;
        zys::SetRmtPgmError(0);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string PathOf(const char* name) const { return (dir_ / name).string(); }

    void WriteUpdate(const std::string& path, const std::vector<Bytes>& sections) {
        zys::WriteUpdateSections(sections, zys::RemoteFile::kModeFile, path.c_str(), nullptr);
    }

    // Runs a flow with the boxes (serial, port) and returns its result.
    std::int32_t Create(const std::string& file, const std::vector<ZYBSERIAL>& serials,
                        const std::vector<const char*>& ports, int append = 0) {
        return zys::RunCreateContext(file.c_str(), append, serials.data(), ports.data(),
                                     static_cast<std::int32_t>(serials.size()));
    }
    std::int32_t Execute(const std::string& file, const std::vector<ZYBSERIAL>& serials,
                         const std::vector<const char*>& ports) {
        return zys::RunExecuteUpdate(file.c_str(), serials.data(), ports.data(),
                                     static_cast<std::int32_t>(serials.size()));
    }

    void ExpectError(std::int32_t code, const std::string& text) {
        EXPECT_EQ(zys::GetRmtPgmErrorCode(), code);
        EXPECT_EQ(zys::GetRmtPgmErrorText(), text);
    }

    std::filesystem::path dir_;
    BoxRuntime runtime_;
};

ZYBSERIAL Serial(std::uint32_t serial) {
    return ZYBSERIAL{serial, 4, 0};
}

// The records of a context file as the container reads them back.
std::vector<Bytes> ReadContext(const std::string& path) {
    zys::RemoteContext context;
    context.Open(zys::RemoteFile::kModeFile, zys::Text(), path.c_str(), nullptr);
    context.Read(zys::RemoteFile::kKindContext);
    std::vector<Bytes> records;
    for (std::int32_t i = 0; i < context.GetRecordCount(); ++i) {
        records.push_back(context.GetRecord(i));
    }
    return records;
}

TEST_F(RmtPgmTest, StoreKeepsCodeAndTextAndCode0MeansNoError) {
    zys::SetRmtPgmError(18, zys::kTextBoxNotInFile);
    ExpectError(18, zys::kTextBoxNotInFile);
    zys::SetRmtPgmError(0, "ignored");
    ExpectError(0, "No error.");
    zys::SetRmtPgmError(999, nullptr);
    ExpectError(999, "");
}

// A boundary's caught exception: exhausted memory is 12 with its text, any other failure 999
// with its message, never "no memory".
TEST_F(RmtPgmTest, CaughtExceptionsAreNoMemoryOnlyForExhaustedMemory) {
    struct Case {
        void (*raise)();
        std::int32_t code;
        const char* text;
    } cases[] = {
        {[] { throw std::bad_alloc(); }, zys::kRmtPgmNoMemory, zys::kTextNoMemory},
        {[] { throw std::logic_error("broken invariant"); }, zys::kRmtPgmException,
         "broken invariant"},
        {[] { throw 42; }, zys::kRmtPgmException, "Unknown exception."},
    };
    for (const Case& c : cases) {
        zys::SetRmtPgmError(0);
        try {
            c.raise();
        } catch (...) {
            zys::SetRmtPgmErrorForCaught();
        }
        EXPECT_EQ(zys::GetRmtPgmErrorCode(), c.code) << c.text;
        EXPECT_EQ(zys::GetRmtPgmErrorText(), c.text);
    }
}

TEST_F(RmtPgmTest, CopiedTextIsCutAndNeverEndsInsideACharacter) {
    struct Case {
        std::string text;
        std::size_t capacity;
        std::string expected;
    } cases[] = {
        {"No error.", 256, "No error."},
        {std::string(300, 'x'), 256, std::string(255, 'x')},
        {std::string(255, 'y'), 256, std::string(255, 'y')},
        // A two-byte character at bytes 254 and 255 would be cut in half: it is left out.
        {std::string(254, 'z') + "\xC3\xA4" + "tail", 256, std::string(254, 'z')},
        {std::string(253, 'z') + "\xC3\xA4" + "tail", 256, std::string(253, 'z') + "\xC3\xA4"},
        {"abc", 1, ""},
    };
    for (const Case& c : cases) {
        zys::SetRmtPgmError(999, c.text.c_str());
        std::vector<char> buffer(c.capacity + 4, '#');
        const std::size_t n = zys::CopyRmtPgmErrorText(buffer.data(), c.capacity);
        EXPECT_EQ(n, c.expected.size());
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        EXPECT_EQ(buffer[c.capacity], '#') << "wrote past the capacity";
    }
}

TEST_F(RmtPgmTest, StoreIsConsistentUnderConcurrentWriters) {
    // Each writer stores its own pair; a reader never sees the code of one with the text of
    // another.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            const std::string text = "text of " + std::to_string(1000 + t);
            for (int i = 0; i < 2000; ++i) {
                zys::SetRmtPgmError(1000 + t, text.c_str());
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        char buffer[64];
        zys::CopyRmtPgmErrorText(buffer, sizeof buffer);
        const std::string text = buffer;
        EXPECT_TRUE(text == "No error." || text.rfind("text of 100", 0) == 0) << text;
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

TEST_F(RmtPgmTest, ContextOfTwoBoxesOnOnePortListsThePortForEachBox) {
    zyrt::ScopedBinding guard(runtime_);
    runtime_.ports["USB"] = {OlderBox(111), OlderBox(222)};
    const std::string file = PathOf("two.rtc");
    const std::int32_t total = Create(file, {Serial(222), Serial(111)}, {"USB", "USB"});
    ExpectError(0, "No error.");
    EXPECT_EQ(runtime_.listings, 2);
    const std::vector<Bytes> records = ReadContext(file);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(total, static_cast<std::int32_t>(records[0].size() + records[1].size()));
    // The records follow the order of the call: serial 222 first.
    std::uint32_t first = 0;
    std::memcpy(&first, records[0].data() + 3, 4);
    EXPECT_EQ(first, 222u);
}

TEST_F(RmtPgmTest, AppendAddsToTheFileAndRewriteReplacesIt) {
    zyrt::ScopedBinding guard(runtime_);
    runtime_.ports["USB"] = {OlderBox(111), OlderBox(222)};
    const std::string file = PathOf("append.rtc");
    EXPECT_GT(Create(file, {Serial(111)}, {"USB"}), 0);
    EXPECT_GT(Create(file, {Serial(222)}, {"USB"}, 1), 0);
    EXPECT_EQ(ReadContext(file).size(), 2u);
    EXPECT_GT(Create(file, {Serial(222)}, {"USB"}, 0), 0);
    EXPECT_EQ(ReadContext(file).size(), 1u);
}

TEST_F(RmtPgmTest, ContextStopsAtABoxNotOnItsPortAndWritesNothing) {
    zyrt::ScopedBinding guard(runtime_);
    runtime_.ports["USB"] = {OlderBox(111), OlderBox(333)};
    const std::string file = PathOf("missing.rtc");
    EXPECT_EQ(Create(file, {Serial(111), Serial(222), Serial(333)}, {"USB", "USB", "USB"}), 0);
    ExpectError(18, "A MavuBox with the specified Serial Number was not found (18).");
    EXPECT_FALSE(std::filesystem::exists(file));
    // The third box was never looked for.
    EXPECT_EQ(runtime_.listings, 2);
}

TEST_F(RmtPgmTest, ContextFailuresBecome999WithTheComposedMessage) {
    zyrt::ScopedBinding guard(runtime_);
    runtime_.ports["USB"] = {OlderBox(111)};
    // A port the runtime does not know: the listing fails with runtime error 3 (engine 1200).
    EXPECT_EQ(Create(PathOf("a.rtc"), {Serial(111)}, {"COM9"}), 0);
    EXPECT_EQ(zys::GetRmtPgmErrorCode(), 999);
    EXPECT_THAT(zys::GetRmtPgmErrorText(), StartsWith("mavuKJni64"));
    EXPECT_THAT(zys::GetRmtPgmErrorText(), HasSubstr("MV1200"));
    EXPECT_THAT(zys::GetRmtPgmErrorText(), HasSubstr("COM9"));
    // A file that cannot be written (its folder is missing).
    EXPECT_EQ(Create(PathOf("no/such/folder.rtc"), {Serial(111)}, {"USB"}), 0);
    EXPECT_EQ(zys::GetRmtPgmErrorCode(), 999);
    EXPECT_THAT(zys::GetRmtPgmErrorText(), HasSubstr("folder.rtc"));
}

TEST_F(RmtPgmTest, UpdateSkipsABoxWithoutSectionAndGoesOn) {
    zyrt::ScopedBinding guard(runtime_);
    runtime_.ports["USB"] = {OlderBox(111), OlderBox(222), OlderBox(333)};
    const std::string file = PathOf("skip.rtu");
    WriteUpdate(file, {Section(111, 5, 10), Section(333, 5, 30)});
    testing::internal::CaptureStdout();
    EXPECT_EQ(Execute(file, {Serial(111), Serial(222), Serial(333)}, {"USB", "USB", "USB"}), 2);
    const std::string out = testing::internal::GetCapturedStdout();
    ExpectError(18, "Box not found in RTU file.");
    EXPECT_EQ(runtime_.ProgrammedSerials(), (std::vector<std::uint32_t>{111, 333}));
    EXPECT_THAT(out, HasSubstr("Entry 4 (contents 10:7) new programmed."));
}

TEST_F(RmtPgmTest, UpdateExecutesTheSectionFoundNotTheListIndex) {
    // The box is first in its port's list but its section is the file's second record.
    zyrt::ScopedBinding guard(runtime_);
    runtime_.ports["USB"] = {OlderBox(111), OlderBox(222)};
    const std::string file = PathOf("index.rtu");
    WriteUpdate(file, {Section(222, 5, 22), Section(111, 5, 11)});
    testing::internal::CaptureStdout();
    EXPECT_EQ(Execute(file, {Serial(111)}, {"USB"}), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(runtime_.programmed.size(), 1u);
    EXPECT_EQ(runtime_.programmed[0].serial, 111u);
    EXPECT_EQ(runtime_.programmed[0].program.zybbxe.ulFirmCode, 11u);
}

TEST_F(RmtPgmTest, CounterMismatchIsPrintedStoredAndTheNextBoxIsProcessed) {
    zyrt::ScopedBinding guard(runtime_);
    runtime_.ports["USB"] = {OlderBox(111, 5), OlderBox(222, 5)};
    const std::string file = PathOf("counter.rtu");
    WriteUpdate(file, {Section(111, 7, 10), Section(222, 5, 20)});
    testing::internal::CaptureStdout();
    EXPECT_EQ(Execute(file, {Serial(111), Serial(222)}, {"USB", "USB"}), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string message =
        "Remote programming needs MAVU-BOX programming counter value 7 instead of 5\"";
    EXPECT_THAT(out, StartsWith(message + "\n"));
    // The counter failure stays the last error: the second box succeeded without one.
    ExpectError(2205, message);
    EXPECT_EQ(runtime_.ProgrammedSerials(), (std::vector<std::uint32_t>{222}));
}

TEST_F(RmtPgmTest, UpdateStopsAtABoxNotOnItsPortWithTheCountSoFar) {
    zyrt::ScopedBinding guard(runtime_);
    runtime_.ports["USB"] = {OlderBox(111), OlderBox(222)};
    const std::string file = PathOf("third.rtu");
    WriteUpdate(file, {Section(111, 5, 10), Section(222, 5, 20), Section(333, 5, 30)});
    testing::internal::CaptureStdout();
    EXPECT_EQ(Execute(file, {Serial(111), Serial(222), Serial(333)}, {"USB", "USB", "USB"}), 2);
    testing::internal::GetCapturedStdout();
    ExpectError(18, "A MavuBox with the specified Serial Number was not found (18).");
}

TEST_F(RmtPgmTest, UpdateFailuresBecome999AndResult0) {
    zyrt::ScopedBinding guard(runtime_);
    runtime_.ports["USB"] = {OlderBox(111), OlderBox(222)};
    // An update file that does not exist: the file layer's error, composed.
    EXPECT_EQ(Execute(PathOf("none.rtu"), {Serial(111)}, {"USB"}), 0);
    EXPECT_EQ(zys::GetRmtPgmErrorCode(), 999);
    EXPECT_THAT(zys::GetRmtPgmErrorText(), StartsWith("mavuKJni64"));
    EXPECT_THAT(zys::GetRmtPgmErrorText(), HasSubstr("none.rtu"));
    EXPECT_THAT(zys::GetRmtPgmErrorText(), HasSubstr("MV1001"));

    // A box that refuses programming ends the run, even after a box was updated.
    const std::string file = PathOf("refused.rtu");
    WriteUpdate(file, {Section(111, 5, 10), Section(222, 5, 20)});
    testing::internal::CaptureStdout();
    runtime_.program_error = 19;
    EXPECT_EQ(Execute(file, {Serial(111), Serial(222)}, {"USB", "USB"}), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(zys::GetRmtPgmErrorCode(), 999);
    EXPECT_THAT(zys::GetRmtPgmErrorText(), HasSubstr("MV1201"));
    EXPECT_THAT(zys::GetRmtPgmErrorText(), HasSubstr("USB"));
}

TEST_F(RmtPgmTest, UpdateWithoutFileNameIsRefused) {
    const ZYBSERIAL serial = Serial(1);
    const char* port = "USB";
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(zys::RunExecuteUpdate(name, &serial, &port, 1), 0);
        ExpectError(4, "Invalid Parameter: 'strUpdateFile' (4).");
    }
}

TEST_F(RmtPgmTest, CorruptUpdateFileGives999WithItsLocation) {
    zyrt::ScopedBinding guard(runtime_);
    runtime_.ports["USB"] = {OlderBox(111)};
    const std::string file = PathOf("corrupt.rtu");
    {
        std::ofstream out(file, std::ios::binary);
        out << "[MAVU-SYSTEMS Control File]\r\nGuid={" << zys::RemoteFile::kUpdateGuid
            << "}\r\n\r\n[Contents]\r\nAB[DE\r\n";
    }
    EXPECT_EQ(Execute(file, {Serial(111)}, {"USB"}), 0);
    EXPECT_EQ(zys::GetRmtPgmErrorCode(), 999);
    EXPECT_THAT(zys::GetRmtPgmErrorText(), HasSubstr("MV1031"));
    EXPECT_THAT(zys::GetRmtPgmErrorText(), HasSubstr("corrupt.rtu, line 4"));
    EXPECT_TRUE(runtime_.programmed.empty());
}

// A section too short for its head refuses the whole update file when it is read: no box is
// programmed, also those whose sections come before it, and the failure is the file's (999
// with 1031 and the section's line), not a box's "not found".
TEST_F(RmtPgmTest, UpdateFileWithASectionShorterThanItsHeadIsRefusedBeforeAnyBox) {
    zyrt::ScopedBinding guard(runtime_);
    runtime_.ports["USB"] = {OlderBox(111), OlderBox(222)};
    const std::string file = PathOf("short.rtu");
    for (const Bytes& bad : {Bytes{0x80, 4, 0x6F}, Bytes{}}) {
        SCOPED_TRACE(bad.size());
        WriteUpdate(file, {Section(111, 5, 10), bad, Section(222, 5, 20)});
        testing::internal::CaptureStdout();
        EXPECT_EQ(Execute(file, {Serial(111), Serial(222)}, {"USB", "USB"}), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(zys::GetRmtPgmErrorCode(), 999);
        EXPECT_THAT(zys::GetRmtPgmErrorText(), HasSubstr("MV1031"));
        EXPECT_THAT(zys::GetRmtPgmErrorText(), HasSubstr(": update section 2 "));
        EXPECT_THAT(zys::GetRmtPgmErrorText(), HasSubstr("short.rtu, line "));
        EXPECT_TRUE(runtime_.programmed.empty());
    }
}

// Boxes report expiration dates from 2070 on in the day-number form, which holds no packed
// date. An update that moves such a date describes the old one by its day number (the date it
// gives, or "day N" past the calendar) and the box counts as updated: a programmed box is
// never reported as failed for its description.
TEST_F(RmtPgmTest, ExpiryFrom2070IsDescribedByItsDayNumberAndTheBoxCountsAsUpdated) {
    zyrt::sim::SimState state;
    zyrt::sim::SimPort port;
    port.name = "USB";
    port.number = 1;
    const std::uint32_t late[] = {zys::DaysSince1970(2075, 6, 30), 47482 /* 2100-01-01 */};
    const std::uint32_t early = zys::DaysSince1970(2031, 1, 1);
    std::vector<Bytes> sections;
    for (std::uint32_t i = 0; i < 2; ++i) {
        zyrt::sim::SimBox box;
        box.serial = 700 + i;
        box.mask = 4;
        box.version = 3;
        box.programCount = 5;
        zyrt::sim::SimEntry expiry;
        expiry.ctrl = 0x4101;
        expiry.firmCode = 10;
        expiry.expiresDay = late[i];
        box.entries = {expiry};
        port.boxes.push_back(box);
        // Modify the expiration date of entry 1 to 2031-01-01.
        Bytes section = {0x80,
                         4,
                         static_cast<std::uint8_t>(700 + i),
                         2,
                         0,
                         0,
                         5,
                         0,
                         0xC1,
                         static_cast<std::uint8_t>(early),
                         static_cast<std::uint8_t>(early >> 8)};
        section.insert(section.end(), 8, 0x5A);
        sections.push_back(section);
    }
    state.ports = {port};
    zyrt::sim::Simulator simulator(state);
    zyrt::ScopedBinding guard(simulator);
    const std::string file = PathOf("late.rtu");
    WriteUpdate(file, sections);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Execute(file, {Serial(700), Serial(701)}, {"USB", "USB"}), 2);
    const std::string out = testing::internal::GetCapturedStdout();
    ExpectError(0, "No error.");
    EXPECT_THAT(out, HasSubstr("modified: Exp. Date Su75Jun30/" +
                               std::to_string(late[0] - zys::Today()) + " -> We31Jan01/"));
    EXPECT_THAT(out, HasSubstr("modified: Exp. Date day 47482 -> We31Jan01/"));
    const zyrt::sim::SimState after = simulator.Snapshot();
    for (std::uint32_t i = 0; i < 2; ++i) {
        ASSERT_EQ(after.ports.at(0).boxes.at(i).entries.size(), 1u);
        EXPECT_EQ(after.ports.at(0).boxes.at(i).entries[0].expiresDay, early);
    }
}

// A box (serial 800, mask 4, programming counter 5) with an expiration entry (entry 1) that
// programming counts.
zyrt::sim::SimState OneBoxState() {
    zyrt::sim::SimState state;
    zyrt::sim::SimPort port;
    port.name = "USB";
    port.number = 1;
    zyrt::sim::SimBox box;
    box.serial = 800;
    box.mask = 4;
    box.version = 3;
    box.programCount = 5;
    zyrt::sim::SimEntry expiry;
    expiry.ctrl = 0x24101;  // programming it counts
    expiry.firmCode = 10;
    expiry.expiresDay = zys::DaysSince1970(2030, 1, 1);
    box.entries = {expiry};
    port.boxes = {box};
    state.ports = {port};
    return state;
}

// The signature a command of a section ends with (the simulator does not check it).
const Bytes kSignature(8, 0x5A);

// A section for that box, for the counter 5, that modifies the expiration date of each of
// the entries to day, then runs the one command `more` (if any, with its signature).
Bytes ExpirySection(std::uint32_t day, const std::vector<std::uint8_t>& entries,
                    const Bytes& more = {}) {
    // The low bits of the first byte count the commands, less one.
    const std::size_t commands = entries.size() + (more.empty() ? 0 : 1);
    Bytes section = {static_cast<std::uint8_t>(0x80 | (commands - 1)), 4, 0x20, 3, 0, 0, 5, 0};
    for (const std::uint8_t entry : entries) {
        section.insert(section.end(),
                       {static_cast<std::uint8_t>(0xC0 | entry), static_cast<std::uint8_t>(day),
                        static_cast<std::uint8_t>(day >> 8)});
        section.insert(section.end(), kSignature.begin(), kSignature.end());
    }
    section.insert(section.end(), more.begin(), more.end());
    return section;
}

// 64 threads applying the same update to one box at once: 2 or 3 callers were told the box was
// updated while the section took effect once. The check, programming and verification of one
// box are one step within the process: exactly one caller counts the box, the others find the
// counter the section no longer fits, and the box was programmed once.
TEST_F(RmtPgmTest, OneUpdateOfOneBoxAppliedByManyThreadsAtOnceCountsOnce) {
    const zyrt::sim::SimState state = OneBoxState();
    const std::uint32_t day = zys::DaysSince1970(2031, 1, 1);
    // Modify the expiration date of entry 1, for the counter 5.
    const Bytes section = ExpirySection(day, {1});
    // On a state file, where each call takes longer than in memory (as for a user); a few
    // rounds, as the callers meet at random.
    const std::string file = PathOf("once.rtu");
    WriteUpdate(file, {section});
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        zyrt::sim::StateFile::Replace(PathOf("boxes.json"), state);
        zyrt::sim::Simulator simulator(PathOf("boxes.json"), zyrt::sim::Durability::kNormal);
        zyrt::ScopedBinding guard(simulator);
        constexpr int kThreads = 64;
        std::vector<std::int32_t> results(kThreads, -1);
        testing::internal::CaptureStdout();
        {
            std::atomic<int> waiting{kThreads};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    waiting.fetch_sub(1);
                    while (waiting.load() > 0)
                        std::this_thread::yield();
                    results[t] = Execute(file, {Serial(800)}, {"USB"});
                });
            for (std::thread& thread : threads)
                thread.join();
        }
        testing::internal::GetCapturedStdout();
        int updated = 0;
        for (const std::int32_t result : results) {
            EXPECT_TRUE(result == 0 || result == 1) << result;
            updated += result;
        }
        EXPECT_EQ(updated, 1) << "callers told the box was updated";
        const zyrt::sim::SimState after = simulator.Snapshot();
        EXPECT_EQ(after.ports[0].boxes[0].programCount, 6u) << "programmed once";
        EXPECT_EQ(after.ports[0].boxes[0].entries[0].expiresDay, day);
    }
}

// A box's update on a simulator is one change: on a state file one journal line, made when
// the box counts as updated. When that line cannot be synced, or a later command of the
// section is refused, the box stays as it was (in memory too) and is not counted.
TEST_F(RmtPgmTest, ABoxUpdateIsOneChangeMadeWholeOrNotAtAll) {
    using zyrt::sim::StateFile;
    const std::uint32_t day = zys::DaysSince1970(2031, 1, 1);
    // Sets entry 1's limit counter, with a check byte that entry 1 does not have: refused
    // after entry 1's expiration date was programmed.
    Bytes wrongCheckByte = {0x91, 1, 0, 0};
    wrongCheckByte.insert(wrongCheckByte.end(), kSignature.begin(), kSignature.end());
    wrongCheckByte.push_back(0x77);
    const std::optional<std::uint32_t> before =
        OneBoxState().ports[0].boxes[0].entries[0].expiresDay;
    struct Case {
        const char* name;
        bool onFile;
        bool syncFails;
        Bytes more;  // after modifying entry 1
        std::int32_t updated;
    } cases[] = {
        {"made", true, false, {}, 1},
        {"its sync fails", true, true, {}, 0},
        {"a later command is refused", true, false, wrongCheckByte, 0},
        {"a later command is refused, in memory", false, false, wrongCheckByte, 0},
    };
    const std::string file = PathOf("one.rtu");
    const std::string path = PathOf("boxes.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteUpdate(file, {ExpirySection(day, {1}, c.more)});
        std::optional<zyrt::sim::Simulator> simulator;
        if (c.onFile) {
            StateFile::Replace(path, OneBoxState());
            simulator.emplace(path);
            simulator->SetFaultHook([&](StateFile::Step step) {
                if (c.syncFails && step == StateFile::Step::kJournalSync)
                    throw mvb::platform::StoreError(mvb::platform::StoreError::Kind::kOther,
                                                    path + ".journal: cannot sync: I/O error");
            });
        } else {
            simulator.emplace(OneBoxState());
        }
        zyrt::ScopedBinding guard(*simulator);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        zys::SetRmtPgmError(0);
        const std::int32_t updated = Execute(file, {Serial(800)}, {"USB"});
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(updated, c.updated);
        EXPECT_EQ(zys::GetRmtPgmErrorCode() != 0, c.updated == 0) << zys::GetRmtPgmErrorText();
        std::vector<zyrt::sim::SimState> views = {simulator->Snapshot()};
        if (c.onFile) {
            const std::string journal = mvtest::ReadFile(path + ".journal");
            EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), c.updated)
                << "one line for the box's update";
            views.push_back(zyrt::sim::Simulator(path).Snapshot());  // a reader elsewhere
        }
        for (const zyrt::sim::SimState& view : views) {
            const zyrt::sim::SimBox& box = view.ports[0].boxes[0];
            EXPECT_EQ(box.programCount, 5u + static_cast<std::uint32_t>(c.updated));
            EXPECT_EQ(box.entries[0].expiresDay,
                      c.updated != 0 ? std::optional<std::uint32_t>(day) : before);
        }
    }
}

#if !defined(_WIN32)
// On a state file one update of one box is one caller's across processes too: the update holds
// the file's lock from the counter check to its line, so that of 8 processes applying it at
// once exactly one counts the box, and the box is programmed once.
TEST_F(RmtPgmTest, OneUpdateOfOneBoxAppliedByManyProcessesAtOnceCountsOnce) {
    const std::uint32_t day = zys::DaysSince1970(2031, 1, 1);
    const std::string file = PathOf("once.rtu");
    const std::string path = PathOf("boxes.json");
    const std::string go = PathOf("go");
    WriteUpdate(file, {ExpirySection(day, {1})});
    zyrt::sim::StateFile::Replace(path, OneBoxState());
    constexpr int kProcesses = 8;
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::freopen("/dev/null", "w", stdout);
            zyrt::sim::Simulator simulator(path, zyrt::sim::Durability::kNormal);
            zyrt::ScopedBinding guard(simulator);
            while (!std::filesystem::exists(go))
                std::this_thread::yield();
            const std::int32_t result = Execute(file, {Serial(800)}, {"USB"});
            std::fflush(nullptr);
            _exit(result == 0 || result == 1 ? result : 2);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    mvtest::WriteFile(go, "");
    int updated = 0;
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_LE(WEXITSTATUS(status), 1);
        updated += WEXITSTATUS(status) == 1 ? 1 : 0;
    }
    EXPECT_EQ(updated, 1) << "processes told the box was updated";
    const zyrt::sim::SimState after = zyrt::sim::Simulator(path).Snapshot();
    EXPECT_EQ(after.ports[0].boxes[0].programCount, 6u) << "programmed once";
    EXPECT_EQ(after.ports[0].boxes[0].entries[0].expiresDay, day);
}
#endif

}  // namespace
