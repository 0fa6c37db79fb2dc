// Box access natives against the scripted fake runtime: what reaches the runtime (low 32 bits,
// forced flags, records, zero-filled buffers), what comes back (sign and zero extension,
// records copied only on success) and the errors the library sets without calling it.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "com_mavu_ZyJavaApi.h"
#include "tests/jni/natives_test_util.h"

namespace jnitest {
namespace {

using zyrt::FakeResponse;

// Adds nothing to NativesTest. Each test scripts the runtime's answer under an operation name,
// calls the native directly as a C function, takes the single recorded call from OnlyCall and
// compares its arguments, then looks at the Java objects. ExpectRefused stands in for OnlyCall
// where the library must answer by itself with an error code.
class BoxNativesTest : public NativesTest {};

// ---- natives without records ----

TEST_F(BoxNativesTest, PlainNativesPassLow32BitsAndConvertTheResult) {
    // One row per native call. The natives differ in their parameters and return types, so each is
    // wrapped in a lambda that widens its result to int64_t, which lets one loop check them all.
    struct Case {
        // Serves three times: as the trace label, as the key under which the answer is scripted,
        // and as the operation OnlyCall looks for. It has to be the runtime's operation name, not
        // a free description.
        const char* op;
        uint64_t runtime_result;
        std::function<int64_t(JNIEnv*)> call;
        std::vector<uint64_t> args;  // the Value arguments the runtime receives
        // The value after widening, which shows the conversion: 0xFFFFFFFF comes back as -1 from
        // ZybClose2 (sign-extended) but as 4294967295 from ZybAllocMem (zero-extended).
        int64_t expected;
    } cases[] = {
        {"ZybClose2",
         0xFFFFFFFF,
         [](JNIEnv* e) { return Java_com_mavu_ZyJavaApi_ZybClose2(e, nullptr, 0x100000007LL); },
         {7},
         -1},
        {"ZybRelease2",
         1,
         [](JNIEnv* e) { return Java_com_mavu_ZyJavaApi_ZybRelease2(e, nullptr, -1); },
         {0xFFFFFFFF},
         1},
        {"ZybUnSelect2",
         0,
         [](JNIEnv* e) { return Java_com_mavu_ZyJavaApi_ZybUnSelect2(e, nullptr, 0x200000003LL); },
         {3},
         0},
        {"ZybGetVersion2",
         0x80000000,
         [](JNIEnv* e) {
             // Bit 32 of 0x1FFFFFFFF is dropped, so the runtime sees 0xFFFFFFFF. The scripted
             // 0x80000000 is read as a signed 32-bit number and becomes INT32_MIN.
             return Java_com_mavu_ZyJavaApi_ZybGetVersion2(e, nullptr, 0x1FFFFFFFFLL);
         },
         {0xFFFFFFFF},
         INT32_MIN},
        {"ZybGetVersion3",
         650,
         [](JNIEnv* e) { return Java_com_mavu_ZyJavaApi_ZybGetVersion3(e, nullptr, 2); },
         {2},
         650},
        {"ZybAllocMem",
         0xFFFFFFFF,
         [](JNIEnv* e) {
             // Both arguments are cut on their own: 0x300000040 becomes 0x40 and 0x100000001
             // becomes 1.
             return Java_com_mavu_ZyJavaApi_ZybAllocMem(e, nullptr, 0x300000040LL, 0x100000001LL);
         },
         {0x40, 1},
         4294967295LL},
        {"ZybFreeMem",
         0x100,
         [](JNIEnv* e) {
             // The scripted result 0x100 has a zero low byte. Expecting 1 proves that the full
             // value is compared with zero; narrowing it to a byte first would give 0. The next
             // row covers the real zero.
             return int64_t{Java_com_mavu_ZyJavaApi_ZybFreeMem(e, nullptr, 0x500000009LL)};
         },
         {9},
         1},
        {"ZybFreeMem",
         0,
         [](JNIEnv* e) { return int64_t{Java_com_mavu_ZyJavaApi_ZybFreeMem(e, nullptr, 9)}; },
         {9},
         0},
        {"ZybIsComplete",
         0x100,
         [](JNIEnv* e) {
             // Uses 0x100 for the same reason as ZybFreeMem. The runtime's second argument here is
             // memory and not a number, so it is left out of args and checked at the end of the
             // loop.
             return int64_t{Java_com_mavu_ZyJavaApi_ZybIsComplete(e, nullptr, 0x700000005LL)};
         },
         {5},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        // Clears the calls and scripts of the previous row. ZybFreeMem has two rows, so without
        // this the second one would find the first one's call as well.
        fake.Reset();
        fake.Script(c.op, FakeResponse{}.Result(c.runtime_result));
        EXPECT_EQ(c.call(env), c.expected);
        zyrt::FakeCall call = OnlyCall(c.op);
        // Compares just the arguments listed in the row. A further argument is not noticed here,
        // which is why the cell of ZybIsComplete needs its own check.
        for (size_t i = 0; i < c.args.size(); ++i) {
            EXPECT_EQ(call.Value(i), c.args[i]) << "argument " << i;
        }
        if (std::string(c.op) == "ZybIsComplete") {
            EXPECT_EQ(call.Bytes(1), zyrt::Bytes(4, 0)) << "the out cell starts at 0";
        }
    }
}

TEST_F(BoxNativesTest, LastErrorNativesReachTheRuntime) {
    // Seeds the runtime's code with a value that neither native is given, so a 77 coming back must
    // have been read from the runtime.
    fake.SetLastErrorValue(77);
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybGetLastError(env, nullptr), 77);
    // Returns the old code while storing the low 32 bits of the new one: 0x100000005 is stored as
    // 5, which the last check reads from the fake itself.
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybSetLastError(env, nullptr, 0x100000005LL), 77)
        << "the code it replaced";
    EXPECT_EQ(fake.LastErrorValue(), 5u);
}

TEST_F(BoxNativesTest, ControlSystemPassesFullWidthAndACellHoldingC) {
    // The scripted write overwrites the cell with 0xAA after the call is recorded, so the bytes
    // compared below are what the runtime received and not what it left there.
    fake.Script("ZybControlSystem2",
                FakeResponse{}.Result(0xFFFFFFFE).Write(2, zyrt::Bytes(8, 0xAA)));
    // Eight different bytes, so a cell that was cut to 32 bits or had its halves swapped would not
    // match.
    const int64_t c = 0x1122334455667788LL;
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybControlSystem2(env, nullptr, 0x123456789LL, -1, c,
                                                        0x100000003LL),
              -2);
    zyrt::FakeCall call = OnlyCall("ZybControlSystem2");
    // Unlike the natives in the table above, the first two arguments are not cut to 32 bits:
    // 0x123456789 arrives whole and -1 arrives as 64 one bits. The last one still is, so
    // 0x100000003 arrives as 3.
    EXPECT_EQ(call.Value(0), 0x123456789u);
    EXPECT_EQ(call.Value(1), 0xFFFFFFFFFFFFFFFFu);
    EXPECT_EQ(call.Bytes(2), zyrt::BytesOf(c));
    EXPECT_EQ(call.Value(3), 3u);
}

