// mavukey context create: the create-context flow of the Java natives, from the command line.

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/rmt_pgm.h"
#include "tools/box_spec.h"
#include "tools/remote_commands.h"

namespace mavukey {
namespace {

struct CreateOptions {
    std::string file;
    bool append = false;
    std::vector<std::string> boxes;
};

int Create(const CreateOptions& options) {
    BoxList list;
    std::string error;
    if (!ParseBoxSpecs(options.boxes, list, error)) {
        std::cerr << "mavukey context create: " << error << "\n";
        return 2;
    }
    zys::SetRmtPgmError(0);
    // The Java native keeps at most 511 bytes of the file name.
    const std::string name = options.file.substr(0, 511);
    const std::int32_t total =
        zys::RunCreateContext(name.c_str(), options.append ? 1 : 0, list.serials.data(),
                              list.ports.data(), static_cast<std::int32_t>(list.serials.size()));
    if (zys::GetRmtPgmErrorCode() != 0) {
        std::cerr << "mavukey context create: " << LastErrorLine() << "\n";
        return 1;
    }
    std::cout << "Context of " << list.serials.size()
              << (list.serials.size() == 1 ? " box" : " boxes")
              << (options.append ? " appended to " : " written to ") << name << ": " << total
              << " bytes of records.\n";
    return 0;
}

}  // namespace

void AddContextCommand(CLI::App& app, int& exitCode) {
    CLI::App* context = app.add_subcommand("context", "Context files of boxes");
    context->require_subcommand(1);
    auto options = std::make_shared<CreateOptions>();
    CLI::App* create = context->add_subcommand(
        "create", "Write the context file of the boxes named PORT:MASK-SERIAL (USB:4-1234567)");
    create->add_option("-o,--output", options->file, "Context file to write")->required();
    create->add_flag("-a,--append", options->append, "Append to an existing context file");
    create->add_option("boxes", options->boxes, "Boxes as PORT:MASK-SERIAL")->required();
    create->callback([options, &exitCode] { exitCode = Create(*options); });
}

}  // namespace mavukey
