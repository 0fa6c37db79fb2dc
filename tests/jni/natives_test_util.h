#pragma once

// Shared pieces of the natives' harness tests: a fixture with the scripted fake runtime
// installed, and checks of what reached the runtime.

#include <gtest/gtest.h>
#include <jni.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/fake_runtime.h"
#include "tests/jni/java_objects.h"
#include "tests/jni/jvm.h"

namespace jnitest {

constexpr const char* kApi = "com/mavu/ZyJavaApi$";
constexpr const char* kStringBufferSig = "Ljava/lang/StringBuffer;";

inline std::string ApiClass(const char* name) {
    return std::string(kApi) + name;
}

// A new record object of the class nested in ZyJavaApi.
inline jobject NewRecord(JNIEnv* env, const char* name) {
    return New(env, ApiClass(name).c_str());
}

inline bool AllZero(const zyrt::Bytes& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

class NativesTest : public JniTest {
  protected:
    // The one call of op that reached the runtime (a test failure when there is not exactly
    // one).
    zyrt::FakeCall OnlyCall(const char* op) {
        std::vector<zyrt::FakeCall> calls = fake.Calls(op);
        EXPECT_EQ(calls.size(), 1u) << op;
        return calls.empty() ? zyrt::FakeCall{} : calls.front();
    }

    // The native refused by itself: last error code, no runtime operation but the last error.
    void ExpectRefused(uint32_t code) {
        EXPECT_EQ(fake.LastErrorValue(), code);
        EXPECT_TRUE(fake.CallsWithoutLastError().empty())
            << "called " << fake.CallsWithoutLastError().front().op;
    }
    void ExpectExtRefused(uint32_t code) {
        EXPECT_EQ(fake.ExtLastErrorValue(), code);
        EXPECT_TRUE(fake.CallsWithoutLastError().empty())
            << "called " << fake.CallsWithoutLastError().front().op;
    }

    zyrt::ScopedFakeRuntime fake;
};

}  // namespace jnitest
