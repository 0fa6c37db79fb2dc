/*
 * Feeds short texts to mvb::Parsing and checks what a scan returns or throws and where it leaves
 * the position. Keywords, single characters and strings are tested from tables of cases, whose
 * loops build a new parser per row so that no position or token carries over. The other tests call
 * the parser in sequence, because a token depends on the scan before it. A subclass at the end
 * overrides the string hooks and records their calls, which shows when ReadString runs them and
 * how a refusal becomes an exception.
 */
#include "base/parsing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mvb::Parsing;

// What a scan gave: the result or the error code with argument 1, and the rest of the text.
struct Outcome {
    // Stays empty when the scan throws, so error rows expect "" here.
    std::string value;
    // 0 means that no exception was thrown.
    std::int64_t error = 0;
    std::string argument1;
    std::string rest;
};

// Makes control characters visible in failure messages. The number after \x is decimal: a tab
// shows as \x9 and CR LF as \x13\x10.
std::string Printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        // Without the cast, a byte such as 0xE9 would be negative where char is signed, and would
        // be taken for a control character.
        if (static_cast<unsigned char>(c) < 32) {
            shown += "\\x" + std::to_string(static_cast<unsigned char>(c));
        } else {
            shown += c;
        }
    }
    return shown;
}

// ---------------------------------------------------------------------------------------------
// MatchKeyword

struct KeywordCase {
    const char* text;
    // Alternatives separated by tabs; their order decides the result.
    const char* keywords;
    std::uint32_t flags;
    // The 1-based place of the keyword in the list, 0 when no word starts at the position, -1 when
    // the word matches no keyword. "case" against "contents\tcase" gives 2.
    std::int32_t result;  // ignored when error is set
    std::int64_t error;
    const char* rest;  // the text left at the position
};

// Letter case is ignored throughout. Without 0x800 a prefix is enough: "con" finds "contents",
// while "cont" with 0x800 gives -1. With 0xC00 the word in "guid2=" is "guid2", the second
// keyword; with 0x800 alone it ends before the digit, so the first keyword matches and "2=" is
// left. Results 0 and -1 leave these texts unconsumed.
const KeywordCase kKeywordCases[] = {
    {"Guid=x", "guid", 0x800, 1, 0, "=x"},
    {"guidx", "guid", 0x800, -1, 0, "guidx"},
    {"=x", "guid", 0x800, 0, 0, "=x"},
    {"con", "contents\tcase", 0, 1, 0, ""},
    {"con", "con\tcontents", 0, 0, 2025, ""},  // ambiguous even though one equals the word
    {"CONTENTS ]", "contents", 0x801, 1, 0, "]"},
    {"  contents]", "contents", 0x800, 0, 0, "  contents]"},  // blanks not skipped
    {"cont", "contents", 0x800, -1, 0, "cont"},               // a prefix is no whole word
    {"case x", "contents\tcase", 0x1, 2, 0, "x"},
    {"guid2=", "guid\tguid2", 0xC00, 2, 0, "="},  // digits belong to the word
    {"guid2=", "guid\tguid2", 0x800, 1, 0, "2="},
    {"word", "", 0, -1, 0, "word"},
    {"x  ", "y", 0x1, -1, 0, "x  "},  // blanks after a failed match are not skipped
    {"specification=a", "guid\tspecification", 0x800, 2, 0, "=a"},
    // Words are compared in full: a long word does not match a keyword of its first letters.
    {"abcdefghijklmnopqrstuvwxyzabcdefghijkl", "abcdefghijklmnopqrstuvwxyzabcdef", 0x800, -1, 0,
     "abcdefghijklmnopqrstuvwxyzabcdefghijkl"},
    {"abcdefghijklmnopqrstuvwxyzabcdefghijkl=", "abcdefghijklmnopqrstuvwxyzabcdefghijkl", 0x800, 1,
     0, "="},
};

