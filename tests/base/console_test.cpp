/*
 * Drives a ConsoleStreamBuf through a std::ostream and checks where the text arrives: console, log
 * or callback. A temporary file takes the console's place, and a recording log shows when the
 * buffer flushes. While a callback is set, text goes to it and not to the console; switching the
 * console off still leaves the log supplied.
 */
#include "base/console.h"

#include <gtest/gtest.h>

#include "base/file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

class RecordingLog : public mvb::ConsoleLog {
  public:
    void Write(const char* text, std::size_t length) override { pending.append(text, length); }
    void Flush() override {
        flushed.push_back(pending);
        pending.clear();
    }
    std::string pending;
    std::vector<std::string> flushed;
};

// Flushing first makes buffered output readable. Reading runs to end of file, so a test may write
// to the same stream afterwards and call this again.
std::string ReadAll(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
    }
    return text;
}

TEST(ConsoleStreamBuf, ConsoleOutputAndLog) {
    mvb::ConsoleStreamBuf buffer;
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    buffer.SetOutput(sink);
    RecordingLog log;
    buffer.SetLog(&log);
    std::ostream out(&buffer);
    out << 'x' << "abc" << std::flush;
    EXPECT_TRUE(log.flushed.empty());  // fewer than 80 characters, no line end
    out << "line\n";
    ASSERT_EQ(log.flushed.size(), 1u);
    EXPECT_EQ(log.flushed[0], "xabcline\n");
    // The count restarts after a flush: these 80 characters reach the limit without a line end.
    out << std::string(80, 'y');
    ASSERT_EQ(log.flushed.size(), 2u);
    out << "cr\r";
    ASSERT_EQ(log.flushed.size(), 3u);
    buffer.EnableConsole(false);
    out << "hidden\n";
    EXPECT_EQ(log.flushed.back(), "hidden\n");
    EXPECT_EQ(ReadAll(sink), "xabcline\n" + std::string(80, 'y') + "cr\r");
    // log is declared after buffer and so destroyed before it; detaching keeps the buffer from
    // holding a dangling pointer.
    buffer.SetLog(nullptr);
    std::fclose(sink);
}

TEST(ConsoleStreamBuf, CallbackCollectsLines) {
    mvb::ConsoleStreamBuf buffer;
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    buffer.SetOutput(sink);
    std::vector<std::string> lines;
    buffer.SetTextCallback([&lines](const std::string& line) { lines.push_back(line); });
    std::ostream out(&buffer);
    // A line may span several insertions. "a\nb" stays collected, since its line end is not the
    // last character.
    out << "part "
        << "one\n"
        << "a\nb";
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "part one\n");
    out << std::string(200, 'z');  // the collection now exceeds 200 characters
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "a\nb" + std::string(200, 'z'));
    EXPECT_EQ(ReadAll(sink), "");  // nothing went to the console
    buffer.SetTextCallback(nullptr);
    out << "back\n";
    EXPECT_EQ(ReadAll(sink), "back\n");
    std::fclose(sink);
}

TEST(ConsoleStreamBuf, LogIntoAFile) {
    const std::string path = std::string(MAVUKEY_TEST_TMP) + "/console_log.txt";
    std::filesystem::create_directories(MAVUKEY_TEST_TMP);
    // Text left by an earlier run must not affect the comparison.
    std::filesystem::remove(path);
    {
        mvb::File file(path.c_str());
        file.Open(mvb::kFileWrite);
        mvb::FileConsoleLog log(file);
        mvb::ConsoleStreamBuf buffer;
        buffer.EnableConsole(false);
        buffer.SetLog(&log);
        std::ostream out(&buffer);
        out << "first line\n"
            << "second";
        // "second" has no line end, so it may still be pending; the log is detached while the file
        // is open.
        buffer.SetLog(nullptr);
        file.Close();
    }
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "first line\nsecond");
    // A log whose file is not open loses its copy and nothing else.
    mvb::File closed((std::string(MAVUKEY_TEST_TMP) + "/missing/never-opened").c_str());
    mvb::FileConsoleLog broken(closed);
    mvb::ConsoleStreamBuf buffer;
    buffer.EnableConsole(false);
    buffer.SetLog(&broken);
    std::ostream out(&buffer);
    out << "dropped\n";
    EXPECT_TRUE(out.good());
}

TEST(ConsoleStreamBuf, AttachCreatedTheInstance) {
    EXPECT_NE(mvb::ConsoleStreamBuf::GetInstance(), nullptr);
}

}  // namespace
