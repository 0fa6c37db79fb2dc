// The conventions of the mavukey command: exit codes and messages of every kind of failure
// (one table), the help and manual page naming the environment each command reads, the
// guards of context create, entry numbers that read the same in every output, and update
// files that build back byte for byte from their decoding.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/remote_file.h"
#include "engine/update_writer.h"
#include "test_support.h"
#include "tests/e2e/update_generator.h"

namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;

using Result = mvtest::ConsoleRun;
using mvtest::ReadFile;
using mvtest::WriteFile;

// Each test in its own folder with its own simulator state file (the default box set).
class MavukeyCliTest : public ::testing::Test {
  protected:
    // GoogleTest skips the test body when an ASSERT here fails, yet still calls TearDown. state_
    // is set before the first Run because Run hands its path to the program, and the init must
    // succeed because the tests expect the box numbers, serials and counters of the default set.
    void SetUp() override {
        const std::string pattern = mvtest::MakeTempFolder(MAVUKEY_TEST_TMP, "cli_");
        ASSERT_FALSE(pattern.empty());
        dir_ = pattern;
        state_ = dir_ / "boxes.json";
        ASSERT_EQ(Run({"sim", "init", state_.string()}).code, 0);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Full name of a file in the test folder, for library calls made inside the test process.
    // Commands do not need it: Run starts them in that folder, so their arguments can be bare
    // names such as "u.rtu".
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    // Starts the real program in the test folder and waits for its exit code and both output
    // texts. MAVUKEY_SIM_FILE points it at this test's own state, so what one test programs into
    // the boxes cannot show up in another.
    Result Run(const std::vector<std::string>& args) {
        mvtest::RunOptions options;
        options.setEnv = {{"MAVUKEY_SIM_FILE", state_.string()}};
        const mvtest::ConsoleRun run =
            mvtest::RunConsoleProgram(MAVUKEY_TOOL, args, dir_.string(), options);
        return {run.code, run.out, run.err};
    }

    std::filesystem::path dir_;
    std::filesystem::path state_;
};

// A context file cut off before its contents. ExitCodesAndMessages writes it alone and again with
// an empty [Contents] section, which stop decode at two different points with different messages.
// The lines end in CR LF, also the last, so more text can be joined directly.
const char* const kContextHeader =
    "[MAVU-SYSTEMS Control File]\r\nGuid={00070000-0000-1100-8002-0000C06B5161}\r\n"
    "Specification=MAVU-KEY Remote Programming Context File\r\nVersion=1.00\r\n";

// Every kind of outcome: its exit code (0 success, 1 the operation failed, 2 the command line
// is wrong), what the message says, and where it goes.
TEST_F(MavukeyCliTest, ExitCodesAndMessages) {
    std::filesystem::create_directory(dir_ / "folder");
    WriteFile(dir_ / "empty.rtc", "");
    WriteFile(dir_ / "header.rtc", kContextHeader);
    WriteFile(dir_ / "contents.rtc", std::string(kContextHeader) + "\r\n[Contents]\r\n");
    WriteFile(dir_ / "guid.rtc",
              "[MAVU-SYSTEMS Control File]\r\nGuid={01234567-0000-1100-8002-"
              "0000C06B5161}\r\n");
    WriteFile(dir_ / "text.txt", "Dear reader,\r\n");
    WriteFile(dir_ / "other.ini", "[Settings]\r\nName=x\r\n");
    WriteFile(dir_ / "notjson.json", "{\"sections\": [\n  {\"serial\": 1,,\n");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* err;  // a part of standard error ("" for none at all)
        const char* out;  // a part of standard output
    } cases[] = {
        // The command line.
        {{}, 2, "mavukey: a command is required (sim, context, update, decode, boxes)", ""},
        {{"bogus"}, 2, "mavukey: unknown command 'bogus' (commands: sim, context", ""},
        {{"sim", "bogus"}, 2, "mavukey sim: unknown command 'bogus' (commands: show, init)", ""},
        {{"update"}, 2, "mavukey update: a command is required (apply, build)", ""},
        {{"decode"}, 2, "mavukey decode: file is required", ""},
        {{"--frob"}, 2, "mavukey: unknown option '--frob'", ""},
        {{"sim", "show", "--frob"}, 2, "mavukey sim show: unknown option '--frob'", ""},
        {{"context", "create", "-o"}, 2, "mavukey context create: --output", ""},
        {{"decode", "--frob", "x.rtc"}, 2, "mavukey decode: unknown option '--frob'", ""},
        {{"sim", "show", "--file"}, 2, "--file", ""},
        {{"context", "create", "-o", "c.rtc", "USB:x-1"}, 2, "is not PORT:MASK-SERIAL", ""},
        {{"update", "apply", "u.rtu", "USB"}, 2, "is not PORT:MASK-SERIAL", ""},
        {{"--version"}, 0, "", "mavukey "},
        {{"--help"}, 0, "", "Exit codes: 0 success, 1 the operation failed"},
        // Files.
        {{"decode", "missing.rtc"}, 1, "mavukey decode: missing.rtc not found", ""},
        {{"decode", "folder"}, 1, "mavukey decode: folder is a folder, not a file", ""},
        {{"decode", "empty.rtc"}, 1, "mavukey decode: empty.rtc is empty", ""},
        {{"decode", "header.rtc"},
         1,
         "header.rtc ends after its header, before its [contents]",
         ""},
        {{"decode", "contents.rtc"}, 1, "but no records in it (truncated?)", ""},
        {{"decode", "guid.rtc"}, 1, "names the GUID {01234567-0000-1100-8002-0000C06B5161}", ""},
        {{"decode", "other.ini"}, 1, "other.ini has no control-file header", ""},
        // A name the system refuses as too long is said to be so, not to be missing.
        {{"decode", std::string(300, 'n') + ".rtc"}, 1, "n.rtc: file name too long", ""},
        // A file without a header is read as blocks, as the engine reads it.
        {{"decode", "text.txt"}, 1, "file text.txt, line 1: fatal error MV1031", ""},
        {{"update", "build", "notjson.json", "-o", "u.rtu"},
         1,
         "mavukey update build: notjson.json: not JSON: line 2, column 16: syntax error",
         ""},
        {{"update", "build", "folder", "-o", "u.rtu"}, 1, "folder is a folder, not a file", ""},
        {{"update", "build", "missing.json", "-o", "u.rtu"}, 1, "missing.json not found", ""},
        {{"update", "apply", "folder", "USB:4-1234567"}, 1, "folder is a folder, not a file", ""},
        // Boxes.
        {{"boxes"}, 0, "", "Box 4-1234567 (mask 4, serial 1234567): version 3, programming"},
        {{"boxes", "LPT1"}, 0, "", "Port LPT1: 1 box"},
        {{"boxes", "USB", "NOPE"},
         1,
         "mavukey boxes: port NOPE: the boxes cannot be listed, last error 3",
         "Port USB: 2 boxes"},
        {{"context", "create", "-o", "c.rtc", "LPT1:1-3456789", "USB:4-5"},
         1,
         "mavukey context create: box USB:4-5: last error 18: ",
         ""},
        {{"sim", "init", "boxes.json"}, 1, "boxes.json exists (use --force to replace it)", ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) {
            shown += " " + a;
        }
        const Result r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << "mavukey" << shown << "\n" << r.err;
        EXPECT_THAT(r.out, HasSubstr(c.out)) << "mavukey" << shown;
        if (*c.err == 0) {
            EXPECT_EQ(r.err, "") << "mavukey" << shown;
        } else {
            EXPECT_THAT(r.err, HasSubstr(c.err)) << "mavukey" << shown;
        }
        EXPECT_EQ(r.err.find("json.exception"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "u.rtu"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "c.rtc"));
}

#if !defined(_WIN32)
// A Linux file name may hold any bytes: "decode --json" shows those that are no UTF-8 as \xHH
// (JSON text is UTF-8) and never fails on them.
TEST_F(MavukeyCliTest, DecodeJsonShowsANameThatIsNoUtf8) {
    const std::string name = "ctx\xFF\xC3 \xC3\xA9.rtc";
    const Result created = Run({"context", "create", "-o", name, "USB:4-1234567"});
    ASSERT_EQ(created.code, 0) << created.err;
    const Result r = Run({"decode", "--json", name});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(json::parse(r.out).at("file"), "ctx\\xFF\\xC3 \xC3\xA9.rtc");
}
#endif

// The help of every command says which environment variables (and the Java properties that
// stand for them) it reads; the manual page holds every command's help.
TEST_F(MavukeyCliTest, HelpAndManualPageNameTheEnvironment) {
    // A command that only groups others carries the flags of those below it together: "update"
    // reads the runtime and the simulator file because "update apply" does, though "update build"
    // reads neither. A new subcommand can therefore change the row of its group and of the bare
    // command.
    const struct {
        std::vector<std::string> command;
        bool runtime;
        bool sim_file;
    } commands[] = {
        {{}, true, true},
        {{"sim"}, false, true},
        {{"sim", "show"}, false, true},
        {{"sim", "init"}, false, false},
        {{"context"}, true, true},
        {{"context", "create"}, true, true},
        {{"update"}, true, true},
        {{"update", "apply"}, true, true},
        {{"update", "build"}, false, false},
        {{"decode"}, false, false},
        {{"boxes"}, true, true},
    };
    const Result man = Run({"--man", "-"});
    ASSERT_EQ(man.code, 0) << man.err;
    EXPECT_EQ(man.out, ReadFile(MAVUKEY_MAN_PAGE)) << "the manual page of the build";
    EXPECT_THAT(man.out, HasSubstr(".TH MAVUKEY 1"));
    for (const auto& c : commands) {
        std::vector<std::string> args = c.command;
        std::string name = "mavukey";
        for (const std::string& a : c.command) {
            name += " " + a;
        }
        args.push_back("--help");
        const Result r = Run(args);
        EXPECT_EQ(r.code, 0) << name;
        // Comparing the search result with the flag tests both ways: a variable missing from the
        // help fails, and so does one named by a command that does not read it. Each variable and
        // its Java property must be present or absent together.
        EXPECT_EQ(r.out.find("MAVUKEY_RUNTIME") != std::string::npos, c.runtime) << name;
        EXPECT_EQ(r.out.find("com.mavu.runtime") != std::string::npos, c.runtime) << name;
        EXPECT_EQ(r.out.find("MAVUKEY_SIM_FILE") != std::string::npos, c.sim_file) << name;
        EXPECT_EQ(r.out.find("com.mavu.simfile") != std::string::npos, c.sim_file) << name;
        if (!c.runtime && !c.sim_file) {
            EXPECT_THAT(r.out, HasSubstr("reads no environment variable")) << name;
        }
        // The bare command is left out of this check. The line feed after the name keeps "mavukey
        // sim" from being satisfied by the heading of "mavukey sim show".
        if (!c.command.empty()) {
            EXPECT_THAT(man.out, HasSubstr(".SS " + name + "\n")) << name;
        }
    }
}

// context create writes over a context file and appends to one; any other file it leaves as
// it was unless --force says otherwise.
TEST_F(MavukeyCliTest, ContextCreateGuardsFilesThatAreNotContextFiles) {
    // Sets the scene: c.rtc is a true context file for the accepted cases at the end, and u.rtu
    // becomes a true update file for the refused ones. The build from /dev/null gets an empty spec
    // and must fail with 1, the code of a failed operation.
    ASSERT_EQ(Run({"context", "create", "-o", "c.rtc", "USB:4-1234567"}).code, 0);
    ASSERT_EQ(Run({"update", "build", "/dev/null", "-o", "u.rtu"}).code, 1);
    WriteFile(dir_ / "spec.json", R"({"sections": [{"serial": 1, "mask": 4, "counter": 0,
        "commands": [{"op": "clear-unsigned", "entry": 1}]}]})");
    ASSERT_EQ(Run({"update", "build", "spec.json", "-o", "u.rtu"}).code, 0);
    WriteFile(dir_ / "notes.txt", "my notes\n");
    std::filesystem::create_directory(dir_ / "folder");
    const std::string state = ReadFile(state_);
    const std::string update = ReadFile(dir_ / "u.rtu");
    struct Case {
        const char* file;
        bool append;
        const char* message;
    } refused[] = {
        {"boxes.json", false,
         "boxes.json is not a context file: writing the context would replace it (use --force "
         "to replace it)"},
        {"boxes.json", true,
         "boxes.json is not a context file: appending a context to it would spoil it (use "
         "--force to append all the same)"},
        {"u.rtu", true, "u.rtu is not a context file: appending"},
        {"u.rtu", false, "u.rtu is not a context file: writing"},
        {"notes.txt", false, "notes.txt is not a context file"},
        {"folder", false, "folder is a folder, not a file"},
    };
    for (const Case& c : refused) {
        std::vector<std::string> args = {"context", "create", "-o", c.file, "LPT1:1-3456789"};
        if (c.append) {
            args.push_back("--append");
        }
        const Result r = Run(args);
        EXPECT_EQ(r.code, 1) << c.file;
        EXPECT_EQ(r.err.rfind(std::string("mavukey context create: ") + c.message, 0), 0u) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
    }
    EXPECT_EQ(ReadFile(state_), state) << "the state file is unchanged";
    EXPECT_EQ(ReadFile(dir_ / "u.rtu"), update) << "the update file is unchanged";
    EXPECT_EQ(ReadFile(dir_ / "notes.txt"), "my notes\n");

    // A context file: replaced, appended to.
    EXPECT_EQ(Run({"context", "create", "-o", "c.rtc", "USB:4-1234567"}).code, 0);
    EXPECT_EQ(Run({"context", "create", "--append", "-o", "c.rtc", "LPT1:1-3456789"}).code, 0);
    // --force: what the user asked.
    EXPECT_EQ(Run({"context", "create", "--force", "-o", "notes.txt", "LPT1:1-3456789"}).code, 0);
    EXPECT_NE(ReadFile(dir_ / "notes.txt"), "my notes\n");
    EXPECT_EQ(Run({"context", "create", "--force", "-o", "folder", "LPT1:1-3456789"}).code, 1);
}

