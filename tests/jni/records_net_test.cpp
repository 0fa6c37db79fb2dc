// Conversions of the network records: texts at offsets inside the result buffer, the cluster
// list's elements, the 4 bytes of the cluster map, the user list's header.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge/records.h"
#include "tests/jni/java_objects.h"
#include "tests/jni/jvm.h"

namespace jnitest {
namespace {

// Strings of the form "L...;" and "[L...;" are JNI field descriptors, used to read and write
// fields. kClusterClass is the bare form that FindClass takes, without the L and the semicolon, so
// the two forms cannot be swapped.
constexpr const char* kSb = "Ljava/lang/StringBuffer;";
constexpr const char* kClusterArray = "[Lcom/mavu/ZyJavaApi$ZYMCLUSTER;";
constexpr const char* kClusterClass = "com/mavu/ZyJavaApi$ZYMCLUSTER";

using RecordsNetTest = JniTest;

// Places raw bytes in a result buffer the way the runtime would lay them out. It returns void
// because the ASSERT macros need that. A failed bound leaves only this helper before anything is
// copied, and the calling test runs on with its failure recorded.
template <typename Buffer>
void Put(Buffer& buffer, std::size_t offset, const void* data, std::size_t n) {
    ASSERT_LE(offset + n, Buffer::kSize);
    std::memcpy(buffer.bytes + offset, data, n);
}

TEST_F(RecordsNetTest, ServerOut) {
    ZymServerBuffer buffer;
    ZYMSERVER record{};
    record.ulCtrl = 0xFFFFFFFF;
    record.pszName = 100;
    record.pszDescription = 600;  // beyond the 548-byte buffer: empty
    // Gives 0xFFF8 to 0xFFFF, which are -8 to -1 as signed Java shorts, so the bit pattern must
    // survive the change of sign.
    for (uint16_t i = 0; i < 8; ++i) {
        record.zybia.aus[i] = static_cast<uint16_t>(0xFFF8 + i);
    }
    record.idUpdate = 42;
    record.cAvailCluster = 3;
    // A 16-bit count lands in a Java short, so 0xFFFF is expected as -1. The 32-bit ulCtrl lands
    // in a long and must stay 4294967295.
    record.cUsedCluster = 0xFFFF;
    Put(buffer, 0, &record, sizeof record);
    // 15 bytes are the 14 characters and the terminating zero. The position must equal pszName,
    // which counts from the start of the buffer.
    Put(buffer, 100, "licence-server", 15);
    jobject server = New(env, "com/mavu/ZyJavaApi$ZYMSERVER");
    // The prefixes show that a text is appended to what the StringBuffer holds. For the
    // description, "d:" unchanged means that nothing was added.
    jobject name = NewStringBuffer(env, "n:");
    jobject description = NewStringBuffer(env, "d:");
    SetObject(env, server, "pszName", kSb, name);
    SetObject(env, server, "pszDescription", kSb, description);
    // Fetched before the conversion, so the shorts read through this reference later show that the
    // existing address object was filled in place.
    jobject address = GetObject(env, server, "zybia", "Lcom/mavu/ZyJavaApi$ZYBIPADDR;");
    ASSERT_TRUE(ToJava(env, buffer, server));
    EXPECT_EQ(GetLong(env, server, "ulCtrl"), 0xFFFFFFFFLL);
    EXPECT_EQ(GetLong(env, server, "idUpdate"), 42);
    EXPECT_EQ(GetShort(env, server, "cAvailCluster"), 3);
    EXPECT_EQ(GetShort(env, server, "cUsedCluster"), -1);
    EXPECT_EQ(StringBufferText(env, name), "n:licence-server");
    EXPECT_EQ(StringBufferText(env, description), "d:");
    auto aus = static_cast<jshortArray>(GetObject(env, address, "aus", "[S"));
    EXPECT_EQ(ShortsOf(env, aus), (std::vector<int16_t>{-8, -7, -6, -5, -4, -3, -2, -1}));

    // A null address object and null StringBuffers are skipped.
    SetObject(env, server, "zybia", "Lcom/mavu/ZyJavaApi$ZYBIPADDR;", nullptr);
    SetObject(env, server, "pszName", kSb, nullptr);
    EXPECT_TRUE(ToJava(env, buffer, server));
}

// The length of the Java array bounds the copy: of eight values only the first three go into an
// array of three, and the call still succeeds. A null array is skipped, also with success.
TEST_F(RecordsNetTest, IpAddressIntoShorterArray) {
    jobject address = New(env, "com/mavu/ZyJavaApi$ZYBIPADDR");
    jshortArray shorter = env->NewShortArray(3);
    SetObject(env, address, "aus", "[S", shorter);
    ZYBIPADDR record{{1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_TRUE(ToJava(env, record, address));
    EXPECT_EQ(ShortsOf(env, shorter), (std::vector<int16_t>{1, 2, 3}));
    SetObject(env, address, "aus", "[S", nullptr);
    EXPECT_TRUE(ToJava(env, record, address));
}

TEST_F(RecordsNetTest, ClusterMapCopiesFourBytes) {
    ZymClusterMapBuffer buffer;
    ZYMCLUSTERMAP record{};
    record.ulCtrl = 1;
    record.idUpdate = 0xFFFFFFFF;
    for (size_t i = 0; i < sizeof record.abMap; ++i) {
        record.abMap[i] = static_cast<uint8_t>(i + 1);
    }
    Put(buffer, 0, &record, sizeof record);
    // One array is longer than the four bytes copied and one is shorter. With 204, bytes 0 to 3
    // become 1 to 4 and the rest keep the 0xAA fill; with 2, only 1 and 2 are stored.
    for (int length : {204, 2}) {
        jobject map = New(env, "com/mavu/ZyJavaApi$ZYMCLUSTERMAP");
        jbyteArray bytes = NewBytes(env, static_cast<size_t>(length), 0xAA);
        SetObject(env, map, "abMap", "[B", bytes);
        ASSERT_TRUE(ToJava(env, buffer, map));
        EXPECT_EQ(GetLong(env, map, "idUpdate"), 0xFFFFFFFFLL);
        std::vector<uint8_t> after = BytesOf(env, bytes);
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i], i < 4 ? i + 1 : 0xAA) << length << " " << i;
        }
    }
}

// The number of elements filled is the smallest of cEntry, the array's length and nine. A null
// array counts as nine, because a new one of that length is made: 20 entries into 12 places fill
// 9, and 2 entries into 1 place fill 1.
TEST_F(RecordsNetTest, ClusterListElementRule) {
    struct Case {
        const char* name;
        int length;  // -1: null array
        int null_element;
        uint16_t c_entry;
        int filled;
    } cases[] = {
        {"two of nine", 9, -1, 2, 2},   {"null element", 9, 1, 2, 2},
        {"null array", -1, -1, 2, 2},   {"more than nine", 12, -1, 20, 9},
        {"shorter array", 1, -1, 2, 1}, {"none", 9, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFrame frame(env);
        ZymClusterListBuffer buffer;
        ZYMCLUSTERLIST head{};
        head.ulCtrl = 7;
        head.idUpdate = 8;
        head.cEntry = c.c_entry;
        head.cSubsequent = 0xFFFF;
        // Only the header is written here, 4 + 4 + 2 + 2 bytes. The nine elements of 24 bytes
        // follow from offset 12 and end at 228, where the texts begin.
        Put(buffer, 0, &head, 12);
        for (uint32_t i = 0; i < 9; ++i) {
            ZYMCLUSTER cluster{};
            cluster.ulCtrl = i;
            cluster.ulFirmCode = 0xFFFFFF00u + i;
            cluster.ulUserCode = 100 + i;
            cluster.idCluster = static_cast<uint16_t>(0xFFF0 + i);
            cluster.cMaxUser = 5;
            cluster.cFreeUser = 4;
            cluster.cFreeUserZyNet = 3;
            // The name lies in the last bytes of the buffer; the offset counts from the record.
            const std::size_t record_offset = 12 + 24 * i;
            const std::size_t text_offset = 228 + (i % 2) * 4;  // "C0", "C1": 3 bytes each
            // For i = 1 the record starts at 36 and its text at 232, so szName is 196. For i = 8
            // they are 204 and 228, which gives 24.
            cluster.szName = static_cast<uint32_t>(text_offset - record_offset);
            Put(buffer, record_offset, &cluster, sizeof cluster);
        }
        Put(buffer, 228, "C0\0\0C1\0", 7);

        jobject list = New(env, "com/mavu/ZyJavaApi$ZYMCLUSTERLIST");
        jobjectArray array = nullptr;
        if (c.length >= 0) {
            array = env->NewObjectArray(c.length, env->FindClass(kClusterClass), nullptr);
            for (jsize i = 0; i < c.length; ++i) {
                // A null_element of -1 matches no index, so the array is then filled completely.
                if (i != c.null_element) {
                    jobject e = New(env, kClusterClass);
                    // The marker tells a StringBuffer that was already there from one the
                    // conversion had to create.
                    SetObject(env, e, "szName", kSb, NewStringBuffer(env, "old:"));
                    env->SetObjectArrayElement(array, i, e);
                }
            }
        }
        SetObject(env, list, "azymclu", kClusterArray, array);
        ASSERT_TRUE(InNativeFrame(env, [&] { return ToJava(env, buffer, list); }));
        EXPECT_EQ(GetLong(env, list, "ulCtrl"), 7);
        EXPECT_EQ(GetLong(env, list, "idUpdate"), 8);
        EXPECT_EQ(GetShort(env, list, "cEntry"), static_cast<int16_t>(c.c_entry));
        EXPECT_EQ(GetShort(env, list, "cSubsequent"), -1);
        auto after = static_cast<jobjectArray>(GetObject(env, list, "azymclu", kClusterArray));
        if (c.c_entry == 0 && c.length < 0) {
            continue;
        }
        ASSERT_NE(after, nullptr);
        // An array supplied by the caller must stay the same object, whatever its length. Only a
        // null field receives a new array.
        if (array != nullptr) {
            EXPECT_TRUE(env->IsSameObject(after, array));
        } else {
            EXPECT_EQ(env->GetArrayLength(after), 9);
        }
        for (jsize i = 0; i < env->GetArrayLength(after); ++i) {
            jobject e = env->GetObjectArrayElement(after, i);
            // Elements past the filled ones may be null or untouched. Every source record has a
            // nonzero firm code, so a 0 here shows that nothing was written.
            if (i >= c.filled) {
                if (e != nullptr) {
                    EXPECT_EQ(GetLong(env, e, "ulFirmCode"), 0) << "element " << i << " touched";
                }
                continue;
            }
            ASSERT_NE(e, nullptr) << i;
            EXPECT_EQ(GetLong(env, e, "ulCtrl"), i);
            EXPECT_EQ(GetLong(env, e, "ulFirmCode"), 0xFFFFFF00LL + i) << "zero-extended";
            EXPECT_EQ(GetLong(env, e, "ulUserCode"), 100 + i);
            EXPECT_EQ(GetShort(env, e, "idCluster"), static_cast<int16_t>(0xFFF0 + i));
            EXPECT_EQ(GetShort(env, e, "cMaxUser"), 5);
            EXPECT_EQ(GetShort(env, e, "cFreeUser"), 4);
            EXPECT_EQ(GetShort(env, e, "cFreeUserZyNet"), 3);
            // An element that was null, or belongs to a new array, has no "old:" text to append
            // to, so its name stands alone.
            const bool was_there = array != nullptr && i != c.null_element;
            EXPECT_EQ(StringBufferText(env, GetObject(env, e, "szName", kSb)),
                      std::string(was_there ? "old:" : "") + (i % 2 ? "C1" : "C0"));
        }
    }
}

TEST_F(RecordsNetTest, ClusterNameOffsetOutsideTheBufferGivesEmptyText) {
    ZymClusterListBuffer buffer;
    ZYMCLUSTERLIST head{};
    head.cEntry = 1;
    // Read as unsigned, this offset points far past the end. Read as signed it is -16, which from
    // the record at 12 gives -4, before the start. Neither lies in the buffer.
    head.azymclu[0].szName = 0xFFFFFFF0;
    head.azymclu[0].ulFirmCode = 9;
    Put(buffer, 0, &head, sizeof head);
    jobject list = New(env, "com/mavu/ZyJavaApi$ZYMCLUSTERLIST");
    ASSERT_TRUE(ToJava(env, buffer, list));
    auto after = static_cast<jobjectArray>(GetObject(env, list, "azymclu", kClusterArray));
    jobject e = env->GetObjectArrayElement(after, 0);
    // A bad name offset costs only the text: the element is still created, its numbers are
    // converted and its StringBuffer exists but is empty.
    EXPECT_EQ(GetLong(env, e, "ulFirmCode"), 9);
    EXPECT_EQ(StringBufferText(env, GetObject(env, e, "szName", kSb)), "");
}

TEST_F(RecordsNetTest, UserListWritesTheHeaderOnly) {
    ZymUserListBuffer buffer;
    ZYMUSERLIST head{};
    head.ulCtrl = 0xFFFFFFFF;
    head.idUpdate = 2;
    head.usVersion = 3;
    head.cUser = 0xFFFF;
    Put(buffer, 0, &head, 12);
    jobject list = New(env, "com/mavu/ZyJavaApi$ZYMUSERLIST");
    ASSERT_TRUE(ToJava(env, buffer, list));
    EXPECT_EQ(GetLong(env, list, "ulCtrl"), 0xFFFFFFFFLL);
    EXPECT_EQ(GetLong(env, list, "idUpdate"), 2);
    EXPECT_EQ(GetShort(env, list, "usVersion"), 3);
    EXPECT_EQ(GetShort(env, list, "cUser"), -1);
    // The array field stays null although cUser holds the largest 16-bit count, so the count must
    // not lead to an array being made.
    EXPECT_EQ(GetObject(env, list, "azymusr", "[Lcom/mavu/ZyJavaApi$ZYMUSER;"), nullptr);
}

}  // namespace
}  // namespace jnitest
