// Windows behaviour that the Windows calls themselves give (under Wine in CI): the display form
// with the process's own current folders per drive, the first error table through the numbers
// GetLastError really reports, share modes against raw CreateFileA opens, the ANSI and OEM code
// pages, the module file name and the DLL entry, the time zone.

#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "base/date_time.h"
#include "base/file.h"
#include "base/platform/clock.h"
#include "base/platform/dynamic_library.h"
#include "base/platform/process.h"
#include "base/string_base.h"
#include "base/system_info.h"
#include "test_support.h"

namespace {

using mvb::File;
using mvb::FileException;
using mvb::FileString;

std::string CurrentFolder() {
    char buffer[MAX_PATH + 1] = {};
    const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
    return std::string(buffer, length);
}

// The process's current folder, and the folders the display-form cases need: C:\work (a
// folder of the private Wine prefix's drive C) and a folder of its own on another drive.
class ProcessFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = CurrentFolder();
        createdWork_ = CreateDirectoryA("C:\\work", nullptr) != FALSE;
        ASSERT_TRUE(createdWork_ || GetLastError() == ERROR_ALREADY_EXISTS);
        FileString other(mvtest::MakeTempFolder(MAVUKEY_TEST_TMP, "drive_").c_str());
        other.MakeFullPath();
        other_ = other;
        ASSERT_GE(other_.size(), 3u);
        ASSERT_NE(std::toupper(static_cast<unsigned char>(other_[0])), 'C') << other_;
    }
    void TearDown() override {
        SetCurrentDirectoryA(saved_.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(other_, ignored);
        if (createdWork_) {
            RemoveDirectoryA("C:\\work");
        }
    }

    std::string saved_;
    std::string other_;  // "Z:\...\drive_XXXX"
    bool createdWork_ = false;
};

struct DisplayCase {
    const char* current;
    const char* path;
    std::size_t maxLength;
    unsigned flags;
    const char* shown;
};

// The documented examples, with the process's own folders instead of an installed access.
TEST_F(ProcessFolders, DisplayFormExamplesWithTheSystemsFolders) {
    const DisplayCase cases[] = {
        {"C:\\work", "C:\\work\\ctx.txt", 0, 1, "ctx.txt"},
        {"C:\\work", "C:\\work", 0, 1, "."},
        {"C:\\work", "c:\\WORK\\Ctx.txt", 0, 1, "Ctx.txt"},
        {"C:\\work", "c:\\other\\ctx.txt", 0, 0, "C:\\other\\ctx.txt"},
        {"C:\\work", "c:\\other\\ctx.txt", 0, 1, "\\other\\ctx.txt"},
        {"C:\\work", "C:\\a\\b\\c\\d.txt", 8, 0, "C:\\...\\c\\d.txt"},
        {"C:\\work", "C:\\work\\a b.txt", 0, 1, "\"a b.txt\""},
        {"C:\\work", "C:\\work2\\x", 0, 1, "\\work2\\x"},
        {"C:\\", "C:\\x", 0, 1, "x"},
        {"C:\\", "\\x", 0, 1, "\\x"},
        {"C:\\work", "", 0, 1, "<none>"},
        {"C:\\work", "\\\\srv\\share\\f", 0, 1, "\\\\srv\\share\\f"},
        {"C:\\work", "Q:\\x\\y", 0, 1, "Q:\\x\\y"},  // drive Q does not exist
        {"C:\\work", "relative\\x", 0, 1, "relative\\x"},
        {"C:\\work", "C:\\work\\deep\\er\\file.txt", 9, 1, "\\...\\file.txt"},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.current);
        ASSERT_TRUE(SetCurrentDirectoryA(c.current));
        EXPECT_EQ(FileString(c.path).GetDisplayName(c.maxLength, c.flags), c.shown);
        EXPECT_EQ(CurrentFolder(), c.current);  // the current folder is restored
    }
}

// Another drive's path is shown relative to that drive's current folder ("D:ctx.txt"): the
// folder where the process left that drive, as the system resolves "D:".
TEST_F(ProcessFolders, OtherDriveRelativeToItsOwnCurrentFolder) {
    ASSERT_TRUE(mvb::GetCurrentFolderAccess().SetCurrentFolder(other_.c_str()));
    ASSERT_TRUE(mvb::GetCurrentFolderAccess().SetCurrentFolder("C:\\work"));
    const std::string drive = other_.substr(0, 2);
    EXPECT_EQ(FileString((other_ + "\\ctx.txt").c_str()).GetDisplayName(0, 1), drive + "ctx.txt");
    EXPECT_EQ(FileString((other_ + "\\sub\\ctx.txt").c_str()).GetDisplayName(0, 0),
              other_ + "\\sub\\ctx.txt");
    EXPECT_EQ(CurrentFolder(), "C:\\work");
    // The full path of a drive-relative name uses the same per-drive folder.
    FileString relative((drive + "ctx.txt").c_str());
    relative.MakeFullPath();
    EXPECT_EQ(relative, other_ + "\\ctx.txt");
}

