// Writes the seed corpus of a control fuzz target into a folder: control files as the engine
// writes them (context files of the simulator's default boxes, update files with sections for
// them), in every medium the target reads, each behind its selector byte.
//
// Usage: write_seeds_control TARGET FOLDER
// (TARGET "records" writes the bare records that fuzz/tools/seeds/ holds.)

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "control_harness.h"
#include "engine/remote_data.h"
#include "engine/update_commands.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

int g_count = 0;

void Save(const std::string& folder, std::uint8_t selector, const std::string& body) {
    const std::string path = folder + "/seed-" + std::to_string(g_count++);
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(selector));
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text a container writes in `mode` (file mode: through a temporary file, with header).
template <typename Fill>
std::string Written(std::uint64_t mode, const std::string& temp, Fill&& fill) {
    std::remove(temp.c_str());
    zys::Text memory;
    fill(mode, mode & zys::RemoteFile::kModeFile ? nullptr : &memory);
    return (mode & zys::RemoteFile::kModeFile) ? ReadWhole(temp) : std::string(memory);
}

void AddSerialHead(Bytes& section, std::uint8_t head, std::uint8_t mask, std::uint32_t serial,
                   std::uint16_t counter) {
    section.push_back(head);
    section.push_back(mask);
    for (int i = 0; i < 4; ++i) {
        section.push_back(static_cast<std::uint8_t>(serial >> (8 * i)));
    }
    section.push_back(static_cast<std::uint8_t>(counter));
    section.push_back(static_cast<std::uint8_t>(counter >> 8));
}

void AddSignature(Bytes& bytes) {
    for (std::uint8_t i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(0xA0 + i));
    }
}

// An entry command laid out by the update-command table: its command byte (code and entry),
// then `values` for its number fields in order and the test signature for its signature.
void AddCommand(Bytes& section, std::uint8_t byte, std::initializer_list<std::uint32_t> values) {
    section.push_back(byte);
    const std::uint32_t* value = values.begin();
    for (const zys::UpdateFieldLayout& layout : zys::FindUpdateCommand(byte)->fields) {
        if (layout.field == zys::UpdateField::kSignature) {
            AddSignature(section);
            continue;
        }
        if (value == values.end()) {
            throw std::logic_error("too few values for command " + std::to_string(byte));
        }
        for (std::size_t i = 0; i < layout.width; ++i) {
            section.push_back(static_cast<std::uint8_t>(*value >> (8 * i)));
        }
        ++value;
    }
}

// Sections for the default boxes that exercise every command code the engine knows.
std::vector<Bytes> Sections() {
    std::vector<Bytes> sections;
    {
        // Box 1234567-4 (type 3, counter 5): clear, program, replace data, add a limit
        // counter, change it.
        Bytes s;
        AddSerialHead(s, 0x80 | 5, 4, 1234567, 5);
        AddCommand(s, 0x18, {});               // clear entry 8
        AddCommand(s, 0x28, {10, 9});          // program entry 8: firm 10, user 9
        AddCommand(s, 0x73, {0x40302010, 5});  // replace the data of entry 3
        AddCommand(s, 0x68, {50});             // limit counter 50 on entry 8
        AddCommand(s, 0xA8, {0xFFFFFF, 0});    // change it by -1, check byte 0
        AddCommand(s, 0x09, {});               // clear entry 9 with a signature
        sections.push_back(s);
    }
    {
        // Box 2345678-8 (type 6, counter 300): version-1 section with a packed command count,
        // an expiration date, a data extension and extended-memory pages.
        Bytes s;
        AddSerialHead(s, 0x90 | 15, 8, 2345678, 300);
        zys::PutPackedNumber(s, 4);
        AddCommand(s, 0xB7, {20000, 0});          // expiration date on entry 7: day 20000
        AddCommand(s, 0x57, {0x04030201, 9, 0});  // data extension on entry 7
        s.push_back(0xD0);                        // user page 1
        zys::PutPackedNumber(s, 1);
        for (std::uint8_t i = 0; i < 32; ++i) {
            s.push_back(i);
        }
        s.push_back(0xD1);  // protected page 43 with its access value
        zys::PutPackedNumber(s, 43);
        for (std::uint8_t b : {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}) {
            s.push_back(b);
        }
        for (std::uint8_t i = 0; i < 32; ++i) {
            s.push_back(static_cast<std::uint8_t>(0xFF - i));
        }
        sections.push_back(s);
    }
    {
        // Box 3456789-1 (type 1, counter 0): master entry and user data entry.
        Bytes s;
        AddSerialHead(s, 0x80 | 1, 1, 3456789, 0);
        AddCommand(s, 0x33, {30, 0});
        AddCommand(s, 0x44, {1, 2});
        sections.push_back(s);
    }
    return sections;
}

