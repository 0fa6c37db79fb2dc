// The tool runs the library's own engine flows and reports their last error; its module
// object carries the library's module code and name, so that the engine's messages read
// exactly as Java gets them from the natives ("mavuKJni64: fatal error MV1001 - ...").

#include "base/startup.h"

namespace {

mvb::Module g_module("MV", "mavuKJni64");

}  // namespace
