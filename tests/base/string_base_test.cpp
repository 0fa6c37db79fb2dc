/*
 * Checks the string classes for text, paths and UTF-8 conversion. The display-form tests run on
 * WindowsFolders, an in-memory model of current folders, so Windows drive rules can be tested on
 * other systems too. A test hands the model to GetDisplayName directly or installs it through
 * SetCurrentFolderAccess. An installed model must be taken out again before it goes out of scope,
 * and ProcessPaths relies on none being installed, because it reads the real current folder.
 */
#include "base/string_base.h"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <map>
#include <string>

namespace {

using mvb::FileString;
using mvb::StringBase;

TEST(StringBase, NullSafeAssignAndConcat) {
    StringBase<char> text("x");
    text.Assign(nullptr);
    EXPECT_TRUE(text.empty());
    text.Assign("abcdef", 3);
    EXPECT_EQ(text, "abc");
    // A null source wins over the length: the 5 must not cause any read.
    text.Assign(nullptr, 5);
    EXPECT_TRUE(text.empty());
    text = "self";
    // Source and destination are the same object, so clearing the old text before copying would
    // lose it.
    text.Assign(text);
    EXPECT_EQ(text, "self");
    const StringBase<char> a("ab");
    const StringBase<char> b("cd");
    EXPECT_EQ(StringBase<char>::Concat(&a, &b), "abcd");
    EXPECT_EQ(StringBase<char>::Concat(nullptr, &b), "cd");
    EXPECT_EQ(StringBase<char>::Concat(&a, nullptr), "ab");
    EXPECT_TRUE(StringBase<char>::Concat(nullptr, nullptr).empty());
    // A typed variable makes the call use the character-pointer constructor.
    const char* null = nullptr;
    EXPECT_TRUE(StringBase<char>(null).empty());
    // An explicit length of 0 means no characters, not "measure the text".
    StringBase<wchar_t> wide(L"abc", 0);
    EXPECT_TRUE(wide.empty());
    wide.Assign(L"abc", 2);
    EXPECT_EQ(wide, L"ab");
    EXPECT_TRUE(mvb::EmptyText().empty());
}

TEST(StringBase, AppendNumber) {
    // The edges of the digit loop: 0 still gives one digit, 10 keeps its trailing zero, and the
    // largest 32-bit value needs ten digits.
    const struct {
        std::uint32_t number;
        const char* text;
    } cases[] = {{0, "n0"}, {7, "n7"}, {10, "n10"}, {4294967295u, "n4294967295"}};
    for (const auto& c : cases) {
        StringBase<char> text("n");
        text.AppendNumber(c.number);
        EXPECT_EQ(text, c.text);
    }
}

TEST(StringOld, OwnedBufferIsZeroFilledAndReplaced) {
    mvb::StringOld text("kept");
    char* buffer = text.Buffer(16);
    ASSERT_NE(buffer, nullptr);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(buffer[i], '\0');
    }
    // A request for 0 bytes gives null, and neither request changes the text, which still reads
    // "kept" afterwards.
    EXPECT_EQ(text.Buffer(0), nullptr);
    EXPECT_EQ(text, "kept");
    mvb::StringOld copy(text);
    EXPECT_EQ(copy, "kept");
}

