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
    {1029, "file %1 already exists"},
    {1031, "file is corrupt%1"},
    {1035, "file has wrong CRC value%1"},
    {1036, "file is of wrong file type%1"},
    {1114, "file has bad version %1"},
    {1152, "installed file is newer than install file"},
    {1306, "network server not found: %1"},
    {1308, "network not ready"},
    {1313, "Invalid date/time: %1"},
    {2006, "no end of string %1"},
    {2007, "string too long"},
    {2023, "bad specification: %1"},
    {2024, "missing specification"},
    {2025, "specification is ambiguous: %1"},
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

}  // namespace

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
