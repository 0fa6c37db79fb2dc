#pragma once

#include <CLI/CLI.hpp>

namespace mavukey {

// "context create -o FILE [--append] PORT:MASK-SERIAL..." (cmd_context.cpp).
void AddContextCommand(CLI::App& app, int& exitCode);
// "update apply FILE PORT:MASK-SERIAL..." and "update build SPEC.json -o FILE"
// (cmd_update.cpp).
void AddUpdateCommand(CLI::App& app, int& exitCode);
// "decode FILE [--json]" (cmd_decode.cpp).
void AddDecodeCommand(CLI::App& app, int& exitCode);
// "boxes [PORT...]" (cmd_boxes.cpp).
void AddBoxesCommand(CLI::App& app, int& exitCode);

}  // namespace mavukey
