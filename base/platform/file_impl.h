#pragma once

// The FileImpl of the operating system: SystemFileImpl.

#if defined(_WIN32)
#include "base/platform/win32/file_impl_win32.h"

namespace mvb {
using SystemFileImpl = FileImplWin32;
}  // namespace mvb
#else
#include "base/platform/posix/file_impl_posix.h"

namespace mvb {
using SystemFileImpl = FileImplPosix;
}  // namespace mvb
#endif
