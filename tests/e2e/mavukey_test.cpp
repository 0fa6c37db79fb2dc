// End-to-end scenarios of remote programming through the mavukey command: the two flows on
// the simulator's state file (with the codes and texts the Java natives give), decoding, and
// building update files; a round trip from a context to the boxes programmed exactly as the
// update asked.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.h"

namespace {

using json = nlohmann::json;
using ::testing::Eq;
using ::testing::HasSubstr;

using Result = mvtest::ConsoleRun;
using mvtest::ReadFile;

// A POSIX extended regular expression anywhere in the text (GoogleTest's own regular
// expressions are simple ones on Windows: no groups, alternatives or classes).
MATCHER_P(ContainsPattern, pattern, std::string("contains the pattern ") + pattern) {
    // regex_search accepts a match anywhere, where regex_match would want the whole text. The
    // pattern is compiled at each use, and a malformed one throws std::regex_error.
    return std::regex_search(std::string(arg), std::regex(pattern, std::regex::extended));
}

// Every test has its own folder and simulator state file (the default box set: port USB with
// the boxes 4-1234567 (type 3, counter 5) and 8-2345678 (type 6, counter 300), port LPT1 with
// 1-3456789 (type 1, counter 0)).
class MavukeyTest : public ::testing::Test {
  protected:
    // The order counts: Run needs dir_ and state_, init makes the file, and only then can State
    // read it into initial_. That copy is what a test compares with to prove that no box was
    // programmed.
    void SetUp() override {
        const std::string pattern = mvtest::MakeTempFolder(MAVUKEY_TEST_TMP, "e2e_");
        ASSERT_FALSE(pattern.empty());
        dir_ = pattern;
        state_ = dir_ / "boxes.json";
        ASSERT_EQ(Run({"sim", "init", state_.string()}).code, 0);
        initial_ = State();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const char* name) const { return (dir_ / name).string(); }

    // Sends both outputs to files in the test folder and reads them back, so only the last run's
    // texts are there. They pass through LineFeedText because the tests compare whole messages
    // ending in a plain line feed. Nothing here checks the exit code, since many tests expect a
    // failure.
    Result Run(const std::vector<std::string>& args) {
        mvtest::RunOptions options;
        options.folder = dir_.string();
        options.setEnv = {{"MAVUKEY_SIM_FILE", state_.string()}};
        options.outFile = Path("out.txt");
        options.errFile = Path("err.txt");
        Result result;
        result.code = mvtest::RunProgram(MAVUKEY_TOOL, args, options);
        result.out = mvtest::LineFeedText(ReadFile(dir_ / "out.txt"));
        result.err = mvtest::LineFeedText(ReadFile(dir_ / "err.txt"));
        return result;
    }

    json Decode(const std::string& file) {
        const Result r = Run({"decode", "--json", file});
        EXPECT_EQ(r.code, 0) << r.err;
        return json::parse(r.out);
    }

    // Writes the spec and turns it into an update file with "update build". The temporary stream
    // closes at the end of its statement, so the spec is complete on disk before the program
    // starts. A failed ASSERT leaves this helper only; the calling test goes on.
    void Build(const json& spec, const std::string& output) {
        std::ofstream(dir_ / "spec.json") << spec.dump(2);
        const Result r = Run({"update", "build", Path("spec.json"), "-o", output});
        ASSERT_EQ(r.code, 0) << r.err;
    }

    // The simulator's state as the tool shows it.
    json State() {
        const Result r = Run({"sim", "show", "--json"});
        EXPECT_EQ(r.code, 0) << r.err;
        return json::parse(r.out);
    }
    // Finds a box by serial number across all ports and returns a reference into the state passed
    // in, so a caller can compare the box or change it in place; the state must outlive the
    // reference. An unknown serial marks the test failed and yields a null value, static so that
    // the reference stays valid after the return.
    json& StateBox(json& state, std::uint32_t serial) {
        for (json& port : state["ports"]) {
            for (json& box : port["boxes"]) {
                if (box["serial"] == serial) {
                    return box;
                }
            }
        }
        ADD_FAILURE() << "no box " << serial;
        static json none;
        return none;
    }

