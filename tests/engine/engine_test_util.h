// Shared helpers of the engine tests: runtime records as bytes, and a port that serves boxes
// from memory (no runtime) for tests of the box model's own logic.
#pragma once

#include <cstring>
#include <map>
#include <vector>

#include "engine/box.h"
#include "engine/port.h"
#include "engine/program.h"
#include "runtime/fake_runtime.h"

namespace enginetest {

// A box list block as a runtime returns it: the 8-byte head and one record per serial.
inline zyrt::Bytes ListBytes(const std::vector<ZYBSERIAL>& serials) {
    zyrt::Bytes bytes(8 + 8 * serials.size(), 0);
    const uint16_t count = static_cast<uint16_t>(serials.size());
    std::memcpy(bytes.data() + 4, &count, sizeof(count));
    for (size_t i = 0; i < serials.size(); ++i) {
        std::memcpy(bytes.data() + 8 + 8 * i, &serials[i], 8);
    }
    return bytes;
}

inline ZYBBOXENTRY Entry(uint32_t ctrl, uint32_t firm = 0, uint32_t user = 0, uint32_t data1 = 0,
                         uint32_t data2 = 0) {
    return ZYBBOXENTRY{ctrl, firm, user, data1, data2};
}

inline ZYBBOXDATA Data(uint16_t version, const std::vector<ZYBBOXENTRY>& entries) {
    ZYBBOXDATA data{};
    data.usVersion = version;
    data.cEntry = static_cast<uint16_t>(entries.size());
    for (size_t i = 0; i < entries.size() && i < 10; ++i) {
        data.azybbxe[i] = entries[i];
    }
    return data;
}

inline ZYBBOXCONFIG Config(uint16_t version, uint32_t count, uint32_t flags = 0,
                           uint16_t ext_mem = 0, uint16_t asic = 0) {
    ZYBBOXCONFIG config{};
    config.usVersion = version;
    config.ulProgramCount = count;
    config.ulConfig = flags;
    config.usExtMemSize = ext_mem;
    config.usAsicBuild = asic;
    return config;
}

inline bool SameEntry(const ZYBBOXENTRY& a, const ZYBBOXENTRY& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// A port whose boxes live in memory. Reads count how often the box was read; Program records
// each request it is given (with a copy of its data) and can be made to refuse.
class MemoryPort : public zys::Port {
  public:
    struct StoredBox {
        ZYBSERIAL serial{};
        ZYBBOXCONFIG config{};
        ZYBBOXDATA data{};
        std::map<int, ZYBEXTMEM> pages;  // key: page * 2 + protected
    };
    struct SentRequest {
        uint8_t function;
        std::vector<uint8_t> data;
    };

    MemoryPort() : Port(0) { SetName("MEM"); }

    uint32_t Add(const StoredBox& box) {
        boxes.push_back(box);
        return static_cast<uint32_t>(boxes.size() - 1);
    }

    const ZYBSERIAL* GetBoxSerial(uint32_t index) override {
        return index < boxes.size() ? &boxes[index].serial : nullptr;
    }
    uint32_t GetBoxCount() override { return static_cast<uint32_t>(boxes.size()); }
    bool ReadBoxData(uint32_t index, ZYBBOXDATA& data) override {
        ++data_reads;
        if (index >= boxes.size() || fail_reads) {
            return false;
        }
        data = boxes[index].data;
        return true;
    }
    bool ReadBoxConfig(uint32_t index, ZYBBOXCONFIG& config) override {
        ++config_reads;
        if (index >= boxes.size() || fail_reads) {
            return false;
        }
        config = boxes[index].config;
        return true;
    }
    bool ReadExtMem(uint32_t index, ZYBEXTMEM& page) override {
        ++page_reads;
        if (index >= boxes.size() || fail_reads) {
            return false;
        }
        const auto found = boxes[index].pages.find(page.iPage * 2 + (page.fsCtrl & 1));
        if (found == boxes[index].pages.end()) {
            std::memset(page.abData, 0, sizeof(page.abData));
        } else {
            std::memcpy(page.abData, found->second.abData, sizeof(page.abData));
        }
        return true;
    }
    void Program(uint32_t /*index*/, zys::Box& /*box*/,
                 const zys::ProgramRequest& request) override {
        size_t size = 0;
        if (zys::IsEntryFunction(request.function)) {
            size = sizeof(ZYBPROGRAM);
        } else if (request.function == zys::kSetConfig) {
            size = sizeof(ZYBBOXCONFIG);
        } else if (request.function == zys::kWriteExtMem) {
            size = sizeof(ZYBEXTMEM);
        }
        SentRequest sent{request.function, {}};
        if (request.data != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(request.data);
            sent.data.assign(bytes, bytes + size);
        }
        sent_requests.push_back(sent);
        if (refuse_program != 0) {
            zys::Exception exception;
            FillException(exception, refuse_program, {}, {}, {});
            throw exception;
        }
    }

    std::vector<StoredBox> boxes;
    std::vector<SentRequest> sent_requests;
    bool fail_reads = false;
    uint32_t refuse_program = 0;
    int data_reads = 0;
    int config_reads = 0;
    int page_reads = 0;
};

// A box whose reports are collected instead of written to standard output.
class ReportingBox : public zys::Box {
  public:
    void Report(const zys::Text& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

}  // namespace enginetest
