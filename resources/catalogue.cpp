#include "catalogue.h"

#include <algorithm>
#include <iterator>

namespace mvr {

namespace {

// Sorted by identifier; constant-initialised, so usable before any static constructor runs.
constexpr CatalogueEntry kEntries[] = {
    {1001, "file %1 not found"},
    {1002, "folder not found: %1"},
    {1003, "file %1 cannot be opened"},
    {1004, "file %1 cannot be created"},
    {1005, "file %1 cannot be closed"},
    {1009, "cannot read from file %1"},
    {1010, "cannot write to file %1"},
    {1012, "too many opened files"},
    {1013, "access to %1 denied"},
    {1014, "no more RAM available"},
    {1015, "invalid drive: %1"},
    {1016, "bad file/folder: %1"},
    {1017, "disk %1 is write-protected"},
    {1018, "disk %1 cannot be selected"},
    {1019, "data on disk %1 cannot be sought"},
    {1020, "disk %1 has invalid format"},
    {1021, "invalid disk change in %1"},
    {1022, "file %1 is locked"},
    {1023, "file name too long: %1"},
    {1029, "file %1 already exists"},
    {1031, "file is corrupt%1"},
    {1035, "file has wrong CRC value%1"},
    {1036, "file is of wrong file type%1"},
    {1111, "protected extended-memory page read without its access value (firm code %1)"},
    {1114, "file has bad version %1"},
    {1152, "installed file is newer than install file"},
    {1200, "port not found%1"},
    {1201, "box runtime error %1"},
    {1202, "box runtime error %1"},
    {1204, "unknown box type"},
    {1208, "box runtime error 22%1"},
    {1210, "box runtime error 32%1"},
    {1212, "a box on the port did not answer (box runtime error 8)%1"},
    {1213, "box runtime error 17 on the subsystem%1"},
    {1229, "record cannot be written: %1"},
    {1230, "box runtime error 24%1"},
    {1231, "box runtime error 23%1"},
    {1233, "limit counter would become %1, outside 0 to 1048575"},
    {1236, "box runtime error 35%1"},
    {1306, "network server not found: %1"},
    {1307, "box runtime error 102 on the subsystem%1"},
    {1308, "network not ready"},
    {1310, "box runtime error 103 on the subsystem%1"},
    {1313, "Invalid date/time: %1"},
    {2006, "no end of string %1"},
    {2007, "string too long"},
    {2023, "bad specification: %1"},
    {2024, "missing specification"},
    {2025, "specification is ambiguous: %1"},
    {2205, "the update section needs programming counter %1, the box has %2"},
    {2206,
     "entry %1 does not hold what the update expects (check byte %2, entry data %3): the "
     "entry changed after the update was made, or the update was applied already"},
    {51200, "port"},
    {51201, "box"},
    {51202, "entry"},
    {55296, "Undocumented/internal (%1)"},
    {55297, "error"},
    {55298, "warning"},
    {55299, "fatal error"},
};

constexpr bool IsSorted() {
    for (std::size_t i = 1; i < std::size(kEntries); ++i) {
        if (kEntries[i - 1].identifier >= kEntries[i].identifier) {
            return false;
        }
    }
    return true;
}
static_assert(IsSorted(), "catalogue entries must be sorted by identifier");

// Texts for a code with a given argument 1: the runtime errors of this box runtime layer
// (runtime/runtime.h, the simulator's numbers) behind the engine codes that carry the runtime
// error in decimal. Sorted by code, then argument.
constexpr RefinedCatalogueEntry kRefined[] = {
    // The sentences that need other words when their argument is empty (other entries just
    // leave the argument's place out).
    {1233, "", "limit counter would go outside 0 to 1048575"},
    {2205, "", "the update section needs another programming counter than the box has"},
    {1201, "16",
     "box runtime error 16: the simulator's state file cannot be read, parsed or "
     "written (standard error names the file and the reason)"},
    {1201, "17", "box runtime error 17: the box has no free entry"},
    {1201, "18",
     "box runtime error 18: the entry cannot be programmed (number outside the "
     "box's entries, or a locked entry)"},
    {1201, "19", "box runtime error 19: the box refused the programming request"},
    {1201, "20", "box runtime error 20: out of memory"},
    {1202, "1", "box runtime error 1: invalid handle"},
    {1202, "4", "box runtime error 4: invalid parameter"},
    {1202, "6", "box runtime error 6: box not found on the port"},
    {1202, "7", "box runtime error 7: the box did not answer a read"},
    {1202, "8", "box runtime error 8: the box did not answer a read"},
    {1202, "9", "box runtime error 9: operation not supported by the box runtime"},
    {1202, "10", "box runtime error 10: entry not found"},
    {1202, "11", "box runtime error 11: unknown option"},
    {1202, "13", "box runtime error 13: access denied (wrong access value)"},
    {1202, "15", "box runtime error 15: no network licence server"},
};

}  // namespace

const char* FindRefinedCatalogueText(std::uint32_t identifier, std::string_view argument1) {
    for (const RefinedCatalogueEntry& entry : kRefined) {
        if (entry.identifier == identifier && argument1 == entry.argument1) {
            return entry.text;
        }
    }
    return nullptr;
}

const RefinedCatalogueEntry* RefinedCatalogueEntries(std::uint32_t& count) {
    count = static_cast<std::uint32_t>(std::size(kRefined));
    return kRefined;
}

const char* FindCatalogueText(std::uint32_t identifier) {
    const auto* end = std::end(kEntries);
    const auto* it = std::lower_bound(
        std::begin(kEntries), end, identifier,
        [](const CatalogueEntry& e, std::uint32_t id) { return e.identifier < id; });
    return it != end && it->identifier == identifier ? it->text : nullptr;
}

const CatalogueEntry* CatalogueEntries(std::uint32_t& count) {
    count = static_cast<std::uint32_t>(std::size(kEntries));
    return kEntries;
}

}  // namespace mvr
