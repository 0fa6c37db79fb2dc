// The com.mavu.key layer over the fake runtime: the Java classes call the natives linked into
// this binary (a built-in library for the JVM), so that every runtime failure can be forced
// and every handle counted.
#include <gtest/gtest.h>
#include <jni.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/fake_runtime.h"
#include "tests/jni/jvm.h"

// The JVM takes a library whose JNI_OnLoad_<name> the process exports as built in: the layer's
// loader "loads" libmavuKJni64.so, and the natives are found in this binary. It runs the
// library's own JNI_OnLoad (linked in with the natives), which tells the loader its build.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad_mavuKJni64(JavaVM* vm, void* reserved) {
    JNI_OnLoad(vm, reserved);
    return JNI_VERSION_1_8;
}

namespace {

std::string ToString(JNIEnv* env, jstring text) {
    if (text == nullptr) {
        return "<null>";
    }
    const char* chars = env->GetStringUTFChars(text, nullptr);
    std::string result(chars);
    env->ReleaseStringUTFChars(text, chars);
    return result;
}

class LayerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        JNIEnv* env = jnitest::Env();
        jnitest::LocalFrame frame(env);
        // Before the first use of the classes: the loader takes this "library", built in.
        jclass system = env->FindClass("java/lang/System");
        jmethodID set = env->GetStaticMethodID(
            system, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
        env->CallStaticObjectMethod(system, set, env->NewStringUTF("com.mavu.library"),
                                    env->NewStringUTF("/built-in/libmavuKJni64.so"));
        ASSERT_FALSE(env->ExceptionCheck());
        std::filesystem::path target =
            std::filesystem::path(jnitest::LateClassFolder()) / "com/mavu/key";
        std::filesystem::create_directories(target);
        std::filesystem::copy_file(
            std::string(MAVUKEY_LAYER_DRIVER_CLASSES) + "/com/mavu/key/LayerDriver.class",
            target / "LayerDriver.class", std::filesystem::copy_options::overwrite_existing);
    }

    void SetUp() override {
        fake.SetDefault("ZybOpen2", zyrt::FakeResponse{}.Result(77));
        fake.SetDefault("ZybClose2", zyrt::FakeResponse{}.Result(1));
        fake.SetDefault("ZybRelease2", zyrt::FakeResponse{}.Result(1));
        fake.SetDefault("ZybMavuKJniVersion", zyrt::FakeResponse{}.Result(1));
    }

    jclass Driver(JNIEnv* env) {
        jclass driver = env->FindClass("com/mavu/key/LayerDriver");
        if (driver == nullptr) {
            env->ExceptionDescribe();
            ADD_FAILURE() << "no driver class";
        }
        return driver;
    }

    std::string Run(const std::string& operation) {
        JNIEnv* env = jnitest::Env();
        jnitest::LocalFrame frame(env);
        jclass driver = Driver(env);
        jmethodID run = env->GetStaticMethodID(
            driver, "run", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
        auto result = static_cast<jstring>(
            env->CallStaticObjectMethod(driver, run, env->NewStringUTF(operation.c_str()),
                                        env->NewStringUTF(MAVUKEY_TEST_TMP)));
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            return "exception";
        }
        return ToString(env, result);
    }

    std::vector<uint64_t> Handles(const char* op, size_t argument = 0) {
        std::vector<uint64_t> handles;
        for (const zyrt::FakeCall& call : fake.Calls(op)) {
            handles.push_back(call.Value(argument));
        }
        std::sort(handles.begin(), handles.end());
        return handles;
    }

    zyrt::ScopedFakeRuntime fake;
};

