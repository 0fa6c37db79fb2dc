// Fuzz target: the mavukey tool's reader of update specs ("mavukey update build SPEC.json") on
// arbitrary text, a whole spec at a time.
//
// The reader may refuse a spec with RecordError; anything else that leaves it is a fault.
// Oracle: the sections of a spec it accepts, written as an update file (in memory), read back
// to the same sections; and each decodes to JSON that builds back to the same bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/remote_file.h"
#include "engine/remote_update.h"
#include "engine/update_writer.h"
#include "tools/control_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    mavukey::UpdateSpec spec;
    try {
        spec = mavukey::ReadUpdateSpec(text);
    } catch (const mavukey::RecordError&) {
        return 0;
    }
    zys::Text file;
    zys::WriteUpdateSections(spec.sections, 0, nullptr, &file);
    zys::RemoteUpdate container;
    container.Open(0, zys::Text(), nullptr, &file);
    container.Read(zys::RemoteFile::kKindUpdate);
    if (container.GetRecordCount() != static_cast<std::int32_t>(spec.sections.size())) {
        std::fprintf(stderr, "%zu sections written, %d read back\n", spec.sections.size(),
                     container.GetRecordCount());
        std::abort();
    }
    for (std::size_t i = 0; i < spec.sections.size(); ++i) {
        const auto& section = container.GetRecord(static_cast<std::int32_t>(i));
        if (section != spec.sections[i]) {
            std::fprintf(stderr, "section %zu reads back changed\n", i + 1);
            std::abort();
        }
        const nlohmann::ordered_json decoded = mavukey::DecodeUpdateSection(section);
        if (mavukey::BuildUpdateSection(decoded, "again") != section) {
            std::fprintf(stderr, "section %zu builds back changed from %s\n", i + 1,
                         decoded.dump().c_str());
            std::abort();
        }
    }
    return 0;
}