// Every command that writes a file keeps a file of another kind (the state file above all)
// unless --force says otherwise, writes over a file of its own kind, and never writes into a
// folder.
TEST_F(MavukeyCliTest, EveryWritingCommandKeepsAFileOfAnotherKind) {
    WriteFile(dir_ / "spec.json", R"({"sections": [{"serial": 1, "mask": 4, "counter": 0,
        "commands": [{"op": "clear-unsigned", "entry": 1}]}]})");
    ASSERT_EQ(Run({"update", "build", "spec.json", "-o", "u.rtu"}).code, 0);
    ASSERT_EQ(Run({"context", "create", "-o", "c.rtc", "USB:4-1234567"}).code, 0);
    ASSERT_EQ(Run({"--man", "m.1"}).code, 0);
    WriteFile(dir_ / "notes.txt", "my notes\n");
    std::filesystem::create_directory(dir_ / "folder");
    // {the command with TARGET where the file goes, its own kind of file, the start of its
    // refusal, whether --force overrides}
    const struct {
        std::vector<std::string> args;
        const char* own;
        const char* refusal;
        bool forceable;
    } commands[] = {
        {{"update", "build", "spec.json", "-o", "TARGET"}, "u.rtu", "mavukey update build: ", true},
        {{"context", "create", "-o", "TARGET", "USB:4-1234567"},
         "c.rtc",
         "mavukey context create: ",
         true},
        {{"sim", "init", "TARGET"}, nullptr, "mavukey sim init: ", true},
        {{"--man", "TARGET"}, "m.1", "mavukey: ", false},
    };
    const char* const others[] = {"boxes.json", "notes.txt", "u.rtu", "c.rtc", "m.1"};
    for (const auto& c : commands) {
        const auto with = [&](const std::string& target, bool force) {
            std::vector<std::string> args;
            for (const std::string& a : c.args) {
                args.push_back(a == "TARGET" ? target : a);
            }
            if (force) {
                args.insert(args.begin() + (args[0] == "--man" ? 0 : 2), "--force");
            }
            return args;
        };
        const std::string name = c.args[0] + " " + c.args[1];
        for (const char* other : others) {
            if (c.own != nullptr && std::string(other) == c.own) {
                continue;
            }
            const std::string before = ReadFile(dir_ / other);
            const Result r = Run(with(other, false));
            EXPECT_EQ(r.code, 1) << name << " over " << other;
            EXPECT_EQ(r.err.rfind(std::string(c.refusal) + other, 0), 0u) << name << ": " << r.err;
            EXPECT_THAT(r.err, HasSubstr(c.forceable ? "use --force" : "")) << name;
            EXPECT_EQ(ReadFile(dir_ / other), before) << name << " kept " << other;
        }
        const Result folder = Run(with("folder", c.forceable && c.args[0] != "sim"));
        EXPECT_EQ(folder.code, 1) << name << " into a folder";
        if (c.own != nullptr) {
            EXPECT_EQ(Run(with(c.own, false)).code, 0) << name << " over its own kind";
        }
        if (c.forceable && c.args[0] != "sim") {
            const std::string copy = std::string("forced-") + c.args[0] + ".txt";
            WriteFile(dir_ / copy, "my notes\n");
            EXPECT_EQ(Run(with(copy, true)).code, 0) << name << " --force";
            EXPECT_NE(ReadFile(dir_ / copy), "my notes\n") << name << " --force replaced it";
        }
    }
}

