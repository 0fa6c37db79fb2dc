// Threads attached to the JVM that meet an engine error and end: the base library's map of
// error-location stacks drops each one's stack when it ends, so its size comes back to where
// it started however many threads came and went.
#include <gtest/gtest.h>
#include <jni.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/exception.h"
#include "com_mavu_ZyJavaRmtPgm.h"
#include "tests/jni/java_objects.h"
#include "tests/jni/jvm.h"

namespace {

// One failing ExecuteRemoteUpdate (the update file does not exist) on the calling thread,
// attached to the JVM for the call only. False when the call did not fail. (The engine's last
// error is one store for the process: other threads' calls overwrite it, so it is read once,
// after all threads ended.)
bool FailOnceAttached() {
    JNIEnv* env = nullptr;
    if (jnitest::Vm()->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
        return false;
    }
    bool failed = false;
    {
        jnitest::LocalFrame frame(env);
        jobject serial = jnitest::New(env, "com/mavu/ZyJavaApi$ZYBSERIAL");
        jnitest::SetLong(env, serial, "ulSerial", 1234567);
        jnitest::SetShort(env, serial, "usMask", 4);
        jobjectArray serials =
            env->NewObjectArray(1, env->FindClass("com/mavu/ZyJavaApi$ZYBSERIAL"), serial);
        jobjectArray ports =
            env->NewObjectArray(1, env->FindClass("java/lang/String"), env->NewStringUTF("USB"));
        jstring file = env->NewStringUTF(MAVUKEY_TEST_TMP "/no-such-update.rtu");
        failed =
            Java_com_mavu_ZyJavaRmtPgm_ExecuteRemoteUpdate(env, nullptr, file, serials, ports) == 0;
    }
    jnitest::Vm()->DetachCurrentThread();
    return failed;
}

TEST(ThreadChurn, AttachedThreadsThatEndLeaveNoErrorLocationStack) {
    const std::size_t start = mvb::LocationStackCount();
    constexpr int kWaves = 40;
    constexpr int kPerWave = 25;
    std::atomic<int> wrong{0};
    for (int wave = 0; wave < kWaves; ++wave) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kPerWave; ++t) {
            threads.emplace_back([&] {
                if (!FailOnceAttached()) {
                    ++wrong;
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    EXPECT_EQ(wrong, 0) << "calls that did not fail";
    EXPECT_EQ(Java_com_mavu_ZyJavaRmtPgm_GetLastError(jnitest::Env(), nullptr), 999);
    EXPECT_EQ(mvb::LocationStackCount(), start);
}

}  // namespace