TEST(Parsing, MatchKeyword) {
    for (const KeywordCase& test : kKeywordCases) {
        SCOPED_TRACE(testing::Message() << test.text << " / " << test.keywords);
        Parsing parsing(true);
        parsing.SetInput(test.text);
        if (test.error != 0) {
            try {
                parsing.MatchKeyword(test.keywords, test.flags);
                // Records the failure and goes on with the next row; FAIL would leave the whole
                // test.
                ADD_FAILURE() << "no exception";
            } catch (const mvb::Exception& error) {
                EXPECT_EQ(error.GetCode(), test.error);
                // Compared with the whole input, which works because the text of the error row is
                // a single word.
                EXPECT_EQ(error.GetArgument(1), test.text);
            }
            // After an exception neither the result nor the rest is compared, so those columns of
            // an error row have no effect.
            continue;
        }
        EXPECT_EQ(parsing.MatchKeyword(test.keywords, test.flags), test.result);
        EXPECT_STREQ(parsing.GetPosition(), test.rest);
    }
}

// ---------------------------------------------------------------------------------------------
// Match and the single-character operations

struct MatchCase {
    const char* text;
    char c;
    std::uint32_t flags;
    // Passed to the constructor; decides whether CR and LF are skipped along with spaces and tabs.
    bool lineBreaksAreBlanks;
    bool result;
    const char* rest;
};

// With 0x1 blanks are skipped on both sides of the character: " =  {" leaves "{". With flags 0 a
// leading blank makes the match fail, and blanks after a match stay. A failed match leaves the
// position at the start in these rows. 0x800000 lets 'X' match "x", and '[' still matches itself.
const MatchCase kMatchCases[] = {
    {" =  {", '=', 0x1, true, true, "{"},
    {" =", '=', 0, true, false, " ="},
    {"=  {", '=', 0, true, true, "  {"},
    {"x", 'X', 0, true, false, "x"},
    {"x", 'X', 0x800000, true, true, ""},
    {"[", '[', 0x800000, true, true, ""},
    {"\r\n=", '=', 0x1, true, true, ""},
    {"\r=", '=', 0x1, false, false, "\r="},  // a CR is no blank when line breaks are not
    {" \t;x", ';', 0x1, false, true, "x"},
    {"", '\0', 0, true, true, ""},  // the end matches 0 and stays the end
};

TEST(Parsing, Match) {
    for (const MatchCase& test : kMatchCases) {
        SCOPED_TRACE(testing::Message() << Printable(test.text) << " / " << test.c);
        Parsing parsing(test.lineBreaksAreBlanks);
        parsing.SetInput(test.text);
        EXPECT_EQ(parsing.Match(test.c, test.flags), test.result);
        EXPECT_STREQ(parsing.GetPosition(), test.rest);
    }
}

TEST(Parsing, NeverMovesPastTheEnd) {
    // An array, so that text + 2 is the address of the terminating zero and the position can be
    // compared as a pointer, not only by its characters.
    const char text[] = "ab";
    Parsing parsing(true);
    parsing.SetInput(text);
    // Next moves first and then returns the character it arrives at, so the first call on "ab"
    // gives 'b', not 'a'.
    EXPECT_EQ(parsing.Next(0), 'b');
    EXPECT_EQ(parsing.Next(0), '\0');
    EXPECT_EQ(parsing.Next(0), '\0');
    EXPECT_EQ(parsing.GetPosition(), text + 2);
    parsing.SetInput(text);
    // 100 is far more than the two characters left; the move ends on the terminator.
    parsing.Advance(100);
    EXPECT_EQ(parsing.GetPosition(), text + 2);
    EXPECT_TRUE(parsing.AtEnd(0));

    // Without input everything is at the end.
    Parsing empty(true);
    EXPECT_TRUE(empty.AtEnd(0x1));
    EXPECT_EQ(empty.Next(0x1), '\0');
    EXPECT_EQ(empty.MatchKeyword("guid", 0x801), 0);
    EXPECT_EQ(empty.GetToken(0), "");
}

