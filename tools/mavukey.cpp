#include <cstdio>
#include <cstring>

#include "resources/version.h"

// The mavukey command. Grows sub-commands (sim, context, update, decode) as they land.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("mavukey %s\n", mvr::VersionNumberText());
        return 0;
    }
    std::printf("mavukey %s\nusage: mavukey --version\n", mvr::VersionNumberText());
    return argc > 1 ? 2 : 0;
}
