// mavukey update apply: the execute-update flow of the Java natives, from the command line.
// mavukey update build: an update file from a JSON list of sections and commands.

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/exception.h"
#include "engine/remote_extension.h"
#include "engine/remote_file.h"
#include "engine/rmt_pgm.h"
#include "tools/box_spec.h"
#include "tools/control_records.h"
#include "tools/remote_commands.h"

namespace mavukey {
namespace {

struct ApplyOptions {
    std::string file;
    std::vector<std::string> boxes;
};

struct BuildOptions {
    std::string spec;
    std::string output;
};

int Apply(const ApplyOptions& options) {
    BoxList list;
    std::string error;
    if (!ParseBoxSpecs(options.boxes, list, error)) {
        std::cerr << "mavukey update apply: " << error << "\n";
        return 2;
    }
    zys::SetRmtPgmError(0);
    const std::int32_t updated =
        zys::RunExecuteUpdate(options.file.c_str(), list.serials.data(), list.ports.data(),
                              static_cast<std::int32_t>(list.serials.size()));
    std::cout.flush();
    std::cout << updated << " of " << list.serials.size()
              << (list.serials.size() == 1 ? " box" : " boxes") << " updated.\n";
    if (zys::GetRmtPgmErrorCode() != 0) {
        std::cerr << "mavukey update apply: " << LastErrorLine() << "\n";
        return 1;
    }
    return 0;
}

int Build(const BuildOptions& options) {
    nlohmann::ordered_json spec;
    try {
        std::ifstream in(options.spec);
        if (!in) {
            std::cerr << "mavukey update build: cannot read " << options.spec << "\n";
            return 2;
        }
        spec = nlohmann::ordered_json::parse(in);
    } catch (const nlohmann::ordered_json::exception& e) {
        std::cerr << "mavukey update build: " << options.spec << " is not JSON: " << e.what()
                  << "\n";
        return 2;
    }
    // The sections: {"sections": [...]}, the output of "decode --json" ({"records": [...]}),
    // or a bare array.
    const nlohmann::ordered_json* sections = &spec;
    if (spec.is_object()) {
        sections = spec.contains("sections")  ? &spec.at("sections")
                   : spec.contains("records") ? &spec.at("records")
                                              : nullptr;
    }
    if (sections == nullptr || !sections->is_array() || sections->empty()) {
        std::cerr << "mavukey update build: " << options.spec
                  << " holds no list of sections (\"sections\": [...])\n";
        return 2;
    }
    std::vector<std::vector<std::uint8_t>> records;
    try {
        for (std::size_t i = 0; i < sections->size(); ++i) {
            records.push_back(
                BuildUpdateSection((*sections)[i], "section " + std::to_string(i + 1)));
        }
    } catch (const RecordError& e) {
        std::cerr << "mavukey update build: " << e.what() << "\n";
        return 2;
    }
    try {
        zys::WriteUpdateSections(records, zys::RemoteFile::kModeFile, options.output.c_str(),
                                 nullptr);
    } catch (const std::exception& e) {
        std::cerr << "mavukey update build: " << e.what() << "\n";
        return 1;
    }
    std::cout << "Update file " << options.output << " written: " << records.size()
              << (records.size() == 1 ? " section.\n" : " sections.\n");
    return 0;
}

}  // namespace

void AddUpdateCommand(CLI::App& app, int& exitCode) {
    CLI::App* update = app.add_subcommand("update", "Update files: build them, apply them");
    update->require_subcommand(1);

    auto apply_options = std::make_shared<ApplyOptions>();
    CLI::App* apply = update->add_subcommand(
        "apply", "Program the boxes named PORT:MASK-SERIAL with their sections of FILE");
    apply->add_option("file", apply_options->file, "Update file")->required();
    apply->add_option("boxes", apply_options->boxes, "Boxes as PORT:MASK-SERIAL")->required();
    apply->callback([apply_options, &exitCode] { exitCode = Apply(*apply_options); });

    auto build_options = std::make_shared<BuildOptions>();
    CLI::App* build =
        update->add_subcommand("build", "Write an update file from a JSON list of sections");
    build->add_option("spec", build_options->spec, "JSON file of sections and commands")
        ->required();
    build->add_option("-o,--output", build_options->output, "Update file to write")->required();
    build->callback([build_options, &exitCode] { exitCode = Build(*build_options); });
}

}  // namespace mavukey
