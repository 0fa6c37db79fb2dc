#include "base/exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "resources/catalogue.h"
#include "test_support.h"

namespace {

using mvb::Exception;
using mvb::FileException;
using mvb::FileString;
using mvb::StringBase;

// The result starts with "stale" text, so a Format that appended to its target or left it
// untouched would be noticed.
std::string Formatted(const char* format, const char* a1 = nullptr, const char* a2 = nullptr,
                      const char* a3 = nullptr) {
    StringBase<char> result("stale");
    mvb::Format(result, format, a1, a2, a3);
    return result;
}

// A placeholder is % and one digit from 1 to 9, so "%12" is argument 1 followed by "2". "%%" gives
// one percent sign, read from the left: "%%%1" becomes "%" and then the argument. Anything else
// after %, including 0 or the end of the text, is copied as it stands, and a missing argument
// inserts nothing.
TEST(Format, PlaceholderRules) {
    const struct {
        const char* format;
        const char* a1;
        const char* a2;
        const char* a3;
        const char* result;
    } cases[] = {
        {"100%% of %1", "x", nullptr, nullptr, "100% of x"},
        {"%0 and %1", "x", nullptr, nullptr, "%0 and x"},
        {"ends in %", "x", nullptr, nullptr, "ends in %"},
        {"%2", "a", "b", nullptr, "b"},
        {"%3", "a", "b", nullptr, ""},
        {"%12", "a", "b", nullptr, "a2"},
        {"%1%1-%1", "ab", nullptr, nullptr, "abab-ab"},
        {"%%1", "x", nullptr, nullptr, "%1"},
        {"%%%1", "x", nullptr, nullptr, "%x"},
        {"%x%", "a", nullptr, nullptr, "%x%"},
        {"%1 %3", "a", "b", "c", "a c"},
        {"%2 then %1", nullptr, "B", nullptr, "B then "},
        {"no placeholder", "a", "b", "c", "no placeholder"},
        {"", "a", nullptr, nullptr, ""},
        {"%1", "100%% %2", "b", nullptr, "100%% %2"},  // inserted text is not scanned again
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Formatted(c.format, c.a1, c.a2, c.a3), c.result) << c.format;
    }
    // A null format counts as empty and still clears the target.
    EXPECT_EQ(Formatted(nullptr), "");
    StringBase<char> result;
    mvb::Format(result, "%9%8%1", "1", "2", "3", "4", "5", "6", "7", "8", "9");
    EXPECT_EQ(result, "981");
}

TEST(Format, LongTextStaysLinear) {
    // A format with many placeholders and a long argument: built in one pass.
    std::string format;
    for (int i = 0; i < 20000; ++i) {
        format += "%1.";
    }
    const std::string argument(100, 'a');
    StringBase<char> result;
    mvb::Format(result, format.c_str(), argument.c_str());
    // "%1." grows to 100 + 1 characters, 2020000 in total.
    EXPECT_EQ(result.size(), 20000u * 101u);
}

TEST(LoadText, CatalogueEntries) {
    const struct {
        std::uint32_t id;
        const char* text;
    } cases[] = {
        {1001, "file %1 not found"},
        {1003, "file %1 cannot be opened"},
        {1022, "file %1 is locked"},
        {1023, "file name too long: %1"},
        {1031, "file is corrupt%1"},
        {1152, "installed file is newer than install file"},
        {1313, "Invalid date/time: %1"},
        {2007, "string too long"},
        {2025, "specification is ambiguous: %1"},
        {1200, "port not found%1"},
        {1233, "limit counter would become %1, outside 0 to 1048575"},
        {2206,
         "entry %1 does not hold what the update expects (check byte %2, entry data %3): the "
         "entry changed after the update was made, or the update was applied already"},
        {51200, "port"},
        {51201, "box"},
        {51202, "entry"},
        {55296, "Undocumented/internal (%1)"},
        {55297, "error"},
        {55298, "warning"},
        {55299, "fatal error"},
    };
    for (const auto& c : cases) {
        StringBase<char> text;
        EXPECT_TRUE(mvb::LoadText(text, c.id)) << c.id;
        EXPECT_EQ(text, c.text);
    }
    StringBase<char> text("stale");
    EXPECT_FALSE(mvb::LoadText(text, 1234));
    EXPECT_TRUE(text.empty());
    std::uint32_t count = 0;
    mvr::CatalogueEntries(count);
    EXPECT_EQ(count, 58u);
}