TEST_F(BoxNativesTest, ApplicationInfoIsNotCarriedOut) {
    // The result is 0 and the error code is 9, a different code from the 4 that the other natives
    // here set for a missing record.
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybApplicationInfo2(env, nullptr, 1, 2, nullptr), 0);
    ExpectRefused(9);
}

// ---- ZybOpen2 ----

TEST_F(BoxNativesTest, OpenPassesTheEntryRecordOnlyWithFlag10) {
    jobject open = NewRecord(env, "ZYBOPENENTRY");
    // Bit 32 is set on purpose: the runtime's field must hold 0x21, the low half.
    SetLong(env, open, "flCtrl", 0x100000021LL);
    SetLong(env, open, "hzybsys", 1);
    SetLong(env, open, "lPort", -1);
    SetLong(env, open, "ulFirmCode", 10);
    SetLong(env, open, "ulUserCode", 0xFFFFFFFFLL);
    SetShort(env, open, "usEntry", 3);
    // The Java record does carry a port text, so the null pszPort expected below is a choice of
    // the native and not the result of an empty field.
    SetObject(env, open, "pszPort", kStringBufferSig, NewStringBuffer(env, "USB"));
    jobject serial = NewRecord(env, "ZYBSERIAL");
    SetLong(env, serial, "ulSerial", 1234567);
    // JNI finds a field by name and type signature, and an object type is written as "L", the
    // class name and ";". The nested serial record ends up inside the native ZYBOPENENTRY as
    // zybsr.
    SetObject(env, open, "zybsr", ("L" + ApiClass("ZYBSERIAL") + ";").c_str(), serial);
    jstring text = env->NewStringUTF("net");

    // The text and the record vary independently: the second row has a record without a text, the
    // third a text without a record. That shows the flag governs the record alone.
    struct Case {
        const char* name;
        int64_t flags;
        jobject open;
        jstring text;
        // True just when bit 0x10 is set in flags: 0x110 has it, 0x100000001 and 0 do not.
        bool record_passed;
    } cases[] = {
        {"flag 0x10 with a record", 0x110, open, text, true},
        {"no flag: record ignored", 0x100000001LL, open, nullptr, false},
        {"no flag: null record ignored", 0, nullptr, text, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.Reset();
        // With all 32 bits set, the answer tells the two extensions apart: this native must return
        // 4294967295, where ZybAccess2 returns -1 for the same bits.
        fake.Script("ZybOpen2", FakeResponse{}.Result(0xFFFFFFFF));
        EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybOpen2(env, nullptr, 0x100000002LL, c.flags, c.text,
                                                   0x200000004LL, 5, c.open),
                  4294967295LL)
            << "zero-extended";
        zyrt::FakeCall call = OnlyCall("ZybOpen2");
        EXPECT_EQ(call.Value(0), 2u);
        // The flags travel with bit 0x10 still in them: 0x110 arrives as 0x110, and 0x100000001
        // arrives as 1.
        EXPECT_EQ(call.Value(1), static_cast<uint32_t>(c.flags));
        EXPECT_EQ(call.IsNull(2), c.text == nullptr);
        if (c.text != nullptr) {
            EXPECT_EQ(call.Text(2), "net");
        }
        EXPECT_EQ(call.Value(3), 4u);
        EXPECT_EQ(call.Value(4), 5u);
        // An assertion that stops the test, because the block below reads argument 5 as a record
        // and needs it to be there.
        ASSERT_EQ(call.IsNull(5), !c.record_passed);
        if (c.record_passed) {
            auto r = call.Record<ZYBOPENENTRY>(5);
            EXPECT_EQ(r.flCtrl, 0x21u);
            EXPECT_EQ(r.hzybsys, 1u);
            EXPECT_EQ(r.lPort, -1);
            EXPECT_EQ(r.pszPort, nullptr) << "the port text is not passed";
            EXPECT_EQ(r.zybsr.ulSerial, 1234567u);
            EXPECT_EQ(r.usEntry, 3u);
            EXPECT_EQ(r.ulFirmCode, 10u);
            EXPECT_EQ(r.ulUserCode, 0xFFFFFFFFu);
        }
    }
}

// The counterpart of the third row above: the same null record is ignored without flag 0x10, but
// with it the native returns 0 and sets error 4.
TEST_F(BoxNativesTest, OpenWithFlag10NeedsTheRecord) {
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybOpen2(env, nullptr, 0, 0x10, nullptr, 0, 0, nullptr), 0);
    ExpectRefused(4);
}

// ---- ZybAccess2 ----

