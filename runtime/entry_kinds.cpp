#include "runtime/entry_kinds.h"

#include "base/hex_text.h"

namespace zyrt {

std::string EntryKindDisplayName(uint32_t ctrl) {
    if (const EntryKind* kind = FindEntryKind(ctrl))
        return kind->displayName;
    return "Kind " + mvb::HexNumber(ctrl & 0xF00);
}

}  // namespace zyrt