// Every code the engine raises from a runtime error or from an update's check has a text of
// its own; none is composed through the fallback entry any more.
TEST(LoadText, EngineCodesHaveTexts) {
    for (std::uint32_t code :
         {1111u, 1200u, 1201u, 1202u, 1204u, 1208u, 1210u, 1212u, 1213u, 1229u,
          1230u, 1231u, 1233u, 1236u, 1306u, 1307u, 1308u, 1310u, 2205u, 2206u}) {
        StringBase<char> text;
        EXPECT_TRUE(mvb::LoadText(text, code)) << code;
        EXPECT_EQ(std::string(text.c_str()).find("Undocumented"), std::string::npos) << code;
    }
    // Refined texts: each names its runtime error number and is found only for its argument;
    // those for an empty argument are whole sentences without a placeholder.
    std::uint32_t count = 0;
    const mvr::RefinedCatalogueEntry* refined = mvr::RefinedCatalogueEntries(count);
    ASSERT_GT(count, 0u);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string text = refined[i].text;
        if (std::string(refined[i].argument1).empty()) {
            EXPECT_EQ(text.find('%'), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find(std::string("error ") + refined[i].argument1 + ":"),
                      std::string::npos)
                << text;
        }
        EXPECT_EQ(mvr::FindRefinedCatalogueText(refined[i].identifier, refined[i].argument1),
                  refined[i].text);
    }
    EXPECT_EQ(mvr::FindRefinedCatalogueText(1202, "16"), nullptr);
    EXPECT_EQ(mvr::FindRefinedCatalogueText(1201, "1"), nullptr);
    EXPECT_EQ(mvr::FindRefinedCatalogueText(1202, "6x"), nullptr);
}

std::string Message(const Exception& e) {
    return e.what();
}

TEST(Exception, CompositionShapes) {
    const struct {
        std::int64_t code;
        const char* a1;
        const char* a2;
        const char* a3;
        const char* location;
        const char* message;
    } cases[] = {
        {1003, "C:\\data\\ctx.txt", "", "", "",
         "mavuKJni64: fatal error MV1003 - file C:\\data\\ctx.txt cannot be opened."},
        {2000, "box %1 missing", "7", "", "", "mavuKJni64: error - box 7 missing."},
        {1000, "%2 and %1", "one", "two", "", "mavuKJni64: fatal error - two and one."},
        {4000, "note", "", "", "", "mavuKJni64: warning - note."},
        {1234, "a", "", "c", "",
         "mavuKJni64: fatal error MV1234 - Undocumented/internal (1234, a, c)."},
        {1999, "", "", "", "", "mavuKJni64: fatal error MV1999 - Undocumented/internal (1999)."},
        {3999, "x", "", "", "", "mavuKJni64: error MV3999 - Undocumented/internal (3999, x)."},
        {4001, "", "", "", "", "mavuKJni64: warning MV4001 - Undocumented/internal (4001)."},
        {2007, "", "", "", "", "mavuKJni64: error MV2007 - string too long."},
        {1202, "7", "", "", "port USB, box 1",
         "mavuKJni64, port USB, box 1: fatal error MV1202 - box runtime error 7: the box did not "
         "answer a read."},
        {1202, "40", "", "", "", "mavuKJni64: fatal error MV1202 - box runtime error 40."},
        {1201, "16", "", "", "port USB",
         "mavuKJni64, port USB: fatal error MV1201 - box runtime error 16: the simulator's state "
         "file cannot be read, parsed or written (standard error names the file and the reason)."},
        {1200, "", "", "", "port COM7",
         "mavuKJni64, port COM7: fatal error MV1200 - port not found."},
        // An empty argument leaves no hole: its place goes with the blank or ": " before it,
        // or the entry has a whole sentence for it.
        {1201, "", "", "", "", "mavuKJni64: fatal error MV1201 - box runtime error."},
        {1001, "", "", "", "", "mavuKJni64: fatal error MV1001 - file not found."},
        {1002, "", "", "", "", "mavuKJni64: fatal error MV1002 - folder not found."},
        {1111, "", "", "", "",
         "mavuKJni64: fatal error MV1111 - protected extended-memory page read without its "
         "access value (firm code)."},
        {1233, "", "", "", "",
         "mavuKJni64: fatal error MV1233 - limit counter would go outside 0 to 1048575."},
        {1233, "-1", "", "", "",
         "mavuKJni64: fatal error MV1233 - limit counter would become -1, outside 0 to 1048575."},
        // Bytes of 0x80 or more that form no UTF-8 character show as \xHH; UTF-8 stays.
        {2206, "2", "\xE9", "4", "",
         "mavuKJni64: error MV2206 - entry 2 does not hold what the update expects (check byte "
         "\\xE9, entry data 4): the entry changed after the update was made, or the update was "
         "applied already."},
        {1001, "caf\xC3\xA9 \xC3(\xED\xA0\x80\xF4\x90\x80\x80\xC0\xAF", "", "", "",
         "mavuKJni64: fatal error MV1001 - file caf\xC3\xA9 \\xC3(\\xED\\xA0\\x80\\xF4\\x90\\x80"
         "\\x80\\xC0\\xAF not found."},
        // No control byte reaches a message: arguments and location show them as \xHH.
        {2206, "2", "\x03", "4", "port USB, box 1",
         "mavuKJni64, port USB, box 1: error MV2206 - entry 2 does not hold what the update "
         "expects (check byte \\x03, entry data 4): the entry changed after the update was made, "
         "or the update was applied already."},
        {1555, "a\tb\x7F", "\n", "", "port U\x1BSB",
         "mavuKJni64, port U\\x1BSB: fatal error MV1555 - Undocumented/internal (1555, "
         "a\\x09b\\x7F, "
         "\\x0A)."},
        {1000, "line\r%1", "\x01", "", "", "mavuKJni64: fatal error - line\\x0D\\x01."},
        {2023, "XYZ", "", "", "box 3", "mavuKJni64, box 3: error MV2023 - bad specification: XYZ."},
        {-5, "", "", "", "", "mavuKJni64: fatal error MV-5 - Undocumented/internal (-5)."},
        {0x100000005LL, "", "", "", "",
         "mavuKJni64: warning MV4294967301 - Undocumented/internal (5)."},
    };
    for (const auto& c : cases) {
        const Exception e(c.code, c.a1, c.a2, c.a3, c.location);
        EXPECT_EQ(Message(e), c.message);
        EXPECT_STREQ(e.GetText(), c.message);
        EXPECT_EQ(e.GetCode(), c.code);
    }
}

