#pragma once

namespace mvr {

// The library's version as "major.minor.final", e.g. "6.50.2".
const char* VersionNumberText();

}  // namespace mvr
