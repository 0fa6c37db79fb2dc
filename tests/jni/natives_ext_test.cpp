// Natives of ZyExtended against the scripted fake runtime: texts and file names in their fixed
// buffers, the request records, the two-call byte destination of the context, the low-byte
// success of the update, and the extension's last error 4 set without calling it.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge/jni_util.h"
#include "com_mavu_ZyExtended.h"
#include "tests/jni/natives_test_util.h"

namespace jnitest {
namespace {

using zyrt::FakeResponse;

// These are JNI field descriptors, as SetObject and GetObject need them next to a field name.
// kAccessClass below is a class name instead, in the slash form FindClass takes, without the
// leading L and the closing semicolon.
constexpr const char* kString = "Ljava/lang/String;";
constexpr const char* kObject = "Ljava/lang/Object;";
constexpr const char* kSerialSig = "Lcom/mavu/ZyJavaApi$ZYBSERIAL;";
constexpr const char* kAccessClass = "com/mavu/ZyExtended$ZYXEXTMEMACCESS";

// The helpers build Java objects whose fields are set by name, so a test changes one field and
// hands the object to the native. Several values are wider than 32 bits on purpose, to show what
// is cut on the way into the native records.
class ExtNativesTest : public NativesTest {
  protected:
    // The destination and the access array stay as the constructor leaves them; tests that need
    // either set it afterwards. The flags decide how the destination is read: with 0x10 it is a
    // String, without it a byte array.
    jobject ContextRequest(int64_t flags) {
        jobject request = New(env, "com/mavu/ZyExtended$ZYXCONTEXTREQUEST");
        SetObject(env, request, "mpszSubSystem", kString, env->NewStringUTF("local"));
        SetObject(env, request, "mpszPortSpec", kString, env->NewStringUTF("USB"));
        jobject serial = NewRecord(env, "ZYBSERIAL");
        SetLong(env, serial, "ulSerial", 1234567);
        SetObject(env, request, "mpzybsrFirst", kSerialSig, serial);
        // The value is wider than the record's 32-bit field, so only its low half may arrive:
        // 0x100000002 is seen as cBox 2.
        SetLong(env, request, "mcBox", 0x100000002LL);
        SetLong(env, request, "mflCtrl", flags);
        SetLong(env, request, "mfuEntries", 0x3FF);
        return request;
    }
    // The subsystem and the first serial are left unset, and the update test expects null pointers
    // in both places. The source is stored as a plain Object, so a test can put a wrong type
    // there.
    jobject UpdateRequest(int64_t flags, jobject source) {
        jobject request = New(env, "com/mavu/ZyExtended$ZYXUPDATEREQUEST");
        SetObject(env, request, "mpszPortSpec", kString, env->NewStringUTF("USB"));
        SetLong(env, request, "mcBox", 1);
        SetLong(env, request, "mflCtrl", flags);
        SetObject(env, request, "mpvSrc", kObject, source);
        return request;
    }
    jobject Result() {
        jobject result = New(env, "com/mavu/ZyExtended$ZYXTRANSFERRESULT");
        // The value -5 marks a field as not yet written. A native that stores nothing leaves it,
        // while one that stores a zero would be noticed.
        SetInt(env, result, "mcBox", -5);
        SetInt(env, result, "mcbTransferSize", -5);
        return result;
    }
    // Gives the bytes that the fake copies over the extension's transfer result. The leading 12 is
    // the record's own size, the same value the natives are expected to fill in before the call.
    static zyrt::Bytes Transfer(uint32_t boxes, uint32_t size) {
        return zyrt::BytesOf(ZYXTRANSFERRESULT{12, boxes, size});
    }
};

// ---- plain forms ----

TEST_F(ExtNativesTest, LastErrorNativesReachTheExtension) {
    fake.SetExtLastErrorValue(31);
    EXPECT_EQ(Java_com_mavu_ZyExtended_ZyxGetLastError(env, nullptr), 31);
    // Setting returns the value it replaces, so 31 comes back a second time. The Java long is cut
    // to 32 bits, which turns 0x100000006 into 6.
    EXPECT_EQ(Java_com_mavu_ZyExtended_ZyxSetLastError(env, nullptr, 0x100000006LL), 31);
    EXPECT_EQ(fake.ExtLastErrorValue(), 6u);
    EXPECT_EQ(fake.LastErrorValue(), 0u) << "not the box runtime's";
}

// The message text and the file name follow different rules for missing input. A null or empty
// text becomes a null pointer, while a null file name becomes an empty string behind a valid
// pointer. Overlong input is cut, not refused: 200 characters of text arrive as 127, and 300
// characters of file name as 259.
TEST_F(ExtNativesTest, GetRemoteContextTextAndFile) {
    const std::string long_text(200, 't');
    const std::string long_file(300, 'f');
    struct Case {
        const char* name;
        const char* text;  // nullptr: null String
        const char* file;
        // Tells what the extension receives, not what Java passed: the empty Java text is also
        // expected as a null pointer.
        bool text_null;
        std::string text_passed;
        std::string file_passed;
        // Success here means exactly 1. The value 0x101 has a low byte of 1 and still fails, so
        // the whole result has to be compared, unlike in ZyxSetRemoteUpdate2, where the low byte
        // decides.
        uint64_t runtime_result;
        bool expected;
    } cases[] = {
        {"empty text", "", "ctx.rtc", true, "", "ctx.rtc", 1, true},
        {"null text, null file", nullptr, nullptr, true, "", "", 1, true},
        {"200 characters", long_text.c_str(), long_file.c_str(), false, std::string(127, 't'),
         std::string(259, 'f'), 1, true},
        {"result 2 is failure", "box", "ctx.rtc", false, "box", "ctx.rtc", 2, false},
        {"result 0x101 is failure", "box", "ctx.rtc", false, "box", "ctx.rtc", 0x101, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFrame frame(env);
        fake.Reset();
        fake.Script("ZyxGetRemoteContext", FakeResponse{}.Result(c.runtime_result));
        jstring text = c.text != nullptr ? env->NewStringUTF(c.text) : nullptr;
        jstring file = c.file != nullptr ? env->NewStringUTF(c.file) : nullptr;
        // The integer arguments are cut to 32 bits: 0x100000007 arrives as 7, and -1 as
        // 0xFFFFFFFF. The two booleans arrive as 1 and 0.
        EXPECT_EQ(Java_com_mavu_ZyExtended_ZyxGetRemoteContext(env, nullptr, text, 0x100000007LL,
                                                               -1, JNI_TRUE, JNI_FALSE, file),
                  c.expected ? JNI_TRUE : JNI_FALSE);
        zyrt::FakeCall call = OnlyCall("ZyxGetRemoteContext");
        EXPECT_EQ(call.IsNull(0), c.text_null);
        EXPECT_EQ(call.Text(0), c.text_passed);
        EXPECT_EQ(call.Value(1), 7u);
        EXPECT_EQ(call.Value(2), 0xFFFFFFFFu);
        EXPECT_EQ(call.Value(3), 1u);
        EXPECT_EQ(call.Value(4), 0u);
        ASSERT_FALSE(call.IsNull(5)) << "the file buffer is always passed";
        EXPECT_EQ(call.Text(5), c.file_passed);
    }
}

// A missing file name is refused before the extension is reached, unlike in ZyxGetRemoteContext,
// which passes an empty name on.
TEST_F(ExtNativesTest, SetRemoteUpdateNeedsAFileName) {
    // The cast is needed because a braced list must have one element type, and nullptr alone has a
    // type other than jstring.
    for (jstring file : {static_cast<jstring>(nullptr), env->NewStringUTF("")}) {
        fake.Reset();
        EXPECT_EQ(Java_com_mavu_ZyExtended_ZyxSetRemoteUpdate(env, nullptr, file, JNI_TRUE),
                  JNI_FALSE);
        ExpectExtRefused(4);
        // The refusal is recorded in the extension's last error, and the box runtime keeps its own
        // value, here 0.
        EXPECT_EQ(fake.LastErrorValue(), 0u);
    }
    struct Case {
        jboolean mode;
        // A result of 3 is a failure although it is not zero.
        uint64_t runtime_result;
        jboolean expected;
    } cases[] = {{JNI_TRUE, 1, JNI_TRUE}, {JNI_FALSE, 1, JNI_TRUE}, {JNI_TRUE, 3, JNI_FALSE}};
    for (const Case& c : cases) {
        fake.Reset();
        fake.Script("ZyxSetRemoteUpdate", FakeResponse{}.Result(c.runtime_result));
        // The temporary std::string lives until the end of the full expression, so the pointer
        // from c_str() is still valid when NewStringUTF reads it. Of its 270 characters 259
        // arrive.
        EXPECT_EQ(Java_com_mavu_ZyExtended_ZyxSetRemoteUpdate(
                      env, nullptr, env->NewStringUTF(std::string(270, 'u').c_str()), c.mode),
                  c.expected);
        zyrt::FakeCall call = OnlyCall("ZyxSetRemoteUpdate");
        EXPECT_EQ(call.Text(0), std::string(259, 'u'));
        EXPECT_EQ(call.Value(1), c.mode ? 1u : 0u);
    }
}

// ---- ZyxGetRemoteContext2 ----

TEST_F(ExtNativesTest, ContextBytesTakeTwoCallsWithASizedDestination) {
    // The low half of the flags is 1, so bit 0x10 is clear and the byte form with its two calls is
    // chosen.
    jobject request = ContextRequest(0x100000001LL);
    jobject result = Result();
    // Responses are used up in the order they are scripted. This one answers the size query; the
    // next one also writes the transfer result and the data.
    fake.Script("ZyxGetRemoteContext2", FakeResponse{}.Result(1000));
    fake.Script(
        "ZyxGetRemoteContext2",
        FakeResponse{}.Result(1000).Write(1, Transfer(2, 1000)).Write(6, zyrt::Bytes(1000, 0xC5)));
    EXPECT_EQ(Java_com_mavu_ZyExtended_ZyxGetRemoteContext2(env, nullptr, request, result), 1000);
    std::vector<zyrt::FakeCall> calls = fake.Calls("ZyxGetRemoteContext2");
    ASSERT_EQ(calls.size(), 2u);
    // Both calls must carry the same request apart from the destination and its size, so the
    // records are checked in one loop.
    for (const zyrt::FakeCall& call : calls) {
        auto r = call.Record<ZYXCONTEXTREQUEST>(0);
        EXPECT_EQ(r.cbSize, 72u);
        EXPECT_EQ(r.cBox, 2u);
        EXPECT_EQ(r.flCtrl, 1u);
        EXPECT_EQ(r.fuEntries, 0x3FFu);
        EXPECT_EQ(r.cxmacc, 0u);
        EXPECT_EQ(call.Record<ZYXTRANSFERRESULT>(1).cbSize, 12u);
        EXPECT_EQ(call.Text(2), "local");
        EXPECT_EQ(call.Text(3), "USB");
        EXPECT_EQ(call.Record<ZYBSERIAL>(4).ulSerial, 1234567u);
        EXPECT_TRUE(call.IsNull(5)) << "no access records";
    }
    EXPECT_TRUE(calls[0].IsNull(6)) << "first call: no destination";
    EXPECT_EQ(calls[0].Record<ZYXCONTEXTREQUEST>(0).cbDest, 0u);
    EXPECT_EQ(calls[1].Record<ZYXCONTEXTREQUEST>(0).cbDest, 1001u);
    // The fake notes the arguments before its scripted bytes are written, so this shows the array
    // as the native handed it over, not the 0xC5 bytes that follow.
    EXPECT_EQ(calls[1].Bytes(6), zyrt::Bytes(1001, 0)) << "a new, zero-filled array";

    auto dest = static_cast<jbyteArray>(GetObject(env, request, "mpvDest", kObject));
    ASSERT_NE(dest, nullptr);
    // The extension wrote 1000 bytes of 0xC5 into 1001, so the last byte keeps the zero of the new
    // array.
    std::vector<uint8_t> expected(1001, 0xC5);
    expected[1000] = 0;
    EXPECT_EQ(BytesOf(env, dest), expected);
    EXPECT_EQ(GetInt(env, result, "mcBox"), 2);
    EXPECT_EQ(GetInt(env, result, "mcbTransferSize"), 1000);
}

// A failure in either call returns 0 and leaves both Java objects as they were. An impossible size
// ends the sequence after the first call: 0x7FFFFFFF plus the extra byte exceeds the largest jint,
// and 0xFFFFFFFF read as a jint is -1.
TEST_F(ExtNativesTest, ContextBytesFailures) {
    struct Case {
        const char* name;
        uint64_t first;
        uint64_t second;
        size_t calls;
        jint expected;
        // The library sets 4 only when it rejects the size itself. When the extension reports the
        // failure, its last error is left alone, which is 0 after the reset.
        uint32_t ext_error;
    } cases[] = {
        {"first call fails", 0, 0, 1, 0, 0},
        {"second call fails", 64, 0, 2, 0, 0},
        {"size no Java array can hold", 0x7FFFFFFF, 0, 1, 0, 4},
        {"negative size", 0xFFFFFFFF, 0, 1, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFrame frame(env);
        fake.Reset();
        jobject request = ContextRequest(0);
        // The old value is a String although flags 0 select the byte form. That is accepted,
        // because the field is replaced in this form and its former content is not checked.
        jobject old = env->NewStringUTF("old");
        SetObject(env, request, "mpvDest", kObject, old);
        jobject result = Result();
        // Both responses write a transfer result, so the -5 found at the end proves that the
        // native held the written values back, not that none came.
        fake.Script("ZyxGetRemoteContext2",
                    FakeResponse{}.Result(c.first).Write(1, Transfer(1, 1)));
        fake.Script("ZyxGetRemoteContext2",
                    FakeResponse{}.Result(c.second).Write(1, Transfer(1, 1)));
        EXPECT_EQ(Java_com_mavu_ZyExtended_ZyxGetRemoteContext2(env, nullptr, request, result),
                  c.expected);
        EXPECT_EQ(fake.CallCount("ZyxGetRemoteContext2"), c.calls);
        EXPECT_EQ(fake.ExtLastErrorValue(), c.ext_error);
        EXPECT_TRUE(env->IsSameObject(GetObject(env, request, "mpvDest", kObject), old))
            << "the destination is stored only after a successful second call";
        EXPECT_EQ(GetInt(env, result, "mcBox"), -5) << "the transfer result is not written";
    }
}

// With 0x10 set, the destination is a file name that is passed as text. No size has to be asked
// for, so a single call is enough, cbDest stays 0, and the field in the request keeps the same
// object.
TEST_F(ExtNativesTest, ContextTextDestinationTakesOneCall) {
    struct Case {
        const char* name;
        const char* dest;  // nullptr: null field
    } cases[] = {{"a file name", "out.rtc"}, {"null", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFrame frame(env);
        fake.Reset();
        jobject request = ContextRequest(0x11);
        jobject dest = c.dest != nullptr ? env->NewStringUTF(c.dest) : nullptr;
        // A null destination is allowed in this form and reaches the extension as a null pointer.
        SetObject(env, request, "mpvDest", kObject, dest);
        jobject result = Result();
        fake.Script("ZyxGetRemoteContext2", FakeResponse{}.Result(77).Write(1, Transfer(3, 77)));
        EXPECT_EQ(Java_com_mavu_ZyExtended_ZyxGetRemoteContext2(env, nullptr, request, result), 77);
        zyrt::FakeCall call = OnlyCall("ZyxGetRemoteContext2");
        EXPECT_EQ(call.IsNull(6), c.dest == nullptr);
        if (c.dest != nullptr) {
            EXPECT_EQ(call.Text(6), c.dest);
        }
        EXPECT_EQ(call.Record<ZYXCONTEXTREQUEST>(0).cbDest, 0u);
        EXPECT_TRUE(env->IsSameObject(GetObject(env, request, "mpvDest", kObject), dest));
        EXPECT_EQ(GetInt(env, result, "mcBox"), 3);
        EXPECT_EQ(GetInt(env, result, "mcbTransferSize"), 77);
    }
}

TEST_F(ExtNativesTest, ContextAccessRecordsOnePerElement) {
    // The flag 0x10 keeps this to a single call, so the access records can be read from one
    // recorded call.
    jobject request = ContextRequest(0x10);
    // The array starts with three null elements, and the loop fills the first and the last. The
    // middle one stays null, yet it still counts in cxmacc and takes up a record, so the later
    // records keep their positions.
    jobjectArray access = env->NewObjectArray(3, env->FindClass(kAccessClass), nullptr);
    for (jsize i : {0, 2}) {
        jobject a = New(env, kAccessClass);
        SetShort(env, a, "mfsCtrl", 1);
        // Each element gets its own values: element 0 has page -1 and signature bytes 0x10,
        // element 2 has page -3 and signature bytes 0x12.
        SetShort(env, a, "miPage", static_cast<int16_t>(-1 - i));
        SetObject(env, a, "mabSignature", "[B", NewBytes(env, 8, static_cast<uint8_t>(0x10 + i)));
        env->SetObjectArrayElement(access, i, a);
    }
    SetObject(env, request, "mpxmacc", "[Lcom/mavu/ZyExtended$ZYXEXTMEMACCESS;", access);
    fake.Script("ZyxGetRemoteContext2", FakeResponse{}.Result(1));
    EXPECT_EQ(Java_com_mavu_ZyExtended_ZyxGetRemoteContext2(env, nullptr, request, Result()), 1);
    zyrt::FakeCall call = OnlyCall("ZyxGetRemoteContext2");
    EXPECT_EQ(call.Record<ZYXCONTEXTREQUEST>(0).cxmacc, 3u);
    const zyrt::Bytes& records = call.Bytes(5);
    // Three records of 12 bytes each lie back to back, so the record of the null element covers
    // bytes 12 to 23.
    ASSERT_EQ(records.size(), 36u);
    ZYXEXTMEMACCESS r[3];
    // The bytes are copied into real records, since a byte buffer may not simply be read through a
    // pointer to another type.
    std::memcpy(r, records.data(), sizeof r);
    EXPECT_EQ(r[0].iPage, -1);
    EXPECT_EQ(r[0].abSignature[7], 0x10);
    EXPECT_TRUE(AllZero(zyrt::Bytes(records.begin() + 12, records.begin() + 24)))
        << "a null element leaves its record zero";
    EXPECT_EQ(r[2].iPage, -3);
    EXPECT_EQ(r[2].abSignature[0], 0x12);
}

// Flag 0x10 decides which type is right, so the same object can be valid in one form and refused
// in the other. A String source is refused with flags 0, and a byte array with 0x10.
TEST_F(ExtNativesTest, RecordFormsRefuseMissingOrMistypedObjects) {
    jobject wrong_dest = ContextRequest(0x10);
    SetObject(env, wrong_dest, "mpvDest", kObject, NewBytes(env, 4, 0));
    jobject wrong_src = UpdateRequest(0, env->NewStringUTF("update.rtu"));
    jobject wrong_text_src = UpdateRequest(0x10, NewBytes(env, 4, 0));
    struct Case {
        const char* name;
        bool update;
        jobject request;
        jobject result;
    } cases[] = {
        {"context, null request", false, nullptr, Result()},
        {"context, null result", false, ContextRequest(0), nullptr},
        {"context, text destination not a String", false, wrong_dest, Result()},
        {"update, null request", true, nullptr, Result()},
        {"update, null result", true, UpdateRequest(0, nullptr), nullptr},
        {"update, byte source not a byte array", true, wrong_src, Result()},
        {"update, text source not a String", true, wrong_text_src, Result()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.Reset();
        if (c.update) {
            EXPECT_EQ(
                Java_com_mavu_ZyExtended_ZyxSetRemoteUpdate2(env, nullptr, c.request, c.result),
                JNI_FALSE);
        } else {
            EXPECT_EQ(
                Java_com_mavu_ZyExtended_ZyxGetRemoteContext2(env, nullptr, c.request, c.result),
                0);
        }
        ExpectExtRefused(4);
    }
}

// The record forms read and write their objects by field name through each object's own class:
// an object of a class without those fields leaves the lookup's NoSuchFieldError pending for
// Java to see. A request of another class stops before the extension is called; a result of
// another class is found out only when it is written, after the call.
TEST_F(ExtNativesTest, ObjectOfAnotherClassLeavesNoSuchFieldErrorPending) {
    // The class is looked up before the loop, while no exception is pending, because FindClass may
    // not be called with one pending.
    jclass no_such_field = env->FindClass("java/lang/NoSuchFieldError");
    struct Case {
        const char* name;
        bool update;
        bool wrong_request;  // else the result is of another class
        bool extension_called;
    } cases[] = {
        {"context, request of another class", false, true, false},
        {"context, result of another class", false, false, true},
        {"update, request of another class", true, true, false},
        {"update, result of another class", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFrame frame(env);
        fake.Reset();
        // A ZYBSERIAL record has none of the fields that a request or a result needs, and since
        // the parameters are plain jobject, the compiler accepts it in either place.
        jobject other = NewRecord(env, "ZYBSERIAL");
        jobject request = c.wrong_request ? other
                          : c.update      ? UpdateRequest(0x10, env->NewStringUTF("u.rtu"))
                                          : ContextRequest(0x10);
        jobject result = c.wrong_request ? Result() : other;
        const char* op = c.update ? "ZyxSetRemoteUpdate2" : "ZyxGetRemoteContext2";
        fake.SetDefault(op, FakeResponse{}.Result(1));
        if (c.update) {
            Java_com_mavu_ZyExtended_ZyxSetRemoteUpdate2(env, nullptr, request, result);
        } else {
            Java_com_mavu_ZyExtended_ZyxGetRemoteContext2(env, nullptr, request, result);
        }
        // Few JNI functions may be called while an exception is pending. The exception is
        // therefore fetched and cleared first; the reference stays valid after the clearing, so
        // IsInstanceOf can examine it.
        ScopedLocalRef<jthrowable> pending(env, env->ExceptionOccurred());
        env->ExceptionClear();
        ASSERT_TRUE(pending) << "an exception must be pending";
        EXPECT_TRUE(env->IsInstanceOf(pending.get(), no_such_field));
        EXPECT_EQ(fake.Calls(op).size(), c.extension_called ? 1u : 0u);
    }
}

// ---- ZyxSetRemoteUpdate2 ----

TEST_F(ExtNativesTest, UpdateSourcesAndLowByteSuccess) {
    // The bytes count up from 0 to 63, so a shifted or shortened copy would not compare equal.
    std::vector<uint8_t> update(64);
    for (size_t i = 0; i < update.size(); ++i) {
        update[i] = static_cast<uint8_t>(i);
    }
    struct Case {
        const char* name;
        int64_t flags;
        bool text;
        bool null_source;
        // Only the low byte decides: 0xFF01 ends in 01 and is a success, while 0x100 ends in 00
        // and is a failure although it is not zero.
        uint64_t runtime_result;
        bool success;
    } cases[] = {
        {"64 bytes", 0, false, false, 1, true},
        {"text source", 0x10, true, false, 0xFF01, true},
        {"null byte source", 0, false, true, 1, true},
        {"null text source", 0x10, true, true, 1, true},
        {"low byte 0", 0, false, false, 0x100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFrame frame(env);
        fake.Reset();
        jobject source = nullptr;
        if (!c.null_source) {
            // Both branches are cast to jobject because jstring and jbyteArray are unrelated
            // pointer types, which a conditional expression cannot combine.
            source = c.text ? static_cast<jobject>(env->NewStringUTF("update.rtu"))
                            : static_cast<jobject>(NewBytes(env, update));
        }
        jobject result = Result();
        fake.Script("ZyxSetRemoteUpdate2",
                    FakeResponse{}.Result(c.runtime_result).Write(1, Transfer(4, 64)));
        // The added 0x100000000 lies above the 32 bits of flCtrl and must not show up there.
        EXPECT_EQ(Java_com_mavu_ZyExtended_ZyxSetRemoteUpdate2(
                      env, nullptr, UpdateRequest(0x100000000LL + c.flags, source), result),
                  c.success ? JNI_TRUE : JNI_FALSE);
        zyrt::FakeCall call = OnlyCall("ZyxSetRemoteUpdate2");
        auto r = call.Record<ZYXUPDATEREQUEST>(0);
        EXPECT_EQ(r.cbSize, 56u);
        EXPECT_EQ(r.cBox, 1u);
        EXPECT_EQ(r.flCtrl, static_cast<uint32_t>(c.flags));
        EXPECT_EQ(call.Record<ZYXTRANSFERRESULT>(1).cbSize, 12u);
        EXPECT_TRUE(call.IsNull(2)) << "null subsystem";
        EXPECT_EQ(call.Text(3), "USB");
        EXPECT_TRUE(call.IsNull(4)) << "no first serial";
        EXPECT_EQ(call.IsNull(5), c.null_source);
        // A text source is passed with cbSrc 0, whereas a byte source gives its array length, 64
        // here, or 0 when it is null. A null source is not refused in either form.
        if (c.text) {
            EXPECT_EQ(r.cbSrc, 0u);
            if (!c.null_source) {
                EXPECT_EQ(call.Text(5), "update.rtu");
            }
        } else {
            EXPECT_EQ(r.cbSrc, c.null_source ? 0u : 64u);
            if (!c.null_source) {
                EXPECT_EQ(call.Bytes(5), update);
            }
        }
        // The transfer result is copied to Java only on success. The fake writes 4 and 64 in the
        // failing case too, but the -5 marks must survive there.
        EXPECT_EQ(GetInt(env, result, "mcBox"), c.success ? 4 : -5);
        EXPECT_EQ(GetInt(env, result, "mcbTransferSize"), c.success ? 64 : -5);
    }
}

}  // namespace
}  // namespace jnitest