TEST_F(BoxNativesTest, AccessIsSignExtendedAndPassesNullTexts) {
    jobject access = NewRecord(env, "ZYBACCESS");
    // Holds two bits, 0x80000 and 0x01. The native must drop the first and keep the second, so
    // 0x80001 reaches the runtime as 1.
    SetLong(env, access, "flCtrl", 0x80001);
    SetLong(env, access, "lFirmCode", 10);
    SetLong(env, access, "lUserCode", 1);
    fake.Script("ZybAccess2", FakeResponse{}.Result(0xFFFFFFFF));
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybAccess2(env, nullptr, 0x100000001LL, access), -1);
    zyrt::FakeCall call = OnlyCall("ZybAccess2");
    EXPECT_EQ(call.Value(0), 1u);
    auto r = call.Record<ZYBACCESS>(1);
    EXPECT_EQ(r.flCtrl, 1u) << "bit 0x80000 cleared";
    EXPECT_EQ(r.lFirmCode, 10);
    EXPECT_EQ(r.lUserCode, 1);
    // The names travel as arguments 2 and 3, beside the record. Their Java fields were never set,
    // and a null field must become a null pointer and not an empty text.
    EXPECT_TRUE(call.IsNull(2)) << "null application name";
    EXPECT_TRUE(call.IsNull(3)) << "null server name";

    fake.Reset();
    // The same record is used again with just the application name added, so the text seen in
    // argument 2 can come from nowhere else.
    SetObject(env, access, "pszAppName", kStringBufferSig, NewStringBuffer(env, "MyApp"));
    fake.Script("ZybAccess2", FakeResponse{}.Result(0x12));
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybAccess2(env, nullptr, 1, access), 0x12);
    EXPECT_EQ(OnlyCall("ZybAccess2").Text(2), "MyApp");
}

TEST_F(BoxNativesTest, AccessNeedsItsRecord) {
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybAccess2(env, nullptr, 1, nullptr), 0);
    ExpectRefused(4);
}

// ---- ZybSelect2 ----

TEST_F(BoxNativesTest, SelectConvertsItsRecordOnlyWithFlags70) {
    // What the runtime writes back. Its values differ from those in the Java record, so each field
    // read afterwards tells whether it was converted back or left alone.
    ZYBSELECT written{};
    written.flCtrl = 0xFFFFFFFF;
    written.ulCacheId = 0x77;
    written.ulCrc = 0x88;
    written.cbInit = 3;
    written.abInit[0] = 0xA1;
    written.abInit[1] = 0xA2;
    written.abInit[2] = 0xA3;
    written.abInit[3] = 0xA4;  // beyond cbInit: not copied back

    // The record travels when flags has a bit of 0x70: 0x40 and 0x10 do, 0x08 does not. The 0x40
    // row returns 0 and still expects the record to be copied back, so here the result does not
    // decide.
    struct Case {
        const char* name;
        int64_t flags;
        uint64_t runtime_result;
        bool record_passed;
    } cases[] = {
        {"flag 0x08: no record", 0x08, 1, false},
        {"flag 0x40, runtime fails: converted both ways", 0x40, 0, true},
        {"flag 0x10, success", 0x100000010LL, 0x20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass creates new Java objects; the frame limits their local references to this
        // iteration instead of letting them pile up over the test.
        LocalFrame frame(env);
        fake.Reset();
        jobject select = NewRecord(env, "ZYBSELECT");
        SetLong(env, select, "ulCacheId", 5);
        SetInt(env, select, "cbInit", 2);
        // Five bytes in Java while cbInit counts 2. The spare room makes it visible how many bytes
        // are written back.
        SetObject(env, select, "abInit", "[B", NewBytes(env, {1, 2, 0, 0, 0}));
        fake.Script("ZybSelect2", FakeResponse{}.Result(c.runtime_result).WriteRecord(3, written));
        EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybSelect2(env, nullptr, 0x100000007LL, c.flags,
                                                     0x2000000AALL, select),
                  static_cast<jint>(c.runtime_result));
        // The three numbers are passed in both cases. Just the record in argument 3 depends on the
        // flags.
        zyrt::FakeCall call = OnlyCall("ZybSelect2");
        EXPECT_EQ(call.Value(0), 7u);
        EXPECT_EQ(call.Value(1), static_cast<uint32_t>(c.flags));
        EXPECT_EQ(call.Value(2), 0xAAu);
        ASSERT_EQ(call.IsNull(3), !c.record_passed);
        auto init = BytesOf(env, static_cast<jbyteArray>(GetObject(env, select, "abInit", "[B")));
        if (c.record_passed) {
            auto r = call.Record<ZYBSELECT>(3);
            EXPECT_EQ(r.ulCacheId, 5u);
            EXPECT_EQ(r.cbInit, 2u);
            EXPECT_EQ(r.abInit[1], 2u);
            // The native field is unsigned and the Java field is a long, so 0xFFFFFFFF must come
            // back positive.
            EXPECT_EQ(GetLong(env, select, "flCtrl"), 0xFFFFFFFFLL);
            EXPECT_EQ(GetLong(env, select, "ulCacheId"), 0x77);
            EXPECT_EQ(GetInt(env, select, "cbInit"), 3);
            // The returned cbInit is 3, so three bytes replace 1, 2, 0. Index 3 keeps its old 0
            // although the runtime wrote 0xA4 there, and index 4 is unchanged too.
            EXPECT_EQ(init, (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0, 0}));
        } else {
            EXPECT_EQ(GetLong(env, select, "ulCacheId"), 5) << "untouched";
            EXPECT_EQ(init, (std::vector<uint8_t>{1, 2, 0, 0, 0}));
        }
    }
}

TEST_F(BoxNativesTest, SelectWithFlags70NeedsTheRecord) {
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybSelect2(env, nullptr, 1, 0x20, 0, nullptr), 0);
    ExpectRefused(4);
    fake.Reset();
    // Flag 0x01 lies outside 0x70, so the null record is accepted. The native returns 0 here as
    // well as when it refuses, so the call count is what tells the two apart.
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybSelect2(env, nullptr, 1, 0x01, 0, nullptr), 0);
    EXPECT_EQ(fake.CallCount("ZybSelect2"), 1u) << "no record needed without 0x70";
}

// ---- ZybCrypt2 ----

