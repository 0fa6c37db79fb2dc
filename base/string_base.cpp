/*
 * Implements the non-inline parts of the text types: path display and path splitting, access to
 * the current folder, and conversion from UTF-8. Path display reads the current folder through a
 * replaceable access object and may switch it for a moment. A conversion runs from a Utf8 buffer
 * through DecodeUtf8, which hands code points to AppendCodePoint, and for ANSI text on through a
 * UTF-16 string. The shared empty text, separators and default folder access are never deleted, so
 * they remain usable during static destruction, while the converters belong to the singleton list
 * and end with Teardown.
 */
#include "base/string_base.h"

#include <cctype>
#include <cstring>
#include <string>
#include <type_traits>

#include "base/platform/ansi_text.h"
#include "base/platform/folders.h"
#include "base/platform/process.h"

namespace mvb {

// Matches the extern template declarations in the header, so that the members are instantiated
// here for the whole program.
template class StringBase<char>;
template class StringBase<wchar_t>;

const StringBase<char>& EmptyText() {
    static const StringBase<char>* empty = new StringBase<char>();
    return *empty;
}

// A pointer from an earlier call becomes invalid with each new call, even when the size is the
// same.
char* StringOld::Buffer(std::size_t size) {
    if (size == 0) {
        buffer_.reset();
    } else {
        buffer_ = std::make_unique<char[]>(size);  // value-initialised: zero-filled
    }
    return buffer_.get();
}

namespace {

class ProcessFolders : public CurrentFolderAccess {
  public:
    StringBase<char> GetCurrentFolder() override {
        return StringBase<char>(platform::GetCurrentFolder());
    }
    bool SetCurrentFolder(const char* folder) override {
        return platform::SetCurrentFolder(folder);
    }
};

ProcessFolders& TheProcessFolders() {
    static ProcessFolders* folders = new ProcessFolders;
    return *folders;
}

// Not owned: whoever installs an access must keep it alive until another one replaces it. Null
// selects the process's own.
CurrentFolderAccess* gFolderAccess = nullptr;

char UpperAscii(char c) {
    // toupper requires a value in the range of unsigned char, and a plain char of 0x80 or above
    // may be negative.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The upper-cased drive letter of a text whose second character is ':', or 0.
char DriveLetterOf(const std::string& text) {
    return text.size() >= 2 && text[1] == ':' ? UpperAscii(text[0]) : '\0';
}

}  // namespace

CurrentFolderAccess& GetCurrentFolderAccess() {
    return gFolderAccess != nullptr ? *gFolderAccess : TheProcessFolders();
}

CurrentFolderAccess* SetCurrentFolderAccess(CurrentFolderAccess* access) {
    CurrentFolderAccess* previous = gFolderAccess;
    gFolderAccess = access;
    // Never null, so a caller can pass the result back later to restore the earlier state.
    return previous != nullptr ? previous : &TheProcessFolders();
}

const StringBase<char>& FileString::Separators() {
    static const StringBase<char>* separators = new StringBase<char>("\\/");
    return *separators;
}

StringBase<char> FileString::GetDisplayName(std::size_t maxLength, unsigned flags) const {
    return GetDisplayName(maxLength, flags, GetCurrentFolderAccess());
}

StringBase<char> FileString::GetDisplayName(std::size_t maxLength, unsigned flags,
                                            CurrentFolderAccess& folders) const {
    // The result is built in the order opening quote, drive, cut marker, remaining path, closing
    // quote. With current folder "C:\w" and drive D standing at "D:\a", the path "d:\a\b.txt" is
    // shown as "D:b.txt" under kRelative.
    const bool relative = (flags & kRelative) != 0;
    StringBase<char> result;
    if (empty()) {
        if (relative) {
            result.Assign("<none>");
        }
        return result;
    }
    // Decided on the full path, so a name can be quoted although the folder with the blank is no
    // longer shown.
    const bool quoted = (flags & kNoQuotes) == 0 && find(' ') != npos;
    if (quoted) {
        result.push_back('"');
    }
    const std::string& path = *this;
    // Paths that start with two backslashes or a slash are not made relative, and the current
    // folder is not read for them.
    const bool network = (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') || path[0] == '/';
    const char drive = DriveLetterOf(path);

    // The reference folder: the current folder of the path's drive.
    std::string reference;
    char currentDrive = '\0';
    if (relative && !network) {
        const StringBase<char> current = folders.GetCurrentFolder();
        currentDrive = DriveLetterOf(current);
        if (drive != currentDrive) {
            // Switching to "D:" selects drive D's current folder; without a drive letter
            // there is nothing to switch to and the current folder stays the reference.
            bool switched = false;
            if (drive != '\0') {
                const char driveText[3] = {drive, ':', '\0'};
                switched = folders.SetCurrentFolder(driveText);
            }
            reference = folders.GetCurrentFolder();
            // The switch affects the whole process, so the folder saved in current is put back as
            // soon as the reference has been read.
            if (switched) {
                folders.SetCurrentFolder(current.c_str());
            }
        } else {
            reference = current;
        }
    }

    // The drive is left out only when the path is shown relative and lies on the current drive.
    if (drive != '\0' && (!relative || drive != currentDrive)) {
        result.push_back(drive);
        result.push_back(':');
    }
    std::string rest = drive != '\0' ? path.substr(2) : path;

    if (!reference.empty()) {
        // A reference that is only a drive ("C:") leaves an empty folder, which every rest
        // begins with: the path is then shown from that drive's root.
        std::string folder = DriveLetterOf(reference) != '\0' ? reference.substr(2) : reference;
        // The folder is only a candidate prefix at this point; the character after it decides.
        // With folder "\work", the rest "\workshop\a" also begins with it but stays whole, because
        // 's' follows and not a backslash.
        if (rest.size() >= folder.size() &&
            CompareNoCase(std::string_view(rest).substr(0, folder.size()), folder) == 0) {
            if (rest.size() == folder.size()) {
                rest = ".";
            } else if (rest[folder.size()] == '\\') {
                rest.erase(0, folder.size() + 1);
            } else if (folder == "\\" && drive == currentDrive) {
                // A root folder already ends in its backslash, so the test above sees the first
                // letter of the name. For "\a.txt" only the leading backslash goes, leaving
                // "a.txt".
                rest.erase(0, 1);
            }
        }
    }

    // The limit applies to the rest alone; drive, quotes and marker are not counted. With
    // maxLength 12, "\one\two\file.txt" (17) shrinks to "\two\file.txt" (13) and then "\file.txt"
    // (9), and is shown as "\...\file.txt".
    if (maxLength != 0) {
        bool marked = false;
        while (rest.size() > maxLength) {
            // Searching from index 1 skips the leading backslash; finding that one again would
            // erase nothing and the loop would not end. Without a further backslash the last part
            // is kept, even when it is longer than the limit.
            const std::size_t next = rest.size() > 1 ? rest.find('\\', 1) : npos;
            if (next == npos) {
                break;
            }
            rest.erase(0, next);
            if (!marked) {
                result.append("\\...");
                marked = true;
            }
        }
    }
    result.append(rest);
    if (quoted) {
        result.push_back('"');
    }
    return result;
}

FileString FileString::GetFileName(bool keepExtension) const {
    // A path that ends in a separator gives an empty name.
    const std::size_t last = find_last_of(Separators());
    FileString name(last == npos ? static_cast<const StringBase<char>&>(*this)
                                 : StringBase<char>(substr(last + 1)));
    if (!keepExtension) {
        name.RemoveExtension();
    }
    return name;
}

void FileString::RemoveExtension() {
    const std::size_t dot = rfind('.');
    if (dot == npos) {
        return;
    }
    // A dot before a separator belongs to a folder name: "dir.d\file" stays unchanged. A leading
    // dot counts as an extension, so ".profile" becomes empty.
    if (find_first_of(Separators(), dot) != npos) {
        return;
    }
    erase(dot);
}

StringBase<char> FileString::GetDrive() const {
    if (size() <= 1) {
        return {};
    }
    // The letter keeps its case here, unlike in the display form, which upper-cases it.
    if ((*this)[1] == ':') {
        return StringBase<char>(substr(0, 2));
    }
    if ((*this)[0] == '\\' && (*this)[1] == '\\') {
        const std::size_t next = find('\\', 2);
        return next == npos ? StringBase<char>() : StringBase<char>(substr(0, next));
    }
    return {};
}

bool FileString::IsFile() const {
    return platform::IsNonFolder(*this);
}

FileString FileString::GetCurrentFolder() {
    // Goes through the installed access, so a substitute set with SetCurrentFolderAccess takes
    // effect here.
    return FileString(GetCurrentFolderAccess().GetCurrentFolder());
}

void FileString::MakeFullPath() {
    // Asks the platform layer directly and not the installed CurrentFolderAccess.
    const std::string full = platform::FullPath(*this);
    Assign(full.c_str());
}

int FileString::CompareNoCase(std::string_view first, std::string_view second) {
    const std::size_t shorter = std::min(first.size(), second.size());
    for (std::size_t i = 0; i < shorter; ++i) {
        // Compared as unsigned bytes, so that bytes from 0x80 up sort after ASCII on platforms
        // where char is signed.
        const unsigned char a = static_cast<unsigned char>(UpperAscii(first[i]));
        const unsigned char b = static_cast<unsigned char>(UpperAscii(second[i]));
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    if (first.size() == second.size()) {
        return 0;
    }
    return first.size() < second.size() ? -1 : 1;
}

FileString FileString::GetProgramPath() {
    return FileString(platform::ProgramPath().c_str());
}

Utf8::Utf8(const char* bytes, std::size_t length) {
    // Returning early leaves the single zero byte from the member's initialiser, which size()
    // relies on when it subtracts one.
    if (bytes == nullptr || length == 0) {
        return;
    }
    // For the five bytes 'a', 'b', 0, 'c', 'd' the size is 2. The assign below also replaces the
    // initial zero byte, so the terminator has to be appended again.
    const void* zero = std::memchr(bytes, '\0', length);
    const std::size_t size =
        zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes) : length;
    bytes_.assign(bytes, bytes + size);
    bytes_.push_back('\0');
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8 as MultiByteToWideChar does without flags: each invalid or truncated
// sequence, overlong form, surrogate or value above U+10FFFF becomes one U+FFFD per
// offending byte run, and decoding continues after it.
template <typename Sink>
void DecodeUtf8(std::string_view text, Sink&& sink) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            sink(static_cast<char32_t>(lead));
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t value = 0;
        char32_t minimum = 0;
        // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those from 0xF5 up only
        // values above U+10FFFF. Together with stray continuation bytes they reach the last
        // branch, which yields one replacement for each byte.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
            minimum = 0x10000;
        } else {
            sink(kReplacement);
            ++i;
            continue;
        }
        std::size_t taken = 1;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. The loop
        // stops before a byte that does not continue the sequence, so that byte is decoded by
        // itself: E2 82 41 gives one U+FFFD and then 'A'.
        while (taken < length && i + taken < n &&
               (static_cast<unsigned char>(text[i + taken]) & 0xC0) == 0x80) {
            value = (value << 6) | (static_cast<unsigned char>(text[i + taken]) & 0x3F);
            ++taken;
        }
        // The minimum rejects overlong forms: E0 80 80 has the right length but value 0, below
        // 0x800. A complete surrogate such as ED A0 80 (0xD800) is replaced as a whole, by one
        // U+FFFD for its three bytes.
        if (taken < length || value < minimum || value > 0x10FFFF ||
            (value >= 0xD800 && value <= 0xDFFF)) {
            sink(kReplacement);
            i += taken;
            continue;
        }
        sink(value);
        i += length;
    }
}

void AppendCodePoint(char32_t value, StringBase<wchar_t>& result) {
    // Values above 0xFFFF become a surrogate pair, even where wchar_t has 32 bits. U+1F600 less
    // 0x10000 is 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give
    // 0xDE00.
    if (value >= 0x10000) {
        value -= 0x10000;
        result.push_back(static_cast<wchar_t>(0xD800 + (value >> 10)));
        result.push_back(static_cast<wchar_t>(0xDC00 + (value & 0x3FF)));
    } else {
        result.push_back(static_cast<wchar_t>(value));
    }
}

void AppendCodePoint(char32_t value, std::u16string& result) {
    if (value >= 0x10000) {
        value -= 0x10000;
        result.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
        result.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    } else {
        result.push_back(static_cast<char16_t>(value));
    }
}

}  // namespace

