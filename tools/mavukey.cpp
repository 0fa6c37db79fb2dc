#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/platform/process.h"
#include "binding/default_binding.h"
#include "resources/version.h"
#include "tools/remote_commands.h"
#include "tools/sim_command.h"
#include "tools/tool_support.h"

namespace {

const char* const kExitCodesHelp =
    "Exit codes: 0 success, 1 the operation failed (a file, a box or the runtime), 2 the\n"
    "command line is wrong.";

// The names of a command's sub-commands, "a, b, c".
std::string CommandNames(const CLI::App& app) {
    std::string names;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    return names;
}

// A command line that names no command, or one that does not exist, gets a message that says
// so (the parser would say "A subcommand is required" for both).
std::optional<std::string> CommandError(CLI::App& app, int argc, char** argv) {
    CLI::App* level = &app;
    std::string path = "mavukey";
    bool asks = false;  // --help, --version or --man: no command needed
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!arg.empty() && arg[0] == '-') {
            const std::string name = arg.substr(0, arg.find('='));
            asks =
                asks || name == "-h" || name == "--help" || name == "--version" || name == "--man";
            const CLI::Option* option = level->get_option_no_throw(name);
            // Short flags given together ("-ab") are each the command's own.
            bool known_shorts = name.size() > 2 && name[1] != '-';
            for (std::size_t k = 1; known_shorts && k < name.size(); ++k) {
                known_shorts = level->get_option_no_throw(std::string("-") + name[k]) != nullptr;
            }
            if (option == nullptr && !known_shorts && !asks) {
                return path + ": unknown option '" + name + "'";
            }
            if (option != nullptr && option->get_type_size_max() != 0 &&
                arg.find('=') == std::string::npos) {
                ++i;  // the option's value
            }
            continue;
        }
        if (level->get_subcommands([](const CLI::App*) { return true; }).empty()) {
            return std::nullopt;  // the arguments of a command
        }
        CLI::App* sub = nullptr;
        try {
            sub = level->get_subcommand(arg);
        } catch (const CLI::OptionNotFound&) {
            sub = nullptr;
        }
        if (sub == nullptr) {
            return path + ": unknown command '" + arg + "' (commands: " + CommandNames(*level) +
                   ")";
        }
        level = sub;
        path += " " + arg;
    }
    if (!asks && !level->get_subcommands([](const CLI::App*) { return true; }).empty()) {
        return path + ": a command is required (" + CommandNames(*level) + ")";
    }
    return std::nullopt;
}