TEST(Exception, PointerConstructorAndCopies) {
    const StringBase<char> a1("C:\\x");
    const StringBase<char> location("box 3");
    // A null pointer stands for an absent argument, equal in effect to an empty string.
    const Exception e(1001, &a1, nullptr, nullptr, &location);
    EXPECT_EQ(e.GetLocation(), "box 3");
    EXPECT_EQ(Message(e), "mavuKJni64, box 3: fatal error MV1001 - file C:\\x not found.");
    const Exception copy(e);
    EXPECT_EQ(Message(copy), Message(e));
    Exception assigned;
    EXPECT_EQ(assigned.GetCode(), 0);
    EXPECT_EQ(Message(assigned), "mavuKJni64: fatal error MV0 - Undocumented/internal (0).");
    // The message of assigned has been read before, so a text kept from that call would show up
    // after the assignment.
    assigned = e;
    EXPECT_EQ(Message(assigned), Message(e));
    try {
        // Throwing copies the object once more; the message has to survive that and be reachable
        // through std::exception.
        throw copy;
    } catch (const std::exception& caught) {
        EXPECT_EQ(std::string(caught.what()), Message(e));
    }
}

TEST(Exception, SettersForDerivedExceptions) {
    Exception e;
    e.SetCode(1306);
    e.SetArgument(1, "srv");
    // Arguments are numbered 1 to 3. Another number is ignored when setting and gives an empty
    // string when reading.
    e.SetArgument(4, "ignored");
    e.SetLocation("port USB");
    EXPECT_EQ(e.GetArgument(1), "srv");
    EXPECT_TRUE(e.GetArgument(4).empty());
    EXPECT_EQ(Message(e),
              "mavuKJni64, port USB: fatal error MV1306 - network server not found: srv.");
}

