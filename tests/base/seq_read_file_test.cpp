#include "base/seq_read_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using mvb::SeqReadFile;

class SeqReadFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder_.empty()); }

    std::string Write(const std::string& contents) {
        const std::string path = folder_ + "/lines.txt";
        mvtest::WriteFile(path, contents);
        return path;
    }

    // Every line ReadLine returns, until the end of the file.
    static std::vector<std::string> ReadAll(SeqReadFile& file) {
        std::vector<std::string> lines;
        while (const char* line = file.ReadLine()) {
            lines.emplace_back(line);
            if (lines.size() > 10000) {
                throw std::runtime_error("ReadLine does not end");
            }
        }
        return lines;
    }

    mvtest::TempFolder temp_{MAVUKEY_TEST_TMP, "seq_"};
    std::string folder_ = temp_.Path();
};

struct LineCase {
    const char* label;
    std::string contents;
    std::size_t bufferSize;
    bool skipEmptyLines;
    std::vector<std::string> lines;
};

std::string Repeat(char c, std::size_t count) {
    return std::string(count, c);
}

const std::vector<LineCase>& LineCases() {
    static const std::vector<LineCase> cases = {
        {"CR LF lines", "a\r\nb\r\n", 512, false, {"a", "b"}},
        {"CR LF lines, skipping", "a\r\nb\r\n", 512, true, {"a", "b"}},
        {"empty line kept", "a\r\n\r\nb", 512, false, {"a", "", "b"}},
        {"empty line skipped", "a\r\n\r\nb", 512, true, {"a", "b"}},
        {"LF CR is two line ends", "a\n\rb", 512, false, {"a", "", "b"}},
        {"LF CR, skipping", "a\n\rb", 512, true, {"a", "b"}},
        {"LF lines", "a\nb\n", 512, false, {"a", "b"}},
        // A lone CR ends the line and nothing more: the next line keeps its first character.
        {"lone CR", "a\rbc", 512, false, {"a", "bc"}},
        {"lone CR, skipping", "a\rbc", 512, true, {"a", "bc"}},
        {"CR CR is two line ends", "a\r\rb", 512, false, {"a", "", "b"}},
        {"starts with CR LF", "\r\na", 512, false, {"", "a"}},
        {"starts with CR LF, skipping", "\r\na", 512, true, {"a"}},
        {"only line ends, skipping", "\r\n\r\n\n\r", 512, true, {}},
        {"empty file", "", 512, false, {}},
        {"no final line end", "last", 512, false, {"last"}},
        {"600-byte line in two pieces",
         Repeat('x', 600) + "\r\ny",
         512,
         false,
         {Repeat('x', 511), Repeat('x', 89), "y"}},
        {"600-byte line in two pieces, skipping",
         Repeat('x', 600) + "\r\ny",
         512,
         true,
         {Repeat('x', 511), Repeat('x', 89), "y"}},
        // A piece of 511 bytes that ends just before its line end.
        {"511-byte piece before its line end",
         Repeat('x', 511) + "\r\nz",
         512,
         false,
         {Repeat('x', 511), "", "z"}},
        {"511-byte piece before its line end, skipping",
         Repeat('x', 511) + "\r\nz",
         512,
         true,
         {Repeat('x', 511), "z"}},
        // The CR is the last byte of a full buffer, its LF the first of the next read.
        {"CR LF across the buffer's end",
         Repeat('x', 510) + "\r\nz",
         512,
         false,
         {Repeat('x', 510), "z"}},
        {"run of line ends across the buffer's end, skipping",
         Repeat('x', 509) + "\r\n\r\n\r\nz",
         512,
         true,
         {Repeat('x', 509), "z"}},
        // CR CR LF, what a text-mode stream writes for CR LF, is one line end; a line end
        // after it is an empty line.
        {"CR CR LF is one line end", "a\r\r\nb\r\r\n", 512, false, {"a", "b"}},
        {"CR CR LF, skipping", "a\r\r\nb\r\r\n", 512, true, {"a", "b"}},
        {"CR CR LF twice is an empty line", "a\r\r\n\r\r\nb", 512, false, {"a", "", "b"}},
        {"CR CR CR LF is a lone CR and a CR CR LF", "a\r\r\r\nb", 512, false, {"a", "", "b"}},
        {"CR CR LF after CR LF is an empty line", "a\r\n\r\r\nb", 512, false, {"a", "", "b"}},
        {"CR CR LF across the buffer's end",
         Repeat('x', 510) + "\r\r\nz",
         512,
         false,
         {Repeat('x', 510), "z"}},
        {"CR CR LF whose LF is past the buffer's end",
         Repeat('x', 509) + "\r\r\nz",
         512,
         false,
         {Repeat('x', 509), "z"}},
        // A lone CR at the buffer's end consumes nothing after it either.
        {"lone CR at the buffer's end",
         Repeat('x', 510) + "\rz\r",
         512,
         false,
         {Repeat('x', 510), "z"}},
        {"lone CR before CR at the file's end", "a\r\r", 512, false, {"a", ""}},
        {"small buffer", "abcdefg\nhi", 4, false, {"abc", "def", "g", "hi"}},
        // A zero byte shortens the text of its line but hides no line end.
        {"zero byte in a line", std::string("a\0b\nc", 5), 512, false, {"a", "c"}},
    };
    return cases;
}

