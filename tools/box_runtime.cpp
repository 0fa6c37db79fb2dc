#include "tools/box_runtime.h"

#include <cstring>

#include "runtime/port_names.h"
#include "runtime/runtime.h"
#include "runtime/runtime_choice.h"

namespace mavukey {
namespace {

// Flags of the box reads by port name, as the engine gives them (0x100 on every box call).
constexpr std::uint32_t kList = 0x100;
constexpr std::uint32_t kReadData = 0x100;
constexpr std::uint32_t kReadConfig = 0x110;
constexpr std::uint32_t kLocal = 1;

}  // namespace

std::string RuntimeDescription() {
    const zyrt::RuntimeChoice& choice = zyrt::DecidedRuntimeChoice();
    if (choice.kind == zyrt::RuntimeChoice::Kind::kLibrary) {
        return "the box runtime library " + choice.library;
    }
    if (!choice.simFile.empty()) {
        return "the box simulator on the state file " + choice.simFile;
    }
    return "the box simulator on its built-in default box set";
}

std::string InMemoryNotice() {
    const zyrt::RuntimeChoice& choice = zyrt::DecidedRuntimeChoice();
    if (choice.kind != zyrt::RuntimeChoice::Kind::kSimulator || !choice.simFile.empty()) {
        return {};
    }
    return "the box simulator serves its built-in default box set, kept in memory only: the "
           "changes are lost when this command ends; to keep them, write a state file with "
           "\"mavukey sim init FILE\" and name it in MAVUKEY_SIM_FILE";
}

Reading<std::vector<std::string>> ListPortNames() {
    Reading<std::vector<std::string>> result;
    if (std::optional<std::vector<std::string>> names = zyrt::EnumeratePortNames()) {
        result.value = std::move(*names);
    } else {
        result.error = ZybGetLastError();
    }
    return result;
}

Reading<std::vector<ZYBSERIAL>> ListPortBoxes(const std::string& port) {
    Reading<std::vector<ZYBSERIAL>> result;
    std::vector<std::uint8_t> block(kZybBoxListHeadSize + 80 * sizeof(ZYBSERIAL), 0);
    std::uint32_t n = ZybListPort2(kLocal, kList, port.c_str(), block.data(),
                                   static_cast<std::uint32_t>(block.size()));
    if (n > block.size() && n <= (1u << 24)) {
        block.assign(n, 0);
        n = ZybListPort2(kLocal, kList, port.c_str(), block.data(),
                         static_cast<std::uint32_t>(block.size()));
    }
    if (n == 0) {
        result.error = ZybGetLastError();
        if (result.error == 0) {
            result.value.emplace();  // a port without boxes
        }
        return result;
    }
    n = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(block.size()));
    std::vector<ZYBSERIAL> boxes;
    if (n >= kZybBoxListHeadSize) {
        std::uint16_t claimed = 0;
        std::memcpy(&claimed, block.data() + 4, sizeof claimed);
        const std::size_t present = (n - kZybBoxListHeadSize) / sizeof(ZYBSERIAL);
        boxes.resize(std::min<std::size_t>(claimed, present));
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            std::memcpy(&boxes[i], block.data() + kZybBoxListHeadSize + i * sizeof(ZYBSERIAL),
                        sizeof(ZYBSERIAL));
        }
    }
    result.value = boxes;
    return result;
}

Reading<ZYBBOXDATA> ReadBoxData(const std::string& port, const ZYBSERIAL& serial) {
    Reading<ZYBBOXDATA> result;
    ZYBBOXDATA data{};
    if (ZybListBox2(kLocal, kReadData, port.c_str(), &serial, &data, sizeof data) <= 0) {
        result.error = ZybGetLastError();
        return result;
    }
    data.cEntry = std::min<std::uint16_t>(data.cEntry, kZybMaxEntries);
    result.value = data;
    return result;
}

Reading<ZYBBOXCONFIG> ReadBoxConfig(const std::string& port, const ZYBSERIAL& serial) {
    Reading<ZYBBOXCONFIG> result;
    ZYBBOXCONFIG config{};
    if (ZybListBox2(kLocal, kReadConfig, port.c_str(), &serial, &config, sizeof config) <= 0) {
        result.error = ZybGetLastError();
        return result;
    }
    result.value = config;
    return result;
}

std::string BoxName(const ZYBSERIAL& serial) {
    return std::to_string(serial.usMask) + "-" + std::to_string(serial.ulSerial);
}

std::string RuntimeErrorText(std::uint32_t error) {
    const char* what = nullptr;
    switch (error) {
        case zyrt::kErrInvalidHandle:
            what = "unknown handle";
            break;
        case zyrt::kErrPortNotFound:
            what = "no port of that name";
            break;
        case zyrt::kErrInvalidParameter:
            what = "invalid parameter";
            break;
        case zyrt::kErrBoxNotFound:
            what = "no box with that serial number on the port";
            break;
        case zyrt::kErrBoxRead:
            what = "the box did not answer";
            break;
        case zyrt::kErrNotSupported:
            what = "operation not served by the runtime";
            break;
        case zyrt::kErrStateFile:
            what = "the simulator's state file cannot be read";
            break;
        default:
            break;
    }
    return "last error " + std::to_string(error) +
           (what != nullptr ? std::string(" (") + what + ")" : "");
}

}  // namespace mavukey
