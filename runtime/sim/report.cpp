#include "runtime/sim/report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "base/hex_text.h"
#include "runtime/entry_kinds.h"
#include "runtime/sim/box_model.h"

namespace zyrt::sim {
namespace {

std::string Hex(uint32_t value, int digits = 0) {
    return mvb::HexNumber(value, digits);
}

}  // namespace

std::string DescribeEntryContents(const SimEntry& entry, uint32_t today) {
    std::string text;
    if (entry.expiresDay) {
        const uint32_t day = *entry.expiresDay;
        text = "expires " + FormatDate(day) +
               (day >= today ? " (" + std::to_string(day - today) + " days left)" : " (expired)");
    } else if ((entry.ctrl & 0x1000) != 0) {
        text = "limit counter " + std::to_string(entry.data1) + " (change count " +
               std::to_string(entry.data2 & 0xFF) + ")";
    } else if ((entry.ctrl & 0xF00) == 0x300) {
        text = "data " + std::to_string(entry.data2) + "-" + std::to_string(entry.data1);
    } else if ((entry.ctrl & 0x2000) != 0) {
        text = "data extension " + std::to_string(entry.data2) + "-" + std::to_string(entry.data1);
    } else if (entry.data1 != 0 || entry.data2 != 0) {
        text = "data " + std::to_string(entry.data2) + "-" + std::to_string(entry.data1);
    }
    const uint32_t extension = (entry.ctrl >> 16) & 0x7;
    if (extension != 0) {
        if (!text.empty())
            text += ", ";
        text += "extension flags " + Hex(extension) + ((extension & 0x2) != 0 ? " (counts)" : "");
    }
    return text;
}

namespace {

// The areas of the extended memory as the layout page describes them (see the box model of
// the engine): areas packed downwards from just below the layout page.
std::string Layout(const SimBox& box) {
    const uint32_t pages = box.extMemSize / 2u;
    if (pages == 0)
        return "    no extended memory\n";
    std::ostringstream out;
    out << "    extended memory: " << pages << " pages of user and of protected memory";
    static const uint8_t guid[16] = {0x01, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x12,
                                     0x80, 0x02, 0x00, 0x00, 0xC0, 0x6B, 0x51, 0x61};
    auto it = box.userPages.find(static_cast<uint16_t>(pages - 1));
    if (it == box.userPages.end() || std::memcmp(it->second.data(), guid, 16) != 0) {
        out << ", no layout page\n";
    } else {
        uint32_t size[8], start[8];
        for (int k = 0; k < 8; ++k)
            size[k] = it->second[16 + 2 * k] | it->second[17 + 2 * k] << 8;
        const uint32_t total = pages - 1;
        uint32_t r = total;
        for (int k = 7; k >= 4; --k) {
            size[k] = std::min(size[k], r);
            r -= size[k];
            start[k] = r;
        }
        r = total;
        for (int k = 3; k >= 1; --k) {
            size[k] = std::min(size[k], r);
            r -= size[k];
            start[k] = r;
        }
        size[0] = r;
        start[0] = 0;
        out << ", layout page " << total << "\n";
        for (int memory = 0; memory < 2; ++memory) {
            out << "      " << (memory == 0 ? "user     " : "protected") << " areas:";
            for (int area = 0; area < 4; ++area) {
                const int k = area + 4 * memory;
                out << " " << area << ": ";
                if (size[k] == 0)
                    out << "empty";
                else
                    out << start[k] << "-" << start[k] + size[k] - 1;
                out << (area < 3 ? "," : "\n");
            }
        }
    }
    std::vector<std::string> written;
    for (const auto& [page, bytes] : box.userPages)
        written.push_back("user " + std::to_string(page));
    for (const auto& [page, bytes] : box.protectedPages)
        written.push_back("protected " + std::to_string(page));
    if (!written.empty()) {
        out << "      pages holding data:";
        for (size_t i = 0; i < written.size(); ++i)
            out << (i == 0 ? " " : ", ") << written[i];
        out << "\n";
    }
    if (!box.pageAccess.empty()) {
        out << "      protected pages with an access value:";
        bool first = true;
        for (const auto& [page, value] : box.pageAccess) {
            out << (first ? " " : ", ") << page;
            first = false;
        }
        out << "\n";
    }
    return out.str();
}

std::string Faults(const SimFaults& faults) {
    std::vector<std::string> items;
    if (faults.programError != 0)
        items.push_back("program error " + std::to_string(faults.programError));
    if (faults.readError != 0)
        items.push_back("read error " + std::to_string(faults.readError));
    if (faults.counterStuck)
        items.push_back("counter stuck");
    if (faults.unplugged)
        items.push_back("unplugged");
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

std::string Bus(uint8_t bus, uint8_t slot) {
    static const char* names[] = {"Local", "ISA", "EISA", "MCA", "TurbC", "PCI"};
    const std::string name = bus < 6 ? names[bus] : "#" + std::to_string(bus);
    return name + "[" + std::to_string(slot) + "]";
}

}  // namespace

std::string DescribeState(const SimState& state, uint32_t today) {
    std::ostringstream out;
    if (state.ports.empty())
        out << "No ports.\n";
    for (const SimPort& port : state.ports) {
        out << "Port " << port.name << " (number " << port.number << ")";
        if (port.address != 0)
            out << ", address " << Hex(port.address, 4);
        if (port.bus != 255)
            out << ", bus " << Bus(port.bus, port.slot);
        if (!port.connector.empty())
            out << ", connector " << port.connector;
        if (port.listError != 0)
            out << ", listing fails with " << port.listError;
        if (!port.portData.empty())
            out << ", " << port.portData.size() << " bytes of port data";
        out << "\n";
        if (port.boxes.empty())
            out << "  no boxes\n";
        for (const SimBox& box : port.boxes) {
            out << "  Box " << box.mask << "-" << box.serial << ": type " << BoxType(box)
                << " (version " << box.version << ", asic build " << box.asicBuild
                << "), programming counter " << box.programCount << ", configuration flags "
                << Hex(box.config) << "\n";
            const std::string faults = Faults(box.faults);
            if (!faults.empty())
                out << "    faults: " << faults << "\n";
            out << Layout(box);
            if (box.entries.empty()) {
                out << "    no entries\n";
                continue;
            }
            char line[160];
            std::snprintf(line, sizeof line, "    %-3s %-16s %-10s %-22s %s\n", "#", "kind", "ctrl",
                          "firm:user", "contents");
            out << line;
            for (const SimEntry& entry : box.entries) {
                const std::string codes =
                    std::to_string(entry.firmCode) + ":" + std::to_string(entry.userCode);
                std::snprintf(line, sizeof line, "    %-3u %-16s %-10s %-22s %s",
                              (entry.ctrl & 0xF) + 1, EntryKindDisplayName(entry.ctrl).c_str(),
                              Hex(entry.ctrl).c_str(), codes.c_str(),
                              DescribeEntryContents(entry, today).c_str());
                std::string text = line;
                text.erase(text.find_last_not_of(' ') + 1);
                out << text << "\n";
            }
        }
    }
    if (state.network) {
        const SimNetwork& network = *state.network;
        out << "Network server " << network.serverName;
        if (!network.description.empty())
            out << " (" << network.description << ")";
        out << ", update " << network.updateId << "\n";
        for (const SimCluster& c : network.clusters)
            out << "  cluster " << c.id << " " << c.name << ": firm:user " << c.firmCode << ":"
                << c.userCode << ", " << c.freeUsers << " of " << c.maxUsers << " licences free\n";
        for (const SimUser& u : network.users)
            out << "  user " << u.id << " " << u.name << " in cluster " << u.cluster << "\n";
    } else {
        out << "No network section.\n";
    }
    return out.str();
}

}  // namespace zyrt::sim