// The context records of the default boxes, as the engine builds them.
std::vector<Bytes> ContextRecords() {
    fuzzcontrol::SimulatedBoxes boxes;
    fuzzcontrol::RecordWriterOf<zys::RemoteContext> context;
    context.PrepareRecords(fuzzcontrol::SimulatedBoxes::kBoxCount);
    for (int i = 0; i < fuzzcontrol::SimulatedBoxes::kBoxCount; ++i) {
        fuzzcontrol::QuietBox box;
        if (!boxes.Attach(i, box)) {
            std::fprintf(stderr, "default box %d missing\n", i);
            std::exit(1);
        }
        context.AddBox(i, box, 0xFFFFFFFFu, {});
    }
    std::vector<Bytes> records;
    for (int i = 0; i < context.GetRecordCount(); ++i) {
        records.push_back(context.GetRecord(i));
    }
    return records;
}

void ControlFileSeeds(const std::string& folder) {
    const std::string temp = folder + "/.control-file.tmp";
    const std::vector<Bytes> context = ContextRecords();
    const std::vector<Bytes> update = Sections();
    struct Medium {
        fuzzcontrol::Medium medium;
        std::uint64_t mode;
    };
    const Medium media[] = {
        {fuzzcontrol::kFile, zys::RemoteFile::kModeFile},
        {fuzzcontrol::kMemoryText, 0},
        {fuzzcontrol::kMemoryBinary, zys::RemoteFile::kModeBinary},
        {fuzzcontrol::kMemoryPlain,
         zys::RemoteFile::kModeNoComment | zys::RemoteFile::kModeNoHeader},
    };
    for (const Medium& m : media) {
        // Context files as the context class writes them (with their comment lines).
        Save(folder, fuzzcontrol::Selector(m.medium, false),
             Written(m.mode, temp, [&](std::uint64_t mode, zys::Text* memory) {
                 fuzzcontrol::RecordWriterOf<zys::RemoteContext> writer;
                 writer.Open(mode, zys::Text("seed"), temp.c_str(), memory);
                 writer.SetRecords(context);
                 writer.Write(false);
                 writer.Close();
             }));
        // One update file with all sections, and one per section.
        auto write_update = [&](const std::vector<Bytes>& sections) {
            return Written(m.mode, temp, [&](std::uint64_t mode, zys::Text* memory) {
                fuzzcontrol::UpdateWriter writer;
                writer.Open(mode, zys::Text("seed"), temp.c_str(), memory);
                writer.SetRecords(sections);
                writer.WriteAll(zys::Text("; update section"));
                writer.Close();
            });
        };
        Save(folder, fuzzcontrol::Selector(m.medium, true), write_update(update));
        for (const Bytes& section : update) {
            Save(folder, fuzzcontrol::Selector(m.medium, true), write_update({section}));
        }
    }
    std::remove(temp.c_str());
}

void SectionSeeds(const std::string& folder) {
    const std::vector<Bytes> sections = Sections();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        Save(folder, static_cast<std::uint8_t>(i | 0x80),
             std::string(sections[i].begin(), sections[i].end()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TARGET FOLDER\n", argv[0]);
        return 2;
    }
    const std::string target = argv[1];
    const std::string folder = argv[2];
    try {
        if (target == "fuzz_control_file") {
            ControlFileSeeds(folder);
        } else if (target == "fuzz_execute_section") {
            SectionSeeds(folder);
        } else if (target == "records") {
            // The committed seeds of fuzz/tools/: bare records behind a kind byte.
            for (const Bytes& record : ContextRecords()) {
                Save(folder, 0, std::string(record.begin(), record.end()));
            }
            for (const Bytes& section : Sections()) {
                Save(folder, 1, std::string(section.begin(), section.end()));
            }
        } else {
            return 0;  // not a target of this folder
        }
    } catch (const mvb::Exception& error) {
        std::fprintf(stderr, "%s: %s\n", target.c_str(), error.what());
        return 1;
    }
    return 0;
}