// update apply on the simulator's built-in default box set says, before it programs, that the
// change is lost when the command ends and how to keep it; on a state file it says nothing.
TEST_F(MavukeyCliTest, ProgrammingTheInMemoryDefaultSetSaysTheChangeIsNotKept) {
    WriteFile(dir_ / "spec.json", R"({"sections": [{"serial": 1234567, "mask": 4,
        "counter": 5, "commands": [{"op": "clear-unsigned", "entry": 1}]}]})");
    ASSERT_EQ(Run({"update", "build", "spec.json", "-o", "u.rtu"}).code, 0);
    const struct {
        const char* runtime;  // MAVUKEY_RUNTIME, or null: unset
        bool stateFile;
        bool noted;
    } cases[] = {{nullptr, false, true}, {"simulator", false, true}, {"simulator", true, false}};
    for (const auto& c : cases) {
        mvtest::RunOptions options;
        if (c.runtime != nullptr) {
            options.setEnv.push_back({"MAVUKEY_RUNTIME", c.runtime});
        } else {
            options.unsetEnv.push_back("MAVUKEY_RUNTIME");
        }
        if (c.stateFile) {
            options.setEnv.push_back({"MAVUKEY_SIM_FILE", state_.string()});
        } else {
            options.unsetEnv.push_back("MAVUKEY_SIM_FILE");
        }
        const mvtest::ConsoleRun r = mvtest::RunConsoleProgram(
            MAVUKEY_TOOL, {"update", "apply", "u.rtu", "USB:4-1234567"}, dir_.string(), options);
        const std::string what = std::string(c.runtime ? c.runtime : "unset") +
                                 (c.stateFile ? " with a state file" : "") + ": " + r.err;
        EXPECT_EQ(r.code, 0) << what;
        const std::string note =
            "mavukey update apply: note: the box simulator serves its built-in default box set, "
            "kept in memory only: the changes are lost when this command ends; to keep them, "
            "write a state file with \"mavukey sim init FILE\" and name it in MAVUKEY_SIM_FILE\n";
        EXPECT_EQ(r.err.find(note) != std::string::npos, c.noted) << what;
        if (c.noted) {
            EXPECT_EQ(r.err.find(note), 0u) << "said before anything else: " << what;
        }
    }
}

