// The JNI hooks, the version exports and the version native.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bridge/exports.h"
#include "com_mavu_ZyJavaApi.h"
#include "tests/jni/java_objects.h"
#include "tests/jni/jvm.h"

namespace jnitest {
namespace {

constexpr const char* kVersion = "Version 6.50b of January 30, 2019";

using VersionTest = JniTest;

TEST_F(VersionTest, HooksReportJni12AndDoNothingElse) {
    EXPECT_EQ(JNI_OnLoad(Vm(), nullptr), 0x00010002);
    JNI_OnUnload(Vm(), nullptr);
    EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(VersionTest, PlainExports) {
    EXPECT_EQ(mavuKJni_version_major_6(), 6);
    EXPECT_EQ(mavuKJni_version_minor_50(), 50);
    EXPECT_EQ(mavuKJni_version_final_2(), 2);
    EXPECT_STREQ(mavuKJni_version_string(), kVersion);
    // The same process-wide buffer every time.
    EXPECT_EQ(mavuKJni_version_string(), mavuKJni_version_string());
}

// The loader in the jar refuses a library whose text differs from the one it was built with.
TEST_F(VersionTest, JarWasBuiltForThisText) {
    jclass cls = env->FindClass("com/mavu/BuildInfo");
    ASSERT_NE(cls, nullptr);
    jfieldID f = env->GetStaticFieldID(cls, "VERSION_TEXT", "Ljava/lang/String;");
    ASSERT_NE(f, nullptr);
    auto text = static_cast<jstring>(env->GetStaticObjectField(cls, f));
    EXPECT_EQ(JavaText(env, text), kVersion);
}

TEST_F(VersionTest, GetVersionStringAppendsAndReturnsLength) {
    struct Case {
        const char* before;  // nullptr: no StringBuffer
        const char* after;
    } cases[] = {
        {nullptr, nullptr},
        {"", kVersion},
        {"x", "xVersion 6.50b of January 30, 2019"},
    };
    for (const Case& c : cases) {
        jobject sb = c.before ? NewStringBuffer(env, c.before) : nullptr;
        CapturedStdout out;
        jint n = InNativeFrame(env, [&] {
            return Java_com_mavu_ZyJavaApi_MavuKJniGetVersionString(env, nullptr, sb);
        });
        EXPECT_EQ(n, 33) << (c.before ? c.before : "null");
        EXPECT_EQ(out.Text(), "");
        if (sb != nullptr) {
            EXPECT_EQ(StringBufferText(env, sb), c.after);
        }
    }
}

}  // namespace
}  // namespace jnitest