    std::filesystem::path dir_;
    std::filesystem::path state_;
    json initial_;
};

// One section of a spec in the form "update build" reads. The counter is the programming counter
// the box must have when the update is applied: 5 fits box 4-1234567 of the default set, 7 is
// refused with error 2205.
json Section(std::uint32_t serial, std::uint32_t mask, std::uint32_t counter, json commands) {
    return {{"serial", serial}, {"mask", mask}, {"counter", counter}, {"commands", commands}};
}
// A braced list of commands is always an array: json's own list initialisation of one json
// element gives that element itself with clang, not an array holding it.
json Section(std::uint32_t serial, std::uint32_t mask, std::uint32_t counter,
             std::initializer_list<json> commands) {
    json array = json::array();
    for (const json& command : commands) {
        array.push_back(command);
    }
    return Section(serial, mask, counter, array);
}

// A command that programs an entry (Entry 8 unless told, the first free slot of every box of
// the default set) anew, changing nothing else.
json NewEntry(std::uint32_t firm, int entry = 8) {
    return {{"op", "entry"}, {"entry", entry}, {"firm_code", firm}, {"user_code", 9}};
}

// Error 18 has two texts. This one is for a box that is not on its port; a box that is there but
// has no section in the update file gives "Box not found in RTU file." instead.
const char* kNotOnPort = "A MavuBox with the specified Serial Number was not found (18).";

TEST_F(MavukeyTest, ContextOfThreeBoxesWithTheSecondMissingWritesNothing) {
    const Result r = Run({"context", "create", "-o", Path("c.rtc"), "USB:4-1234567",
                          "USB:4-7777777", "LPT1:1-3456789"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, std::string("mavukey context create: box USB:4-7777777: last error 18: ") +
                         kNotOnPort + "\n");
    EXPECT_FALSE(std::filesystem::exists(Path("c.rtc")));
}

TEST_F(MavukeyTest, UpdateMissingASectionForTheSecondBoxProgramsTheOthers) {
    Build({{"sections",
            {Section(1234567, 4, 5, {NewEntry(11)}), Section(3456789, 1, 0, {NewEntry(33)})}}},
          Path("u.rtu"));
    const json before = State();
    const Result r =
        Run({"update", "apply", Path("u.rtu"), "USB:4-1234567", "USB:8-2345678", "LPT1:1-3456789"});
    // One box without a section makes the exit code 1 although the other two are programmed. The
    // LPT1 box comes after the failing one in the arguments, so its change line proves that the
    // command went on.
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr("Entry 8 (contents 11:9) new programmed.\n"));
    EXPECT_THAT(r.out, HasSubstr("Entry 8 (contents 33:9) new programmed.\n"));
    EXPECT_THAT(r.out, HasSubstr("2 of 3 boxes updated.\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("verify error")));
    EXPECT_EQ(
        r.err,
        "mavukey update apply: box USB:8-2345678: last error 18: Box not found in RTU file.\n");
    json after = State();
    json expected = before;
    EXPECT_EQ(StateBox(after, 2345678), StateBox(expected, 2345678)) << "the second box changed";
    EXPECT_NE(StateBox(after, 1234567), StateBox(expected, 1234567));
    EXPECT_NE(StateBox(after, 3456789), StateBox(expected, 3456789));
}

TEST_F(MavukeyTest, CounterMismatchIsPrintedAndStoredWith2205AndTheNextBoxIsProgrammed) {
    Build({{"sections",
            {Section(1234567, 4, 7, {NewEntry(11)}), Section(2345678, 8, 300, {NewEntry(22)})}}},
          Path("u.rtu"));
    const Result r = Run({"update", "apply", Path("u.rtu"), "USB:4-1234567", "USB:8-2345678"});
    // The file asks for 7 where the box holds 5. The quotation mark at the end belongs to the
    // expected text, and the same string serves for both places the message goes: a line of its
    // own at the start of standard output, and standard error after "last error 2205".
    const std::string message =
        "Remote programming needs MAVU-BOX programming counter value 7 instead of 5\"";
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.substr(0, message.size() + 1), message + "\n");
    EXPECT_THAT(r.out, Not(HasSubstr("contents 11:9")));
    EXPECT_THAT(r.out, HasSubstr("Entry 8 (contents 22:9) new programmed.\n"));
    EXPECT_THAT(r.out, HasSubstr("1 of 2 boxes updated.\n"));
    EXPECT_EQ(r.err, "mavukey update apply: box USB:4-1234567: last error 2205: " + message + "\n");
}

TEST_F(MavukeyTest, ThirdBoxMissingAfterTwoUpdatesStopsWithTheCount) {
    Build({{"sections",
            {Section(1234567, 4, 5, {NewEntry(11)}), Section(2345678, 8, 300, {NewEntry(22)})}}},
          Path("u.rtu"));
    const Result r =
        Run({"update", "apply", Path("u.rtu"), "USB:4-1234567", "USB:8-2345678", "LPT1:1-9999999"});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr("2 of 3 boxes updated.\n"));
    EXPECT_EQ(r.err, std::string("mavukey update apply: box LPT1:1-9999999: last error 18: ") +
                         kNotOnPort + "\n");
}

TEST_F(MavukeyTest, UnreadableOrCorruptUpdateFileGives999WithTheComposedText) {
    Result r = Run({"update", "apply", Path("none.rtu"), "USB:4-1234567"});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.out, HasSubstr("0 of 1 box updated.\n"));
    // The same text as the natives give Java.
    EXPECT_THAT(r.err, HasSubstr("last error 999: mavuKJni64: fatal error MV1001 - file "));
    EXPECT_THAT(r.err, HasSubstr("none.rtu not found."));

