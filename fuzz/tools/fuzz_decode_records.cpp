// Fuzz target: the mavukey tool's decoder of context records and update sections on arbitrary
// bytes, and its update-section builder on what the decoder gives.
//
// Input: one byte choosing the kind (bit 0: update section), then the record. The decoder may
// refuse a record with RecordError; anything else that leaves it is a fault. Oracle: an update
// section that decodes builds back byte for byte when an update file can hold it, and else
// (when the builder accepts it) into bytes that decode to the same section.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/control_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool update = (data[0] & 1) != 0;
    const std::vector<std::uint8_t> record(data + 1, data + size);
    nlohmann::ordered_json decoded;
    try {
        decoded =
            update ? mavukey::DecodeUpdateSection(record) : mavukey::DecodeContextRecord(record);
    } catch (const mavukey::RecordError&) {
        return 0;
    }
    (void)mavukey::DescribeRecord(decoded);
    if (!update) {
        return 0;
    }
    // A section as an update file can hold it (bit 7 of the head set, bit 6 clear, format
    // version 0 or 1) builds back to its own bytes; others (which the file reader refuses)
    // build into a section that decodes the same.
    const bool in_files =
        !record.empty() && (record[0] & 0xC0) == 0x80 && ((record[0] >> 4) & 3) <= 1;
    std::vector<std::uint8_t> built;
    try {
        built = mavukey::BuildUpdateSection(decoded, "section 1");
    } catch (const mavukey::RecordError& error) {
        if (in_files) {
            std::fprintf(stderr, "a decoded section does not build: %s\n%s\n", error.what(),
                         decoded.dump().c_str());
            std::abort();
        }
        return 0;
    }
    if (in_files) {
        if (built != record) {
            std::fprintf(stderr, "a decoded section builds into other bytes:\n%s\n",
                         decoded.dump().c_str());
            std::abort();
        }
        return 0;
    }
    // The same section may be written in more than one way (a version-1 section may give its
    // command count as a packed number or in the head byte), so the built bytes are compared
    // through the decoder: they must describe the same section.
    nlohmann::ordered_json again;
    try {
        again = mavukey::DecodeUpdateSection(built);
    } catch (const mavukey::RecordError& error) {
        std::fprintf(stderr, "a built section does not decode: %s\n%s\n", error.what(),
                     decoded.dump().c_str());
        std::abort();
    }
    for (const char* key : {"size"}) {
        decoded.erase(key);
        again.erase(key);
    }
    if (again != decoded) {
        std::fprintf(stderr, "a decoded section builds into another section:\n%s\n%s\n",
                     decoded.dump().c_str(), again.dump().c_str());
        std::abort();
    }
    return 0;
}