// The flag decides whether a location continues the one below it, joined by a comma, or hides it.
// Leaving a scope brings the previous text back, so the objects must end in reverse order of
// construction, as local variables do.
TEST(ErrorLocation, ChainedLocations) {
    EXPECT_EQ(mvb::GetLocationText(), "");
    {
        mvb::ErrorLocation outer("reading ctx.txt", false);
        EXPECT_EQ(mvb::GetLocationText(), "reading ctx.txt");
        {
            mvb::ErrorLocation inner("line 4", true);
            EXPECT_EQ(mvb::GetLocationText(), "reading ctx.txt, line 4");
            mvb::ErrorLocation unchained("other", false);
            EXPECT_EQ(mvb::GetLocationText(), "other");
            // Continues the nearest location, "other"; the ones hidden beneath it do not come
            // back.
            mvb::ErrorLocation chained("deep", true);
            EXPECT_EQ(mvb::GetLocationText(), "other, deep");
        }
        // A new exception takes the current location; its location argument continues it.
        EXPECT_EQ(Exception(2024).GetLocation(), "reading ctx.txt");
        EXPECT_EQ(Exception(2024, "", "", "", "box 2").GetLocation(), "reading ctx.txt, box 2");
        EXPECT_EQ(Message(Exception(2024)),
                  "mavuKJni64, reading ctx.txt: error MV2024 - missing specification.");
    }
    EXPECT_EQ(mvb::GetLocationText(), "");
    {
        mvb::ErrorLocation first("only", true);  // chained with nothing below
        EXPECT_EQ(mvb::GetLocationText(), "only");
    }
}

