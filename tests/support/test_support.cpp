#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_support.h"

namespace mvtest {

TempFolder::TempFolder(const std::string& parent, const std::string& prefix)
    : path_(MakeTempFolder(parent, prefix)) {
    if (path_.empty()) {
        ADD_FAILURE() << "no temporary folder in " << parent;
    }
}

TempFolder::~TempFolder() {
    if (!path_.empty()) {
        // A test may have taken the permissions away; the owner gets them back to remove it.
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string LineFeedText(const std::string& text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            lines += text[i];
        }
    }
    return lines;
}

ConsoleRun RunConsoleProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& folder, RunOptions options) {
    options.folder = folder;
    options.outFile = folder + "/out.txt";
    options.errFile = folder + "/err.txt";
    ConsoleRun run;
    run.code = RunProgram(program, args, options);
    run.out = LineFeedText(ReadFile(options.outFile));
    run.err = LineFeedText(ReadFile(options.errFile));
    return run;
}

}  // namespace mvtest
