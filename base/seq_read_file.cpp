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
    lastWasCR_ = false;
    emptyLineBefore_ = false;
}

void SeqReadFile::CountLineEnd(char c) {
    if (c == '\n' && lastWasCR_) {
        lastWasCR_ = false;  // the LF of a CR LF pair
        return;
    }
    ++lineEndsSinceText_;
    lastWasCR_ = c == '\r';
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
            emptyLineBefore_ = lineEndsSinceText_ >= 2;
            lineEndsSinceText_ = 0;
            lastWasCR_ = false;
        }
        if (cut == count) {
            ++lineCount_;
            return buffer;  // the whole chunk is the line, or a piece of a longer one
        }
        std::size_t end = cut + 1;
        if (skipEmptyLines_) {
            // A run that goes on beyond this chunk is skipped by the next call.
            CountLineEnd(buffer[cut]);
            while (end < count && IsLineEnd(buffer[end])) {
                CountLineEnd(buffer[end]);
                ++end;
            }
        } else if (buffer[cut] == '\r') {
            // CR LF is one line end; a lone CR is one too and keeps the character after it.
            char next = '\0';
            if (end < count) {
                next = buffer[end];
            } else {
                Read(&next, 1, false);
            }
            if (next == '\n') {
                ++end;
            }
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