// Text for a roff document: backslashes doubled, lines that would read as requests guarded.
std::string Roff(const std::string& text) {
    std::string out;
    bool line_start = true;
    for (char c : text) {
        if (line_start && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        out += c == '\\' ? std::string("\\e") : c == '-' ? std::string("\\-") : std::string(1, c);
        line_start = c == '\n';
    }
    return out;
}

void ManSection(std::ostream& out, CLI::App& app, const std::string& path) {
    for (CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        const std::string name = path + " " + sub->get_name();
        out << ".SS " << Roff(name) << "\n.nf\n" << Roff(sub->help(path)) << ".fi\n";
        ManSection(out, *sub, name);
    }
}

// The manual page: the help of the command and of every sub-command.
void WriteManPage(std::ostream& out, CLI::App& app) {
    out << ".TH MAVUKEY 1 \"\" \"mavukey " << mvr::VersionNumberText() << "\" \"User Commands\"\n"
        << ".SH NAME\nmavukey \\- " << Roff(app.get_description().substr(9)) << "\n"
        << ".SH SYNOPSIS\n.B mavukey\n\\fICOMMAND\\fR [\\fIARGUMENTS\\fR...]\n"
        << ".SH DESCRIPTION\n.nf\n"
        << Roff(app.help()) << ".fi\n"
        << ".SH COMMANDS\n";
    ManSection(out, app, "mavukey");
    out << ".SH ENVIRONMENT\n.nf\n"
        << Roff(mavukey::EnvironmentHelp(mavukey::Reads::kRuntime)) << ".fi\n"
        << ".SH EXIT STATUS\n"
        << Roff(kExitCodesHelp) << "\n";
}

int Run(int argc, char** argv) {
    CLI::App app{"mavukey: MavuKey boxes, the box simulator and remote programming files",
                 "mavukey"};
    app.require_subcommand(1);
    // Options are "--name" on every system: a path that starts with '/' is a path, also on
    // Windows (where CLI11 would otherwise take "/name" for an option).
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("mavukey ") + mvr::VersionNumberText());
    std::string man_file;
    app.add_option("--man", man_file, "Write the manual page to FILE (- for standard output)")
        ->group("");
    app.footer(mavukey::EnvironmentHelp(mavukey::Reads::kRuntime) + "\n" + kExitCodesHelp);
    int exit_code = mavukey::kExitOk;
    mavukey::AddSimCommand(app, exit_code);
    mavukey::AddContextCommand(app, exit_code);
    mavukey::AddUpdateCommand(app, exit_code);
    mavukey::AddDecodeCommand(app, exit_code);
    mavukey::AddBoxesCommand(app, exit_code);
    // A parser error names the command it concerns ("mavukey decode: file is required").
    app.failure_message([](const CLI::App* top, const CLI::Error& e) {
        std::string path = "mavukey";
        for (const CLI::App* level = top; !level->get_subcommands().empty();) {
            level = level->get_subcommands().front();
            path += " " + level->get_name();
        }
        return path + ": " + e.what() + "\nRun " + path + " --help for more information.\n";
    });

    bool man_only = false;
    for (int i = 1; i < argc; ++i) {
        man_only = man_only || std::string(argv[i]).rfind("--man", 0) == 0;
    }
    if (!man_only) {
        if (const std::optional<std::string> error = CommandError(app, argc, argv)) {
            std::cerr << *error << "\nRun mavukey --help for more information.\n";
            return mavukey::kExitUsage;
        }
    }
    try {
        if (man_only) {
            app.require_subcommand(0, 1);
        }
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version end the run with 0, every other parser error is a usage error.
        const int parser_code = app.exit(e);
        return parser_code == 0 ? mavukey::kExitOk : mavukey::kExitUsage;
    }
    if (!man_file.empty()) {
        if (man_file == "-") {
            WriteManPage(std::cout, app);
            return std::cout.good() ? mavukey::kExitOk : mavukey::kExitFailed;
        }
        const std::string refusal = mavukey::ReplaceRefusal(
            man_file, false, "a manual page", "the manual page", [](const std::string& file) {
                const std::string text = mavukey::ReadWholeFile(file, 1u << 20);
                return text.rfind(".TH ", 0) == 0 || text.rfind(".\\\"", 0) == 0;
            });
        if (!refusal.empty()) {
            std::cerr << "mavukey: " << refusal << "\n";
            return mavukey::kExitFailed;
        }
        std::ostringstream out;
        WriteManPage(out, app);
        if (!mavukey::WriteWholeFile(man_file, out.str())) {
            std::cerr << "mavukey: cannot write " << man_file << "\n";
            return mavukey::kExitFailed;
        }
    }
    return exit_code;
}

}  // namespace

// The mavukey command: actions as sub-commands (sim, ...), each with its own options. Nothing
// it meets ends it without a message: every exception becomes exit code 1 with its text.
//
// Its arguments and environment are UTF-8 on every system: on Windows they are read as UTF-16
// (the 8-bit argv has the ANSI code page's look-alikes), and what it prints is UTF-8, also to
// a console, which is told so: the same bytes as on Linux, in a file or a pipe too.
int main(int argc, char** argv) {
    mvbinding::ComposeDefaultBinding();
    try {
        mvb::platform::UseUtf8Console();
        std::vector<std::string> arguments = mvb::platform::ProgramArguments(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments) {
            pointers.push_back(argument.data());
        }
        pointers.push_back(nullptr);
        return Run(static_cast<int>(arguments.size()), pointers.data());
    } catch (const std::bad_alloc&) {
        std::cerr << "mavukey: out of memory\n";
    } catch (const std::exception& e) {
        std::cerr << "mavukey: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "mavukey: failed with an unexpected error\n";
    }
    return mavukey::kExitFailed;
}
