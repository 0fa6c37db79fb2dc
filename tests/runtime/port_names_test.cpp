#include "runtime/port_names.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/fake_runtime.h"

namespace zyrt {
namespace {

Bytes TextBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TEST(EnumeratePortNames, SplitsOnBothSeparatorsAndAsksAgainWhenTheBufferIsShort) {
    ScopedFakeRuntime fake;
    const std::string list = "USB,,LPT1|" + std::string(300, 'N') + ",";
    fake.Script("ZybEnumPorts2", FakeResponse{}.Result(list.size() + 1));
    fake.Script("ZybEnumPorts2",
                FakeResponse{}.Result(list.size() + 1).Write(2, TextBytes(list + '\0')));
    const auto names = EnumeratePortNames();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, (std::vector<std::string>{"USB", "LPT1", std::string(300, 'N')}));
    const auto calls = fake.Calls("ZybEnumPorts2");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].Value(3), list.size() + 1) << "the second call gets the size asked for";
}

TEST(EnumeratePortNames, RefusalOrAnUnboundedSizeGivesNothingAndAllocatesNothing) {
    struct Case {
        const char* what;
        std::uint64_t first;
    };
    for (const Case c : {Case{"refused", 0}, Case{"beyond 1 MiB", (1u << 20) + 1},
                         Case{"the largest size", 0xFFFFFFFFu}}) {
        ScopedFakeRuntime fake;
        fake.Script("ZybEnumPorts2", FakeResponse{}.Result(c.first).Error(9));
        EXPECT_FALSE(EnumeratePortNames().has_value()) << c.what;
        EXPECT_EQ(fake.CallCount("ZybEnumPorts2"), 1u) << c.what;
        EXPECT_EQ(ZybGetLastError(), 9u) << c.what;
    }
}

}  // namespace
}  // namespace zyrt
