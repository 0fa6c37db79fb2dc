#include "runtime/sim/journal.h"

#include <cstdio>

namespace zyrt::sim::journal {
namespace {

bool ParseHex16(std::string_view text, uint64_t& value) {
    if (text.size() != 16)
        return false;
    value = 0;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            return false;
        value = value << 4 | digit;
    }
    return true;
}

bool ParseDecimal(std::string_view text, uint64_t& value) {
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0'))
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

struct Fields {
    uint64_t epoch = 0;
    uint64_t sequence = 0;
    uint64_t checksum = 0;
    std::string_view part;
};

// The fields of a line (without its line end), or the reason it is none.
const char* Split(std::string_view line, Fields& fields) {
    const size_t first = line.find(' ');
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    const size_t third = second == std::string_view::npos ? second : line.find(' ', second + 1);
    if (third == std::string_view::npos || !ParseHex16(line.substr(0, first), fields.epoch) ||
        !ParseDecimal(line.substr(first + 1, second - first - 1), fields.sequence) ||
        !ParseHex16(line.substr(second + 1, third - second - 1), fields.checksum))
        return "not a journal line (epoch, number, checksum and change expected)";
    fields.part = line.substr(third + 1);
    if (fields.checksum != LineChecksum(fields.epoch, fields.sequence, fields.part))
        return "its checksum does not match its text (the line was changed or damaged)";
    return nullptr;
}

std::string Where(uint64_t lineNumber) {
    return "line " + std::to_string(lineNumber) + ": ";
}

}  // namespace

uint64_t Fnv1a(uint64_t hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001B3ull;
    }
    return hash;
}

uint64_t LineChecksum(uint64_t epoch, uint64_t sequence, std::string_view part) {
    unsigned char bytes[16];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(epoch >> (8 * i));
        bytes[8 + i] = static_cast<unsigned char>(sequence >> (8 * i));
    }
    return Fnv1a(Fnv1a(kFnvStart, bytes, sizeof bytes), part.data(), part.size());
}

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

constexpr uint64_t Rotate(uint64_t value, int bits) {
    return value << bits | value >> (64 - bits);
}

// Little-endian loads, whatever the machine's order (compilers make them one load).
uint64_t Load64(const unsigned char* p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

uint64_t Load32(const unsigned char* p) {
    return uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24;
}

uint64_t Round(uint64_t accumulator, uint64_t lane) {
    return Rotate(accumulator + lane * kPrime2, 31) * kPrime1;
}

uint64_t Merge(uint64_t accumulator, uint64_t lane) {
    return (accumulator ^ Round(0, lane)) * kPrime1 + kPrime4;
}

}  // namespace

uint64_t Xxh64(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    const unsigned char* const end = p + size;
    uint64_t hash;
    if (size >= 32) {
        // Four lanes over 32-byte stripes, then merged.
        uint64_t v1 = kPrime1 + kPrime2, v2 = kPrime2, v3 = 0, v4 = 0 - kPrime1;
        for (; end - p >= 32; p += 32) {
            v1 = Round(v1, Load64(p));
            v2 = Round(v2, Load64(p + 8));
            v3 = Round(v3, Load64(p + 16));
            v4 = Round(v4, Load64(p + 24));
        }
        hash = Rotate(v1, 1) + Rotate(v2, 7) + Rotate(v3, 12) + Rotate(v4, 18);
        hash = Merge(Merge(Merge(Merge(hash, v1), v2), v3), v4);
    } else {
        hash = kPrime5;
    }
    hash += size;
    for (; end - p >= 8; p += 8)
        hash = Rotate(hash ^ Round(0, Load64(p)), 27) * kPrime1 + kPrime4;
    if (end - p >= 4) {
        hash = Rotate(hash ^ Load32(p) * kPrime1, 23) * kPrime2 + kPrime3;
        p += 4;
    }
    for (; p < end; ++p)
        hash = Rotate(hash ^ *p * kPrime5, 11) * kPrime1;
    // The final mix.
    hash = (hash ^ hash >> 33) * kPrime2;
    hash = (hash ^ hash >> 29) * kPrime3;
    return hash ^ hash >> 32;
}

uint64_t EpochOf(std::string_view fileText) {
    return Xxh64(fileText.data(), fileText.size());
}

uint64_t LegacyEpochOf(std::string_view fileText) {
    return Fnv1a(kFnvStart, fileText.data(), fileText.size());
}

std::string FormatLine(uint64_t epoch, uint64_t sequence, std::string_view part) {
    char head[64];
    std::snprintf(head, sizeof head, "%016llx %llu %016llx ",
                  static_cast<unsigned long long>(epoch), static_cast<unsigned long long>(sequence),
                  static_cast<unsigned long long>(LineChecksum(epoch, sequence, part)));
    std::string line(head);
    line.append(part);
    line.push_back('\n');
    return line;
}

Scan Read(std::string_view text, uint64_t offset, uint64_t epoch,
          const std::optional<Applied>& after) {
    Scan scan;
    scan.end = offset;
    uint64_t expected = after ? after->sequence : 1;
    bool seenOwn = false;
    uint64_t lineNumber = 0;
    size_t pos = 0;
    for (;;) {
        const size_t lineEnd = text.find('\n', pos);
        if (lineEnd == std::string_view::npos) {
            scan.tornBytes = text.size() - pos;
            return scan;
        }
        ++lineNumber;
        const auto fail = [&](const std::string& what) {
            scan.damage = Where(lineNumber) + what;
            return scan;
        };
        Fields line;
        if (const char* problem = Split(text.substr(pos, lineEnd - pos), line))
            return fail(problem);
        if (after && lineNumber == 1) {
            // The line applied last must still stand where it stood.
            if (line.epoch != epoch || line.sequence != after->sequence ||
                line.checksum != after->checksum)
                return fail(
                    "the line applied last is no longer there (the journal was cut or "
                    "written anew)");
            seenOwn = true;
            ++expected;
        } else if (line.epoch != epoch) {
            if (seenOwn)
                return fail(
                    "a line of another version of the state file among the lines of "
                    "this one");
            ++scan.staleLines;
        } else if (scan.staleLines != 0) {
            return fail("a line of this version of the state file after " +
                        std::to_string(scan.staleLines) + " lines of another version");
        } else if (line.sequence != expected) {
            return fail(line.sequence < expected
                            ? "change " + std::to_string(line.sequence) +
                                  " again (a duplicate): change " + std::to_string(expected) +
                                  " was expected"
                            : "change " + std::to_string(line.sequence) + " where change " +
                                  std::to_string(expected) + " was expected (a gap)");
        } else {
            seenOwn = true;
            Line applied;
            applied.sequence = line.sequence;
            applied.checksum = line.checksum;
            applied.part = line.part;
            applied.offset = offset + pos;
            applied.size = lineEnd + 1 - pos;
            scan.lines.push_back(applied);
            ++expected;
        }
        pos = lineEnd + 1;
        scan.end = offset + pos;
    }
}

}  // namespace zyrt::sim::journal
