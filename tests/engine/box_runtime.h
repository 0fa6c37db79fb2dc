// A small box runtime for tests of the remote-programming flows: boxes on named ports,
// served from memory. Listing, reading and programming are served; programming is recorded
// and changes nothing (so verification reports what the engine expected and the box did not
// do). Everything else is the scripted fake's.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/fake_runtime.h"

namespace enginetest {

// The overridden calls answer from `ports`, which a test fills before the engine runs. Find turns
// the flags and the port argument into a list of boxes, and FindBox narrows that to one box by
// serial number and mask. A failing call goes through Fail, which returns 0 and keeps the error
// for ZybGetLastError. Success leaves the kept error as it was, so it only means something after a
// zero result. Accepted program requests end up in `programmed`, while the box's own records stay
// unchanged.
class BoxRuntime : public zyrt::FakeRuntime {
  public:
    struct Box {
        ZYBSERIAL serial{};
        ZYBBOXCONFIG config{};
        ZYBBOXDATA data{};
    };
    // `function` is the request's flags masked with 0xF0. `program` stays zero when the request
    // brought no program record.
    struct Programmed {
        std::uint32_t serial;
        std::uint32_t function;
        ZYBPROGRAM program;
    };

    // A port's number is its place in name order, counted from 1, so adding a name that sorts
    // earlier renumbers the ports after it.
    std::map<std::string, std::vector<Box>> ports;
    std::vector<Programmed> programmed;
    // When not zero, program requests to known boxes fail with this error and are not recorded. An
    // unknown box still gives error 6, because the lookup comes first.
    std::uint32_t program_error = 0;
    // Counts listing calls, failed ones included.
    int listings = 0;

    uint32_t ZybGetLastError() override { return last_error_; }
    uint32_t ZybSetLastError(uint32_t code) override { return std::exchange(last_error_, code); }

    uint32_t ZybListPort2(uint32_t, uint32_t flags, const char* port, void* out,
                          uint32_t size) override {
        ++listings;
        std::vector<Box>* boxes = Find(flags, port);
        if (boxes == nullptr) {
            return Fail(3);
        }
        // A known port without boxes also returns 0; error 0 tells it apart from the unknown
        // port's error 3.
        if (boxes->empty()) {
            return Fail(0);
        }
        // Eight bytes of head with a 16-bit count at offset 4, then eight bytes per box: two boxes
        // make 24 bytes, with serials at 8 and 16.
        zyrt::Bytes list(8 + 8 * boxes->size(), 0);
        const auto count = static_cast<std::uint16_t>(boxes->size());
        std::memcpy(list.data() + 4, &count, 2);
        for (std::size_t i = 0; i < boxes->size(); ++i) {
            std::memcpy(list.data() + 8 + 8 * i, &(*boxes)[i].serial, 8);
        }
        // A null or short buffer gets nothing, yet the full size is returned, so a caller can ask
        // for the size first.
        if (out != nullptr && size >= list.size()) {
            std::memcpy(out, list.data(), list.size());
        }
        return static_cast<uint32_t>(list.size());
    }

    uint32_t ZybQueryPort2(uint32_t, uint32_t flags, const char* port, void* out,
                           uint32_t size) override {
        if ((flags & 0x30) != 0x10 || (flags & 0x08) != 0 || size < 16) {
            return Fail(11);
        }
        // Counts in the same order and from the same start as Find, so the number given here finds
        // the same port when flag 0x08 is set.
        std::uint32_t number = 1;
        for (const auto& [name, boxes] : ports) {
            if (name == port) {
                ZYBPORTNAME record{};
                record.lPort = static_cast<int32_t>(number);
                std::memcpy(out, &record, 16);
                return 16;
            }
            ++number;
        }
        return Fail(3);
    }

    int32_t ZybListBox2(uint32_t, uint32_t flags, const char* port, const ZYBSERIAL* serial,
                        void* out, uint32_t size) override {
        Box* box = FindBox(flags, port, serial);
        if (box == nullptr) {
            return static_cast<int32_t>(Fail(6));
        }
        // Bits 0x30 choose the record: 0x00 the data, 0x10 the configuration. Memory pages (0x20)
        // are refused with error 11.
        switch (flags & 0x30) {
            case 0x00:
                return Copy(box->data, out, size);
            case 0x10:
                return Copy(box->config, out, size);
            default:
                return static_cast<int32_t>(Fail(11));
        }
    }

    uint32_t ZybProgram2(uint32_t, uint32_t flags, const char* port, const ZYBSERIAL* serial,
                         const void* data) override {
        Box* box = FindBox(flags, port, serial);
        if (box == nullptr) {
            return Fail(6);
        }
        if (program_error != 0) {
            return Fail(program_error);
        }
        Programmed record{serial->ulSerial, flags & 0xF0, {}};
        // Only functions up to 0x40 have their record copied. `data` must then hold a whole
        // ZYBPROGRAM, as its full size is read.
        if ((flags & 0xF0) <= 0x40 && data != nullptr) {
            std::memcpy(&record.program, data, sizeof record.program);
        }
        programmed.push_back(record);
        return 1;
    }

    // Serial numbers of the boxes that received a program request, in order, one per request.
    std::vector<std::uint32_t> ProgrammedSerials() const {
        std::vector<std::uint32_t> serials;
        for (const Programmed& p : programmed) {
            serials.push_back(p.serial);
        }
        return serials;
    }

  private:
    uint32_t Fail(uint32_t error) {
        last_error_ = error;
        return 0;
    }
    template <typename T>
    int32_t Copy(const T& record, void* out, uint32_t size) {
        // Nothing is copied in part: a short buffer fails with error 4 and is left untouched.
        if (out == nullptr || size < sizeof(T)) {
            return static_cast<int32_t>(Fail(4));
        }
        std::memcpy(out, &record, sizeof(T));
        return static_cast<int32_t>(sizeof(T));
    }
    std::vector<Box>* Find(uint32_t flags, const char* port) {
        if ((flags & 0x08) != 0) {
            std::uint32_t number = 1;
            for (auto& [name, boxes] : ports) {
                if (number++ == ZybPortArgNumber(port)) {
                    return &boxes;
                }
            }
            return nullptr;
        }
        // find adds no port for an unknown name, which operator[] would do, shifting the port
        // numbers.
        const auto found = ports.find(port != nullptr ? port : "");
        return found != ports.end() ? &found->second : nullptr;
    }
    Box* FindBox(uint32_t flags, const char* port, const ZYBSERIAL* serial) {
        std::vector<Box>* boxes = Find(flags, port);
        if (boxes == nullptr || serial == nullptr) {
            return nullptr;
        }
        for (Box& box : *boxes) {
            // Both parts must match, so boxes with equal serial numbers but different masks stay
            // distinct.
            if (box.serial.ulSerial == serial->ulSerial && box.serial.usMask == serial->usMask) {
                return &box;
            }
        }
        return nullptr;
    }

    uint32_t last_error_ = 0;
};

// An older box (type 3, mask 4) with one entry 0x100 (firm code 10, user code 1) and
// programming counter `counter`.
inline BoxRuntime::Box OlderBox(std::uint32_t serial, std::uint32_t counter = 5) {
    BoxRuntime::Box box;
    box.serial = ZYBSERIAL{serial, 4, 0};
    // The type word stands in both records, because the engine's box may take it from either one.
    box.config.usVersion = 3;
    box.config.ulProgramCount = counter;
    box.data.usVersion = 3;
    box.data.cEntry = 1;
    box.data.azybbxe[0] = ZYBBOXENTRY{0x100, 10, 1, 0, 0};
    return box;
}

}  // namespace enginetest
