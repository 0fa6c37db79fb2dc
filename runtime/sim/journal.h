#pragma once

// The change journal of a state file: its line format, the mark of the file version its lines
// belong to, and the reader that decides which lines apply (docs/simulator.md).
//
// A line is
//
//   <epoch> <n> <checksum> <part>\n
//
// <epoch> (16 lower-case hex digits) marks the version of the state file the line was written
// against: XXH64 (seed 0) over the file's bytes, so that only a change of its text makes
// another version (its mode, owner, links, times or attributes do not). Journals of earlier
// releases marked it with FNV-1a (64 bits) over the same bytes (LegacyEpochOf); their lines
// still apply to the text they were written against. <n> (decimal) counts
// the lines of that version from 1. <checksum> (16 hex digits) is FNV-1a (64 bits) over the
// epoch and <n> (8 bytes each, little-endian) and the part's text. <part> is one part of the
// state (a box, or a port's data) as one line of JSON.
//
// The reader checks every whole line before it uses it and never guesses: it hands back the
// lines that apply and, separately, what it refused and why. Only an unterminated last line
// (a writer that died while writing it, or one still writing) is passed over without
// complaint; every other line that does not follow the last one applied is damage.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zyrt::sim::journal {

// FNV-1a, 64 bits, continuing from hash.
inline constexpr uint64_t kFnvStart = 0xCBF29CE484222325ull;
uint64_t Fnv1a(uint64_t hash, const void* data, size_t size);

// XXH64 with seed 0, as its authors publish it: a non-cryptographic hash that reads 32 bytes a
// round (a few GB/s against FNV-1a's one byte a multiply). The epoch guards against accidental
// change (an edit, another file written in its place), not against a forged text.
uint64_t Xxh64(const void* data, size_t size);

// The epoch of a state file's text.
uint64_t EpochOf(std::string_view fileText);
// The epoch that earlier releases gave the same text (FNV-1a over its bytes).
uint64_t LegacyEpochOf(std::string_view fileText);

// The checksum of a line of that epoch, number and part.
uint64_t LineChecksum(uint64_t epoch, uint64_t sequence, std::string_view part);

// One journal line with its line end. REQUIRES: part holds no line end.
std::string FormatLine(uint64_t epoch, uint64_t sequence, std::string_view part);

// A whole line that applies: its number in its version, checksum, part, and its place in the
// journal.
struct Line {
    uint64_t sequence = 0;
    uint64_t checksum = 0;
    std::string_view part;
    uint64_t offset = 0;  // of its first byte in the journal
    uint64_t size = 0;    // with its line end
};

// What a reading of journal text found. Its lines' parts point into the text read.
struct Scan {
    std::vector<Line> lines;  // the lines that apply, in sequence
    uint64_t end = 0;         // the journal offset after the last whole line read
    uint64_t staleLines = 0;  // whole lines of another version, passed over
    uint64_t tornBytes = 0;   // bytes of an unterminated last line, passed over
    // Set when a whole line cannot follow: "line <L>: <what is wrong>" (L counts the
    // journal's lines from 1 when the text read starts at its beginning).
    std::optional<std::string> damage;
};

// Reads journal text for the version `epoch`.
//
// From the journal's beginning (`offset` 0, `after` nullopt): the lines of `epoch` numbered
// 1, 2, ... apply. A journal whose whole lines all belong to another version (the file was
// written back, replaced or edited since) applies none and is no damage. Damage: a line that
// is no journal line or fails its checksum, a number out of sequence (a gap or a duplicate),
// and lines of another version mixed with lines of this one.
//
// From a later place (`offset` > 0): `after` is the last line applied before it (sequence and
// checksum), and the text must start with that very line again, so that a journal cut and
// written anew is noticed; the lines after it continue its sequence. Any mismatch is damage
// here too, which the caller confirms by reading from the beginning.
struct Applied {
    uint64_t sequence = 0;
    uint64_t checksum = 0;
};
Scan Read(std::string_view text, uint64_t offset, uint64_t epoch,
          const std::optional<Applied>& after);

}  // namespace zyrt::sim::journal
