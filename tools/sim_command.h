#ifndef MAVUKEY_TOOLS_SIM_COMMAND_H
#define MAVUKEY_TOOLS_SIM_COMMAND_H

#include <CLI/CLI.hpp>

namespace mavukey {

// Adds "sim show [--json] [--file PATH]" and "sim init PATH [--force]" to app. The command that
// runs stores its exit code in exitCode.
void AddSimCommand(CLI::App& app, int& exitCode);

}  // namespace mavukey

#endif  // MAVUKEY_TOOLS_SIM_COMMAND_H