TEST_F(SeqReadFileTest, LinesAndLineEnds) {
    for (const LineCase& test : LineCases()) {
        SCOPED_TRACE(test.label);
        SeqReadFile file(test.bufferSize, test.skipEmptyLines);
        file.Open(Write(test.contents).c_str());
        EXPECT_EQ(ReadAll(file), test.lines);
        EXPECT_EQ(file.GetLineCount(), test.lines.size());
        EXPECT_EQ(file.Tell(), test.contents.size());
        // The end stays the end.
        EXPECT_EQ(file.ReadLine(), nullptr);
        EXPECT_EQ(file.GetLineCount(), test.lines.size());
    }
}

// Skipped empty lines are not returned, but the next line says that one lay before it (a
// CR LF pair is one line end, also when a buffer boundary splits it).
TEST_F(SeqReadFileTest, EmptyLineBeforeMarksSkippedEmptyLines) {
    struct Case {
        const char* label;
        std::string contents;
        std::size_t bufferSize;
        std::vector<std::pair<std::string, bool>> lines;
    };
    const Case cases[] = {
        {"CR LF", "a\r\nb", 512, {{"a", false}, {"b", false}}},
        {"empty line", "a\r\n\r\nb", 512, {{"a", false}, {"b", true}}},
        {"file starts with CR LF", "\r\na", 512, {{"a", true}}},
        {"LF LF", "a\n\nb", 512, {{"a", false}, {"b", true}}},
        {"CR CR", "a\r\rb", 512, {{"a", false}, {"b", true}}},
        {"lone CR", "a\rb", 512, {{"a", false}, {"b", false}}},
        {"CR LF split by the buffer", "ab\r\nc", 3, {{"ab", false}, {"c", false}}},
        {"empty line split by the buffer", "ab\r\n\r\nc", 3, {{"ab", false}, {"c", true}}},
        {"piece ending just before its line end",
         Repeat('x', 511) + "\r\ny",
         512,
         {{Repeat('x', 511), false}, {"y", false}}},
        {"second piece of a long line",
         Repeat('x', 600),
         512,
         {{Repeat('x', 511), false}, {Repeat('x', 89), false}}},
    };
    for (const Case& c : cases) {
        SeqReadFile file(c.bufferSize, true);
        file.Open(Write(c.contents).c_str());
        std::vector<std::pair<std::string, bool>> lines;
        while (const char* line = file.ReadLine()) {
            lines.emplace_back(line, file.EmptyLineBefore());
        }
        EXPECT_EQ(lines, c.lines) << c.label;
    }
}

