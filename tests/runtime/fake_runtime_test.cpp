#include "runtime/fake_runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace zyrt {
namespace {

TEST(FakeRuntime, RecordsArgumentsAndBytesOfRecordsPassedIn) {
    ScopedFakeRuntime fake;
    ZYBSERIAL serial{1234567, 10, 0};
    ZYBEXTMEM page{};
    page.fsCtrl = 1;
    page.iPage = 3;
    page.abSignature[7] = 0x5A;
    EXPECT_EQ(ZybListBox2(1, 0x128, ZybPortNumberArg(0x12345), &serial, &page, sizeof page), 0);
    EXPECT_EQ(ZybProgram2(7, 0x10, "USB", &serial, nullptr), 0u);

    auto calls = fake.CallsWithoutLastError();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].op, "ZybListBox2");
    EXPECT_EQ(calls[0].Value(0), 1u);
    EXPECT_EQ(calls[0].Value(1), 0x128u);
    EXPECT_EQ(calls[0].Value(2), 0x2345u) << "a port number carries its low 16 bits";
    EXPECT_EQ(calls[0].Bytes(3), BytesOf(serial));
    EXPECT_EQ(calls[0].Record<ZYBEXTMEM>(4).abSignature[7], 0x5A);
    EXPECT_EQ(calls[0].Value(5), 44u);
    EXPECT_EQ(calls[1].Text(2), "USB");
    EXPECT_TRUE(calls[1].IsNull(4));
}

TEST(FakeRuntime, ScriptedResponsesAreUsedInOrderThenTheDefault) {
    ScopedFakeRuntime fake;
    fake.Script("ZybRelease2", FakeResponse{}.Result(5));
    fake.Script("ZybRelease2", FakeResponse{}.Result(6).Error(42));
    fake.SetDefault("ZybRelease2", FakeResponse{}.Result(1));
    EXPECT_EQ(ZybRelease2(2), 5u);
    EXPECT_EQ(ZybRelease2(2), 6u);
    EXPECT_EQ(ZybGetLastError(), 42u);
    EXPECT_EQ(ZybRelease2(2), 1u);
    EXPECT_EQ(ZybRelease2(2), 1u);
    EXPECT_EQ(ZybClose2(2), 0u) << "an operation without script or default fails";
    EXPECT_EQ(fake.CallCount("ZybRelease2"), 4u);
}

TEST(FakeRuntime, SignedResultsAndLastErrorRoundTrip) {
    ScopedFakeRuntime fake;
    fake.Script("ZybAccess2", FakeResponse{}.Result(0xFFFFFFFF));
    ZYBACCESS access{};
    char app[] = "app";
    access.pszAppName = app;
    EXPECT_EQ(ZybAccess2(1, &access), -1);
    auto call = fake.Calls("ZybAccess2").at(0);
    EXPECT_EQ(call.Text(2), "app");
    EXPECT_TRUE(call.IsNull(3));

    EXPECT_EQ(ZybSetLastError(12), 0u);
    EXPECT_EQ(ZybSetLastError(4), 12u) << "returns the code it replaced";
    EXPECT_EQ(ZybGetLastError(), 4u);
    EXPECT_EQ(ZyxSetLastError(7), 0u);
    EXPECT_EQ(ZyxGetLastError(), 7u);
    EXPECT_EQ(fake.LastErrorValue(), 4u) << "the two runtimes keep their own last errors";
}

TEST(FakeRuntime, WritesOutputsWithinTheBufferAndFixesTextPointers) {
    ScopedFakeRuntime fake;
    ZYBPORTNAME scripted{};
    scripted.lPort = 3;
    std::strcpy(scripted.szPort, "LPT1");
    fake.Script("ZybQueryPort2",
                FakeResponse{}.Result(48).WriteRecord(3, scripted).Pointer(3, 8, 16));
    ZYBPORTNAME name{};
    ASSERT_EQ(ZybQueryPort2(1, 0x118, ZybPortNumberArg(3), &name, sizeof name), 48u);
    EXPECT_EQ(name.lPort, 3);
    ASSERT_EQ(name.pszPort, name.szPort);
    EXPECT_STREQ(name.pszPort, "LPT1");

    // A scripted output longer than the buffer stops at the buffer's end.
    uint8_t buffer[12];
    std::memset(buffer, 0xEE, sizeof buffer);
    fake.Script("ZybListPort2", FakeResponse{}.Result(24).Write(3, Bytes(24, 0x11)));
    EXPECT_EQ(ZybListPort2(1, 0x100, "USB", buffer, 8), 24u);
    EXPECT_EQ(buffer[7], 0x11);
    EXPECT_EQ(buffer[8], 0xEE);
}

TEST(FakeRuntime, RecordsDataThatRecordsPointTo) {
    ScopedFakeRuntime fake;
    ZYBSERIAL first{99, 1, 0};
    ZYXEXTMEMACCESS access[2]{};
    access[1].iPage = 5;
    uint8_t dest[16]{};
    ZYXCONTEXTREQUEST request{};
    request.cbSize = 72;
    request.pszPortSpec = "USB";
    request.pzybsrFirst = &first;
    request.cxmacc = 2;
    request.pxmacc = access;
    request.pvDest = dest;
    request.cbDest = sizeof dest;
    ZYXTRANSFERRESULT result{12, 0, 0};
    fake.Script("ZyxGetRemoteContext2",
                FakeResponse{}.Result(16).Write(6, Bytes(16, 0xAB)).Error(3));
    EXPECT_EQ(ZyxGetRemoteContext2(&request, &result), 16u);
    EXPECT_EQ(dest[15], 0xAB);
    EXPECT_EQ(ZyxGetLastError(), 3u);
    auto call = fake.Calls("ZyxGetRemoteContext2").at(0);
    EXPECT_TRUE(call.IsNull(2));
    EXPECT_EQ(call.Text(3), "USB");
    EXPECT_EQ(call.Record<ZYBSERIAL>(4).ulSerial, 99u);
    ASSERT_EQ(call.Bytes(5).size(), 24u);
    EXPECT_EQ(call.Record<ZYXCONTEXTREQUEST>(0).cbSize, 72u);
    EXPECT_EQ(call.Record<ZYXEXTMEMACCESS>(5).iPage, 0);
}

TEST(FakeRuntime, GuardRestoresThePreviousBinding) {
    ScopedFakeRuntime outer;
    {
        ScopedFakeRuntime inner;
        ZybClose2(5);
        EXPECT_EQ(inner.CallCount("ZybClose2"), 1u);
    }
    ZybClose2(6);
    ASSERT_EQ(outer.CallCount("ZybClose2"), 1u);
    EXPECT_EQ(outer.Calls("ZybClose2")[0].Value(0), 6u);
}

TEST(FakeRuntime, CallsFromManyThreadsAreAllRecorded) {
    ScopedFakeRuntime fake;
    fake.SetDefault("ZybGetVersion2", FakeResponse{}.Result(1));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i)
                ZybGetVersion2(static_cast<uint32_t>(i));
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(fake.CallCount("ZybGetVersion2"), 4000u);
}

}  // namespace
}  // namespace zyrt
