// Network licence manager natives against the scripted fake runtime: the map-form flag, the
// forced 0x80000, the result sizes checked unsigned, and the results and last errors each
// form leaves.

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

using NetNativesTest = NativesTest;

// Writes text with its zero byte into bytes at offset.
void PutText(zyrt::Bytes& bytes, size_t offset, const char* text) {
    // The copied length includes the terminator: "main office" takes 12 bytes. The caller must
    // pick an offset that leaves room for the text and its zero.
    std::memcpy(bytes.data() + offset, text, std::strlen(text) + 1);
}

// The native of each form, called with (h, flags) and a fresh record of its class.
struct Form {
    const char* name;
    // Key for scripting the fake and for finding its calls. Two forms share each operation, so
    // tests that single out one form compare name instead.
    const char* op;
    const char* record_class;  // nullptr: no record object is needed
    std::function<jint(JNIEnv*, jlong, jlong, jobject)> call;
    bool map_form;
    uint32_t forced;  // bits set in the flags passed
    uint32_t size;    // result buffer size
};

// The loops below run over this table. Forced bits and sizes must equal what each native hands to
// the runtime, because the tests compare them exactly.
std::vector<Form> Forms() {
    return {
        {"server", "ZymQueryNetServer", "ZYMSERVER",
         [](JNIEnv* e, jlong h, jlong f, jobject o) {
             return Java_com_mavu_ZyJavaApi_ZymQueryNetServer__JJLcom_mavu_ZyJavaApi_00024ZYMSERVER_2(
                 e, nullptr, h, f, o);
         },
         false, 0x80000, 548},
        {"cluster map", "ZymQueryNetServer", "ZYMCLUSTERMAP",
         [](JNIEnv* e, jlong h, jlong f, jobject o) {
             return Java_com_mavu_ZyJavaApi_ZymQueryNetServer__JJLcom_mavu_ZyJavaApi_00024ZYMCLUSTERMAP_2(
                 e, nullptr, h, f, o);
         },
         true, 0, 212},
        {"cluster list", "ZymQueryNetCluster", "ZYMCLUSTERLIST",
         [](JNIEnv* e, jlong h, jlong f, jobject o) {
             return Java_com_mavu_ZyJavaApi_ZymQueryNetCluster__JJILcom_mavu_ZyJavaApi_00024ZYMCLUSTERLIST_2(
                 e, nullptr, h, f, -1, o);
         },
         false, 0x80000, 236},
        {"user map", "ZymQueryNetCluster", "ZYMUSERMAPLIST",
         [](JNIEnv* e, jlong h, jlong f, jobject o) {
             return Java_com_mavu_ZyJavaApi_ZymQueryNetCluster__JJILcom_mavu_ZyJavaApi_00024ZYMUSERMAPLIST_2(
                 e, nullptr, h, f, -1, o);
         },
         true, 0, 220},
    };
}

// Each form runs with and without bit 0x10, and one of the two is refused with code 4 before the
// runtime is reached. The accepted one shows how the arguments arrive, with the handle 0x100000002
// cut to its low 32 bits, 2.
TEST_F(NetNativesTest, MapFlagIsRefusedOrRequired) {
    for (const Form& form : Forms()) {
        for (int64_t flags : {int64_t{0x01}, int64_t{0x11}}) {
            SCOPED_TRACE(std::string(form.name) + (flags & 0x10 ? " with 0x10" : " without 0x10"));
            LocalFrame frame(env);
            fake.Reset();
            fake.SetDefault(form.op, FakeResponse{}.Result(8));
            jint r = form.call(env, 0x100000002LL, flags, NewRecord(env, form.record_class));
            // Server with 0x11: the bit is set and map_form is false, so the call is refused. User
            // map with 0x11: both are true, so it goes through.
            const bool refused = ((flags & 0x10) != 0) != form.map_form;
            if (refused) {
                EXPECT_EQ(r, 0);
                ExpectRefused(4);
                continue;
            }
            zyrt::FakeCall call = OnlyCall(form.op);
            EXPECT_EQ(call.Value(0), 2u);
            EXPECT_EQ(call.Value(1), static_cast<uint32_t>(flags) | form.forced);
            // ZymQueryNetCluster takes an index at position 2, which moves the buffer to 3 and its
            // size to 4; ZymQueryNetServer has them at 2 and 3.
            const size_t out = std::string(form.op) == "ZymQueryNetCluster" ? 3 : 2;
            if (out == 3) {
                EXPECT_EQ(call.Value(2), 0xFFFFFFFFu) << "index";
            }
            // The buffer has to be cleared before the call, so that bytes the runtime leaves alone
            // read as zero and not as leftover memory.
            EXPECT_EQ(call.Bytes(out), zyrt::Bytes(form.size, 0)) << "zero-filled";
            EXPECT_EQ(call.Value(out + 1), form.size);
        }
    }
}

