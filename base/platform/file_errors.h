#pragma once

// The operating system's error numbers in the Windows numbering that the file layer's error
// tables use.

#include <cstdint>

namespace mvb::platform {

// What the failing call was doing: an input/output error means a read fault while reading
// and a write fault while writing.
enum class FileOperation { kOpen, kRead, kWrite, kOther };

// Bit 29 marks an error number that is no Windows number: an errno without a Windows
// counterpart is reported as this bit plus its own number, so it can never be taken for one
// of the Windows numbers of the tables.
constexpr std::uint32_t kUnmappedErrnoFlag = 0x20000000;

// The Windows error number for `error` (an errno value). For ENOENT `path` (may be null)
// tells a missing file (2) from a missing folder on the way (3).
std::uint32_t WindowsFileError(int error, FileOperation operation, const char* path);

}  // namespace mvb::platform
