// mavukey update apply: the execute-update flow of the Java natives, from the command line.
// mavukey update build: an update file from a JSON list of sections and commands.

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/remote_file.h"
#include "engine/rmt_pgm.h"
#include "engine/update_writer.h"
#include "tools/box_runtime.h"
#include "tools/box_spec.h"
#include "tools/control_records.h"
#include "tools/file_kind.h"
#include "tools/remote_commands.h"
#include "tools/tool_support.h"

namespace mavukey {
namespace {

// Largest spec file read: far more than the sections of any update file.
constexpr std::uintmax_t kMaxSpecSize = 64u << 20;

struct ApplyOptions {
    std::string file;
    std::vector<std::string> boxes;
};

struct BuildOptions {
    std::string spec;
    std::string output;
    bool force = false;
};

// Whether file reads as an update file with records (one the command may replace): none
// come back from a file whose header names another kind.
bool IsUpdateFile(const std::string& file) {
    return !ReadControlRecords(file, zys::RemoteFile::kKindUpdate).empty();
}

// What the update file and the runtime say of each box before the flow runs, so that a
// failure the flow stores without naming a box (18, 2205) can be given the boxes it concerns.
struct BoxForecast {
    bool not_on_port = false;
    bool no_section = false;
    bool counter_differs = false;
};

std::vector<BoxForecast> Forecast(const std::string& file, const BoxList& list) {
    std::vector<BoxForecast> forecast(list.serials.size());
    std::vector<std::vector<std::uint8_t>> sections;
    try {
        sections = ReadControlRecords(file, zys::RemoteFile::kKindUpdate);
    } catch (const std::exception&) {
        // The flow reports an unreadable file itself, naming the file.
    }
    for (std::size_t i = 0; i < list.serials.size(); ++i) {
        const ZYBSERIAL& serial = list.serials[i];
        const std::string port = list.names[i].data();
        const Reading<std::vector<ZYBSERIAL>> listed = ListPortBoxes(port);
        if (listed.value &&
            std::none_of(listed.value->begin(), listed.value->end(), [&](const ZYBSERIAL& s) {
                return s.ulSerial == serial.ulSerial && s.usMask == serial.usMask;
            })) {
            forecast[i].not_on_port = true;
            continue;
        }
        // The first section of the box decides, as the flow finds it.
        const auto section =
            std::find_if(sections.begin(), sections.end(), [&](const std::vector<std::uint8_t>& s) {
                return s.size() >= 8 && s[1] == serial.usMask &&
                       (s[2] | (s[3] << 8) | (s[4] << 16) | (std::uint32_t{s[5]} << 24)) ==
                           serial.ulSerial;
            });
        if (section == sections.end()) {
            forecast[i].no_section = !sections.empty();
            continue;
        }
        const Reading<ZYBBOXCONFIG> config = ReadBoxConfig(port, serial);
        const std::uint32_t required = (*section)[6] | ((*section)[7] << 8);
        forecast[i].counter_differs = config.value && config.value->ulProgramCount != required;
    }
    return forecast;
}

// "box USB:4-1234567: " or "boxes USB:4-1, USB:8-2: " for the boxes `concerned` picks, empty
// when it picks none.
template <typename Pick>
std::string BoxesConcerned(const std::vector<std::string>& specs, Pick concerned, bool first_only) {
    std::string names;
    int count = 0;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (concerned(i)) {
            names += (count++ == 0 ? "" : ", ") + specs[i];
            if (first_only) {
                break;
            }
        }
    }
    return count == 0 ? std::string() : (count == 1 ? "box " : "boxes ") + names + ": ";
}

int Apply(const ApplyOptions& options) {
    BoxList list;
    std::string error;
    if (!ParseBoxSpecs(options.boxes, list, error)) {
        std::cerr << "mavukey update apply: " << error << "\n";
        return kExitUsage;
    }
    const std::string problem = FileProblem(options.file);
    if (!problem.empty() && problem != options.file + " not found") {
        std::cerr << "mavukey update apply: " << problem << "\n";
        return kExitFailed;
    }
    if (const std::string notice = InMemoryNotice(); !notice.empty()) {
        std::cerr << "mavukey update apply: note: " << notice << "\n";
    }
    const std::vector<BoxForecast> forecast = Forecast(options.file, list);
    zys::SetRmtPgmError(0);
    const std::int32_t updated =
        zys::RunExecuteUpdate(options.file.c_str(), list.serials.data(), list.ports.data(),
                              static_cast<std::int32_t>(list.serials.size()));
    std::cout.flush();
    std::cout << updated << " of " << list.serials.size()
              << (list.serials.size() == 1 ? " box" : " boxes") << " updated.\n";
    const std::int32_t code = zys::GetRmtPgmErrorCode();
    if (code != 0) {
        const std::string text = zys::GetRmtPgmErrorText();
        std::string boxes;
        // A file that gives no update sections is explained as decode explains it, in place of
        // the boxes (none of which has a section in it).
        const std::string not_update =
            code == zys::kRmtPgmBoxNotFound && text == zys::kTextBoxNotInFile
                ? WhyNotAnUpdate(options.file)
                : std::string();
        if (!not_update.empty()) {
            boxes = not_update + ": ";
        } else if (code == zys::kRmtPgmBoxNotFound && text == zys::kTextBoxNotOnPort) {
            boxes = BoxesConcerned(
                options.boxes, [&](std::size_t i) { return forecast[i].not_on_port; }, true);
        } else if (code == zys::kRmtPgmBoxNotFound && text == zys::kTextBoxNotInFile) {
            boxes = BoxesConcerned(
                options.boxes, [&](std::size_t i) { return forecast[i].no_section; }, false);
        } else if (code == zys::kRmtPgmCounterMismatch) {
            boxes = BoxesConcerned(
                options.boxes, [&](std::size_t i) { return forecast[i].counter_differs; }, false);
        }
        std::cerr << "mavukey update apply: " << boxes << LastErrorLine() << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

int Build(const BuildOptions& options) {
    UpdateSpec spec;
    try {
        spec = ReadUpdateSpec(ReadWholeFile(options.spec, kMaxSpecSize));
    } catch (const RecordError& e) {
        std::cerr << "mavukey update build: " << options.spec << ": " << e.what() << "\n";
        return kExitFailed;
    } catch (const std::exception& e) {
        std::cerr << "mavukey update build: " << e.what() << "\n";
        return kExitFailed;
    }
    for (const std::string& note : spec.notes) {
        std::cerr << "mavukey update build: note: " << options.spec << ": " << note << "\n";
    }
    const std::string refusal =
        ReplaceRefusal(options.output, options.force, "an update file", "the update", IsUpdateFile);
    if (!refusal.empty()) {
        std::cerr << "mavukey update build: " << refusal << "\n";
        return kExitFailed;
    }
    try {
        zys::WriteUpdateSections(spec.sections, zys::RemoteFile::kModeFile, options.output.c_str(),
                                 nullptr);
    } catch (const std::exception& e) {
        std::cerr << "mavukey update build: " << options.output << ": " << e.what() << "\n";
        return kExitFailed;
    }
    std::cout << "Update file " << options.output << " written: " << spec.sections.size()
              << (spec.sections.size() == 1 ? " section.\n" : " sections.\n");
    return kExitOk;
}

}  // namespace

void AddUpdateCommand(CLI::App& app, int& exitCode) {
    CLI::App* update = app.add_subcommand("update", "Update files: build them, apply them");
    update->require_subcommand(1);
    update->footer(EnvironmentHelp(Reads::kRuntime));

    auto apply_options = std::make_shared<ApplyOptions>();
    CLI::App* apply = update->add_subcommand(
        "apply", "Program the boxes named PORT:MASK-SERIAL with their sections of FILE");
    apply->add_option("file", apply_options->file, "Update file")->required();
    apply->add_option("boxes", apply_options->boxes, "Boxes as PORT:MASK-SERIAL")->required();
    apply->footer(EnvironmentHelp(Reads::kRuntime));
    apply->callback([apply_options, &exitCode] { exitCode = Apply(*apply_options); });

    auto build_options = std::make_shared<BuildOptions>();
    CLI::App* build = update->add_subcommand(
        "build",
        "Write an update file from a JSON list of sections (entries numbered from 1, as in the "
        "change lines; the output of decode --json is accepted back)");
    build->add_option("spec", build_options->spec, "JSON file of sections and commands")
        ->required();
    build->add_option("-o,--output", build_options->output, "Update file to write")->required();
    build->add_flag("--force", build_options->force,
                    "Write over a file that is not an update file");
    build->footer(EnvironmentHelp(Reads::kNothing));
    build->callback([build_options, &exitCode] { exitCode = Build(*build_options); });
}

}  // namespace mavukey
