// mavukey decode: every record of a context or update file, field by field.

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/remote_context.h"
#include "engine/remote_update.h"
#include "tools/control_records.h"
#include "tools/remote_commands.h"

namespace mavukey {
namespace {

struct DecodeOptions {
    std::string file;
    bool json = false;
};

// The records of the file read as `kind`; none when its header names the other kind.
template <typename Container>
std::vector<std::vector<std::uint8_t>> ReadRecords(const std::string& file, int kind) {
    Container container;
    container.Open(zys::RemoteFile::kModeFile, zys::Text(), file.c_str(), nullptr);
    container.Read(kind);
    std::vector<std::vector<std::uint8_t>> records;
    for (std::int32_t i = 0; i < container.GetRecordCount(); ++i) {
        records.push_back(container.GetRecord(i));
    }
    return records;
}

int Decode(const DecodeOptions& options) {
    std::vector<std::vector<std::uint8_t>> records;
    std::string type = "context";
    try {
        records = ReadRecords<zys::RemoteContext>(options.file, zys::RemoteFile::kKindContext);
        if (records.empty()) {
            type = "update";
            records = ReadRecords<zys::RemoteUpdate>(options.file, zys::RemoteFile::kKindUpdate);
        }
    } catch (const std::exception& e) {
        std::cerr << "mavukey decode: " << e.what() << "\n";
        return 1;
    }
    if (records.empty()) {
        std::cerr << "mavukey decode: " << options.file
                  << " holds no records of a context or update file\n";
        return 1;
    }
    nlohmann::ordered_json out = {
        {"file", options.file}, {"type", type}, {"records", nlohmann::ordered_json::array()}};
    int status = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        nlohmann::ordered_json record;
        try {
            record = type == "context" ? DecodeContextRecord(records[i])
                                       : DecodeUpdateSection(records[i]);
        } catch (const RecordError& e) {
            record = {{"type", type}, {"size", records[i].size()}, {"error", e.what()}};
            status = 1;
        }
        out["records"].push_back(record);
    }
    if (options.json) {
        std::cout << out.dump(2) << "\n";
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
    decode->add_flag("--json", options->json, "Write the records as JSON");
    decode->callback([options, &exitCode] { exitCode = Decode(*options); });
}

}  // namespace mavukey
