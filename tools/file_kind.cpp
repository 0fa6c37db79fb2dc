#include "tools/file_kind.h"

#include <cctype>
#include <cstdint>
#include <exception>
#include <vector>

#include "engine/remote_file.h"
#include "tools/control_records.h"
#include "tools/tool_support.h"

namespace mavukey {
namespace {

// Largest file the header check reads.
constexpr std::uintmax_t kMaxControlFileSize = 64u << 20;

}  // namespace

std::string WhyNoRecords(const std::string& file) {
    std::string text;
    try {
        text = ReadWholeFile(file, kMaxControlFileSize);
    } catch (const std::exception& e) {
        return e.what();
    }
    if (text.empty()) {
        return file + " is empty";
    }
    std::string lower = text;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::size_t header = lower.find('[');
    const std::size_t guid = lower.find("guid", header == std::string::npos ? 0 : header);
    if (header == std::string::npos || guid == std::string::npos) {
        return file +
               " has no control-file header (a [...] section with a Guid={...} line): "
               "it is not a context or update file";
    }
    const std::size_t open = lower.find('{', guid);
    const std::size_t close = lower.find('}', open == std::string::npos ? guid : open);
    if (open == std::string::npos || close == std::string::npos) {
        return file + " ends inside its header, in the Guid line (truncated?)";
    }
    const std::string value = text.substr(open + 1, close - open - 1);
    const auto same = [](const std::string& a, const char* b) {
        std::string x = a, y = b;
        for (char& c : x) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return x == y;
    };
    if (!same(value, zys::RemoteFile::kContextGuid) && !same(value, zys::RemoteFile::kUpdateGuid)) {
        return file + " names the GUID {" + value.substr(0, 40) +
               "}, which is neither a context nor an update file's";
    }
    if (lower.find("[contents", close) == std::string::npos) {
        return file + " ends after its header, before its [contents] section (truncated?)";
    }
    return file + " has a header and a [contents] section but no records in it (truncated?)";
}

std::string WhyNotAnUpdate(const std::string& file) {
    try {
        if (!ReadControlRecords(file, zys::RemoteFile::kKindUpdate).empty()) {
            return {};
        }
    } catch (const std::exception& e) {
        return e.what();
    }
    try {
        if (!ReadControlRecords(file, zys::RemoteFile::kKindContext).empty()) {
            return file + " is a context file, not an update file";
        }
    } catch (const std::exception&) {
        // Not a readable context file either: what its text lacks says more.
    }
    return WhyNoRecords(file);
}

}  // namespace mavukey