// ---------------------------------------------------------------------------------------------
// The first error table, fed by the numbers the system reports.

struct SystemErrorCase {
    const char* label;
    DWORD systemError;  // what CreateFileA's GetLastError gives
    std::int64_t code;  // the table's code
};

TEST(Win32Files, FirstErrorTableThroughGetLastError) {
    const std::string folder = mvtest::MakeTempFolder(MAVUKEY_TEST_TMP, "errors_");
    ASSERT_FALSE(folder.empty());
    const std::string held = folder + "\\held.txt";
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const struct {
        SystemErrorCase expected;
        std::string path;
    } cases[] = {
        {{"missing file", 2, 1001}, folder + "\\missing.txt"},
        {{"missing folder", 3, 1002}, folder + "\\nodir\\x.txt"},
        {{"sharing violation", 32, 1022}, held},
        {{"folder opened as a file", 5, 1013}, folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.label);
        // The raw number first: what the system itself says.
        HANDLE raw = CreateFileA(c.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        EXPECT_EQ(raw, INVALID_HANDLE_VALUE);
        if (raw != INVALID_HANDLE_VALUE) {
            CloseHandle(raw);
        }
        EXPECT_EQ(error, c.expected.systemError);
        // Then through the file layer.
        File file(c.path.c_str());
        try {
            file.Open(0x1);
            ADD_FAILURE() << "no exception";
        } catch (const FileException& e) {
            EXPECT_EQ(e.GetSystemError(), c.expected.systemError);
            EXPECT_EQ(e.GetCode(), c.expected.code);
        }
    }
    CloseHandle(holder);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Share modes: what an open of the file layer lets a second, raw CreateFileA open do.
TEST(Win32Files, ShareModesOfTheModeBits) {
    const std::string folder = mvtest::MakeTempFolder(MAVUKEY_TEST_TMP, "share_");
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "\\shared.txt";
    struct Case {
        std::uint32_t mode;  // the file layer's open
        DWORD access;        // the second open
        DWORD share;
        bool allowed;
    };
    const Case cases[] = {
        {0x2401, GENERIC_READ, FILE_SHARE_READ, true},  // readers share reading
        {0x2401, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {0x2401, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},  // lets others write
        {0x800, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {0x800, GENERIC_READ, FILE_SHARE_READ, false},  // would refuse the writer's writing
        {0x3, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},  // shares nothing
        {0x203, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.mode << " then " << c.access << "/" << c.share);
        {
            HANDLE create = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(create, INVALID_HANDLE_VALUE);
            CloseHandle(create);
        }
        File holder(path.c_str());
        holder.Open(c.mode);
        HANDLE second = CreateFileA(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.allowed);
        if (second != INVALID_HANDLE_VALUE) {
            CloseHandle(second);
        } else {
            EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// ---------------------------------------------------------------------------------------------
// ANSI text: the conversion of UTF-8 into the file functions' code page is the system's own.

std::string SystemConversion(const std::u16string& wide, UINT codePage) {
    if (wide.empty()) {
        return {};
    }
    const auto* text = reinterpret_cast<const wchar_t*>(wide.data());
    const int length = static_cast<int>(wide.size());
    const int size = WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

TEST(Win32Text, AnsiAndOemCodePagesAreTheSystems) {
    auto* toWide = mvb::Utf8Conversion<mvb::Utf8, mvb::StringBase<wchar_t>>::GetInstance();
    auto* toAnsi = mvb::Utf8Conversion<mvb::Utf8, mvb::StringBase<char>>::GetInstance();
    const std::string samples[] = {
        "plain",
        "K\xC3\xA4se",
        "\xE2\x82\xAC 5",
        "\xC3\x9F\xC3\xB8\xC3\xA9",
        "\xE4\xB8\xAD\xE6\x96\x87",
        "\xF0\x9F\x98\x80!",
        "bad \xFF byte",
    };
    for (const bool ansi : {true, false}) {
        if (ansi) {
            SetFileApisToANSI();
        } else {
            SetFileApisToOEM();
        }
        EXPECT_EQ(mvb::SystemInfoImpl::GetInstance()->AreFileApisAnsi(), ansi);
        const UINT codePage = ansi ? CP_ACP : CP_OEMCP;
        for (const std::string& sample : samples) {
            SCOPED_TRACE(sample);
            mvb::StringBase<wchar_t> wide;
            toWide->Convert(mvb::Utf8(sample.c_str()), wide);
            const std::u16string utf16(wide.begin(), wide.end());
            mvb::StringBase<char> converted;
            toAnsi->Convert(mvb::Utf8(sample.c_str()), converted);
            EXPECT_EQ(converted, SystemConversion(utf16, codePage));
        }
    }
    SetFileApisToANSI();
    // The code pages differ where the test looks: "ä" is 0xE4 in 1252 and 0x84 in 437.
    if (GetACP() == 1252 && GetOEMCP() == 437) {
        EXPECT_EQ(SystemConversion(u"\u00E4", CP_ACP), "\xE4");
        EXPECT_EQ(SystemConversion(u"\u00E4", CP_OEMCP), "\x84");
    }
}

// ---------------------------------------------------------------------------------------------
// Module file names and the DLL entry.

TEST(Win32Module, ModuleFileNamesAreTheSystems) {
    char program[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(FileString::GetProgramPath(), std::string(program, length));
    EXPECT_EQ(mvb::platform::ModuleHandleOf(reinterpret_cast<const void*>(&CurrentFolder)),
              static_cast<void*>(GetModuleHandleA(nullptr)));
    EXPECT_FALSE(mvb::platform::LoaderNotifiesModule(GetModuleHandleA(nullptr)));
}

// DllMain delivers the attach once LoadLibraryA returns, and the module's name is the DLL's.
TEST(Win32Module, DllMainAttachesTheProbeLibrary) {
    HMODULE library = LoadLibraryA(MVB_ENTRY_PROBE);
    ASSERT_NE(library, nullptr);
    auto* attached = reinterpret_cast<int (*)()>(
        reinterpret_cast<void*>(GetProcAddress(library, "MvbProbeAttached")));
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached(), 1);
    EXPECT_TRUE(mvb::platform::LoaderNotifiesModule(library));
    EXPECT_EQ(mvb::platform::ModuleHandleOf(reinterpret_cast<const void*>(attached)),
              static_cast<void*>(library));
    char name[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(library, name, sizeof name);
    EXPECT_EQ(mvb::platform::ModulePath(library), std::string(name, length));
    EXPECT_EQ(FileString(name).GetFileName(true),
              std::filesystem::path(MVB_ENTRY_PROBE).filename().string());
    EXPECT_TRUE(FreeLibrary(library));
}

// ---------------------------------------------------------------------------------------------
// The time zone: the standard offset and the bias of a moment are the system's.

mvb::FileTime FileTimeOf(int year, int month, int day) {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = 12;
    FILETIME file{};
    SystemTimeToFileTime(&time, &file);
    return (static_cast<mvb::FileTime>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

TEST(Win32Time, TimeZoneBiasIsTheSystems) {
    TIME_ZONE_INFORMATION zone{};
    ASSERT_NE(GetTimeZoneInformation(&zone), TIME_ZONE_ID_INVALID);
    mvb::ResetTimeZoneOffset();
    EXPECT_EQ(mvb::platform::GetTimeZoneRules().StandardOffsetMinutes(),
              -(zone.Bias + zone.StandardBias));
    EXPECT_EQ(mvb::GetTimeZoneOffset(), -(zone.Bias + zone.StandardBias));
    // Midwinter and midsummer: with a daylight-saving rule exactly one of them has it, and its
    // bias is the daylight one.
    int daylightMoments = 0;
    for (const int month : {1, 7}) {
        SCOPED_TRACE(month);
        mvb::DateTime moment(FileTimeOf(2024, month, 1), mvb::kBiasUnknown);
        const bool daylight = moment.GetBias() != -(zone.Bias + zone.StandardBias);
        daylightMoments += daylight ? 1 : 0;
        EXPECT_EQ(moment.GetBias(),
                  -(zone.Bias + (daylight ? zone.DaylightBias : zone.StandardBias)));
    }
    EXPECT_EQ(daylightMoments, zone.DaylightDate.wMonth != 0 ? 1 : 0);
}

// Today's local date is GetLocalTime's (read again when the date changed meanwhile).
TEST(Win32Time, LocalDateIsGetLocalTimes) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        SYSTEMTIME before{};
        GetLocalTime(&before);
        const mvb::platform::CalendarDate today = mvb::platform::CurrentLocalDate();
        SYSTEMTIME after{};
        GetLocalTime(&after);
        if (before.wDay != after.wDay) {
            continue;
        }
        EXPECT_EQ(today.year, before.wYear);
        EXPECT_EQ(today.month, before.wMonth);
        EXPECT_EQ(today.day, before.wDay);
        return;
    }
    ADD_FAILURE() << "the date kept changing";
}

}  // namespace