// With one location shared by the threads, texts would mix or vanish while 8 threads make 2000
// exceptions each. Mismatches are counted in an atomic and asserted once after the joins.
TEST(ErrorLocation, ThreadsKeepTheirOwnLocations) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures, &go] {
            // Threads wait here until the last one has been created, so that their rounds overlap.
            while (!go) {
                std::this_thread::yield();
            }
            const std::string base = "thread " + std::to_string(t);
            mvb::ErrorLocation outer(base, false);
            for (int i = 0; i < kRounds; ++i) {
                const std::string box = "box " + std::to_string(i);
                const Exception e(1555, std::to_string(t), "", "", box);
                const std::string expected =
                    "mavuKJni64, " + base + ", " + box +
                    ": fatal error MV1555 - Undocumented/internal (1555, " + std::to_string(t) +
                    ").";
                if (e.GetLocation() != base + ", " + box || Message(e) != expected) {
                    ++failures;
                }
                // The box given to the exception extends that exception's location alone; the
                // thread's own must be back to base.
                if (mvb::GetLocationText() != base) {
                    ++failures;
                }
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
}

TEST(ErrorLocation, ThreadsThatEndLeaveNoStackBehind) {
    const std::size_t start = mvb::LocationStackCount();

    // Live threads keep their stacks (and their texts) while they run.
    constexpr int kLive = 4;
    mvtest::Latch located(kLive);
    mvtest::Latch release(1);
    std::atomic<int> wrongText{0};
    std::vector<std::thread> live;
    for (int t = 0; t < kLive; ++t) {
        live.emplace_back([&, t] {
            const std::string text = "live " + std::to_string(t);
            mvb::ErrorLocation where(text, false);
            located.CountDown();
            release.Wait();
            if (mvb::GetLocationText() != text) {
                ++wrongText;
            }
        });
    }
    located.Wait();
    EXPECT_EQ(mvb::LocationStackCount(), start + kLive);
    release.CountDown();
    for (std::thread& thread : live) {
        thread.join();
    }
    EXPECT_EQ(wrongText, 0);
    EXPECT_EQ(mvb::LocationStackCount(), start);

    // Churn: waves of short-lived threads, each meeting one error with a location.
    constexpr int kWaves = 200;
    constexpr int kPerWave = 50;
    std::atomic<int> wrongLocation{0};
    for (int wave = 0; wave < kWaves; ++wave) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kPerWave; ++t) {
            threads.emplace_back([&] {
                mvb::ErrorLocation where("churn", false);
                const Exception e(1555, "x", "", "", "box");
                if (e.GetLocation() != "churn, box") {
                    ++wrongLocation;
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    EXPECT_EQ(wrongLocation, 0);
    EXPECT_EQ(mvb::LocationStackCount(), start);
}

TEST(FileException, ShowsDisplayFormOfTheFile) {
    class Folders : public mvb::CurrentFolderAccess {
      public:
        StringBase<char> GetCurrentFolder() override { return StringBase<char>("C:\\work"); }
        bool SetCurrentFolder(const char*) override { return false; }
    } folders;
    // Display names depend on the current folder, so a fixed one keeps the expected texts the same
    // on every machine.
    mvb::SetCurrentFolderAccess(&folders);
    const struct {
        const char* file;
        std::int64_t code;
        const char* a1;
        const char* message;
    } cases[] = {
        {"", 1001, "", "mavuKJni64: fatal error MV1001 - file <none> not found."},
        {"C:\\work\\ctx.txt", 1003, "",
         "mavuKJni64: fatal error MV1003 - file ctx.txt cannot be opened."},
        {"C:\\work\\my ctx.txt", 1009, "",
         "mavuKJni64: fatal error MV1009 - cannot read from file \"my ctx.txt\"."},
        {"C:\\other\\x.rtu", 1031, "",
         "mavuKJni64: fatal error MV1031 - file is corrupt\\other\\x.rtu."},
        {"C:\\work\\x.rtu", 1114, "",
         "mavuKJni64: fatal error MV1114 - file has bad version x.rtu."},
        {"C:\\work\\x.rtu", 1555, "a",
         "mavuKJni64: fatal error MV1555 - Undocumented/internal (1555, x.rtu, a)."},
    };
    for (const auto& c : cases) {
        const FileException e(c.code, FileString(c.file), 32, c.a1);
        EXPECT_EQ(Message(e), c.message);
        EXPECT_EQ(e.GetSystemError(), 32u);
        // The stored name stays as it was given; shortening concerns the message.
        EXPECT_EQ(e.GetFileName(), c.file);
        const FileException copy(e);
        EXPECT_EQ(Message(copy), c.message);
        // Handlers often catch the base class, so the text with the file name must be reachable
        // through an Exception reference too.
        const Exception& base = copy;
        EXPECT_STREQ(base.GetText(), c.message);
    }
    // Built from a finished exception, the message again uses the file in place of argument 1, yet
    // GetArgument(1) still returns the original.
    const FileException built(Exception(1013, "ignored-in-message"), FileString("C:\\work\\f"), 5);
    EXPECT_EQ(Message(built), "mavuKJni64: fatal error MV1013 - access to f denied.");
    EXPECT_EQ(built.GetArgument(1), "ignored-in-message");
    // folders is local to this test, so its pointer has to be withdrawn before the function
    // returns.
    mvb::SetCurrentFolderAccess(nullptr);
}

}  // namespace

// Ends the binary's own module object; only for child processes, which end with _Exit.
void EndBinaryModuleInChild();

namespace {

// The module has to end before the exception is made, since its name would otherwise be the
// source. Without it the name of the executable is used, "test_base" instead of "mavuKJni64".
bool SourceWithoutStartUpCase() {
    EndBinaryModuleInChild();
    const std::string message = mvb::Exception(1003, "x").what();
    return !mvb::HasStartUp() && mvb::GetSourceName() == "test_base" &&
           message == "test_base: fatal error MV1003 - file x cannot be opened.";
}

TEST(ExceptionDeathTest, SourceIsTheExecutableWithoutStartUp) {
    // Ending the module cannot be undone for the tests that follow, so it happens in a child. Its
    // exit code, 0 or 1, is what tells the parent whether the conditions held.
    EXPECT_EXIT(std::_Exit(SourceWithoutStartUpCase() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// Each boundary maps the exception it catches through one classification: exhausted memory,
// an error of the library with its code, or a fault (never "no memory").
TEST(CaughtFailureTest, ClassifiesWhatABoundaryCatches) {
    struct Case {
        const char* what;
        void (*raise)();
        mvb::CaughtFailure::Kind kind;
        std::int64_t code;
        const char* text;  // a part of what() (null: none)
    } cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, mvb::CaughtFailure::Kind::kNoMemory, 0,
         nullptr},
        {"library error", [] { throw mvb::Exception(1031); }, mvb::CaughtFailure::Kind::kLibrary,
         1031, nullptr},
        {"logic error", [] { throw std::logic_error("broken invariant"); },
         mvb::CaughtFailure::Kind::kOther, 0, "broken invariant"},
        {"out of range", [] { throw std::out_of_range("index 7"); },
         mvb::CaughtFailure::Kind::kOther, 0, "index 7"},
        {"not an exception", [] { throw 42; }, mvb::CaughtFailure::Kind::kOther, 0, nullptr},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << c.what << " raised nothing";
        } catch (...) {
            const mvb::CaughtFailure failure = mvb::ClassifyCaught();
            EXPECT_EQ(failure.kind, c.kind) << c.what;
            EXPECT_EQ(failure.code, c.code) << c.what;
            if (c.text != nullptr) {
                ASSERT_NE(failure.what, nullptr) << c.what;
                EXPECT_NE(std::string(failure.what).find(c.text), std::string::npos) << c.what;
            }
        }
    }
}

}  // namespace
