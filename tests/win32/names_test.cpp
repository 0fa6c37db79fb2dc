// File names on Windows are the names given, for every character and every length: the UTF-8
// and UTF-16 forms of a name (one table), the system form of long paths, and for names with
// é, ā, 日本, a character beyond U+FFFF and a path of 300 characters the file the library
// creates, finds, locks and reports is exactly the file named, checked against the system's
// own wide calls (and a look-alike ASCII file beside it is never touched). The environment,
// the current folder and module names come back whole as UTF-8.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/platform/durable_files.h"
#include "base/platform/dynamic_library.h"
#include "base/platform/folders.h"
#include "base/platform/process.h"
#include "base/platform/win32/wide_text.h"
#include "base/string_base.h"
#include "test_support.h"

namespace {

using mvb::File;
using mvb::FileException;

// The system's own UTF-8 reading of text (independent of the library's conversion).
std::wstring SystemWide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
    return wide;
}

// The names in folder, as the system lists them (FindFirstFileW), in its wide form.
std::vector<std::wstring> Listed(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((L"\\\\?\\" + folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(name);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// The bytes of the file at the wide path (raw wide calls), or "<none>".
std::string RawRead(const std::wstring& path) {
    HANDLE file = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "<none>";
    }
    char buffer[256];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    return std::string(buffer, got);
}

std::string FullFolder(const std::string& prefix) {
    mvb::FileString folder(mvtest::MakeTempFolder(MAVUKEY_TEST_TMP, prefix).c_str());
    folder.MakeFullPath();
    return folder;
}

TEST(Win32Names, Utf8AndUtf16FormsOfANameMatch) {
    const struct {
        const char* label;
        std::string utf8;
        std::wstring wide;
        bool valid;
    } cases[] = {
        {"ASCII with a blank", "a b.txt", L"a b.txt", true},
        {"two bytes", "\xC3\xA9", L"\u00E9", true},
        {"two bytes, top", "\xDF\xBF", L"\u07FF", true},
        {"three bytes", "\xE6\x97\xA5\xE6\x9C\xAC", L"\u65E5\u672C", true},
        {"beyond U+FFFF", "\xF0\x9F\x98\x80", L"\xD83D\xDE00", true},
        {"the last character", "\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF", true},
        {"unpaired high surrogate", "a\xED\xA0\x80", L"a\xD800", true},
        {"unpaired low surrogate",
         "\xED\xBF\xBF"
         "b",
         L"\xDFFF"
         L"b",
         true},
        {"a cut character", "a\xC3", L"", false},
        {"a stray continuation byte", "\x80", L"", false},
        {"the two-byte zero of Java texts", "a\xC0\x80", L"", false},
        {"an overlong three-byte form", "\xE0\x80\xAF", L"", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"", false},
        {"a byte no UTF-8 has", "\xFF", L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::wstring wide = L"stale";
        EXPECT_EQ(mvb::platform::win32::Utf8ToWide(c.utf8, wide), c.valid);
        EXPECT_EQ(wide, c.wide);
        if (c.valid) {
            EXPECT_EQ(mvb::platform::win32::WideToUtf8(c.wide), c.utf8);
        }
    }
    // A surrogate pair given as two 3-byte forms is no UTF-8 name: it stays two units.
    std::wstring pair;
    ASSERT_TRUE(mvb::platform::win32::Utf8ToWide("\xED\xA0\xBD\xED\xB8\x80", pair));
    EXPECT_EQ(pair, L"\xD83D\xDE00");
    EXPECT_EQ(mvb::platform::win32::WideToUtf8(pair), "\xF0\x9F\x98\x80");
}

TEST(Win32Names, LongPathsTakeTheLongFormAndTooLongNamesAreRefused) {
    const std::string longName(240, 'n');
    const std::string component(300, 'c');
    std::string deep = "C:\\d";
    while (deep.size() < 33000) {
        deep += "\\abcdefghijklmnop";
    }
    const struct {
        const char* label;
        std::string path;
        bool accepted;
        std::wstring expected;  // the system form, when accepted
    } cases[] = {
        {"a short relative path as it is", "a\\b.txt", true, L"a\\b.txt"},
        {"a short path with '/' as it is", "C:/x/y.txt", true, L"C:/x/y.txt"},
        {"a long absolute path", "C:\\x\\" + longName + "\\..\\f.txt", true,
         L"\\\\?\\C:\\x\\f.txt"},
        {"a long path with '/'", "C:/x/" + longName + "/f.txt", true,
         L"\\\\?\\C:\\x\\" + std::wstring(longName.begin(), longName.end()) + L"\\f.txt"},
        {"a long path on a share", "\\\\server\\share\\" + longName, true,
         L"\\\\?\\UNC\\server\\share\\" + std::wstring(longName.begin(), longName.end())},
        {"a long path in the long form already", "\\\\?\\C:\\" + longName, true,
         L"\\\\?\\C:\\" + std::wstring(longName.begin(), longName.end())},
        {"a name of more than 255 characters", "C:\\x\\" + component, false, L""},
        {"a path of more than 32767 characters", deep, false, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::wstring wide;
        SetLastError(0);
        EXPECT_EQ(mvb::platform::win32::SystemPath(c.path, wide), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(wide, c.expected);
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
        }
    }
    // The long form back in the library's form.
    EXPECT_EQ(mvb::platform::win32::LibraryPath(L"\\\\?\\C:\\x\\\u00E9"), "C:\\x\\\xC3\xA9");
    EXPECT_EQ(mvb::platform::win32::LibraryPath(L"\\\\?\\UNC\\server\\s"), "\\\\server\\s");
}

// Each name beside a look-alike ASCII file that the ANSI code page would take it for.
TEST(Win32Names, TheFileCreatedFoundLockedAndReportedIsTheFileNamed) {
    const std::string folder = FullFolder("names_");
    ASSERT_FALSE(folder.empty());
    const std::wstring wideFolder = SystemWide(folder);
    // Folders of 41 characters (é and 40 digits) down to a path of 300 characters or more.
    std::string longFolder = folder;
    while (SystemWide(longFolder).size() < 300) {
        longFolder += "\\\xC3\xA9" + std::string(40, '7');
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + SystemWide(longFolder)).c_str(), nullptr));
    }
    const struct {
        const char* label;
        std::string name;       // the file named (UTF-8)
        std::string lookAlike;  // an ASCII name beside it
    } cases[] = {
        {"e acute", folder + "\\ctx \xC3\xA9.rtc", folder + "\\ctx e.rtc"},
        {"a macron", folder + "\\ctx\xC4\x81.rtc", folder + "\\ctxa.rtc"},
        {"Japanese", folder + "\\\xE6\x97\xA5\xE6\x9C\xAC.rtc", folder + "\\__.rtc"},
        {"beyond U+FFFF", folder + "\\\xF0\x9F\x98\x80.rtc", folder + "\\_.rtc"},
        {"a path of 300 characters", longFolder + "\\\xC3\xA9.rtc", longFolder + "\\e.rtc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring wide = SystemWide(c.name);
        const std::wstring wideLookAlike = SystemWide(c.lookAlike);
        if (c.name.rfind(longFolder, 0) == 0) {
            EXPECT_GE(wide.size(), 300u);
        }
        {
            File lookAlike(c.lookAlike.c_str());
            lookAlike.Open(mvb::kFileRead | mvb::kFileWrite | mvb::kFileCreate);
            lookAlike.Write("keep", 4);
        }
        // Created: the system lists exactly that name, with the bytes written.
        {
            File file(c.name.c_str());
            ASSERT_NO_THROW(file.Open(mvb::kFileRead | mvb::kFileWrite | mvb::kFileCreate));
            file.Write("named", 5);
        }
        EXPECT_EQ(RawRead(wide), "named");
        EXPECT_EQ(RawRead(wideLookAlike), "keep");
        // Found: an open that needs the file, and the path facts.
        File found(c.name.c_str());
        ASSERT_NO_THROW(found.Open(mvb::kFileShareRead | mvb::kFileMustExist));
        char bytes[8] = {};
        EXPECT_EQ(found.Read(bytes, sizeof bytes, false), 5u);
        EXPECT_EQ(std::string(bytes, 5), "named");
        found.Close();
        const mvb::platform::PathFacts facts = mvb::platform::ExaminePath(c.name);
        EXPECT_EQ(facts.kind, mvb::platform::PathKind::kFile);
        EXPECT_EQ(facts.size, 5u);
        // Locked: while the library holds it, the system refuses that very file to others.
        {
            File holder(c.name.c_str());
            holder.Open(mvb::kFileRead | mvb::kFileWrite);
            HANDLE raw = CreateFileW((L"\\\\?\\" + wide).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            EXPECT_EQ(raw, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            if (raw != INVALID_HANDLE_VALUE) {
                CloseHandle(raw);
            }
            File second(c.name.c_str());
            try {
                second.Open(mvb::kFileShareRead);
                ADD_FAILURE() << "no exception";
            } catch (const FileException& e) {
                EXPECT_EQ(e.GetCode(), 1022);
            }
        }
        // The state store's lock file is the name plus ".lock", exactly.
        {
            mvb::platform::FileLock lock(c.name, std::chrono::milliseconds(100));
            EXPECT_NE(GetFileAttributesW((L"\\\\?\\" + wide + L".lock").c_str()),
                      INVALID_FILE_ATTRIBUTES);
        }
        // Reported: a missing file is named in the message as given.
        File missing((c.name + ".missing").c_str());
        try {
            missing.Open(mvb::kFileShareRead | mvb::kFileMustExist);
            ADD_FAILURE() << "no exception";
        } catch (const FileException& e) {
            EXPECT_EQ(e.GetCode(), 1001);
            EXPECT_NE(std::string(e.what()).find(c.name.substr(c.name.rfind('\\') + 1)),
                      std::string::npos)
                << e.what();
        }
        // Replaced by the state store's atomic write: the same name again.
        mvb::platform::ReplaceFileAtomically(c.name, "replaced", {},
                                             std::chrono::milliseconds(100));
        EXPECT_EQ(RawRead(wide), "replaced");
        EXPECT_EQ(RawRead(wideLookAlike), "keep");
    }
    // Nothing else came into being in the folder: only the names, their lock files, the
    // look-alikes and the long folder (no name in a code page's reading of it).
    std::vector<std::wstring> expected;
    for (const auto& c : cases) {
        if (c.name.rfind(folder + "\\", 0) == 0 && c.name.rfind(longFolder, 0) != 0) {
            const std::wstring base = SystemWide(c.name.substr(folder.size() + 1));
            expected.insert(expected.end(), {base, base + L".lock",
                                             SystemWide(c.lookAlike.substr(folder.size() + 1))});
        }
    }
    const std::size_t named = expected.size();
    expected.push_back(SystemWide("\xC3\xA9" + std::string(40, '7')));
    for (const std::wstring& name : Listed(wideFolder)) {
        EXPECT_NE(std::find(expected.begin(), expected.end(), name), expected.end())
            << mvb::platform::win32::WideToUtf8(name);
    }
    for (std::size_t i = 0; i < named; i += 3) {
        const std::vector<std::wstring> listed = Listed(wideFolder);
        EXPECT_NE(std::find(listed.begin(), listed.end(), expected[i]), listed.end());
    }
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(L"\\\\?\\" + wideFolder), ignored);
}

TEST(Win32Names, CurrentFolderEnvironmentAndModuleNamesComeBackWhole) {
    const std::string folder = FullFolder("cwd_");
    ASSERT_FALSE(folder.empty());
    const std::string named = folder + "\\d\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80";
    ASSERT_TRUE(CreateDirectoryW(SystemWide(named).c_str(), nullptr));
    const std::string saved = mvb::platform::GetCurrentFolder();
    ASSERT_TRUE(mvb::platform::SetCurrentFolder(named.c_str()));
    EXPECT_EQ(mvb::platform::GetCurrentFolder(), named);
    EXPECT_EQ(mvb::platform::FullPath("x\xC4\x81.txt"), named + "\\x\xC4\x81.txt");
    {
        File relative("r\xC4\x81.txt");
        relative.Open(mvb::kFileRead | mvb::kFileWrite | mvb::kFileCreate);
    }
    EXPECT_NE(RawRead(SystemWide(named + "\\r\xC4\x81.txt")), "<none>");
    ASSERT_TRUE(mvb::platform::SetCurrentFolder(saved.c_str()));

    const struct {
        const char* label;
        const wchar_t* value;  // null: unset
        std::optional<std::string> expected;
    } variables[] = {
        {"characters of every length", L"\u00E9\u0101\u65E5\U0001F600",
         "\xC3\xA9\xC4\x81\xE6\x97\xA5\xF0\x9F\x98\x80"},
        {"empty", L"", ""},
        {"unset", nullptr, std::nullopt},
    };
    for (const auto& v : variables) {
        SCOPED_TRACE(v.label);
        ASSERT_TRUE(SetEnvironmentVariableW(L"MAVUKEY_TEST_NAME", v.value) || v.value == nullptr);
        EXPECT_EQ(mvb::platform::EnvironmentValue("MAVUKEY_TEST_NAME"), v.expected);
    }

    // A library in that folder loads by its UTF-8 name and gives its name back.
    const std::string copy = named + "\\probe \xC3\xA9.dll";
    ASSERT_TRUE(CopyFileW(SystemWide(MVB_ENTRY_PROBE).c_str(), SystemWide(copy).c_str(), TRUE));
    {
        mvb::platform::DynamicLibrary library(copy);
        ASSERT_TRUE(library.IsLoaded()) << library.LoadError();
        const void* symbol = library.Find("MvbProbeAttached");
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(mvb::platform::ModulePath(mvb::platform::ModuleHandleOf(symbol)), copy);
    }
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(SystemWide(folder)), ignored);
}

// The tool declares itself long-path aware in its manifest, which the loader reads.
TEST(Win32Names, TheToolsManifestIsLongPathAware) {
    HMODULE tool = LoadLibraryExW(SystemWide(MAVUKEY_TOOL).c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(tool, nullptr);
    HRSRC resource = FindResourceW(tool, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(resource, nullptr);
    HGLOBAL loaded = LoadResource(tool, resource);
    const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                               SizeofResource(tool, resource));
    EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
    FreeLibrary(tool);
}

}  // namespace
