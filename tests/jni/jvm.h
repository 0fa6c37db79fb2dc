#pragma once

// The JNI test harness: one Java virtual machine per test process, created in-process with
// JNI_CreateJavaVM and -Xcheck:jni. Its class path holds the compiled com.mavu classes and a
// "late" folder that starts empty, into which a test can copy the probe class (to show a class
// lookup that fails and later succeeds). The natives are called directly as C functions; the
// bridge's objects are linked into the test binary, so they share one image with the fake
// runtime that a test installs.

#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <utility>

namespace zyrt {
class FakeRuntime;
}

namespace jnitest {

JavaVM* Vm();
// The JNI environment of the main test thread.
JNIEnv* Env();

// The fake runtime installed for the whole process before the first test (unscripted: every
// operation returns 0). A test that scripts calls installs its own zyrt::ScopedFakeRuntime.
zyrt::FakeRuntime& DefaultFake();

// Folder on the class path that holds no classes until a test copies some in.
std::string LateClassFolder();
// Copies the probe class (com/mavu/probe/Probe.class) into the late folder.
void AddProbeClass();

// Runs f inside a local frame of `capacity` references (16, what a native called from Java
// gets); references the native leaks beyond the frame's capacity make -Xcheck:jni complain.
// The frame's references are freed with it.
template <typename F>
auto InNativeFrame(JNIEnv* env, F&& f, jint capacity = 16) {
    env->PushLocalFrame(capacity);
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        env->PopLocalFrame(nullptr);
    } else {
        auto result = f();
        env->PopLocalFrame(nullptr);
        return result;
    }
}

// A local frame for one case of a table, so that the references a case makes are freed with it.
class LocalFrame {
  public:
    explicit LocalFrame(JNIEnv* env, jint capacity = 64) : env_(env) {
        env_->PushLocalFrame(capacity);
    }
    ~LocalFrame() { env_->PopLocalFrame(nullptr); }
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

  private:
    JNIEnv* env_;
};

// The standard output written while the object lives (the bridge prints its diagnostics there).
class CapturedStdout {
  public:
    CapturedStdout();
    ~CapturedStdout();
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;
    // Stops capturing (once) and returns what was written.
    std::string Text();

  private:
    int saved_ = -1;
    std::string path_;
    std::string text_;
    bool done_ = false;
};

// A fixture that gives each test its own local frame on the main thread and checks that no
// Java exception is left pending when the test ends.
class JniTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    JNIEnv* env = nullptr;
};

}  // namespace jnitest
