// The state file's change counter: a reader whose look at the files is not due learns from the
// counter alone that something changed; what is done outside the library is seen once a look
// is due; a counter file that is removed, replaced or no regular file loses nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "runtime/sim/state_file.h"
#include "runtime/sim/state_json.h"
#include "sim_test_util.h"

namespace zyrt::sim::test {
namespace {

const ZYBSERIAL kNewer{2345678, 8, 0};

// One +1 step of the limit counter of entry 2 of the newer box (100 in the default set).
uint32_t StepCounter() {
    ZYBPROGRAM program = ProgramRecord(0x101101, 20, 1, 1, 0);
    return ZybProgram2(1, 0x148, ZybPortNumberArg(1), &kNewer, &program);
}

uint32_t CounterIn(const SimState& state) {
    return state.ports[0].boxes[1].entries[1].data1;
}

SimState WithCounter(uint32_t value) {
    SimState state = DefaultState();
    state.ports[0].boxes[1].entries[1].data1 = value;
    return state;
}

// A reader of the state file on its own StateFile object, that looks at the files only when
// the change counter moved (or every call, without a counter), unless told otherwise.
class Reader {
  public:
    explicit Reader(const std::string& path) : file_(path) {
        file_.SetLookBound(std::chrono::hours(1));
        file_.Refresh(state_);
    }
    uint32_t Counter() {
        file_.Refresh(state_);
        return CounterIn(state_);
    }
    // The counter after a look at the files is due.
    uint32_t CounterOnceALookIsDue() {
        file_.SetLookBound(std::chrono::milliseconds(1));
        AfterEditByHand();
        const uint32_t value = Counter();
        file_.SetLookBound(std::chrono::hours(1));
        return value;
    }

  private:
    StateFile file_;
    SimState state_;
};

// Every way this library writes the state: another simulator's change, a change of another
// process, a write-back of the journal into the file (during a change and when a simulator
// closes) and a replace of the file. Each is seen at the reader's next call, though no look
// at the files is due; a hand edit meanwhile is not, until one is.
TEST(StateChangeCounter, EveryWriteOfTheLibraryIsSeenAtTheNextCall) {
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    StateFile::Replace(path, DefaultState());
    Reader reader(path);
    InstalledSimulator writer(path);
    struct Case {
        const char* name;
        std::function<void()> write;
        uint32_t counter;
    } cases[] = {
        {"a change", [&] { ASSERT_EQ(StepCounter(), 1u) << writer->StateProblem(); }, 101},
        {"another change", [&] { ASSERT_EQ(StepCounter(), 1u); }, 102},
#if !defined(_WIN32)
        {"a change by another process, which writes it back as it ends",
         [&] {
             const pid_t pid = fork();
             if (pid == 0) {
                 int status = 1;
                 {
                     Simulator child(path);
                     ScopedBinding use(child);
                     status = StepCounter() == 1 ? 0 : 1;
                 }
                 _exit(status);
             }
             int status = -1;
             ASSERT_EQ(waitpid(pid, &status, 0), pid);
             ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
             ASSERT_EQ(mvtest::ReadFile(path + ".journal"), "");
         },
         103},
#endif
        {"a change written back into the file at once",
         [&] {
             writer->SetFoldBound(1);
             const uint32_t before = CounterIn(writer->Snapshot());
             ASSERT_EQ(StepCounter(), 1u);
             writer->SetFoldBound(0);
             ASSERT_EQ(mvtest::ReadFile(path + ".journal"), "");
             ASSERT_EQ(CounterIn(ReadStateFile(path)), before + 1);
         },
         0},
        {"the file replaced", [&] { StateFile::Replace(path, WithCounter(500)); }, 500},
        {"a change after the replace", [&] { ASSERT_EQ(StepCounter(), 1u); }, 501},
        {"a simulator that closes and writes the journal back",
         [&] {
             {
                 Simulator other(path);
                 ScopedBinding use(other);
                 ASSERT_EQ(StepCounter(), 1u);
                 ASSERT_NE(mvtest::ReadFile(path + ".journal"), "");
             }
             ASSERT_EQ(mvtest::ReadFile(path + ".journal"), "");
         },
         502},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        const uint32_t expected = c.counter != 0 ? c.counter : CounterIn(ReadStateFile(path));
        EXPECT_EQ(reader.Counter(), expected);
        EXPECT_EQ(CounterIn(writer->Snapshot()), expected);
    }

    // A hand edit tells no counter: it waits for a look.
    mvtest::WriteFile(path, FormatState(WithCounter(700)));
    std::filesystem::remove(path + ".journal");
    EXPECT_EQ(reader.Counter(), 502u) << "no look at the files is due";
    EXPECT_EQ(reader.CounterOnceALookIsDue(), 700u);
}

// What is done to the files outside the library, by hand, is seen once a look is due, and
// nothing is lost: the reader then follows the counter file there now.
TEST(StateChangeCounter, AnEditByHandIsSeenOnceALookIsDueAndLosesNothing) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    const std::string counter = path + ".counter";
    struct Case {
        const char* name;
        std::function<void()> meddle;  // after two changes (102 in the journal)
        uint32_t seen;                 // the counter once a look is due
    } cases[] = {
        {"the file written with another text",
         [&] { mvtest::WriteFile(path, FormatState(WithCounter(300))); }, 300},
        {"the journal's last line cut",
         [&] {
             std::string journal = mvtest::ReadFile(path + ".journal");
             journal.resize(journal.rfind('\n', journal.size() - 2) + 1);
             mvtest::WriteFile(path + ".journal", journal);
         },
         101},
        {"the journal removed", [&] { fs::remove(path + ".journal"); }, 100},
        {"the counter file removed, then a change",
         [&] {
             fs::remove(counter);
             ASSERT_EQ(StepCounter(), 1u);
         },
         103},
#if !defined(_WIN32)
        // (Windows can neither replace nor cut a file that is mapped.)
        {"the counter file replaced by another, then a change",
         [&] {
             mvtest::WriteFile(dir.File("other"), std::string(8, '\x7f'));
             fs::rename(dir.File("other"), counter);
             ASSERT_EQ(StepCounter(), 1u);
         },
         103},
        {"the counter file cut to nothing, then a change",
         [&] {
             fs::resize_file(counter, 0);
             AfterEditByHand();
             ASSERT_EQ(StepCounter(), 1u);
         },
         103},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateFile::Replace(path, DefaultState());
        InstalledSimulator writer(path);
        Reader reader(path);
        ASSERT_EQ(StepCounter(), 1u);
        ASSERT_EQ(StepCounter(), 1u);
        ASSERT_EQ(reader.Counter(), 102u);
        c.meddle();
        EXPECT_EQ(reader.CounterOnceALookIsDue(), c.seen);
        EXPECT_EQ(CounterIn(ReadStateFile(path)), c.seen);
        // The reader follows the counter file of now: the next change is seen at once.
        ASSERT_EQ(StepCounter(), 1u) << writer->StateProblem();
        EXPECT_EQ(reader.Counter(), c.seen + 1);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(counter)));
        EXPECT_EQ(fs::file_size(counter), 8u);
    }
}

