#include "tools/sim_command.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "base/platform/process.h"
#include "runtime/sim/box_model.h"
#include "runtime/sim/report.h"
#include "runtime/sim/state.h"
#include "runtime/sim/state_file.h"
#include "runtime/sim/state_json.h"
#include "tools/tool_support.h"

namespace mavukey {
namespace {

struct ShowOptions {
    bool json = false;
    std::string file;
};

struct InitOptions {
    std::string path;
    bool force = false;
};

// The state to show: --file, else MAVUKEY_SIM_FILE, else the built-in default set.
int Show(const ShowOptions& options) {
    std::string path = options.file;
    if (path.empty()) {
        path = mvb::platform::EnvironmentValue("MAVUKEY_SIM_FILE").value_or("");
    }
    zyrt::sim::SimState state;
    try {
        if (path.empty()) {
            state = zyrt::sim::DefaultState();
        } else {
            zyrt::sim::StateFile file(path);
            file.Refresh(state);
        }
    } catch (const zyrt::sim::StateError& e) {
        std::cerr << "mavukey sim show: " << e.what() << "\n";
        return kExitFailed;
    }
    if (options.json) {
        std::cout << zyrt::sim::FormatState(state);
    } else {
        std::cout << (path.empty() ? std::string("Built-in default box set") : "State file " + path)
                  << "\n"
                  << zyrt::sim::DescribeState(state, zyrt::sim::LocalToday());
    }
    return kExitOk;
}

int Init(const InitOptions& options) {
    if (!options.force && PathExists(options.path)) {
        std::cerr << "mavukey sim init: " << options.path
                  << " exists (use --force to replace it)\n";
        return kExitFailed;
    }
    try {
        zyrt::sim::StateFile::Replace(options.path, zyrt::sim::DefaultState());
    } catch (const zyrt::sim::StateError& e) {
        std::cerr << "mavukey sim init: " << e.what() << "\n";
        return kExitFailed;
    }
    std::cout << "Wrote the default box set to " << options.path << "\n";
    return kExitOk;
}

}  // namespace

void AddSimCommand(CLI::App& app, int& exitCode) {
    CLI::App* sim = app.add_subcommand("sim", "Show or create the box simulator's state");
    sim->require_subcommand(1);
    sim->footer(EnvironmentHelp(Reads::kSimFile));

    auto show = std::make_shared<ShowOptions>();
    CLI::App* showCommand =
        sim->add_subcommand("show",
                            "Show the simulated ports, boxes and entries (of --file, else "
                            "MAVUKEY_SIM_FILE, else the default set)");
    showCommand->add_flag("--json", show->json, "Print the state as the JSON of a state file");
    showCommand->add_option("--file", show->file, "State file to show");
    showCommand->footer(EnvironmentHelp(Reads::kSimFile) +
                        "\nThis shows the simulator's state whichever runtime is bound; \"mavukey "
                        "boxes\" lists\nthe boxes of the bound runtime.");
    showCommand->callback([show, &exitCode] { exitCode = Show(*show); });

    auto init = std::make_shared<InitOptions>();
    CLI::App* initCommand =
        sim->add_subcommand("init", "Write the default box set to a state file");
    initCommand->add_option("PATH", init->path, "State file to write")->required();
    initCommand->add_flag("--force", init->force, "Replace an existing file");
    initCommand->footer(EnvironmentHelp(Reads::kNothing));
    initCommand->callback([init, &exitCode] { exitCode = Init(*init); });
}

}  // namespace mavukey