// A result up to the buffer size is returned as it is; above it the native returns 0 and sets code
// 5. For the server form 548 passes, while 549 and 848 do not.
TEST_F(NetNativesTest, ResultsAboveTheBufferAreRefusedWith5) {
    for (const Form& form : Forms()) {
        if (std::string(form.name) == "cluster map") {
            continue;  // returns 0 in every case, see below
        }
        // The form's own flag rule must be met first, or code 4 would come before the size check.
        const int64_t flags = form.map_form ? 0x10 : 0;
        struct Case {
            uint64_t runtime_result;
            jint expected;
            uint32_t error;
        } cases[] = {
            {form.size, static_cast<jint>(form.size),
             std::string(form.name) == "cluster list" ? 9u : 0u},
            {form.size + 1u, 0, 5},
            {300 + form.size, 0, 5},
            {0xFFFFFFFF, 0, 5},
            {0, 0, 0},
        };
        // 0xFFFFFFFF is the case that needs an unsigned comparison: read as signed it is -1 and
        // would pass as smaller than the buffer. A result of 0 leaves the last error at 0, while
        // the cluster list leaves 9 even when its full 236 bytes are accepted.
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(form.name) + " " + std::to_string(c.runtime_result));
            LocalFrame frame(env);
            fake.Reset();
            fake.Script(form.op, FakeResponse{}.Result(c.runtime_result));
            EXPECT_EQ(form.call(env, 1, flags, NewRecord(env, form.record_class)), c.expected);
            EXPECT_EQ(fake.LastErrorValue(), c.error);
        }
    }
}

TEST_F(NetNativesTest, ServerRecordIsConvertedWithItsTexts) {
    ZYMSERVER head{};
    head.ulCtrl = 0xFFFFFFFF;
    // Both text fields hold byte offsets from the start of the record, not pointers, so they must
    // agree with the PutText calls below.
    head.pszName = 100;
    head.pszDescription = 200;
    head.zybia.aus[0] = 192;
    head.zybia.aus[7] = 0xFFFF;
    head.idUpdate = 7;
    head.cAvailCluster = 3;
    head.cUsedCluster = 0x8000;
    zyrt::Bytes bytes(548, 0);
    std::memcpy(bytes.data(), &head, sizeof head);
    PutText(bytes, 100, "licence-server");
    PutText(bytes, 200, "main office");
    jobject server = NewRecord(env, "ZYMSERVER");
    // The buffer starts with text of its own to show that the native appends to an existing
    // StringBuffer and neither clears nor replaces it.
    jobject name = NewStringBuffer(env, "n:");
    SetObject(env, server, "pszName", kStringBufferSig, name);
    fake.Script("ZymQueryNetServer", FakeResponse{}.Result(548).Write(2, bytes));
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZymQueryNetServer__JJLcom_mavu_ZyJavaApi_00024ZYMSERVER_2(
                  env, nullptr, 1, 0x01, server),
              548);
    EXPECT_EQ(OnlyCall("ZymQueryNetServer").Value(1), 0x80001u);
    EXPECT_EQ(GetLong(env, server, "ulCtrl"), 4294967295LL);
    EXPECT_EQ(GetLong(env, server, "idUpdate"), 7);
    EXPECT_EQ(GetShort(env, server, "cAvailCluster"), 3);
    EXPECT_EQ(GetShort(env, server, "cUsedCluster"), INT16_MIN);
    EXPECT_EQ(StringBufferText(env, name), "n:licence-server");
    EXPECT_EQ(StringBufferText(env, GetObject(env, server, "pszDescription", kStringBufferSig)),
              "main office");
    jobject address = GetObject(env, server, "zybia", ("L" + ApiClass("ZYBIPADDR") + ";").c_str());
    auto aus = ShortsOf(env, static_cast<jshortArray>(GetObject(env, address, "aus", "[S")));
    EXPECT_EQ(aus, (std::vector<int16_t>{192, 0, 0, 0, 0, 0, 0, -1}));
}

