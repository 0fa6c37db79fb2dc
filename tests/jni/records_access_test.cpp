// Conversions of the entry-access records: ZYBACCESS (flag bit and text buffers), ZYBAREA
// (gap map and the optional select record), ZYBSELECT (byte counts), pInt.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge/records.h"
#include "tests/jni/java_objects.h"
#include "tests/jni/jvm.h"

namespace jnitest {
namespace {

constexpr const char* kSb = "Ljava/lang/StringBuffer;";

using RecordsAccessTest = JniTest;

// Bit 0x80000 of flCtrl is dropped on the way to C: 0x80001 becomes 1. Longs are cut to their low
// 32 bits, so 0x100000002 gives 2. A null StringBuffer becomes a null pointer, an empty one a
// pointer to an empty string.
TEST_F(RecordsAccessTest, AccessClearsFlag80000AndReadsTheTexts) {
    struct Case {
        int64_t fl_ctrl;
        uint32_t expected;
        const char* app;  // nullptr: null StringBuffer
        const char* server;
    } cases[] = {
        {0x80001, 0x00001, nullptr, nullptr},
        {0xFFFFFFFF, 0xFFF7FFFF, "MyApp", nullptr},
        {0x100000002LL, 0x2, "", "server"},
    };
    for (const Case& c : cases) {
        jobject access = New(env, "com/mavu/ZyJavaApi$ZYBACCESS");
        SetLong(env, access, "flCtrl", c.fl_ctrl);
        // The C field is signed, so this long arrives as -1.
        SetLong(env, access, "lFirmCode", 0xFFFFFFFFLL);
        SetLong(env, access, "lUserCode", -2);
        SetLong(env, access, "flStdCtrl", 0x1234);
        SetByte(env, access, "bVersionLow", -1);
        SetByte(env, access, "bVersionHigh", 2);
        SetInt(env, access, "idNetUser", 0x12345);
        SetObject(env, access, "pszAppName", kSb, c.app ? NewStringBuffer(env, c.app) : nullptr);
        SetObject(env, access, "pszServerName", kSb,
                  c.server ? NewStringBuffer(env, c.server) : nullptr);
        ZybAccessInput in;
        // Catches what the conversion prints; for these records it must print nothing.
        CapturedStdout out;
        ASSERT_TRUE(ToC(env, access, in));
        EXPECT_EQ(out.Text(), "");
        const ZYBACCESS& r = in.record;
        EXPECT_EQ(r.flCtrl, c.expected);
        EXPECT_EQ(r.lFirmCode, -1);
        EXPECT_EQ(r.lUserCode, -2);
        EXPECT_EQ(r.flStdCtrl, 0x1234u);
        EXPECT_EQ(r.bVersionLow, 0xFF);
        EXPECT_EQ(r.bVersionHigh, 2);
        EXPECT_EQ(r.idNetUser, 0x2345) << "the low 16 bits of the int";
        if (c.app) {
            // The record points into the input's own buffer, so the input has to outlive every use
            // of its record.
            ASSERT_EQ(r.pszAppName, in.app_name);
            EXPECT_STREQ(r.pszAppName, c.app);
        } else {
            EXPECT_EQ(r.pszAppName, nullptr);
        }
        if (c.server) {
            ASSERT_EQ(r.pszServerName, in.server_name);
            EXPECT_STREQ(r.pszServerName, c.server);
        } else {
            EXPECT_EQ(r.pszServerName, nullptr);
        }
        for (uint8_t b : r.abReserved) {
            EXPECT_EQ(b, 0);
        }
    }
    // A long text is cut to 255 bytes in its 256-byte buffer.
    jobject access = New(env, "com/mavu/ZyJavaApi$ZYBACCESS");
    // 255 letters and the terminator fill the buffer exactly. The last 45 of the 300 are dropped
    // and the conversion still succeeds.
    SetObject(env, access, "pszAppName", kSb, NewStringBuffer(env, std::string(300, 'a')));
    ZybAccessInput in;
    ASSERT_TRUE(ToC(env, access, in));
    EXPECT_EQ(std::string(in.record.pszAppName), std::string(255, 'a'));
}

// The select record is built only with bit 0x01 of flCtrl and a select kind in flSelCtrl.
TEST_F(RecordsAccessTest, AreaBuildsTheSelectRecordOnlyWhenAsked) {
    // In flSelCtrl 0x10 and 0xF0 count as a select kind, while 0x0F, with just the low four bits,
    // does not. The last case has bit 0x01 and a kind but no select object: the conversion still
    // succeeds and pvCtrl is null.
    struct Case {
        int64_t fl_ctrl;
        int64_t fl_sel_ctrl;
        bool with_select_object;
        bool select_expected;
    } cases[] = {
        {0x01, 0x10, true, true},  {0x01, 0xF0, true, true},   {0x01, 0x0F, true, false},
        {0x00, 0x10, true, false}, {0x05, 0x20, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.fl_ctrl << " " << c.fl_sel_ctrl);
        jobject area = New(env, "com/mavu/ZyJavaApi$ZYBAREA");
        SetLong(env, area, "flCtrl", c.fl_ctrl);
        SetLong(env, area, "flSelCtrl", c.fl_sel_ctrl);
        SetLong(env, area, "ulSelectCode", 0xFFFFFFFFLL);
        SetLong(env, area, "ulCrc", 1);
        SetLong(env, area, "ulReserved", 2);
        if (c.with_select_object) {
            jobject select = New(env, "com/mavu/ZyJavaApi$ZYBSELECT");
            // A marker value: finding 77 in the C record shows that the select object was
            // converted and not merely pointed to.
            SetLong(env, select, "ulCacheId", 77);
            SetObject(env, area, "pvCtrl", "Lcom/mavu/ZyJavaApi$ZYBSELECT;", select);
        }
        ZybAreaInput in;
        ASSERT_TRUE(ToC(env, area, in));
        EXPECT_EQ(in.record.flCtrl, static_cast<uint32_t>(c.fl_ctrl));
        EXPECT_EQ(in.record.ulSelectCode, 0xFFFFFFFFu);
        EXPECT_EQ(in.record.ulCrc, 1u);
        EXPECT_EQ(in.record.ulReserved, 2u);
        EXPECT_EQ(in.record.pbGapMap, nullptr) << "no gap map";
        if (c.select_expected) {
            // pvCtrl points at the select member of the same input, which again ties the record to
            // the lifetime of the input.
            ASSERT_EQ(in.record.pvCtrl, &in.select);
            EXPECT_EQ(in.select.ulCacheId, 77u);
        } else {
            EXPECT_EQ(in.record.pvCtrl, nullptr);
        }
    }
}

// What the runtime writes into the gap map reaches the Java array when the input is released.
TEST_F(RecordsAccessTest, GapMapIsCopiedBack) {
    jobject area = New(env, "com/mavu/ZyJavaApi$ZYBAREA");
    jbyteArray map = NewBytes(env, {1, 2, 3, 4});
    SetObject(env, area, "pbGapMap", "[B", map);
    {
        ZybAreaInput in;
        ASSERT_TRUE(InNativeFrame(env, [&] {
            bool ok = ToC(env, area, in);
            EXPECT_NE(in.record.pbGapMap, nullptr);
            if (in.record.pbGapMap != nullptr) {
                EXPECT_EQ(in.record.pbGapMap[3], 4);
                in.record.pbGapMap[0] = 0xEE;  // as the runtime would
            }
            // The order matters: gap_map hands its bytes back while gap_map_ref still holds the
            // array, and both are let go before the lambda returns.
            in.gap_map.reset();  // the release, with copy-back
            in.gap_map_ref.reset();
            return ok;
        }));
    }
    EXPECT_EQ(BytesOf(env, map), (std::vector<uint8_t>{0xEE, 2, 3, 4}));
}

// Bit 0x04 is read from the C record, since flCtrl of the Java object is not set here. With 0x05
// the Java CRC changes from 5 to 4294967295; with 0x01 it stays 5.
TEST_F(RecordsAccessTest, AreaOutWritesTheCrcOnlyWithBit04) {
    for (uint32_t fl_ctrl : {0x04u, 0x05u, 0x01u, 0x00u}) {
        jobject area = New(env, "com/mavu/ZyJavaApi$ZYBAREA");
        SetLong(env, area, "ulCrc", 5);
        SetLong(env, area, "ulSelectCode", 6);
        ZYBAREA record{};
        record.flCtrl = fl_ctrl;
        record.ulCrc = 0xFFFFFFFF;
        record.ulSelectCode = 9;
        ASSERT_TRUE(ToJava(env, record, area));
        EXPECT_EQ(GetLong(env, area, "ulCrc"), (fl_ctrl & 4) ? 0xFFFFFFFFLL : 5) << fl_ctrl;
        EXPECT_EQ(GetLong(env, area, "ulSelectCode"), 6) << "nothing else is copied back";
    }
}

// The limit depends on the direction. Going in, the array's length counts and cbInit does not:
// with cbInit 5, 26 bytes of a 40-byte array are still copied. Going out, cbInit counts as well.
TEST_F(RecordsAccessTest, SelectByteCounts) {
    // In: as many bytes as the array has, at most 26.
    struct In {
        int length;  // -1: null
        size_t copied;
    } ins[] = {{40, 26}, {26, 26}, {3, 3}, {0, 0}, {-1, 0}};
    for (const In& c : ins) {
        jobject select = New(env, "com/mavu/ZyJavaApi$ZYBSELECT");
        SetLong(env, select, "flCtrl", 0x40);
        SetLong(env, select, "ulCacheId", 0x1FFFFFFFFLL);
        SetLong(env, select, "ulCrc", 3);
        SetInt(env, select, "cbInit", 0x10005);
        std::vector<uint8_t> bytes(c.length > 0 ? static_cast<size_t>(c.length) : 0);
        // Each byte tells its own position, starting at 1, so a shifted copy or a missing byte
        // fails the check below.
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(i + 1);
        }
        // A length of -1 gives a null array and 0 an empty one; both leave abInit zero.
        SetObject(env, select, "abInit", "[B", c.length >= 0 ? NewBytes(env, bytes) : nullptr);
        ZYBSELECT record{};
        ASSERT_TRUE(ToC(env, select, record));
        EXPECT_EQ(record.flCtrl, 0x40u);
        EXPECT_EQ(record.ulCacheId, 0xFFFFFFFFu);
        EXPECT_EQ(record.cbInit, 5u) << "the low 16 bits";
        for (size_t i = 0; i < sizeof record.abInit; ++i) {
            EXPECT_EQ(record.abInit[i], i < c.copied ? i + 1 : 0) << c.length << " " << i;
        }
    }
    // Out: cbInit bytes, at most 26 and at most the Java array's length.
    struct Out {
        uint16_t cb_init;
        int length;
        size_t written;
    } outs[] = {{5, 40, 5}, {30, 40, 26}, {0xFFFF, 40, 26}, {10, 3, 3}, {10, -1, 0}};
    // The smallest of the three limits wins: cbInit 30 with 40 bytes writes 26, cbInit 10 with 3
    // bytes writes 3. 0xFFFF has to be taken as 65535, since as a signed short it would be -1.
    // With a null array nothing is written, yet the conversion succeeds.
    for (const Out& c : outs) {
        jobject select = New(env, "com/mavu/ZyJavaApi$ZYBSELECT");
        jbyteArray init =
            c.length >= 0 ? NewBytes(env, static_cast<size_t>(c.length), 0xAA) : nullptr;
        SetObject(env, select, "abInit", "[B", init);
        ZYBSELECT record{};
        record.ulCrc = 0xFFFFFFFF;
        record.cbInit = c.cb_init;
        // 0x11 here and 0xAA in the Java array differ, so the check below sees exactly where the
        // writing stopped.
        std::memset(record.abInit, 0x11, sizeof record.abInit);
        ASSERT_TRUE(ToJava(env, record, select));
        EXPECT_EQ(GetLong(env, select, "ulCrc"), 0xFFFFFFFFLL);
        EXPECT_EQ(GetInt(env, select, "cbInit"), c.cb_init) << "zero-extended";
        if (init != nullptr) {
            std::vector<uint8_t> after = BytesOf(env, init);
            for (size_t i = 0; i < after.size(); ++i) {
                EXPECT_EQ(after[i], i < c.written ? 0x11 : 0xAA) << c.cb_init << " " << i;
            }
        }
    }
}

TEST_F(RecordsAccessTest, PIntOut) {
    jobject result = New(env, "com/mavu/ZyJavaApi$pInt");
    // The 32 bits are kept as they are, and Java's signed int reads them as -1.
    ASSERT_TRUE(ToJava(env, PInt{0xFFFFFFFF}, result));
    EXPECT_EQ(GetInt(env, result, "value"), -1);
    // A null result object makes the conversion report failure through its return value.
    EXPECT_FALSE(ToJava(env, PInt{1}, nullptr));
}

}  // namespace
}  // namespace jnitest