class CryptTest : public BoxNativesTest {
  protected:
    void SetUp() override {
        // Runs first because the lines below already create Java objects through env.
        BoxNativesTest::SetUp();
        data = NewBytes(env, {1, 2, 3, 4, 5});
        area = NewRecord(env, "ZYBAREA");
        // Supplies one half of the condition for passing a select record (flSelCtrl & 0xF0). The
        // other half is 0x01 in flCtrl, which each test sets for itself.
        SetLong(env, area, "flSelCtrl", 0x10);
        // Has a bit above the low 32, so the runtime must receive 0xABCDEF01.
        SetLong(env, area, "ulSelectCode", 0x1ABCDEF01LL);
        SetLong(env, area, "ulCrc", 99);
        SetObject(env, area, "pbGapMap", "[B", NewBytes(env, {0, 0}));
        result = NewRecord(env, "pInt");
        // A marker, like the 99 in ulCrc: if it is still there after the call, the native did not
        // write the field.
        SetInt(env, result, "value", -7);
    }
    // Passes the fixture's objects, so a test changes their fields and then calls. The handle
    // 0x100000003 must arrive as 3.
    jint Call(int64_t flags) {
        return Java_com_mavu_ZyJavaApi_ZybCrypt2(env, nullptr, 0x100000003LL, flags, data, area,
                                                 result);
    }
    jbyteArray data = nullptr;
    jobject area = nullptr;
    jobject result = nullptr;
};

TEST_F(CryptTest, TransformsInPlaceAndReturnsTheOutputs) {
    // The checksum comes back when the runtime succeeds and flCtrl has 0x04: 0x05 with result 1
    // gives 0xFFFFFFF0, 0x01 with result 1 keeps 99, and 0x04 with result 0 keeps 99. The value in
    // result depends on success alone.
    struct Case {
        const char* name;
        int64_t area_flags;
        uint64_t runtime_result;
        int64_t expected_crc;
        int32_t expected_value;
    } cases[] = {
        {"success, crc asked for", 0x05, 1, 0xFFFFFFF0LL, 0x12345678},
        {"success, no crc", 0x01, 1, 99, 0x12345678},
        {"failure", 0x04, 0, 99, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.Reset();
        SetLong(env, area, "flCtrl", c.area_flags);
        // Puts the markers back. The first row overwrites both, and without this the later rows
        // would compare against its outputs.
        SetLong(env, area, "ulCrc", 99);
        SetInt(env, result, "value", -7);
        // The native transforms this array in place, so the previous row left 9, 8, 7, 6, 5 in it.
        env->SetByteArrayRegion(data, 0, 5, std::vector<jbyte>{1, 2, 3, 4, 5}.data());
        ZYBAREA area_out{};
        area_out.flCtrl = static_cast<uint32_t>(c.area_flags);
        area_out.ulCrc = 0xFFFFFFF0;
        // Scripts three outputs by argument position: the data (2), the area (3) and the cell
        // behind result (5). All of them are written in the failure row too, so what stays
        // unchanged in Java was held back by the native.
        fake.Script("ZybCrypt2", FakeResponse{}
                                     .Result(c.runtime_result)
                                     .Write(2, {9, 8, 7, 6, 5})
                                     .Write(3, zyrt::BytesOf(area_out))
                                     .Write(5, zyrt::BytesOf(uint32_t{0x12345678})));
        EXPECT_EQ(Call(0x100000040LL), static_cast<jint>(c.runtime_result));
        zyrt::FakeCall call = OnlyCall("ZybCrypt2");
        EXPECT_EQ(call.Value(0), 3u);
        EXPECT_EQ(call.Value(1), 0x40u);
        // The call is recorded before the scripted writes take effect, so this is still the input.
        EXPECT_EQ(call.Bytes(2), (zyrt::Bytes{1, 2, 3, 4, 5}));
        auto r = call.Record<ZYBAREA>(3);
        EXPECT_EQ(r.flSelCtrl, 0x10u);
        EXPECT_EQ(r.ulSelectCode, 0xABCDEF01u);
        EXPECT_EQ(call.Value(4), 5u) << "the data's length";
        EXPECT_EQ(call.Bytes(5), zyrt::Bytes(4, 0)) << "the out cell starts at 0";
        EXPECT_EQ(call.Value(6), 1u) << "gap map passed";
        // In the first two rows both flags of the condition are present, and the argument is null
        // because pvCtrl was never set. The next test sets it.
        EXPECT_TRUE(call.IsNull(7)) << "select record only with 0x01 and flSelCtrl & 0xF0";
        // Holds for the failure row as well, unlike the checksum and the value below: the caller's
        // bytes are replaced even when the native returns 0.
        EXPECT_EQ(BytesOf(env, data), (std::vector<uint8_t>{9, 8, 7, 6, 5}))
            << "copied back whatever the result";
        EXPECT_EQ(GetLong(env, area, "ulCrc"), c.expected_crc);
        EXPECT_EQ(GetInt(env, result, "value"), c.expected_value);
    }
}

TEST_F(CryptTest, SelectRecordTravelsWithTheArea) {
    jobject select = NewRecord(env, "ZYBSELECT");
    SetLong(env, select, "ulCacheId", 42);
    // The select record hangs on the area's pvCtrl field and reaches the runtime as an argument of
    // its own, number 7. With flSelCtrl 0x10 from SetUp and flCtrl 0x01 below, both halves of the
    // condition are met.
    SetObject(env, area, "pvCtrl", ("L" + ApiClass("ZYBSELECT") + ";").c_str(), select);
    SetLong(env, area, "flCtrl", 0x01);
    fake.Script("ZybCrypt2", FakeResponse{}.Result(1));
    EXPECT_EQ(Call(0), 1);
    zyrt::FakeCall call = OnlyCall("ZybCrypt2");
    ASSERT_FALSE(call.IsNull(7));
    EXPECT_EQ(call.Record<ZYBSELECT>(7).ulCacheId, 42u);
}

TEST_F(CryptTest, NullArgumentsAreRefused) {
    // Makes one argument null at a time (0 the data, 1 the area, 2 the result), so each check is
    // proved by itself with the other two valid.
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        fake.Reset();
        EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybCrypt2(env, nullptr, 1, 0, which == 0 ? nullptr : data,
                                                    which == 1 ? nullptr : area,
                                                    which == 2 ? nullptr : result),
                  0);
        ExpectRefused(4);
    }
}

// ---- memory ----