// The return value is 0 for the results 12, 0 and 5000 alike. Although 5000 is far above the
// 212-byte buffer, the map is still copied and the last error stays 0, so the size rule of the
// other forms does not hold here.
TEST_F(NetNativesTest, ClusterMapReturns0AndCopiesOnlyOnSuccess) {
    ZYMCLUSTERMAP written{};
    written.ulCtrl = 1;
    written.idUpdate = 0xFFFFFFFF;
    for (int i = 0; i < 8; ++i) {
        // Eight distinct values are set, 0xF0 to 0xF7, so the four that must not reach the Java
        // array are nonzero and a longer copy would show.
        written.abMap[i] = static_cast<uint8_t>(0xF0 + i);
    }
    for (uint64_t result : {uint64_t{12}, uint64_t{0}, uint64_t{5000}}) {
        SCOPED_TRACE(result);
        LocalFrame frame(env);
        fake.Reset();
        jobject map = NewRecord(env, "ZYMCLUSTERMAP");
        // The fake writes the record for result 0 as well. The Java object must then stay at zero,
        // which shows that the native looks at the result before it converts.
        fake.Script("ZymQueryNetServer", FakeResponse{}.Result(result).WriteRecord(2, written));
        EXPECT_EQ(
            Java_com_mavu_ZyJavaApi_ZymQueryNetServer__JJLcom_mavu_ZyJavaApi_00024ZYMCLUSTERMAP_2(
                env, nullptr, 1, 0x10, map),
            0);
        EXPECT_EQ(fake.LastErrorValue(), 0u);
        auto bytes = BytesOf(env, static_cast<jbyteArray>(GetObject(env, map, "abMap", "[B")));
        ASSERT_EQ(bytes.size(), 204u);
        std::vector<uint8_t> expected(204, 0);
        if (result != 0) {
            expected[0] = 0xF0;
            expected[1] = 0xF1;
            expected[2] = 0xF2;
            expected[3] = 0xF3;  // only the first 4 bytes of the map
        }
        EXPECT_EQ(bytes, expected);
        EXPECT_EQ(GetLong(env, map, "idUpdate"), result ? 4294967295LL : 0);
    }
}

