/*
 * Turns a locale name such as de_AT.UTF-8 into a Windows language identifier, with the primary
 * language in the low ten bits and the sub-language above them. The name is split into a
 * lower-case language and an upper-case territory, each looked up in its own table. An unknown
 * language gives 0, while an unknown or absent territory falls back to a default sub-language.
 */
#include <cctype>
#include <string>

#include "base/platform/process.h"

namespace mvb::platform {

std::uint32_t LanguageIdFromLocaleName(const std::string& name) {
    std::string language;
    std::string territory;
    std::size_t i = 0;
    // The casts matter because isalpha and the case functions are undefined for negative char
    // values.
    while (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i]))) {
        language += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
        ++i;
    }
    // The territory ends at the first non-letter, so a suffix such as .UTF-8 or @euro is ignored.
    if (i < name.size() && (name[i] == '_' || name[i] == '-')) {
        ++i;
        while (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i]))) {
            territory += static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
            ++i;
        }
    }
    struct Language {
        const char* code;
        std::uint32_t primary;
    };
    static constexpr Language kLanguages[] = {
        {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
        {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
        {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
        {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
        {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E},
        {"tr", 0x1F}, {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27},
    };
    std::uint32_t primary = 0;
    for (const Language& entry : kLanguages) {
        if (language == entry.code) {
            primary = entry.primary;
            break;
        }
    }
    if (primary == 0) {
        return 0;
    }
    // Sub-languages where the territory changes what a program shows.
    struct Territory {
        std::uint32_t primary;
        const char* territory;
        std::uint32_t sub;
    };
    static constexpr Territory kTerritories[] = {
        {0x04, "TW", 1}, {0x04, "CN", 2}, {0x04, "HK", 3}, {0x04, "SG", 4}, {0x04, "MO", 5},
        {0x09, "US", 1}, {0x09, "GB", 2}, {0x07, "DE", 1}, {0x07, "CH", 2}, {0x07, "AT", 3},
        {0x0C, "FR", 1}, {0x0C, "BE", 2}, {0x0C, "CA", 3}, {0x0C, "CH", 4}, {0x16, "BR", 1},
        {0x16, "PT", 2}, {0x0A, "ES", 3}, {0x0A, "MX", 2}, {0x1D, "SE", 1}, {0x13, "NL", 1},
        {0x10, "IT", 1}, {0x11, "JP", 1}, {0x12, "KR", 1}, {0x19, "RU", 1}, {0x06, "DK", 1},
        {0x0E, "HU", 1}, {0x08, "GR", 1}, {0x01, "SA", 1},
    };
    // Stays 1 for a territory without a row, so en_AU gives the same 0x409 as en_US.
    std::uint32_t sub = 1;
    if (primary == 0x04) {
        sub = 2;  // plain "zh": Simplified Chinese
    }
    // The primary language must match too: CH is 2 under German but 4 under French.
    for (const Territory& entry : kTerritories) {
        if (entry.primary == primary && territory == entry.territory) {
            sub = entry.sub;
            break;
        }
    }
    // For de_AT this is (3 << 10) | 0x07 = 0xC07.
    return (sub << 10) | primary;
}

}  // namespace mvb::platform