TEST(FileString, FileNameExtensionDrive) {
    // The dot belongs to the folder, so it must not be taken for the start of an extension.
    EXPECT_EQ(FileString("C:\\dir.x\\file").GetFileName(true), "file");
    // With false the name is cut at its last dot only: ".gz" goes and ".tar" stays.
    EXPECT_EQ(FileString("file.tar.gz").GetFileName(false), "file.tar");
    EXPECT_EQ(FileString("a/b/c.txt").GetFileName(false), "c");
    EXPECT_EQ(FileString("noseparator").GetFileName(true), "noseparator");
    EXPECT_EQ(FileString("dir\\").GetFileName(true), "");
    FileString path("dir.x\\file");
    path.RemoveExtension();
    EXPECT_EQ(path, "dir.x\\file");
    // The forward slash has to end the search for a dot just as the backslash does above.
    path = "dir.x/file";
    path.RemoveExtension();
    EXPECT_EQ(path, "dir.x/file");
    path = "dir\\file.txt";
    path.RemoveExtension();
    EXPECT_EQ(path, "dir\\file");
    path = "plain";
    path.RemoveExtension();
    EXPECT_EQ(path, "plain");

    // A server name counts as the drive only when a separator follows it, so "\\\\srv" alone gives
    // nothing. A letter needs its colon and keeps its case.
    const struct {
        const char* path;
        const char* drive;
    } drives[] = {{"\\\\srv\\share\\x", "\\\\srv"},
                  {"\\\\srv", ""},
                  {"C:", "C:"},
                  {"c:\\x", "c:"},
                  {"C", ""},
                  {"", ""},
                  {"/usr/lib", ""},
                  {"\\x", ""}};
    for (const auto& d : drives) {
        EXPECT_EQ(FileString(d.path).GetDrive(), d.drive) << d.path;
    }
}

TEST(FileString, CompareNoCase) {
    EXPECT_EQ(FileString::CompareNoCase("C:\\Work", "c:\\WORK"), 0);
    EXPECT_LT(FileString::CompareNoCase("abc", "abd"), 0);
    EXPECT_GT(FileString::CompareNoCase("abd", "ABC"), 0);
    // When one text is the start of the other, the shorter sorts first. Only the sign of the
    // result is checked.
    EXPECT_LT(FileString::CompareNoCase("ab", "abc"), 0);
    EXPECT_GT(FileString::CompareNoCase("abc", "AB"), 0);
}

// Windows folders for the display form: one current folder per drive, "D:" switches to
// drive D's current folder, a full path switches drive and folder; a drive that does not
// exist fails.
class WindowsFolders : public mvb::CurrentFolderAccess {
  public:
    // Calls Set rather than SetCurrentFolder, so the switch counter starts at 0.
    explicit WindowsFolders(std::string current) { Set(current); }
    // The letter is stored as given but looked up in upper case, so the folder must start with an
    // upper-case drive letter. The current folder does not change.
    void SetDriveFolder(std::string folder) { perDrive_[folder[0]] = folder; }

    StringBase<char> GetCurrentFolder() override { return StringBase<char>(current_); }
    bool SetCurrentFolder(const char* folder) override {
        // Counted before the outcome is known, so failed switches count as well.
        ++switches;
        std::string text(folder);
        if (text.size() == 2 && text[1] == ':') {
            // find, unlike operator[], adds no entry for an unknown drive, and the current folder
            // stays as it was on failure.
            auto it = perDrive_.find(static_cast<char>(std::toupper(text[0])));
            if (it == perDrive_.end()) {
                return false;
            }
            current_ = it->second;
            return true;
        }
        Set(text);
        return true;
    }
    int switches = 0;

  private:
    void Set(const std::string& folder) {
        current_ = folder;
        // Network and Linux paths have no drive letter, so they change the current folder but no
        // drive's own folder.
        if (folder.size() >= 2 && folder[1] == ':') {
            perDrive_[static_cast<char>(std::toupper(folder[0]))] = folder;
        }
    }
    std::string current_;
    std::map<char, std::string> perDrive_;
};

struct DisplayCase {
    const char* current;
    const char* path;
    // 0 means no limit. Otherwise folders in the middle give way to "...", but the result may
    // still be longer: limit 8 yields the 14 characters of "C:\\...\\c\\d.txt".
    std::size_t maxLength;
    // Bit 1 shows the path relative to the current folder, bit 2 leaves out the quotes around a
    // path with spaces; 3 does both.
    unsigned flags;
    const char* shown;
};

