#include "runtime/sim/names.h"

#include <cctype>

namespace zyrt::sim {
namespace {

bool SameLetter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameLetter(a[i], b[i]))
            return false;
    return true;
}

bool StartsWith(std::string_view name, std::string_view prefix) {
    return prefix.size() <= name.size() && SameName(name.substr(0, prefix.size()), prefix);
}

std::string FoldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

}  // namespace zyrt::sim