TEST(Parsing, BlanksFollowTheFileApis) {
    for (const bool lineBreaksAreBlanks : {true, false}) {
        SCOPED_TRACE(lineBreaksAreBlanks);
        Parsing parsing(lineBreaksAreBlanks);
        parsing.SetInput(" \t\r\nx");
        // The skipping stops at the first character that is no blank: past all four for 'x', or
        // after the space and the tab when CR is none.
        EXPECT_EQ(parsing.Peek(0x1), lineBreaksAreBlanks ? 'x' : '\r');
        EXPECT_FALSE(parsing.AtEnd(0x1));
        parsing.SetInput("a \r\n");
        // The step over 'a' comes before the skipping, so the blanks behind it are what is tested.
        EXPECT_EQ(parsing.Next(0x1), lineBreaksAreBlanks ? '\0' : '\r');
    }
    // The default follows the system information, which answers true here.
    Parsing parsing;
    parsing.SetInput("\r\nx");
    EXPECT_EQ(parsing.Peek(0x1), 'x');
}

// ---------------------------------------------------------------------------------------------
// Tokens and Fail

TEST(Parsing, TokenEndRules) {
    struct Case {
        std::uint32_t flags;
        const char* token;
    };
    // After MatchKeyword on "guid=x y": the token starts at g, the position is on "=".
    const Case cases[] = {
        {0x100000, "guid=x"},
        {0x300000, "guid"},
        {0x200000, "guid"},
        {0x1, "guid=x y"},  // no rule bits: to the end of the text
    };
    // The scan is the same for all rows, so the flags given to GetToken alone decide the end:
    // 0x100000 ends the token at the blank, 0x200000 at the position, and both together give the
    // shorter "guid".
    for (const Case& test : cases) {
        SCOPED_TRACE(test.flags);
        Parsing parsing(true);
        parsing.SetInput("guid=x y");
        // An assertion, because the token checked next starts where this match began.
        ASSERT_EQ(parsing.MatchKeyword("guid", 0x800), 1);
        EXPECT_EQ(parsing.GetToken(test.flags), test.token);
    }
    // Flags 0 keep a token end set after the start.
    Parsing parsing(true);
    parsing.SetInput("guid=x y");
    parsing.MatchKeyword("guid", 0x800);
    parsing.FindTokenEnd(0x200000);
    EXPECT_EQ(parsing.GetToken(0), "guid");
    // A new input clears the token: it pointed into the old text.
    parsing.SetInput("other");
    EXPECT_EQ(parsing.GetToken(0), "");
}

TEST(Parsing, FailCarriesTokenAndText) {
    Parsing parsing(true);
    parsing.SetInput("  bogus value");
    // 0x801 skips the two leading blanks before the word, so the token starts at 'b'. Fail then
    // reports "bogus" without the blanks and without "value".
    EXPECT_EQ(parsing.MatchKeyword("guid", 0x801), -1);
    try {
        parsing.Fail(2023, "in line 3");
        FAIL() << "no exception";
    } catch (const mvb::Exception& error) {
        EXPECT_EQ(error.GetCode(), 2023);
        EXPECT_EQ(error.GetArgument(1), "bogus");
        EXPECT_EQ(error.GetArgument(2), "in line 3");
        EXPECT_EQ(error.GetArgument(3), "");
        EXPECT_EQ(error.GetLocation(), "");
    }
    try {
        // The same parser can fail again after an exception; a null text arrives as an empty
        // argument 2.
        parsing.Fail(2024, nullptr);
        FAIL() << "no exception";
    } catch (const mvb::Exception& error) {
        EXPECT_EQ(error.GetArgument(2), "");
    }
}

// ---------------------------------------------------------------------------------------------
// ReadString

