// Arbitrary input through the text operations that meet outside data (Java strings, file
// names, catalogue formats): nothing reads or writes outside its buffers (run under the
// sanitizer build) and the results keep their invariants.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/exception.h"
#include "base/string_base.h"

namespace {

// Draws a length from 0 to maxLength inclusive, so empty text occurs too. The alphabet must not be
// empty, since size() - 1 would wrap round. A character listed more than once is picked more
// often. The engine is passed by reference and advances, so successive calls give different text.
std::string RandomText(std::mt19937& random, const std::string& alphabet, std::size_t maxLength) {
    std::uniform_int_distribution<std::size_t> length(0, maxLength);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text(length(random), '\0');
    for (char& c : text) {
        c = alphabet[pick(random)];
    }
    return text;
}

TEST(Robustness, Utf8ConversionGivesWellFormedText) {
    std::mt19937 random(12345);
    std::string bytes;
    // Zero is left out, so no input holds an embedded terminator.
    for (int c = 1; c < 256; ++c) {
        bytes.push_back(static_cast<char>(c));
    }
    auto* toWide = mvb::Utf8Conversion<mvb::Utf8, mvb::StringBase<wchar_t>>::GetInstance();
    auto* toAnsi = mvb::Utf8Conversion<mvb::Utf8, mvb::StringBase<char>>::GetInstance();
    for (int round = 0; round < 3000; ++round) {
        const std::string input = RandomText(random, bytes, 40);
        mvb::StringBase<wchar_t> wide;
        const std::size_t count = toWide->Convert(mvb::Utf8(input), wide);
        ASSERT_EQ(count, wide.size());
        // Malformed bytes may not vanish altogether: a non-empty input has to give at least one
        // unit.
        ASSERT_EQ(count == 0, input.empty());
        // Surrogates only in well-formed pairs.
        for (std::size_t i = 0; i < wide.size(); ++i) {
            // Where wchar_t has 32 bits a unit could exceed UTF-16 range; the unsigned cast also
            // turns a negative value into a large one that fails the next check.
            const auto unit = static_cast<std::uint32_t>(wide[i]);
            ASSERT_LE(unit, 0xFFFFu);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                ASSERT_LT(i + 1, wide.size());
                ASSERT_GE(static_cast<std::uint32_t>(wide[i + 1]), 0xDC00u);
                ASSERT_LE(static_cast<std::uint32_t>(wide[i + 1]), 0xDFFFu);
                // Steps over the low half just checked. For D83D DE00 the loop would otherwise
                // meet DE00 alone and reject it as unpaired.
                ++i;
            } else {
                ASSERT_FALSE(unit >= 0xDC00 && unit <= 0xDFFF);
            }
        }
        mvb::StringBase<char> ansi;
        toAnsi->Convert(mvb::Utf8(input), ansi);
#if defined(_WIN32)
        // A single-byte ANSI code page (1252 and its kin): one byte per UTF-16 unit.
        ASSERT_EQ(ansi.size(), wide.size());
#else
        // The ANSI (UTF-8) result is well-formed: converting it again changes nothing.
        mvb::StringBase<char> again;
        toAnsi->Convert(mvb::Utf8(ansi), again);
        ASSERT_EQ(again, ansi);
#endif
    }
}

TEST(Robustness, FormatNeverGrowsWithoutArguments) {
    std::mt19937 random(777);
    for (int round = 0; round < 5000; ++round) {
        // The percent sign stands three times among 15 characters, so about one in five is a
        // percent sign and many land before a digit.
        const std::string format = RandomText(random, "%%%0123456789ab", 30);
        mvb::StringBase<char> result;
        mvb::Format(result, format.c_str());
        ASSERT_LE(result.size(), format.size()) << format;
        mvb::Format(result, format.c_str(), "<1>", "<2>", "<3>", "<4>", "<5>", "<6>", "<7>", "<8>",
                    "<9>");
        // Two characters such as %1 may give way to a three-character argument, which is growth by
        // half. A format of 4 characters may thus yield up to 4 * 3 / 2 + 1 = 7.
        ASSERT_LE(result.size(), format.size() * 3 / 2 + 1) << format;
    }
}

TEST(Robustness, DisplayFormOfArbitraryPaths) {
    // Holds the current folder in a string, so the path code can switch folders without moving the
    // test process itself.
    class Folders : public mvb::CurrentFolderAccess {
      public:
        mvb::StringBase<char> GetCurrentFolder() override { return current; }
        bool SetCurrentFolder(const char* folder) override {
            current = folder;
            return true;
        }
        mvb::StringBase<char> current;
    } folders;
    std::mt19937 random(4242);
    for (int round = 0; round < 5000; ++round) {
        const std::string start = RandomText(random, "Cc:\\/ a.", 8);
        const mvb::FileString path(RandomText(random, "Cc:D\\/ a.", 24).c_str());
        // The periods 4 and 7 share no factor, so every 28 rounds cover each pairing of flags 0 to
        // 3 with lengths 0 to 6.
        const unsigned flags = static_cast<unsigned>(round % 4);
        const std::size_t maxLength = static_cast<std::size_t>(round % 7);
        folders.current = start;
        const mvb::StringBase<char> shown = path.GetDisplayName(maxLength, flags, folders);
        ASSERT_EQ(folders.current, start);  // restored
        if (path.empty()) {
            ASSERT_EQ(shown, (flags & 1) != 0 ? "<none>" : "");
        } else if ((flags & 2) != 0 || path.find(' ') == std::string::npos) {
            ASSERT_LE(shown.size(), path.size() + 4) << path;  // at most the "\..." marker
        } else {
            // With flag 2 clear and a space in the path, the shown form has to be quoted at both
            // ends.
            ASSERT_EQ(shown.front(), '"');
            ASSERT_EQ(shown.back(), '"');
        }
    }
}

}  // namespace
