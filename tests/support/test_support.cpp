#include <fstream>
#include <sstream>

#include "test_support.h"

namespace mvtest {

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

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
    run.out = LineFeedText(ReadWhole(options.outFile));
    run.err = LineFeedText(ReadWhole(options.errFile));
    return run;
}

}  // namespace mvtest