TEST_F(BoxNativesTest, ReadMemWritesTheBufferBackWhateverTheResult) {
    struct Case {
        uint64_t runtime_result;
        int64_t expected;
    } cases[] = {{4, 4}, {0xFFFFFFFF, -1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtime_result);
        LocalFrame frame(env);
        fake.Reset();
        // The array is longer than the count of 4, and the 0x55 filling shows which bytes the
        // native touched.
        jbyteArray target = NewBytes(env, 8, 0x55);
        // The runtime delivers three bytes although four were asked for, which makes the origin of
        // the fourth visible.
        fake.Script("ZybReadMem", FakeResponse{}.Result(c.runtime_result).Write(1, {1, 2, 3}));
        EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybReadMem(env, nullptr, 0x100000009LL, target, 4),
                  c.expected);
        zyrt::FakeCall call = OnlyCall("ZybReadMem");
        EXPECT_EQ(call.Value(0), 9u);
        EXPECT_EQ(call.Bytes(1), zyrt::Bytes(4, 0)) << "zero-filled buffer";
        EXPECT_EQ(call.Value(2), 4u);
        // Bytes 0 to 2 come from the runtime. Byte 3 becomes 0 because all four bytes of the
        // zero-filled buffer are copied, and bytes 4 to 7 lie beyond the count and keep 0x55.
        EXPECT_EQ(BytesOf(env, target), (std::vector<uint8_t>{1, 2, 3, 0, 0x55, 0x55, 0x55, 0x55}));
    }
}

TEST_F(BoxNativesTest, WriteMemPassesTheFirstNBytes) {
    // Six bytes with a count of 3: the runtime must be given a buffer of exactly three bytes, not
    // the whole array.
    jbyteArray source = NewBytes(env, {1, 2, 3, 4, 5, 6});
    fake.Script("ZybWriteMem", FakeResponse{}.Result(0x80000000));
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybWriteMem(env, nullptr, 2, source, 3), INT32_MIN);
    zyrt::FakeCall call = OnlyCall("ZybWriteMem");
    EXPECT_EQ(call.Bytes(1), (zyrt::Bytes{1, 2, 3}));
    EXPECT_EQ(call.Value(2), 3u);
}

// A count beyond the array (or negative, or a null array) would make the runtime read or write
// box memory that has no place in Java: refused with 4 before the runtime is called, and no
// Java exception is left pending.
TEST_F(BoxNativesTest, ReadMemWriteMemCountBeyondTheArrayIsRefusedWith4WithoutException) {
    // The array used below has 8 bytes, so 9 is the first count that does not fit.
    struct Case {
        const char* name;
        bool null_array;
        jint n;
    } cases[] = {
        {"null array", true, 4}, {"negative count", false, -1}, {"beyond array", false, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFrame frame(env);
        jbyteArray array = c.null_array ? nullptr : NewBytes(env, 8, 0x55);
        fake.Reset();
        EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybReadMem(env, nullptr, 1, array, c.n), 0);
        ExpectRefused(4);
        // JNI's array region functions raise ArrayIndexOutOfBoundsException for a range outside
        // the array, so a clear state shows that the count was checked before such a call.
        EXPECT_FALSE(env->ExceptionCheck());
        fake.Reset();
        EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybWriteMem(env, nullptr, 1, array, c.n), 0);
        ExpectRefused(4);
        EXPECT_FALSE(env->ExceptionCheck());
        if (array != nullptr) {
            // A refused read must leave the Java array exactly as it was.
            EXPECT_EQ(BytesOf(env, array), std::vector<uint8_t>(8, 0x55));
        }
    }
    // A count of 0 is a call of its own.
    fake.Reset();
    // A count equal to the array's length is accepted, even when both are 0. The native returns 0
    // just as it does when refusing, so finding the runtime call is the real check.
    fake.Script("ZybReadMem", FakeResponse{}.Result(0));
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybReadMem(env, nullptr, 1, NewBytes(env, 0, 0), 0), 0);
    EXPECT_EQ(OnlyCall("ZybReadMem").Value(2), 0u);
}

// ---- queries with records ----

TEST_F(BoxNativesTest, QueryStatusCopiesOnlyOnSuccess) {
    // 4 stands for success and 0 for failure. The record is written by the fake in both passes, so
    // the native has to decide by the result whether to copy it.
    for (uint64_t result : {uint64_t{4}, uint64_t{0}}) {
        SCOPED_TRACE(result);
        fake.Reset();
        jobject status = NewRecord(env, "ZYBSTATUS");
        // A marker that must survive the failing pass; usDrvInt is left at its initial 0 for the
        // same purpose.
        SetShort(env, status, "usFlags", 3);
        fake.Script("ZybQueryStatus2",
                    FakeResponse{}.Result(result).WriteRecord(2, ZYBSTATUS{0xFFFF, 0x1234}));
        EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybQueryStatus2(env, nullptr, 0x100000001LL,
                                                          0x100000002LL, status),
                  static_cast<jint>(result));
        zyrt::FakeCall call = OnlyCall("ZybQueryStatus2");
        EXPECT_EQ(call.Value(0), 1u);
        EXPECT_EQ(call.Value(1), 2u);
        EXPECT_EQ(call.Bytes(2), zyrt::Bytes(4, 0));
        EXPECT_EQ(call.Value(3), 4u);
        // 0xFFFF in an unsigned 16-bit field reads as -1 in a Java short, which has no unsigned
        // form.
        EXPECT_EQ(GetShort(env, status, "usFlags"), result ? -1 : 3);
        EXPECT_EQ(GetShort(env, status, "usDrvInt"), result ? 0x1234 : 0);
    }
}

