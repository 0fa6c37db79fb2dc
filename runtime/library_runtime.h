#pragma once

// The binding to a box runtime in a shared library (MAVUKEY_RUNTIME), operations resolved by
// name with dlsym.

#include <memory>
#include <string>

#include "runtime/runtime.h"

namespace zyrt {

// Creates the binding for the library at path; the operations of the extension runtime are
// resolved in ext_path when it is not empty, else in the same library. Never fails: a library
// that cannot be loaded, or a missing symbol, makes the operations concerned fail with last
// error kErrNotSupported (9) and prints one line on standard error naming what is missing
// (once per library or symbol).
// When problem is not null it receives why the binding cannot serve (a library that cannot be
// loaded, with the system's reason), or the empty text.
std::unique_ptr<Runtime> MakeLibraryRuntime(const std::string& path, const std::string& ext_path,
                                            std::string* problem = nullptr);

}  // namespace zyrt
