// mavukey decode: every record of a context or update file, field by field.

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/exception.h"
#include "engine/remote_file.h"
#include "tools/control_records.h"
#include "tools/file_kind.h"
#include "tools/remote_commands.h"
#include "tools/tool_support.h"

namespace mavukey {
namespace {

struct DecodeOptions {
    std::string file;
    bool json = false;
};

// text for a JSON string: valid UTF-8 as it is, every other byte as \xHH (a file name on
// Linux may hold any bytes; JSON text must be UTF-8).
std::string JsonText(const std::string& text) {
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        std::size_t n = p[i] < 0x80                    ? 1
                        : p[i] >= 0xC2 && p[i] <= 0xDF ? 2
                        : p[i] >= 0xE0 && p[i] <= 0xEF ? 3
                        : p[i] >= 0xF0 && p[i] <= 0xF4 ? 4
                                                       : 0;
        bool valid = n != 0 && i + n <= size;
        for (std::size_t k = 1; valid && k < n; ++k) {
            valid = (p[i + k] & 0xC0) == 0x80;
        }
        // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
        if (valid && n >= 3) {
            const unsigned second = p[i + 1];
            valid = !(p[i] == 0xE0 && second < 0xA0) && !(p[i] == 0xED && second > 0x9F) &&
                    !(p[i] == 0xF0 && second < 0x90) && !(p[i] == 0xF4 && second > 0x8F);
        }
        if (!valid) {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[p[i] >> 4];
            out += kHex[p[i] & 0xF];
            ++i;
            continue;
        }
        out.append(text, i, n);
        i += n;
    }
    return out;
}

int Decode(const DecodeOptions& options) {
    const std::string problem = FileProblem(options.file);
    if (!problem.empty()) {
        std::cerr << "mavukey decode: " << problem << "\n";
        return kExitFailed;
    }
    std::vector<std::vector<std::uint8_t>> records;
    std::string type = "context";
    try {
        try {
            records = ReadControlRecords(options.file, zys::RemoteFile::kKindContext);
        } catch (const mvb::Exception& e) {
            // A file with the context GUID whose header names an update file holds update
            // records (1036 when read as a context).
            if (e.GetCode() != 1036) {
                throw;
            }
        }
        if (records.empty()) {
            type = "update";
            records = ReadControlRecords(options.file, zys::RemoteFile::kKindUpdate);
        }
    } catch (const std::exception& e) {
        std::cerr << "mavukey decode: " << e.what() << "\n";
        return kExitFailed;
    }
    if (records.empty()) {
        std::cerr << "mavukey decode: " << WhyNoRecords(options.file) << "\n";
        return kExitFailed;
    }
    nlohmann::ordered_json out = {{"file", JsonText(options.file)},
                                  {"type", type},
                                  {"first_entry", 1},
                                  {"records", nlohmann::ordered_json::array()}};
    int status = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        nlohmann::ordered_json record;
        try {
            record = type == "context" ? DecodeContextRecord(records[i])
                                       : DecodeUpdateSection(records[i]);
        } catch (const RecordError& e) {
            record = {{"type", type}, {"size", records[i].size()}, {"error", e.what()}};
            status = kExitFailed;
        }
        out["records"].push_back(record);
    }
    if (options.json) {
        // A record's texts come from the file: any byte that is no UTF-8 is replaced, never fatal.
        std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << "\n";
        return status;
    }
    std::cout << (type == "context" ? "Context file " : "Update file ") << options.file << ": "
              << records.size() << (records.size() == 1 ? " record\n" : " records\n");
    for (std::size_t i = 0; i < records.size(); ++i) {
        const nlohmann::ordered_json& record = out["records"][i];
        std::cout << "Record " << i + 1 << " (" << records[i].size() << " bytes";
        if (record.contains("format_version")) {
            std::cout << ", format version " << record["format_version"].get<int>();
        }
        std::cout << "):\n";
        if (record.contains("error")) {
            std::cout << "  cannot be decoded: " << record["error"].get<std::string>() << "\n";
            continue;
        }
        for (const std::string& line : DescribeRecord(record)) {
            std::cout << line << "\n";
        }
    }
    return status;
}

}  // namespace

void AddDecodeCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<DecodeOptions>();
    CLI::App* decode = app.add_subcommand("decode", "Show each record of a context or update file");
    decode->add_option("file", options->file, "Context or update file")->required();
    decode->add_flag("--json", options->json,
                     "Write the records as JSON (an update file's JSON builds back with update "
                     "build)");
    decode->footer(EnvironmentHelp(Reads::kNothing));
    decode->callback([options, &exitCode] { exitCode = Decode(*options); });
}

}  // namespace mavukey