// A counter file that cannot be mapped (a folder, a link: never followed) is left as it is,
// and every call looks at the files, as without a counter.
TEST(StateChangeCounter, ACounterFileThatIsNoRegularFileIsLeftAloneAndEveryCallLooks) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    const std::string counter = path + ".counter";
    const std::string notes = dir.File("notes.txt");
    struct Case {
        const char* name;
        std::function<bool()> make;  // false: cannot be made here
    } cases[] = {
        {"a folder",
         [&] {
             fs::create_directory(counter);
             return true;
         }},
        {"a link to a file",
         [&] {
             std::error_code error;
             fs::create_symlink(notes, counter, error);
             return !error;
         }},
        {"a dangling link",
         [&] {
             std::error_code error;
             fs::create_symlink(dir.File("absent"), counter, error);
             return !error;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mvtest::WriteFile(notes, "keep me\n");
        fs::remove_all(counter);
        StateFile::Replace(path, DefaultState());
        fs::remove_all(counter);
        if (!c.make()) {
            GTEST_LOG_(INFO) << "cannot be made here";
            continue;
        }
        {
            InstalledSimulator writer(path);
            Reader reader(path);
            ASSERT_EQ(StepCounter(), 1u) << writer->StateProblem();
            EXPECT_EQ(reader.Counter(), 101u);
            mvtest::WriteFile(path, FormatState(WithCounter(300)));
            EXPECT_EQ(reader.Counter(), 300u) << "without a counter every call looks";
            EXPECT_EQ(CounterIn(writer->Snapshot()), 300u);
        }
        StateFile::Replace(path, DefaultState());
        EXPECT_EQ(mvtest::ReadFile(notes), "keep me\n");
        EXPECT_FALSE(fs::exists(dir.File("absent")));
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(counter)));
        fs::remove_all(counter);
    }
}

}  // namespace
}  // namespace zyrt::sim::test
