#include "tools/tool_support.h"

#include <stdexcept>

#include "base/exception.h"
#include "base/file.h"
#include "base/platform/folders.h"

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
        "                       com.mavu.simfile.\n"
        "  MAVUKEY_SIM_SYNC     \"full\" (the default): each change to the state file is synced\n"
        "                       before it returns; \"normal\": written, and synced when the\n"
        "                       command ends. Java programs: com.mavu.simsync.\n";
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
    const mvb::platform::PathFacts facts = mvb::platform::ExaminePath(path);
    switch (facts.kind) {
        case mvb::platform::PathKind::kMissing:
            return path + " not found";
        case mvb::platform::PathKind::kFile:
            return {};
        case mvb::platform::PathKind::kFolder:
            return path + " is a folder, not a file";
        case mvb::platform::PathKind::kOther:
            return path + " is not a regular file";
        case mvb::platform::PathKind::kNameTooLong:
            return path + ": file name too long";
        case mvb::platform::PathKind::kUnknown:
            break;
    }
    return path + ": " + facts.reason;
}

std::string ReplaceRefusal(const std::string& file, bool forced, const char* kind, const char* what,
                           bool (*ownKind)(const std::string& file)) {
    return WriteRefusalOf(file, forced, ownKind,
                          file + " is not " + kind + ": writing " + what +
                              " would replace it (use --force to replace it)");
}

std::string WriteRefusalOf(const std::string& file, bool forced,
                           bool (*ownKind)(const std::string& file), const std::string& refusal) {
    const std::string problem = FileProblem(file);
    if (problem == file + " not found") {
        return {};
    }
    if (!problem.empty()) {
        return problem;
    }
    if (forced || mvb::platform::ExaminePath(file).size == 0) {
        return {};
    }
    bool own = false;
    try {
        own = ownKind(file);
    } catch (const std::exception&) {
        own = false;
    }
    return own ? std::string() : refusal;
}

std::string ReadWholeFile(const std::string& path, std::uintmax_t limit) {
    const std::string problem = FileProblem(path);
    if (!problem.empty()) {
        throw std::runtime_error(problem);
    }
    const std::uint64_t size = mvb::platform::ExaminePath(path).size;
    if (size > limit) {
        throw std::runtime_error(path + " holds " + std::to_string(size) +
                                 " bytes, more than the " + std::to_string(limit) +
                                 " this command reads");
    }
    // Through the library's file layer, which takes every name whole on every system.
    std::string all;
    try {
        mvb::File file;
        file.SetName(path.c_str());
        file.Open(mvb::kFileShareRead | mvb::kFileMustExist);
        char buffer[65536];
        for (;;) {
            const std::size_t got = file.Read(buffer, sizeof buffer, false);
            if (got == 0) {
                break;
            }
            all.append(buffer, got);
            if (all.size() > limit) {
                throw std::runtime_error(path + " holds more than the " + std::to_string(limit) +
                                         " bytes this command reads");
            }
        }
    } catch (const mvb::Exception&) {
        throw std::runtime_error("cannot read " + path);
    }
    return all;
}

bool PathExists(const std::string& path) {
    return mvb::platform::ExaminePath(path, false).kind != mvb::platform::PathKind::kMissing;
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
    try {
        mvb::File file;
        file.SetName(path.c_str());
        file.Open(mvb::kFileRead | mvb::kFileWrite | mvb::kFileCreate);
        file.Truncate();
        file.Write(text.data(), text.size());
        file.Close();
        return true;
    } catch (const mvb::Exception&) {
        return false;
    }
}

}  // namespace mavukey
