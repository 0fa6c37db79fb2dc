#pragma once

#include <cstdint>
#include <string_view>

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

// A text that replaces entry `identifier` when the message's argument 1 equals `argument1`
// (e.g. an engine code whose argument 1 is a runtime error number: the number's meaning).
struct RefinedCatalogueEntry {
    std::uint32_t identifier;
    const char* argument1;
    const char* text;
};

// The refined text of entry `identifier` for argument 1 `argument1`, or null when none.
const char* FindRefinedCatalogueText(std::uint32_t identifier, std::string_view argument1);

// All refined entries; `count` receives their number.
const RefinedCatalogueEntry* RefinedCatalogueEntries(std::uint32_t& count);

}  // namespace mvr