TEST_F(BoxNativesTest, QueryEntryBoxDataChecksTheReportedSize) {
    ZYBBOXDATA box{};
    box.flCtrl = 0xFFFFFFFF;
    box.cEntry = 1;
    box.azybbxe[0] = {0x101, 10, 1, 0xFFFFFFFF, 2};
    // The result is taken as a size and held against the record's 208 bytes. 208 is accepted and
    // 209 is not, and 0xFFFFFFFF counts as too large rather than as -1. A size as small as 1 still
    // converts the record. 0 is the runtime's own failure, so the error code is left alone.
    struct Case {
        uint64_t runtime_result;
        int64_t expected;
        uint32_t last_error;  // 0: unchanged
        bool converted;
    } cases[] = {
        {28, 28, 0, true},   {208, 208, 0, true},        {1, 1, 0, true},  {300, 0, 12, false},
        {209, 0, 12, false}, {0xFFFFFFFF, 0, 12, false}, {0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtime_result);
        LocalFrame frame(env);
        fake.Reset();
        jobject data = NewRecord(env, "ZYBBOXDATA");
        fake.Script("ZybQueryEntry2", FakeResponse{}.Result(c.runtime_result).WriteRecord(2, box));
        // The long name is JNI's form for overloaded natives: after the double underscore comes
        // the encoded parameter list, where J is a long, _00024 is the "$" of a nested class and
        // _2 is a ";". A changed Java signature changes this name.
        EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybQueryEntry2__JJLcom_mavu_ZyJavaApi_00024ZYBBOXDATA_2(
                      env, nullptr, 0x100000005LL, 0x100000001LL, data),
                  c.expected);
        zyrt::FakeCall call = OnlyCall("ZybQueryEntry2");
        EXPECT_EQ(call.Value(0), 5u);
        // The caller's 0x100000001 is cut to 1 and then gets bit 0x20 added.
        EXPECT_EQ(call.Value(1), 0x21u) << "0x20 forced";
        EXPECT_EQ(call.Bytes(2), zyrt::Bytes(208, 0));
        EXPECT_EQ(call.Value(3), 208u);
        EXPECT_EQ(fake.LastErrorValue(), c.last_error);
        EXPECT_EQ(GetLong(env, data, "flCtrl"), c.converted ? 0xFFFFFFFFLL : 0);
        auto entries = static_cast<jobjectArray>(
            GetObject(env, data, "azybbxe", ("[L" + ApiClass("ZYBBOXENTRY") + ";").c_str()));
        ASSERT_NE(entries, nullptr);
        jobject first = env->GetObjectArrayElement(entries, 0);
        // The array exists from the start but its elements are null until a conversion fills them,
        // so a null first element means nothing was copied.
        ASSERT_EQ(first != nullptr, c.converted);
        if (first != nullptr) {
            EXPECT_EQ(GetLong(env, first, "ulData1"), 4294967295LL);
        }
    }
}

TEST_F(BoxNativesTest, QueryEntryBoxEntryForces10AndSignExtends) {
    jobject entry = NewRecord(env, "ZYBBOXENTRY");
    // The same 0xFFFFFFFF that the box data form refuses as an oversized answer is returned here
    // as -1, and the record is copied all the same.
    fake.Script(
        "ZybQueryEntry2",
        FakeResponse{}.Result(0xFFFFFFFF).WriteRecord(2, ZYBBOXENTRY{0x102, 0xFFFFFFFF, 3, 4, 5}));
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybQueryEntry2__JJLcom_mavu_ZyJavaApi_00024ZYBBOXENTRY_2(
                  env, nullptr, 7, 0x2, entry),
              -1);
    zyrt::FakeCall call = OnlyCall("ZybQueryEntry2");
    // The caller's 0x2 with bit 0x10 added; the box data form adds 0x20 instead.
    EXPECT_EQ(call.Value(1), 0x12u);
    EXPECT_EQ(call.Bytes(2), zyrt::Bytes(20, 0));
    EXPECT_EQ(call.Value(3), 20u);
    EXPECT_EQ(GetLong(env, entry, "flCtrl"), 0x102);
    EXPECT_EQ(GetLong(env, entry, "ulFirmCode"), 4294967295LL);
}

// The open-entry forms of the entry and system queries differ in clearing the port buffer.
TEST_F(BoxNativesTest, OpenEntryQueriesAppendThePortText) {
    ZYBOPENENTRY written{};
    written.flCtrl = 0x10;
    written.lPort = -1;
    written.zybsr = {0xFFFFFFFF, 10, 0};
    written.ulFirmCode = 77;
    zyrt::Bytes bytes = zyrt::BytesOf(written);
    const char port[] = "USB";
    // Pads the record to 48 bytes so that the port text starts at a fixed offset. The Pointer call
    // below relies on that number, so the two must change together.
    bytes.resize(48, 0);
    // sizeof includes the terminating zero, so four bytes are added. The 52 bytes in all fit into
    // the 80-byte buffer that the native provides.
    bytes.insert(bytes.end(), port, port + sizeof port);

    struct Case {
        const char* name;
        bool entry_query;
        // The buffer starts as "old". A native that clears first leaves "USB", one that appends
        // leaves "oldUSB".
        const char* expected_port;
    } cases[] = {{"ZybQueryEntry2 clears first", true, "USB"},
                 {"ZybQuerySystem2 appends", false, "oldUSB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFrame frame(env);
        fake.Reset();
        jobject open = NewRecord(env, "ZYBOPENENTRY");
        jobject sb = NewStringBuffer(env, "old");
        SetObject(env, open, "pszPort", kStringBufferSig, sb);
        jobject serial = NewRecord(env, "ZYBSERIAL");
        // The native fills this existing object: the test keeps its reference and later reads
        // ulSerial through it, not through the open record.
        SetObject(env, open, "zybsr", ("L" + ApiClass("ZYBSERIAL") + ";").c_str(), serial);
        const char* op = c.entry_query ? "ZybQueryEntry2" : "ZybQuerySystem2";
        // Makes the pointer at offset 16 of the returned record refer to offset 48 of the same
        // buffer, where the text was placed. A pointer value fixed beforehand would not do, since
        // the native chooses the buffer's address.
        fake.Script(op, FakeResponse{}.Result(80).Write(2, bytes).Pointer(2, 16, 48));
        int64_t r =
            c.entry_query
                ? Java_com_mavu_ZyJavaApi_ZybQueryEntry2__JJLcom_mavu_ZyJavaApi_00024ZYBOPENENTRY_2(
                      env, nullptr, 1, 0x100000003LL, open)
                : Java_com_mavu_ZyJavaApi_ZybQuerySystem2__JJLcom_mavu_ZyJavaApi_00024ZYBOPENENTRY_2I(
                      env, nullptr, 1, 0x100000003LL, open, 0);
        EXPECT_EQ(r, 80);
        zyrt::FakeCall call = OnlyCall(op);
        // 0x100000003 is just cut to 3. No bit is added here, unlike the box data and box entry
        // forms.
        EXPECT_EQ(call.Value(1), 3u) << "flags unchanged";
        EXPECT_EQ(call.Bytes(2), zyrt::Bytes(80, 0));
        EXPECT_EQ(call.Value(3), 80u);
        EXPECT_EQ(StringBufferText(env, sb), c.expected_port);
        EXPECT_EQ(GetLong(env, open, "lPort"), -1);
        EXPECT_EQ(GetLong(env, open, "ulFirmCode"), 77);
        EXPECT_EQ(GetLong(env, serial, "ulSerial"), 4294967295LL);
    }
}

TEST_F(BoxNativesTest, QuerySystemRecordAppendsTheServerName) {
    ZYBSYSTEM written{};
    written.flCtrl = 0x80000000;
    written.cMaxUser = 0xFFFF;
    zyrt::Bytes bytes = zyrt::BytesOf(written);
    const char name[] = "server1";
    // The name directly follows the record, without padding, so the offset 32 given to Pointer
    // below holds only while ZYBSYSTEM is 32 bytes long. The scripted result 40 is those 32 plus
    // the 8 bytes of "server1" and its zero.
    bytes.insert(bytes.end(), name, name + sizeof name);
    jobject system = NewRecord(env, "ZYBSYSTEM");
    jobject sb = NewStringBuffer(env, "x");
    SetObject(env, system, "pszServerName", kStringBufferSig, sb);
    fake.Script("ZybQuerySystem2", FakeResponse{}.Result(40).Write(2, bytes).Pointer(2, 8, 32));
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybQuerySystem2__JJLcom_mavu_ZyJavaApi_00024ZYBSYSTEM_2I(
                  env, nullptr, 1, 0, system, 0),
              40);
    zyrt::FakeCall call = OnlyCall("ZybQuerySystem2");
    EXPECT_EQ(call.Bytes(2), zyrt::Bytes(64, 0));
    EXPECT_EQ(call.Value(3), 64u);
    EXPECT_EQ(GetLong(env, system, "flCtrl"), 0x80000000LL);
    EXPECT_EQ(GetShort(env, system, "cMaxUser"), -1);
    // Appended to the existing "x", so this native does not clear the buffer first.
    EXPECT_EQ(StringBufferText(env, sb), "xserver1");
}

