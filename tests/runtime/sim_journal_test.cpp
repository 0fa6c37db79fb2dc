// The journal's reader on its own: which lines of a journal text apply, and what it refuses
// with which line and reason; the line format against a checksum computed here from its
// description (FNV-1a over the epoch and the number, 8 bytes each little-endian, and the part).

#include "runtime/sim/journal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zyrt::sim::journal {
namespace {

constexpr uint64_t kEpoch = 0x0123456789abcdefull;
constexpr uint64_t kOther = 0x1111111111111111ull;

std::string Line(uint64_t epoch, uint64_t sequence, const std::string& part) {
    return FormatLine(epoch, sequence, part);
}

TEST(Journal, ALineIsItsEpochNumberChecksumAndPart) {
    // FNV-1a of the 16 bytes and the part, written out here by hand.
    uint64_t hash = 0xCBF29CE484222325ull;
    const auto mix = [&](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001B3ull;
    };
    for (const uint64_t value : {kEpoch, uint64_t{7}})
        for (int i = 0; i < 8; ++i)
            mix(static_cast<unsigned char>(value >> (8 * i)));
    for (const char c : std::string("{\"x\":1}"))
        mix(static_cast<unsigned char>(c));
    char expected[80];
    std::snprintf(expected, sizeof expected, "0123456789abcdef 7 %016llx {\"x\":1}\n",
                  static_cast<unsigned long long>(hash));
    EXPECT_EQ(Line(kEpoch, 7, "{\"x\":1}"), expected);
    EXPECT_NE(EpochOf("{}\n"), EpochOf("{} \n"));
}

// The epoch is XXH64 (seed 0) of the file's text: the values its authors publish, through the
// short tail (under 8 bytes), the 8- and 4-byte steps and the 32-byte stripes; earlier
// releases' epoch is FNV-1a of the same text.
TEST(Journal, TheEpochIsXxh64OfTheTextAndTheEarlierOneFnv1a) {
    struct Case {
        const char* text;
        uint64_t xxh64;
    } cases[] = {
        {"", 0xEF46DB3751D8E999ull},
        {"a", 0xD24EC4F1A98C6E5Bull},
        {"abc", 0x44BC2CF5AD770999ull},
        {"Nobody inspects the spammish repetition", 0xFBCEA83C8A378BF1ull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EpochOf(c.text), c.xxh64) << c.text;
    EXPECT_EQ(LegacyEpochOf(""), 0xCBF29CE484222325ull);
    EXPECT_EQ(LegacyEpochOf("a"), 0xAF63DC4C8601EC8Cull);
    // Every length through a few stripes: one byte changed anywhere changes the epoch.
    std::string text(200, 'x');
    for (size_t size = 0; size < text.size(); ++size) {
        const std::string_view whole(text.data(), size);
        const uint64_t epoch = EpochOf(whole);
        EXPECT_NE(epoch, EpochOf(std::string_view(text.data(), size + 1))) << size;
        for (size_t at = 0; at < size; at += 7) {
            text[at] = 'y';
            EXPECT_NE(EpochOf(whole), epoch) << size << " " << at;
            text[at] = 'x';
        }
    }
}

// Read from the beginning: what applies, what is passed over, and the damage named.
TEST(Journal, TheReaderAppliesWholeLinesInSequenceAndNamesWhatItRefuses) {
    const std::string a = Line(kEpoch, 1, "a"), b = Line(kEpoch, 2, "b"), c = Line(kEpoch, 3, "c");
    std::string badChecksum = b;
    badChecksum[badChecksum.size() - 2] = 'x';
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> applied;
        uint64_t stale;
        uint64_t torn;
        std::string damage;  // "" none, else the start of its text
    } cases[] = {
        {"empty", "", {}, 0, 0, ""},
        {"three lines", a + b + c, {"a", "b", "c"}, 0, 0, ""},
        {"a torn last line", a + b + c.substr(0, 10), {"a", "b"}, 0, 10, ""},
        {"a last line without its line end",
         a + c.substr(0, c.size() - 1),
         {"a"},
         0,
         c.size() - 1,
         ""},
        {"only lines of another version",
         Line(kOther, 1, "a") + Line(kOther, 2, "b"),
         {},
         2,
         0,
         ""},
        {"a changed line in the middle",
         a + badChecksum + c,
         {"a"},
         0,
         0,
         "line 2: its checksum does not match"},
        {"a gap", a + c, {"a"}, 0, 0, "line 2: change 3 where change 2 was expected (a gap)"},
        {"a duplicate", a + b + b, {"a", "b"}, 0, 0, "line 3: change 2 again (a duplicate)"},
        {"not starting at 1", b + c, {}, 0, 0, "line 1: change 2 where change 1 was expected"},
        {"a stale line in front",
         Line(kOther, 1, "z") + a,
         {},
         1,
         0,
         "line 2: a line of this version of the state file after 1 lines of another version"},
        {"a stale line among them",
         a + Line(kOther, 2, "z") + c,
         {"a"},
         0,
         0,
         "line 2: a line of another version of the state file among the lines of this one"},
        {"no journal line", a + "hello\n" + b, {"a"}, 0, 0, "line 2: not a journal line"},
        {"a number with a leading zero",
         a + "0123456789abcdef 02 0000000000000000 b\n",
         {"a"},
         0,
         0,
         "line 2: not a journal line"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Scan scan = Read(k.text, 0, kEpoch, std::nullopt);
        std::vector<std::string> applied;
        for (const journal::Line& line : scan.lines)
            applied.emplace_back(line.part);
        EXPECT_EQ(applied, k.applied);
        EXPECT_EQ(scan.staleLines, k.stale);
        if (k.damage.empty()) {
            EXPECT_FALSE(scan.damage) << *scan.damage;
            EXPECT_EQ(scan.tornBytes, k.torn);
            EXPECT_EQ(scan.end, k.text.size() - k.torn) << "whole lines read";
        } else {
            ASSERT_TRUE(scan.damage);
            EXPECT_EQ(scan.damage->rfind(k.damage, 0), 0u) << *scan.damage;
        }
    }
}

// Read from a later place: the line applied last must stand there still, so that a journal cut
// and written anew (to the same length, too) is not read as a continuation.
TEST(Journal, ALaterReadStartsWithTheLineAppliedLast) {
    const std::string a = Line(kEpoch, 1, "a"), b = Line(kEpoch, 2, "b"), c = Line(kEpoch, 3, "c");
    const std::string text = a + b + c;
    const Scan first = Read(a + b, 0, kEpoch, std::nullopt);
    ASSERT_EQ(first.lines.size(), 2u);
    const journal::Line last = first.lines[1];
    const Applied after{last.sequence, last.checksum};
    EXPECT_EQ(last.offset, a.size());
    // (The scan's parts point into the text read, which must outlive it.)
    const std::string rest = text.substr(last.offset);
    const Scan more = Read(rest, last.offset, kEpoch, after);
    ASSERT_FALSE(more.damage) << *more.damage;
    ASSERT_EQ(more.lines.size(), 1u);
    EXPECT_EQ(more.lines[0].part, "c");
    EXPECT_EQ(more.lines[0].offset, a.size() + b.size());
    EXPECT_EQ(more.end, text.size());
    // Written anew: another line 2 of the same length stands where b stood.
    const std::string rewritten = a + Line(kEpoch, 2, "x") + Line(kEpoch, 3, "y");
    const std::string rewrittenRest = rewritten.substr(last.offset);
    const Scan other = Read(rewrittenRest, last.offset, kEpoch, after);
    ASSERT_TRUE(other.damage);
    EXPECT_NE(other.damage->find("the line applied last is no longer there"), std::string::npos);
    EXPECT_TRUE(other.lines.empty());
}

}  // namespace
}  // namespace zyrt::sim::journal