// The reply is a 12-byte head, then 24-byte cluster records, then the texts. cEntry decides how
// many Java elements are filled: an existing object is written in place, a null slot gets a new
// one, and slots past the count stay as they were.
TEST_F(NetNativesTest, ClusterListFillsTheElementsAndLeavesError9) {
    zyrt::Bytes bytes(236, 0);
    ZYMCLUSTERLIST head{};
    head.ulCtrl = 2;
    head.idUpdate = 3;
    head.cEntry = 2;
    head.cSubsequent = 5;
    std::memcpy(bytes.data(), &head, 12);
    for (int i = 0; i < 2; ++i) {
        ZYMCLUSTER cluster{};
        cluster.ulCtrl = 0x10u + static_cast<uint32_t>(i);
        // Name offsets count from the start of each record: both texts follow record 1.
        cluster.szName = i == 0 ? 48 : 34;
        cluster.ulFirmCode = 10;
        cluster.ulUserCode = 0xFFFFFFFF;
        cluster.idCluster = static_cast<uint16_t>(0x8001 + i);
        cluster.cMaxUser = 50;
        std::memcpy(bytes.data() + 12 + 24 * i, &cluster, sizeof cluster);
    }
    PutText(bytes, 12 + 48, "first");
    PutText(bytes, 12 + 48 + 10, "second");

    jobject list = NewRecord(env, "ZYMCLUSTERLIST");
    auto array = static_cast<jobjectArray>(
        GetObject(env, list, "azymclu", ("[L" + ApiClass("ZYMCLUSTER") + ";").c_str()));
    ASSERT_NE(array, nullptr);
    jobject kept = NewRecord(env, "ZYMCLUSTER");
    env->SetObjectArrayElement(array, 0, kept);
    fake.Script("ZymQueryNetCluster", FakeResponse{}.Result(100).Write(3, bytes));
    EXPECT_EQ(
        Java_com_mavu_ZyJavaApi_ZymQueryNetCluster__JJILcom_mavu_ZyJavaApi_00024ZYMCLUSTERLIST_2(
            env, nullptr, 1, 0, 4, list),
        100);
    // Code 9 comes with a filled list and a result of 100, so a nonzero last error does not mean
    // failure for this form.
    EXPECT_EQ(fake.LastErrorValue(), 9u);
    zyrt::FakeCall call = OnlyCall("ZymQueryNetCluster");
    EXPECT_EQ(call.Value(1), 0x80000u);
    EXPECT_EQ(call.Value(2), 4u);
    EXPECT_EQ(GetShort(env, list, "cEntry"), 2);
    EXPECT_EQ(GetShort(env, list, "cSubsequent"), 5);
    jobject first = env->GetObjectArrayElement(array, 0);
    EXPECT_TRUE(env->IsSameObject(first, kept)) << "the existing element is written";
    EXPECT_EQ(GetLong(env, first, "ulUserCode"), 4294967295LL);
    EXPECT_EQ(StringBufferText(env, GetObject(env, first, "szName", kStringBufferSig)), "first");
    jobject made = env->GetObjectArrayElement(array, 1);
    ASSERT_NE(made, nullptr) << "a null element is replaced";
    EXPECT_EQ(GetLong(env, made, "ulCtrl"), 0x11);
    EXPECT_EQ(StringBufferText(env, GetObject(env, made, "szName", kStringBufferSig)), "second");
    EXPECT_EQ(env->GetObjectArrayElement(array, 2), nullptr) << "beyond cEntry";
}

TEST_F(NetNativesTest, ClusterListOf300IsRefusedUntouched) {
    jobject list = NewRecord(env, "ZYMCLUSTERLIST");
    // Filled with 0xFF so that a conversion done before the size check would show as 4294967295 in
    // ulCtrl and -1 in cEntry.
    zyrt::Bytes bytes(236, 0xFF);
    fake.Script("ZymQueryNetCluster", FakeResponse{}.Result(300).Write(3, bytes));
    EXPECT_EQ(
        Java_com_mavu_ZyJavaApi_ZymQueryNetCluster__JJILcom_mavu_ZyJavaApi_00024ZYMCLUSTERLIST_2(
            env, nullptr, 1, 0, 0, list),
        0);
    EXPECT_EQ(fake.LastErrorValue(), 5u);
    EXPECT_EQ(GetLong(env, list, "ulCtrl"), 0);
    EXPECT_EQ(GetShort(env, list, "cEntry"), 0);
}

// The user map is not converted: the object may be null and is never written.
TEST_F(NetNativesTest, UserMapReturnsTheSizeOnly) {
    fake.Script("ZymQueryNetCluster", FakeResponse{}.Result(220));
    EXPECT_EQ(
        Java_com_mavu_ZyJavaApi_ZymQueryNetCluster__JJILcom_mavu_ZyJavaApi_00024ZYMUSERMAPLIST_2(
            env, nullptr, 1, 0x10, 2, nullptr),
        220);
    EXPECT_EQ(OnlyCall("ZymQueryNetCluster").Value(1), 0x10u) << "flags unchanged";
    EXPECT_EQ(fake.LastErrorValue(), 0u);
}

