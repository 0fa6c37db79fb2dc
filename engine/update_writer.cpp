#include "engine/update_writer.h"

#include <cstring>
#include <string>

#include "engine/remote_update.h"

namespace zys {
namespace {

// An update container whose sections are set by the caller, for writing.
class UpdateWriter : public RemoteUpdate {
  public:
    void WriteAll(std::span<const std::vector<std::uint8_t>> sections, std::uint64_t mode,
                  const char* file_name, Text* memory_text) {
        Open(mode, Text("update"), file_name, memory_text);
        const auto n = static_cast<std::int32_t>(sections.size());
        PrepareRecords(n);
        for (std::int32_t i = 0; i < n; ++i) {
            RecordSlot(i) = sections[static_cast<std::size_t>(i)];
        }
        SetRecordCount(n);
        SetHeaderPending();
        for (std::int32_t i = 0; i < n; ++i) {
            WriteRecord(i, CommentOf(sections[static_cast<std::size_t>(i)]), false);
        }
        Close();
    }

  private:
    // "; Update of MavuBox with Serial Number 10-1234567:" for a section with its 8-byte head.
    static Text CommentOf(const std::vector<std::uint8_t>& section) {
        if (section.size() < 8) {
            return Text("; Update section");
        }
        std::uint32_t serial = 0;
        std::memcpy(&serial, section.data() + 2, 4);
        return Text("; Update of MavuBox with Serial Number " + std::to_string(section[1]) + "-" +
                    std::to_string(serial) + ":");
    }
};

}  // namespace

void WriteUpdateSections(std::span<const std::vector<std::uint8_t>> sections, std::uint64_t mode,
                         const char* file_name, Text* memory_text) {
    UpdateWriter writer;
    writer.WriteAll(sections, mode, file_name, memory_text);
}

}  // namespace zys