    // A block with one character changed.
    Build({{"sections", {Section(1234567, 4, 5, {NewEntry(11)})}}}, Path("bad.rtu"));
    std::string text = ReadFile(Path("bad.rtu"));
    // The first character of the block: the line after the comment line.
    const std::size_t block = text.find("\r\n", text.find("; ")) + 2;
    // Swapping '0' for '1' and anything else for '0' guarantees a real change. The position, eight
    // characters into the block, is found from the comment line: the first CR LF after "; " plus 2
    // is the start of the next line.
    text[block + 8] = text[block + 8] == '0' ? '1' : '0';
    // Binary, so that Windows does not turn the CR LF pairs into something longer; the altered
    // character must be the sole difference.
    std::ofstream(Path("bad.rtu"), std::ios::binary) << text;
    r = Run({"update", "apply", Path("bad.rtu"), "USB:4-1234567"});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, HasSubstr("last error 999: "));
    // Depending on where the change lands: a CRC that does not match, or packed data that
    // does not expand.
    EXPECT_THAT(
        r.err,
        ContainsPattern("fatal error MV(1035 - file has wrong CRC value|1031 - file is corrupt)"));
    EXPECT_THAT(r.err, HasSubstr("bad.rtu, line "));
    EXPECT_THAT(State(), Eq(initial_)) << "no box was programmed";
    r = Run({"decode", Path("bad.rtu")});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, ContainsPattern("error MV103[15]"));
}

