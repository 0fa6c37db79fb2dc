#pragma once

// A scanner over a zero-terminated 8-bit text held by the caller.
//
// Parsing keeps three positions into the text and never copies or owns it: it skips blanks,
// tests and consumes single characters, recognises keywords from a tab-separated list and
// reads string values, quoted or bare, with C-style backslash escapes. The text must stay
// alive and unchanged while positions point into it. No operation moves past the
// terminating zero.
//
// A blank is a space or a tab, and also a carriage return or line feed when the file
// functions take ANSI text (SystemInfoImpl::AreFileApisAnsi, the default).
//
// Errors are raised as Exception: 2006 "no end of string %1", 2007 "string too long",
// 2023 "bad specification: %1", 2024 "missing specification", 2025 "specification is
// ambiguous: %1".

#include <cstddef>
#include <cstdint>

#include "base/exception.h"
#include "base/string_base.h"

namespace mvb {

class Parsing {
  public:
    // Flags; each operation looks only at the bits it knows.
    enum Flags : std::uint32_t {
        // AtEnd, Peek, Next, Match, MatchKeyword, ReadString: skip blanks first (Next after
        // moving; Match and MatchKeyword also after a successful match; ReadString also
        // between joined quoted parts).
        kSkipBlanks = 0x1,
        kQuotedOnly = 0x20,           // ReadString: the value must be quoted
        kBlankEnds = 0x40,            // ReadString: a bare value ends at a space or tab
        kRaw = 0x80,                  // ReadString: keep quotes and escapes as written
        kLineBreaks = 0x100,          // ReadString: CR and LF may appear inside a value
        kDigitWords = 0x400,          // MatchKeyword: digits belong to words
        kWholeWord = 0x800,           // MatchKeyword: the word must equal a whole keyword
        kTokenToBlank = 0x100000,     // FindTokenEnd: up to the first blank or the end
        kTokenToPosition = 0x200000,  // FindTokenEnd: the current position
        kTokenToBlankBeforePosition = 0x300000,  // up to a blank, not beyond the position
        kTokenMask = 0x300000,
        kNoCase = 0x800000,  // Match: compare case-insensitively
    };

    // What the string reader passes to its hooks; they may change it.
    struct StringState {
        std::uint32_t maxLength;
        std::int32_t appendedCount;  // starts at 0; ReadString does not advance it
        std::uint32_t flags;
        std::uint64_t callerValue;
        StringBase<char>& output;
        std::int32_t errorCode;  // 0 for none
    };

    // Blanks follow SystemInfoImpl::AreFileApisAnsi.
    Parsing();
    // Line breaks are blanks when `lineBreaksAreBlanks`.
    explicit Parsing(bool lineBreaksAreBlanks);
    virtual ~Parsing();
    Parsing(const Parsing&) = default;
    Parsing& operator=(const Parsing&) = default;

    // Starts scanning `text` (zero-terminated; null is scanned as the empty text). Token
    // start and end are cleared, as they pointed into the previous text.
    void SetInput(const char* text);
    const char* GetPosition() const { return position_; }
    // Moves on `count` characters, stopping at the terminating zero.
    void Advance(std::size_t count);

    bool IsBlank() const;
    void SkipBlanks();
    bool AtEnd(std::uint32_t flags);
    char Peek(std::uint32_t flags);
    // Moves one character on (not past the end) and returns the new current character.
    char Next(std::uint32_t flags);
    // Consumes the current character when it equals `c`. The terminating zero matches 0 but
    // stays in place.
    bool Match(char c, std::uint32_t flags);
    // The 1-based index in the tab-separated, lower-case `keywords` of the word at the
    // position (letters, with kDigitWords also digits; lower-cased and compared in full, so a
    // longer word never matches a keyword of its first letters), 0 when no word stands there, -1
    // when it matches no keyword (nothing is consumed then). Without kWholeWord the word may be a
    // prefix of a keyword; a second keyword with that prefix raises 2025.
    std::int32_t MatchKeyword(const char* keywords, std::uint32_t flags);
    void FindTokenEnd(std::uint32_t flags);
    // The text from the token start to the token end (FindTokenEnd with `flags` first, or
    // with kTokenToBlank when flags are 0 and the token end is not set after the start).
    StringBase<char> GetToken(std::uint32_t flags);
    // Reads a value into `output` (replacing it), quoted or bare, at most `maxLength`
    // characters (0: no limit, but any character appended raises 2007).
    void ReadString(StringBase<char>& output, std::uint32_t flags, std::uint32_t maxLength,
                    std::uint64_t callerValue);
    // Raises Exception `code` with argument 1 the current token and argument 2 `text`.
    [[noreturn]] void Fail(std::int64_t code, const char* text);

  protected:
    // Hooks of ReadString. BeginString: a value starts; false fails with the state's error
    // code. EndString: a value is complete (or an error is about to be raised); false at the
    // normal end fails with the state's error code. Escape: a backslash outside raw mode,
    // the position on the character after it; true when the hook handled the escape (and
    // moved the position).
    virtual bool BeginString(StringState& state);
    virtual bool EndString(StringState& state);
    virtual bool Escape(StringState& state);

  private:
    char Current() const { return position_ != nullptr ? *position_ : '\0'; }
    bool IsBlankChar(char c) const;
    void StepOn();
    void AppendChar(StringState& state, char c);
    void AppendLineBreak(StringState& state);
    void DecodeEscape(StringState& state);
    [[noreturn]] void FailString(StringState& state, std::int64_t code, bool fromEndString);

    const char* tokenStart_ = nullptr;
    const char* tokenEnd_ = nullptr;
    const char* position_ = nullptr;
    bool lineBreaksAreBlanks_;
};

}  // namespace mvb