// The update file's text with a GUID that names no kind of control file.
std::string OtherGuid(std::string text) {
    const std::size_t at = text.find("00070001");
    return at == std::string::npos ? text : text.replace(at, 8, "00070009");
}

// update apply explains a file that gives no update sections as decode does, in place of the
// boxes, and programs nothing.
TEST_F(MavukeyCliTest, UpdateApplyExplainsAFileThatIsNoUpdateAsDecodeDoes) {
    WriteFile(dir_ / "spec.json", R"({"sections": [{"serial": 1234567, "mask": 4,
        "counter": 5, "commands": [{"op": "clear-unsigned", "entry": 1}]}]})");
    ASSERT_EQ(Run({"update", "build", "spec.json", "-o", "u.rtu"}).code, 0);
    ASSERT_EQ(Run({"context", "create", "-o", "c.rtc", "USB:4-1234567"}).code, 0);
    const std::string update = ReadFile(dir_ / "u.rtu");
    const std::size_t contents = update.find("[Contents]");
    ASSERT_NE(contents, std::string::npos);
    const struct {
        const char* file;
        std::string text;
        const char* says;
    } cases[] = {
        {"empty.rtu", "", "empty.rtu is empty"},
        {"header.rtu", update.substr(0, contents), "header.rtu ends after its header"},
        {"guid.rtu", update.substr(0, update.find('{') + 5), "guid.rtu ends inside its header"},
        {"other.rtu", OtherGuid(update), "other.rtu names the GUID {00070009-"},
    };
    const std::string state = ReadFile(state_);
    for (const auto& c : cases) {
        WriteFile(dir_ / c.file, c.text);
        const Result decoded = Run({"decode", c.file});
        EXPECT_EQ(decoded.code, 1) << c.file;
        EXPECT_EQ(decoded.err.rfind(std::string("mavukey decode: ") + c.says, 0), 0u)
            << decoded.err;
        const std::string explanation =
            decoded.err.substr(std::string("mavukey decode: ").size(), decoded.err.size() - 17);
        const Result applied = Run({"update", "apply", c.file, "USB:4-1234567"});
        EXPECT_EQ(applied.code, 1) << c.file;
        EXPECT_EQ(
            applied.err.rfind("mavukey update apply: " + explanation + ": last error 18: ", 0), 0u)
            << applied.err;
    }
    const Result context = Run({"update", "apply", "c.rtc", "USB:4-1234567"});
    EXPECT_EQ(context.code, 1);
    EXPECT_EQ(context.err.rfind("mavukey update apply: c.rtc is a context file, not an update "
                                "file: last error 18: ",
                                0),
              0u)
        << context.err;
    EXPECT_EQ(ReadFile(state_), state) << "nothing programmed";
}

