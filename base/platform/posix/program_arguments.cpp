#include <string>
#include <vector>

#include "base/platform/process.h"

namespace mvb::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void UseUtf8Console() {}

}  // namespace mvb::platform