// Whatever the buffer size, and so wherever a chunk boundary splits a run of line ends, the
// same lines come back with the same empty-line marks (only a real empty line counts: CR LF,
// LF or CR after a line end; CR CR LF is one line end).
TEST_F(SeqReadFileTest, LineEndsSplitAtEveryBufferBoundary) {
    struct Case {
        const char* label;
        std::string contents;
        std::vector<std::pair<std::string, bool>> skipping;  // lines and EmptyLineBefore
        std::vector<std::string> keeping;                    // lines without skipping
    };
    const Case cases[] = {
        {"CR CR LF lines",
         "a\r\r\nb\r\r\nc",
         {{"a", false}, {"b", false}, {"c", false}},
         {"a", "b", "c"}},
        {"CR CR LF empty line", "a\r\r\n\r\r\nb", {{"a", false}, {"b", true}}, {"a", "", "b"}},
        {"CR LF then CR CR LF", "a\r\n\r\r\nb", {{"a", false}, {"b", true}}, {"a", "", "b"}},
        {"CR CR LF then LF", "a\r\r\n\nb", {{"a", false}, {"b", true}}, {"a", "", "b"}},
        {"CR CR LF then CR", "a\r\r\n\rb", {{"a", false}, {"b", true}}, {"a", "", "b"}},
        {"CR CR", "a\r\rb", {{"a", false}, {"b", true}}, {"a", "", "b"}},
        {"CR CR CR LF", "a\r\r\r\nb", {{"a", false}, {"b", true}}, {"a", "", "b"}},
        {"CR LF", "a\r\nb", {{"a", false}, {"b", false}}, {"a", "b"}},
        {"lone CR", "a\rb", {{"a", false}, {"b", false}}, {"a", "b"}},
        {"LF LF", "a\n\nb", {{"a", false}, {"b", true}}, {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        for (std::size_t size = 2; size <= 8; ++size) {
            SCOPED_TRACE(std::string(c.label) + ", buffer " + std::to_string(size));
            const std::string path = Write(c.contents);
            SeqReadFile skipping(size, true);
            skipping.Open(path.c_str());
            std::vector<std::pair<std::string, bool>> lines;
            while (const char* line = skipping.ReadLine()) {
                lines.emplace_back(line, skipping.EmptyLineBefore());
            }
            EXPECT_EQ(lines, c.skipping);
            if (size < 3) {
                // A chunk of one byte holds a line but not its end: without skipping, the end
                // then reads as an empty line of its own (like the 511-byte piece above).
                continue;
            }
            SeqReadFile keeping(size, false);
            keeping.Open(path.c_str());
            EXPECT_EQ(ReadAll(keeping), c.keeping);
        }
    }
}

TEST_F(SeqReadFileTest, LineIsInTheLineBuffer) {
    SeqReadFile file(512, true);
    file.Open(Write("first\r\nsecond").c_str());
    char* line = file.ReadLine();
    EXPECT_EQ(line, file.GetLineBuffer());
    EXPECT_STREQ(line, "first");
    EXPECT_EQ(file.Tell(), 7u);
}

TEST_F(SeqReadFileTest, ReleaseFreesTheBufferButKeepsTheFileOpen) {
    SeqReadFile file(512, true);
    file.Open(Write("one\r\ntwo\r\n").c_str());
    EXPECT_STREQ(file.ReadLine(), "one");
    file.Release();
    EXPECT_EQ(file.GetLineBuffer(), nullptr);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_STREQ(file.ReadLine(), "two");
    EXPECT_EQ(file.GetLineCount(), 2u);
}

TEST_F(SeqReadFileTest, OpenNeedsAnExistingFile) {
    SeqReadFile file(512, true);
    const std::string missing = folder_ + "/missing.rtu";
    try {
        file.Open(missing.c_str());
        FAIL() << "no exception";
    } catch (const mvb::FileException& error) {
        EXPECT_EQ(error.GetCode(), 1001);
        EXPECT_EQ(error.GetSystemError(), 0u);
        EXPECT_EQ(error.GetFileName(), missing);
    }
    // An empty path keeps the name set before.
    const std::string path = Write("x");
    file.SetName(path.c_str());
    file.Open("");
    EXPECT_STREQ(file.ReadLine(), "x");
}

TEST_F(SeqReadFileTest, OpenSharesReadingOnly) {
    const std::string path = Write("x");
    SeqReadFile first(512, true);
    first.Open(path.c_str());
    SeqReadFile second(512, true);
    EXPECT_NO_THROW(second.Open(path.c_str()));
    mvb::File writer(path.c_str());
    try {
        writer.Open(0x203);
        FAIL() << "no exception";
    } catch (const mvb::FileException& error) {
        EXPECT_EQ(error.GetCode(), 1022);
    }
}

TEST(SeqReadFile, BufferThatHoldsNoLineIsRefused) {
    for (const std::size_t size : {0u, 1u}) {
        SCOPED_TRACE(size);
        try {
            SeqReadFile file(size, true);
            FAIL() << "no exception";
        } catch (const mvb::Exception& error) {
            EXPECT_EQ(error.GetCode(), 1000);
        }
    }
}

}  // namespace
