// mavukey context create: the create-context flow of the Java natives, from the command line.

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/platform/folders.h"
#include "engine/remote_file.h"
#include "engine/rmt_pgm.h"
#include "tools/box_runtime.h"
#include "tools/box_spec.h"
#include "tools/control_records.h"
#include "tools/remote_commands.h"
#include "tools/tool_support.h"

namespace mavukey {
namespace {

struct CreateOptions {
    std::string file;
    bool append = false;
    bool force = false;
    std::vector<std::string> boxes;
};

// Whether file reads as a context file with records (one the flow may replace or extend).
bool IsContextFile(const std::string& file) {
    return !ReadControlRecords(file, zys::RemoteFile::kKindContext).empty();
}

// Empty when the flow may write to `file`: it does not exist, is empty, or is a context file,
// or --force (forced) says so for a regular file. Else why not: writing over (or appending to)
// anything else loses or spoils it. Writing anew keeps the rule of every writing command.
std::string WriteRefusal(const std::string& file, bool append, bool forced) {
    if (!append) {
        return ReplaceRefusal(file, forced, "a context file", "the context", IsContextFile);
    }
    return WriteRefusalOf(
        file, forced, IsContextFile,
        file +
            " is not a context file: appending a context to it would spoil it (use --force to "
            "append all the same)");
}

int Create(const CreateOptions& options) {
    BoxList list;
    std::string error;
    if (!ParseBoxSpecs(options.boxes, list, error)) {
        std::cerr << "mavukey context create: " << error << "\n";
        return kExitUsage;
    }
    // The Java native keeps at most 511 bytes of the file name.
    const std::string name = options.file.substr(0, 511);
    const std::string refusal = WriteRefusal(name, options.append, options.force);
    if (!refusal.empty()) {
        std::cerr << "mavukey context create: " << refusal << "\n";
        return kExitFailed;
    }
    zys::SetRmtPgmError(0);
    const std::int32_t total =
        zys::RunCreateContext(name.c_str(), options.append ? 1 : 0, list.serials.data(),
                              list.ports.data(), static_cast<std::int32_t>(list.serials.size()));
    if (zys::GetRmtPgmErrorCode() != 0) {
        std::string box;
        if (zys::GetRmtPgmErrorCode() == zys::kRmtPgmBoxNotFound) {
            // The flow stops at the first box its port does not list.
            for (std::size_t i = 0; i < list.serials.size() && box.empty(); ++i) {
                const Reading<std::vector<ZYBSERIAL>> listed = ListPortBoxes(list.names[i].data());
                const ZYBSERIAL& serial = list.serials[i];
                if (listed.value && std::none_of(listed.value->begin(), listed.value->end(),
                                                 [&](const ZYBSERIAL& s) {
                                                     return s.ulSerial == serial.ulSerial &&
                                                            s.usMask == serial.usMask;
                                                 })) {
                    box = "box " + options.boxes[i] + ": ";
                }
            }
        }
        std::cerr << "mavukey context create: " << box << LastErrorLine() << "\n";
        return kExitFailed;
    }
    std::cout << "Context of " << list.serials.size()
              << (list.serials.size() == 1 ? " box" : " boxes")
              << (options.append ? " appended to " : " written to ") << name << ": " << total
              << " bytes of records.\n";
    return kExitOk;
}

}  // namespace

void AddContextCommand(CLI::App& app, int& exitCode) {
    CLI::App* context = app.add_subcommand("context", "Context files of boxes");
    context->require_subcommand(1);
    context->footer(EnvironmentHelp(Reads::kRuntime));
    auto options = std::make_shared<CreateOptions>();
    CLI::App* create = context->add_subcommand(
        "create", "Write the context file of the boxes named PORT:MASK-SERIAL (USB:4-1234567)");
    create->add_option("-o,--output", options->file, "Context file to write")->required();
    create->add_flag("-a,--append", options->append, "Append to an existing context file");
    create->add_flag("--force", options->force,
                     "Write over, or append to, a file that is not a context file");
    create->add_option("boxes", options->boxes, "Boxes as PORT:MASK-SERIAL")->required();
    create->footer(EnvironmentHelp(Reads::kRuntime));
    create->callback([options, &exitCode] { exitCode = Create(*options); });
}

}  // namespace mavukey
