#include "version.h"

#define MAVUKEY_STR2(x) #x
#define MAVUKEY_STR(x) MAVUKEY_STR2(x)

namespace mvr {

const char* VersionNumberText() {
    return MAVUKEY_STR(MAVUKEY_VERSION_MAJOR) "." MAVUKEY_STR(
        MAVUKEY_VERSION_MINOR) "." MAVUKEY_STR(MAVUKEY_VERSION_PATCH);
}

}  // namespace mvr
