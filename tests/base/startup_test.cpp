/*
 * Checks how modules register, how process notifications reach them, in which order registered and
 * singleton instances live and die, and how UI languages become two-letter codes. Cases that alter
 * process-wide state are bool functions run inside EXPECT_EXIT: the child turns the result into
 * its exit code, and the parent's registration stays as it was. Those about ordering clear the
 * shared event log after their setup, drive a module through DllEntry and compare the log. The
 * language table tests run in the parent and rely on the binary's own module still being
 * registered there.
 */
#include "base/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/platform/process.h"
#include "base/string_base.h"

// Ends the binary's own module object; only for child processes, which end with _Exit.
void EndBinaryModuleInChild();

namespace {

// Records the order of Init and Exit calls and of destructions across auto-init and
// singleton types.
std::vector<std::string>& Events() {
    // Created on first use, so a Tracked object can log whenever it is constructed.
    static std::vector<std::string> events;
    return events;
}

// Each N is a separate type and so has its own AutoInit or TSingleton instance; the number shows
// in the log which one was made or destroyed, as in "new1" and "delete1".
template <int N>
struct Tracked {
    Tracked() { Events().push_back("new" + std::to_string(N)); }
    ~Tracked() { Events().push_back("delete" + std::to_string(N)); }
};

// Init and Exit only log and return the scripted answer; they do not call the base versions. A
// test that wants the base behaviour has to name it, as in module.Module::Exit().
class ScriptedModule : public mvb::Module {
  public:
    ScriptedModule(const char* code, const char* name, bool accept)
        : Module(code, name), accept_(accept) {}
    bool Init() override {
        Events().push_back("init");
        return accept_;
    }
    bool Exit() override {
        Events().push_back("exit");
        return exitResult;
    }
    bool exitResult = true;

