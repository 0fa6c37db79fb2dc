// mavukey boxes: the boxes of whatever box runtime is bound, read through the box API.

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/hex_text.h"
#include "runtime/entry_kinds.h"
#include "runtime/sim/box_model.h"
#include "runtime/sim/report.h"
#include "tools/box_runtime.h"
#include "tools/remote_commands.h"
#include "tools/tool_support.h"

namespace mavukey {
namespace {

struct BoxesOptions {
    std::vector<std::string> ports;
};

// Lists one box; false (with a message naming the box) when the runtime refused a read.
bool ListBox(const std::string& port, const ZYBSERIAL& serial) {
    const std::string name = "port " + port + ", box " + BoxName(serial);
    const Reading<ZYBBOXDATA> data = ReadBoxData(port, serial);
    const Reading<ZYBBOXCONFIG> config = ReadBoxConfig(port, serial);
    std::cout << "  Box " << BoxName(serial) << " (mask " << serial.usMask << ", serial "
              << serial.ulSerial << ")";
    if (config.value) {
        std::cout << ": version " << config.value->usVersion << ", programming counter "
                  << config.value->ulProgramCount << ", extended memory "
                  << config.value->usExtMemSize / 2 << " pages";
    }
    std::cout << "\n";
    bool ok = true;
    if (!config.value) {
        std::cerr << "mavukey boxes: " << name << ": the configuration cannot be read, "
                  << RuntimeErrorText(config.error) << "\n";
        ok = false;
    }
    if (!data.value) {
        std::cerr << "mavukey boxes: " << name << ": the entries cannot be read, "
                  << RuntimeErrorText(data.error) << "\n";
        return false;
    }
    if (data.value->cEntry == 0) {
        std::cout << "    no entries\n";
    }
    const std::uint32_t today = zyrt::sim::LocalToday();
    for (std::uint16_t i = 0; i < data.value->cEntry; ++i) {
        const ZYBBOXENTRY& e = data.value->azybbxe[i];
        std::cout << "    Entry " << (e.flCtrl & 0xF) + 1 << ": "
                  << zyrt::EntryKindDisplayName(e.flCtrl) << ", ctrl " << mvb::HexNumber(e.flCtrl)
                  << ", firm:user " << e.ulFirmCode << ":" << e.ulUserCode << ", data " << e.ulData2
                  << "-" << e.ulData1;
        // Dates and limit counters explained as "sim show" explains them (what says no more than
        // the raw data is left out); an entry whose date reads as none keeps its raw data alone.
        std::string contents;
        try {
            contents = zyrt::sim::DescribeEntryContents(
                zyrt::sim::StoredEntry(e.flCtrl, e.ulFirmCode, e.ulUserCode, e.ulData1, e.ulData2),
                today);
        } catch (const std::exception&) {
            contents.clear();
        } catch (const zyrt::sim::SimError&) {
            contents.clear();
        }
        const std::string raw =
            "data " + std::to_string(e.ulData2) + "-" + std::to_string(e.ulData1);
        if (!contents.empty() && contents != raw) {
            std::cout << ": " << contents;
        }
        std::cout << "\n";
    }
    return ok;
}

int Boxes(const BoxesOptions& options) {
    std::vector<std::string> ports = options.ports;
    std::cout << "Boxes of " << RuntimeDescription() << "\n";
    if (ports.empty()) {
        const Reading<std::vector<std::string>> names = ListPortNames();
        if (!names.value) {
            std::cerr << "mavukey boxes: the ports cannot be listed, "
                      << RuntimeErrorText(names.error) << "\n";
            return kExitFailed;
        }
        ports = *names.value;
    }
    int status = kExitOk;
    for (const std::string& port : ports) {
        const Reading<std::vector<ZYBSERIAL>> boxes = ListPortBoxes(port);
        if (!boxes.value) {
            std::cerr << "mavukey boxes: port " << port << ": the boxes cannot be listed, "
                      << RuntimeErrorText(boxes.error) << "\n";
            status = kExitFailed;
            continue;
        }
        std::cout << "Port " << port << ": " << boxes.value->size()
                  << (boxes.value->size() == 1 ? " box\n" : " boxes\n");
        for (const ZYBSERIAL& serial : *boxes.value) {
            if (!ListBox(port, serial)) {
                status = kExitFailed;
            }
        }
    }
    return status;
}

}  // namespace

void AddBoxesCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<BoxesOptions>();
    CLI::App* boxes = app.add_subcommand(
        "boxes",
        "List the boxes of the bound box runtime (the simulator, or the library MAVUKEY_RUNTIME "
        "names) with their serials, masks, versions and entries");
    boxes->add_option("ports", options->ports, "Ports to list (default: every port)");
    boxes->footer(EnvironmentHelp(Reads::kRuntime));
    boxes->callback([options, &exitCode] { exitCode = Boxes(*options); });
}

}  // namespace mavukey
