#pragma once

// The console output stream buffer (an auto-init instance).
//
// Text written to a ConsoleStreamBuf goes to the text callback when one is set (collected
// into lines: the collected text is passed on when a write ends with a line feed or the
// collection exceeds 200 characters), otherwise to standard output when console output is
// enabled (the default), flushed after each write; and in every case to the log when one is
// set, flushed when 80 or more characters were written since its last flush or a write ends
// with a carriage return or a line feed.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <streambuf>
#include <string>

namespace mvb {

// Where a ConsoleStreamBuf copies its text (a log file).
class ConsoleLog {
  public:
    virtual ~ConsoleLog() = default;
    virtual void Write(const char* text, std::size_t length) = 0;
    virtual void Flush() = 0;
};

class File;

// A ConsoleLog that appends to an open File (not owned). A failing write or flush of the log
// is dropped: the console text is not lost because of its copy.
class FileConsoleLog : public ConsoleLog {
  public:
    explicit FileConsoleLog(File& file) : file_(file) {}
    void Write(const char* text, std::size_t length) override;
    void Flush() override;

  private:
    File& file_;
};

class ConsoleStreamBuf : public std::streambuf {
  public:
    using TextCallback = std::function<void(const std::string& line)>;

    ConsoleStreamBuf();
    ~ConsoleStreamBuf() override;
    ConsoleStreamBuf(const ConsoleStreamBuf&) = delete;
    ConsoleStreamBuf& operator=(const ConsoleStreamBuf&) = delete;

    // The instance created at attach (the first one constructed and not yet destroyed), or
    // null.
    static ConsoleStreamBuf* GetInstance();

    // An empty callback sends text to standard output again (what was collected and not yet
    // passed on is dropped).
    void SetTextCallback(TextCallback callback);
    void EnableConsole(bool enabled);
    // The log is not owned; null detaches it (after a final flush).
    void SetLog(ConsoleLog* log);

    // The output sink; standard output unless a test sets another stream.
    void SetOutput(std::FILE* output);

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

  private:
    void Emit(const char* text, std::size_t length);

    std::mutex lock_;
    TextCallback callback_;
    std::string line_;
    bool console_ = true;
    ConsoleLog* log_ = nullptr;
    std::size_t sinceFlush_ = 0;
    std::FILE* output_;
};

}  // namespace mvb
