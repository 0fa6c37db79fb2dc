// Conversions of the box records: array rules, byte counts, sign and zero extension, texts
// read only inside their result buffers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge/records.h"
#include "tests/jni/java_objects.h"
#include "tests/jni/jvm.h"

namespace jnitest {
namespace {

// The two array constants are JNI field descriptors, with a leading "[L" and a closing semicolon,
// and go to GetObject and SetObject. The two class constants are the plain slash-separated names
// that FindClass and New take. The two forms cannot be swapped.
constexpr const char* kEntryArray = "[Lcom/mavu/ZyJavaApi$ZYBBOXENTRY;";
constexpr const char* kSerialArray = "[Lcom/mavu/ZyJavaApi$ZYBSERIAL;";
constexpr const char* kSerialClass = "com/mavu/ZyJavaApi$ZYBSERIAL";
constexpr const char* kEntryClass = "com/mavu/ZyJavaApi$ZYBBOXENTRY";

// The tests follow one pattern: build a Java object, set fields by name, convert with ToC or
// ToJava, then read the other side back. Values with the top bit set are used on purpose, because
// they show whether a conversion widened with zeros or with the sign.
class RecordsBoxTest : public JniTest {
  protected:
    // All n elements start as null, since null is the initial element. A test that needs objects
    // in the array has to store them itself, and the slots it leaves alone serve as its null
    // elements.
    jobjectArray NewArray(const char* element_class, jsize n) {
        jclass cls = env->FindClass(element_class);
        return env->NewObjectArray(n, cls, nullptr);
    }
};

TEST_F(RecordsBoxTest, SerialRoundTripWithZeroExtension) {
    jobject serial = New(env, kSerialClass);
    SetLong(env, serial, "ulSerial", 0x1FFFFFFFFLL);  // only the low 32 bits go in
    // Java has no unsigned short, so -1 stands for the 16-bit pattern 0xFFFF, which the unsigned C
    // field must show as 65535.
    SetShort(env, serial, "usMask", -1);
    SetShort(env, serial, "usReserved", 0x1234);
    ZYBSERIAL c{};
    ASSERT_TRUE(ToC(env, serial, c));
    EXPECT_EQ(c.ulSerial, 0xFFFFFFFFu);
    EXPECT_EQ(c.usMask, 0xFFFFu);
    EXPECT_EQ(c.usReserved, 0x1234u);

    // A fresh object is written, so the values read below can only come from ToJava and not from
    // the input set above.
    jobject out = New(env, kSerialClass);
    ASSERT_TRUE(ToJava(env, c, out));
    // 4294967295 is 0xFFFFFFFF widened with zeros. Widening with the sign would give -1 here,
    // while the short fields have no wider type to go to and keep their bits.
    EXPECT_EQ(GetLong(env, out, "ulSerial"), 4294967295LL);
    EXPECT_EQ(GetShort(env, out, "usMask"), -1);  // the 16-bit pattern
    EXPECT_EQ(GetShort(env, out, "usReserved"), 0x1234);
}

TEST_F(RecordsBoxTest, NullObjectsAreNeitherReadNorWritten) {
    // The record starts with nonzero values, so a conversion that cleared its target before
    // refusing the null object would show up as ulSerial 0 instead of 7.
    ZYBSERIAL serial{7, 8, 9};
    EXPECT_FALSE(ToC(env, nullptr, serial));
    EXPECT_EQ(serial.ulSerial, 7u);
    EXPECT_FALSE(ToJava(env, serial, nullptr));
    ZYBBOXDATA data{};
    EXPECT_FALSE(ToJava(env, data, nullptr));
    ZYBEXTMEM page{};
    EXPECT_FALSE(ToC(env, nullptr, page));
    ZYBPROGRAM program{};
    EXPECT_FALSE(ToC(env, nullptr, program));
    // A null object is reported by the false return value alone. No Java exception may be left
    // pending by any of the four calls.
    EXPECT_FALSE(env->ExceptionCheck());
}

// The array rule of ZYBBOXDATA.
TEST_F(RecordsBoxTest, BoxDataArrayRule) {
    struct Case {
        const char* name;
        int length;        // -1: null array
        int null_element;  // index of an element left null, or -1
        uint16_t c_entry;
        // True when the array already in the Java object must still be there afterwards. False
        // means that it is replaced by a new one of ten elements, as for the row with length 5,
        // which is replaced although its two entries would have fitted.
        bool keeps_array;
    } cases[] = {
        {"null array, 3 entries", -1, -1, 3, false},
        {"12 elements, element 1 null, 2 entries", 12, 1, 2, true},
        {"10 elements, 10 entries", 10, -1, 10, true},
        {"5 elements (too short)", 5, -1, 2, false},
        {"cEntry beyond 10", 10, -1, 200, true},
        {"no entries", 10, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFrame frame(env);
        ZYBBOXDATA data{};
        // With the top bit set, the Java long must become 0x80000001. Sign extension would turn it
        // into a negative number.
        data.flCtrl = 0x80000001;
        data.usVersion = 0xFFFF;
        data.cEntry = c.c_entry;
        // All ten records are filled whatever cEntry says, so an entry copied past the count is
        // visible. With two entries, a wrong write to element 2 would leave 42 in ulData2 instead
        // of the marker 777.
        for (uint32_t i = 0; i < 10; ++i) {
            data.azybbxe[i] = {0x100u + i, 10 + i, 20 + i, 0xFFFFFFF0u + i, 40 + i};
        }
        jobject jdata = New(env, "com/mavu/ZyJavaApi$ZYBBOXDATA");
        jobjectArray before = nullptr;
        std::vector<jobject> old_elements;
        if (c.length >= 0) {
            before = NewArray(kEntryClass, c.length);
            for (jsize i = 0; i < c.length; ++i) {
                // A null_element of -1 matches no index, so such a row gets an object in every
                // slot.
                jobject e = i == c.null_element ? nullptr : New(env, kEntryClass);
                if (e != nullptr) {
                    SetLong(env, e, "ulData2", 777);  // to see which elements are written
                }
                env->SetObjectArrayElement(before, i, e);
                // Null elements are pushed too, which keeps index i of the vector equal to index i
                // of the Java array for the identity check below.
                old_elements.push_back(e);
            }
        }
        // The field is set even when the array is null, so that row does not depend on what a new
        // object holds in it.
        SetObject(env, jdata, "azybbxe", kEntryArray, before);

        ASSERT_TRUE(InNativeFrame(env, [&] { return ToJava(env, data, jdata); }));
        EXPECT_EQ(GetLong(env, jdata, "flCtrl"), 0x80000001LL);
        EXPECT_EQ(GetShort(env, jdata, "usVersion"), -1);
        // The count is passed on uncapped: the row with 200 entries reports 200 in Java although
        // only ten elements are filled.
        EXPECT_EQ(static_cast<uint16_t>(GetShort(env, jdata, "cEntry")), c.c_entry);

        auto after = static_cast<jobjectArray>(GetObject(env, jdata, "azybbxe", kEntryArray));
        ASSERT_NE(after, nullptr);
        // JNI handles to one object may differ in value, so identity has to be asked of the JVM.
        // In the null-array row, before is null and after is not, which gives false as expected.
        EXPECT_EQ(env->IsSameObject(after, before) == JNI_TRUE, c.keeps_array);
        const jsize length = env->GetArrayLength(after);
        EXPECT_EQ(length, c.keeps_array ? c.length : 10);
        // The number of elements that must carry data: 3 for three entries, but 10 for a count of
        // 200. The template argument is needed because the count and the limit have different
        // types.
        const jsize filled = std::min<jsize>(c.c_entry, 10);
        for (jsize i = 0; i < length; ++i) {
            jobject e = env->GetObjectArrayElement(after, i);
            if (i < filled) {
                ASSERT_NE(e, nullptr) << i;
                EXPECT_EQ(GetLong(env, e, "flCtrl"), 0x100 + i);
                EXPECT_EQ(GetLong(env, e, "ulData1"), 0xFFFFFFF0LL + i) << "zero-extended";
                EXPECT_EQ(GetLong(env, e, "ulData2"), 40 + i);
                // Objects already in a kept array are filled in place, not replaced. The null slot
                // is left out of the comparison because it had no object before; in the row of 12
                // elements, element 1 is created by the conversion.
                if (c.keeps_array && i != c.null_element) {
                    EXPECT_TRUE(env->IsSameObject(e, old_elements[static_cast<size_t>(i)]));
                }
            } else if (!c.keeps_array || i == c.null_element) {
                // Slots past the count are not given objects. This covers the rest of a new array
                // and, in the row without entries, element 0 of the kept one.
                EXPECT_EQ(e, nullptr) << i;
            } else {
                EXPECT_EQ(GetLong(env, e, "ulData2"), 777) << "element " << i << " touched";
            }
            // The handle is released in each pass, so the number of live local references does not
            // grow with the array length.
            env->DeleteLocalRef(e);
        }
    }
}

// The array rule of ZYBBOXLIST: the array is used as it is; indexes below its length and 10
// are written, beyond cBox with the record's zeros.
TEST_F(RecordsBoxTest, BoxListArrayRule) {
    // Row {3, 1} writes the record to element 0 and zeros to 1 and 2. Row {12, 2} writes two
    // records, zeros in 2 to 9, and leaves 10 and 11 alone. The last two rows have no element to
    // write and must still succeed.
    struct Case {
        int length;  // -1: null array
        uint16_t c_box;
    } cases[] = {{3, 1}, {12, 2}, {10, 10}, {0, 1}, {-1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " cBox " << c.c_box);
        ZYBBOXLIST list{};
        list.flCtrl = 5;
        list.cBox = c.c_box;
        // The loop runs to cBox without a cap, so a new row must keep cBox within the size of
        // azybsr. The serials after it stay zero from the initialisation of list, and those zeros
        // are what Java must receive.
        for (uint32_t i = 0; i < c.c_box; ++i) {
            list.azybsr[i] = {1000 + i, static_cast<uint16_t>(0xFFF0 + i), 3};
        }
        jobject jlist = New(env, "com/mavu/ZyJavaApi$ZYBBOXLIST");
        jobjectArray array = c.length >= 0 ? NewArray(kSerialClass, c.length) : nullptr;
        for (jsize i = 0; i < c.length; ++i) {
            if (i % 2 == 1) {
                continue;  // odd elements stay null
            }
            jobject s = New(env, kSerialClass);
            // The marker 99 is neither zero nor one of the record values, so an element that was
            // overwritten with zeros can be told from one that was skipped.
            SetLong(env, s, "ulSerial", 99);
            SetShort(env, s, "usMask", 99);
            env->SetObjectArrayElement(array, i, s);
        }
        SetObject(env, jlist, "azybsr", kSerialArray, array);
        ASSERT_TRUE(InNativeFrame(env, [&] { return ToJava(env, list, jlist); }));
        EXPECT_EQ(GetShort(env, jlist, "cBox"), c.c_box);
        auto after = static_cast<jobjectArray>(GetObject(env, jlist, "azybsr", kSerialArray));
        // Unlike ZYBBOXDATA, a null array is not replaced: the field stays null and the count is
        // still written.
        if (c.length < 0) {
            EXPECT_EQ(after, nullptr);
            continue;
        }
        EXPECT_TRUE(env->IsSameObject(after, array));
        for (jsize i = 0; i < c.length; ++i) {
            jobject s = env->GetObjectArrayElement(after, i);
            // Only the row of 12 gets here. Element 10 keeps its marker, and element 11, which was
            // null, must not have been given an object.
            if (i >= 10) {
                if (i % 2 == 1) {
                    EXPECT_EQ(s, nullptr) << i;
                } else {
                    EXPECT_EQ(GetLong(env, s, "ulSerial"), 99) << "beyond 10: untouched";
                }
                continue;
            }
            // Odd elements were null before the call, so below index 10 the conversion has to
            // create them, even past cBox where only zeros are stored.
            ASSERT_NE(s, nullptr) << i;
            if (i < c.c_box) {
                EXPECT_EQ(GetLong(env, s, "ulSerial"), 1000 + i);
                // 0xFFF0 is stored in the Java short as -16. The cast back to an unsigned 16-bit
                // value allows comparison with the number that went in.
                EXPECT_EQ(static_cast<uint16_t>(GetShort(env, s, "usMask")), 0xFFF0 + i);
                EXPECT_EQ(GetShort(env, s, "usReserved"), 3);
            } else {
                EXPECT_EQ(GetLong(env, s, "ulSerial"), 0) << i;
                EXPECT_EQ(GetShort(env, s, "usMask"), 0) << i;
            }
        }
    }
}

TEST_F(RecordsBoxTest, ConfigVersionStatusPortOut) {
    // The members are given by position and nearly all differ, so two fields exchanged in the
    // conversion would fail. The values with the top bit set must arrive in the longs as positive
    // numbers.
    ZYBBOXCONFIG config{0xFFFFFFFF, 0x8001, 2, 0x80000000, 26, 0xFFFF, 7};
    jobject jconfig = New(env, "com/mavu/ZyJavaApi$ZYBBOXCONFIG");
    ASSERT_TRUE(ToJava(env, config, jconfig));
    EXPECT_EQ(GetLong(env, jconfig, "flCtrl"), 0xFFFFFFFFLL);
    EXPECT_EQ(static_cast<uint16_t>(GetShort(env, jconfig, "usVersion")), 0x8001);
    EXPECT_EQ(GetShort(env, jconfig, "usReserved"), 2);
    EXPECT_EQ(GetLong(env, jconfig, "ulProgramCount"), 0x80000000LL);
    EXPECT_EQ(GetLong(env, jconfig, "ulConfig"), 26);
    EXPECT_EQ(GetShort(env, jconfig, "usExtMemSize"), -1);
    EXPECT_EQ(GetShort(env, jconfig, "usAsicBuild"), 7);

    ZYBVERSION version{6, 50, 3323, 502, 2019, 0xFF, 30, 0xFFFFFFFF};
    jobject jversion = New(env, "com/mavu/ZyJavaApi$ZYBVERSION");
    ASSERT_TRUE(ToJava(env, version, jversion));
    EXPECT_EQ(GetShort(env, jversion, "usVersion"), 6);
    EXPECT_EQ(GetShort(env, jversion, "usSubVersion"), 50);
    EXPECT_EQ(GetShort(env, jversion, "usBuild"), 3323);
    EXPECT_EQ(GetShort(env, jversion, "usCount"), 502);
    EXPECT_EQ(GetShort(env, jversion, "usYear"), 2019);
    // A Java byte is signed, so 0xFF reads back as -1. The bits are kept and nothing checks that
    // the month is a plausible one.
    EXPECT_EQ(GetByte(env, jversion, "bMonth"), -1);
    EXPECT_EQ(GetByte(env, jversion, "bDay"), 30);
    EXPECT_EQ(GetLong(env, jversion, "ulReserved1"), 0xFFFFFFFFLL);

    ZYBSTATUS status{0xFFFE, 3};
    jobject jstatus = New(env, "com/mavu/ZyJavaApi$ZYBSTATUS");
    ASSERT_TRUE(ToJava(env, status, jstatus));
    EXPECT_EQ(GetShort(env, jstatus, "usFlags"), -2);
    EXPECT_EQ(GetShort(env, jstatus, "usDrvInt"), 3);

    ZYBPORT port{};
    port.ulAddress = 0xFFFFFFFE;
    port.bBusType = 5;
    jobject jport = New(env, "com/mavu/ZyJavaApi$ZYBPORT");
    ASSERT_TRUE(ToJava(env, port, jport));
    EXPECT_EQ(GetLong(env, jport, "ulAddress"), 0xFFFFFFFELL);
}

// ZYBEXTMEM: 8 signature and 32 data bytes each way, never beyond a Java array.
TEST_F(RecordsBoxTest, ExtMemByteCounts) {
    // The rows cover exact lengths, arrays longer than the record, shorter ones, null ones and
    // empty ones. Null and empty arrays must both be accepted in either direction.
    struct Case {
        int signature_length;  // -1: null
        int data_length;
    } cases[] = {{8, 32}, {12, 40}, {4, 10}, {-1, -1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.signature_length << "/" << c.data_length);
        jobject page = New(env, "com/mavu/ZyJavaApi$ZYBEXTMEM");
        SetShort(env, page, "fsCtrl", 1);
        SetShort(env, page, "iPage", -3);
        // A length of -1 gives a null array and 0 an empty one. The bytes count up from base, at
        // most to 0x1B in a signature and 0xA7 in the data, so they never meet the fill values
        // 0xAA and 0xBB used on the way out.
        auto bytes = [&](int n, uint8_t base) -> jbyteArray {
            if (n < 0) {
                return nullptr;
            }
            std::vector<uint8_t> v(static_cast<size_t>(n));
            for (size_t i = 0; i < v.size(); ++i) {
                v[i] = static_cast<uint8_t>(base + i);
            }
            return NewBytes(env, v);
        };
        jbyteArray signature = bytes(c.signature_length, 0x10);
        jbyteArray data = bytes(c.data_length, 0x80);
        SetObject(env, page, "abSignature", "[B", signature);
        SetObject(env, page, "abData", "[B", data);

        ZYBEXTMEM in{};
        ASSERT_TRUE(ToC(env, page, in));
        EXPECT_EQ(in.fsCtrl, 1u);
        EXPECT_EQ(in.iPage, -3);
        // Bytes that the Java array does not have stay zero from the initialisation of in. A
        // signature of four bytes gives 0x10, 0x11, 0x12, 0x13 and then four zeros.
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(in.abSignature[i], i < c.signature_length ? 0x10 + i : 0) << i;
        }
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ(in.abData[i], i < c.data_length ? 0x80 + i : 0) << i;
        }

        ZYBEXTMEM out{};
        out.fsCtrl = 0xFFFF;
        out.iPage = 63;
        std::memset(out.abSignature, 0xAA, sizeof out.abSignature);
        std::memset(out.abData, 0xBB, sizeof out.abData);
        // The same page is written back, so its arrays still hold the counting pattern and any
        // byte the conversion leaves alone can be recognised.
        ASSERT_TRUE(ToJava(env, out, page));
        EXPECT_EQ(GetShort(env, page, "fsCtrl"), -1);
        EXPECT_EQ(GetShort(env, page, "iPage"), 63);
        if (signature != nullptr) {
            std::vector<uint8_t> s = BytesOf(env, signature);
            for (size_t i = 0; i < s.size(); ++i) {
                // In the signature of 12 bytes the first eight become 0xAA and the last four keep
                // 0x18 to 0x1B. A signature of four bytes takes only four.
                EXPECT_EQ(s[i], i < 8 ? 0xAA : 0x10 + i) << i;
            }
        }
        if (data != nullptr) {
            std::vector<uint8_t> d = BytesOf(env, data);
            for (size_t i = 0; i < d.size(); ++i) {
                EXPECT_EQ(d[i], i < 32 ? 0xBB : 0x80 + i) << i;
            }
        }
    }
}

TEST_F(RecordsBoxTest, ProgramIn) {
    jobject program = New(env, "com/mavu/ZyJavaApi$ZYBPROGRAM");
    SetLong(env, program, "flCtrl", 0x100000021LL);
    // The entry object comes with the new ZYBPROGRAM. Setting fields through this reference
    // changes the object that ToC will read.
    jobject entry = GetObject(env, program, "zybbxe", "Lcom/mavu/ZyJavaApi$ZYBBOXENTRY;");
    SetLong(env, entry, "flCtrl", 0x1102);
    SetLong(env, entry, "ulFirmCode", 10);
    SetLong(env, entry, "ulUserCode", 0xFFFFFFFFLL);
    SetObject(env, program, "abSignature", "[B", NewBytes(env, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    ZYBPROGRAM c{};
    ASSERT_TRUE(ToC(env, program, c));
    EXPECT_EQ(c.flCtrl, 0x21u);
    EXPECT_EQ(c.zybbxe.flCtrl, 0x1102u);
    EXPECT_EQ(c.zybbxe.ulFirmCode, 10u);
    EXPECT_EQ(c.zybbxe.ulUserCode, 0xFFFFFFFFu);
    EXPECT_EQ(std::vector<uint8_t>(c.abSignature, c.abSignature + 8),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    // A short signature gives its own bytes; a null entry leaves zeros.
    SetObject(env, program, "abSignature", "[B", NewBytes(env, {9, 9}));
    SetObject(env, program, "zybbxe", "Lcom/mavu/ZyJavaApi$ZYBBOXENTRY;", nullptr);
    // A new record is used, so the zeros expected below cannot be left over from the first
    // conversion, nor hide one that was.
    ZYBPROGRAM shorter{};
    ASSERT_TRUE(ToC(env, program, shorter));
    EXPECT_EQ(shorter.zybbxe.flCtrl, 0u);
    EXPECT_EQ(std::vector<uint8_t>(shorter.abSignature, shorter.abSignature + 8),
              (std::vector<uint8_t>{9, 9, 0, 0, 0, 0, 0, 0}));

    // No signature: refused.
    SetObject(env, program, "abSignature", "[B", nullptr);
    // The entry is still null here, but the call before accepted that, so the missing signature
    // alone causes the refusal. It is reported without a Java exception.
    ZYBPROGRAM refused{};
    EXPECT_FALSE(ToC(env, program, refused));
    EXPECT_FALSE(env->ExceptionCheck());
}

// Texts behind a record: read where the pointer points inside the buffer, never beyond it.
TEST_F(RecordsBoxTest, PortNameText) {
    struct Case {
        const char* name;
        long pointer_offset;   // -1: null pointer, -2: outside the buffer
        std::string text;      // written at offset 16
        const char* expected;  // nullptr: the field is null
    } cases[] = {
        {"the runtime's place", 16, "USB", "USB"},
        {"up to the end of the buffer", 16, std::string(40, 'p'), nullptr},
        {"null pointer", -1, "USB", nullptr},
        {"pointer outside the buffer", -2, "USB", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFrame frame(env);
        ZybPortNameBuffer buffer;
        ZYBPORTNAME record{};
        record.flCtrl = 0x10;
        record.lPort = -1;  // 0xFFFFFFFF
        // A readable, terminated string outside the buffer. If the conversion followed the
        // pointer, the text would come out as "ELSEWHERE" instead of empty.
        static char elsewhere[] = "ELSEWHERE";
        record.pszPort = c.pointer_offset >= 0
                             ? reinterpret_cast<char*>(buffer.bytes) + c.pointer_offset
                             : (c.pointer_offset == -2 ? elsewhere : nullptr);
        // pszPort holds an absolute address inside this very buffer, so the buffer must not be
        // copied or moved between here and the conversion.
        std::memcpy(buffer.bytes, &record, sizeof record);
        // No terminator is copied, so "USB" ends only because the next byte of the buffer is
        // already zero. The text of 40 characters is cut to 32, which fills the buffer from offset
        // 16 to its end and leaves no zero to stop at.
        std::memcpy(buffer.bytes + 16, c.text.data(), std::min<size_t>(c.text.size(), 32));
        jobject jport = New(env, "com/mavu/ZyJavaApi$ZYBPORTNAME");
        // With old text in the field, the rows expecting null or an empty string prove that the
        // field was really overwritten.
        SetObject(env, jport, "pszPort", "Ljava/lang/String;", env->NewStringUTF("old"));
        ASSERT_TRUE(ToJava(env, buffer, jport));
        // lPort is signed in the record and keeps its sign in the Java long, unlike the unsigned
        // fields, which are widened with zeros.
        EXPECT_EQ(GetLong(env, jport, "lPort"), -1);
        EXPECT_EQ(GetLong(env, jport, "flCtrl"), 0x10);
        auto s = static_cast<jstring>(GetObject(env, jport, "pszPort", "Ljava/lang/String;"));
        // Two rows have a null expected text, so the offset must be tested first. Only the null
        // pointer gives a null field; the other row expects the 32 characters that fit.
        if (c.pointer_offset == -1) {
            EXPECT_EQ(s, nullptr);
        } else if (c.expected == nullptr) {
            EXPECT_EQ(JavaText(env, s), std::string(32, 'p')) << "cut at the buffer's end";
        } else {
            EXPECT_EQ(JavaText(env, s), c.expected);
        }
    }
}

TEST_F(RecordsBoxTest, SystemAppendsServerNameWithoutClearing) {
    ZybSystemBuffer buffer;
    ZYBSYSTEM record{};
    record.flCtrl = 0xFFFFFFFF;
    record.pszServerName = reinterpret_cast<char*>(buffer.bytes) + 32;
    record.idNetUser = 0xFFFF;
    record.cMaxUser = 10;
    record.cFreeUser = 9;
    record.cbMaxData = 8;
    record.cRefreshError = 7;
    record.usReserved1 = 6;
    std::memcpy(buffer.bytes, &record, sizeof record);
    // Nine bytes are the eight characters and their terminator, placed at offset 32 where
    // pszServerName points.
    std::memcpy(buffer.bytes + 32, "server-1", 9);
    jobject jsystem = New(env, "com/mavu/ZyJavaApi$ZYBSYSTEM");
    // The field is a StringBuffer, which the conversion appends to instead of replacing. The text
    // already in it must therefore survive in front of the server name.
    SetObject(env, jsystem, "pszServerName", "Ljava/lang/StringBuffer;",
              NewStringBuffer(env, "old:"));
    ASSERT_TRUE(ToJava(env, buffer, jsystem));
    EXPECT_EQ(GetLong(env, jsystem, "flCtrl"), 0xFFFFFFFFLL);
    EXPECT_EQ(GetShort(env, jsystem, "idNetUser"), -1);
    EXPECT_EQ(GetShort(env, jsystem, "cMaxUser"), 10);
    EXPECT_EQ(GetShort(env, jsystem, "cFreeUser"), 9);
    EXPECT_EQ(GetShort(env, jsystem, "cbMaxData"), 8);
    EXPECT_EQ(GetShort(env, jsystem, "cRefreshError"), 7);
    EXPECT_EQ(GetShort(env, jsystem, "usReserved1"), 6);
    EXPECT_EQ(
        StringBufferText(env, GetObject(env, jsystem, "pszServerName", "Ljava/lang/StringBuffer;")),
        "old:server-1");

    // A null StringBuffer receives nothing and breaks nothing.
    SetObject(env, jsystem, "pszServerName", "Ljava/lang/StringBuffer;", nullptr);
    EXPECT_TRUE(ToJava(env, buffer, jsystem));
}

TEST_F(RecordsBoxTest, OpenEntryIn) {
    jobject open = New(env, "com/mavu/ZyJavaApi$ZYBOPENENTRY");
    SetLong(env, open, "flCtrl", 0x10);
    // Only the low 32 bits fit the C handle, so 0x100000001 becomes 1.
    SetLong(env, open, "hzybsys", 0x100000001LL);
    SetLong(env, open, "lPort", -1);
    SetShort(env, open, "usVersion", 3);
    SetShort(env, open, "usEntry", -1);
    SetLong(env, open, "ulFirmCode", 10);
    SetLong(env, open, "ulUserCode", 11);
    SetObject(env, open, "pszPort", "Ljava/lang/StringBuffer;", NewStringBuffer(env, "USB"));
    jobject serial = GetObject(env, open, "zybsr", "Lcom/mavu/ZyJavaApi$ZYBSERIAL;");
    SetLong(env, serial, "ulSerial", 1234567);
    SetShort(env, serial, "usMask", 10);
    ZYBOPENENTRY c{};
    ASSERT_TRUE(ToC(env, open, c));
    EXPECT_EQ(c.flCtrl, 0x10u);
    EXPECT_EQ(c.hzybsys, 1u);
    EXPECT_EQ(c.lPort, -1);
    EXPECT_EQ(c.pszPort, nullptr) << "the port text is not passed in";
    EXPECT_EQ(c.zybsr.ulSerial, 1234567u);
    EXPECT_EQ(c.zybsr.usMask, 10u);
    EXPECT_EQ(c.usVersion, 3u);
    EXPECT_EQ(c.usEntry, 0xFFFFu);
    EXPECT_EQ(c.ulFirmCode, 10u);
    EXPECT_EQ(c.ulUserCode, 11u);

    // The nested serial is optional: without it the conversion still succeeds and leaves that part
    // of the record zero.
    SetObject(env, open, "zybsr", "Lcom/mavu/ZyJavaApi$ZYBSERIAL;", nullptr);
    ZYBOPENENTRY no_serial{};
    ASSERT_TRUE(ToC(env, open, no_serial));
    EXPECT_EQ(no_serial.zybsr.ulSerial, 0u);
}

TEST_F(RecordsBoxTest, OpenEntryOutClearsThePortOnlyWhenAsked) {
    // One buffer serves all three conversions below, so ToJava has to leave its bytes and the
    // pointer in them unchanged.
    ZybOpenEntryBuffer buffer;
    ZYBOPENENTRY record{};
    record.flCtrl = 1;
    record.hzybsys = 0xFFFFFFFF;
    record.lPort = -1;
    record.pszPort = reinterpret_cast<char*>(buffer.bytes) + 48;
    record.zybsr = {0xFFFFFFFF, 0xFFFF, 0};
    record.usVersion = 4;
    record.usEntry = 2;
    record.ulFirmCode = 0x80000000;
    record.ulUserCode = 5;
    std::memcpy(buffer.bytes, &record, sizeof record);
    std::memcpy(buffer.bytes + 48, "LPT1", 5);
    // The flag decides what happens to text already in the StringBuffer: true gives "LPT1", false
    // gives "old:LPT1". All other fields must come out the same both ways.
    for (bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "entry query" : "system query");
        jobject open = New(env, "com/mavu/ZyJavaApi$ZYBOPENENTRY");
        jobject port = NewStringBuffer(env, "old:");
        SetObject(env, open, "pszPort", "Ljava/lang/StringBuffer;", port);
        ASSERT_TRUE(ToJava(env, buffer, open, clear ? "ZybQueryEntry2" : "ZybQuerySystem2", clear));
        // The text is read through the handle made before the call, so the caller's own
        // StringBuffer must have been changed, not a new one put in the field.
        EXPECT_EQ(StringBufferText(env, port), clear ? "LPT1" : "old:LPT1");
        EXPECT_EQ(GetLong(env, open, "hzybsys"), 0xFFFFFFFFLL);
        EXPECT_EQ(GetLong(env, open, "lPort"), -1);
        EXPECT_EQ(GetShort(env, open, "usVersion"), 4);
        EXPECT_EQ(GetShort(env, open, "usEntry"), 2);
        EXPECT_EQ(GetLong(env, open, "ulFirmCode"), 0x80000000LL);
        jobject serial = GetObject(env, open, "zybsr", "Lcom/mavu/ZyJavaApi$ZYBSERIAL;");
        EXPECT_EQ(GetLong(env, serial, "ulSerial"), 4294967295LL);
        EXPECT_EQ(GetShort(env, serial, "usMask"), -1);
    }
    // A null serial object and a null StringBuffer are skipped.
    jobject open = New(env, "com/mavu/ZyJavaApi$ZYBOPENENTRY");
    SetObject(env, open, "zybsr", "Lcom/mavu/ZyJavaApi$ZYBSERIAL;", nullptr);
    SetObject(env, open, "pszPort", "Ljava/lang/StringBuffer;", nullptr);
    // Capture starts just before the call, so the empty text shows that skipping the null objects
    // prints nothing.
    CapturedStdout out;
    EXPECT_TRUE(ToJava(env, buffer, open, "ZybQueryEntry2", true));
    EXPECT_EQ(out.Text(), "");
    // ulUserCode is still written, so the skipped objects do not end the conversion early.
    EXPECT_EQ(GetLong(env, open, "ulUserCode"), 5);
}

}  // namespace
}  // namespace jnitest
