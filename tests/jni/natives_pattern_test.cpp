// The pieces every native is built from: the library's own refusals and the guard that keeps
// C++ exceptions out of the virtual machine.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "bridge/natives.h"
#include "runtime/fake_runtime.h"

namespace {

TEST(NativePattern, GuardTurnsExceptionsIntoFailureWithLastError9) {
    zyrt::ScopedFakeRuntime fake;
    EXPECT_EQ(Guarded<jint>(0, []() -> jint { throw std::bad_alloc(); }), 0);
    EXPECT_EQ(fake.LastErrorValue(), 9u);
    fake.SetLastErrorValue(0);
    EXPECT_EQ(Guarded<jlong>(-7, []() -> jlong { throw std::runtime_error("x"); }), -7);
    EXPECT_EQ(fake.LastErrorValue(), 9u);
    // Without an exception the body's result passes and the last error stays.
    fake.SetLastErrorValue(0);
    EXPECT_EQ(Guarded<jint>(0, [] { return 42; }), 42);
    EXPECT_EQ(fake.LastErrorValue(), 0u);
}

TEST(NativePattern, RefuseSetsTheCodeAndCallsNothingElse) {
    zyrt::ScopedFakeRuntime fake;
    EXPECT_EQ(RefuseWith(kBridgeMissingArgument), 0u);
    EXPECT_EQ(fake.LastErrorValue(), 4u);
    EXPECT_TRUE(fake.CallsWithoutLastError().empty());
}

}  // namespace
