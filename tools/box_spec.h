#pragma once

// Boxes named on the command line as PORT:MASK-SERIAL (USB:4-1234567), turned into the same
// working copies the Java natives make: the serial record, and the port name cut to 7 bytes.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/rmt_pgm.h"
#include "runtime/records.h"

namespace mavukey {

struct BoxList {
    std::vector<ZYBSERIAL> serials;
    std::vector<std::array<char, 8>> names;
    std::vector<const char*> ports;
};

// Parses the specs; false with a message in `error` for one that does not parse.
inline bool ParseBoxSpecs(const std::vector<std::string>& specs, BoxList& list,
                          std::string& error) {
    for (const std::string& spec : specs) {
        const std::size_t colon = spec.rfind(':');
        const std::size_t dash = spec.find('-', colon == std::string::npos ? 0 : colon);
        unsigned long long mask = 0, serial = 0;
        std::size_t used_mask = 0, used_serial = 0;
        bool ok = colon != std::string::npos && colon > 0 && dash != std::string::npos &&
                  dash > colon + 1 && dash + 1 < spec.size();
        if (ok) {
            try {
                const std::string mask_text = spec.substr(colon + 1, dash - colon - 1);
                const std::string serial_text = spec.substr(dash + 1);
                mask = std::stoull(mask_text, &used_mask, 0);
                serial = std::stoull(serial_text, &used_serial, 0);
                ok = used_mask == mask_text.size() && used_serial == serial_text.size() &&
                     mask <= 0xFFFF && serial <= 0xFFFFFFFFull && mask_text[0] != '-' &&
                     serial_text[0] != '-';
            } catch (const std::exception&) {
                ok = false;
            }
        }
        if (!ok) {
            error = "'" + spec + "' is not PORT:MASK-SERIAL (for example USB:4-1234567)";
            return false;
        }
        list.serials.push_back(
            ZYBSERIAL{static_cast<uint32_t>(serial), static_cast<uint16_t>(mask), 0});
        std::array<char, 8> name{};
        spec.copy(name.data(), std::min<std::size_t>(colon, 7));
        list.names.push_back(name);
    }
    for (const auto& name : list.names) {
        list.ports.push_back(name.data());
    }
    return true;
}

// The remote-programming last error as the natives give it (code, text cut to 255 bytes).
inline std::string LastErrorLine() {
    char text[256];
    zys::CopyRmtPgmErrorText(text, sizeof text);
    return "last error " + std::to_string(zys::GetRmtPgmErrorCode()) + ": " + text;
}

}  // namespace mavukey