struct StringCase {
    const char* label;
    // Handed over through c_str(), so a zero byte inside the text would end the input. Expected
    // values may hold one, as in the row for hex without digits.
    std::string text;
    std::uint32_t flags;
    // Quotes do not count: "abc" in quotes fits into 3. A bare value is cut at the limit and the
    // remainder stays unread, whereas a longer quoted one fails with 2006 because its closing
    // quote is not reached in time.
    std::uint32_t maxLength;
    bool lineBreaksAreBlanks;
    Outcome expected;
};

const std::vector<StringCase>& StringCases() {
    // Numeric escapes keep the low 8 bits: \777 is 511, which gives 255, and \x141 is 321, which
    // gives 65, 'A'. Octal stops after three digits, so \1012 is 'A' and then '2'. With 0x100 both
    // CR LF and LF CR count as one break and are stored as CR LF; in raw mode (0x80) the break
    // becomes a backslash and an n.
    static const std::vector<StringCase> cases = {
        {"bare rest of line",
         "MAVU-KEY Remote Programming Update File",
         0x1,
         255,
         true,
         {"MAVU-KEY Remote Programming Update File", 0, "", ""}},
        {"escape in quotes", "\"a\\tb\"x", 0, 255, true, {"a\tb", 0, "", "x"}},
        {"joined parts", "\"ab\" \"cd\";", 0x1, 255, true, {"abcd", 0, "", ";"}},
        {"parts not joined without skipping",
         "\"ab\" \"cd\"",
         0,
         255,
         true,
         {"ab", 0, "", " \"cd\""}},
        {"blanks after the value skipped", "\"ab\"  ;", 0x1, 255, true, {"ab", 0, "", ";"}},
        {"no closing quote", "\"ab", 0, 255, true, {"", 2006, "\"ab", "\"ab"}},
        {"tab in a bare value", "a\tb", 0, 255, true, {"", 2006, "a\tb", "b"}},
        {"tab ends a bare value", "a\tb", 0x40, 255, true, {"a", 0, "", "\tb"}},
        {"blank ends a bare value", "abc def", 0x40, 255, true, {"abc", 0, "", " def"}},
        {"blank kept without 0x40", "abc def", 0, 255, true, {"abc def", 0, "", ""}},
        {"octal", "\\101", 0, 255, true, {"A", 0, "", ""}},
        {"octal of three digits at most", "\\1012", 0, 255, true, {"A2", 0, "", ""}},
        {"octal modulo 256", "\\777", 0, 255, true, {"\xFF", 0, "", ""}},
        {"hex", "\\x41", 0, 255, true, {"A", 0, "", ""}},
        {"hex of any length modulo 256", "\\x141g", 0, 255, true, {"Ag", 0, "", ""}},
        {"hex without digits", "\\xg", 0, 255, true, {std::string("\0g", 2), 0, "", ""}},
        {"unknown escape", "\\q", 0, 255, true, {"q", 0, "", ""}},
        {"simple escapes",
         "\"\\v\\b\\r\\f\\a\\\\\\?\\'\\\"\"",
         0,
         255,
         true,
         {"\v\b\r\f\a\\?'\"", 0, "", ""}},
        {"escaped line break", "a\\nb", 0, 255, true, {"a\r\nb", 0, "", ""}},
        {"backslash at the end", "ab\\", 0, 255, true, {"ab", 0, "", ""}},
        {"parts over a line break", "\"a\"\r\n\"b\"", 0x100, 255, true, {"a\r\nb", 0, "", ""}},
        {"line break skipped as blanks", "\"a\"\r\n\"b\"", 0x101, 255, true, {"ab", 0, "", ""}},
        {"parts over a line break, blanks around",
         "\"a\" \n \"b\"",
         0x101,
         255,
         false,
         {"a\r\nb", 0, "", ""}},
        {"line break in a bare value", "a\r\nb\n\rc", 0x100, 255, true, {"a\r\nb\r\nc", 0, "", ""}},
        {"line break without 0x100", "\"a\r\nb\"", 0, 255, true, {"", 2006, "\"a\r\nb\"", "\nb\""}},
        {"upper half kept", "\xC3\xA9t\xE9", 0, 255, true, {"\xC3\xA9t\xE9", 0, "", ""}},
        {"at the end", "", 0, 255, true, {"", 2024, "", ""}},
        {"only blanks", "   ", 0x1, 255, true, {"", 2024, "", ""}},
        {"blank with 0x40", " x", 0x40, 255, true, {"", 2024, " x", " x"}},
        {"blanks then quote with 0x40", "  \"x y\"", 0x41, 255, true, {"x y", 0, "", ""}},
        {"blanks then bare with 0x40", "  x", 0x41, 255, true, {"", 2024, "  x", "  x"}},
        {"must be quoted", "abc", 0x20, 255, true, {"", 2023, "abc", "abc"}},
        {"quoted as it must", "\"abc\"", 0x20, 255, true, {"abc", 0, "", ""}},
        {"maximum length, bare", "abcdef", 0, 3, true, {"abc", 0, "", "def"}},
        {"maximum length, quoted", "\"abc\"", 0, 3, true, {"abc", 0, "", ""}},
        {"beyond the maximum, quoted",
         "\"abcdef\"",
         0,
         3,
         true,
         {"", 2006, "\"abcdef\"", "\"abcdef\""}},
        {"maximum 0", "abc", 0, 0, true, {"", 2007, "abc", "bc"}},
        {"maximum 0, empty value", "\"\"", 0, 0, true, {"", 0, "", ""}},
        {"raw keeps quotes and escapes",
         "\"a\\tb\\\"c\"",
         0x80,
         255,
         true,
         {"\"a\\tb\\\"c\"", 0, "", ""}},
        {"raw joined parts", "\"ab\" \"cd\"", 0x81, 255, true, {"\"ab\"\"cd\"", 0, "", ""}},
        {"raw over a line break", "\"a\"\r\n\"b\"", 0x180, 255, true, {"\"a\\nb\"", 0, "", ""}},
        {"raw backslash at the end", "a\\", 0x80, 255, true, {"a\\", 0, "", ""}},
    };
    return cases;
}

