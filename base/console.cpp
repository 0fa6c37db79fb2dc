/*
 * Passes text written to a std::streambuf on to a callback or a C stream, and alongside that to an
 * optional log. No put area is set up, so single characters arrive through overflow and blocks
 * through xsputn, and both end in Emit. Emit holds lock_ for the whole delivery and the setters
 * take the same lock, so no sink changes in the middle of a write.
 */
#include "base/console.h"

#include <cstdio>

#include "base/exception.h"
#include "base/file.h"

namespace mvb {

namespace {
constexpr std::size_t kLineLimit = 200;
constexpr std::size_t kLogFlushAfter = 80;
ConsoleStreamBuf* gInstance = nullptr;
}  // namespace

void FileConsoleLog::Write(const char* text, std::size_t length) {
    try {
        file_.Write(text, length);
    } catch (const Exception&) {
        // The log copy is best effort.
    }
}

void FileConsoleLog::Flush() {
    file_.Flush();
}

ConsoleStreamBuf::ConsoleStreamBuf() : output_(stdout) {
    // An instance constructed while another is registered stays unregistered, even after the first
    // one is destroyed.
    if (gInstance == nullptr) {
        gInstance = this;
    }
}

ConsoleStreamBuf* ConsoleStreamBuf::GetInstance() {
    return gInstance;
}

ConsoleStreamBuf::~ConsoleStreamBuf() {
    if (gInstance == this) {
        gInstance = nullptr;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (log_ != nullptr && sinceFlush_ != 0) {
        log_->Flush();
    }
}

void ConsoleStreamBuf::SetTextCallback(TextCallback callback) {
    std::lock_guard<std::mutex> guard(lock_);
    callback_ = std::move(callback);
    line_.clear();
}

void ConsoleStreamBuf::EnableConsole(bool enabled) {
    std::lock_guard<std::mutex> guard(lock_);
    console_ = enabled;
}

void ConsoleStreamBuf::SetLog(ConsoleLog* log) {
    std::lock_guard<std::mutex> guard(lock_);
    // The outgoing log receives its pending flush here, so it must still be alive when it is
    // replaced or detached.
    if (log_ != nullptr && sinceFlush_ != 0) {
        log_->Flush();
    }
    log_ = log;
    sinceFlush_ = 0;
}

void ConsoleStreamBuf::SetOutput(std::FILE* output) {
    std::lock_guard<std::mutex> guard(lock_);
    output_ = output != nullptr ? output : stdout;
}

ConsoleStreamBuf::int_type ConsoleStreamBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char character = traits_type::to_char_type(c);
    Emit(&character, 1);
    return c;
}

std::streamsize ConsoleStreamBuf::xsputn(const char* text, std::streamsize count) {
    if (count > 0) {
        Emit(text, static_cast<std::size_t>(count));
    }
    return count > 0 ? count : 0;
}

void ConsoleStreamBuf::Emit(const char* text, std::size_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    // Needs length of at least 1: overflow passes one character and xsputn filters out counts of
    // zero or less.
    const char last = text[length - 1];
    if (callback_) {
        line_.append(text, length);
        if (last == '\n' || line_.size() > kLineLimit) {
            // line_ is emptied before the call, so the next line starts fresh even if the callback
            // throws. lock_ is held meanwhile, so the callback must not write to this buffer or
            // call its setters.
            std::string line;
            line.swap(line_);
            callback_(line);
        }
    } else if (console_) {
        if (length == 1) {
            std::fputc(text[0], output_);
        } else {
            std::fwrite(text, 1, length, output_);
        }
        std::fflush(output_);
    }
    if (log_ != nullptr) {
        log_->Write(text, length);
        sinceFlush_ += length;
        if (sinceFlush_ >= kLogFlushAfter || last == '\r' || last == '\n') {
            log_->Flush();
            sinceFlush_ = 0;
        }
    }
}

}  // namespace mvb
