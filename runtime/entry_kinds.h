#pragma once

// The kinds of a box entry (bits 8 to 11 of ZYBBOXENTRY::flCtrl, runtime/records.h) and their
// names: the name in the JSON forms of the mavukey tool and the name that listings show (the
// tool's box listing, the simulator's report, the engine's change lines). Kept with the
// records, below the engine and the simulator, so that every layer names the kinds alike.

#include <cstdint>
#include <string>

namespace zyrt {

struct EntryKind {
    uint32_t kind;            // flCtrl & 0xF00
    const char* jsonName;     // the name in JSON forms ("unknown" for a kind not listed)
    const char* displayName;  // the name listings show
};

inline constexpr EntryKind kEntryKinds[] = {
    {0x000, "unknown", "None"},  // a slot that holds no entry
    {0x100, "entry", "Entry"},
    {0x200, "master-entry", "Master Entry"},
    {0x300, "user-data", "User Data Entry"},
    {0xD00, "locked", "Locked slot"},
};

// The kind of an entry's flCtrl; null for a kind the table does not hold.
constexpr const EntryKind* FindEntryKind(uint32_t ctrl) {
    for (const EntryKind& kind : kEntryKinds)
        if (kind.kind == (ctrl & 0xF00))
            return &kind;
    return nullptr;
}

// The display name of the entry's kind; "Kind 0x..." for a kind the table does not hold.
std::string EntryKindDisplayName(uint32_t ctrl);

}  // namespace zyrt
