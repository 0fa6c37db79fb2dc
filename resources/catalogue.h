#pragma once

#include <cstdint>

namespace mvr {

// The library's message catalogue (string table, language 1033): the text of entry
// `identifier`, or null when the catalogue holds none.
const char* FindCatalogueText(std::uint32_t identifier);

// One catalogue entry, for listing the whole table.
struct CatalogueEntry {
    std::uint32_t identifier;
    const char* text;
};

// All entries in ascending identifier order; `count` receives their number.
const CatalogueEntry* CatalogueEntries(std::uint32_t& count);

}  // namespace mvr
