#include "base/file.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/platform/file_impl.h"
#if !defined(_WIN32)
#include "base/platform/file_errors.h"
#endif
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using mvb::File;
using mvb::FileException;

// A folder of its own under the test build's temporary folder, removed afterwards.
class TempFolder : public mvtest::TempFolder {
  public:
    TempFolder() : mvtest::TempFolder(MAVUKEY_TEST_TMP, "file_") {}
    std::string operator/(const std::string& name) const { return File(name); }
    const std::string& path() const { return Path(); }
};

// How a message shows `path`: its display form, which on Linux is the path itself (an absolute
// path starts with a slash) and on Windows the full path relative to the current folder.
std::string Shown(const std::string& path) {
#if defined(_WIN32)
    mvb::FileString full(path.c_str());
    full.MakeFullPath();
    return full.GetDisplayName(0, mvb::FileString::kRelative | mvb::FileString::kNoQuotes);
#else
    return path;
#endif
}

// The text part of a composed message: what follows "<source>: <severity> MV<code> - ".
std::string MessageText(const mvb::Exception& error) {
    const std::string message = error.what();
    const std::size_t dash = message.find(" - ");
    return dash == std::string::npos ? message : message.substr(dash + 3);
}

class FileTest : public ::testing::Test {
  protected:
    TempFolder folder_;
};

// ---------------------------------------------------------------------------------------------
// The errors a user meets when a file cannot be opened.

struct OpenErrorCase {
    const char* label;
    const char* name;      // inside the temporary folder; "" for an empty name
    const char* existing;  // a file created beforehand ("" for none)
    const char* folder;    // a folder created beforehand ("" for none)
    std::uint32_t mode;
    std::int64_t code;
    std::uint64_t systemError;
    const char* text;  // the message text, %s standing for the shown path
};

const OpenErrorCase kOpenErrors[] = {
    {"missing file", "missing.txt", "", "", 0x1, 1001, 2, "file %s not found."},
    {"missing file, must exist", "missing.txt", "", "", 0x2401, 1001, 0, "file %s not found."},
    {"missing folder", "nodir/ctx.txt", "", "", 0x203, 1002, 3, "folder not found: %s."},
    {"folder on the way is a file", "plain/ctx.txt", "plain", "", 0x203, 1002, 3,
     "folder not found: %s."},
    {"folder opened as a file", "sub", "", "sub", 0x3, 1013, 5, "access to %s denied."},
    {"must not exist", "here.txt", "here.txt", "", 0x1203, 1029, 0, "file %s already exists."},
    {"empty name", "", "", "", 0x1, 1003, 0, "file <none> cannot be opened."},
    {"blank in the name", "my file.txt", "", "", 0x1, 1001, 2, "file \"%s\" not found."},
    {"truncate a missing file", "gone.txt", "", "", 0x6, 1001, 2, "file %s not found."},
    {"truncate without creation bits", "here.txt", "here.txt", "", 0x5, 1003, 87,
     "file %s cannot be opened."},
};

TEST_F(FileTest, OpenErrorsCarryCodeSystemErrorAndMessage) {
    for (const OpenErrorCase& test : kOpenErrors) {
        SCOPED_TRACE(test.label);
        TempFolder folder;
        if (*test.existing != '\0') {
            mvtest::WriteFile(folder / test.existing, "old");
        }
        if (*test.folder != '\0') {
            fs::create_directory(folder / test.folder);
        }
        const std::string path = *test.name != '\0' ? folder / test.name : "";
        File file(path.c_str());
        try {
            file.Open(test.mode);
            ADD_FAILURE() << "no exception";
        } catch (const FileException& error) {
            EXPECT_EQ(error.GetCode(), test.code);
            EXPECT_EQ(error.GetSystemError(), test.systemError);
            std::string text = test.text;
            if (const std::size_t at = text.find("%s"); at != std::string::npos) {
                // The system's errors show the display form, File's own checks the name as given.
                text.replace(at, 2, test.systemError != 0 ? Shown(path) : path);
            }
            EXPECT_EQ(MessageText(error), text);
        }
        // A failed open leaves the file closed and creates nothing.
        EXPECT_FALSE(file.IsOpen());
        if (*test.existing == '\0' && *test.folder == '\0' && !path.empty()) {
            EXPECT_FALSE(fs::exists(path));
        }
    }
}

