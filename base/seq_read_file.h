#pragma once

// Reads a text file line by line through a line buffer of fixed size.
//
// A line ends at a carriage return or a line feed. Each ReadLine reads at most buffer size - 1
// bytes, returns the line in the buffer (zero-terminated, without its line end) and positions
// the file after the line end, so that a line longer than the buffer arrives in pieces.
//
// One line end is CR LF, CR CR LF (what a text-mode stream makes of a CR LF), a single LF or
// a single CR; a lone CR consumes nothing after it. Each further line end before the next
// text is an empty line. With skip empty lines set, the whole run of CR and LF characters
// that follows a line is consumed, so no empty line is ever returned; EmptyLineBefore tells
// where one was skipped.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/file.h"

namespace mvb {

class SeqReadFile : public File {
  public:
    // A buffer size below 2 holds no line and raises Exception 1000.
    SeqReadFile(std::size_t bufferSize, bool skipEmptyLines);
    ~SeqReadFile() override;

    // Frees the line buffer; the file stays open (ReadLine allocates the buffer again).
    void Release() override;

    // A non-empty `path` replaces the name; then opens the file for reading, others may read
    // too (the file must exist). It hides File::Open(mode), which derived classes reach as
    // File::Open.
    void Open(const char* path);
    // The next line, or null at the end of the file. The text stays valid until the next
    // ReadLine or Release. A zero byte in a line shortens the zero-terminated text; the line
    // structure is not affected.
    char* ReadLine();

    char* GetLineBuffer() const { return lineBuffer_.get(); }
    std::uint32_t GetLineCount() const { return lineCount_; }
    // With skip empty lines: true when at least one empty line lay between the line that
    // ReadLine returned last and the one before it (or the start of the file). Readers whose
    // records are separated by empty lines use it, since those lines are never returned.
    bool EmptyLineBefore() const { return emptyLineBefore_; }
    std::uint64_t Tell() { return File::Tell(); }

  private:
    std::unique_ptr<char[]> lineBuffer_;
    std::size_t bufferSize_;
    std::uint32_t lineCount_ = 0;
    bool skipEmptyLines_;
    // Line ends met since the last text (CR LF and CR CR LF counting once); the start of the
    // file counts as one, so that a line end there already makes an empty line.
    std::uint32_t lineEndsSinceText_ = 1;
    // Carriage returns at the end of the run so far that may still be part of one line end:
    // 1 after a CR that began a line end (CR LF may follow), 2 after CR CR (CR CR LF may
    // follow). A run may go on in the next chunk, so this outlives one ReadLine.
    std::uint8_t pendingCRs_ = 0;
    bool emptyLineBefore_ = false;

    // Counts one character of a run of line ends.
    void CountLineEnd(char c);
    // The run of line ends has ended (text follows): settles a pending CR CR.
    void EndOfLineEnds();
    // Length of the line end that starts with the CR or LF at buffer[at] of a chunk of
    // `count` bytes just read; looks past the chunk in the file where needed.
    std::size_t LineEndLength(std::size_t at, std::size_t count);
};

}  // namespace mvb