// boxes explains an entry's date and limit counter in the words sim show uses for the same
// entry (days left included), beside the raw data.
TEST_F(MavukeyCliTest, BoxesExplainsDatesAndLimitCountersAsSimShowDoes) {
    const Result show = Run({"sim", "show"});
    const Result boxes = Run({"boxes", "USB"});
    ASSERT_EQ(show.code, 0) << show.err;
    ASSERT_EQ(boxes.code, 0) << boxes.err;
    for (const char* start : {"expires ", "limit counter ", "data extension "}) {
        const std::size_t at = show.out.find(start);
        ASSERT_NE(at, std::string::npos) << start << " in\n" << show.out;
        const std::string explained = show.out.substr(at, show.out.find('\n', at) - at);
        EXPECT_THAT(boxes.out, HasSubstr(": " + explained + "\n")) << boxes.out;
    }
    EXPECT_THAT(boxes.out, HasSubstr(", data 0-7: limit counter 7")) << "raw data kept";
}

// One numbering of entries: the entry an update names in its JSON is the entry the change
// line names, the one "sim show", "boxes" and "decode" show changed.
TEST_F(MavukeyCliTest, AnEntryNumberMeansTheSameEntryInEveryOutput) {
    // show_row is null for the command that clears its entry: there the test looks for the entry's
    // absence instead. The contents in the change lines come from the box for an existing entry
    // (10:2 for Entry 4) and from the command for a new one (40:9).
    const struct {
        int entry;
        json command;
        const char* change_line;
        const char* show_row;  // the start of the entry's row in "sim show"
    } cases[] = {
        {8,
         {{"op", "entry"}, {"entry", 8}, {"firm_code", 40}, {"user_code", 9}},
         "Entry 8 (contents 40:9) new programmed.",
         "    8   Entry            0x107      40:9"},
        {4,
         {{"op", "set-limit-counter"}, {"entry", 4}, {"counter", 55}, {"check", 0}},
         "Entry 4 (contents 10:2) modified",
         "    4   Entry            0x1103     10:2                   limit counter 55"},
        {2, {{"op", "clear-unsigned"}, {"entry", 2}}, "Entry 2 (contents 10:1) ", nullptr},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh box set. Programming advances a box's counter, and the
        // spec below always asks for 5, the starting value of box 4-1234567; without the reset the
        // second case would be refused for its counter. --force is needed because SetUp already
        // made the file.
        ASSERT_EQ(Run({"sim", "init", "--force", state_.string()}).code, 0);
        json spec = {{"sections", json::array()}};
        spec["sections"].push_back({{"serial", 1234567},
                                    {"mask", 4},
                                    {"counter", 5},
                                    {"commands", json::array({c.command})}});
        WriteFile(dir_ / "spec.json", spec.dump());
        ASSERT_EQ(Run({"update", "build", "spec.json", "-o", "u.rtu"}).code, 0);
        const json decoded = json::parse(Run({"decode", "--json", "u.rtu"}).out);
        EXPECT_EQ(decoded["records"][0]["commands"][0]["entry"], c.entry);
        EXPECT_THAT(Run({"decode", "u.rtu"}).out, HasSubstr("entry " + std::to_string(c.entry)));
        const Result apply = Run({"update", "apply", "u.rtu", "USB:4-1234567"});
        EXPECT_EQ(apply.code, 0) << apply.err;
        EXPECT_THAT(apply.out, HasSubstr(c.change_line)) << c.entry;
        // The rows of the box programmed, up to the next box.
        std::string show = Run({"sim", "show"}).out;
        // The listings go on with box 8-2345678, which has entry numbers of its own. Cutting the
        // text there keeps its rows from matching, which matters most for the cleared entry, whose
        // row must be absent.
        show = show.substr(0, show.find("Box 8-2345678"));
        std::string boxes = Run({"boxes", "USB"}).out;
        boxes = boxes.substr(0, boxes.find("Box 8-2345678"));
        ASSERT_EQ(Run({"context", "create", "-o", "c.rtc", "USB:4-1234567"}).code, 0);
        const json context = json::parse(Run({"decode", "--json", "c.rtc"}).out);
        bool in_context = false;
        for (const json& e : context["records"][0]["entries"]) {
            in_context = in_context || e["entry"] == c.entry;
        }
        if (c.show_row != nullptr) {
            EXPECT_THAT(show, HasSubstr(c.show_row)) << show;
            EXPECT_THAT(boxes, HasSubstr("    Entry " + std::to_string(c.entry) + ": Entry"));
            EXPECT_TRUE(in_context) << context.dump();
        } else {
            // Cleared: gone from every listing.
            EXPECT_THAT(show, Not(HasSubstr("    2   Entry")));
            EXPECT_THAT(boxes, Not(HasSubstr("    Entry 2:")));
            EXPECT_FALSE(in_context);
        }
    }
}

