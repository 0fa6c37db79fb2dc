#pragma once

// Exceptions of the base library and the engine, the message catalogue access and the
// placeholder formatter.
//
// An Exception carries a numeric code, up to three argument texts and a location text. Its
// message is composed on demand:
//   <source>[, <location>]: <severity>[ <module code><code>] - <text>.
// where the source is the name of the registered StartUp, the severity comes from the code
// (below 2000 "fatal error", below 4000 "error", else "warning"), and the text is the
// catalogue entry of the code filled by Format. Codes 1000, 2000 and 4000 carry a free text
// (argument 1 is the format, arguments 2 and 3 fill "%1" and "%2") and no code part; codes
// without a catalogue entry are shown through entry 55296 with the code and the non-empty
// arguments.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>

#include "base/string_base.h"

namespace mvb {

// Catalogue identifiers the composition itself uses.
enum : std::uint32_t {
    kTextUndocumented = 55296,  // "Undocumented/internal (%1)"
    kTextError = 55297,         // "error"
    kTextWarning = 55298,       // "warning"
    kTextFatalError = 55299,    // "fatal error"
    kTextPortLabel = 51200,     // "port"
    kTextBoxLabel = 51201,      // "box"
    kTextEntryLabel = 51202,    // "entry"
};

// The free-text codes: argument 1 is the format of the message.
constexpr bool IsFreeTextCode(std::int64_t code) {
    return code == 1000 || code == 2000 || code == 4000;
}

class Exception : public std::exception {
  public:
    // Code 0, empty arguments, the calling thread's current location text.
    Exception();
    // Null pointers count as empty texts. A non-empty location is pushed as a chained entry
    // on the thread's location stack while the location text is taken, so the exception's
    // location continues any location the thread has set with ErrorLocation.
    Exception(std::int64_t code, const StringBase<char>* argument1,
              const StringBase<char>* argument2, const StringBase<char>* argument3,
              const StringBase<char>* location);
    // The same from plain texts.
    explicit Exception(std::int64_t code, std::string_view argument1 = {},
                       std::string_view argument2 = {}, std::string_view argument3 = {},
                       std::string_view location = {});
    // Copies code, arguments and location; the copy composes its own message.
    Exception(const Exception& other);
    Exception& operator=(const Exception& other);
    ~Exception() override;

    // The composed message (GetText).
    const char* what() const noexcept override;
    // Composes the message anew and returns it; valid until the next composition or the
    // destruction of the exception.
    virtual const char* GetText() const;

    std::int64_t GetCode() const { return code_; }
    StringBase<char> GetLocation() const { return location_; }
    // Argument 1, 2 or 3; any other index gives the empty text.
    const StringBase<char>& GetArgument(int index) const;

    void SetCode(std::int64_t code) { code_ = code; }
    // Sets argument 1, 2 or 3; any other index is ignored.
    void SetArgument(int index, std::string_view text);
    void SetLocation(std::string_view location) {
        location_.Assign(location.data(), location.size());
    }

  protected:
    // Composes the message with the given arguments in place of the exception's own (the
    // code and location are the exception's), stores it and returns it.
    const char* Compose(const StringBase<char>& argument1, const StringBase<char>& argument2,
                        const StringBase<char>& argument3) const;

  private:
    std::int64_t code_ = 0;
    StringBase<char> argument1_;
    StringBase<char> argument2_;
    StringBase<char> argument3_;
    StringBase<char> location_;
    mutable std::unique_ptr<StringBase<char>> message_;
};

// A file error: the message shows the file's display form (relative to the current folder
// of its drive, "<none>" for an empty name, quoted when it holds a blank) as "%1" and the
// exception's arguments 1 and 2 as "%2" and "%3".
class FileException : public Exception {
  public:
    FileException(const Exception& error, const FileString& fileName, std::uint64_t systemError);
    explicit FileException(std::int64_t code, const FileString& fileName,
                           std::uint64_t systemError = 0, std::string_view argument1 = {},
                           std::string_view argument2 = {}, std::string_view location = {});
    FileException(const FileException& other) = default;
    FileException& operator=(const FileException& other) = default;
    ~FileException() override;

    const char* GetText() const override;

    const FileString& GetFileName() const { return fileName_; }
    // The operating system's error number (Windows numbering), 0 when none.
    std::uint64_t GetSystemError() const { return systemError_; }

  private:
    FileString fileName_;
    std::uint64_t systemError_ = 0;
};

// Replaces the placeholders of `format` into `result`: "%1" to "%9" by the arguments (null
// or not given: empty), "%%" by "%". Only one digit is read ("%12" is argument 1 then "2");
// "%0", a percent sign before any other character and a final percent sign stay as written.
void Format(StringBase<char>& result, const char* format, const char* argument1 = nullptr,
            const char* argument2 = nullptr, const char* argument3 = nullptr,
            const char* argument4 = nullptr, const char* argument5 = nullptr,
            const char* argument6 = nullptr, const char* argument7 = nullptr,
            const char* argument8 = nullptr, const char* argument9 = nullptr);

// Fetches catalogue entry `identifier` (at most 511 characters). Returns false and empties
// `result` when the catalogue has no such entry.
bool LoadText(StringBase<char>& result, std::uint32_t identifier);

// The name messages start with: the registered StartUp's name, else the host executable's
// file name without folder and extension, else "<unknown>".
StringBase<char> GetSourceName();

// The calling thread's current location text: the top entry of its location stack, preceded
// by the entries below it as long as each entry used is chained ("lower, top").
StringBase<char> GetLocationText();

// Pushes one entry on the calling thread's location stack for its scope. A chained entry
// continues the entry below it in the location text.
class ErrorLocation {
  public:
    ErrorLocation(std::string_view text, bool chain);
    ~ErrorLocation();
    ErrorLocation(const ErrorLocation&) = delete;
    ErrorLocation& operator=(const ErrorLocation&) = delete;

  private:
    bool pushed_ = false;
};

// How many threads have a location stack now. A thread gets one when it first sets a location
// (or asks for its text) and loses it when it ends (freed by the next location call or count of
// any thread), so a process whose threads come and go keeps only the stacks of its live
// threads.
std::size_t LocationStackCount();

// The auto-init type that owns the process-wide map of location stacks (created on first use
// when needed earlier, destroyed with all its stacks by Teardown).
class ErrorLocationInit {
  public:
    ErrorLocationInit();
    ~ErrorLocationInit();
    ErrorLocationInit(const ErrorLocationInit&) = delete;
    ErrorLocationInit& operator=(const ErrorLocationInit&) = delete;
};

// The exception being handled, as a boundary that turns exceptions into error codes sees it
// (the bridge's natives, the runtime binding's operations, the extension's operations): each
// maps these kinds to its own codes, so that a fault of the program is never reported as
// missing memory. Call only inside a catch block.
struct CaughtFailure {
    enum class Kind {
        kNoMemory,  // std::bad_alloc
        kLibrary,   // an Exception of this library, with its code
        kOther,     // any other exception: a fault, not a condition of the request
    };
    Kind kind = Kind::kOther;
    std::int64_t code = 0;       // kLibrary: the exception's code
    const char* what = nullptr;  // a std::exception's text (valid inside the catch block)
};
CaughtFailure ClassifyCaught() noexcept;

}  // namespace mvb