Outcome RunReadString(const StringCase& test, Parsing& parsing) {
    Outcome outcome;
    // The parser keeps pointers into this text, so the case must outlive its use; the rows are
    // static.
    parsing.SetInput(test.text.c_str());
    // Starts non-empty to show that ReadString replaces the old content, also when the value read
    // is empty.
    mvb::StringBase<char> value("stale");
    try {
        parsing.ReadString(value, test.flags, test.maxLength, 0);
        outcome.value = value;
    } catch (const mvb::Exception& error) {
        outcome.error = error.GetCode();
        outcome.argument1 = error.GetArgument(1);
    }
    // Read after the try block, so a failed scan reports its position too. That is not always the
    // start: "a\tb" fails with only "b" left.
    outcome.rest = parsing.GetPosition();
    return outcome;
}

TEST(Parsing, ReadString) {
    for (const StringCase& test : StringCases()) {
        SCOPED_TRACE(test.label);
        Parsing parsing(test.lineBreaksAreBlanks);
        const Outcome outcome = RunReadString(test, parsing);
        EXPECT_EQ(outcome.error, test.expected.error);
        // Both sides go through Printable, so a difference in control characters can be read in
        // the message.
        EXPECT_EQ(Printable(outcome.value), Printable(test.expected.value));
        EXPECT_EQ(Printable(outcome.argument1), Printable(test.expected.argument1));
        EXPECT_EQ(Printable(outcome.rest), Printable(test.expected.rest));
    }
}

