// Shared pieces of the control-file fuzz targets and their seed writer.
//
// The first byte of every input chooses how the rest is read (Selector); the seed writer
// produces inputs in the same form, from files the engine itself writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/box.h"
#include "engine/port.h"
#include "engine/remote_context.h"
#include "engine/remote_update.h"
#include "engine/subsystem.h"
#include "runtime/runtime.h"
#include "runtime/sim/simulator.h"
#include "runtime/sim/state.h"

namespace fuzzcontrol {

// How fuzz_control_file reads an input: bits 0-1 the medium, bit 2 the kind.
enum Medium : std::uint8_t { kFile = 0, kMemoryText = 1, kMemoryBinary = 2, kMemoryPlain = 3 };
inline std::uint8_t Selector(Medium medium, bool update) {
    return static_cast<std::uint8_t>(medium | (update ? 4 : 0));
}
inline Medium MediumOf(std::uint8_t selector) {
    return static_cast<Medium>(selector & 3);
}
inline bool IsUpdate(std::uint8_t selector) {
    return (selector & 4) != 0;
}

// A container whose records can be set directly (the content classes' protected access), so
// that any record list can be written: on the bare container (no kind header) or on a content
// class (its header when the file is written in file mode).
template <typename Base>
class RecordWriterOf : public Base {
  public:
    void SetRecords(const std::vector<std::vector<std::uint8_t>>& records) {
        this->PrepareRecords(static_cast<std::int32_t>(records.size()));
        for (std::size_t i = 0; i < records.size(); ++i) {
            this->RecordSlot(static_cast<std::int32_t>(i)) = records[i];
        }
        this->SetRecordCount(static_cast<std::int32_t>(records.size()));
    }
    void WriteAll(const zys::Text& comment = zys::Text()) {
        this->SetHeaderPending();
        for (std::int32_t i = 0; i < this->GetRecordCount(); ++i) {
            this->WriteRecord(i, comment, false);
        }
    }
};
using RecordWriter = RecordWriterOf<zys::RemoteFile>;
using UpdateWriter = RecordWriterOf<zys::RemoteUpdate>;

// An update container whose sections can be set directly.
class SectionHolder : public zys::RemoteUpdate {
  public:
    void SetSection(const std::uint8_t* data, std::size_t size) {
        PrepareRecords(1);
        RecordSlot(0).assign(data, data + size);
        SetRecordCount(1);
    }
};

// A box whose change reports are dropped (they would only slow the fuzzer down).
class QuietBox : public zys::Box {
  protected:
    void Report(const zys::Text&) override {}
};

// The simulator on the default box set, installed as the process's runtime for the object's
// life; each object starts from a fresh state.
class SimulatedBoxes {
  public:
    SimulatedBoxes()
        : simulator_(std::make_unique<zyrt::sim::Simulator>(zyrt::sim::DefaultState())),
          binding_(*simulator_),
          subsystem_(zys::SubSystem::kLocalHandle),
          port_(0) {
        subsystem_.Refresh();
        port_.AttachSubSystem(&subsystem_);
    }
    // The default set's boxes: 0 and 1 on port USB (types 3 and 6), 2 on LPT1 (type 1).
    static constexpr int kBoxCount = 3;
    // Attaches box to default box `which`; false when the simulator does not list it.
    bool Attach(int which, zys::Box& box) {
        static constexpr struct {
            const char* port;
            std::uint32_t serial;
            std::uint16_t mask;
        } kBoxes[kBoxCount] = {{"USB", 1234567, 4}, {"USB", 2345678, 8}, {"LPT1", 3456789, 1}};
        const auto& which_box = kBoxes[which % kBoxCount];
        port_.SetName(zys::Text(which_box.port));
        port_.ListBoxes(false);
        ZYBSERIAL serial{};
        serial.ulSerial = which_box.serial;
        serial.usMask = which_box.mask;
        const std::int32_t k = port_.FindBox(serial);
        if (k < 0) {
            return false;
        }
        box.Attach(&port_, static_cast<std::uint32_t>(k));
        return true;
    }
    zys::Port& GetPort() { return port_; }

  private:
    std::unique_ptr<zyrt::sim::Simulator> simulator_;
    zyrt::ScopedBinding binding_;
    zys::SubSystem subsystem_;
    zys::Port port_;
};

}  // namespace fuzzcontrol
