// The commands of an update section (engine/remote_update.h) as one table: each command's code,
// its name in the JSON form of the mavukey tool, and its fields in file order with their
// widths. The engine's reader and executor, the tool's builder and decoder, and the test
// generators all work from it, so that a new command or field is added here once.
//
// A command is its command byte (the code in the high four bits; the entry number, or for the
// page command the page kind, in the low four bits) followed by its fields, multi-byte fields
// low byte first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zys {

// What a field holds. The name each has in the tool's JSON form is UpdateFieldName.
enum class UpdateField : std::uint8_t {
    kFirmCode,   // firm_code, 24-bit
    kUserCode,   // user_code, 24-bit
    kData1,      // data1, 32-bit
    kData2,      // data2, one byte
    kCounter,    // counter, a limit counter's value, 24-bit
    kChange,     // change, a signed 24-bit change of a limit counter
    kDay,        // day, an expiration date as a day number since 1970-01-01, 16-bit
    kFlags,      // flags, one byte (0 when not given)
    kCheck,      // check, one byte compared with the entry's data before the change
    kSignature,  // signature, 8 bytes (eight zero bytes when not given)
    kPage,       // page, the page number as a packed number (engine/remote_data.h)
    kPageData,   // data, the 32 bytes of an extended-memory page
};

struct UpdateFieldLayout {
    UpdateField field;
    std::uint8_t width;  // bytes; 0 for a packed number
};

struct UpdateCommand {
    std::uint8_t code;  // the high four bits of the command byte
    const char* op;     // the name in the tool's JSON form
    std::span<const UpdateFieldLayout> fields;
};

inline constexpr std::size_t kUpdateSignatureSize = 8;
inline constexpr std::size_t kUpdatePageSize = 32;
inline constexpr std::uint8_t kPageCommand = 0xD0;

namespace update_fields {
inline constexpr UpdateFieldLayout kSignature{UpdateField::kSignature, kUpdateSignatureSize};
inline constexpr UpdateFieldLayout kClear[] = {kSignature};
inline constexpr UpdateFieldLayout kEntry[] = {
    {UpdateField::kFirmCode, 3}, {UpdateField::kUserCode, 3}, kSignature};
inline constexpr UpdateFieldLayout kData[] = {{UpdateField::kData1, 4}, {UpdateField::kData2, 1}};
inline constexpr UpdateFieldLayout kAddData[] = {
    {UpdateField::kData1, 4}, {UpdateField::kData2, 1}, kSignature, {UpdateField::kFlags, 1}};
inline constexpr UpdateFieldLayout kAddCounter[] = {{UpdateField::kCounter, 3}, kSignature};
inline constexpr UpdateFieldLayout kModifyData[] = {
    {UpdateField::kData1, 4}, {UpdateField::kData2, 1}, kSignature};
inline constexpr UpdateFieldLayout kSetCounter[] = {
    {UpdateField::kCounter, 3}, kSignature, {UpdateField::kCheck, 1}};
inline constexpr UpdateFieldLayout kChangeCounter[] = {
    {UpdateField::kChange, 3}, kSignature, {UpdateField::kCheck, 1}};
inline constexpr UpdateFieldLayout kAddExpiry[] = {
    {UpdateField::kDay, 2}, kSignature, {UpdateField::kFlags, 1}};
inline constexpr UpdateFieldLayout kModifyExpiry[] = {{UpdateField::kDay, 2}, kSignature};
// The signature only on a protected page (page kind 1).
inline constexpr UpdateFieldLayout kPage[] = {
    {UpdateField::kPage, 0}, kSignature, {UpdateField::kPageData, kUpdatePageSize}};
}  // namespace update_fields

// Every command, by code: entry i has the code i << 4. The codes 0xE0 and 0xF0 are unknown.
inline constexpr UpdateCommand kUpdateCommands[] = {
    {0x00, "clear", update_fields::kClear},
    {0x10, "clear-unsigned", {}},
    {0x20, "entry", update_fields::kEntry},
    {0x30, "master-entry", update_fields::kEntry},
    {0x40, "user-data", update_fields::kData},
    {0x50, "add-data", update_fields::kAddData},
    {0x60, "add-limit-counter", update_fields::kAddCounter},
    {0x70, "replace-data", update_fields::kData},
    {0x80, "modify-data", update_fields::kModifyData},
    {0x90, "set-limit-counter", update_fields::kSetCounter},
    {0xA0, "change-limit-counter", update_fields::kChangeCounter},
    {0xB0, "add-expiry", update_fields::kAddExpiry},
    {0xC0, "modify-expiry", update_fields::kModifyExpiry},
    {kPageCommand, "page", update_fields::kPage},
};

// The command of a command byte (its high four bits); null for an unknown code.
constexpr const UpdateCommand* FindUpdateCommand(std::uint8_t byte) {
    const std::size_t index = byte >> 4;
    return index < std::size(kUpdateCommands) ? &kUpdateCommands[index] : nullptr;
}

// The command of a JSON name; null for an unknown name.
constexpr const UpdateCommand* FindUpdateCommand(std::string_view op) {
    for (const UpdateCommand& command : kUpdateCommands) {
        if (op == command.op) {
            return &command;
        }
    }
    return nullptr;
}

// The length of a command with its command byte; 0 for the page command, whose length
// depends on its page number's form and its page kind.
constexpr std::size_t UpdateCommandLength(const UpdateCommand& command) {
    if (command.code == kPageCommand) {
        return 0;
    }
    std::size_t length = 1;
    for (const UpdateFieldLayout& layout : command.fields) {
        length += layout.width;
    }
    return length;
}

// The name of a field in the tool's JSON form ("firm_code", "signature", ...).
const char* UpdateFieldName(UpdateField field);

// The fields of an entry command (every command but the page command) read from its bytes
// (the command byte first), as the executor uses them. The change is sign-extended from bit
// 23. REQUIRES: bytes hold UpdateCommandLength(command) bytes.
struct UpdateArguments {
    std::uint32_t firm_code = 0;
    std::uint32_t user_code = 0;
    std::uint32_t data1 = 0;
    std::uint32_t data2 = 0;
    std::uint32_t counter = 0;
    std::uint32_t change = 0;
    std::uint32_t day = 0;
    std::uint32_t flags = 0;
    std::uint32_t check = 0;
    const std::uint8_t* signature = nullptr;  // null when the command has none
};
UpdateArguments ReadUpdateArguments(const UpdateCommand& command, const std::uint8_t* bytes);

}  // namespace zys