TEST_F(MavukeyTest, BadBoxSpecsAndSpecsAreRefusedBeforeAnythingRuns) {
    // Strings that break PORT:MASK-SERIAL in different places: no colon, no serial, letters for
    // the mask, an empty port, nothing after the dash, numbers too large, a negative mask. They
    // are faults of the command line, so the code is 2, while a bad spec file below gives 1.
    for (const char* spec : {"USB", "USB:4", "USB:x-1", ":4-1", "USB:4-", "USB:70000-1",
                             "USB:4-99999999999", "USB:-4-1"}) {
        const Result r = Run({"context", "create", "-o", Path("c.rtc"), spec});
        EXPECT_EQ(r.code, 2) << spec;
        EXPECT_THAT(r.err, HasSubstr("is not PORT:MASK-SERIAL")) << spec;
    }
    // Each command goes alone into the only section, hence "section 1, command 1" in every
    // message. Several values sit just past an edge: 0x1000000 is 16777216, one above the largest
    // firm code, and entries 0 and 17 lie on either side of 1 to 16. The change
    // 18446744073709551615 is 2^64 - 1, which would turn into -1, a permitted change, if it were
    // forced into a signed 64-bit number.
    struct Case {
        json command;
        const char* message;
    } cases[] = {
        {{{"op", "entry"}, {"entry", 3}, {"firm_code", 0x1000000}, {"user_code", 1}},
         "section 1, command 1: firm_code 16777216 is out of range (0 to 16777215)"},
        {{{"op", "entry"}, {"entry", 17}, {"firm_code", 1}, {"user_code", 1}},
         "section 1, command 1: entry 17 is out of range (1 to 16)"},
        {{{"op", "entry"}, {"entry", 0}, {"firm_code", 1}, {"user_code", 1}},
         "section 1, command 1: entry 0 is out of range (1 to 16): entries count from 1, as in "
         "the change lines and \"sim show\" (a spec that counts from 0 says \"first_entry\": 0)"},
        {{{"op", "page"}, {"page", 3}, {"protected", 5}, {"data", std::string(64, '0')}},
         "section 1, command 1: protected must be true or false, not 5"},
        {{{"op", "change-limit-counter"},
          {"entry", 1},
          {"change", 18446744073709551615ull},
          {"check", 0}},
         "section 1, command 1: change 18446744073709551615 is out of range (-8388608 to "
         "8388607)"},
        {{{"op", "entry"}, {"entry", 2}, {"firm_code", 1.5}, {"user_code", 1}},
         "section 1, command 1: firm_code must be a whole number (or a \"0x...\" string), not "
         "1.5"},
        {{{"op", "entry"}, {"entry", "x"}, {"firm_code", 1}, {"user_code", 1}},
         "section 1, command 1: entry \"x\" is not a number (decimal digits, or 0x and "
         "hexadecimal digits)"},
        {{{"op", "user-data"}, {"entry", 2}, {"data1", -1}, {"data2", 0}},
         "section 1, command 1: data1 -1 is out of range (0 to 4294967295)"},
        {{{"op", 32}, {"entry", 2}}, "section 1, command 1: op must be a command name, not 32"},
        {{{"op", "clear"}, {"code", "0x20"}, {"entry", 2}},
         "section 1, command 1: op \"clear\" and code \"0x20\" name different commands"},
        {{{"op", "clear"}, {"entry", 2}, {"signature", 7}},
         "section 1, command 1: signature must be a string of hexadecimal digits, not 7"},
        {{{"op", "add-expiry"}, {"entry", 2}, {"day", 100}, {"expires", "2030-01-01"}},
         "section 1, command 1: expires \"2030-01-01\" and day 100 (1970-04-11) disagree; give "
         "one of them"},
        {{{"op", "frobnicate"}, {"entry", 1}}, "section 1, command 1: unknown op \"frobnicate\""},
        {{{"op", "clear"}, {"entry", 1}, {"signature", "0102"}},
         "section 1, command 1: signature must hold 16 hexadecimal digits, not 4"},
        {{{"op", "page"}, {"page", 3}}, "section 1, command 1: missing field \"data\""},
        {{{"op", "add-expiry"}, {"entry", 1}, {"expires", "2100-01-01"}},
         "section 1, command 1: expires 2100-01-01 is not a date from 1970-01-01 to 2099-12-31"},
        {{{"op", "change-limit-counter"}, {"entry", 1}, {"change", 9000000}, {"check", 0}},
         "section 1, command 1: change 9000000 is out of range (-8388608 to 8388607)"},
    };
    for (const Case& c : cases) {
        std::ofstream(dir_ / "spec.json")
            << json{{"sections", {Section(1, 4, 0, {c.command})}}}.dump();
        const Result r = Run({"update", "build", Path("spec.json"), "-o", Path("u.rtu")});
        EXPECT_EQ(r.code, 1) << c.message;
        EXPECT_EQ(r.err, "mavukey update build: " + Path("spec.json") + ": " + c.message + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(Path("u.rtu")));
}

// Every command code of the update format: built, decoded, and built again from the decoded
// form gives the same file.
TEST_F(MavukeyTest, EveryCommandBuildsDecodesAndBuildsAgainAlike) {
    const std::string sig = "0102030405060708";
    const std::string data(64, 'A');
    // One command for each code, in code order so that the list lines up with codes below, and the
    // page command twice: protected with a signature, and plain without one. Values near the
    // limits show that no bits are lost: change -8388608 is the lowest allowed, data1 4000000000
    // does not fit a signed 32-bit number, and entry 16 is the highest.
    json commands = {
        {{"op", "clear"}, {"entry", 1}, {"signature", sig}},
        {{"op", "clear-unsigned"}, {"entry", 2}},
        {{"op", "entry"},
         {"entry", 3},
         {"firm_code", 0xABCDEF},
         {"user_code", 7},
         {"signature", sig}},
        {{"op", "master-entry"}, {"entry", 16}, {"firm_code", 10}, {"user_code", 0}},
        {{"op", "user-data"}, {"entry", 4}, {"data1", 4000000000u}, {"data2", 255}},
        {{"op", "add-data"}, {"entry", 4}, {"data1", 1}, {"data2", 2}, {"flags", 0x20}},
        {{"op", "add-limit-counter"}, {"entry", 5}, {"counter", 1000}},
        {{"op", "replace-data"}, {"entry", 4}, {"data1", 9}, {"data2", 8}},
        {{"op", "modify-data"}, {"entry", 4}, {"data1", 7}, {"data2", 6}, {"signature", sig}},
        {{"op", "set-limit-counter"}, {"entry", 5}, {"counter", 20}, {"check", "A"}},
        {{"op", "change-limit-counter"}, {"entry", 5}, {"change", -8388608}, {"check", 1}},
        {{"op", "add-expiry"}, {"entry", 6}, {"expires", "2027-12-31"}, {"flags", 2}},
        {{"op", "modify-expiry"}, {"entry", 6}, {"day", 0xFFFF}},
        {{"op", "page"}, {"page", 300}, {"protected", true}, {"signature", sig}, {"data", data}},
        {{"op", "page"}, {"page", 5}, {"data", data}},
    };
    json many = json::array();
    for (int i = 0; i < 20; ++i) {
        many.push_back({{"op", "clear-unsigned"}, {"entry", i % 16 + 1}});
    }
    Build({{"sections", {Section(1234567, 4, 5, commands), Section(1, 2, 3, many)}}},
          Path("a.rtu"));
    const json decoded = Decode(Path("a.rtu"));
    ASSERT_EQ(decoded["type"], "update");
    ASSERT_EQ(decoded["records"].size(), 2u);
    const json& first = decoded["records"][0];
    ASSERT_EQ(first["commands"].size(), commands.size());
    // The codes rise in steps of 0x10 because a command byte for an entry carries the entry number
    // less one in its low four bits: clear-unsigned for entry 4 is 0x10 + 3 = 0x13. decode shows
    // the code without those bits. 0xD0 stands twice for the two page commands.
    const char* codes[] = {"0x00", "0x10", "0x20", "0x30", "0x40", "0x50", "0x60", "0x70",
                           "0x80", "0x90", "0xA0", "0xB0", "0xC0", "0xD0", "0xD0"};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(first["commands"][i]["code"], codes[i]) << i;
        EXPECT_EQ(first["commands"][i]["op"], commands[i]["op"]) << i;
    }
    EXPECT_EQ(first["commands"][2]["firm_code"], 0xABCDEF);
    // The spec gave the string "A" as check; decode shows it as the number 65, the character's
    // code.
    EXPECT_EQ(first["commands"][9]["check"], 'A');
    EXPECT_EQ(first["commands"][10]["change"], -8388608);
    EXPECT_EQ(first["commands"][11]["day"], 21183);
    EXPECT_EQ(first["commands"][13]["page"], 300);
    EXPECT_EQ(first["commands"][13]["signature"], sig);
    // More than 16 commands: a version-1 section with its count as a packed number.
    EXPECT_EQ(decoded["records"][1]["format_version"], 1);
    EXPECT_EQ(decoded["records"][1]["commands"].size(), 20u);

    // The decoded JSON goes back unchanged, with its "records" where a written spec has
    // "sections", and with fields the first spec left out. The build must accept both forms and
    // give equal bytes.
    std::ofstream(dir_ / "decoded.json") << decoded.dump();
    ASSERT_EQ(Run({"update", "build", Path("decoded.json"), "-o", Path("b.rtu")}).code, 0);
    EXPECT_EQ(ReadFile(Path("a.rtu")), ReadFile(Path("b.rtu")));
}