  private:
    bool accept_;
};

// Cases that change the process-wide registration or the lists run in a child process.
bool TwoStartUpsFirstStaysRegisteredCase() {
    // Without this the binary's module would still be the registered start-up, and first could not
    // take that place.
    EndBinaryModuleInChild();
    bool ok = !mvb::HasStartUp() && mvb::GetCurrentModule() == nullptr;
    // Allocated by hand so that the case decides the order of destruction: second goes before
    // first.
    auto* first = new ScriptedModule("AA", "first", true);
    auto* second = new ScriptedModule("BB", "second", true);
    // The two registrations differ: the start-up is the earliest module, the current module the
    // latest.
    ok = ok && mvb::GetStartUp() == first && mvb::GetCurrentModule() == second;
    delete second;
    // Deleting the current module leaves null; it does not fall back to first, though that one is
    // still alive.
    ok = ok && mvb::GetStartUp() == first && mvb::GetCurrentModule() == nullptr;
    delete first;
    ok = ok && !mvb::HasStartUp() && mvb::GetStartUp() == nullptr;
    return ok;
}

TEST(StartUpDeathTest, TwoStartUpsFirstStaysRegistered) {
    // The case runs in the child, and exit code 0 means it returned true. _Exit skips static
    // destructors, which would otherwise run on the altered registration. The empty pattern
    // accepts whatever the child prints.
    EXPECT_EXIT(std::_Exit(TwoStartUpsFirstStaysRegisteredCase() ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

bool CodeAndNameCase() {
    // The 16 letters are cut to the first 11, A to K. The code reported is that of this newest
    // module, although it is not the start-up.
    ScriptedModule longCode("ABCDEFGHIJKLMNOP", nullptr, true);
    return std::string(mvb::GetModuleCode()) == "ABCDEFGHIJK" && longCode.GetName().empty() &&
           mvb::GetStartUp() != &longCode;  // the binary's module stays registered
}

TEST(StartUpDeathTest, ModuleCodeTruncatedAndNullNameEmpty) {
    EXPECT_EXIT(std::_Exit(CodeAndNameCase() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

bool NotificationResultsCase() {
    ScriptedModule module("MV", "m", true);
    Events().clear();
    bool ok = module.DllEntry(nullptr, mvb::kThreadAttach, nullptr);
    ok = ok && module.DllEntry(nullptr, mvb::kThreadDetach, nullptr);
    // Like the thread notifications, the value 7 must return true and reach neither Init nor Exit;
    // the log at the end holds just the two detach calls.
    ok = ok && module.DllEntry(nullptr, 7, nullptr);
    module.exitResult = false;
    ok = ok && !module.DllEntry(nullptr, mvb::kProcessDetach, nullptr);
    module.exitResult = true;
    ok = ok && module.DllEntry(nullptr, mvb::kProcessDetach, nullptr);
    return ok && Events() == std::vector<std::string>{"exit", "exit"};
}

TEST(StartUpDeathTest, DetachReturnsExitAndThreadNotificationsTrue) {
    EXPECT_EXIT(std::_Exit(NotificationResultsCase() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

bool RefusedAttachRunsExitAndKeepsInstancesCase() {
    // Registering constructs nothing yet: "new1" appears in the log only after the clear below,
    // during the attach.
    static mvb::AutoInit<Tracked<1>> registrar;
    ScriptedModule module("MV", "m", false);
    Events().clear();
    // Only the address matters, as a non-null handle that can be recognised later.
    int handle = 0;
    const bool result = module.DllEntry(&handle, mvb::kProcessAttach, nullptr);
    // A refused attach still stores the handle and calls Exit. The absence of "delete1" shows that
    // the instance survives, since the scripted Exit does not run the base teardown.
    const bool ok = !result && module.GetInstanceHandle() == &handle &&
                    Events() == std::vector<std::string>{"new1", "init", "exit"};
    return ok;
}

TEST(StartUpDeathTest, RefusedAttachRunsExitAndKeepsInstances) {
    EXPECT_EXIT(std::_Exit(RefusedAttachRunsExitAndKeepsInstancesCase() ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

bool AttachStoresHandleInCurrentModuleTooCase() {
    ScriptedModule first("MV", "first", true);
    ScriptedModule current("MV", "current", true);  // current Module
    int handle = 0;
    // The notification goes to first, yet the module constructed last must receive the handle as
    // well.
    const bool result = first.DllEntry(&handle, mvb::kProcessAttach, nullptr);
    return result && first.GetInstanceHandle() == &handle && current.GetInstanceHandle() == &handle;
}

TEST(StartUpDeathTest, AttachStoresHandleInCurrentModuleToo) {
    EXPECT_EXIT(std::_Exit(AttachStoresHandleInCurrentModuleTooCase() ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

bool TeardownOrderAndIdempotenceCase() {
    mvb::Teardown();  // the binary's own lists first
    mvb::Teardown();  // with no lists: nothing happens
    static mvb::AutoInit<Tracked<1>> first;
    static mvb::AutoInit<Tracked<2>> second;
    ScriptedModule module("MV", "m", true);
    Events().clear();
    bool ok = module.DllEntry(nullptr, mvb::kProcessAttach, nullptr);
    // The qualified call bypasses the override, so it adds no "init", and a repeated "new1" or
    // "new2" would break the expected log.
    ok = ok && module.Module::Init();  // a second Init creates nothing new
    mvb::TSingleton<Tracked<3>>::GetInstance();
    Tracked<4>* four = mvb::TSingleton<Tracked<4>>::GetInstance();
    ok = ok && four == mvb::TSingleton<Tracked<4>>::GetInstance();
    // Runs the base teardown directly, which is why no "exit" is expected.
    ok = ok && module.Module::Exit();
    // Auto-init instances are destroyed before singletons, and each group in reverse order of
    // creation: 2 before 1, then 4 before 3.
    const std::vector<std::string> expected{"new1",    "new2",    "init",    "new3",   "new4",
                                            "delete2", "delete1", "delete4", "delete3"};
    ok = ok && Events() == expected;
    // No accessor hands out a destroyed instance afterwards.
    ok = ok && mvb::TSingleton<Tracked<4>>::InstancePointer() == nullptr;
    return ok;
}

TEST(StartUpDeathTest, TeardownOrder) {
    EXPECT_EXIT(std::_Exit(TeardownOrderAndIdempotenceCase() ? 0 : 1), ::testing::ExitedWithCode(0),
                "");
}

// One row follows a language through both steps: MapUiLanguage turns windowsId into identifier,
// and LanguageCodeOf turns that into code. The low 10 bits of an id are the language, the bits
// above it the sub-language, so 0x0C04 is language 4, sub-language 3, and maps to sub-language 1
// in 0x404.
struct LanguageCase {
    std::uint32_t windowsId;
    std::uint32_t identifier;
    const char* code;  // null: none
};

TEST(StartUp, UiLanguageAndCodeTable) {
    const LanguageCase cases[] = {
        {0x0C04, 0x404, "Tw"},  // Chinese, Hong Kong
        {0x1404, 0x404, "Tw"},  // Chinese, Macao
        {0x0404, 0x404, "Tw"},  // Chinese, Taiwan
        {0x1004, 0x804, "Cn"},  // Chinese, Singapore
        {0x0804, 0x804, "Cn"},  // Chinese, PRC
        {0x0407, 0x807, "De"},  // German
        {0x0409, 0x809, "Us"},     {0x0809, 0x809, "Us"}, {0x0401, 0x801, "Sa"},
        {0x0406, 0x806, "Dk"},     {0x0413, 0x813, "Nl"}, {0x040C, 0x80C, "Fr"},
        {0x0408, 0x808, "Gr"},     {0x0410, 0x810, "It"}, {0x040E, 0x80E, "Hu"},
        {0x0411, 0x811, "Jp"},     {0x0412, 0x812, "Ko"}, {0x0416, 0x816, "Br"},
        {0x0C0A, 0x80A, "Es"},     {0x041D, 0x81D, "Se"}, {0x0419, 0x819, "Ru"},
        {0x0415, 0x815, nullptr},   // Polish: not in the table
        {0x1C04, 0x1C04, nullptr},  // Chinese sub-language 7 stays, no entry
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.windowsId);
        EXPECT_EQ(mvb::MapUiLanguage(c.windowsId), c.identifier);
        // Looks up the expected identifier rather than the mapped result, so a mapping error does
        // not also show up as a table error.
        const char* code = mvb::LanguageCodeOf(c.identifier);
        if (c.code == nullptr) {
            EXPECT_EQ(code, nullptr);
        } else {
            ASSERT_NE(code, nullptr);
            EXPECT_STREQ(code, c.code);
        }
    }
}

TEST(StartUp, LanguageCodeOfTheRegisteredModule) {
    // The old text must be replaced even when the language has no code, in which case the result
    // is empty.
    mvb::StringBase<char> code("stale");
    mvb::GetStartUp()->GetLanguageCode(code);
    const char* expected = mvb::LanguageCodeOf(mvb::GetUiLanguage());
    EXPECT_EQ(code, expected != nullptr ? expected : "");
}

TEST(CriticalSection, LockIsRecursiveAndLibraryLockIsOne) {
    mvb::CriticalSection& section = mvb::GetLibraryCriticalSection();
    EXPECT_EQ(&section, &mvb::GetLibraryCriticalSection());
    mvb::Lock outer(section);
    // Reaching the end is the check; a lock that is not recursive would block here.
    mvb::Lock inner(section);  // the same thread may enter again, as on Windows
    SUCCEED();
}

}  // namespace

namespace {

// The encoding after a dot and the modifier after an at sign do not affect the id. A bare language
// gets a default region, so "zh" gives the same id as "zh_CN", and names without a known language
// give 0.
TEST(UiLanguage, FromLocaleNames) {
    const struct {
        const char* name;
        std::uint32_t id;
    } cases[] = {
        {"de_DE.UTF-8", 0x0407},
        {"de_CH", 0x0807},
        {"zh_TW", 0x0404},
        {"zh_HK", 0x0C04},
        {"zh_SG", 0x1004},
        {"zh_CN.GB2312", 0x0804},
        {"zh", 0x0804},
        {"en_US", 0x0409},
        {"en", 0x0409},
        {"fr_FR@euro", 0x040C},
        {"pt_BR", 0x0416},
        {"ja_JP", 0x0411},
        {"C", 0},
        {"POSIX", 0},
        {"", 0},
        {"xx_YY", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mvb::platform::LanguageIdFromLocaleName(c.name), c.id) << c.name;
    }
    // Through the mapping and the table, as GetLanguageCode does.
    EXPECT_STREQ(
        mvb::LanguageCodeOf(mvb::MapUiLanguage(mvb::platform::LanguageIdFromLocaleName("zh_HK"))),
        "Tw");
    // Regional variants share one code: Austrian German must end at the same entry as German.
    EXPECT_STREQ(
        mvb::LanguageCodeOf(mvb::MapUiLanguage(mvb::platform::LanguageIdFromLocaleName("de_AT"))),
        "De");
}

#if !defined(_WIN32)
// Runs in a child because setenv changes the whole process. Variables are removed one by one, so
// each check shows which one counts next.
bool EnvironmentOrderCase() {
    setenv("LANGUAGE", "xx:sv_SE:de", 1);  // the first known name of the list counts
    setenv("LC_ALL", "fr_FR", 1);
    // "xx" is unknown and skipped, so sv_SE gives 0x041D; neither the later "de" nor LC_ALL may
    // win.
    bool ok = mvb::platform::UserDefaultUiLanguage() == 0x041D;
    unsetenv("LANGUAGE");
    ok = ok && mvb::platform::UserDefaultUiLanguage() == 0x040C;
    unsetenv("LC_ALL");
    // A value inherited from the caller's environment could otherwise decide the result in place
    // of LANG.
    unsetenv("LC_MESSAGES");
    setenv("LANG", "C.UTF-8", 1);
    ok = ok && mvb::platform::UserDefaultUiLanguage() == 0x0409;  // nothing known: English
    return ok;
}

TEST(UiLanguageDeathTest, EnvironmentVariablesInOrder) {
    EXPECT_EXIT(std::_Exit(EnvironmentOrderCase() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

#else
// Windows gives the UI language itself (GetUserDefaultUILanguage; tests/win32 checks it).
TEST(UiLanguage, EnvironmentVariablesAreLinuxOnly) {
    GTEST_SKIP() << "the language comes from GetUserDefaultUILanguage on Windows";
}
#endif

}  // namespace