// A long path is a path like any other; a name the system refuses as too long (a name of more
// than 255 characters in it, a path beyond the system's limit) has a code of its own and is
// never "not found", whatever the open and even when the file might exist.
TEST_F(FileTest, LongPathsWorkAndTooLongNamesHaveTheirOwnCode) {
    std::string deep = folder_.path();
    while (deep.size() < 300) {
        deep += "/" + std::string(40, 'd');
        fs::create_directory(deep);
    }
    const std::string longPath = deep + "/long \xC3\xA9.rtc";
    {
        File file(longPath.c_str());
        file.Open(mvb::kFileRead | mvb::kFileWrite | mvb::kFileCreate);
        file.Write("long", 4);
    }
    File found(longPath.c_str());
    ASSERT_NO_THROW(found.Open(0x2401));
    char bytes[8] = {};
    EXPECT_EQ(found.Read(bytes, sizeof bytes, false), 4u);
    EXPECT_EQ(std::string(bytes, 4), "long");
    found.Close();

    std::string beyond = folder_.path();
    while (beyond.size() < 40000) {
        beyond += "/abcdefghijklmnop";
    }
    const struct {
        const char* label;
        std::string path;
        std::uint32_t mode;
    } cases[] = {
        {"a name of 300 characters, read", folder_ / std::string(300, 'n'), 0x1},
        {"a name of 300 characters, must exist", folder_ / std::string(300, 'n'), 0x2401},
        {"a name of 300 characters, created", folder_ / std::string(300, 'n'), 0x203},
        {"a path of 40000 characters, read", beyond, 0x1},
        {"a path of 40000 characters, must exist", beyond, 0x2401},
        {"a path of 40000 characters, created", beyond, 0x203},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        File file(c.path.c_str());
        try {
            file.Open(c.mode);
            ADD_FAILURE() << "no exception";
        } catch (const FileException& error) {
            EXPECT_EQ(error.GetCode(), 1023);
            EXPECT_EQ(error.GetSystemError(), mvb::kErrorNameTooLong);
            EXPECT_EQ(MessageText(error).rfind("file name too long: ", 0), 0u) << error.what();
        }
    }
    bool drive = true;
    EXPECT_EQ(mvb::FileErrorCode(mvb::kErrorNameTooLong, &drive), 1023);
    EXPECT_FALSE(drive);
}

TEST_F(FileTest, ReadOnlyFileIsAccessDeniedForWriting) {
#if defined(_WIN32)
    if (mvtest::RunsUnderWine()) {
        GTEST_SKIP() << "Wine keeps the read-only attribute as file permissions, which do not "
                        "bind root";
    }
#else
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
#endif
    const std::string path = folder_ / "ro.txt";
    mvtest::WriteFile(path, "x");
    fs::permissions(path, fs::perms::owner_read);
    File file(path.c_str());
    try {
        file.Open(0x3);
        FAIL() << "no exception";
    } catch (const FileException& error) {
        EXPECT_EQ(error.GetCode(), 1013);
        EXPECT_EQ(error.GetSystemError(), 5u);
        EXPECT_EQ(MessageText(error), "access to " + Shown(path) + " denied.");
    }
}

TEST_F(FileTest, GetNameOfEmptyNameIsBadFile) {
    File file;
    try {
        file.GetName();
        FAIL() << "no exception";
    } catch (const FileException& error) {
        EXPECT_EQ(error.GetCode(), 1016);
        EXPECT_EQ(MessageText(error), "bad file/folder: <none>.");
    }
    file.SetName("x.txt");
    EXPECT_EQ(file.GetName(), "x.txt");
}

// ---------------------------------------------------------------------------------------------
// Sharing: an open that another open of the file does not allow fails as locked.

struct ShareCase {
    std::uint32_t holder;
    std::uint32_t opener;
    bool locked;
};