// The StringBuffer is both input and output: its text is placed in a 256-byte buffer for the
// runtime and afterwards replaced by the answer.
TEST_F(BoxNativesTest, QuerySystemTextUsesTheStringBufferSequence) {
    struct Case {
        const char* name;
        uint64_t runtime_result;
        const char* expected;
    } cases[] = {{"success", 12, "system text"}, {"failure", 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFrame frame(env);
        fake.Reset();
        jobject sb = NewStringBuffer(env, "filter");
        const char text[] = "system text";
        fake.Script("ZybQuerySystem2", FakeResponse{}
                                           .Result(c.runtime_result)
                                           .Write(2, zyrt::Bytes(text, text + sizeof text)));
        EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybQuerySystem2__JJLjava_lang_Object_2I(
                      env, nullptr, 1, 0x100000020LL, sb, 0),
                  static_cast<jint>(c.runtime_result));
        zyrt::FakeCall call = OnlyCall("ZybQuerySystem2");
        EXPECT_EQ(call.Value(1), 0x20u);
        // Stops the test on a wrong size, because the next line reads the buffer as a C string and
        // depends on a zero byte within it.
        ASSERT_EQ(call.Bytes(2).size(), 256u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(call.Bytes(2).data())), "filter");
        // In the failure row the runtime writes its text as well, yet the StringBuffer ends up
        // empty: it holds neither the answer nor the old "filter".
        EXPECT_EQ(StringBufferText(env, sb), c.expected);
    }
    // A target that is not a StringBuffer.
    fake.Reset();
    // The parameter is a plain Object in Java, so a String gets past the compiler and the native
    // has to test the class itself.
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybQuerySystem2__JJLjava_lang_Object_2I(
                  env, nullptr, 1, 0x20, env->NewStringUTF("text"), 0),
              0);
    ExpectRefused(4);
}