TEST(Parsing, ReadStringErrorMessages) {
    Parsing parsing(true);
    parsing.SetInput("\"ab");
    mvb::StringBase<char> value;
    try {
        parsing.ReadString(value, 0x1, 255, 0);
        FAIL() << "no exception";
    } catch (const mvb::Exception& error) {
        const std::string message = error.what();
        // Only a part of the message is searched for. It carries argument 1, here the opening
        // quote and the text after it; the message for 2007 below ends without one.
        EXPECT_NE(message.find("2006 - no end of string \"ab."), std::string::npos) << message;
    }
    parsing.SetInput("abc");
    try {
        parsing.ReadString(value, 0, 0, 0);
        FAIL() << "no exception";
    } catch (const mvb::Exception& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("2007 - string too long."), std::string::npos) << message;
    }
}

// ---------------------------------------------------------------------------------------------
// The hooks

class HookedParsing : public Parsing {
  public:
    HookedParsing() : Parsing(true) {}

    // The hook calls in order, each with the value it saw, so that order and content are checked
    // together.
    std::vector<std::string> calls;
    bool refuseBegin = false;
    bool refuseEnd = false;

  protected:
    bool BeginString(StringState& state) override {
        // callerValue is the last argument of ReadString, passed through to the hook.
        calls.push_back("begin " + std::to_string(state.callerValue));
        if (refuseBegin) {
            // Returning false with a code set makes ReadString throw that code.
            state.errorCode = 4321;
            return false;
        }
        return true;
    }
    bool EndString(StringState& state) override {
        // Holds what was decoded so far. The hook also runs when BeginString refused or the scan
        // failed, so an override must cope with an empty or partial value.
        calls.push_back("end " + std::string(state.output));
        if (refuseEnd) {
            state.errorCode = 2999;
            return false;
        }
        return true;
    }
    // "\u" appends "<u>"; "\e" is refused with its own code.
    bool Escape(StringState& state) override {
        // The position is already behind the backslash, on the character that selects the escape.
        if (*GetPosition() == 'u') {
            state.output += "<u>";
            // The hook itself moves over the character it has handled; the scan then continues
            // with what follows.
            Advance(1);
            return true;
        }
        if (*GetPosition() == 'e') {
            state.errorCode = 2888;
        }
        // Without an error code, false hands the escape back to the standard decoding, so \t still
        // gives a tab in this class.
        return false;
    }
};

TEST(Parsing, HooksSeeAndChangeTheValue) {
    HookedParsing parsing;
    parsing.SetInput("\"a\\ub\\t\"");
    mvb::StringBase<char> value;
    parsing.ReadString(value, 0, 255, 77);
    EXPECT_EQ(value, "a<u>b\t");
    EXPECT_EQ(parsing.calls, (std::vector<std::string>{"begin 77", "end a<u>b\t"}));

    struct Case {
        const char* label;
        const char* text;
        bool refuseBegin;
        bool refuseEnd;
        std::int64_t code;
        std::vector<std::string> calls;
    };
    // EndString appears in all four rows, with the output reached by then: nothing after a refused
    // begin, "a" when the escape after it is refused, "ab" when the closing quote is not found.
    const Case cases[] = {
        {"begin refused", "abc", true, false, 4321, {"begin 0", "end "}},
        {"end refused", "abc", false, true, 2999, {"begin 0", "end abc"}},
        {"escape refused", "a\\eb", false, false, 2888, {"begin 0", "end a"}},
        {"end called before an error", "\"ab", false, false, 2006, {"begin 0", "end ab"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // A new object for each row, so that calls starts empty and no refusal carries over.
        HookedParsing hooked;
        hooked.refuseBegin = test.refuseBegin;
        hooked.refuseEnd = test.refuseEnd;
        hooked.SetInput(test.text);
        try {
            hooked.ReadString(value, 0, 255, 0);
            ADD_FAILURE() << "no exception";
        } catch (const mvb::Exception& error) {
            EXPECT_EQ(error.GetCode(), test.code);
        }
        EXPECT_EQ(hooked.calls, test.calls);
    }
}

}  // namespace
