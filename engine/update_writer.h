// The writer of update files that vendors' tools and tests use.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/exception.h"

namespace zys {

// Writes an update file (or, without file mode, appends to memory_text) holding `sections`,
// each an update record (head byte with bit 7 set, mask, serial, counter, commands), with the
// control-file mode given (RemoteFile::kMode*). Throws zys::Exception / mvb::FileException as
// the container does (1229 for a section over 64 KB, file errors).
void WriteUpdateSections(std::span<const std::vector<std::uint8_t>> sections, std::uint64_t mode,
                         const char* file_name, Text* memory_text);

}  // namespace zys
