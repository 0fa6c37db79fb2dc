#pragma once

// What the engine and state-file benchmarks run the flows on: a fleet of simulated boxes, the
// update file that programs each of them once, a private folder and a stream that swallows the
// flows' console lines.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <streambuf>
#include <string>
#include <vector>

#include "engine/remote_update.h"
#include "runtime/records.h"
#include "runtime/sim/state.h"

namespace benchfleet {

constexpr std::uint16_t kMask = 4;

class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// n boxes of type 3 on ports of `per_port` boxes, each with an entry of its own and a user
// data entry (entry 2) that the update rewrites. `ports` points into `port_names`, so a fleet
// stays where it was built.
struct Fleet {
    Fleet(int n, int per_port) {
        for (int i = 0; i < n; ++i) {
            if (i % per_port == 0) {
                zyrt::sim::SimPort port;
                port.name = "P" + std::to_string(i / per_port);
                port.number = static_cast<std::uint32_t>(10 + i / per_port);
                state.ports.push_back(port);
            }
            zyrt::sim::SimBox box;
            box.serial = 5000000 + static_cast<std::uint32_t>(i);
            box.mask = kMask;
            box.version = 3;
            box.programCount = 5;
            zyrt::sim::SimEntry master;
            master.ctrl = 0x200;
            master.firmCode = 10;
            zyrt::sim::SimEntry entry;
            entry.ctrl = 0x101;
            entry.firmCode = 10;
            entry.userCode = static_cast<std::uint32_t>(i);
            zyrt::sim::SimEntry data;
            data.ctrl = 0x302;
            box.entries = {master, entry, data};
            state.ports.back().boxes.push_back(box);
            serials.push_back(ZYBSERIAL{box.serial, kMask, 0});
            port_names.push_back(state.ports.back().name);
        }
        for (const std::string& name : port_names) {
            ports.push_back(name.c_str());
        }
    }
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    zyrt::sim::SimState state;
    std::vector<ZYBSERIAL> serials;
    std::vector<std::string> port_names;
    std::vector<const char*> ports;
};

// An update file with one section per box: replace the data of entry 2 (which leaves a
// type-3 box's counter as it is, so the same file applies again and again).
class UpdateFile : public zys::RemoteUpdate {
  public:
    void Write(const std::string& path, const std::vector<ZYBSERIAL>& serials) {
        Open(kModeFile, zys::Text(), path.c_str(), nullptr);
        PrepareRecords(static_cast<std::int32_t>(serials.size()));
        for (std::size_t i = 0; i < serials.size(); ++i) {
            std::vector<std::uint8_t> section = {0x80, static_cast<std::uint8_t>(kMask)};
            for (int b = 0; b < 4; ++b) {
                section.push_back(static_cast<std::uint8_t>(serials[i].ulSerial >> (8 * b)));
            }
            section.insert(section.end(), {5, 0, 0x72, 1, 2, 3, 4, 5});
            RecordSlot(static_cast<std::int32_t>(i)) = section;
        }
        SetRecordCount(static_cast<std::int32_t>(serials.size()));
        SetHeaderPending();
        for (std::int32_t i = 0; i < GetRecordCount(); ++i) {
            WriteRecord(i, zys::Text("; section"), false);
        }
        Close();
    }
};

// A new folder "<temp>/<prefix>XXXXXX", made once per process; exits when it cannot be made.
inline std::string Folder(const char* prefix) {
    static const std::string folder = [prefix] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        return pattern;
    }();
    return folder;
}

}  // namespace benchfleet
