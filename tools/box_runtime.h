#pragma once

// The boxes of whatever box runtime is bound, read through the box API as the engine reads
// them (ports, their box lists, each box's entries and configuration), for "mavukey boxes"
// and for naming the box a failed flow concerns.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/records.h"

namespace mavukey {

// The result of one runtime read: the value, or the runtime's last error.
template <typename T>
struct Reading {
    std::optional<T> value;
    std::uint32_t error = 0;
};

// Which runtime serves the calls, in words ("the box simulator on the state file X", "the box
// runtime library X").
std::string RuntimeDescription();

// Empty unless the simulator serves its built-in default box set (no state file chosen); then
// the line that says, before a command programs, that its changes are kept in memory only and
// how to keep them.
std::string InMemoryNotice();

// The names of every port of the local subsystem.
Reading<std::vector<std::string>> ListPortNames();
// The serial records of the boxes on the port named `port`.
Reading<std::vector<ZYBSERIAL>> ListPortBoxes(const std::string& port);
Reading<ZYBBOXDATA> ReadBoxData(const std::string& port, const ZYBSERIAL& serial);
Reading<ZYBBOXCONFIG> ReadBoxConfig(const std::string& port, const ZYBSERIAL& serial);

// "4-1234567".
std::string BoxName(const ZYBSERIAL& serial);
// A runtime last error as a text: "last error 6 (no box with that serial on the port)".
std::string RuntimeErrorText(std::uint32_t error);

}  // namespace mavukey
