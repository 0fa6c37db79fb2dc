#include "base/seq_read_file.h"

#include <string>

namespace mvb {

namespace {

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

}  // namespace

SeqReadFile::SeqReadFile(std::size_t bufferSize, bool skipEmptyLines)
    : bufferSize_(bufferSize), skipEmptyLines_(skipEmptyLines) {
    if (bufferSize < 2) {
        const std::string size = std::to_string(bufferSize);
        throw Exception(1000, "line buffer of %1 bytes cannot hold a line", size);
    }
    lineBuffer_ = std::make_unique<char[]>(bufferSize);
}

SeqReadFile::~SeqReadFile() = default;

void SeqReadFile::Release() {
    lineBuffer_.reset();
}

void SeqReadFile::Open(const char* path) {
    if (path != nullptr && *path != '\0') {
        SetName(path);
    }
    File::Open(kFileMustExist | kFileShareRead | kFileRead);
    lineEndsSinceText_ = 1;
    pendingCRs_ = 0;
    emptyLineBefore_ = false;
}

void SeqReadFile::CountLineEnd(char c) {
    if (c == '\n') {
        if (pendingCRs_ == 0) {
            ++lineEndsSinceText_;  // a line end of its own
        }
        // Else the LF closes the CR LF or CR CR LF counted at its first CR.
        pendingCRs_ = 0;
        return;
    }
    switch (pendingCRs_) {
        case 0:
            ++lineEndsSinceText_;  // begins a line end
            pendingCRs_ = 1;
            break;
        case 1:
            pendingCRs_ = 2;  // CR CR: one line end if an LF follows, else two
            break;
        default:
            // CR CR CR: the first CR was a line end alone, the second begins the next one.
            ++lineEndsSinceText_;
            break;
    }
}

void SeqReadFile::EndOfLineEnds() {
    if (pendingCRs_ == 2) {
        ++lineEndsSinceText_;  // CR CR without its LF: two line ends
    }
    pendingCRs_ = 0;
}

std::size_t SeqReadFile::LineEndLength(std::size_t at, std::size_t count) {
    if (lineBuffer_[at] == '\n') {
        return 1;
    }
    // The two characters after the CR, from the chunk or, past its end, from the file, which
    // stands at the chunk's end (the caller seeks afterwards).
    char next[2] = {'\0', '\0'};
    std::size_t known = 0;
    for (std::size_t i = at + 1; i < count && known < 2; ++i) {
        next[known++] = lineBuffer_[i];
    }
    if (known < 2) {
        Read(next + known, 2 - known, false);
    }
    if (next[0] == '\n') {
        return 2;  // CR LF
    }
    if (next[0] == '\r' && next[1] == '\n') {
        return 3;  // CR CR LF
    }
    return 1;  // a lone CR
}

char* SeqReadFile::ReadLine() {
    if (lineBuffer_ == nullptr) {
        lineBuffer_ = std::make_unique<char[]>(bufferSize_);
    }
    char* const buffer = lineBuffer_.get();
    for (;;) {
        const std::uint64_t start = File::Tell();
        const std::size_t count = Read(buffer, bufferSize_ - 1, false);
        buffer[count] = '\0';
        if (count == 0) {
            return nullptr;
        }
        // Searched over the bytes read, not the zero-terminated text, so that a zero byte
        // cannot hide a line end and swallow the lines after it.
        std::size_t cut = 0;
        while (cut < count && !IsLineEnd(buffer[cut])) {
            ++cut;
        }
        if (cut > 0) {
            EndOfLineEnds();
            emptyLineBefore_ = lineEndsSinceText_ >= 2;
            lineEndsSinceText_ = 0;
        }
        if (cut == count) {
            ++lineCount_;
            return buffer;  // the whole chunk is the line, or a piece of a longer one
        }
        std::size_t end = cut;
        if (skipEmptyLines_) {
            // A run that goes on beyond this chunk is skipped by the next call.
            while (end < count && IsLineEnd(buffer[end])) {
                CountLineEnd(buffer[end]);
                ++end;
            }
        } else {
            end += LineEndLength(cut, count);
        }
        Seek(start + end);
        buffer[cut] = '\0';
        if (skipEmptyLines_ && cut == 0) {
            continue;  // line ends before any text: not a line
        }
        ++lineCount_;
        return buffer;
    }
}

}  // namespace mvb
