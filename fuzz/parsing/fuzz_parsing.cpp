// Fuzz target: the tokenizer's string reader and scanners on arbitrary text.
//
// Input: two bytes of ReadString flags, one byte of maximum length, one byte choosing whether
// line breaks are blanks, then the text. The text is copied into a buffer that ends exactly at
// its terminating zero, so that any read past it is caught. The reader may raise
// mvb::Exception (2006, 2007, 2023 to 2025); anything else is a fault, and so is a value read
// with a maximum of 0, a position outside the text, or a scanner loop that stops advancing.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/exception.h"
#include "base/parsing.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    const std::uint32_t string_flags =
        static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8);
    const std::uint32_t max_length = data[2];
    const bool line_breaks_are_blanks = (data[3] & 1) != 0;
    const std::uint32_t scan_flags = (data[3] & 0x02 ? mvb::Parsing::kSkipBlanks : 0) |
                                     (data[3] & 0x04 ? mvb::Parsing::kDigitWords : 0) |
                                     (data[3] & 0x08 ? mvb::Parsing::kWholeWord : 0) |
                                     (data[3] & 0x10 ? mvb::Parsing::kNoCase : 0);
    const std::uint32_t token_flags = (static_cast<std::uint32_t>(data[3] >> 5) & 3) << 20;
    const std::size_t length = size - 4;
    auto text = std::make_unique<char[]>(length + 1);
    std::memcpy(text.get(), data + 4, length);
    text[length] = '\0';
    const char* const begin = text.get();
    const char* const end = begin + std::strlen(begin);  // the first zero ends the text

    mvb::Parsing parsing(line_breaks_are_blanks);
    parsing.SetInput(begin);
    auto inside = [&] {
        Check(parsing.GetPosition() >= begin && parsing.GetPosition() <= end,
              "position outside the text");
    };
    try {
        // As the control-file reader does: a keyword, "=", then a value.
        (void)parsing.MatchKeyword("guid\tspecification\tversion\tcontents", scan_flags);
        inside();
        (void)parsing.Match('=', scan_flags);
        inside();
        mvb::StringBase<char> value;
        parsing.ReadString(value, string_flags, max_length, 0);
        inside();
        // The maximum is kept for the hooks; the reader itself refuses only with a maximum of
        // 0 (the appended count never advances), and its output grows as it must.
        Check(max_length != 0 || value.empty(), "a value read with a maximum of 0");
        parsing.FindTokenEnd(token_flags);
        (void)parsing.GetToken(token_flags);
        inside();
    } catch (const mvb::Exception& error) {
        (void)error.what();
    }
    // Then the whole text once more, token by token, as a scanner loop would.
    parsing.SetInput(begin);
    try {
        for (std::size_t steps = 0; !parsing.AtEnd(mvb::Parsing::kSkipBlanks); ++steps) {
            Check(steps <= length, "the scanner does not advance");
            if (parsing.MatchKeyword("a\tab\tabc\tb", scan_flags | mvb::Parsing::kWholeWord) > 0) {
                continue;
            }
            mvb::StringBase<char> value;
            const char* before = parsing.GetPosition();
            parsing.ReadString(
                value, string_flags | mvb::Parsing::kSkipBlanks | mvb::Parsing::kBlankEnds, 255, 0);
            inside();
            if (parsing.GetPosition() == before) {
                parsing.Next(0);
            }
            inside();
        }
    } catch (const mvb::Exception& error) {
        (void)error.what();
    }
    return 0;
}
