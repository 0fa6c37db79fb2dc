// The state file's change counter: a reader whose look at the files is not due learns from the
// counter alone that something changed; what is done outside the library is seen once a look
// is due; a counter file that is removed, replaced or no regular file loses nothing; on POSIX
// the counter lives in the user's private folder, where handling the state file's folder
// cannot cut it, and a folder that is not private is not used.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "child_process.h"
#include "runtime/sim/state_file.h"
#include "runtime/sim/state_json.h"
#include "sim_test_util.h"

namespace zyrt::sim::test {
namespace {

// Where the library keeps the change counter of the state file at path.
std::string CounterOf(const std::string& path) {
    const auto place = mvb::platform::SharedCounter::PlaceFor(path);
    EXPECT_TRUE(place) << path;
    return place.value_or(path + ".no-counter");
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
    const std::string counter = CounterOf(path);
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
        EXPECT_GE(fs::file_size(counter), 8u);
    }
}

// A counter file that cannot be mapped (a folder, a link: never followed) is left as it is,
// and every call looks at the files, as without a counter.
TEST(StateChangeCounter, ACounterFileThatIsNoRegularFileIsLeftAloneAndEveryCallLooks) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    const std::string notes = dir.File("notes.txt");
    StateFile::Replace(path, DefaultState());
    const std::string counter = CounterOf(path);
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

// Two objects on one state file, by any path to it, share one counter, which stays the same
// when the file is replaced by a rename: what one writes the other sees at its next call.
TEST(StateChangeCounter, OneCounterServesAStateFileByAnyPathAndThroughARenameOverIt) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    StateFile::Replace(path, DefaultState());
    std::string other = dir.File("sub/../boxes.json");
    fs::create_directory(dir.File("sub"));
    std::error_code error;
    fs::create_symlink(path, dir.File("link.json"), error);
    if (!error)
        other = dir.File("link.json");
    InstalledSimulator writer(other);
    Reader reader(path);
    ASSERT_EQ(StepCounter(), 1u) << writer->StateProblem();
    EXPECT_EQ(reader.Counter(), 101u);
    const std::string counter = CounterOf(path);
    EXPECT_TRUE(fs::equivalent(CounterOf(dir.File("sub/../boxes.json")), counter));

    mvtest::WriteFile(dir.File("new.json"), FormatState(WithCounter(400)));
    fs::rename(dir.File("new.json"), path);
    EXPECT_EQ(CounterOf(path), counter) << "the folder holds the name";
    EXPECT_EQ(reader.CounterOnceALookIsDue(), 400u);
    ASSERT_EQ(StepCounter(), 1u) << writer->StateProblem();
    EXPECT_EQ(reader.Counter(), 401u) << "no look due: the counter told";
}

// What copying, restoring or emptying the files in the state file's folder does to a
// "boxes.json.counter" there (a copy over it opens it with O_TRUNC, then writes): on POSIX
// nothing, as the counter is not there; on Windows, where it is, the cut is refused while the
// file is mapped. A call while its look is not due neither faults nor misses the library's
// next change. The counter itself cut (in the private folder) is made whole once the look is
// due.
TEST(StateChangeCounter, CuttingACounterFileNeitherFaultsNorLosesTheNextChange) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    const std::string beside = path + ".counter";
#if defined(_WIN32)
    const bool besideIsTheCounter = true;
#else
    const bool besideIsTheCounter = false;
#endif
    struct Case {
        const char* name;
        std::string file;
        uintmax_t size;
        bool waitForTheLook;
    } cases[] = {
        {"beside the state file, emptied", beside, 0, false},
        {"beside the state file, a copy of 4 bytes over it", beside, 4, false},
#if !defined(_WIN32)
        {"the counter itself, emptied", "", 0, true},
        {"the counter itself, cut to 4 bytes", "", 4, true},
#endif
    };
    EXPECT_EQ(CounterOf(path) == beside, besideIsTheCounter);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateFile::Replace(path, DefaultState());
        if (!besideIsTheCounter)
            mvtest::WriteFile(beside, std::string(8, '\0'));  // as an earlier version left it
        InstalledSimulator writer(path);
        Reader reader(path);
        ASSERT_EQ(StepCounter(), 1u) << writer->StateProblem();
        ASSERT_EQ(reader.Counter(), 101u);
        const std::string file = c.file.empty() ? CounterOf(path) : c.file;
        mvtest::WriteFile(file, std::string(c.size, 'x'));
        if (besideIsTheCounter)
            EXPECT_GE(fs::file_size(file), 8u) << "a mapped file cannot be cut";
        else
            ASSERT_EQ(fs::file_size(file), c.size);
        if (c.waitForTheLook)
            EXPECT_EQ(reader.CounterOnceALookIsDue(), 101u);
        else
            EXPECT_EQ(reader.Counter(), 101u);
        ASSERT_EQ(StepCounter(), 1u) << writer->StateProblem();
        EXPECT_EQ(reader.Counter(), 102u) << "no look due: the counter told";
        if (!besideIsTheCounter) {
            EXPECT_EQ(mvtest::ReadFile(beside).size(), c.file.empty() ? 8u : c.size)
                << "left as it is";
        }
    }
}

#if !defined(_WIN32)
// The test's own counter folder (MAVUKEY_COUNTER_DIR) for the life of the object.
class CounterHome {
  public:
    explicit CounterHome(const std::string& folder) : before_(std::getenv("MAVUKEY_COUNTER_DIR")) {
        mvtest::SetEnv("MAVUKEY_COUNTER_DIR", folder.c_str());
    }
    ~CounterHome() {
        if (before_.empty())
            mvtest::UnsetEnv("MAVUKEY_COUNTER_DIR");
        else
            mvtest::SetEnv("MAVUKEY_COUNTER_DIR", before_.c_str());
    }
    CounterHome(const CounterHome&) = delete;
    CounterHome& operator=(const CounterHome&) = delete;

