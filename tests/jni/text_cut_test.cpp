// Every native that copies a Java text into a fixed buffer measures and cuts it the same way:
// in bytes of modified UTF-8, at a character boundary, a surrogate pair kept or left out
// whole, a text that fits passed whole. One table of cases, each at the boundary of each
// native's own buffer, against the scripted fake runtime.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "com_mavu_ZyExtended.h"
#include "com_mavu_ZyJavaApi.h"
#include "tests/jni/natives_test_util.h"
#include "tests/jni/text_cut_cases.h"

namespace jnitest {
namespace {

using zyrt::FakeResponse;

using TextCutTest = NativesTest;

TEST_F(TextCutTest, EveryNativeCutsJavaTextsInModifiedUtf8AtACharacterBoundary) {
    struct Native {
        const char* name;
        std::size_t limit;  // bytes of text the native's buffer holds
        const char* op;     // the runtime operation that receives the text
        std::size_t arg;    // its argument that holds the text
        bool fileName;      // the text names a file: passed on as UTF-8 after the cut
        std::function<void(JNIEnv*, jstring)> call;
    } natives[] = {
        {"ZybListBox2 ext. memory, port", 63, "ZybListBox2", 2, false,
         [](JNIEnv* e, jstring s) {
             Java_com_mavu_ZyJavaApi_ZybListBox2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBEXTMEM_2(
                 e, nullptr, 1, 0, s, NewRecord(e, "ZYBSERIAL"), NewRecord(e, "ZYBEXTMEM"));
         }},
        {"ZyxGetRemoteContext, text", 127, "ZyxGetRemoteContext", 0, false,
         [](JNIEnv* e, jstring s) {
             Java_com_mavu_ZyExtended_ZyxGetRemoteContext(e, nullptr, s, 0, 0, JNI_FALSE, JNI_FALSE,
                                                          nullptr);
         }},
        {"ZyxGetRemoteContext, file", 259, "ZyxGetRemoteContext", 5, true,
         [](JNIEnv* e, jstring s) {
             Java_com_mavu_ZyExtended_ZyxGetRemoteContext(e, nullptr, nullptr, 0, 0, JNI_FALSE,
                                                          JNI_FALSE, s);
         }},
        {"ZyxSetRemoteUpdate, file", 259, "ZyxSetRemoteUpdate", 0, true,
         [](JNIEnv* e, jstring s) {
             Java_com_mavu_ZyExtended_ZyxSetRemoteUpdate(e, nullptr, s, JNI_FALSE);
         }},
        {"ZybEnumPorts2, StringBuffer filter", 255, "ZybEnumPorts2", 2, false,
         [](JNIEnv* e, jstring s) {
             jclass cls = e->FindClass("java/lang/StringBuffer");
             jmethodID ctor = e->GetMethodID(cls, "<init>", "(Ljava/lang/String;)V");
             Java_com_mavu_ZyJavaApi_ZybEnumPorts2(e, nullptr, 0, 0, e->NewObject(cls, ctor, s));
         }},
    };
    for (const Native& native : natives) {
        for (const TextCutCase& c : TextCutCases(native.limit)) {
            SCOPED_TRACE(std::string(native.name) + ": " + c.name);
            LocalFrame frame(env);
            fake.Reset();
            fake.SetDefault(native.op, FakeResponse{}.Result(0));
            jstring s = NewJavaString(env, c.text);
            native.call(env, s);
            ASSERT_FALSE(env->ExceptionCheck());
            zyrt::FakeCall call = OnlyCall(native.op);
            EXPECT_EQ(call.Text(native.arg), native.fileName ? AsFileName(c.expected) : c.expected);
            if (c.whole) {
                const std::string vm = VmUtf8(env, s);
                EXPECT_EQ(call.Text(native.arg), native.fileName ? AsFileName(vm) : vm)
                    << "a text that fits is passed as the virtual machine encodes it";
            }
        }
    }
}

// The natives that hand a port String to the runtime without a buffer of their own pass it
// whole, as the virtual machine encodes it: "\u00dcSB" reaches the runtime as the same bytes
// in every native, long or not.
TEST_F(TextCutTest, NativesWithoutABufferPassThePortWhole) {
    struct Native {
        const char* name;
        const char* op;
        std::function<void(JNIEnv*, jstring)> call;
    } natives[] = {
        {"ZybListPort2", "ZybListPort2",
         [](JNIEnv* e, jstring s) {
             Java_com_mavu_ZyJavaApi_ZybListPort2(e, nullptr, 1, 0, s, NewRecord(e, "ZYBBOXLIST"));
         }},
        {"ZybQueryPort2", "ZybQueryPort2",
         [](JNIEnv* e, jstring s) {
             Java_com_mavu_ZyJavaApi_ZybQueryPort2(e, nullptr, 1, 0, s, NewRecord(e, "ZYBPORT"));
         }},
        {"ZybSetPort2", "ZybSetPort2",
         [](JNIEnv* e, jstring s) {
             Java_com_mavu_ZyJavaApi_ZybSetPort2(e, nullptr, 1, 0, s, NewBytes(e, 2, 7), 2);
         }},
        {"ZybListBox2 configuration", "ZybListBox2",
         [](JNIEnv* e, jstring s) {
             Java_com_mavu_ZyJavaApi_ZybListBox2__JJJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXCONFIG_2(
                 e, nullptr, 1, 0, 0, s, NewRecord(e, "ZYBSERIAL"), NewRecord(e, "ZYBBOXCONFIG"));
         }},
        {"ZybProgram2 ext. memory", "ZybProgram2",
         [](JNIEnv* e, jstring s) {
             Java_com_mavu_ZyJavaApi_ZybProgram2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBEXTMEM_2(
                 e, nullptr, 1, 0, s, NewRecord(e, "ZYBSERIAL"), NewRecord(e, "ZYBEXTMEM"));
         }},
    };
    for (const Native& native : natives) {
        for (const TextCutCase& c : TextCutCases(300)) {
            SCOPED_TRACE(std::string(native.name) + ": " + c.name);
            LocalFrame frame(env);
            fake.Reset();
            fake.SetDefault(native.op, FakeResponse{}.Result(0));
            jstring s = NewJavaString(env, c.text);
            native.call(env, s);
            ASSERT_FALSE(env->ExceptionCheck());
            EXPECT_EQ(OnlyCall(native.op).Text(2), VmUtf8(env, s));
        }
    }
}

}  // namespace
}  // namespace jnitest
