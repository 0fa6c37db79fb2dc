// Which runtime serves when no binding is installed: host settings (the Java properties
// com.mavu.runtime, com.mavu.simfile) before the environment, "simulator" or a library path,
// and the one notice line when nothing was chosen.

#include "runtime/runtime_choice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/runtime.h"
#include "runtime/sim/state_file.h"
#include "sim_test_util.h"
#include "test_support.h"

namespace zyrt {
namespace {

using Kind = RuntimeChoice::Kind;
using std::nullopt;

TEST(RuntimeChoice, HostSettingsComeBeforeTheEnvironment) {
    const struct {
        const char* name;
        RuntimeSettings host;
        RuntimeSettings environment;
        Kind kind;
        const char* library;
        const char* simFile;
        bool chosen;
        const char* runtimeSource;
        const char* simFileSource;
    } cases[] = {
        {"nothing set", {}, {}, Kind::kSimulator, "", "", false, "", ""},
        {"empty values count as unset",
         {"", ""},
         {"", ""},
         Kind::kSimulator,
         "",
         "",
         false,
         "",
         ""},
        {"environment library",
         {},
         {"/opt/libzy.so", nullopt},
         Kind::kLibrary,
         "/opt/libzy.so",
         "",
         true,
         "MAVUKEY_RUNTIME",
         ""},
        {"property library wins",
         {"/p/libzy.so", nullopt},
         {"/e/libzy.so", nullopt},
         Kind::kLibrary,
         "/p/libzy.so",
         "",
         true,
         "com.mavu.runtime",
         ""},
        {"property simulator wins over an environment library",
         {"simulator", nullopt},
         {"/e/libzy.so", nullopt},
         Kind::kSimulator,
         "",
         "",
         true,
         "com.mavu.runtime",
         ""},
        {"empty property falls back to the environment",
         {"", nullopt},
         {"/e/libzy.so", nullopt},
         Kind::kLibrary,
         "/e/libzy.so",
         "",
         true,
         "MAVUKEY_RUNTIME",
         ""},
        {"environment simulator",
         {},
         {"simulator", nullopt},
         Kind::kSimulator,
         "",
         "",
         true,
         "MAVUKEY_RUNTIME",
         ""},
        {"a state file chooses the simulator",
         {},
         {nullopt, "/e/boxes.json"},
         Kind::kSimulator,
         "",
         "/e/boxes.json",
         true,
         "",
         "MAVUKEY_SIM_FILE"},
        {"property state file wins",
         {nullopt, "/p/boxes.json"},
         {nullopt, "/e/boxes.json"},
         Kind::kSimulator,
         "",
         "/p/boxes.json",
         true,
         "",
         "com.mavu.simfile"},
        {"state file beside a library is not used",
         {"/p/libzy.so", "/p/boxes.json"},
         {},
         Kind::kLibrary,
         "/p/libzy.so",
         "",
         true,
         "com.mavu.runtime",
         ""},
        {"the word is exact",
         {"Simulator", nullopt},
         {},
         Kind::kLibrary,
         "Simulator",
         "",
         true,
         "com.mavu.runtime",
         ""},
    };
    for (const auto& c : cases) {
        const RuntimeChoice choice = ResolveRuntimeChoice(c.host, c.environment, "/e/libext.so");
        EXPECT_EQ(choice.kind, c.kind) << c.name;
        EXPECT_EQ(choice.library, c.library) << c.name;
        EXPECT_EQ(choice.extLibrary, c.kind == Kind::kLibrary ? "/e/libext.so" : "") << c.name;
        EXPECT_EQ(choice.simFile, c.simFile) << c.name;
        EXPECT_EQ(choice.chosen, c.chosen) << c.name;
        EXPECT_EQ(choice.runtimeSource, c.runtimeSource) << c.name;
        EXPECT_EQ(choice.simFileSource, c.simFileSource) << c.name;
    }
    // The state file's durability: the property before the variable, an empty one not set.
    struct Sync {
        std::optional<std::string> property, variable;
        const char* value;
        const char* source;
    } syncs[] = {
        {nullopt, nullopt, "", ""},
        {nullopt, "normal", "normal", "MAVUKEY_SIM_SYNC"},
        {"full", "normal", "full", "com.mavu.simsync"},
        {"", "normal", "normal", "MAVUKEY_SIM_SYNC"},
    };
    for (const Sync& c : syncs) {
        RuntimeSettings host, environment;
        host.simFile = "/p/boxes.json";
        host.simSync = c.property;
        environment.simSync = c.variable;
        const RuntimeChoice choice = ResolveRuntimeChoice(host, environment, "");
        EXPECT_EQ(choice.simSync, c.value) << c.source;
        EXPECT_EQ(choice.simSyncSource, c.source) << c.value;
    }
}

// Standard error of a child: exactly `expected`, or, when that ends in ": ", one line that
// starts with it (the system's reason follows). Line ends count as LF (Windows writes CR LF).
MATCHER_P(IsTheStandardError, expected, "standard error is \"" + std::string(expected) + "\"") {
    const std::string printed = mvtest::LineFeedText(arg);
    const std::string text(expected);
    const bool prefix = text.size() >= 2 && text.substr(text.size() - 2) == ": ";
    return prefix ? printed.rfind(text, 0) == 0 && printed.find('\n') == printed.size() - 1
                  : printed == text;
}

// Runs body in a child process whose first runtime call makes the choice (a death-test child:
// forked on Linux, the test program started anew on Windows): body must return true and the
// child's standard error must be `stderrText` (as IsTheStandardError reads it).
#define EXPECT_IN_CHILD(stderrText, body)                                   \
    EXPECT_EXIT(std::_Exit((body)() ? 0 : 1), ::testing::ExitedWithCode(0), \
                IsTheStandardError(std::string(stderrText)))

TEST(RuntimeChoiceDeathTest, NothingChosenSaysSoOnceOnStandardError) {
    EXPECT_IN_CHILD(UnchosenSimulatorNotice() + "\n", [] {
        mvtest::UnsetEnv("MAVUKEY_RUNTIME");
        mvtest::UnsetEnv("MAVUKEY_SIM_FILE");
        return ZybListPort2(1, 0x100, "USB", nullptr, 0) == 24u &&
               ZybListPort2(1, 0x100, "LPT1", nullptr, 0) == 16u;
    });
    EXPECT_NE(UnchosenSimulatorNotice().find("simulator"), std::string::npos);
}

TEST(RuntimeChoiceDeathTest, ChoosingTheSimulatorSilencesTheNotice) {
    EXPECT_IN_CHILD("", [] {
        mvtest::SetEnv("MAVUKEY_RUNTIME", "simulator");
        mvtest::UnsetEnv("MAVUKEY_SIM_FILE");
        return ZybListPort2(1, 0x100, "USB", nullptr, 0) == 24u;
    });
    EXPECT_IN_CHILD("", [] {
        mvtest::UnsetEnv("MAVUKEY_RUNTIME");
        mvtest::UnsetEnv("MAVUKEY_SIM_FILE");
        return SetHostRuntimeSettings({"simulator", nullopt}) &&
               ZybListPort2(1, 0x100, "USB", nullptr, 0) == 24u;
    });
}

TEST(RuntimeChoiceDeathTest, HostSettingsBindBeforeTheFirstCallOnly) {
    sim::test::TempDir dir;
    const std::string path = dir.File("boxes.json");
    sim::SimState state = sim::DefaultState();
    state.ports.resize(1);
    state.ports[0].boxes.resize(1);
    sim::StateFile::Replace(path, state);
    // The host's state file wins over the environment's runtime library.
    EXPECT_IN_CHILD("", [&] {
        mvtest::SetEnv("MAVUKEY_RUNTIME", MAVUKEY_TEST_RUNTIME_LIB);
        mvtest::SetEnv("MAVUKEY_SIM_FILE", "/nonexistent/boxes.json");
        return SetHostRuntimeSettings({"simulator", path}) &&
               ZybListPort2(1, 0x100, "USB", nullptr, 0) == 16u;
    });
    // The host's library wins over the environment's simulator.
    EXPECT_IN_CHILD("", [&] {
        mvtest::SetEnv("MAVUKEY_RUNTIME", "simulator");
        return SetHostRuntimeSettings({MAVUKEY_TEST_RUNTIME_LIB, nullopt}) &&
               ZybGetVersion2(1) == 0x10001u;
    });
    // Too late once the binding was made: refused, the binding stays.
    EXPECT_IN_CHILD("", [&] {
        mvtest::SetEnv("MAVUKEY_RUNTIME", "simulator");
        mvtest::UnsetEnv("MAVUKEY_SIM_FILE");
        return ZybListPort2(1, 0x100, "USB", nullptr, 0) == 24u &&
               !SetHostRuntimeSettings({MAVUKEY_TEST_RUNTIME_LIB, path}) &&
               ZybListPort2(1, 0x100, "USB", nullptr, 0) == 24u;
    });
    // A library that cannot be loaded is named on standard error, and its operations fail.
    EXPECT_IN_CHILD(
        "mavukey runtime: cannot load the box runtime library "
        "/nonexistent/libzy.so: ",
        [&] {
            mvtest::UnsetEnv("MAVUKEY_RUNTIME");
            return SetHostRuntimeSettings({"/nonexistent/libzy.so", nullopt}) &&
                   ZybListPort2(1, 0x100, "USB", nullptr, 0) == 0u &&
                   ZybGetLastError() == kErrNotSupported;
        });
}

// The choice is made once and every reader gets the same one; whether it can serve is said in
// one line that names the library once, with the system's reason, and a misspelt "simulator".
TEST(RuntimeChoiceDeathTest, TheDecidedChoiceSaysWhyItCannotServe) {
    const struct {
        const char* runtime;  // MAVUKEY_RUNTIME
        const char* problem;  // the start of DecidedRuntimeProblem (null: empty)
        const char* also;     // a part it holds besides
    } cases[] = {
        {"simulator", nullptr, nullptr},
        {MAVUKEY_TEST_RUNTIME_LIB, nullptr, nullptr},
        {"Simulator", "cannot load the box runtime library Simulator: ",
         "(named by MAVUKEY_RUNTIME); the built-in box simulator is named \"simulator\", in "
         "lower case"},
        {"/nonexistent/libzy.so", "cannot load the box runtime library /nonexistent/libzy.so: ",
         "(named by MAVUKEY_RUNTIME)"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                mvtest::SetEnv("MAVUKEY_RUNTIME", c.runtime);
                mvtest::UnsetEnv("MAVUKEY_SIM_FILE");
                const RuntimeChoice& first = DecidedRuntimeChoice();
                const std::string problem = DecidedRuntimeProblem();
                const bool refusedLater = !SetHostRuntimeSettings({"simulator", nullopt});
                const bool same =
                    &first == &DecidedRuntimeChoice() &&
                    first.kind ==
                        (std::string(c.runtime) == "simulator" ? Kind::kSimulator : Kind::kLibrary);
                const bool says = c.problem == nullptr
                                      ? problem.empty()
                                      : problem.rfind(c.problem, 0) == 0 &&
                                            problem.find(c.also) != std::string::npos &&
                                            problem.find(c.runtime) == problem.rfind(c.runtime) &&
                                            problem.find(std::string(c.runtime) + ": " +
                                                         c.runtime) == std::string::npos;
                std::_Exit(refusedLater && same && says ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.runtime;
    }
}

}  // namespace
}  // namespace zyrt