TEST(FileString, DisplayFormExamples) {
    // D:\\data\\ctx.txt becomes "D:ctx.txt" because the loop below makes D:\\data the current
    // folder of D. C:\\work2\\x keeps its folder, since a match with C:\\work must end at a
    // separator.
    const DisplayCase cases[] = {
        {"C:\\work", "C:\\work\\ctx.txt", 0, 1, "ctx.txt"},
        {"C:\\work", "C:\\work", 0, 1, "."},
        {"C:\\work", "c:\\WORK\\Ctx.txt", 0, 1, "Ctx.txt"},
        {"C:\\work", "D:\\data\\ctx.txt", 0, 1, "D:ctx.txt"},
        {"C:\\work", "c:\\other\\ctx.txt", 0, 0, "C:\\other\\ctx.txt"},
        {"C:\\work", "c:\\other\\ctx.txt", 0, 1, "\\other\\ctx.txt"},
        {"C:\\work", "C:\\a\\b\\c\\d.txt", 8, 0, "C:\\...\\c\\d.txt"},
        {"C:\\work", "C:\\My Files\\x.txt", 0, 0, "\"C:\\My Files\\x.txt\""},
        {"C:\\work", "C:\\My Files\\x.txt", 0, 2, "C:\\My Files\\x.txt"},
        {"C:\\work", "C:\\work\\a b.txt", 0, 3, "a b.txt"},
        {"C:\\work", "C:\\work\\a b.txt", 0, 1, "\"a b.txt\""},
        {"C:\\work", "C:\\work2\\x", 0, 1, "\\work2\\x"},
        {"C:\\", "C:\\x", 0, 1, "x"},
        {"C:\\", "\\x", 0, 1, "\\x"},
        {"C:", "C:\\x", 0, 1, "x"},  // a bare drive as the reference: the root of that drive
        {"C:\\work", "", 0, 1, "<none>"},
        {"C:\\work", "", 0, 0, ""},
        {"C:\\work", "", 0, 2, ""},
        {"C:\\work", "\\\\srv\\share\\f", 0, 1, "\\\\srv\\share\\f"},
        {"C:\\work", "E:\\x\\y", 0, 1, "E:\\x\\y"},  // drive E has no current folder
        {"C:\\work", "relative\\x", 0, 1, "relative\\x"},
        {"C:\\work", "C:\\work\\deep\\er\\file.txt", 9, 1, "\\...\\file.txt"},
        {"C:\\work", "C:\\nosep", 3, 0, "C:\\nosep"},
        {"/home/u", "/home/u/x", 0, 1, "/home/u/x"},  // a Linux absolute path is shown whole
        {"/home/u", "sub/x", 0, 1, "sub/x"},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.current);
        // A fresh model for each case keeps one case's folder switches out of the next.
        WindowsFolders folders(c.current);
        folders.SetDriveFolder("D:\\data");
        EXPECT_EQ(FileString(c.path).GetDisplayName(c.maxLength, c.flags, folders), c.shown);
        EXPECT_EQ(folders.GetCurrentFolder(), c.current);  // the current folder is restored
    }
}

TEST(FileString, DisplayFormRestoresNetworkCurrentFolder) {
    WindowsFolders folders("\\\\srv\\share\\dir");
    folders.SetDriveFolder("D:\\data");
    EXPECT_EQ(FileString("D:\\data\\x").GetDisplayName(0, 1, folders), "D:x");
    // One switch to D: to learn its folder and one back. The way back needs the full network path,
    // as there is no drive letter to return by.
    EXPECT_EQ(folders.switches, 2);
    EXPECT_EQ(folders.GetCurrentFolder(), "\\\\srv\\share\\dir");
}

TEST(FileString, InstalledFolderAccessIsUsed) {
    WindowsFolders folders("C:\\work");
    mvb::SetCurrentFolderAccess(&folders);
    EXPECT_EQ(FileString("C:\\work\\a").GetDisplayName(0, 1), "a");
    EXPECT_EQ(FileString::GetCurrentFolder(), "C:\\work");
    // Uninstalling returns the previous access, and must happen while folders still exists.
    EXPECT_EQ(mvb::SetCurrentFolderAccess(nullptr), &folders);
    EXPECT_NE(FileString::GetCurrentFolder(), "C:\\work");
}