// Update files written by the library from generated sections (entry numbers 11 to 16 of the
// command byte's four bits among them): "decode --json" and "update build" give back the
// same file byte for byte.
TEST_F(MavukeyCliTest, EveryUpdateFileBuildsBackFromItsDecoding) {
    // The fixed seed makes the engine deliver the same numbers on each run, so a failing file can
    // be met again. Each file has 1 to 3 sections, from the remainder 0 to 2 plus one.
    std::mt19937 random(1225);
    for (int file = 0; file < 150; ++file) {
        std::vector<std::vector<std::uint8_t>> sections(1 + random() % 3);
        for (auto& section : sections) {
            section = mavukey_test::RandomSection(random);
        }
        const std::string original = Path("original.rtu");
        // The library writes the reference file here, without the command, so the comparison below
        // also covers the command's own writing. In this mode the file name is given and the text
        // argument stays null.
        zys::WriteUpdateSections(sections, zys::RemoteFile::kModeFile, original.c_str(), nullptr);
        const Result decoded = Run({"decode", "--json", "original.rtu"});
        ASSERT_EQ(decoded.code, 0) << decoded.err;
        WriteFile(dir_ / "decoded.json", decoded.out);
        const Result built = Run({"update", "build", "decoded.json", "-o", "built.rtu"});
        ASSERT_EQ(built.code, 0) << built.err << decoded.out;
        EXPECT_EQ(built.err, "");
        ASSERT_EQ(ReadFile(dir_ / "built.rtu"), ReadFile(original)) << decoded.out;
    }
}

}  // namespace