// Gathers the natives whose record is required whatever the flags say, which are 0 in every row.
TEST_F(BoxNativesTest, NullRecordsAreRefusedWithoutARuntimeCall) {
    struct Case {
        const char* name;
        std::function<int64_t(JNIEnv*)> call;
    } cases[] = {
        {"ZybQueryStatus2",
         [](JNIEnv* e) {
             return Java_com_mavu_ZyJavaApi_ZybQueryStatus2(e, nullptr, 1, 0, nullptr);
         }},
        {"ZybQueryEntry2 box data",
         [](JNIEnv* e) {
             return Java_com_mavu_ZyJavaApi_ZybQueryEntry2__JJLcom_mavu_ZyJavaApi_00024ZYBBOXDATA_2(
                 e, nullptr, 1, 0, nullptr);
         }},
        {"ZybQueryEntry2 box entry",
         [](JNIEnv* e) {
             return Java_com_mavu_ZyJavaApi_ZybQueryEntry2__JJLcom_mavu_ZyJavaApi_00024ZYBBOXENTRY_2(
                 e, nullptr, 1, 0, nullptr);
         }},
        {"ZybQueryEntry2 open entry",
         [](JNIEnv* e) {
             return Java_com_mavu_ZyJavaApi_ZybQueryEntry2__JJLcom_mavu_ZyJavaApi_00024ZYBOPENENTRY_2(
                 e, nullptr, 1, 0, nullptr);
         }},
        {"ZybQuerySystem2 open entry",
         [](JNIEnv* e) {
             return Java_com_mavu_ZyJavaApi_ZybQuerySystem2__JJLcom_mavu_ZyJavaApi_00024ZYBOPENENTRY_2I(
                 e, nullptr, 1, 0, nullptr, 0);
         }},
        {"ZybQuerySystem2 system",
         [](JNIEnv* e) {
             return Java_com_mavu_ZyJavaApi_ZybQuerySystem2__JJLcom_mavu_ZyJavaApi_00024ZYBSYSTEM_2I(
                 e, nullptr, 1, 0, nullptr, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.Reset();
        // Gives the runtime a nonzero answer, so a ZybQueryEntry2 form that went on despite the
        // null record would return 1 and fail the check below.
        fake.SetDefault("ZybQueryEntry2", FakeResponse{}.Result(1));
        EXPECT_EQ(c.call(env), 0);
        ExpectRefused(4);
    }
}

// ---- ZybQueryInfo2 ----

TEST_F(BoxNativesTest, QueryInfoOwnVersionWithoutTheRuntime) {
    jobject version = NewRecord(env, "ZYBVERSION");
    // Preset so that the 0 expected at the end proves this field is written too and not skipped.
    SetLong(env, version, "ulReserved1", 5);
    // 0x14 joins 0x10, the record form, with 0x04, the library's own version. The returned 16 is
    // the size of the version record, the same size the runtime form passes as its buffer.
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybQueryInfo2(env, nullptr, 1, 0x14, version), 16);
    EXPECT_TRUE(fake.Calls().empty());
    // These numbers come from the library itself, as nothing was scripted, so they have to follow
    // any change of its version constants.
    EXPECT_EQ(GetShort(env, version, "usVersion"), 6);
    EXPECT_EQ(GetShort(env, version, "usSubVersion"), 50);
    EXPECT_EQ(GetShort(env, version, "usBuild"), 3323);
    EXPECT_EQ(GetShort(env, version, "usCount"), 502);
    EXPECT_EQ(GetShort(env, version, "usYear"), 2019);
    EXPECT_EQ(GetByte(env, version, "bMonth"), 1);
    EXPECT_EQ(GetByte(env, version, "bDay"), 30);
    EXPECT_EQ(GetLong(env, version, "ulReserved1"), 0);
}

TEST_F(BoxNativesTest, QueryInfoRefusals) {
    jobject version = NewRecord(env, "ZYBVERSION");
    jobject sb = NewStringBuffer(env, "keep");
    // The rows also fix the order of the checks. 0x04 without 0x10 gives 11 even for a null
    // target, so it is tested before the target is. 0x13 is refused although its target is a
    // proper version record, because it joins 0x01 and 0x02.
    struct Case {
        const char* name;
        int64_t flags;
        jobject target;
        uint32_t error;
    } cases[] = {
        {"own version as text", 0x04, sb, 11},
        {"own version as text, null target", 0x100000004LL, nullptr, 11},
        {"0x01 with 0x02 in the record form", 0x13, version, 4},
        {"record form, null target", 0x10, nullptr, 4},
        {"record form, a StringBuffer", 0x10, sb, 4},
        {"own version, null target", 0x14, nullptr, 4},
        {"text form, null target", 0x00, nullptr, 4},
        {"text form, a record", 0x01, version, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.Reset();
        EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybQueryInfo2(env, nullptr, 1, c.flags, c.target), 0);
        ExpectRefused(c.error);
    }
    // The same buffer went through several rows, so one check at the end proves that no refusal
    // cleared or changed it.
    EXPECT_EQ(StringBufferText(env, sb), "keep");
}

TEST_F(BoxNativesTest, QueryInfoVersionRecordIsWrittenWhateverTheResult) {
    // The pass with result 0 expects the same fields as the one with 16, in contrast to
    // ZybQueryStatus2, which keeps the old record on failure.
    for (uint64_t result : {uint64_t{16}, uint64_t{0}}) {
        SCOPED_TRACE(result);
        LocalFrame frame(env);
        fake.Reset();
        jobject version = NewRecord(env, "ZYBVERSION");
        ZYBVERSION written{1, 2, 3, 4, 2020, 12, 31, 0xFFFFFFFF};
        fake.Script("ZybQueryInfo2", FakeResponse{}.Result(result).WriteRecord(2, written));
        EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybQueryInfo2(env, nullptr, 0x100000002LL, 0x11, version),
                  static_cast<jint>(result));
        zyrt::FakeCall call = OnlyCall("ZybQueryInfo2");
        EXPECT_EQ(call.Value(0), 2u);
        EXPECT_EQ(call.Value(1), 0x11u);
        EXPECT_EQ(call.Bytes(2), zyrt::Bytes(16, 0));
        EXPECT_EQ(call.Value(3), 16u);
        EXPECT_EQ(GetShort(env, version, "usYear"), 2020);
        EXPECT_EQ(GetByte(env, version, "bDay"), 31);
        // The unsigned 32-bit field is widened without a sign, so it stays positive in the Java
        // long.
        EXPECT_EQ(GetLong(env, version, "ulReserved1"), 4294967295LL);
    }
}

TEST_F(BoxNativesTest, QueryInfoTextReplacesTheBuffer) {
    struct Case {
        uint64_t runtime_result;
        const char* expected;
    } cases[] = {{9, "info text"}, {0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtime_result);
        LocalFrame frame(env);
        fake.Reset();
        // The old text is handed to the runtime as input, then dropped: on success the answer
        // takes its place, on failure nothing does.
        jobject sb = NewStringBuffer(env, "abc");
        const char text[] = "info text";
        fake.Script("ZybQueryInfo2", FakeResponse{}
                                         .Result(c.runtime_result)
                                         .Write(2, zyrt::Bytes(text, text + sizeof text)));
        EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybQueryInfo2(env, nullptr, 1, 0x01, sb),
                  static_cast<jint>(c.runtime_result));
        zyrt::FakeCall call = OnlyCall("ZybQueryInfo2");
        ASSERT_EQ(call.Bytes(2).size(), 256u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(call.Bytes(2).data())), "abc");
        // Starts at 3, the length of "abc": the remaining 253 bytes must be zero, so that no
        // leftover memory reaches the runtime.
        EXPECT_TRUE(AllZero(zyrt::Bytes(call.Bytes(2).begin() + 3, call.Bytes(2).end())));
        EXPECT_EQ(StringBufferText(env, sb), c.expected);
    }
}

// A runtime that fills the whole text buffer without a zero byte: the append stops at its end.
TEST_F(BoxNativesTest, QueryInfoTextOfAFullBuffer) {
    jobject sb = NewStringBuffer(env, "");
    // Offers 300 bytes for a buffer of 256, so every byte of it is an 'A' and none ends the text.
    // The expected text is exactly 256 characters long.
    fake.Script("ZybQueryInfo2", FakeResponse{}.Result(256).Write(2, zyrt::Bytes(300, 'A')));
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybQueryInfo2(env, nullptr, 1, 0, sb), 256);
    EXPECT_EQ(StringBufferText(env, sb), std::string(256, 'A'));
}

}  // namespace
}  // namespace jnitest