// The process's own current folder and full paths (a full path uses the system's separator).
TEST(FileString, ProcessPaths) {
    const FileString current = FileString::GetCurrentFolder();
    ASSERT_FALSE(current.empty());
    FileString full;
    // An empty path resolves to the current folder itself.
    full.MakeFullPath();
    EXPECT_EQ(full, current);
    FileString relative("x/../y");
    relative.MakeFullPath();
#if defined(_WIN32)
    EXPECT_EQ(relative, current + "\\y");
#else
    // Holds while the current folder does not end in a separator, as the root would.
    EXPECT_EQ(relative, current + "/y");
#endif
    EXPECT_TRUE(FileString::GetProgramPath().IsFile());
    EXPECT_FALSE(current.IsFile());  // a folder
    EXPECT_FALSE(FileString("/nonexistent/mvb/file").IsFile());
}

struct Utf8Case {
    const char* bytes;
    // Given separately because the bytes may contain a zero, as in "a\\0bc".
    std::size_t length;
    std::u16string wide;
    std::string ansi;      // the ANSI code page UTF-8 (Linux)
    std::string ansi1252;  // the ANSI code page 1252 (Windows in English and Western Europe)
};

// The form the ANSI text of a case takes in this process's ANSI code page; false when the
// test knows no expectation for that code page.
bool ExpectedAnsi(const Utf8Case& c, std::string& expected) {
#if defined(_WIN32)
    if (GetACP() != 1252) {
        return false;
    }
    expected = c.ansi1252;
#else
    expected = c.ansi;
#endif
    return true;
}

TEST(Utf8Conversion, ToUtf16AndAnsi) {
    const Utf8Case cases[] = {
        {"", 0, u"", "", ""},
        {"abc", 3, u"abc", "abc", "abc"},
        {"abc", 2, u"ab", "ab", "ab"},
        {"a\0bc", 4, u"a", "a", "a"},  // stops at the first zero byte
        {"\xC3\xA4", 2, u"\u00E4", "\xC3\xA4", "\xE4"},
        {"\xE2\x82\xAC", 3, u"\u20AC", "\xE2\x82\xAC", "\x80"},
        // A surrogate pair; code page 1252 has no such character: one '?' per UTF-16 unit.
        {"\xF0\x9F\x98\x80", 4, u"\U0001F600", "\xF0\x9F\x98\x80", "??"},
        {"a\xFFz", 3, u"a\uFFFDz", "a\xEF\xBF\xBDz", "a?z"},
        {"\xC3", 1, u"\uFFFD", "\xEF\xBF\xBD", "?"},                         // truncated
        {"\xED\xA0\x80", 3, u"\uFFFD", "\xEF\xBF\xBD", "?"},                 // an encoded surrogate
        {"\xC0\xAF", 2, u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD", "??"},  // overlong
    };
    auto* toWide = mvb::Utf8Conversion<mvb::Utf8, StringBase<wchar_t>>::GetInstance();
    auto* toAnsi = mvb::Utf8Conversion<mvb::Utf8, StringBase<char>>::GetInstance();
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ(toWide, (mvb::Utf8Conversion<mvb::Utf8, StringBase<wchar_t>>::GetInstance()));
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const mvb::Utf8 source(c.bytes, c.length);
        // Starting with old text shows that Convert replaces its target, even for empty input.
        StringBase<wchar_t> wide(L"old");
        EXPECT_EQ(toWide->Convert(source, wide), c.wide.size());
        // Stops the test on a wrong size, so the loop cannot index past c.wide.
        ASSERT_EQ(wide.size(), c.wide.size());
        for (std::size_t i = 0; i < wide.size(); ++i) {
            // Each element holds one UTF-16 unit even where wchar_t is wider, so U+1F600 takes two
            // elements everywhere.
            EXPECT_EQ(static_cast<char16_t>(wide[i]), c.wide[i]);
        }
        std::string expected;
        if (ExpectedAnsi(c, expected)) {
            StringBase<char> ansi("old");
            EXPECT_EQ(toAnsi->Convert(source, ansi), expected.size());
            EXPECT_EQ(ansi, expected);
        }
    }
    EXPECT_EQ(mvb::Utf8(nullptr, 4).size(), 0u);
    EXPECT_EQ(mvb::Utf8("abc", 3).data()[3], '\0');
}

}  // namespace
