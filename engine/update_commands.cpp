#include "engine/update_commands.h"

namespace zys {

const char* UpdateFieldName(UpdateField field) {
    switch (field) {
        case UpdateField::kFirmCode:
            return "firm_code";
        case UpdateField::kUserCode:
            return "user_code";
        case UpdateField::kData1:
            return "data1";
        case UpdateField::kData2:
            return "data2";
        case UpdateField::kCounter:
            return "counter";
        case UpdateField::kChange:
            return "change";
        case UpdateField::kDay:
            return "day";
        case UpdateField::kFlags:
            return "flags";
        case UpdateField::kCheck:
            return "check";
        case UpdateField::kSignature:
            return "signature";
        case UpdateField::kPage:
            return "page";
        case UpdateField::kPageData:
            return "data";
    }
    return "";
}

UpdateArguments ReadUpdateArguments(const UpdateCommand& command, const std::uint8_t* bytes) {
    UpdateArguments arguments;
    const std::uint8_t* at = bytes + 1;
    for (const UpdateFieldLayout& layout : command.fields) {
        std::uint32_t value = 0;
        if (layout.width <= 4) {
            for (std::size_t i = layout.width; i-- > 0;) {
                value = (value << 8) | at[i];
            }
        }
        switch (layout.field) {
            case UpdateField::kFirmCode:
                arguments.firm_code = value;
                break;
            case UpdateField::kUserCode:
                arguments.user_code = value;
                break;
            case UpdateField::kData1:
                arguments.data1 = value;
                break;
            case UpdateField::kData2:
                arguments.data2 = value;
                break;
            case UpdateField::kCounter:
                arguments.counter = value;
                break;
            case UpdateField::kChange:
                arguments.change = (value & 0x800000) != 0 ? value | 0xFF000000u : value;
                break;
            case UpdateField::kDay:
                arguments.day = value;
                break;
            case UpdateField::kFlags:
                arguments.flags = value;
                break;
            case UpdateField::kCheck:
                arguments.check = value;
                break;
            case UpdateField::kSignature:
                arguments.signature = at;
                break;
            case UpdateField::kPage:
            case UpdateField::kPageData:
                // Page commands are read by their own executor.
                break;
        }
        at += layout.width;
    }
    return arguments;
}

}  // namespace zys
