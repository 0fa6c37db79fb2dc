#include "tools/tool_support.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace mavukey {

std::string EnvironmentHelp(Reads reads) {
    const std::string runtime =
        "  MAVUKEY_RUNTIME      the box runtime library to bind (its path), or \"simulator\";\n"
        "                       unset: the built-in box simulator. Java programs choose it\n"
        "                       with the system property com.mavu.runtime.\n"
        "  MAVUKEY_RUNTIME_EXT  the extension runtime's library, when not the one\n"
        "                       MAVUKEY_RUNTIME names.\n";
    const std::string sim_file =
        "  MAVUKEY_SIM_FILE     the simulator's state file; unset: the built-in default box\n"
        "                       set. Java programs name it with the system property\n"
        "                       com.mavu.simfile.\n";
    switch (reads) {
        case Reads::kRuntime:
            return "Environment:\n" + runtime + sim_file;
        case Reads::kSimFile:
            return "Environment:\n" + sim_file;
        case Reads::kNothing:
            break;
    }
    return "Environment: this command reads no environment variable (it does not use the box "
           "runtime).";
}

std::string FileProblem(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return path + " not found";
    }
    if (error) {
        return path + ": " + error.message();
    }
    if (status.type() == std::filesystem::file_type::directory) {
        return path + " is a folder, not a file";
    }
    if (status.type() != std::filesystem::file_type::regular) {
        return path + " is not a regular file";
    }
    return {};
}

std::string ReplaceRefusal(const std::string& file, bool forced, const char* kind, const char* what,
                           bool (*ownKind)(const std::string& file)) {
    const std::string problem = FileProblem(file);
    if (problem == file + " not found") {
        return {};
    }
    if (!problem.empty()) {
        return problem;
    }
    std::error_code size_error;
    if (forced || (std::filesystem::file_size(file, size_error) == 0 && !size_error)) {
        return {};
    }
    bool own = false;
    try {
        own = ownKind(file);
    } catch (const std::exception&) {
        own = false;
    }
    if (own) {
        return {};
    }
    return file + " is not " + kind + ": writing " + what +
           " would replace it (use --force to replace it)";
}

std::string ReadWholeFile(const std::string& path, std::uintmax_t limit) {
    const std::string problem = FileProblem(path);
    if (!problem.empty()) {
        throw std::runtime_error(problem);
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size > limit) {
        throw std::runtime_error(path + " holds " + std::to_string(size) +
                                 " bytes, more than the " + std::to_string(limit) +
                                 " this command reads");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::string all;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        all.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (all.size() > limit) {
            throw std::runtime_error(path + " holds more than the " + std::to_string(limit) +
                                     " bytes this command reads");
        }
    }
    if (in.bad()) {
        throw std::runtime_error("cannot read " + path);
    }
    return all;
}

}  // namespace mavukey