const ShareCase kShareCases[] = {
    {0x2401, 0x2401, false},  // two readers that share reading
    {0x2401, 0x3, true},      // a writer that shares nothing, while a reader holds the file
    {0x3, 0x2401, true},      // a reader while a writer that shares nothing holds it
    {0x2401, 0x1, true},      // a reader that shares nothing
    {0x203, 0x203, true},     // two writers that share nothing
    {0x800, 0x800, false},    // two writers that share reading and writing
    {0x800, 0x3, true},       // a writer that shares nothing
    {0x402, 0x2401, true},    // a writer that lets only readers in refuses a reading sharer
    {0x2401, 0x200, false},   // an open without read or write access takes no lock
    {0x800, 0x2401, true},    // a reading sharer does not share the writing it would meet
    {0x2401, 0x800, true},    // a writing sharer asks for the writing a reader does not share
    {0x2401, 0xC00, true},    // reading and writing, sharing both: still writing
    {0x800, 0x801, false},    // writing sharers, one of them also reading
    {0xC00, 0x800, false},
};

TEST_F(FileTest, SharingConflictsAreLocked) {
    const std::string path = folder_ / "shared.txt";
    for (const ShareCase& test : kShareCases) {
        SCOPED_TRACE(testing::Message() << std::hex << test.holder << " then " << test.opener);
        mvtest::WriteFile(path, "content");
        File holder(path.c_str());
        holder.Open(test.holder);
        File opener(path.c_str());
        if (!test.locked) {
            EXPECT_NO_THROW(opener.Open(test.opener));
            continue;
        }
        try {
            opener.Open(test.opener);
            ADD_FAILURE() << "no exception";
        } catch (const FileException& error) {
            EXPECT_EQ(error.GetCode(), 1022);
            EXPECT_EQ(error.GetSystemError(), 32u);
            EXPECT_EQ(MessageText(error), "file " + Shown(path) + " is locked.");
        }
        // Once the holder closes, the same open works.
        holder.Close();
        EXPECT_NO_THROW(opener.Open(test.opener));
    }
}

// The Windows rule for two opens, from the mode bits: access read for 0x1 and 0x400, write
// for 0x2 and 0x800; sharing read for 0x400, read and write for 0x800. A second open is
// allowed when the first one shares all it asks for and it shares all the first one has; an
// open without read or write access takes part in none of this.
struct AccessAndShare {
    bool read, write, shareRead, shareWrite;
};

AccessAndShare WindowsAccessOf(std::uint32_t mode) {
    return {(mode & 0x401) != 0, (mode & 0x802) != 0, (mode & 0xC00) != 0, (mode & 0x800) != 0};
}

bool WindowsAllows(std::uint32_t first, std::uint32_t second) {
    const AccessAndShare a = WindowsAccessOf(first);
    const AccessAndShare b = WindowsAccessOf(second);
    if (!(a.read || a.write) || !(b.read || b.write)) {
        return true;
    }
    const bool bFitsA = (!b.read || a.shareRead) && (!b.write || a.shareWrite);
    const bool aFitsB = (!a.read || b.shareRead) && (!a.write || b.shareWrite);
    return bFitsA && aFitsB;
}

constexpr std::uint32_t kModesThatMeet[] = {0x1,   0x2,   0x3,   0x2401, 0x402,
                                            0x800, 0x801, 0xC00, 0x803,  0x200};

// Every pair of these modes, in both orders, as Windows sharing decides it.
TEST_F(FileTest, SharingFollowsTheWindowsRuleForEveryPairOfModes) {
    const std::string path = folder_ / "pairs.txt";
    mvtest::WriteFile(path, "content");
    int refused = 0;
    for (std::uint32_t first : kModesThatMeet) {
        for (std::uint32_t second : kModesThatMeet) {
            SCOPED_TRACE(testing::Message() << std::hex << first << " then " << second);
            File holder(path.c_str());
            holder.Open(first);
            File opener(path.c_str());
            if (WindowsAllows(first, second)) {
                EXPECT_NO_THROW(opener.Open(second));
            } else {
                ++refused;
                try {
                    opener.Open(second);
                    ADD_FAILURE() << "no exception";
                } catch (const FileException& error) {
                    EXPECT_EQ(error.GetCode(), 1022);
                    EXPECT_EQ(error.GetSystemError(), 32u);
                }
            }
        }
    }
    EXPECT_GT(refused, 0);
}

