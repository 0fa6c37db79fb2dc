#pragma once

// What a control file is when it gives no records of the kind a command needs, in the words
// "decode" and "update apply" both use.

#include <string>

namespace mavukey {

// Why a file that the engine reads without complaint gives no records: "FILE is empty",
// "FILE has no control-file header ...", "FILE names the GUID {...}, which is neither a context
// nor an update file's", "FILE ends after its header, before its [contents] section
// (truncated?)", ...
std::string WhyNoRecords(const std::string& file);

// Empty when file reads as an update file with at least one section; else what it is instead:
// "FILE is a context file, not an update file", the engine's text for a corrupt block, or
// WhyNoRecords.
std::string WhyNotAnUpdate(const std::string& file);

}  // namespace mavukey
