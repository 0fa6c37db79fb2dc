// The text and byte helpers shared by the natives.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge/jni_util.h"
#include "tests/jni/java_objects.h"
#include "tests/jni/jvm.h"
#include "tests/jni/text_cut_cases.h"

namespace jnitest {
namespace {

using HelpersTest = JniTest;

TEST_F(HelpersTest, ReadStringBufferCopiesAtMostCapacityLessOne) {
    struct Case {
        std::string text;
        std::size_t capacity;
        std::string expected;
    } cases[] = {
        {std::string(300, 'a') + "b", 256, std::string(255, 'a')},
        {"COM1", 256, "COM1"},
        {"", 256, ""},
        {"abc", 1, ""},
    };
    for (const Case& c : cases) {
        std::vector<char> dest(c.capacity + 8, '\x7f');
        jobject sb = NewStringBuffer(env, c.text);
        EXPECT_TRUE(ReadStringBuffer(env, sb, dest.data(), c.capacity, "test"));
        EXPECT_EQ(std::string(dest.data()), c.expected);
        EXPECT_EQ(dest[c.expected.size()], 0);
        EXPECT_EQ(dest[c.capacity], '\x7f') << "written beyond the capacity";
        EXPECT_EQ(StringBufferText(env, sb), c.text) << "the StringBuffer must not change";
    }
}

TEST_F(HelpersTest, StringBufferHelpersWithNullBufferReturnFalseSilently) {
    char dest[8] = "keep";
    CapturedStdout out;
    EXPECT_FALSE(AppendToStringBuffer(env, nullptr, "x", "ZybEnumPorts2"));
    EXPECT_FALSE(ReadStringBuffer(env, nullptr, dest, sizeof dest, "ZybEnumPorts2"));
    EXPECT_FALSE(ClearStringBuffer(env, nullptr, "ZybEnumPorts2"));
    EXPECT_EQ(out.Text(), "");
    EXPECT_STREQ(dest, "keep");
}

TEST_F(HelpersTest, AppendAndClear) {
    jobject sb = NewStringBuffer(env, "LPT");
    EXPECT_TRUE(AppendToStringBuffer(env, sb, "1", "t"));
    EXPECT_EQ(StringBufferText(env, sb), "LPT1");
    EXPECT_TRUE(ClearStringBuffer(env, sb, "t"));
    EXPECT_EQ(StringBufferText(env, sb), "");
}

// Text that is not modified UTF-8 (a runtime's ANSI text, a StringBuffer cut inside a
// character) reaches Java with '?' for each bad byte, never as an invalid string.
TEST_F(HelpersTest, AppendMakesTextValidModifiedUtf8) {
    const std::string e_acute = "\xC3\xA9";  // U+00E9 in UTF-8
    struct Case {
        std::string text;
        std::string appended;
    } cases[] = {
        {"plain", "plain"},
        {"caf" + e_acute, "caf" + e_acute},
        {"caf\xE9", "caf?"},                       // Latin-1 byte
        {"cut " + e_acute.substr(0, 1), "cut ?"},  // a character cut after its first byte
        // A character beyond U+FFFF (a file name in a message) arrives whole: its surrogate
        // pair, two 3-byte sequences in modified UTF-8.
        {"\xF0\x9F\x98\x80!", "\xED\xA0\xBD\xED\xB8\x80!"},
        {"\xF0\x9F\x98!",
         "??"
         "?!"},                   // a cut 4-byte character
        {"\xE0\x80\x80", "???"},  // overlong
    };
    for (const Case& c : cases) {
        jobject sb = NewStringBuffer(env, "");
        EXPECT_TRUE(AppendToStringBuffer(env, sb, c.text.c_str(), "t"));
        EXPECT_EQ(StringBufferText(env, sb), c.appended);
    }
    // The 255-byte cut of the in/out sequence ends at a character boundary of the
    // StringBuffer's text, so what goes back is valid as it is.
    char cut[256] = {};
    jobject sb = NewStringBuffer(env, std::string(127, 'a') + "\xC3\xA9\xC3\xA9");
    ASSERT_TRUE(ReadStringBuffer(env, sb, cut, 129, "t"));
    EXPECT_EQ(std::string(cut), std::string(127, 'a'));
    EXPECT_TRUE(AppendToStringBuffer(env, sb, cut, "t"));
    EXPECT_EQ(StringBufferText(env, sb).substr(131), std::string(127, 'a'));
}

// A Java text that names a file becomes the file's UTF-8 name: the table gives each text as
// Java holds it (UTF-16 units) and the name it must give; the name goes back to Java as the
// same text.
TEST_F(HelpersTest, JavaFileNamesBecomeTheirUtf8Names) {
    const struct {
        const char* label;
        std::u16string java;
        std::string name;
    } cases[] = {
        {"ASCII with a blank", u"ctx 1.rtc", "ctx 1.rtc"},
        {"e acute", u"ctx \u00E9.rtc", "ctx \xC3\xA9.rtc"},
        {"a macron", u"st\u0101te.json", "st\xC4\x81te.json"},
        {"Japanese", u"\u65E5\u672C.rtu", "\xE6\x97\xA5\xE6\x9C\xAC.rtu"},
        {"beyond U+FFFF", u"\U0001F600.rtc", "\xF0\x9F\x98\x80.rtc"},
        {"two in a row", u"\U0001F600\U0010FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        {"an unpaired high surrogate", std::u16string(u"a") + char16_t(0xD83D) + u"b",
         "a\xED\xA0\xBD"
         "b"},
        {"an unpaired low surrogate", std::u16string(1, char16_t(0xDE00)), "\xED\xB8\x80"},
        {"U+0000 keeps its Java form", std::u16string(u"a") + char16_t(0) + u"b",
         "a\xC0\x80"
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        jstring java = env->NewString(reinterpret_cast<const jchar*>(c.java.data()),
                                      static_cast<jsize>(c.java.size()));
        ASSERT_NE(java, nullptr);
        const std::string modified = JavaText(env, java);
        const std::string name = ModifiedUtf8ToUtf8(modified);
        EXPECT_EQ(name, c.name);
        EXPECT_LE(name.size(), modified.size());
        // The buffer copy of the natives, then the conversion: the same name.
        char buffer[64] = {};
        CopyJavaString(env, java, buffer, sizeof buffer);
        EXPECT_EQ(ModifiedUtf8ToUtf8(buffer), c.name);
        jstring back = NewModifiedUtf8String(env, name.c_str());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(JavaText(env, back), modified);
        EXPECT_EQ(Utf8ToModifiedUtf8(name), modified);
        env->DeleteLocalRef(back);
        env->DeleteLocalRef(java);
    }
}

// With a Java exception pending, the virtual machine refuses every lookup: each StringBuffer
// helper prints its class line with the caller's name and leaves the exception pending.
TEST_F(HelpersTest, PendingExceptionPrintsTheClassLine) {
    jobject sb = NewStringBuffer(env, "text");
    jclass error = env->FindClass("java/lang/IllegalStateException");
    char dest[16] = "keep";
    CapturedStdout out;
    env->ThrowNew(error, "pending");
    EXPECT_FALSE(AppendToStringBuffer(env, sb, "x", "ZybQueryInfo2"));
    EXPECT_FALSE(ReadStringBuffer(env, sb, dest, sizeof dest, "ZybAccess2"));
    EXPECT_FALSE(ClearStringBuffer(env, sb, "ZybEnumServers2"));
    EXPECT_TRUE(env->ExceptionCheck()) << "the exception must stay pending";
    env->ExceptionClear();
    EXPECT_EQ(out.Text(),
              "error getting class; [ZybQueryInfo2]\n"
              "error getting class; [ZybAccess2]\n"
              "error getting class; [ZybEnumServers2]\n");
    EXPECT_STREQ(dest, "keep");
    EXPECT_EQ(StringBufferText(env, sb), "text");
}

TEST_F(HelpersTest, CopyJavaStringCutsModifiedUtf8AtACharacterBoundary) {
    struct Case {
        const char* text;  // modified UTF-8; nullptr for a null String
        std::size_t capacity;
        std::string expected;
    } cases[] = {
        {"COM12345678", 8, "COM1234"},
        {"COM1", 8, "COM1"},
        {"", 8, ""},
        {nullptr, 8, ""},
        {"abc", 1, ""},
        // Three UTF-16 units, six bytes: as many whole characters as 7 bytes hold.
        {"\xc3\xa4\xc3\xb6\xc3\xbc", 8, "\xc3\xa4\xc3\xb6\xc3\xbc"},
        {"\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4", 8, "\xc3\xa4\xc3\xb6\xc3\xbc"},
        {"ctx-\xc3\xa9.rtc", 10, "ctx-\xc3\xa9.rt"},
        {"ctx-\xc3\xa9.rtc", 11, "ctx-\xc3\xa9.rtc"},
        {"ctx-\xc3\xa9.rtc", 6, "ctx-"},
        // U+0000 is C0 80 in modified UTF-8: two bytes, never a zero byte.
        {"a\xc0\x80"
         "b",
         8,
         "a\xc0\x80"
         "b"},
        {"a\xc0\x80"
         "b",
         3, "a"},
    };
    for (const Case& c : cases) {
        std::vector<char> dest(c.capacity + 4, '\x7f');
        jstring s = c.text ? env->NewStringUTF(c.text) : nullptr;
        CopyJavaString(env, s, dest.data(), c.capacity);
        EXPECT_EQ(std::string(dest.data()), c.expected) << (c.text ? c.text : "null");
        EXPECT_EQ(dest[c.capacity], '\x7f') << "written beyond the capacity";
    }
    // Every case of the natives' table, at one capacity: the same cut.
    for (const TextCutCase& c : TextCutCases(20)) {
        SCOPED_TRACE(c.name);
        std::vector<char> dest(21 + 4, '\x7f');
        jstring s = NewJavaString(env, c.text);
        CopyJavaString(env, s, dest.data(), 21);
        EXPECT_EQ(std::string(dest.data()), c.expected);
        if (c.whole) {
            EXPECT_EQ(std::string(dest.data()), VmUtf8(env, s));
        }
        EXPECT_EQ(dest[21], '\x7f') << "written beyond the capacity";
    }
    char untouched = '\x7f';
    CopyJavaString(env, env->NewStringUTF("x"), &untouched, 0);
    EXPECT_EQ(untouched, '\x7f');
}

// The same cut for a text that already is modified UTF-8 bytes (the remote-programming error
// text on its way to Java).
TEST_F(HelpersTest, ModifiedUtf8PrefixEndsAtACharacterBoundary) {
    for (const TextCutCase& c : TextCutCases(30)) {
        SCOPED_TRACE(c.name);
        const std::string bytes = VmUtf8(env, NewJavaString(env, c.text));
        EXPECT_EQ(bytes.substr(0, ModifiedUtf8Prefix(bytes.data(), bytes.size(), 30)), c.expected);
    }
    struct Case {
        std::string text;
        std::size_t limit;
        std::size_t expected;
    } cases[] = {
        {"abc", 3, 3},
        {"abc", 2, 2},
        {"", 0, 0},
        {"\xC3\xA9", 1, 0},
        // Bytes that start no character count one each, so a cut may fall after any of them.
        {"ab\xFF\xFE", 3, 3},
        {"a\xA9\xA9\xA9", 2, 2},
        {"\xED\xA0\xBD"
         "x",
         3, 3},  // a lone high surrogate is a character of its own
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModifiedUtf8Prefix(c.text.data(), c.text.size(), c.limit), c.expected) << c.text;
    }
}

TEST_F(HelpersTest, CopyByteArrayNeverReadsBeyondTheArray) {
    struct Case {
        int length;  // -1: null array
        std::size_t n;
        std::size_t copied;
    } cases[] = {{8, 8, 8}, {12, 8, 8}, {4, 8, 4}, {0, 8, 0}, {-1, 8, 0}, {8, 0, 0}};
    for (const Case& c : cases) {
        unsigned char dest[16];
        std::memset(dest, 0xEE, sizeof dest);
        jbyteArray array = nullptr;
        if (c.length >= 0) {
            std::vector<uint8_t> bytes(static_cast<std::size_t>(c.length));
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                bytes[i] = static_cast<uint8_t>(i + 1);
            }
            array = NewBytes(env, bytes);
        }
        EXPECT_EQ(CopyByteArray(env, array, dest, c.n), c.copied);
        for (std::size_t i = 0; i < sizeof dest; ++i) {
            EXPECT_EQ(dest[i], i < c.copied ? i + 1 : 0xEE) << "length " << c.length << " i " << i;
        }
    }
}

TEST_F(HelpersTest, WriteByteArrayNeverWritesBeyondTheArray) {
    const unsigned char src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    jbyteArray shorter = NewBytes(env, 3, 0);
    EXPECT_EQ(WriteByteArray(env, shorter, src, sizeof src), 3u);
    EXPECT_EQ(BytesOf(env, shorter), (std::vector<uint8_t>{1, 2, 3}));
    jbyteArray longer = NewBytes(env, 10, 0xAA);
    EXPECT_EQ(WriteByteArray(env, longer, src, 4), 4u);
    EXPECT_EQ(BytesOf(env, longer),
              (std::vector<uint8_t>{1, 2, 3, 4, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(WriteByteArray(env, nullptr, src, sizeof src), 0u);
}

// The in/out StringBuffer sequence: read, clear, call, append on success only.
TEST_F(HelpersTest, StringBufferInOutSequence) {
    struct Case {
        const char* before;  // nullptr: null StringBuffer
        uint32_t result;
        std::string written;  // what the runtime writes into the buffer
        std::string seen;     // what the runtime found in the buffer
        std::string after;
    } cases[] = {
        {"LPT", 1, "LPT1\nLPT2", "LPT", "LPT1\nLPT2"},
        {"LPT", 0, "garbage", "LPT", ""},
        {"", 5, "USB", "", "USB"},
        {nullptr, 1, "USB", "", ""},
        // A runtime that fills all 256 bytes: the append stops at the buffer's end.
        {"x", 1, std::string(256, 'z'), "x", std::string(256, 'z')},
    };
    for (const Case& c : cases) {
        jobject sb = c.before ? NewStringBuffer(env, c.before) : nullptr;
        std::string seen;
        uint32_t size_given = 0;
        CapturedStdout out;
        uint32_t r = InNativeFrame(env, [&] {
            return StringBufferInOut(env, sb, "ZybEnumPorts2", [&](char* buffer, uint32_t size) {
                seen = buffer;
                size_given = size;
                std::memcpy(buffer, c.written.data(),
                            std::min<std::size_t>(c.written.size(), size));
                return c.result;
            });
        });
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(size_given, 256u);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(out.Text(), "");
        if (sb != nullptr) {
            EXPECT_EQ(StringBufferText(env, sb), c.after);
        }
    }
}

}  // namespace
}  // namespace jnitest