// A new open must fit every open already there: two reading sharers keep a writing sharer
// out until both have closed, and a writing sharer admitted afterwards keeps readers out.
TEST_F(FileTest, EveryOpenOfTheFileTakesPart) {
    const std::string path = folder_ / "three.txt";
    mvtest::WriteFile(path, "content");
    auto first = std::make_unique<File>(path.c_str());
    auto second = std::make_unique<File>(path.c_str());
    first->Open(0x2401);
    second->Open(0x2401);
    File writer(path.c_str());
    EXPECT_THROW(writer.Open(0x800), FileException);
    first->Close();
    EXPECT_THROW(writer.Open(0x800), FileException);
    second.reset();
    EXPECT_NO_THROW(writer.Open(0x800));
    EXPECT_THROW(first->Open(0x2401), FileException);
    File otherWriter(path.c_str());
    EXPECT_NO_THROW(otherWriter.Open(0x800));
}

// The child side of SharingHoldsBetweenProcesses: the test program runs this test alone with
// MVB_CHILD_OPEN_PATH and MVB_CHILD_OPEN_MODE set (a new process on Linux and on Windows alike);
// it exits 0 when the open works, 1 on a sharing violation, 2 on any other error.
TEST(FileChildProcess, OpensTheFileItsParentNames) {
    const char* path = std::getenv("MVB_CHILD_OPEN_PATH");
    const char* mode = std::getenv("MVB_CHILD_OPEN_MODE");
    if (path == nullptr || mode == nullptr) {
        GTEST_SKIP() << "the child of SharingHoldsBetweenProcesses";
    }
    int status = 3;
    try {
        File opener(path);
        opener.Open(static_cast<std::uint32_t>(std::strtoul(mode, nullptr, 16)));
        status = 0;
    } catch (const FileException& error) {
        status = error.GetCode() == 1022 ? 1 : 2;
    } catch (...) {
    }
    std::_Exit(status);
}

// The same rule between processes: a child process opens while this one holds the file.
TEST_F(FileTest, SharingHoldsBetweenProcesses) {
    const std::string path = folder_ / "processes.txt";
    mvtest::WriteFile(path, "content");
    const ShareCase cases[] = {
        {0x800, 0x2401, true}, {0x2401, 0x800, true}, {0x2401, 0x2401, false},
        {0x800, 0x800, false}, {0x3, 0x2401, true},   {0x2401, 0x3, true},
    };
    for (const ShareCase& test : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << test.holder << " then " << test.opener);
        File holder(path.c_str());
        holder.Open(test.holder);
        char mode[16];
        std::snprintf(mode, sizeof mode, "%x", test.opener);
        mvtest::RunOptions options;
        options.setEnv = {{"MVB_CHILD_OPEN_PATH", path}, {"MVB_CHILD_OPEN_MODE", mode}};
        const int status = mvtest::RunProgram(
            mvb::FileString::GetProgramPath().c_str(),
            {"--gtest_filter=FileChildProcess.OpensTheFileItsParentNames"}, options);
        EXPECT_EQ(status, test.locked ? 1 : 0);
    }
}

TEST_F(FileTest, RefusedTruncatingOpenKeepsTheContents) {
    const std::string path = folder_ / "keep.txt";
    mvtest::WriteFile(path, "precious");
    File reader(path.c_str());
    reader.Open(0x2401);
    File writer(path.c_str());
    EXPECT_THROW(writer.Open(0x206), FileException);
    EXPECT_EQ(mvtest::ReadFile(path), "precious");
}

// ---------------------------------------------------------------------------------------------
// Must-exist is tested before any open: a factory watches what File::Open asks for.

class WatchedImpl : public mvb::FileImpl {
  public:
    static inline int opens = 0;
    static inline bool throwStandard = false;

    void Open(const mvb::FileString& path, std::uint32_t) override {
        ++opens;
        path_ = path;
        if (throwStandard) {
            throw std::length_error("too long");
        }
        open_ = true;
    }
    std::size_t Read(void*, std::size_t) override { return 0; }
    bool Write(const void*, std::size_t) override { return true; }
    void Create(const mvb::FileString&, std::uint32_t) override {}
    std::uint64_t GetSize64() override { return 0; }
    std::uint64_t Tell() override { return 0; }
    bool IsOpen() const override { return open_; }
    void Seek(std::uint64_t) override {}
    void SeekEnd() override {}
    bool Flush() override { return true; }
    bool Truncate() override { return true; }
    void GetTimes(std::uint32_t*, std::uint32_t*, std::uint32_t*) override {}
    void SetTimes(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    [[noreturn]] void ThrowError(std::int64_t code) override { RaiseSystemError(0, code); }
    void Close() override { open_ = false; }

    // The error of a Windows number as the platform would raise it.
    [[noreturn]] void Raise(std::uint64_t systemError) { RaiseSystemError(systemError, 1003); }

  private:
    bool open_ = false;
};

class WatchedFactory {
  public:
    WatchedFactory() {
        WatchedImpl::opens = 0;
        WatchedImpl::throwStandard = false;
        previous_ = mvb::SetFileImplFactory(
            []() -> std::unique_ptr<mvb::FileImpl> { return std::make_unique<WatchedImpl>(); });
    }
    ~WatchedFactory() {
        mvb::SetFileImplFactory(previous_);
        WatchedImpl::throwStandard = false;
    }

