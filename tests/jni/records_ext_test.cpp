// Conversions of the extension's records, read and written through each object's own class.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge/records.h"
#include "tests/jni/java_objects.h"
#include "tests/jni/jvm.h"

namespace jnitest {
namespace {

// Names with a leading "L" or "[L" are field descriptors. kAccessClass is the plain form needed
// for FindClass and for creating elements.
constexpr const char* kString = "Ljava/lang/String;";
constexpr const char* kSerial = "Lcom/mavu/ZyJavaApi$ZYBSERIAL;";
constexpr const char* kAccessArray = "[Lcom/mavu/ZyExtended$ZYXEXTMEMACCESS;";
constexpr const char* kAccessClass = "com/mavu/ZyExtended$ZYXEXTMEMACCESS";

using RecordsExtTest = JniTest;

TEST_F(RecordsExtTest, ContextRequestIn) {
    // The Java fields carry an extra leading m compared with the C members: mcBox fills cBox. The
    // conversion finds them by name, so renaming one on the Java side breaks it.
    jobject request = New(env, "com/mavu/ZyExtended$ZYXCONTEXTREQUEST");
    SetObject(env, request, "mpszSubSystem", kString, env->NewStringUTF("local"));
    SetObject(env, request, "mpszPortSpec", kString, env->NewStringUTF("USB"));
    jobject serial = New(env, "com/mavu/ZyJavaApi$ZYBSERIAL");
    SetLong(env, serial, "ulSerial", 0xFFFFFFFFLL);
    SetShort(env, serial, "usMask", 10);
    SetObject(env, request, "mpzybsrFirst", kSerial, serial);
    SetLong(env, request, "mcBox", 0x100000003LL);
    SetLong(env, request, "mflCtrl", 0x10);
    SetLong(env, request, "mfuEntries", 0xFFFFFFFFLL);
    jobjectArray access = env->NewObjectArray(3, env->FindClass(kAccessClass), nullptr);
    // Element 0 gets control 1, page -1 and twelve bytes of 5, more than a record holds. Element 2
    // gets control 3, page -3 and three bytes of 7, fewer than it holds.
    for (jsize i : {0, 2}) {  // element 1 stays null
        jobject a = New(env, kAccessClass);
        SetShort(env, a, "mfsCtrl", static_cast<int16_t>(i + 1));
        SetShort(env, a, "miPage", static_cast<int16_t>(-1 - i));
        SetObject(
            env, a, "mabSignature", "[B",
            NewBytes(env, std::vector<uint8_t>(i == 0 ? 12 : 3, static_cast<uint8_t>(i + 5))));
        env->SetObjectArrayElement(access, i, a);
    }
    SetObject(env, request, "mpxmacc", kAccessArray, access);

    ZyxContextRequestInput in;
    ASSERT_TRUE(ToC(env, request, in));
    // r refers into in, so in has to live as long as r is used.
    const ZYXCONTEXTREQUEST& r = in.record;
    // The test sets no size on the Java side; ToC fills in the record's size itself.
    EXPECT_EQ(r.cbSize, 72u);
    EXPECT_STREQ(r.pszSubSystem, "local");
    EXPECT_STREQ(r.pszPortSpec, "USB");
    ASSERT_NE(r.pzybsrFirst, nullptr);
    EXPECT_EQ(r.pzybsrFirst->ulSerial, 0xFFFFFFFFu);
    EXPECT_EQ(r.pzybsrFirst->usMask, 10u);
    EXPECT_EQ(r.cBox, 3u);
    EXPECT_EQ(r.flCtrl, 0x10u);
    EXPECT_EQ(r.fuEntries, 0xFFFFFFFFu);
    // The destination is not taken from the request: its pointer and size stay zero after ToC.
    EXPECT_EQ(r.pvDest, nullptr);
    EXPECT_EQ(r.cbDest, 0u);
    // The null element is counted too. Each record therefore keeps the index of its Java element,
    // and element 2 is found at pxmacc[2].
    ASSERT_EQ(r.cxmacc, 3u);
    ASSERT_NE(r.pxmacc, nullptr);
    EXPECT_EQ(r.pxmacc[0].fsCtrl, 1u);
    EXPECT_EQ(r.pxmacc[0].iPage, -1);
    EXPECT_EQ(std::vector<uint8_t>(r.pxmacc[0].abSignature, r.pxmacc[0].abSignature + 8),
              std::vector<uint8_t>(8, 5));
    EXPECT_EQ(r.pxmacc[1].fsCtrl, 0u) << "a null element leaves its record zero";
    EXPECT_EQ(r.pxmacc[1].iPage, 0);
    EXPECT_EQ(r.pxmacc[2].iPage, -3);
    EXPECT_EQ(std::vector<uint8_t>(r.pxmacc[2].abSignature, r.pxmacc[2].abSignature + 8),
              (std::vector<uint8_t>{7, 7, 7, 0, 0, 0, 0, 0}));
}

TEST_F(RecordsExtTest, ContextRequestWithNullFields) {
    jobject request = New(env, "com/mavu/ZyExtended$ZYXCONTEXTREQUEST");
    // Null texts, serial and array are all valid input and become null pointers with a count of
    // zero. Only a null request object is refused.
    ZyxContextRequestInput in;
    ASSERT_TRUE(ToC(env, request, in));
    EXPECT_EQ(in.record.cbSize, 72u);
    EXPECT_EQ(in.record.pszSubSystem, nullptr);
    EXPECT_EQ(in.record.pszPortSpec, nullptr);
    EXPECT_EQ(in.record.pzybsrFirst, nullptr);
    EXPECT_EQ(in.record.cxmacc, 0u);
    EXPECT_EQ(in.record.pxmacc, nullptr);
    ZyxContextRequestInput none;
    EXPECT_FALSE(ToC(env, nullptr, none));
}

TEST_F(RecordsExtTest, UpdateRequestIn) {
    jobject request = New(env, "com/mavu/ZyExtended$ZYXUPDATEREQUEST");
    SetObject(env, request, "mpszPortSpec", kString, env->NewStringUTF("LPT1"));
    SetLong(env, request, "mcBox", 2);
    SetLong(env, request, "mflCtrl", 0xFFFFFFFFLL);
    // The source is declared as a plain Object in Java, and here it holds a byte array of 64
    // elements.
    SetObject(env, request, "mpvSrc", "Ljava/lang/Object;", NewBytes(env, 64, 1));
    ZyxUpdateRequestInput in;
    ASSERT_TRUE(ToC(env, request, in));
    EXPECT_EQ(in.record.cbSize, 56u);
    EXPECT_EQ(in.record.pszSubSystem, nullptr);
    EXPECT_STREQ(in.record.pszPortSpec, "LPT1");
    EXPECT_EQ(in.record.pzybsrFirst, nullptr);
    EXPECT_EQ(in.record.cBox, 2u);
    EXPECT_EQ(in.record.flCtrl, 0xFFFFFFFFu);
    EXPECT_EQ(in.record.pvSrc, nullptr) << "the source is the native's to set";
    // ToC leaves the source in the Java object, where it can still be fetched by name; its length
    // shows it is the same array that was set.
    ScopedLocalRef<jobject> source =
        GetObjectFieldByName(env, request, "mpvSrc", "Ljava/lang/Object;");
    ASSERT_TRUE(source);
    EXPECT_EQ(env->GetArrayLength(static_cast<jbyteArray>(source.get())), 64);
}

TEST_F(RecordsExtTest, TransferResultOut) {
    jobject result = New(env, "com/mavu/ZyExtended$ZYXTRANSFERRESULT");
    ZYXTRANSFERRESULT record{12, 3, 0xFFFFFFFF};
    ASSERT_TRUE(ToJava(env, record, result));
    EXPECT_EQ(GetInt(env, result, "mcBox"), 3);
    // These Java fields are ints, so 0xFFFFFFFF keeps its bits and reads as -1. The box records
    // use longs, where the same value stays positive.
    EXPECT_EQ(GetInt(env, result, "mcbTransferSize"), -1);
}

// Any class with the fields serves; one without them leaves the lookup's error pending.
TEST_F(RecordsExtTest, ObjectWithoutTheFieldsIsRefused) {
    // A ZYBSERIAL object has none of the fields looked up below, so each lookup fails.
    jobject wrong = New(env, "com/mavu/ZyJavaApi$ZYBSERIAL");
    ZYXTRANSFERRESULT record{12, 1, 2};
    EXPECT_FALSE(ToJava(env, record, wrong));
    // Unlike a null object, which is refused quietly, a missing field leaves a Java exception
    // pending as well as returning false.
    EXPECT_TRUE(env->ExceptionCheck());
    // Most JNI calls are not allowed while an exception is pending, so it must be cleared before
    // the next conversion. Clearing it also ensures that the next check sees a new one.
    env->ExceptionClear();
    ZyxUpdateRequestInput in;
    EXPECT_FALSE(ToC(env, wrong, in));
    EXPECT_TRUE(env->ExceptionCheck());
    env->ExceptionClear();
    EXPECT_FALSE(SetObjectFieldByName(env, wrong, "mpvDest", "Ljava/lang/Object;", nullptr));
    env->ExceptionClear();
}

}  // namespace
}  // namespace jnitest
