#pragma once

#include <CLI/CLI.hpp>

namespace mavukey {

// Adds "sim show [--json] [--file PATH]" and "sim init PATH [--force]" to app. The command that
// runs stores its exit code in exitCode.
void AddSimCommand(CLI::App& app, int& exitCode);

}  // namespace mavukey
