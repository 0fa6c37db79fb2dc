// mavukey and mavukey.exe (under Wine) against each other: generated states and update files,
// named with ASCII, a blank, é, ā, 日本 and a character beyond U+FFFF, each run through the
// same commands by both tools, each in a folder of its own. Every exit code, every text (line
// ends aside) and every file written must be the same; a look-alike ASCII file beside a name
// (what the ANSI code page would make of it) is never touched.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/remote_file.h"
#include "engine/update_writer.h"
#include "runtime/sim/state.h"
#include "runtime/sim/state_json.h"
#include "test_support.h"
#include "tests/e2e/update_generator.h"

namespace {

namespace fs = std::filesystem;

// Every run of mavukey.exe: the Windows build's private Wine prefix, quiet.
mvtest::RunOptions WineOptions(const std::string& simFile) {
    mvtest::RunOptions options;
    options.setEnv = {{"MAVUKEY_SIM_FILE", simFile},
                      {"WINEPREFIX", MAVUKEY_WINEPREFIX},
                      {"WINEDEBUG", "-all"},
                      {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                      {"WINEARCH", "win64"}};
    return options;
}

struct Name {
    const char* label;
    const char* stem;       // the files' names start with it (UTF-8)
    const char* lookAlike;  // an ASCII file the name could be taken for, or null
};

const Name kNames[] = {
    {"Ascii", "boxes", nullptr},
    {"Blank", "two words", nullptr},
    {"EAcute", "caf\xC3\xA9", "cafe"},
    {"AMacron", "st\xC4\x81te", "state"},
    {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC", nullptr},
    {"BeyondTheBmp", "\xF0\x9F\x98\x80 x", nullptr},
};

// The state files of the cases: the default box set with other counters, codes and data, and
// some entries left out.
zyrt::sim::SimState RandomState(std::mt19937& random) {
    zyrt::sim::SimState state = zyrt::sim::DefaultState();
    for (zyrt::sim::SimPort& port : state.ports) {
        for (zyrt::sim::SimBox& box : port.boxes) {
            box.programCount = random() % 1000;
            for (auto entry = box.entries.begin(); entry != box.entries.end();) {
                if (random() % 5 == 0) {
                    entry = box.entries.erase(entry);
                    continue;
                }
                if (entry->firmCode != 0) {
                    entry->firmCode = 1 + random() % 5000;
                    entry->userCode = random() % 100;
                }
                entry->data1 = random() % 70000;
                ++entry;
            }
        }
    }
    return state;
}

// An update specification for some of the boxes: mostly with the counter the box has, now and
// then with another one (refused by the box).
std::string RandomSpec(const zyrt::sim::SimState& state, std::mt19937& random) {
    std::string sections;
    for (const zyrt::sim::SimPort& port : state.ports) {
        for (const zyrt::sim::SimBox& box : port.boxes) {
            if (random() % 3 == 0) {
                continue;
            }
            const unsigned counter = box.programCount + (random() % 5 == 0 ? 1 : 0);
            sections +=
                std::string(sections.empty() ? "" : ",") +
                "{\"serial\":" + std::to_string(box.serial) +
                ",\"mask\":" + std::to_string(box.mask) +
                ",\"counter\":" + std::to_string(counter) +
                ",\"commands\":[{\"op\":\"entry\",\"entry\":" + std::to_string(8 + random() % 3) +
                ",\"firm_code\":" + std::to_string(1 + random() % 900) +
                ",\"user_code\":" + std::to_string(random() % 50) + "}]}";
        }
    }
    return "{\"sections\":[" + sections + "]}\n";
}

// The files of folder with their bytes; not the run's own output files, nor the state store's
// journal (its version mark is the system's file identity) and lock file (Windows only).
std::map<std::string, std::string> Files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The state store's own files: its journal, its lock file and (on Windows, beside
        // the state file; on Linux in the user's private folder) its change counter.
        if (name == "out.txt" || name == "err.txt" || name.ends_with(".journal") ||
            name.ends_with(".lock") || name.ends_with(".counter")) {
            continue;
        }
        files[name] = mvtest::ReadFile(entry.path());
    }
    return files;
}

class WindowsToolDifferential : public ::testing::TestWithParam<Name> {
  protected:
    void SetUp() override {
        const std::string folder = mvtest::MakeTempFolder(MAVUKEY_TEST_TMP, "differential_");
        ASSERT_FALSE(folder.empty());
        dir_ = folder;
        fs::create_directory(dir_ / "linux");
        fs::create_directory(dir_ / "windows");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Writes the same bytes into both folders.
    void Both(const std::string& name, const std::string& bytes) {
        mvtest::WriteFile(dir_ / "linux" / fs::u8path(name), bytes);
        mvtest::WriteFile(dir_ / "windows" / fs::u8path(name), bytes);
    }

    // Runs the command with both tools; their codes and texts must be the same. False (nothing
    // compared) when Wine could not run mavukey.exe to its end, which a loaded machine now and
    // then makes it fail to do: the caller runs the round again.
    bool Same(const std::vector<std::string>& args, const std::string& simFile) {
        std::string line;
        for (const std::string& arg : args) {
            line += " " + arg;
        }
        SCOPED_TRACE("mavukey" + line);
        mvtest::RunOptions options;
        options.setEnv = {{"MAVUKEY_SIM_FILE", simFile}};
        const mvtest::ConsoleRun linux =
            mvtest::RunConsoleProgram(MAVUKEY_TOOL, args, (dir_ / "linux").string(), options);
        std::vector<std::string> wineArgs = {MAVUKEY_WINDOWS_TOOL};
        wineArgs.insert(wineArgs.end(), args.begin(), args.end());
        const mvtest::ConsoleRun windows = mvtest::RunConsoleProgram(
            MAVUKEY_WINE, wineArgs, (dir_ / "windows").string(), WineOptions(simFile));
        if (windows.code == -1) {
            std::fprintf(stderr, "Wine did not run mavukey%s to its end\n", line.c_str());
            return false;
        }
        EXPECT_EQ(windows.code, linux.code) << linux.err << windows.err;
        EXPECT_EQ(windows.out, linux.out);
        EXPECT_EQ(windows.err, linux.err);
        ++commands_;
        return true;
    }

    fs::path dir_;
    int commands_ = 0;
};

TEST_P(WindowsToolDifferential, SameCodesTextsAndFiles) {
    const Name& name = GetParam();
    const std::string stem = name.stem;
    std::mt19937 random(static_cast<unsigned>(std::hash<std::string>()(stem)));
    if (name.lookAlike != nullptr) {
        for (const char* extension : {".json", ".rtc", ".rtu"}) {
            Both(std::string(name.lookAlike) + extension, "keep");
        }
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const zyrt::sim::SimState state = RandomState(random);
        const std::string stateFile = stem + ".json";
        const std::string spec = RandomSpec(state, random);
        // An update file the library writes from generated sections.
        std::vector<std::vector<std::uint8_t>> sections(1 + random() % 3);
        for (auto& section : sections) {
            section = mavukey_test::RandomSection(random);
        }
        const fs::path generated = dir_ / fs::u8path(stem + " generated.rtu");
        zys::WriteUpdateSections(sections, zys::RemoteFile::kModeFile, generated.string().c_str(),
                                 nullptr);
        const std::string context = stem + ".rtc";
        const std::string update = stem + ".rtu";
        std::vector<std::string> boxes = {"USB:4-1234567", "USB:8-2345678", "LPT1:1-3456789"};
        if (round == 1) {
            boxes.push_back("USB:4-7777777");  // not on the port: no file, exit code 1
        }
        std::vector<std::string> create = {"context", "create", "-o", context};
        create.insert(create.end(), boxes.begin(), boxes.end());
        const std::vector<std::vector<std::string>> commands = {
            {"sim", "show"},
            create,
            {"decode", context},
            {"update", "build", stem + " spec.json", "-o", update},
            {"update", "apply", update, boxes[0], boxes[1], boxes[2]},
            {"decode", "--json", update},
            {"decode", "--json", stem + " generated.rtu"},
        };
        bool ran = false;
        for (int attempt = 0; attempt < 3 && !ran; ++attempt) {
            for (const char* system : {"linux", "windows"}) {
                for (const std::string& output : {context, update, stateFile + ".journal"}) {
                    fs::remove(dir_ / system / fs::u8path(output));
                }
            }
            Both(stateFile, zyrt::sim::FormatState(state));
            Both(stem + " spec.json", spec);
            Both(stem + " generated.rtu", mvtest::ReadFile(generated));
            ran = true;
            for (const std::vector<std::string>& command : commands) {
                ran = ran && Same(command, stateFile);
            }
            ran = ran && Same({"sim", "show", "--json", "--file", stateFile}, "");
        }
        ASSERT_TRUE(ran) << "Wine did not run the round three times";
    }
    fs::remove(dir_ / fs::u8path(stem + " generated.rtu"));
    EXPECT_GE(commands_, 24);
    EXPECT_EQ(Files(dir_ / "linux").count(stem + ".rtc"), 1u) << "the last round writes one";
    const std::map<std::string, std::string> linux = Files(dir_ / "linux");
    const std::map<std::string, std::string> windows = Files(dir_ / "windows");
    for (const auto& [file, bytes] : linux) {
        SCOPED_TRACE(file);
        ASSERT_EQ(windows.count(file), 1u) << "mavukey.exe did not write it";
        EXPECT_EQ(windows.at(file), bytes);
    }
    for (const auto& [file, bytes] : windows) {
        EXPECT_EQ(linux.count(file), 1u) << file << ": mavukey.exe wrote a file of another name";
    }
    if (name.lookAlike != nullptr) {
        for (const char* extension : {".json", ".rtc", ".rtu"}) {
            EXPECT_EQ(windows.at(std::string(name.lookAlike) + extension), "keep");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Names, WindowsToolDifferential, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<Name>& info) {
                             return std::string(info.param.label);
                         });

// Writing onto an existing file with a look-alike ASCII name: mavukey.exe writes the file
// named and leaves the other as it was (no --force needed, none given).
TEST(WindowsToolLookAlikes, WritingANameNeverTouchesItsLookAlike) {
    const std::string folder = mvtest::MakeTempFolder(MAVUKEY_TEST_TMP, "lookalike_");
    ASSERT_FALSE(folder.empty());
    const fs::path dir = folder;
    mvtest::WriteFile(dir / "ctxa.rtc", "keep");
    mvtest::WriteFile(dir / "state.json", "keep");
    const struct {
        std::vector<std::string> args;
        const char* written;
    } cases[] = {
        {{"sim", "init", "st\xC4\x81te.json"}, "st\xC4\x81te.json"},
        {{"context", "create", "-o", "ctx\xC4\x81.rtc", "USB:4-1234567"}, "ctx\xC4\x81.rtc"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {MAVUKEY_WINDOWS_TOOL};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const mvtest::ConsoleRun run =
            mvtest::RunConsoleProgram(MAVUKEY_WINE, args, folder, WineOptions("st\xC4\x81te.json"));
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_NE(mvtest::ReadFile(dir / fs::u8path(c.written)), "");
        EXPECT_EQ(mvtest::ReadFile(dir / "ctxa.rtc"), "keep");
        EXPECT_EQ(mvtest::ReadFile(dir / "state.json"), "keep");
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