// The entries of a decoded context record by entry number.
std::map<int, json> EntriesOf(const json& record) {
    // std::map keeps the entries in rising order of their number, which the round trip relies on
    // when it picks the first one that fits. A number met twice would keep the later entry.
    std::map<int, json> entries;
    for (const json& e : record["entries"]) {
        entries[e["entry"].get<int>()] = e;
    }
    return entries;
}

// Context -> decode -> an update built from what was decoded -> apply -> context again: the
// boxes changed exactly as programmed, and verification found nothing.
TEST_F(MavukeyTest, RoundTripFromContextToProgrammedBoxes) {
    const std::vector<std::string> boxes = {"USB:4-1234567", "USB:8-2345678"};
    std::vector<std::string> args = {"context", "create", "-o", Path("before.rtc")};
    args.insert(args.end(), boxes.begin(), boxes.end());
    ASSERT_EQ(Run(args).code, 0);
    const json before = Decode(Path("before.rtc"));
    ASSERT_EQ(before["type"], "context");
    ASSERT_EQ(before["records"].size(), 2u);

    // For each box: a new entry in the first free slot, a limit-counter change on its first
    // limit counter (with the change count it reported as check), an expiration date on its
    // first entry without an extension, and the first extended-memory page it reported.
    json sections = json::array();
    // Both lists run parallel to the records, one element for each box in order. A box without
    // extended-memory pages gets a null page, which the checks at the end skip.
    std::vector<std::map<int, json>> expected_entries;
    std::vector<json> expected_pages;
    const std::string page_data =
        "5061676520666F722074686520726F756E642074726970000000000000000000";
    for (const json& record : before["records"]) {
        // A copy that turns into the expectation: each command added below is also carried out on
        // it by hand, so at the end it holds what the box should report after the update.
        std::map<int, json> entries = EntriesOf(record);
        json commands = json::array();
        int free_slot = 1;
        while (entries.count(free_slot) != 0) {
            ++free_slot;
        }
        commands.push_back(NewEntry(40 + free_slot, free_slot));
        // How decode should show the new entry. It joins entries only after the loop below; put in
        // earlier, it could be picked for the expiration date, being an entry without an
        // extension.
        json added = {{"entry", free_slot},
                      {"kind", "entry"},
                      {"kind_code", 256},
                      {"firm_code", 40 + free_slot},
                      {"user_code", 9}};
        bool counter_done = false;
        bool expiry_done = false;
        // e is a reference, so the changes land in the expectation. An entry gets one command at
        // most: the limit counter is tried first, and the date goes to an entry that has neither a
        // counter nor a date nor data, since add-expiry is for an entry without an extension.
        for (auto& [j, e] : entries) {
            if (!counter_done && e.contains("limit_counter")) {
                const int changes = e["limit_counter"]["changes"].get<int>();
                commands.push_back({{"op", "set-limit-counter"},
                                    {"entry", j},
                                    {"counter", 4321},
                                    {"check", changes}});
                // Setting the counter also raises its change count by one, kept in 8 bits: 3
                // becomes 4 and 255 becomes 0.
                e["limit_counter"] = {{"value", 4321}, {"changes", (changes + 1) & 0xFF}};
                counter_done = true;
            } else if (!expiry_done && (e["kind"] == "entry" || e["kind"] == "master-entry") &&
                       !e.contains("limit_counter") && !e.contains("expires") &&
                       !e.contains("data_extension")) {
                commands.push_back({{"op", "add-expiry"}, {"entry", j}, {"expires", "2031-01-15"}});
                e["expires"] = "2031-01-15";
                // Day 22294 counted from 1970-01-01: 61 years of 365 days, 15 leap days and 14
                // days of January. The flags below are 0 because the command gives none.
                e["expires_day"] = 22294;
                e["extension_flags"] = 0;
                expiry_done = true;
            }
        }
        ASSERT_TRUE(counter_done && expiry_done) << record.dump();
        entries[free_slot] = added;
        json page = nullptr;
        if (record.contains("ext_mem") && !record["ext_mem"]["pages"].empty()) {
            page = record["ext_mem"]["pages"][0];
            commands.push_back({{"op", "page"}, {"page", page["page"]}, {"data", page_data}});
            page["data"] = page_data;
        }
        // Serial, mask and counter come from the context just decoded, so the section fits the box
        // whatever counter it holds.
        sections.push_back(Section(record["serial"], record["mask"], record["counter"], commands));
        expected_entries.push_back(entries);
        expected_pages.push_back(page);
    }
    Build({{"sections", sections}}, Path("update.rtu"));
    std::vector<std::string> apply = {"update", "apply", Path("update.rtu")};
    apply.insert(apply.end(), boxes.begin(), boxes.end());
    const Result r = Run(apply);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("2 of 2 boxes updated.\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("verify error")));

    // Element 3 is the file after -o; the rest of the command, with the same boxes in the same
    // order, is reused so that the records of both contexts can be compared by index.
    args[3] = Path("after.rtc");
    ASSERT_EQ(Run(args).code, 0);
    const json after = Decode(Path("after.rtc"));
    ASSERT_EQ(after["records"].size(), 2u);
    for (std::size_t b = 0; b < 2; ++b) {
        const json& was = before["records"][b];
        const json& now = after["records"][b];
        EXPECT_EQ(now["serial"], was["serial"]);
        EXPECT_EQ(now["box_version"], was["box_version"]);
        EXPECT_GT(now["counter"], was["counter"]) << "programming advanced the counter";
        const std::map<int, json> entries = EntriesOf(now);
        // The sizes are compared first, so an entry that should not be there fails the test; the
        // loop alone would only notice missing or different ones.
        ASSERT_EQ(entries.size(), expected_entries[b].size());
        for (const auto& [j, e] : expected_entries[b]) {
            ASSERT_EQ(entries.count(j), 1u) << "entry " << j;
            EXPECT_EQ(entries.at(j), e) << "box " << b << ", entry " << j;
        }
        if (!expected_pages[b].is_null()) {
            bool found = false;
            for (const json& p : now["ext_mem"]["pages"]) {
                if (p["page"] == expected_pages[b]["page"]) {
                    EXPECT_EQ(p, expected_pages[b]);
                    found = true;
                }
            }
            EXPECT_TRUE(found);
            // Everything else of the extended memory is as it was.
            json rest_before = was["ext_mem"];
            json rest_after = now["ext_mem"];
            rest_before.erase("pages");
            rest_after.erase("pages");
            EXPECT_EQ(rest_after, rest_before);
        }
    }
}

TEST_F(MavukeyTest, VerificationReportsABoxWhoseCounterDidNotAdvance) {
    json state = State();
    // StateBox returns a reference, so the fault goes into state itself. The JSON shown by "sim
    // show" is also what the simulator reads as its state file, which is why it can be written
    // straight back.
    StateBox(state, 1234567)["faults"] = {{"counter_stuck", true}};
    std::ofstream(state_) << state.dump(2);
    Build({{"sections", {Section(1234567, 4, 5, {NewEntry(11)})}}}, Path("u.rtu"));
    const Result r = Run({"update", "apply", Path("u.rtu"), "USB:4-1234567"});
    EXPECT_THAT(r.out, HasSubstr("MavuBox programming verify error: difference in Global "
                                 "Programming Counter: should = 5, is = 6\n"));
    // Verification reports and does not fail the box.
    EXPECT_THAT(r.out, HasSubstr("1 of 1 box updated.\n"));
    EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(MavukeyTest, AppendedContextsDecodeAsOneFile) {
    ASSERT_EQ(Run({"context", "create", "-o", Path("c.rtc"), "USB:4-1234567"}).code, 0);
    ASSERT_EQ(Run({"context", "create", "--append", "-o", Path("c.rtc"), "LPT1:1-3456789"}).code,
              0);
    const json decoded = Decode(Path("c.rtc"));
    ASSERT_EQ(decoded["records"].size(), 2u);
    EXPECT_EQ(decoded["records"][0]["serial"], 1234567);
    EXPECT_EQ(decoded["records"][1]["serial"], 3456789);
    const Result text = Run({"decode", Path("c.rtc")});
    EXPECT_THAT(text.out, HasSubstr("box 1-3456789: version 1, programming counter 0"));
}

}  // namespace

namespace {

// An update file may carry the context GUID when its specification line names an update
// file; decode shows its sections all the same.
TEST_F(MavukeyTest, UpdateWithTheContextGuidDecodesAsUpdate) {
    Build({{"sections", {Section(1234567, 4, 5, {NewEntry(11)})}}}, Path("u.rtu"));
    std::string text = ReadFile(Path("u.rtu"));
    const std::string update_guid = "00070001-0000-1100-8002-0000C06B5161";
    // Both GUIDs have the same length, so nothing else in the file moves, and the specification
    // line still names an update file. Had the update GUID not been found, replace would throw
    // std::out_of_range for the position npos and the test would fail.
    text.replace(text.find(update_guid), update_guid.size(),
                 "00070000-0000-1100-8002-0000C06B5161");
    std::ofstream(Path("u.rtu"), std::ios::binary) << text;
    const json decoded = Decode(Path("u.rtu"));
    EXPECT_EQ(decoded["type"], "update");
    ASSERT_EQ(decoded["records"].size(), 1u);
    EXPECT_EQ(decoded["records"][0]["commands"][0]["firm_code"], 11);
    const Result r = Run({"update", "apply", Path("u.rtu"), "USB:4-1234567"});
    EXPECT_EQ(r.code, 0) << r.err;
}

}  // namespace