  private:
    std::string before_;
};

// A counter folder that others could change (a link, open to the group, another user's) is
// not used: no counter is made in it and every call looks at the files.
TEST(StateChangeCounter, ACounterFolderThatIsNotPrivateIsNotUsed) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string home = dir.File("counters");
    const std::string elsewhere = dir.File("elsewhere");
    const std::string path = dir.File("boxes.json");
    struct Case {
        const char* name;
        std::function<bool()> make;  // false: cannot be made here
    } cases[] = {
        {"a link to a private folder",
         [&] {
             fs::create_directory(elsewhere);
             fs::permissions(elsewhere, fs::perms::owner_all);
             std::error_code error;
             fs::create_symlink(elsewhere, home, error);
             return !error;
         }},
        {"open to the group",
         [&] {
             fs::create_directory(home);
             fs::permissions(home, fs::perms::owner_all | fs::perms::group_all);
             return true;
         }},
        {"readable by others",
         [&] {
             fs::create_directory(home);
             fs::permissions(
                 home, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
             return true;
         }},
        {"another user's",
         [&] {
             fs::create_directory(home);
             fs::permissions(home, fs::perms::owner_all);
             return geteuid() == 0 && chown(home.c_str(), 65534, 65534) == 0;
         }},
        {"in a folder others may write",
         [&] {
             fs::create_directory(elsewhere);
             fs::permissions(elsewhere, fs::perms::all);
             fs::create_directory(elsewhere + "/counters");
             fs::permissions(elsewhere + "/counters", fs::perms::owner_all);
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home);
        fs::remove_all(elsewhere);
        if (!c.make()) {
            GTEST_LOG_(INFO) << "cannot be made here";
            continue;
        }
        const std::string chosen =
            fs::exists(elsewhere + "/counters") ? elsewhere + "/counters" : home;
        const CounterHome use(chosen);
        EXPECT_FALSE(mvb::platform::SharedCounter::PlaceFor(path));
        StateFile::Replace(path, DefaultState());
        InstalledSimulator writer(path);
        Reader reader(path);
        ASSERT_EQ(StepCounter(), 1u) << writer->StateProblem();
        EXPECT_EQ(reader.Counter(), 101u);
        mvtest::WriteFile(path, FormatState(WithCounter(300)));
        EXPECT_EQ(reader.Counter(), 300u) << "without a counter every call looks";
        EXPECT_TRUE(fs::is_empty(chosen)) << "nothing made in it";
    }
    // A private folder is made as one, and used.
    fs::remove_all(home);
    const CounterHome use(home);
    StateFile::Replace(path, DefaultState());
    const auto place = mvb::platform::SharedCounter::PlaceFor(path);
    ASSERT_TRUE(place);
    EXPECT_EQ(fs::path(*place).parent_path(), fs::path(home));
    EXPECT_EQ(fs::status(home).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_regular_file(*place));
}

// A process that makes a counter removes, once, the counters whose state file is gone (or no
// longer has that counter), and leaves the others.
TEST(StateChangeCounter, ANewCounterSweepsTheCountersOfStateFilesThatAreGone) {
    namespace fs = std::filesystem;
    TempDir dir;
    const CounterHome use(dir.File("counters"));
    fs::create_directories(dir.File("kept"));
    fs::create_directories(dir.File("gone"));
    fs::create_directories(dir.File("moved"));
    const std::string kept = dir.File("kept/boxes.json");
    const std::string gone = dir.File("gone/boxes.json");
    const std::string moved = dir.File("moved/boxes.json");
    for (const std::string& file : {kept, gone, moved})
        StateFile::Replace(file, DefaultState());
    const std::string keptCounter = CounterOf(kept);
    const std::string goneCounter = CounterOf(gone);
    const std::string movedCounter = CounterOf(moved);
    fs::remove_all(dir.File("gone"));
    // Another folder of the same name: the state file's path is there, its counter is another.
    fs::rename(dir.File("moved"), dir.File("moved.old"));
    fs::create_directories(dir.File("moved"));
    fs::copy_file(dir.File("moved.old/boxes.json"), moved);
    mvtest::WriteFile(dir.File("counters/0000000000000000.counter"), std::string(8, '\0'));

    // A process of its own: this one swept already.
    ASSERT_TRUE(StartWorker("StateChangeCounter.DISABLED_MakeACounter",
                            {{"MAVUKEY_TEST_STATE_FILE", dir.File("new.json")}},
                            dir.File("worker.out"))
                    .get())
        << mvtest::ReadFile(dir.File("worker.out"));
    EXPECT_TRUE(fs::exists(CounterOf(dir.File("new.json"))));
    EXPECT_TRUE(fs::exists(keptCounter));
    EXPECT_FALSE(fs::exists(goneCounter));
    EXPECT_FALSE(fs::exists(movedCounter));
    EXPECT_TRUE(fs::exists(dir.File("counters/0000000000000000.counter")))
        << "a counter that names no state file is left alone";
}

// The worker: makes the counter of the state file MAVUKEY_TEST_STATE_FILE names.
TEST(StateChangeCounter, DISABLED_MakeACounter) {
    const std::string path = EnvironmentValue("MAVUKEY_TEST_STATE_FILE");
    ASSERT_FALSE(path.empty());
    StateFile::Replace(path, DefaultState());
}
#endif

}  // namespace
}  // namespace zyrt::sim::test
