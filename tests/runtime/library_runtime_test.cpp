#include "runtime/library_runtime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace zyrt {
namespace {

size_t CountLines(const std::string& text) {
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

TEST(LibraryRuntime, MissingLibraryFailsEveryOperationWithOneDiagnostic) {
    testing::internal::CaptureStderr();
    auto rt = MakeLibraryRuntime("/nonexistent/libzywin64.so", "");
    EXPECT_EQ(rt->ZybListPort2(1, 0x100, "USB", nullptr, 0), 0u);
    EXPECT_EQ(rt->ZybGetLastError(), kErrNotSupported);
    EXPECT_EQ(rt->ZybClose2(2), 0u);
    EXPECT_EQ(rt->ZyxSetRemoteUpdate("f", 0), 0u);
    EXPECT_EQ(rt->ZyxGetLastError(), kErrNotSupported);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountLines(out), 1u) << out;
    EXPECT_NE(out.find("/nonexistent/libzywin64.so"), std::string::npos) << out;
}

#if !defined(_WIN32)
// A FIFO as the runtime library hung the first call forever (the load opened it and waited
// for a writer); it, a device and a folder are refused at once with a line that says what the
// path names, and every operation fails with 9.
TEST(LibraryRuntime, APathThatIsNoRegularFileIsRefusedAtOnce) {
    const std::string folder = std::string(MAVUKEY_TEST_TMP) + "/library-fifo";
    std::filesystem::create_directories(folder);
    const std::string fifo = folder + "/libzy.so";
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* kind;
    } cases[] = {{fifo, "a FIFO"}, {"/dev/zero", "a device"}, {folder, "a folder"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStderr();
        auto rt = MakeLibraryRuntime(c.path, "");
        EXPECT_EQ(rt->ZybListPort2(1, 0x100, "USB", nullptr, 0), 0u);
        EXPECT_EQ(rt->ZybGetLastError(), kErrNotSupported);
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(CountLines(out), 1u) << out;
        EXPECT_NE(out.find(c.path + ": " + c.kind + ", not a regular file"), std::string::npos)
            << out;
    }
    std::filesystem::remove_all(folder);
}
#endif

TEST(LibraryRuntime, ForwardsToTheLibraryAndNamesEachMissingSymbolOnce) {
    testing::internal::CaptureStderr();
    auto rt = MakeLibraryRuntime(MAVUKEY_TEST_RUNTIME_LIB, "");
    EXPECT_EQ(rt->ZybGetVersion2(5), 0x10005u);
    EXPECT_EQ(rt->ZybClose2(1), 0u);
    EXPECT_EQ(rt->ZybGetLastError(), 77u) << "the library's own last error";

    EXPECT_EQ(rt->ZybRelease2(3), 0u);
    EXPECT_EQ(rt->ZybGetLastError(), kErrNotSupported);
    EXPECT_EQ(rt->ZybRelease2(3), 0u);
    EXPECT_EQ(rt->ZybSetLastError(0), kErrNotSupported) << "reported as the last error";
    EXPECT_EQ(rt->ZybGetLastError(), 0u);
    EXPECT_EQ(rt->ZybQueryPort2(1, 0, "USB", nullptr, 0), 0u);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountLines(out), 2u) << out;
    EXPECT_NE(out.find("ZybRelease2"), std::string::npos) << out;
    EXPECT_NE(out.find("ZybQueryPort2"), std::string::npos) << out;
}

}  // namespace
}  // namespace zyrt