template <typename Source, typename Target>
Utf8Conversion<Source, Target>* Utf8Conversion<Source, Target>::instance_ = nullptr;

template <typename Source, typename Target>
Utf8Conversion<Source, Target>* Utf8Conversion<Source, Target>::GetInstance() {
    // Takes no lock, so the first calls for one converter must not race with each other.
    if (instance_ == nullptr) {
        instance_ = new Utf8Conversion();  // owned by the singleton list
    }
    return instance_;
}

template <typename Source, typename Target>
Utf8Conversion<Source, Target>::~Utf8Conversion() {
    // Clearing the pointer lets a GetInstance after Teardown create a new converter and not return
    // the destroyed one.
    if (instance_ == this) {
        instance_ = nullptr;
    }
}

template <typename Source, typename Target>
std::size_t Utf8Conversion<Source, Target>::Convert(const Source& source, Target& result) const {
    result.clear();
    if constexpr (std::is_same_v<typename Target::value_type, char>) {
        // ANSI text: through UTF-16 into the file functions' code page, as the system does.
        std::u16string wide;
        DecodeUtf8(source.view(), [&](char32_t value) { AppendCodePoint(value, wide); });
        const std::string ansi = platform::Utf16ToAnsi(wide);
        result.Assign(ansi.data(), ansi.size());
    } else {
        DecodeUtf8(source.view(), [&](char32_t value) { AppendCodePoint(value, result); });
    }
    // Counts elements of the target, not code points: U+1F600 counts as 2 in wide text.
    return result.size();
}

// The member definitions are in this source file only, so another pair of types needs its own
// instantiation here.
template class Utf8Conversion<Utf8, StringBase<char>>;
template class Utf8Conversion<Utf8, StringBase<wchar_t>>;

}  // namespace mvb
