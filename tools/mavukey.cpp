#include <CLI/CLI.hpp>
#include <cstdio>

#include "resources/version.h"
#include "tools/remote_commands.h"
#include "tools/sim_command.h"

// The mavukey command: actions as sub-commands (sim, ...), each with its own options.
int main(int argc, char** argv) {
    CLI::App app{"mavukey: MavuKey boxes, the box simulator and remote programming files"};
    app.require_subcommand(1);
    // Options are "--name" on every system: a path that starts with '/' is a path, also on
    // Windows (where CLI11 would otherwise take "/name" for an option).
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("mavukey ") + mvr::VersionNumberText());
    int exitCode = 0;
    mavukey::AddSimCommand(app, exitCode);
    mavukey::AddContextCommand(app, exitCode);
    mavukey::AddUpdateCommand(app, exitCode);
    mavukey::AddDecodeCommand(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return exitCode;
}
