// The state file's store: its lock against removal, links, files that are no regular files,
// the change journal (torn lines, hand edits, folds), a lock held by another process, and
// large files.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "base/platform/durable_files.h"
#include "child_process.h"
#include "runtime/sim/state_file.h"
#include "runtime/sim/state_json.h"
#include "sim_test_util.h"

namespace zyrt::sim::test {
namespace {

// The worker of the tests below, run in child processes: MAVUKEY_TEST_STEPS steps of the
// counter on the state file MAVUKEY_TEST_STATE, folding whenever the journal passes
// MAVUKEY_TEST_FOLD_BOUND bytes. Fails unless every step is acknowledged.
TEST(StateStoreWorker, DISABLED_Steps) {
    const std::string path = EnvironmentValue("MAVUKEY_TEST_STATE");
    ASSERT_FALSE(path.empty());
    const int steps = std::stoi(EnvironmentValue("MAVUKEY_TEST_STEPS", "100"));
    Simulator sim(path);
    sim.SetFoldBound(std::stoull(EnvironmentValue("MAVUKEY_TEST_FOLD_BOUND", "0")));
    ScopedBinding use(sim);
    for (int i = 0; i < steps; ++i)
        ASSERT_EQ(StepCounter(), 1u) << "step " << i << ": " << sim.StateProblem();
}

// Runs `writers` workers on each of the paths (all naming one state) at once, while `meddle`
// runs over and over until they are done; expects every step counted.
void RunWriters(const std::vector<std::string>& paths, const std::string& target, int writers,
                int steps, uint64_t foldBound, const std::function<void()>& meddle,
                const std::atomic<uint32_t>* meddlerSteps = nullptr) {
    std::vector<std::future<bool>> children;
    for (const std::string& path : paths) {
        for (int i = 0; i < writers; ++i)
            children.push_back(StartWorker("StateStoreWorker.DISABLED_Steps",
                                           {{"MAVUKEY_TEST_STATE", path},
                                            {"MAVUKEY_TEST_STEPS", std::to_string(steps)},
                                            {"MAVUKEY_TEST_FOLD_BOUND", std::to_string(foldBound)}},
                                           target + ".worker" + std::to_string(children.size())));
    }
    std::atomic<bool> done{false};
    std::thread meddler([&] {
        while (!done) {
            if (meddle)
                meddle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    bool allPassed = true;
    for (auto& child : children)
        allPassed = child.get() && allPassed;
    done = true;
    meddler.join();
    EXPECT_TRUE(allPassed) << "every worker had every step acknowledged";
    const uint32_t total = static_cast<uint32_t>(paths.size() * writers * steps) +
                           (meddlerSteps != nullptr ? meddlerSteps->load() : 0u);
    EXPECT_EQ(CounterIn(ReadStateFile(target)), 100u + total) << "every acknowledged step kept";
    EXPECT_EQ(CounterIn(ParseState(mvtest::ReadFile(target))), 100u + total)
        << "and in the file's own text once the writers closed";
}

// A lock file removed under a holder let a second writer in beside the first. The lock lives
// where no other process can remove it: removing every file beside the state that looks like
// a lock, again and again while writers run, loses nothing.
TEST(StateStore, RemovingTheLockFileWhileWritersRunLosesNothing) {
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    StateFile::Replace(path, DefaultState());
    RunWriters({path}, path, 6, 60, 2048, [&] {
        std::error_code ignored;
        std::filesystem::remove(path + ".lock", ignored);
    });
}

// Steps the counter `steps` times in one batch of the simulator (the calling thread's binding);
// true when the batch was made.
bool StepInBatch(Simulator& sim, int steps) {
    sim.BeginBatch();
    for (int i = 0; i < steps; ++i)
        EXPECT_EQ(StepCounter(), 1u) << sim.StateProblem();
    return sim.EndBatch(true);
}

// Batches of one process, while writers in other processes change the same box: the batch
// holds the lock from its first change to its line, so that neither loses a change.
TEST(StateStore, BatchesAmongWritersOfOtherProcessesLoseNothing) {
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    StateFile::Replace(path, DefaultState());
    std::atomic<uint32_t> batched{0};
    RunWriters(
        {path}, path, 4, 60, 2048,
        [&] {
            Simulator sim(path, Durability::kNormal);
            ThreadBinding use(sim);
            if (StepInBatch(sim, 7))
                batched += 7;
        },
        &batched);
    EXPECT_GT(batched.load(), 0u);
}

// A state file that is a link is changed in its target, which keeps its one lock whichever
// name a writer uses; the link stays a link.
TEST(StateStore, ALinkedStateFileIsChangedInItsTarget) {
    TempDir targetDir, linkDir;
    const std::string target = targetDir.File("boxes.json");
    const std::string link = linkDir.File("link.json");
    StateFile::Replace(target, DefaultState());
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    if (error)
        GTEST_SKIP() << "cannot create a symbolic link here: " << error.message();
    RunWriters({link, target}, target, 2, 60, 0, nullptr);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadStateFile(link), ReadStateFile(target));
    // A dangling link: sim init writes its target.
    const std::string dangling = linkDir.File("dangling.json");
    std::filesystem::create_symlink(targetDir.File("new.json"), dangling);
    StateFile::Replace(dangling, DefaultState());
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(ParseState(mvtest::ReadFile(targetDir.File("new.json"))), DefaultState());
}

#if !defined(_WIN32)
// A FIFO hung every call (the read waited for a writer); a character device was read without
// bound. Both, and a folder, are refused at once with a message that says what the file is,
// by the simulator, by the reading of `mavukey sim show` and by `mavukey sim init`.
TEST(StateStore, AnythingButARegularFileIsRefusedWithoutBlocking) {
    TempDir dir;
    const std::string fifo = dir.File("fifo.json");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.File("folder.json");
    std::filesystem::create_directory(folder);
    const std::string zeroLink = dir.File("zero.json");
    std::filesystem::create_symlink("/dev/zero", zeroLink);
    struct Case {
        std::string path;
        const char* kind;
    } cases[] = {
        {fifo, "a FIFO"},
        {"/dev/zero", "a character device"},
        {zeroLink, "a character device"},
        {folder, "a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        {
            InstalledSimulator sim(c.path);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            EXPECT_EQ(ZybListPort2(1, 0x100, "USB", nullptr, 0), 0u);
            EXPECT_EQ(ZybGetLastError(), kErrStateFile);
            EXPECT_EQ(StepCounter(), 0u);
            EXPECT_EQ(ZybGetLastError(), kErrStateFile);
            testing::internal::GetCapturedStderr();
            testing::internal::GetCapturedStdout();
            const std::string problem = sim->StateProblem();
            EXPECT_NE(problem.find(c.kind), std::string::npos) << problem;
            EXPECT_NE(problem.find("not a regular file"), std::string::npos) << problem;
        }
        SimState state;
        EXPECT_THROW(StateFile(c.path).Refresh(state), StateError);
        EXPECT_THROW(StateFile::Replace(c.path, DefaultState()), StateError) << "never replaced";
    }
    struct stat info {};
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(std::filesystem::is_symlink(zeroLink));
}

// Forks a child that runs body and ends with _exit; returns its wait status.
template <typename F>
int RunInChild(F body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A writer killed while it writes the state back into the file (after its change went into
// the journal): the file holds the old text, and the change is there for the next reader.
TEST(StateStore, AWriterKilledMidFoldLosesNoAcknowledgedChange) {
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    StateFile::Replace(path, DefaultState());
    const std::string before = mvtest::ReadFile(path);
    const int status = RunInChild([&] {
        Simulator sim(path);
        sim.SetFoldBound(1);
        int writes = 0;
        sim.SetMidWriteHook([&] {
            if (++writes == 2)  // the first is the journal line, the second the fold
                raise(SIGKILL);
        });
        ScopedBinding use(sim);
        StepCounter();
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(mvtest::ReadFile(path), before);
    EXPECT_EQ(CounterIn(ReadStateFile(path)), 101u);
    {
        InstalledSimulator sim(path);
        EXPECT_EQ(StepCounter(), 1u);
        EXPECT_EQ(CounterIn(sim->Snapshot()), 102u);
    }
    EXPECT_EQ(CounterIn(ParseState(mvtest::ReadFile(path))), 102u);
}
#endif

// The torn end of a journal (a writer that died in the middle of a line, or before its line
// end) is no change: readers stop before it and the next writer cuts it off, so that its own
// line follows the last whole one.
TEST(StateStore, ATornJournalLineIsNoChangeAndIsCutOff) {
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    StateFile::Replace(path, DefaultState());
    InstalledSimulator writer(path);
    ASSERT_EQ(StepCounter(), 1u);
    ASSERT_EQ(StepCounter(), 1u);
    const std::string journal = mvtest::ReadFile(path + ".journal");
    ASSERT_FALSE(journal.empty());
    const std::string lastLine = journal.substr(journal.rfind('\n', journal.size() - 2) + 1);
    struct Case {
        const char* name;
        std::string tail;
    } cases[] = {
        {"half a line", lastLine.substr(0, lastLine.size() / 2)},
        {"a whole line without its line end", lastLine.substr(0, lastLine.size() - 1)},
    };
    uint32_t expected = 102;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mvtest::WriteFile(path + ".journal", mvtest::ReadFile(path + ".journal") + c.tail);
        EXPECT_EQ(CounterIn(ReadStateFile(path)), expected);
        {
            Simulator other(path);
            ScopedBinding use(other);
            ASSERT_EQ(StepCounter(), 1u) << other.StateProblem();
            other.SetLockWait(std::chrono::milliseconds(0));
        }
        ++expected;
        EXPECT_EQ(CounterIn(ReadStateFile(path)), expected);
        EXPECT_EQ(CounterIn(writer->Snapshot()), expected);
    }
}

// The journal belongs to the text of the file, not to its metadata: changing the mode, owner,
// links, times or attributes of the file (to the same or to other values), or writing the
// very same text again, drops no change that is not yet written back; another text does, as
// documented, and the next change starts the journal anew.
TEST(StateStore, OnlyAnotherTextOfTheFileLeavesTheJournalBehind) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    struct Case {
        const char* name;
        std::function<bool()> meddle;  // false: cannot be done here
    } cases[] = {
        {"the same permissions set again",
         [&] {
             fs::permissions(path, fs::status(path).permissions());
             return true;
         }},
        {"other permissions",
         [&] {
             fs::permissions(path, fs::perms::owner_read, fs::perm_options::remove);
             fs::permissions(path, fs::perms::owner_read, fs::perm_options::add);
             return true;
         }},
        {"a hard link made and removed",
         [&] {
             std::error_code error;
             fs::create_hard_link(path, dir.File("backup.json"), error);
             fs::remove(dir.File("backup.json"), error);
             return !error;
         }},
        {"the write time set (touch)",
         [&] {
             fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
             return true;
         }},
        {"the same text written again",
         [&] {
             mvtest::WriteFile(path, mvtest::ReadFile(path));
             return true;
         }},
        {"the same text copied over it from elsewhere",
         [&] {
             mvtest::WriteFile(dir.File("copy.json"), mvtest::ReadFile(path));
             fs::rename(dir.File("copy.json"), path);
             return true;
         }},
#if !defined(_WIN32)
        {"the same owner set again",
         [&] {
             struct stat info {};
             return stat(path.c_str(), &info) == 0 &&
                    chown(path.c_str(), info.st_uid, info.st_gid) == 0;
         }},
        {"the access time set (touch -a)",
         [&] {
             const struct timespec times[2] = {{12345, 0}, {0, UTIME_OMIT}};
             return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
         }},
        {"an extended attribute set",
         [&] { return setxattr(path.c_str(), "user.backup", "1", 1, 0) == 0; }},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateFile::Replace(path, DefaultState());
        InstalledSimulator sim(path);
        ASSERT_EQ(StepCounter(), 1u);
        ASSERT_EQ(StepCounter(), 1u);
        ASSERT_NE(mvtest::ReadFile(path + ".journal"), "")
            << "the changes are not written back yet";
        if (!c.meddle()) {
            ADD_FAILURE() << "cannot be done here: " << std::strerror(errno);
            continue;
        }
        EXPECT_EQ(CounterIn(ReadStateFile(path)), 102u) << "a new reader";
        EXPECT_EQ(CounterIn(sim->Snapshot()), 102u) << "a reader that read before";
        {
            Simulator other(path);
            ScopedBinding use(other);
            ASSERT_EQ(StepCounter(), 1u) << other.StateProblem();
        }
        EXPECT_EQ(CounterIn(sim->Snapshot()), 103u);
        EXPECT_EQ(CounterIn(ReadStateFile(path)), 103u);
    }
    // Another text: the journal's lines no longer apply.
    StateFile::Replace(path, DefaultState());
    InstalledSimulator sim(path);
    ASSERT_EQ(StepCounter(), 1u);
    SimState edited = DefaultState();
    edited.ports[0].boxes[0].config = 0x12;
    mvtest::WriteFile(path, FormatState(edited));
    EXPECT_EQ(ReadStateFile(path), edited);
    AfterEditByHand();
    EXPECT_EQ(sim->Snapshot(), edited);
    ASSERT_EQ(StepCounter(), 1u);
    EXPECT_EQ(CounterIn(ReadStateFile(path)), 101u);
    EXPECT_EQ(ReadStateFile(path).ports[0].boxes[0].config, 0x12u);
}

// A state-file replace (mavukey sim init) empties the journal; a journal removed by hand takes
// its changes along, also for a simulator that read them, and the next change starts it anew.
TEST(StateStore, AReplacedFileOrARemovedJournalLeavesTheChangesBehind) {
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    StateFile::Replace(path, DefaultState());
    InstalledSimulator sim(path);
    ASSERT_EQ(StepCounter(), 1u);
    StateFile::Replace(path, DefaultState());
    EXPECT_EQ(mvtest::ReadFile(path + ".journal"), "");
    EXPECT_EQ(CounterIn(sim->Snapshot()), 100u);
    ASSERT_EQ(StepCounter(), 1u);
    ASSERT_EQ(StepCounter(), 1u);
    ASSERT_EQ(CounterIn(ReadStateFile(path)), 102u);
    std::filesystem::remove(path + ".journal");
    AfterEditByHand();
    EXPECT_EQ(CounterIn(sim->Snapshot()), 100u);
    ASSERT_EQ(StepCounter(), 1u);
    EXPECT_EQ(CounterIn(ReadStateFile(path)), 101u);
}

// The checksum of a journal line as docs/simulator.md describes it: FNV-1a (64 bits) over the
// epoch and the sequence number (8 bytes each, little-endian) and the part's text.
std::string WithChecksum(const std::string& epoch, uint64_t sequence, const std::string& part) {
    uint64_t hash = 0xCBF29CE484222325ull;
    auto mix = [&](const unsigned char* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            hash ^= bytes[i];
            hash *= 0x100000001B3ull;
        }
    };
    const uint64_t epochValue = std::stoull(epoch, nullptr, 16);
    unsigned char bytes[8];
    for (const uint64_t value : {epochValue, sequence}) {
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<unsigned char>(value >> (8 * i));
        mix(bytes, 8);
    }
    mix(reinterpret_cast<const unsigned char*>(part.data()), part.size());
    char checksum[20];
    std::snprintf(checksum, sizeof checksum, "%016llx", static_cast<unsigned long long>(hash));
    return epoch + " " + std::to_string(sequence) + " " + checksum + " " + part + "\n";
}

// A journal line that is whole but does not fit the file (a box that is not there) makes the
// state unusable, with a message naming the journal and the change; nothing is written over
// the file or the journal, also not by the fold of a simulator that closes.
TEST(StateStore, AJournalLineThatDoesNotFitIsAStateFileError) {
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    StateFile::Replace(path, DefaultState());
    {
        // One change journalled (a state file object does not fold when it goes).
        StateFile file(path);
        SimState state;
        file.Update(state, [](SimState& live, bool) {
            StatePart part;
            part.box = 1;
            part.boxValue = live.ports[0].boxes[1];
            part.boxValue.config = 0x55;
            return std::optional<StatePart>(part);
        });
    }
    const std::string line = mvtest::ReadFile(path + ".journal");
    const size_t partAt = line.find('{');
    ASSERT_NE(partAt, std::string::npos) << line;
    const std::string epoch = line.substr(0, 16);
    std::string part = line.substr(partAt, line.size() - partAt - 1);
    ASSERT_EQ(WithChecksum(epoch, 1, part), line) << "the test writes lines as the store does";
    ASSERT_EQ(ReadStateFile(path).ports[0].boxes[1].config, 0x55u);
    const size_t boxAt = part.find("\"box\":1,");
    ASSERT_NE(boxAt, std::string::npos) << part;
    part.replace(boxAt, 8, "\"box\":7,");
    const std::string broken = WithChecksum(epoch, 1, part);
    mvtest::WriteFile(path + ".journal", broken);
    const std::string text = mvtest::ReadFile(path);
    {
        InstalledSimulator sim(path);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(ZybListPort2(1, 0x100, "USB", nullptr, 0), 0u);
        EXPECT_EQ(ZybGetLastError(), kErrStateFile);
        EXPECT_EQ(StepCounter(), 0u);
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        const std::string problem = sim->StateProblem();
        EXPECT_NE(problem.find(path + ".journal: change 1: box: no box 7 on port USB"),
                  std::string::npos)
            << problem;
    }
    EXPECT_EQ(mvtest::ReadFile(path), text);
    EXPECT_EQ(mvtest::ReadFile(path + ".journal"), broken);
}

// The journal's lines, each with its line end.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find('\n', pos);
        lines.push_back(text.substr(pos, end - pos + 1));
        pos = end + 1;
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line;
    return text;
}

// Runs a step and the listing with the simulator's problem captured; returns the problem.
std::string FailingCalls(Simulator& sim) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZybListPort2(1, 0x100, "USB", nullptr, 0), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrStateFile);
    EXPECT_EQ(StepCounter(), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrStateFile);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    return sim.StateProblem();
}

// A damaged line among whole ones dropped every change after it, and the next writer made that
// permanent. Now every call fails with 16 and a line naming the journal, the line and what is
// wrong; nothing is written (also not when the simulator closes) until the journal is mended,
// and cutting it before the damaged line keeps the changes before it.
TEST(StateStore, ADamagedJournalLineIsReportedAndNothingIsWrittenUntilMended) {
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    StateFile::Replace(path, DefaultState());
    {
        InstalledSimulator sim(path);
        sim->SetFoldBound(1u << 30);
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(StepCounter(), 1u);
        // Closing writes a small file back: the lines are taken before. They belong to the
        // default set's text, whichever file holds it.
        mvtest::WriteFile(dir.File("journal"), mvtest::ReadFile(path + ".journal"));
    }
    const std::vector<std::string> good = LinesOf(mvtest::ReadFile(dir.File("journal")));
    ASSERT_EQ(good.size(), 6u);
    const std::string epoch = good[0].substr(0, 16);
    const std::string otherEpoch = std::string(epoch[0] == '0' ? "1" : "0") + epoch.substr(1);
    const std::string part2 = good[2].substr(good[2].find('{'));
    std::string flipped = good[2];
    flipped[flipped.find("\"data1\":") + 8] ^= 1;  // one digit of the counter changed
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        size_t damaged;  // the line named, from 1
        const char* what;
    } cases[] = {
        {"a wrong checksum in the middle",
         {good[0], good[1], flipped, good[3], good[4], good[5]},
         3,
         "checksum does not match"},
        {"a gap", {good[0], good[1], good[3], good[4], good[5]}, 3, "(a gap)"},
        {"a duplicate", {good[0], good[1], good[2], good[2], good[3], good[4]}, 4, "duplicate"},
        {"a stale line in front",
         {WithChecksum(otherEpoch, 1, part2.substr(0, part2.size() - 1)), good[0], good[1],
          good[2]},
         2,
         "after 1 lines of another version"},
        {"a stale line among them",
         {good[0], good[1], WithChecksum(otherEpoch, 3, part2.substr(0, part2.size() - 1)),
          good[3]},
         3,
         "another version of the state file among"},
        {"a whole last line with a wrong checksum",
         {good[0], good[1], good[2], good[3], good[4], flipped},
         6,
         "checksum does not match"},
        {"the last line again", {good[0], good[1], good[2], good[2]}, 4, "duplicate"},
        {"a line that is no journal line",
         {good[0], "garbage\n", good[1]},
         2,
         "not a journal line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateFile::Replace(path, DefaultState());
        const std::string text = mvtest::ReadFile(path);
        const std::string journal = Joined(c.lines);
        mvtest::WriteFile(path + ".journal", journal);
        {
            InstalledSimulator sim(path);
            const std::string problem = FailingCalls(*sim);
            EXPECT_NE(problem.find(path + ".journal: line " + std::to_string(c.damaged) + ": "),
                      std::string::npos)
                << problem;
            EXPECT_NE(problem.find(c.what), std::string::npos) << problem;
            EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line";
        }
        SimState state;
        EXPECT_THROW(StateFile(path).Refresh(state), StateError);
        EXPECT_EQ(mvtest::ReadFile(path), text) << "nothing written";
        EXPECT_EQ(mvtest::ReadFile(path + ".journal"), journal) << "nothing written";
        // Mended by cutting the journal before the damaged line.
        const std::vector<std::string> kept(c.lines.begin(),
                                            c.lines.begin() + static_cast<long>(c.damaged - 1));
        mvtest::WriteFile(path + ".journal", Joined(kept));
        InstalledSimulator sim(path);
        const bool staleFront = c.lines[0].substr(0, 16) != epoch;
        const uint32_t before = 100u + (staleFront ? 0u : static_cast<uint32_t>(kept.size()));
        EXPECT_EQ(CounterIn(sim->Snapshot()), before) << sim->StateProblem();
        EXPECT_EQ(StepCounter(), 1u) << sim->StateProblem();
        EXPECT_EQ(CounterIn(ReadStateFile(path)), before + 1);
    }
}

// Refused means not done: a change whose line cannot be written whole or synced is taken out
// of the journal before the call fails, so that no reader applies it, and the next change
// follows the last one made.
TEST(StateStore, AChangeThatFailsToBeWrittenOrSyncedIsTakenOutAgain) {
    using Step = StateFile::Step;
    struct Case {
        const char* name;
        bool midWrite;  // the write fails half-way, else the sync
    } cases[] = {{"the sync fails", false}, {"the write fails half-way", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("boxes.json");
        StateFile::Replace(path, DefaultState());
        // These outlive the simulator, whose hooks use them until it closes. The other
        // simulator is a reader that meets the line while it is there.
        bool fail = true;
        Simulator other(path);
        uint32_t seenMeanwhile = 0;
        InstalledSimulator sim(path);
        ASSERT_EQ(StepCounter(), 1u);
        const std::string journal = mvtest::ReadFile(path + ".journal");
        const auto failure = [&] {
            seenMeanwhile = CounterIn(other.Snapshot());
            if (fail)
                throw mvb::platform::StoreError(mvb::platform::StoreError::Kind::kOther,
                                                path + ".journal: cannot sync: Input/output error");
        };
        if (c.midWrite)
            sim->SetMidWriteHook(failure);
        else
            sim->SetFaultHook([&](Step step) {
                if (step == Step::kJournalSync)
                    failure();
            });
        testing::internal::CaptureStderr();
        EXPECT_EQ(StepCounter(), 0u);
        EXPECT_EQ(ZybGetLastError(), kErrStateFile);
        testing::internal::GetCapturedStderr();
        EXPECT_NE(sim->StateProblem().find("the change was not made"), std::string::npos)
            << sim->StateProblem();
        EXPECT_EQ(mvtest::ReadFile(path + ".journal"), journal) << "the line taken out";
        EXPECT_EQ(CounterIn(ReadStateFile(path)), 101u) << "a new reader";
        EXPECT_EQ(CounterIn(sim->Snapshot()), 101u);
        EXPECT_EQ(seenMeanwhile, c.midWrite ? 101u : 102u) << "the whole line was there";
        EXPECT_EQ(CounterIn(other.Snapshot()), 101u) << "a reader that met it goes back";
        fail = false;
        EXPECT_EQ(StepCounter(), 1u) << sim->StateProblem();
        EXPECT_EQ(CounterIn(ReadStateFile(path)), 102u);
        EXPECT_EQ(CounterIn(other.Snapshot()), 102u);
    }
}

// A batch (a box's update) is one journal line, written at its end with one sync. Its own calls
// see its changes; other processes see none of them before the end, and a reader of the same
// simulator in another thread waits for the end. A batch ended without keeping its changes,
// or with none, writes nothing; batches within a batch join it.
TEST(StateStore, ABatchIsOneLineSeenWholeOrNotAtAll) {
    using Step = StateFile::Step;
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    StateFile::Replace(path, DefaultState());
    Simulator other(path);  // reads the files as another process would
    int syncs = 0;          // outlives the simulator, whose hook counts until it closes
    InstalledSimulator sim(path);
    sim->SetFaultHook([&](Step step) { syncs += step == Step::kJournalSync; });
    ASSERT_EQ(StepCounter(), 1u);
    const auto lines = [&] { return LinesOf(mvtest::ReadFile(path + ".journal")).size(); };
    ASSERT_EQ(lines(), 1u);

    sim->BeginBatch();
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(StepCounter(), 1u) << sim->StateProblem();
    EXPECT_EQ(CounterIn(sim->Snapshot()), 106u) << "the batch's own calls see its changes";
    EXPECT_EQ(CounterIn(other.Snapshot()), 101u) << "nothing written before the end";
    EXPECT_EQ(CounterIn(ReadStateFile(path)), 101u);
    auto seen = std::async(std::launch::async, [&] { return CounterIn(sim->Snapshot()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it wait
    EXPECT_TRUE(sim->EndBatch(true)) << sim->StateProblem();
    EXPECT_EQ(seen.get(), 106u) << "a reader in another thread waited for the end";
    EXPECT_EQ(lines(), 2u);
    EXPECT_EQ(syncs, 2) << "one sync for the change, one for the batch";
    EXPECT_EQ(CounterIn(other.Snapshot()), 106u);
    EXPECT_EQ(CounterIn(ReadStateFile(path)), 106u);

    struct Case {
        const char* name;
        bool innerKeeps;
        bool outerKeeps;
        int steps;
        uint32_t counterAfter;
    } cases[] = {
        {"dropped", true, false, 3, 106},
        {"a batch within dropped", false, true, 3, 106},
        {"with no change", true, true, 0, 106},
        {"a batch within kept", true, true, 3, 109},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t linesBefore = lines();
        sim->BeginBatch();
        sim->BeginBatch();
        for (int i = 0; i < c.steps; ++i)
            ASSERT_EQ(StepCounter(), 1u) << sim->StateProblem();
        EXPECT_TRUE(sim->EndBatch(c.innerKeeps));
        const bool made = sim->EndBatch(c.outerKeeps);
        EXPECT_EQ(made, c.innerKeeps || !c.outerKeeps);
        EXPECT_EQ(lines(), linesBefore + (c.counterAfter != 106u ? 1u : 0u));
        EXPECT_EQ(CounterIn(sim->Snapshot()), c.counterAfter) << "dropped changes put back";
        EXPECT_EQ(CounterIn(ReadStateFile(path)), c.counterAfter);
    }
}

// A batch whose line cannot be written whole or synced at its end is refused whole: the line
// is taken out again, every change of the batch is put back in the simulator's own state, and
// the batch's end reports the state file's error.
TEST(StateStore, ABatchWhoseLineFailsIsRefusedWhole) {
    using Step = StateFile::Step;
    struct Case {
        const char* name;
        bool midWrite;  // the write fails half-way, else the sync
    } cases[] = {{"the sync fails", false}, {"the write fails half-way", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("boxes.json");
        StateFile::Replace(path, DefaultState());
        bool fail = false;  // outlives the simulator, whose hooks use it until it closes
        InstalledSimulator sim(path);
        const auto failure = [&] {
            if (fail)
                throw mvb::platform::StoreError(mvb::platform::StoreError::Kind::kOther,
                                                path + ".journal: cannot sync: Input/output error");
        };
        if (c.midWrite)
            sim->SetMidWriteHook(failure);
        else
            sim->SetFaultHook([&](Step step) {
                if (step == Step::kJournalSync)
                    failure();
            });
        ASSERT_EQ(StepCounter(), 1u);
        const std::string journal = mvtest::ReadFile(path + ".journal");
        fail = true;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(StepInBatch(*sim, 4));
        EXPECT_EQ(ZybGetLastError(), kErrStateFile);
        testing::internal::GetCapturedStderr();
        EXPECT_NE(sim->StateProblem().find("the change was not made"), std::string::npos)
            << sim->StateProblem();
        EXPECT_EQ(mvtest::ReadFile(path + ".journal"), journal) << "the line taken out";
        EXPECT_EQ(CounterIn(sim->Snapshot()), 101u) << "nothing of the batch stays applied";
        EXPECT_EQ(CounterIn(ReadStateFile(path)), 101u);
        fail = false;
        EXPECT_TRUE(StepInBatch(*sim, 2)) << sim->StateProblem();
        EXPECT_EQ(CounterIn(ReadStateFile(path)), 103u);
    }
}

#if !defined(_WIN32)
// A process killed in the middle of a batch, before its end or while its line is written,
// leaves the box as it was before the batch; its lock goes with it, and the next writer goes
// on from there.
TEST(StateStore, AProcessKilledInTheMiddleOfABatchLeavesTheBoxAsBefore) {
    struct Case {
        const char* name;
        bool inItsLine;
    } cases[] = {{"killed before the batch's end", false},
                 {"killed while its line is written", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("boxes.json");
        StateFile::Replace(path, DefaultState());
        const int status = RunInChild([&] {
            Simulator sim(path);
            if (c.inItsLine)
                sim.SetMidWriteHook([] { raise(SIGKILL); });
            ScopedBinding use(sim);
            sim.BeginBatch();
            for (int i = 0; i < 5; ++i)
                StepCounter();
            if (!c.inItsLine)
                raise(SIGKILL);
            sim.EndBatch(true);
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(mvtest::ReadFile(path + ".journal").find('\n'), std::string::npos)
            << "no whole line";
        EXPECT_EQ(CounterIn(ReadStateFile(path)), 100u);
        InstalledSimulator sim(path);
        sim->SetLockWait(std::chrono::milliseconds(0));
        EXPECT_TRUE(StepInBatch(*sim, 1)) << sim->StateProblem();
        EXPECT_EQ(CounterIn(ReadStateFile(path)), 101u);
    }
}
#endif

// A fold that could not be written was swallowed and the journal grew past what a reader
// accepts. Now it is said once on standard error with the reason; changes are acknowledged
// while the journal has room, then refused with a clear error, so that the state stays
// readable with every acknowledged change; once the fold works again all is written back.
TEST(StateStore, AFoldThatCannotBeWrittenIsSaidAndTheJournalStaysReadable) {
    using Step = StateFile::Step;
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    StateFile::Replace(path, DefaultState());
    const std::string text = mvtest::ReadFile(path);
    bool fail = true;  // outlives the simulator, whose hook reads it when it closes
    InstalledSimulator sim(path);
    sim->SetFoldBound(1);
    constexpr uint64_t kLimit = 8192;
    sim->SetJournalLimit(kLimit);
    sim->SetFaultHook([&](Step step) {
        if (step == Step::kFold && fail)
            throw mvb::platform::StoreError(
                mvb::platform::StoreError::Kind::kOther,
                dir.File(".boxes.json.tmp") + ": cannot create: Permission denied");
    });
    testing::internal::CaptureStderr();
    uint32_t acknowledged = 0;
    for (int i = 0; i < 100 && StepCounter() == 1u; ++i)
        ++acknowledged;
    const uint32_t error = ZybGetLastError();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_GT(acknowledged, 2u);
    EXPECT_LT(acknowledged, 100u) << "changes are refused before the journal is too large";
    EXPECT_EQ(error, kErrStateFile);
    EXPECT_NE(sim->StateProblem().find("as much as a reader accepts"), std::string::npos)
        << sim->StateProblem();
    EXPECT_NE(sim->StateProblem().find("Permission denied"), std::string::npos)
        << sim->StateProblem();
    const std::string notice = "cannot be written into " + path + ": ";
    ASSERT_NE(said.find(notice), std::string::npos) << said;
    EXPECT_EQ(said.find(notice), said.rfind(notice)) << "said once: " << said;
    EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
    EXPECT_LE(mvtest::ReadFile(path + ".journal").size(), kLimit);
    EXPECT_EQ(mvtest::ReadFile(path), text);
    EXPECT_EQ(CounterIn(ReadStateFile(path)), 100u + acknowledged) << "every one kept";
    fail = false;
    EXPECT_EQ(StepCounter(), 1u) << sim->StateProblem();
    EXPECT_EQ(mvtest::ReadFile(path + ".journal"), "");
    EXPECT_EQ(CounterIn(ParseState(mvtest::ReadFile(path))), 101u + acknowledged);
}

// At the full level every change is synced before its call returns; at the normal level none
// is, and the journal is synced once when the simulator closes (a killed process loses
// nothing either way: the line is written before the call returns).
TEST(StateStore, TheDurabilityLevelSetsWhenTheJournalIsSynced) {
    using Step = StateFile::Step;
    struct Case {
        const char* setting;
        int syncsPerChange;
        int syncsAtClose;
    } cases[] = {{"full", 1, 0}, {"NORMAL", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        TempDir dir;
        const std::string path = dir.File("boxes.json");
        // A large file, so that closing leaves the journal as it is.
        SimState state = DefaultState();
        for (uint32_t i = 0; i < 200; ++i) {
            SimBox box = state.ports[1].boxes[0];
            box.serial = 5000000 + i;
            state.ports[1].boxes.push_back(box);
        }
        StateFile::Replace(path, state);
        int syncs = 0;
        {
            const std::optional<Durability> durability = ParseDurability(c.setting);
            ASSERT_TRUE(durability);
            InstalledSimulator sim(path, *durability);
            sim->SetFaultHook([&](Step step) { syncs += step == Step::kJournalSync; });
            for (int i = 0; i < 5; ++i)
                ASSERT_EQ(StepCounter(), 1u) << sim->StateProblem();
            EXPECT_EQ(syncs, 5 * c.syncsPerChange);
            EXPECT_EQ(CounterIn(ReadStateFile(path)), 105u) << "written before the call returns";
        }
        EXPECT_EQ(syncs, 5 * c.syncsPerChange + c.syncsAtClose);
        EXPECT_NE(mvtest::ReadFile(path + ".journal"), "")
            << "a large file is not rewritten at close";
        EXPECT_EQ(CounterIn(ReadStateFile(path)), 105u);
    }
    EXPECT_FALSE(ParseDurability("off"));
    EXPECT_FALSE(ParseDurability(""));
}

#if !defined(_WIN32)
// A journal that is a symbolic link had the file it points to emptied by the first change, and
// a dangling one was created at its target. A journal is a regular file or nothing: a link is
// refused by readers and writers, and what it points to stays as it was.
TEST(StateStore, AJournalThatIsALinkIsRefusedAndItsTargetLeftAlone) {
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    const std::string notes = dir.File("notes.txt");
    mvtest::WriteFile(notes, "keep me\n");
    struct Case {
        const char* name;
        std::string target;
    } cases[] = {{"a link to a file", notes}, {"a dangling link", dir.File("absent.txt")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateFile::Replace(path, DefaultState());
        std::filesystem::remove(path + ".journal");
        std::filesystem::create_symlink(c.target, path + ".journal");
        {
            InstalledSimulator sim(path);
            const std::string problem = FailingCalls(*sim);
            EXPECT_NE(problem.find(path + ".journal: a symbolic link"), std::string::npos)
                << problem;
        }
        EXPECT_EQ(mvtest::ReadFile(notes), "keep me\n");
        EXPECT_FALSE(std::filesystem::exists(dir.File("absent.txt")));
        EXPECT_TRUE(std::filesystem::is_symlink(path + ".journal"));
        std::filesystem::remove(path + ".journal");
    }
}

// Where the folder cannot be locked, the lock falls back to a file beside the state file; that
// is said once on standard error, with why and what it does not protect against.
TEST(StateStore, TheFallbackLockIsNamedOnceWithWhatItDoesNotProtectAgainst) {
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    StateFile::Replace(path, DefaultState());
    mvb::platform::RefuseFolderLocksForTesting(true);
    testing::internal::CaptureStderr();
    {
        InstalledSimulator sim(path);
        EXPECT_EQ(StepCounter(), 1u) << sim->StateProblem();
        EXPECT_EQ(StepCounter(), 1u) << sim->StateProblem();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    mvb::platform::RefuseFolderLocksForTesting(false);
    const std::string notice = path + ": locked by the file " + path + ".lock, as the folder ";
    ASSERT_NE(said.find(notice), std::string::npos) << said;
    EXPECT_EQ(said.find(notice), said.rfind(notice)) << "once: " << said;
    EXPECT_NE(said.find("does not hold against the lock file being removed"), std::string::npos)
        << said;
    EXPECT_EQ(CounterIn(ReadStateFile(path)), 102u);
}
#endif

// A lock held by another process is waited for, for a bounded time, then the operation is
// refused with a message that says so; reads go on meanwhile.
TEST(StateStore, ALockHeldTooLongIsWaitedForThenRefused) {
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    StateFile::Replace(path, DefaultState());
    InstalledSimulator sim(path);
    sim->SetLockWait(std::chrono::milliseconds(100));
    {
        mvb::platform::FileLock other(path, std::chrono::milliseconds(1000));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(StepCounter(), 0u);
        EXPECT_EQ(ZybGetLastError(), kErrStateFile);
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_NE(sim->StateProblem().find("locked by another process"), std::string::npos)
            << sim->StateProblem();
        EXPECT_EQ(ZybListPort2(1, 0x100, "USB", nullptr, 0), 24u) << "reads need no lock";
        // A batch that cannot have the lock refuses its changes and ends refused.
        testing::internal::CaptureStderr();
        sim->BeginBatch();
        EXPECT_EQ(StepCounter(), 0u);
        EXPECT_EQ(ZybGetLastError(), kErrStateFile);
        EXPECT_EQ(ZybListPort2(1, 0x100, "USB", nullptr, 0), 24u) << "reads need no lock";
        EXPECT_FALSE(sim->EndBatch(true));
        EXPECT_EQ(ZybGetLastError(), kErrStateFile);
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(StepCounter(), 1u);
    EXPECT_EQ(CounterIn(sim->Snapshot()), 101u);
    EXPECT_TRUE(StepInBatch(*sim, 2)) << "the lock is had once it is free";
    EXPECT_EQ(CounterIn(ReadStateFile(path)), 103u);
}

// Two simulators taking turns on one file, with folds every few changes: each sees the
// other's change before its own, whatever was folded in between.
// Journals of earlier releases marked the file's version with FNV-1a of its text: after an
// upgrade their changes not yet written into the file still apply, a change continues them
// under that mark, and the next fold writes them all into the file.
TEST(StateStore, AJournalOfAnEarlierReleaseStillApplies) {
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    StateFile::Replace(path, DefaultState());
    uint64_t fnv = 0xCBF29CE484222325ull;
    for (const char c : mvtest::ReadFile(path)) {
        fnv ^= static_cast<unsigned char>(c);
        fnv *= 0x100000001B3ull;
    }
    char epoch[20];
    std::snprintf(epoch, sizeof epoch, "%016llx", static_cast<unsigned long long>(fnv));
    StatePart part;
    part.box = 1;
    part.boxValue = DefaultState().ports[0].boxes[1];
    part.boxValue.entries[1].data1 = 150;
    mvtest::WriteFile(path + ".journal", WithChecksum(epoch, 1, FormatStatePart(part)));
    EXPECT_EQ(CounterIn(ReadStateFile(path)), 150u);
    {
        // A state file object does not fold when it goes.
        StateFile file(path);
        SimState state;
        file.Update(state, [](SimState& live, bool) {
            StatePart next;
            next.box = 1;
            next.boxValue = live.ports[0].boxes[1];
            next.boxValue.entries[1].data1 += 1;
            return std::optional<StatePart>(next);
        });
    }
    const std::vector<std::string> lines = LinesOf(mvtest::ReadFile(path + ".journal"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(0, 19), std::string(epoch) + " 2 ") << lines[1];
    EXPECT_EQ(CounterIn(ReadStateFile(path)), 151u);
    {
        InstalledSimulator sim(path);
        ASSERT_EQ(StepCounter(), 1u) << sim->StateProblem();
    }  // a small file: folded when the simulator closes
    EXPECT_EQ(mvtest::ReadFile(path + ".journal"), "");
    EXPECT_EQ(CounterIn(ParseState(mvtest::ReadFile(path))), 152u);
    {
        InstalledSimulator sim(path);
        ASSERT_EQ(StepCounter(), 1u) << sim->StateProblem();
        char mark[20];
        std::snprintf(mark, sizeof mark, "%016llx",
                      static_cast<unsigned long long>(journal::EpochOf(mvtest::ReadFile(path))));
        EXPECT_EQ(mvtest::ReadFile(path + ".journal").substr(0, 19), std::string(mark) + " 1 ")
            << "after the fold the file's own mark";
    }
    EXPECT_EQ(CounterIn(ReadStateFile(path)), 153u);
}

TEST(StateStore, FoldsBetweenChangesLoseNothing) {
    TempDir dir;
    const std::string path = dir.File("boxes.json");
    StateFile::Replace(path, DefaultState());
    for (const uint64_t bound : {uint64_t{1}, uint64_t{1500}, uint64_t{0}}) {
        SCOPED_TRACE(bound);
        const uint32_t start = CounterIn(ReadStateFile(path));
        Simulator a(path), b(path);
        a.SetFoldBound(bound);
        b.SetFoldBound(bound);
        for (int i = 0; i < 40; ++i) {
            Simulator& turn = i % 2 == 0 ? a : b;
            ScopedBinding use(turn);
            ASSERT_EQ(StepCounter(), 1u) << turn.StateProblem();
            EXPECT_EQ(CounterIn(turn.Snapshot()), start + static_cast<uint32_t>(i) + 1);
        }
        EXPECT_EQ(CounterIn(ReadStateFile(path)), start + 40);
        if (bound == 1) {
            EXPECT_EQ(mvtest::ReadFile(path + ".journal"), "") << "every change folded at once";
        }
    }
}

// Reading is linear in the boxes of a port (a duplicate check compared each box with every
// earlier one): a port of many boxes reads, and the one duplicate at its end is found.
TEST(StateStore, ALargePortIsReadAndItsDuplicateFound) {
    SimState state;
    state.ports.push_back(DefaultState().ports[0]);
    SimBox box = state.ports[0].boxes[0];
    state.ports[0].boxes.clear();
    for (uint32_t i = 0; i < 10000; ++i) {
        box.serial = 1000000 + i;
        state.ports[0].boxes.push_back(box);
    }
    const std::string text = FormatState(state);
    EXPECT_EQ(ParseState(text).ports[0].boxes.size(), 10000u);
    state.ports[0].boxes.push_back(state.ports[0].boxes[0]);
    try {
        ParseState(FormatState(state));
        ADD_FAILURE() << "the duplicate was accepted";
    } catch (const StateError& e) {
        EXPECT_NE(std::string(e.what()).find("ports[0].boxes[10000]: a second box with serial "
                                             "1000000 and mask 4"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace zyrt::sim::test
