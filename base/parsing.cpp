/*
 * Scans a zero-terminated text through one moving cursor, with two more pointers marking the
 * current token. Small operations test or pass single characters, MatchKeyword looks a word up in
 * a tab-separated list, and ReadString decodes a quoted or bare value. SetInput has to come first,
 * since it places the cursor and clears the marks; MatchKeyword and ReadString then set the token
 * start that GetToken and the error reports quote. ReadString calls BeginString, Escape and
 * EndString as hooks, whose bodies here let the built-in decoding go ahead. Errors leave as
 * exceptions.
 */
#include "base/parsing.h"

#include <cstring>

#include "base/system_info.h"

namespace mvb {

namespace {

// ASCII only: the scanned texts are in the ANSI code page, whose upper half has no letters
// of the keyword lists.
char ToLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Expects a character that has been through ToLower; an upper-case letter is not recognised.
bool IsWordChar(char lower, bool digits) {
    return (lower >= 'a' && lower <= 'z') || (digits && lower >= '0' && lower <= '9');
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsLineBreakChar(char c) {
    return c == '\r' || c == '\n';
}

// The other half of a two-character line end (CR LF or LF CR).
bool CompletesLineEnd(char first, char second) {
    return (first == '\r' && second == '\n') || (first == '\n' && second == '\r');
}

}  // namespace

// Line breaks count as blanks when the system information reports ANSI file APIs; otherwise only
// space and tab do.
Parsing::Parsing() : Parsing(SystemInfoImpl::GetInstance()->AreFileApisAnsi()) {}

Parsing::Parsing(bool lineBreaksAreBlanks) : lineBreaksAreBlanks_(lineBreaksAreBlanks) {}

Parsing::~Parsing() = default;

// Keeps the pointer without copying the text, so the caller's buffer must outlive the parsing.
// With the marks cleared, GetToken gives an empty string until a token is started.
void Parsing::SetInput(const char* text) {
    position_ = text;
    tokenStart_ = nullptr;
    tokenEnd_ = nullptr;
}

// Stays on the terminating zero, so repeated calls at the end of the text do no harm.
void Parsing::StepOn() {
    if (position_ != nullptr && *position_ != '\0') {
        ++position_;
    }
}

void Parsing::Advance(std::size_t count) {
    while (count-- > 0 && Current() != '\0') {
        ++position_;
    }
}

bool Parsing::IsBlankChar(char c) const {
    return c == ' ' || c == '\t' || (lineBreaksAreBlanks_ && IsLineBreakChar(c));
}

bool Parsing::IsBlank() const {
    return IsBlankChar(Current());
}

// Needs no end test, because the terminating zero is not a blank.
void Parsing::SkipBlanks() {
    while (IsBlank()) {
        ++position_;
    }
}

bool Parsing::AtEnd(std::uint32_t flags) {
    if ((flags & kSkipBlanks) != 0) {
        SkipBlanks();
    }
    return Current() == '\0';
}

char Parsing::Peek(std::uint32_t flags) {
    if ((flags & kSkipBlanks) != 0) {
        SkipBlanks();
    }
    return Current();
}

// Steps first and then looks, so the result is the character after the one passed; Peek looks
// without stepping.
char Parsing::Next(std::uint32_t flags) {
    StepOn();
    if ((flags & kSkipBlanks) != 0) {
        SkipBlanks();
    }
    return Current();
}

// On a mismatch the character stays unread, but blanks skipped before it remain skipped.
bool Parsing::Match(char c, std::uint32_t flags) {
    if ((flags & kSkipBlanks) != 0) {
        SkipBlanks();
    }
    const char current = Current();
    const bool equal = (flags & kNoCase) != 0 ? ToLower(current) == ToLower(c) : current == c;
    if (!equal) {
        return false;
    }
    StepOn();
    if ((flags & kSkipBlanks) != 0) {
        SkipBlanks();
    }
    return true;
}

// Returns the 1-based position of the keyword in the list, 0 when no word starts here, or -1 when
// the word matches nothing. Keywords must be in lower case, since only the text is folded. Without
// kWholeWord an abbreviation is enough: with "open\tclose", the word "CL" gives 2.
std::int32_t Parsing::MatchKeyword(const char* keywords, std::uint32_t flags) {
    if ((flags & kSkipBlanks) != 0) {
        SkipBlanks();
    }
    tokenStart_ = position_;
    const bool digits = (flags & kDigitWords) != 0;
    while (IsWordChar(ToLower(Current()), digits)) {
        ++position_;
    }
    if (position_ == tokenStart_) {
        return 0;
    }
    // The word is compared in full, so that a keyword of any length can be matched whole.
    const std::size_t wordLength = static_cast<std::size_t>(position_ - tokenStart_);
    std::int32_t result = -1;
    if (keywords != nullptr) {
        std::int32_t index = 1;
        const char* keyword = keywords;
        for (;;) {
            const char* keywordEnd = keyword;
            while (*keywordEnd != '\0' && *keywordEnd != '\t') {
                ++keywordEnd;
            }
            const std::size_t keywordLength = static_cast<std::size_t>(keywordEnd - keyword);
            bool prefix = keywordLength >= wordLength;
            for (std::size_t i = 0; prefix && i < wordLength; ++i) {
                prefix = keyword[i] == ToLower(tokenStart_[i]);
            }
            if (prefix) {
                if ((flags & kWholeWord) != 0) {
                    if (keywordLength == wordLength) {
                        result = index;
                        break;
                    }
                } else {
                    // A second keyword with the same beginning makes the word ambiguous, even if
                    // one of them matches exactly: "in" against "in\tinto" fails. With kWholeWord
                    // the exact match would be taken.
                    if (result > 0) {
                        Fail(2025, nullptr);
                    }
                    result = index;
                }
            }
            if (*keywordEnd == '\0') {
                break;
            }
            keyword = keywordEnd + 1;
            ++index;
        }
    }
    // An unknown word is given back to the input, so the caller can try another list; tokenStart_
    // still marks it for an error report.
    if (result < 0) {
        position_ = tokenStart_;
    }
    if ((flags & kSkipBlanks) != 0) {
        SkipBlanks();
    }
    return result;
}

void Parsing::FindTokenEnd(std::uint32_t flags) {
    switch (flags & kTokenMask) {
        case 0:
            tokenEnd_ = tokenStart_ != nullptr ? tokenStart_ + std::strlen(tokenStart_) : nullptr;
            break;
        case kTokenToPosition:
            tokenEnd_ = position_;
            break;
        default: {
            // Both remaining modes stop at a blank or the end of the text; the bounded one also
            // stops at the cursor if that comes first.
            const bool bounded = (flags & kTokenMask) == kTokenToBlankBeforePosition;
            const char* end = tokenStart_;
            while (end != nullptr && *end != '\0' && !IsBlankChar(*end) &&
                   !(bounded && end == position_)) {
                ++end;
            }
            tokenEnd_ = end;
            break;
        }
    }
}

// With flags 0 an end already set is reused, provided it does not lie before the start; otherwise
// the token runs to the next blank. Nonzero flags work the end out afresh.
StringBase<char> Parsing::GetToken(std::uint32_t flags) {
    if (tokenStart_ == nullptr) {
        return {};
    }
    if (flags != 0 || tokenEnd_ == nullptr || tokenEnd_ < tokenStart_) {
        FindTokenEnd(flags != 0 ? flags : kTokenToBlank);
    }
    if (tokenEnd_ == nullptr || tokenEnd_ < tokenStart_) {
        return {};
    }
    // Never beyond the terminating zero, wherever the end was set.
    std::size_t length = 0;
    while (tokenStart_ + length != tokenEnd_ && tokenStart_[length] != '\0') {
        ++length;
    }
    return StringBase<char>(tokenStart_, length);
}

void Parsing::Fail(std::int64_t code, const char* text) {
    const StringBase<char> token = GetToken(0);
    const StringBase<char> argument2(text);
    throw Exception(code, &token, &argument2, nullptr, nullptr);
}

bool Parsing::BeginString(StringState& /*state*/) {
    return true;
}

bool Parsing::EndString(StringState& /*state*/) {
    return true;
}

bool Parsing::Escape(StringState& /*state*/) {
    return false;
}

// Runs EndString before throwing, unless EndString itself reported the failure, so it is not
// called twice. Some failures come before BeginString, so an EndString must cope with a string
// that was never begun. The exception carries the text from tokenStart_ to its end.
void Parsing::FailString(StringState& state, std::int64_t code, bool fromEndString) {
    if (!fromEndString) {
        EndString(state);
    }
    const StringBase<char> rest(tokenStart_);
    throw Exception(code, &rest, nullptr, nullptr, nullptr);
}

void Parsing::AppendChar(StringState& state, char c) {
    if (static_cast<std::int64_t>(state.appendedCount) >=
        static_cast<std::int64_t>(state.maxLength)) {
        FailString(state, 2007, false);
    }
    state.output.push_back(c);
}

void Parsing::AppendLineBreak(StringState& state) {
    if ((state.flags & kRaw) != 0) {
        AppendChar(state, '\\');
        AppendChar(state, 'n');
    } else {
        AppendChar(state, '\r');
        AppendChar(state, '\n');
    }
}

void Parsing::DecodeEscape(StringState& state) {
    const char e = Current();
    char simple = 0;
    switch (e) {
        case 't':
            simple = 9;
            break;
        case 'v':
            simple = 11;
            break;
        case 'b':
            simple = 8;
            break;
        case 'r':
            simple = 13;
            break;
        case 'f':
            simple = 12;
            break;
        case 'a':
            simple = 7;
            break;
        case '\\':
            simple = 92;
            break;
        case '?':
            simple = 63;
            break;
        case '\'':
            simple = 39;
            break;
        case '"':
            simple = 34;
            break;
        case 'n':
            StepOn();
            AppendLineBreak(state);
            return;
        case 'x': {
            StepOn();
            unsigned value = 0;
            // Takes as many hex digits as follow and keeps the low 8 bits: \x141 goes 0x01, 0x14,
            // 0x41 and gives "A". With no digit after the x the value is 0.
            for (int digit = HexDigit(Current()); digit >= 0; digit = HexDigit(Current())) {
                value = (value * 16 + static_cast<unsigned>(digit)) & 0xFF;
                StepOn();
            }
            AppendChar(state, static_cast<char>(value));
            return;
        }
        default:
            if (e >= '0' && e <= '7') {
                unsigned value = 0;
                // At most three octal digits are read, so \1012 is "A" (octal 101 = 65) followed
                // by "2". A value above 255 loses its high bits: \777 is 511 and gives 255.
                for (int i = 0; i < 3 && Current() >= '0' && Current() <= '7'; ++i) {
                    value = value * 8 + static_cast<unsigned>(Current() - '0');
                    StepOn();
                }
                AppendChar(state, static_cast<char>(value & 0xFF));
            }
            // Any other character stays for the value; the backslash is dropped.
            return;
    }
    StepOn();
    AppendChar(state, simple);
}

void Parsing::ReadString(StringBase<char>& output, std::uint32_t flags, std::uint32_t maxLength,
                         std::uint64_t callerValue) {
    output.clear();
    StringState state{maxLength, 0, flags, callerValue, output, 0};
    const bool raw = (flags & kRaw) != 0;
    const bool lineBreaks = (flags & kLineBreaks) != 0;
    const bool blankEnds = (flags & kBlankEnds) != 0;

    if (IsBlank()) {
        tokenStart_ = position_;
        if ((flags & kSkipBlanks) != 0) {
            SkipBlanks();
        }
        // Where blanks end a value, a bare value cannot begin with one. The cursor returns to the
        // first blank so that the report starts there.
        if (Current() != '"' && blankEnds) {
            position_ = tokenStart_;
            FailString(state, 2024, false);
        }
    }
    tokenStart_ = position_;
    bool quoted = false;
    if (Current() == '"') {
        quoted = true;
        // An empty quoted string is a valid value, while an empty text fails below with 2024.
        StepOn();
    } else if (Current() == '\0') {
        FailString(state, 2024, false);
    } else if ((flags & kQuotedOnly) != 0) {
        FailString(state, 2023, false);
    }
    if (!BeginString(state)) {
        FailString(state, state.errorCode, false);
    }
    if (quoted && raw) {
        AppendChar(state, '"');
    }

    const auto finish = [&] {
        if (!EndString(state)) {
            FailString(state, state.errorCode, true);
        }
    };
    for (;;) {
        // A limit of 0 is no limit here: AppendChar refuses every character then.
        if (Current() == '\0' || (maxLength != 0 && output.size() >= maxLength)) {
            // At the limit a quoted value must close at once, while a bare one just stops. With a
            // limit of 3, "abc" in quotes is accepted and "abcd" in quotes fails, but a bare abcd
            // yields abc and leaves the cursor on d.
            if (quoted) {
                if (Current() == '"') {
                    StepOn();
                } else {
                    position_ = tokenStart_;
                    FailString(state, 2006, false);
                }
            }
            finish();
            return;
        }
        const char c = *position_++;
        if (c == '\\') {
            if (raw) {
                // Raw mode copies the backslash and its next character as a pair, so an escaped
                // quote does not end the string.
                AppendChar(state, '\\');
                if (Current() != '\0') {
                    AppendChar(state, Current());
                    StepOn();
                }
            } else if (!Escape(state)) {
                // Escape returning false with no error code means it declined the sequence, and
                // the built-in decoding takes over.
                if (state.errorCode != 0) {
                    FailString(state, state.errorCode, false);
                }
                DecodeEscape(state);
            }
            continue;
        }
        if (c == '"' && quoted) {
            // Another quoted part may follow, after blanks and (with kLineBreaks) line ends.
            bool joined = false;
            // Repeats because blanks and line ends can alternate. Blanks go first: if line breaks
            // count as blanks and kSkipBlanks is set, they are skipped here and add nothing to the
            // value.
            for (bool moved = true; moved;) {
                moved = false;
                if ((flags & kSkipBlanks) != 0 && IsBlank()) {
                    SkipBlanks();
                    moved = true;
                }
                while (lineBreaks && IsLineBreakChar(Current())) {
                    const char first = Current();
                    StepOn();
                    if (CompletesLineEnd(first, Current())) {
                        StepOn();
                    }
                    AppendLineBreak(state);
                    joined = true;
                    moved = true;
                }
            }
            // In raw mode parts separated only by blanks keep their own quotes, so "ab" "cd"
            // becomes "ab""cd". Parts joined over a line end lose the inner quotes and become the
            // single literal "ab\ncd".
            if (raw && !joined) {
                AppendChar(state, '"');
            }
            if (Current() != '"') {
                finish();
                return;
            }
            StepOn();
            if (raw && !joined) {
                AppendChar(state, '"');
            }
            continue;
        }
        // The blank is handed back for the caller to see. Only space and tab end a bare value
        // here; CR and LF go on to the tests below, even when IsBlankChar counts them as blanks.
        if ((c == ' ' || c == '\t') && !quoted && blankEnds) {
            --position_;
            finish();
            return;
        }
        // The cast matters where char is signed: characters from 128 up would otherwise be
        // negative and be refused as control characters. A literal tab inside quotes does fail; it
        // has to be written as \t.
        if (static_cast<unsigned char>(c) >= 32) {
            AppendChar(state, c);
            continue;
        }
        if (lineBreaks && IsLineBreakChar(c)) {
            AppendLineBreak(state);
            // CR LF and LF CR count as one line end, a lone CR or LF as one too, and two equal
            // characters as two.
            if (CompletesLineEnd(c, Current())) {
                StepOn();
            }
            continue;
        }
        FailString(state, 2006, false);
    }
}

}  // namespace mvb