  private:
    mvb::FileImplFactory previous_;
};

TEST_F(FileTest, MustExistRaisesBeforeAnyOpen) {
    WatchedFactory watch;
    File missing((folder_ / "missing.txt").c_str());
    try {
        missing.Open(0x2001);
        FAIL() << "no exception";
    } catch (const FileException& error) {
        EXPECT_EQ(error.GetCode(), 1001);
        EXPECT_EQ(error.GetSystemError(), 0u);
        EXPECT_EQ(error.GetFileName(), folder_ / "missing.txt");
    }
    EXPECT_EQ(WatchedImpl::opens, 0);

    mvtest::WriteFile(folder_ / "there.txt", "x");
    File there((folder_ / "there.txt").c_str());
    there.Open(0x2001);
    EXPECT_EQ(WatchedImpl::opens, 1);
    EXPECT_TRUE(there.IsOpen());
}

TEST_F(FileTest, StandardExceptionOfTheOpenBecomesCannotBeOpened) {
    WatchedFactory watch;
    WatchedImpl::throwStandard = true;
    File file("anything.txt");
    try {
        file.Open(0x1);
        FAIL() << "no exception";
    } catch (const FileException& error) {
        EXPECT_EQ(error.GetCode(), 1003);
        EXPECT_EQ(error.GetFileName(), "anything.txt");
    }
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(FileTest, DriveErrorsNameTheDrive) {
    struct Case {
        std::uint64_t systemError;
        std::int64_t code;
        const char* argument;
    };
    const Case cases[] = {
        {19, 1017, "C:"},                   // write protect: second table, the drive
        {21, 1018, "C:"},                   // not ready
        {2, 1001, "C:\\data\\ctx.txt"},     // first table: the path
        {1234, 1003, "C:\\data\\ctx.txt"},  // neither: the default code
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.systemError);
        WatchedImpl impl;
        impl.Open("C:\\data\\ctx.txt", 1);
        try {
            impl.Raise(test.systemError);
        } catch (const FileException& error) {
            EXPECT_EQ(error.GetCode(), test.code);
            EXPECT_EQ(error.GetSystemError(), test.systemError);
            EXPECT_EQ(error.GetArgument(1), test.argument);
            EXPECT_EQ(error.GetFileName(), "C:\\data\\ctx.txt");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The operating system's errors in Windows numbering.

#if !defined(_WIN32)
TEST(FileErrors, ErrnoBecomesTheWindowsNumber) {
    TempFolder folder;
    using mvb::platform::FileOperation;
    const std::string inFolder = folder / "x.txt";
    const std::string inMissing = folder / "nodir/x.txt";
    struct Case {
        int error;
        FileOperation operation;
        const char* path;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {ENOENT, FileOperation::kOpen, inFolder.c_str(), 2},
        {ENOENT, FileOperation::kOpen, inMissing.c_str(), 3},
        {EMFILE, FileOperation::kOpen, nullptr, 4},
        {EACCES, FileOperation::kOpen, nullptr, 5},
        {EPERM, FileOperation::kWrite, nullptr, 5},
        {ENOMEM, FileOperation::kRead, nullptr, 8},
        {EEXIST, FileOperation::kOpen, nullptr, 183},
        {EROFS, FileOperation::kOpen, nullptr, 19},
        {EWOULDBLOCK, FileOperation::kOpen, nullptr, 32},
        {EIO, FileOperation::kRead, nullptr, 30},
        {EIO, FileOperation::kWrite, nullptr, 29},
        {ENOMEDIUM, FileOperation::kOpen, nullptr, 21},
        // Numbers without a Windows counterpart must not read as one of the table's: EPIPE is
        // 32 and ENODEV 19 as errno values, which would be "locked" and "write-protected".
        {EPIPE, FileOperation::kWrite, nullptr, mvb::platform::kUnmappedErrnoFlag | EPIPE},
        {ENOSPC, FileOperation::kWrite, nullptr, 112},
        {ENAMETOOLONG, FileOperation::kOpen, nullptr, 206},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.error);
        const std::uint32_t number =
            mvb::platform::WindowsFileError(test.error, test.operation, test.path);
        EXPECT_EQ(number, test.expected);
    }
    bool drive = true;
    EXPECT_EQ(mvb::FileErrorCode(mvb::platform::kUnmappedErrnoFlag | EPIPE, &drive), 0);
    EXPECT_FALSE(drive);
}

// Every Windows error of the two tables gives its catalogue code; the drive errors (second
// table) name the drive in their messages.
#else
// On Windows the system gives the Windows numbers itself (tests/win32 checks real ones).
TEST(FileErrors, ErrnoMappingIsLinuxOnly) {
    GTEST_SKIP() << "no errno mapping on Windows";
}
#endif

TEST(FileErrors, WindowsErrorTables) {
    const struct {
        std::uint64_t systemError;
        std::int64_t code;
        bool drivePart;
    } cases[] = {
        {2, 1001, false},   {3, 1002, false},  {4, 1012, false},  {5, 1013, false},
        {8, 1014, false},   {32, 1022, false}, {33, 1022, false}, {6009, 1010, false},
        {183, 1029, false}, {15, 1015, true},  {19, 1017, true},  {20, 1015, true},
        {21, 1018, true},   {23, 1009, true},  {25, 1019, true},  {26, 1020, true},
        {27, 1019, true},   {29, 1010, true},  {30, 1009, true},  {31, 1015, true},
        {34, 1021, true},   {0, 0, false},     {1, 0, false},     {6, 0, false},
        {87, 0, false},     {112, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.systemError);
        bool drive = !c.drivePart;
        EXPECT_EQ(mvb::FileErrorCode(c.systemError, &drive), c.code);
        EXPECT_EQ(drive, c.drivePart);
    }
}

// ---------------------------------------------------------------------------------------------
// Reading and writing.

TEST_F(FileTest, ReadAndWriteErrorsNameTheFileAsGiven) {
    const std::string path = folder_ / "w.txt";
    mvtest::WriteFile(path, "data");
    const std::string given = path.substr(0, path.rfind('/')) + "/./w.txt";

    File writeOnly(given.c_str());
    writeOnly.Open(0x2);
    char buffer[4];
    try {
        writeOnly.Read(buffer, sizeof buffer, false);
        FAIL() << "no exception";
    } catch (const FileException& error) {
        EXPECT_EQ(error.GetCode(), 1013);
        EXPECT_EQ(error.GetFileName(), given);
        EXPECT_EQ(MessageText(error), "access to " + given + " denied.");
    }
    writeOnly.Close();

    File readOnly(given.c_str());
    readOnly.Open(0x2401);
    try {
        readOnly.Write("x", 1);
        FAIL() << "no exception";
    } catch (const FileException& error) {
        EXPECT_EQ(error.GetCode(), 1013);
        EXPECT_EQ(error.GetFileName(), given);
        EXPECT_EQ(MessageText(error), "access to " + given + " denied.");
    }
}

// Reading needs read access (0x1 or 0x400), writing write access (0x2 or 0x800); without it
// the system error is 5 (access denied) and the code 1013, as on Windows.
TEST_F(FileTest, ReadAndWriteNeedTheirAccess) {
    struct Case {
        std::uint32_t mode;
        bool read;
        bool write;
    };
    const Case cases[] = {
        {0x1, true, false},    {0x2, false, true},   {0x3, true, true},
        {0x2401, true, false}, {0x800, false, true}, {0x801, true, true},
        {0x402, true, true},   {0xC00, true, true},  {0x200, false, false},
    };
    const std::string path = folder_ / "access.txt";
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << test.mode);
        mvtest::WriteFile(path, "data");
        File file(path.c_str());
        file.Open(test.mode);
        const auto expectDenied = [&](auto action) {
            try {
                action();
                ADD_FAILURE() << "no exception";
            } catch (const FileException& error) {
                EXPECT_EQ(error.GetCode(), 1013);
                EXPECT_EQ(error.GetSystemError(), 5u);
            }
        };
        char buffer[4] = {};
        if (test.read) {
            EXPECT_EQ(file.Read(buffer, sizeof buffer, true), 4u);
            EXPECT_EQ(std::string(buffer, 4), "data");
        } else {
            expectDenied([&] { file.Read(buffer, sizeof buffer, false); });
        }
        file.Rewind();
        if (test.write) {
            EXPECT_NO_THROW(file.Write("DA", 2));
            file.Close();
            EXPECT_EQ(mvtest::ReadFile(path), "DAta");
        } else {
            expectDenied([&] { file.Write("DA", 2); });
            expectDenied([&] { file.WriteZeros(3); });
            file.Close();
            EXPECT_EQ(mvtest::ReadFile(path), "data");
        }
    }
}

TEST_F(FileTest, ReadMustReadAllAndClosedFile) {
    const std::string path = folder_ / "short.txt";
    mvtest::WriteFile(path, "abc");
    File file(path.c_str());
    char buffer[8] = {};
    try {
        file.Read(buffer, 3, false);
        FAIL() << "closed file read";
    } catch (const FileException& error) {
        EXPECT_EQ(error.GetCode(), 1009);
    }
    EXPECT_THROW(file.Write("x", 1), FileException);

    file.Open(0x2401);
    EXPECT_EQ(file.Read(buffer, sizeof buffer, false), 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    file.Rewind();
    try {
        file.Read(buffer, sizeof buffer, true);
        FAIL() << "short read accepted";
    } catch (const FileException& error) {
        EXPECT_EQ(error.GetCode(), 1009);
        EXPECT_EQ(error.GetSystemError(), 0u);
    }
}

TEST_F(FileTest, PositionsSizesAndTruncation) {
    const std::string path = folder_ / "pos.txt";
    File file(path.c_str());
    file.Open(0x203);  // created when missing
    file.Write("hello world", 11);
    EXPECT_EQ(file.Tell(), 11u);
    EXPECT_EQ(file.GetSize(), 11u);
    file.Seek(5);
    EXPECT_EQ(file.Tell(), 5u);
    EXPECT_TRUE(file.Truncate());
    EXPECT_EQ(file.GetSize(), 5u);
    file.Rewind();
    char buffer[5];
    EXPECT_EQ(file.Read(buffer, 5, true), 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    file.Close();
    EXPECT_EQ(file.Tell(), 0u);
    EXPECT_FALSE(file.Truncate());

    // Append mode starts at the end; an existing file keeps its contents.
    file.Open(0x203 | 0x8);
    EXPECT_EQ(file.Tell(), 5u);
    file.Write("!", 1);
    file.Close();
    EXPECT_EQ(mvtest::ReadFile(path), "hello!");

    // Truncating open of an existing file empties it.
    file.Open(0x6);
    EXPECT_EQ(file.GetSize(), 0u);
}

TEST_F(FileTest, WriteZerosInBlocks) {
    const std::string path = folder_ / "zeros.bin";
    File file(path.c_str());
    file.Open(0x203);
    const std::uint64_t count = 2 * 61440 + 7;
    file.WriteZeros(count);
    file.WriteZeros(0);
    file.Close();
    const std::string contents = mvtest::ReadFile(path);
    EXPECT_EQ(contents.size(), count);
    EXPECT_EQ(contents.find_first_not_of('\0'), std::string::npos);
}

TEST_F(FileTest, WipeEmptiesAnExistingFileAndCreatesNoMissingOne) {
    const std::string path = folder_ / "secret.txt";
    mvtest::WriteFile(path, "secret contents");
    File file(path.c_str());
    EXPECT_TRUE(file.Wipe());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);

    File missing((folder_ / "missing.txt").c_str());
    EXPECT_FALSE(missing.Wipe());
    EXPECT_FALSE(fs::exists(folder_ / "missing.txt"));

    // Errors other than a missing file pass.
    File noFolder((folder_ / "nodir/x.txt").c_str());
    try {
        noFolder.Wipe();
        FAIL() << "no exception";
    } catch (const FileException& error) {
        EXPECT_EQ(error.GetCode(), 1002);
    }
}

TEST_F(FileTest, FlushOpensWhatIsClosedAndReportsNothing) {
    const std::string path = folder_ / "flush.txt";
    File missing(path.c_str());
    EXPECT_FALSE(missing.Flush());
    EXPECT_FALSE(fs::exists(path));

    mvtest::WriteFile(path, "x");
    File closed(path.c_str());
    EXPECT_TRUE(closed.Flush());
    EXPECT_FALSE(closed.IsOpen());

    File open(path.c_str());
    open.Open(0x3);
    EXPECT_TRUE(open.Flush());
    EXPECT_TRUE(open.IsOpen());
}

// ---------------------------------------------------------------------------------------------
// The platform implementation directly: create, close failures, times.

#if !defined(_WIN32)
TEST_F(FileTest, FailingCloseIsReportedByCloseAndIgnoredByTheDestructor) {
    const std::string path = folder_ / "close.txt";
    {
        mvb::SystemFileImpl impl;
        impl.Open(path.c_str(), 0x203);
        ASSERT_EQ(::close(impl.GetDescriptor()), 0);  // the descriptor goes behind its back
        try {
            impl.Close();
            FAIL() << "no exception";
        } catch (const FileException& error) {
            EXPECT_EQ(error.GetCode(), 1005);
            EXPECT_EQ(error.GetSystemError(), 6u);
            EXPECT_EQ(MessageText(error), "file " + path + " cannot be closed.");
        }
        EXPECT_FALSE(impl.IsOpen());
        EXPECT_NO_THROW(impl.Close());
    }
    auto destroyed = std::make_unique<mvb::SystemFileImpl>();
    destroyed->Open(path.c_str(), 0x3);
    ASSERT_EQ(::close(destroyed->GetDescriptor()), 0);
    EXPECT_NO_THROW(destroyed.reset());
}
#else
// Closing the descriptor behind the implementation's back has no safe Windows counterpart
// (a closed handle's number is reused at once).
TEST(FileImpl, FailingCloseBehindItsBackIsLinuxOnly) {
    GTEST_SKIP() << "needs a POSIX descriptor";
}
#endif

TEST_F(FileTest, CreateMakesANewFileOrEmptiesAnExistingOne) {
    const std::string path = folder_ / "created.txt";
    {
        mvb::SystemFileImpl impl;
        impl.Create(path.c_str(), 0x3);
        impl.Write("abc", 3);
    }
    EXPECT_EQ(mvtest::ReadFile(path), "abc");
    {
        mvb::SystemFileImpl impl;
        impl.Create(path.c_str(), 0x1);  // write access is added to empty it
        EXPECT_EQ(impl.GetSize(), 0u);
    }
    mvb::SystemFileImpl impl;
    try {
        impl.Create((folder_ / "nodir/x.txt").c_str(), 0x3);
        FAIL() << "no exception";
    } catch (const FileException& error) {
        EXPECT_EQ(error.GetCode(), 1002);
    }
    try {
        impl.Create(folder_.path().c_str(), 0x3);
        FAIL() << "no exception";
    } catch (const FileException& error) {
        EXPECT_EQ(error.GetCode(), 1013);
    }
}

TEST_F(FileTest, TimesAreLibraryTimes) {
    const std::string path = folder_ / "times.txt";
    mvb::SystemFileImpl impl;
    impl.Open(path.c_str(), 0x203);
    // 2024-01-02 03:04:05 UTC as seconds since 2000-01-01.
    const std::uint32_t when = 1704164645u - 946684800u;
    impl.SetTimes(0xFFFFFFFF, when, when + 60);
    std::uint32_t creation = 0;
    std::uint32_t access = 0;
    std::uint32_t write = 0;
    impl.GetTimes(&creation, &access, &write);
    EXPECT_EQ(access, when);
    EXPECT_EQ(write, when + 60);
    EXPECT_NE(creation, 0xFFFFFFFFu);

    impl.SetTimes(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);  // leaves them unchanged
    impl.GetTimes(nullptr, &access, &write);
    EXPECT_EQ(write, when + 60);

    // Before 2000 is outside the library's range.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 30);
    impl.Close();
    fs::last_write_time(path, old);
    impl.Open(path.c_str(), 0x1);
    impl.GetTimes(nullptr, &access, &write);
    EXPECT_EQ(write, 0xFFFFFFFEu);
}

}  // namespace
