// Fuzz target: ExecuteSection on arbitrary section bytes against a simulated box.
//
// Input: one byte choosing the box of the simulator's default set (control_harness.h), then
// the section's bytes. The section is executed on a fresh simulator (so every input starts
// from the same boxes), then looked up with FindSection and the box verified. The engine may
// refuse a section or a command with mvb::Exception; anything else that leaves it, and any
// read past the section, is a fault.

#include <cstdint>

#include "control_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    fuzzcontrol::SimulatedBoxes boxes;
    fuzzcontrol::QuietBox box;
    if (!boxes.Attach(data[0], box)) {
        __builtin_trap();  // the default set always holds its three boxes
    }
    fuzzcontrol::SectionHolder update;
    update.SetSection(data + 1, size - 1);
    try {
        update.ExecuteSection(0, box);
        box.Verify();
    } catch (const mvb::Exception& error) {
        (void)error.what();
    }
    try {
        (void)update.FindSection(box, 0, (data[0] & 0x80) != 0);
    } catch (const mvb::Exception& error) {
        (void)error.what();
    }
    return 0;
}
