// The module object: its handle registry, Init and Exit.

#include <gtest/gtest.h>

#include "base/startup.h"
#include "bridge/module.h"
#include "runtime/fake_runtime.h"

namespace {

TEST(ModuleTest, IsTheLibrarysModule) {
    MavuKJniModule& module = TheMavuKJniModule();
    EXPECT_EQ(mvb::GetCurrentModule(), &module);
    EXPECT_STREQ(mvb::GetModuleCode(), "MV");
}

TEST(ModuleTest, ExitClosesThenReleasesInKeyOrderAndOnlyOnce) {
    zyrt::ScopedFakeRuntime fake;
    MavuKJniModule& module = TheMavuKJniModule();
    ASSERT_TRUE(module.Init());
    EXPECT_TRUE(module.HasRegistry());
    EXPECT_EQ(module.RegisteredCount(), 0u);
    // Keys out of order, one replaced.
    EXPECT_TRUE(module.RegisterHandles(0x200000000ULL, 21, 22));
    EXPECT_TRUE(module.RegisterHandles(7, 71, 72));
    EXPECT_TRUE(module.RegisterHandles(3, 1, 1));
    EXPECT_TRUE(module.RegisterHandles(3, 31, 32));
    EXPECT_EQ(module.RegisteredCount(), 3u);

    EXPECT_TRUE(module.Exit());
    std::vector<std::pair<std::string, uint64_t>> calls;
    for (const zyrt::FakeCall& call : fake.CallsWithoutLastError()) {
        calls.emplace_back(call.op, call.Value(0));
    }
    const std::vector<std::pair<std::string, uint64_t>> expected = {
        {"ZybClose2", 32},   {"ZybRelease2", 31}, {"ZybClose2", 72},
        {"ZybRelease2", 71}, {"ZybClose2", 22},   {"ZybRelease2", 21}};
    EXPECT_EQ(calls, expected);
    EXPECT_FALSE(module.HasRegistry());

    // A second Exit finds no registry: false, and nothing is called.
    fake.ClearCalls();
    EXPECT_FALSE(module.Exit());
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_FALSE(module.RegisterHandles(1, 1, 1));

    // Init creates an empty registry again; Exit of an empty one calls nothing.
    EXPECT_TRUE(module.Init());
    EXPECT_EQ(module.RegisteredCount(), 0u);
    EXPECT_TRUE(module.Exit());
    EXPECT_TRUE(fake.Calls().empty());
    EXPECT_TRUE(module.Init());  // leave it as the attach did
}

}  // namespace