TEST_F(LayerTest, EveryNativeFailureIsTheExceptionWithItsCodeAndText) {
    // Each row: the layer's operation, the runtime operations that succeed first (with their
    // results), the one that fails, its code, and the text the exception must carry.
    const struct {
        const char* operation;
        std::vector<std::pair<const char*, uint64_t>> before;
        const char* failing;
        uint32_t code;
        const char* expected;
    } cases[] = {
        {"open", {}, "ZybOpen2", 1, "RUNTIME 1 ZybOpen2 null: invalid handle (unknown or closed)"},
        {"portNames",
         {},
         "ZybEnumPorts2",
         16,
         "RUNTIME 16 ZybEnumPorts2 null: the simulator's state file cannot be read, parsed or "
         "written"},
        {"port", {}, "ZybListPort2", 3, "RUNTIME 3 ZybListPort2 null: port not found"},
        {"box",
         {},
         "ZybListBox2",
         6,
         "RUNTIME 6 ZybListBox2 USB:4-1234567: box not found on the port"},
        {"box",
         {{"ZybListBox2", 20}},
         "ZybListBox2",
         8,
         "RUNTIME 8 ZybListBox2 USB:4-1234567: the box did not answer a read"},
        {"userPage",
         {},
         "ZybListBox2",
         13,
         "RUNTIME 13 ZybListBox2 USB:4-1234567: access denied (wrong access value for a "
         "protected page)"},
        {"access", {}, "ZybAccess2", 10, "RUNTIME 10 ZybAccess2 null: entry not found"},
        {"encrypt",
         {{"ZybAccess2", 5}},
         "ZybCrypt2",
         9,
         "RUNTIME 9 ZybCrypt2 null: operation not supported"},
        {"release",
         {{"ZybAccess2", 5}},
         "ZybRelease2",
         1,
         "RUNTIME 1 ZybRelease2 null: invalid handle (unknown or closed)"},
        {"open",
         {},
         "ZybClose2",
         19,
         "RUNTIME 19 ZybClose2 null: the box refused the programming request"},
        {"port", {}, "ZybListPort2", 4242, "RUNTIME 4242 ZybListPort2 null: runtime error 4242"},
        {"extensionContext",
         {},
         "ZyxGetRemoteContext2",
         6,
         "EXTENSION 6 ZyxGetRemoteContext2 USB:4-1234567: box not found on the port"},
        {"extensionUpdate",
         {},
         "ZyxSetRemoteUpdate2",
         19,
         "EXTENSION 19 ZyxSetRemoteUpdate2 USB:4-1234567: the box refused the programming "
         "request"},
    };
    for (const auto& c : cases) {
        fake.Reset();
        SetUp();
        for (const auto& [op, result] : c.before) {
            fake.Script(op, zyrt::FakeResponse{}.Result(result));
        }
        fake.Script(c.failing, zyrt::FakeResponse{}.Result(0).Error(c.code));
        EXPECT_EQ(Run(c.operation), c.expected) << c.operation << " / " << c.failing;
    }
}

TEST_F(LayerTest, EngineFailuresCarryTheEnginesCodeAndText) {
    // The engine reads the box through the runtime: a port that lists nothing has no box.
    const std::string context = Run("createContext");
    EXPECT_EQ(context.rfind("ENGINE 18 CreateRemoteContext USB:4-1234567: ", 0), 0u) << context;
    const std::string update = Run("executeUpdate");
    EXPECT_EQ(update.rfind("ENGINE 999 ExecuteRemoteUpdate USB:4-1234567: ", 0), 0u) << update;
    EXPECT_NE(update.find("none.rtu not found"), std::string::npos) << update;
}

TEST_F(LayerTest, CloseReleasesEveryHandleItOpenedOnce) {
    fake.Script("ZybAccess2", zyrt::FakeResponse{}.Result(501));
    fake.Script("ZybAccess2", zyrt::FakeResponse{}.Result(502));
    fake.Script("ZybAccess2", zyrt::FakeResponse{}.Result(503));
    JNIEnv* env = jnitest::Env();
    {
        jnitest::LocalFrame frame(env);
        jclass driver = Driver(env);
        jmethodID run = env->GetStaticMethodID(driver, "openThreeEntriesAndClose", "()V");
        env->CallStaticVoidMethod(driver, run);
        ASSERT_FALSE(env->ExceptionCheck());
    }
    EXPECT_EQ(Handles("ZybRelease2"), (std::vector<uint64_t>{501, 502, 503}));
    EXPECT_EQ(Handles("ZybClose2"), (std::vector<uint64_t>{77}));
    EXPECT_EQ(fake.CallCount("ZybOpen2"), 1u);
}

}  // namespace