// Unlike the forms in the table, this query returns 0 even when the record was filled. The last
// error tells the cases apart: 9 after a conversion, 5 for a result above 284 bytes, 0 for a
// result of 0.
TEST_F(NetNativesTest, UserQueryChecksNoFlagCopiesTheHeadAndReturns0) {
    ZYMUSERLIST written{};
    written.ulCtrl = 0xFFFFFFFF;
    written.idUpdate = 4;
    written.usVersion = 0x8000;
    written.cUser = 2;
    struct Case {
        uint64_t runtime_result;
        uint32_t error;
        bool converted;
    } cases[] = {{284, 9, true}, {40, 9, true}, {285, 5, false}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtime_result);
        LocalFrame frame(env);
        fake.Reset();
        jobject list = NewRecord(env, "ZYMUSERLIST");
        fake.Script("ZymQueryNetUser",
                    FakeResponse{}.Result(c.runtime_result).WriteRecord(4, written));
        EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZymQueryNetUser(env, nullptr, 0x100000001LL, 0x10,
                                                          0x200000003LL, -1, list),
                  0);
        EXPECT_EQ(fake.LastErrorValue(), c.error);
        zyrt::FakeCall call = OnlyCall("ZymQueryNetUser");
        EXPECT_EQ(call.Value(0), 1u);
        EXPECT_EQ(call.Value(1), 0x10u) << "no flag check, nothing forced";
        EXPECT_EQ(call.Value(2), 3u);
        EXPECT_EQ(call.Value(3), 0xFFFFFFFFu);
        EXPECT_EQ(call.Bytes(4), zyrt::Bytes(284, 0));
        EXPECT_EQ(call.Value(5), 284u);
        EXPECT_EQ(GetLong(env, list, "ulCtrl"), c.converted ? 4294967295LL : 0);
        EXPECT_EQ(GetLong(env, list, "idUpdate"), c.converted ? 4 : 0);
        EXPECT_EQ(GetShort(env, list, "usVersion"), c.converted ? INT16_MIN : 0);
        EXPECT_EQ(GetShort(env, list, "cUser"), c.converted ? 2 : 0);
    }
}

// Each call carries flags its native accepts, 0x10 for the cluster map and 0 for the rest, so code
// 4 comes from the null record and not from the flag check, which uses the same code. The user map
// is left out because it takes null.
TEST_F(NetNativesTest, NullRecordsAreRefused) {
    struct Case {
        const char* name;
        std::function<jint(JNIEnv*)> call;
    } cases[] = {
        {"server",
         [](JNIEnv* e) {
             return Java_com_mavu_ZyJavaApi_ZymQueryNetServer__JJLcom_mavu_ZyJavaApi_00024ZYMSERVER_2(
                 e, nullptr, 1, 0, nullptr);
         }},
        {"cluster list",
         [](JNIEnv* e) {
             return Java_com_mavu_ZyJavaApi_ZymQueryNetCluster__JJILcom_mavu_ZyJavaApi_00024ZYMCLUSTERLIST_2(
                 e, nullptr, 1, 0, 0, nullptr);
         }},
        {"cluster map",
         [](JNIEnv* e) {
             return Java_com_mavu_ZyJavaApi_ZymQueryNetServer__JJLcom_mavu_ZyJavaApi_00024ZYMCLUSTERMAP_2(
                 e, nullptr, 1, 0x10, nullptr);
         }},
        {"users",
         [](JNIEnv* e) {
             return Java_com_mavu_ZyJavaApi_ZymQueryNetUser(e, nullptr, 1, 0, 0, 0, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.Reset();
        EXPECT_EQ(c.call(env), 0);
        ExpectRefused(4);
    }
}

}  // namespace
}  // namespace jnitest
