// Fuzz target: the control-file reader on arbitrary input.
//
// Input: one selector byte (control_harness.h: medium and kind), then the file's bytes. The
// bytes are read as a context file (RemoteContext) or an update file (RemoteUpdate), from a
// file on disk, from a memory text, or from a memory text in binary framing. A corrupt file
// may raise mvb::Exception (its message is composed, as a caller would); anything else that
// leaves the reader is a fault.
//
// Oracle: the records read from any input, written back by the container (memory text, and
// again in binary framing) and read once more, come back byte for byte.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control_harness.h"

namespace {

using Records = std::vector<std::vector<std::uint8_t>>;

std::string& TempFile() {
    static std::string path = [] {
        std::string folder = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                             "/mavukey-fuzz-control.XXXXXX";
        if (mkdtemp(folder.data()) == nullptr) {
            std::abort();
        }
        return folder + "/input.rtu";
    }();
    return path;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::abort();
    }
}

Records Collect(const zys::RemoteFile& container) {
    Records records;
    for (std::int32_t i = 0; i < container.GetRecordCount(); ++i) {
        records.push_back(container.GetRecord(i));
    }
    return records;
}

// Reads with a container of the kind asked for; the records read before an error stay.
Records ReadInput(std::uint8_t selector, const std::uint8_t* data, std::size_t size) {
    const bool update = fuzzcontrol::IsUpdate(selector);
    const int kind = update ? zys::RemoteFile::kKindUpdate : zys::RemoteFile::kKindContext;
    std::unique_ptr<zys::RemoteFile> container;
    if (update) {
        container = std::make_unique<zys::RemoteUpdate>();
    } else {
        container = std::make_unique<zys::RemoteContext>();
    }
    zys::Text memory(reinterpret_cast<const char*>(data), size);
    switch (fuzzcontrol::MediumOf(selector)) {
        case fuzzcontrol::kFile:
            WriteFile(TempFile(), data, size);
            container->Open(zys::RemoteFile::kModeFile, zys::Text("fuzz"), TempFile().c_str(),
                            nullptr);
            break;
        case fuzzcontrol::kMemoryText:
            container->Open(0, zys::Text("fuzz"), nullptr, &memory);
            break;
        case fuzzcontrol::kMemoryBinary:
            container->Open(zys::RemoteFile::kModeBinary, zys::Text("fuzz"), nullptr, &memory);
            break;
        case fuzzcontrol::kMemoryPlain:
            container->Open(zys::RemoteFile::kModeNoComment | zys::RemoteFile::kModeNoHeader,
                            zys::Text("fuzz"), nullptr, &memory);
            break;
    }
    Records records;
    try {
        container->Read(kind);
        records = Collect(*container);
    } catch (const mvb::Exception& error) {
        (void)error.what();
        (void)Collect(*container);  // the records read before the error stay readable
    }
    container->Close();
    return records;
}

// Writes the records into a memory text (text or binary framing) and reads them back.
void CheckRoundTrip(const Records& records, int kind, std::uint64_t mode) {
    for (const auto& record : records) {
        // The writer refuses a record over 64 KB (1229) and one whose first byte has the
        // packed-block bit (0x40) set, which the reader does not check; an empty record has
        // nothing to frame.
        if (record.size() > zys::RemoteFile::kMaxRecordSize || record.empty() ||
            (record[0] & 0x40) != 0) {
            return;
        }
    }
    zys::Text memory;
    fuzzcontrol::RecordWriter writer;
    writer.Open(mode, zys::Text("fuzz"), nullptr, &memory);
    writer.SetRecords(records);
    try {
        writer.WriteAll();
    } catch (const mvb::Exception& error) {
        std::fprintf(stderr, "the container refuses to write records it read: %s\n", error.what());
        std::abort();
    }
    writer.Close();

    fuzzcontrol::RecordWriter reader;
    reader.Open(mode, zys::Text("fuzz"), nullptr, &memory);
    try {
        reader.Read(kind);
    } catch (const mvb::Exception& error) {
        std::fprintf(stderr, "records written by the container do not read back: %s\n",
                     error.what());
        std::abort();
    }
    if (Collect(reader) != records) {
        std::fprintf(stderr, "records written by the container read back changed (%zu records)\n",
                     records.size());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t selector = data[0];
    const Records records = ReadInput(selector, data + 1, size - 1);
    const int kind = fuzzcontrol::IsUpdate(selector) ? zys::RemoteFile::kKindUpdate
                                                     : zys::RemoteFile::kKindContext;
    CheckRoundTrip(records, kind, 0);
    CheckRoundTrip(records, kind, zys::RemoteFile::kModeBinary);
    return 0;
}
