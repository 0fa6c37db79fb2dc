// Listing, port and programming natives against the scripted fake runtime: port names and
// numbers, forced and masked flags, records in and out, the in/out StringBuffer sequence, and
// the errors the library sets without calling the runtime.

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

const std::string kSerialSig = "L" + ApiClass("ZYBSERIAL") + ";";

// Most records here start as new Java objects, get a few fields by name and go through one native.
// The tests then compare what the fake runtime received with what came back into the objects.
class ListNativesTest : public NativesTest {
  protected:
    // The number is taken as 64 bits because Java holds the unsigned 32-bit serial in a long;
    // 0xFFFFFFFF would not fit a Java int as a positive value.
    jobject Serial(int64_t number, int16_t mask) {
        jobject serial = NewRecord(env, "ZYBSERIAL");
        SetLong(env, serial, "ulSerial", number);
        SetShort(env, serial, "usMask", mask);
        return serial;
    }
    // The index is the position of the serial among the runtime call's arguments. The record is
    // read from the recorded bytes, so this checks what the runtime saw, not the Java object.
    static void ExpectSerial(const zyrt::FakeCall& call, size_t i, uint32_t number, uint16_t mask) {
        auto serial = call.Record<ZYBSERIAL>(i);
        EXPECT_EQ(serial.ulSerial, number);
        EXPECT_EQ(serial.usMask, mask);
    }
};

// ---- ZybListBox2 ----

TEST_F(ListNativesTest, ListBoxConfigPortArgumentAndFlags) {
    jstring usb = env->NewStringUTF("USB");
    struct Case {
        const char* name;
        int64_t flags;
        int64_t number;
        jstring port;
        uint64_t flags_passed;
        bool by_number;
        // For example, 0x12345 loses its upper part and arrives as 0x2345.
        uint64_t number_passed;
    } cases[] = {
        {"port number 0x12345", 0x08, 0x12345, usb, 0x18, true, 0x2345},
        {"port name", 0x100000001LL, 0x12345, usb, 0x11, false, 0},
        {"null port name", 0, 0, nullptr, 0x10, false, 0},
    };
    ZYBBOXCONFIG written{};
    // The values have their top bits set to show the widening: a 32-bit field goes into a Java
    // long and stays positive, while 0xFFFF goes into a Java short and reads as -1.
    written.flCtrl = 0xFFFFFFFF;
    written.ulProgramCount = 5;
    written.usExtMemSize = 0xFFFF;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFrame frame(env);
        fake.Reset();
        jobject config = NewRecord(env, "ZYBBOXCONFIG");
        fake.Script("ZybListBox2", FakeResponse{}.Result(0xFFFFFFFF).WriteRecord(4, written));
        EXPECT_EQ(
            Java_com_mavu_ZyJavaApi_ZybListBox2__JJJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXCONFIG_2(
                env, nullptr, 0x100000001LL, c.flags, c.number, c.port, Serial(0xFFFFFFFF, 3),
                config),
            -1)
            << "sign-extended";
        zyrt::FakeCall call = OnlyCall("ZybListBox2");
        EXPECT_EQ(call.Value(0), 1u);
        EXPECT_EQ(call.Value(1), c.flags_passed);
        // The port number and the port name share argument 2, so the flag has to tell how to read
        // it.
        if (c.by_number) {
            EXPECT_EQ(call.Value(2), c.number_passed);
        } else if (c.port == nullptr) {
            EXPECT_TRUE(call.IsNull(2));
        } else {
            EXPECT_EQ(call.Text(2), "USB");
        }
        ExpectSerial(call, 3, 0xFFFFFFFF, 3);
        EXPECT_EQ(call.Bytes(4), zyrt::Bytes(20, 0));
        // The record's size travels next to it and must match the 20 bytes just checked.
        EXPECT_EQ(call.Value(5), 20u);
        EXPECT_EQ(GetLong(env, config, "flCtrl"), 4294967295LL);
        EXPECT_EQ(GetLong(env, config, "ulProgramCount"), 5);
        EXPECT_EQ(GetShort(env, config, "usExtMemSize"), -1);
    }
}

// This form leaves the flags as they are, unlike the configuration form. A null entry array is
// replaced on success by a new one with the record's full 10 places, of which only the first
// cEntry get objects.
TEST_F(ListNativesTest, ListBoxDataKeepsFlagsAndAppliesTheArrayRule) {
    ZYBBOXDATA written{};
    // Two entries are announced, so places 0 and 1 are filled in the Java array and place 2 must
    // be null.
    written.cEntry = 2;
    written.azybbxe[0] = {0x100, 10, 1, 0, 0};
    written.azybbxe[1] = {0x101, 10, 2, 0xFFFFFFFF, 0};
    // The fake writes the same record for both results, so with 0 an untouched field shows that
    // the native ignored it.
    for (uint64_t result : {uint64_t{48}, uint64_t{0}}) {
        SCOPED_TRACE(result);
        LocalFrame frame(env);
        fake.Reset();
        jobject data = NewRecord(env, "ZYBBOXDATA");
        // The field is cleared first, so that an array found later can only come from the native.
        SetObject(env, data, "azybbxe", ("[L" + ApiClass("ZYBBOXENTRY") + ";").c_str(), nullptr);
        fake.Script("ZybListBox2", FakeResponse{}.Result(result).WriteRecord(4, written));
        EXPECT_EQ(
            Java_com_mavu_ZyJavaApi_ZybListBox2__JJJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXDATA_2(
                env, nullptr, 1, 0x08, 0x10001, nullptr, Serial(7, 0), data),
            static_cast<jlong>(result));
        zyrt::FakeCall call = OnlyCall("ZybListBox2");
        EXPECT_EQ(call.Value(1), 0x08u) << "flags unchanged";
        EXPECT_EQ(call.Value(2), 1u) << "port number";
        EXPECT_EQ(call.Bytes(4), zyrt::Bytes(208, 0));
        EXPECT_EQ(call.Value(5), 208u);
        auto entries = static_cast<jobjectArray>(
            GetObject(env, data, "azybbxe", ("[L" + ApiClass("ZYBBOXENTRY") + ";").c_str()));
        if (result == 0) {
            EXPECT_EQ(entries, nullptr) << "nothing copied on failure";
            // After a failure there is no array, so the checks below do not apply.
            continue;
        }
        ASSERT_NE(entries, nullptr);
        ASSERT_EQ(env->GetArrayLength(entries), 10);
        jobject second = env->GetObjectArrayElement(entries, 1);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(GetLong(env, second, "ulData1"), 4294967295LL);
        EXPECT_EQ(env->GetObjectArrayElement(entries, 2), nullptr);
    }
}

// The page record goes both ways: its fields are passed in, and the runtime's answer is copied
// back over them. The native adds 0x20 to the flags, and here a null port stays a null pointer
// while an empty one stays an empty string.
TEST_F(ListNativesTest, ListBoxExtMemPortIsCutTo63Bytes) {
    const std::string long_port(100, 'P');
    struct Case {
        const char* name;
        const char* port;  // nullptr: null String
        bool null_passed;
        std::string passed;
    } cases[] = {
        {"100 characters", long_port.c_str(), false, std::string(63, 'P')},
        {"empty", "", false, ""},
        {"null", nullptr, true, ""},
        {"short", "USB", false, "USB"},
    };
    ZYBEXTMEM written{};
    written.fsCtrl = 1;
    written.iPage = -2;
    // The filler bytes differ from each other and from the input, so a mix-up of signature, data
    // and old content would show.
    std::memset(written.abSignature, 0xEE, sizeof written.abSignature);
    std::memset(written.abData, 0xDD, sizeof written.abData);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFrame frame(env);
        fake.Reset();
        jobject page = NewRecord(env, "ZYBEXTMEM");
        SetShort(env, page, "iPage", 63);
        // The array has one element more than the 8-byte field. The first 8 are passed in and
        // later overwritten with 0xEE; the ninth belongs to Java alone and must still be 9 at the
        // end.
        SetObject(env, page, "abSignature", "[B", NewBytes(env, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
        fake.Script("ZybListBox2", FakeResponse{}.Result(44).WriteRecord(4, written));
        jstring port = c.port != nullptr ? env->NewStringUTF(c.port) : nullptr;
        EXPECT_EQ(
            Java_com_mavu_ZyJavaApi_ZybListBox2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBEXTMEM_2(
                env, nullptr, 1, 0x100000001LL, port, Serial(5, 1), page),
            44);
        zyrt::FakeCall call = OnlyCall("ZybListBox2");
        EXPECT_EQ(call.Value(1), 0x21u) << "0x20 forced";
        EXPECT_EQ(call.IsNull(2), c.null_passed);
        EXPECT_EQ(call.Text(2), c.passed);
        ExpectSerial(call, 3, 5, 1);
        // This is the record as it was before the runtime answered, so it holds the values from
        // Java, not the scripted ones.
        auto in = call.Record<ZYBEXTMEM>(4);
        EXPECT_EQ(in.iPage, 63);
        EXPECT_EQ(in.abSignature[7], 8);
        EXPECT_EQ(call.Value(5), 44u);
        EXPECT_EQ(GetShort(env, page, "iPage"), -2);
        EXPECT_EQ(BytesOf(env, static_cast<jbyteArray>(GetObject(env, page, "abSignature", "[B"))),
                  (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 9}));
        EXPECT_EQ(BytesOf(env, static_cast<jbyteArray>(GetObject(env, page, "abData", "[B"))),
                  std::vector<uint8_t>(32, 0xDD));
    }
}

// A port name outside ASCII is cut to the whole characters that 63 bytes of its modified
// UTF-8 form hold, never later and never inside a character.
TEST_F(ListNativesTest, ListBoxExtMemPortOutsideAscii) {
    std::u16string wide(70, u'\u00e9');  // two bytes each in modified UTF-8
    // NewString takes UTF-16 units and a length, so no terminator is needed. The cast only bridges
    // two distinct 16-bit types, char16_t and jchar.
    jstring port = env->NewString(reinterpret_cast<const jchar*>(wide.data()),
                                  static_cast<jsize>(wide.size()));
    fake.Script("ZybListBox2", FakeResponse{}.Result(44));
    Java_com_mavu_ZyJavaApi_ZybListBox2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBEXTMEM_2(
        env, nullptr, 1, 0, port, Serial(5, 1), NewRecord(env, "ZYBEXTMEM"));
    std::string expected;
    for (int i = 0; i < 31; ++i) {
        expected += "\xC3\xA9";
    }
    EXPECT_EQ(OnlyCall("ZybListBox2").Text(2), expected);
}

// The flags are masked instead of extended: of 0xFF only 0x01 and 0x08 remain, giving 0x09, and
// 0x06 becomes 0. With 0x08 the String "1" is turned into the number 1; without it "USB" is passed
// as text.
TEST_F(ListNativesTest, ListPortMasksFlagsAndFillsTheArray) {
    ZYBBOXLIST written{};
    written.cBox = 1;
    written.azybsr[0] = {0xFFFFFFFF, 10, 0};
    jobject list = NewRecord(env, "ZYBBOXLIST");
    // The caller supplies an array of three null elements here, and the native fills that same
    // array. The results are read through this reference and not through the field.
    jobjectArray array =
        env->NewObjectArray(3, env->FindClass(ApiClass("ZYBSERIAL").c_str()), nullptr);
    SetObject(env, list, "azybsr", ("[L" + ApiClass("ZYBSERIAL") + ";").c_str(), array);
    fake.Script("ZybListPort2", FakeResponse{}.Result(16).WriteRecord(3, written));
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybListPort2(env, nullptr, 0x100000001LL, 0xFF,
                                                   env->NewStringUTF("1"), list),
              16);
    zyrt::FakeCall call = OnlyCall("ZybListPort2");
    EXPECT_EQ(call.Value(0), 1u);
    EXPECT_EQ(call.Value(1), 0x09u) << "only 0x01 and 0x08 pass";
    EXPECT_EQ(call.Value(2), 1u) << "with 0x08 the port number in the pointer's place";
    EXPECT_EQ(call.Bytes(3), zyrt::Bytes(88, 0));
    EXPECT_EQ(call.Value(4), 88u);
    EXPECT_EQ(GetShort(env, list, "cBox"), 1);
    jobject first = env->GetObjectArrayElement(array, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLong(env, first, "ulSerial"), 4294967295LL);
    // Only one box is announced, yet the null places after it also get objects, filled from the
    // zero records. This differs from a missing entry array in ZybListBox2, whose unused places
    // stay null.
    for (jsize i = 1; i < 3; ++i) {
        jobject e = env->GetObjectArrayElement(array, i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(GetLong(env, e, "ulSerial"), 0);
    }

    // The list object is used again; this part looks only at the masked flags and the named port.
    fake.Reset();
    fake.Script("ZybListPort2", FakeResponse{}.Result(0));
    EXPECT_EQ(
        Java_com_mavu_ZyJavaApi_ZybListPort2(env, nullptr, 1, 0x06, env->NewStringUTF("USB"), list),
        0);
    zyrt::FakeCall named = OnlyCall("ZybListPort2");
    EXPECT_EQ(named.Value(1), 0u);
    EXPECT_EQ(named.Text(2), "USB");
}

// The natives that take their port only as a String: with flag 0x08 the String is read as a
// decimal port number, passed in the pointer's place; any other String (or null) is refused
// with 4 and the runtime is not called.
TEST_F(ListNativesTest, PortNumberFlagReadsTheStringAsADecimalNumberElseRefusesWith4) {
    using Call = std::function<int64_t(JNIEnv*, jlong, jstring)>;
    struct Native {
        const char* name;
        // This is the runtime function behind the native. Several natives share one, so it is kept
        // apart from the name shown in the trace.
        const char* op;
        Call call;
    } natives[] = {
        {"ZybListPort2", "ZybListPort2",
         [](JNIEnv* e, jlong f, jstring p) {
             return jlong{Java_com_mavu_ZyJavaApi_ZybListPort2(e, nullptr, 1, f, p,
                                                               NewRecord(e, "ZYBBOXLIST"))};
         }},
        {"ZybQueryPort2", "ZybQueryPort2",
         [](JNIEnv* e, jlong f, jstring p) {
             return jlong{Java_com_mavu_ZyJavaApi_ZybQueryPort2(e, nullptr, 1, f, p,
                                                                NewRecord(e, "ZYBPORT"))};
         }},
        {"ZybSetPort2", "ZybSetPort2",
         [](JNIEnv* e, jlong f, jstring p) {
             return jlong{
                 Java_com_mavu_ZyJavaApi_ZybSetPort2(e, nullptr, 1, f, p, NewBytes(e, 2, 7), 2)};
         }},
        {"ZybListBox2 ext. memory", "ZybListBox2",
         [](JNIEnv* e, jlong f, jstring p) {
             return Java_com_mavu_ZyJavaApi_ZybListBox2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBEXTMEM_2(
                 e, nullptr, 1, f, p, NewRecord(e, "ZYBSERIAL"), NewRecord(e, "ZYBEXTMEM"));
         }},
        {"ZybProgram2 ext. memory", "ZybProgram2",
         [](JNIEnv* e, jlong f, jstring p) {
             return jlong{
                 Java_com_mavu_ZyJavaApi_ZybProgram2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBEXTMEM_2(
                     e, nullptr, 1, f, p, NewRecord(e, "ZYBSERIAL"), NewRecord(e, "ZYBEXTMEM"))};
         }},
        {"ZybProgram2 entry", "ZybProgram2",
         [](JNIEnv* e, jlong f, jstring p) {
             return jlong{
                 Java_com_mavu_ZyJavaApi_ZybProgram2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBPROGRAM_2(
                     e, nullptr, 1, f, p, NewRecord(e, "ZYBSERIAL"), NewRecord(e, "ZYBPROGRAM"))};
         }},
    };
    // The number must fit 16 bits: 65535 is accepted and 65536 is not. Signs, letters and empty
    // text are refused, and so is "0000001", although its value would fit. "0" is a valid number,
    // so a zero in the pointer's place does not mean a missing port.
    struct Port {
        const char* text;  // nullptr: null String
        bool accepted;
        uint64_t number;
    } ports[] = {{"2", true, 2},      {"65535", true, 0xFFFF}, {"0", true, 0},
                 {"65536", false, 0}, {"USB", false, 0},       {"", false, 0},
                 {"-1", false, 0},    {nullptr, false, 0},     {"0000001", false, 0}};
    for (const Native& native : natives) {
        for (const Port& port : ports) {
            SCOPED_TRACE(std::string(native.name) + " \"" + (port.text ? port.text : "null") +
                         "\"");
            LocalFrame frame(env);
            fake.Reset();
            // The runtime would answer 1, so the 0 expected for a refused port must come from the
            // native itself.
            fake.SetDefault(native.op, FakeResponse{}.Result(1));
            jstring text = port.text != nullptr ? env->NewStringUTF(port.text) : nullptr;
            const int64_t r = native.call(env, 0x08, text);
            if (!port.accepted) {
                EXPECT_EQ(r, 0);
                ExpectRefused(4);
                continue;
            }
            EXPECT_EQ(r, 1);
            zyrt::FakeCall call = OnlyCall(native.op);
            // Only this bit is compared because some natives add others: the external memory forms
            // force 0x20 for listing and 0xB0 for programming.
            EXPECT_EQ(call.Value(1) & 0x08, 0x08u);
            EXPECT_EQ(call.Value(2), port.number);
        }
    }
}

// ---- text natives ----

TEST_F(ListNativesTest, EnumTextsReplaceTheStringBuffer) {
    struct Case {
        const char* name;
        bool servers;
        uint64_t runtime_result;
        const char* before;  // nullptr: null StringBuffer
        std::string passed;
        std::string after;
    } cases[] = {
        {"ports, success", false, 14, "LPT", "LPT", "LPT1|LPT2"},
        {"ports, failure", false, 0, "LPT", "LPT", ""},
        {"ports, null buffer", false, 14, nullptr, "", ""},
        {"servers, success", true, 3, "", "", "LPT1|LPT2"},
        {"servers, failure", true, 0, "old", "old", ""},
    };
    const char text[] = "LPT1|LPT2";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFrame frame(env);
        fake.Reset();
        jobject sb = c.before != nullptr ? NewStringBuffer(env, c.before) : nullptr;
        const char* op = c.servers ? "ZybEnumServers2" : "ZybEnumPorts2";
        // The ports form has one more argument before the text. The buffer size follows directly
        // after the text in both forms.
        const size_t text_arg = c.servers ? 1 : 2;
        // The range runs to the end of the array and so includes the terminating zero. The text is
        // written in the failing cases too, so an empty buffer there is the native's doing.
        fake.Script(op, FakeResponse{}
                            .Result(c.runtime_result)
                            .Write(text_arg, zyrt::Bytes(text, text + sizeof text)));
        // The long arguments are cut to 32 bits: 0x100000002 arrives as 2 and 0x300000004 as 4.
        jint r = c.servers
                     ? Java_com_mavu_ZyJavaApi_ZybEnumServers2(env, nullptr, 0x100000002LL, sb)
                     : Java_com_mavu_ZyJavaApi_ZybEnumPorts2(env, nullptr, 0x100000002LL,
                                                             0x300000004LL, sb);
        EXPECT_EQ(r, static_cast<jint>(c.runtime_result));
        zyrt::FakeCall call = OnlyCall(op);
        EXPECT_EQ(call.Value(0), 2u);
        if (!c.servers) {
            EXPECT_EQ(call.Value(1), 4u);
        }
        EXPECT_EQ(call.Text(text_arg), c.passed);
        EXPECT_EQ(call.Value(text_arg + 1), 256u);
        if (sb != nullptr) {
            EXPECT_EQ(StringBufferText(env, sb), c.after);
        }
    }
}

// ---- ZybQueryPort2 ----

TEST_F(ListNativesTest, QueryPortFormsByFlags) {
    // ZYBPORTNAME: flCtrl, lPort, and a new String from the text the record points to.
    zyrt::Bytes name_bytes(48, 0);
    ZYBPORTNAME name{};
    name.flCtrl = 0x10;
    name.lPort = -1;
    std::memcpy(name_bytes.data(), &name, 16);
    // Five bytes are copied, the four characters and their terminator.
    std::memcpy(name_bytes.data() + 16, "COM3", 5);
    jobject port_name = NewRecord(env, "ZYBPORTNAME");
    // The old String is there to be replaced, since a Java String cannot be changed in place.
    SetObject(env, port_name, "pszPort", "Ljava/lang/String;", env->NewStringUTF("old"));
    // The pointer cannot be scripted as a constant, because the buffer's address is known only
    // during the call. Pointer(3, 8, 16) therefore makes the field at byte 8 of argument 3 point
    // to byte 16 of that same buffer.
    fake.Script("ZybQueryPort2", FakeResponse{}.Result(48).Write(3, name_bytes).Pointer(3, 8, 16));
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybQueryPort2(env, nullptr, 1, 0x100000010LL,
                                                    env->NewStringUTF("COM3"), port_name),
              48);
    zyrt::FakeCall call = OnlyCall("ZybQueryPort2");
    EXPECT_EQ(call.Value(1), 0x10u);
    EXPECT_EQ(call.Text(2), "COM3");
    EXPECT_EQ(call.Bytes(3), zyrt::Bytes(48, 0));
    EXPECT_EQ(call.Value(4), 48u);
    EXPECT_EQ(GetLong(env, port_name, "lPort"), -1);
    EXPECT_EQ(JavaText(env, static_cast<jstring>(
                                GetObject(env, port_name, "pszPort", "Ljava/lang/String;"))),
              "COM3");

    // Connector text: the in/out StringBuffer sequence around the runtime call.
    fake.Reset();
    jobject sb = NewStringBuffer(env, "in");
    const char text[] = "+05C1-  C2";
    fake.Script("ZybQueryPort2",
                FakeResponse{}.Result(11).Write(3, zyrt::Bytes(text, text + sizeof text)));
    EXPECT_EQ(
        Java_com_mavu_ZyJavaApi_ZybQueryPort2(env, nullptr, 1, 0x20, env->NewStringUTF("USB"), sb),
        11);
    call = OnlyCall("ZybQueryPort2");
    EXPECT_EQ(call.Value(1), 0x20u);
    ASSERT_EQ(call.Bytes(3).size(), 256u);
    // The recorded argument is the whole 256-byte buffer. Building the string from a plain pointer
    // stops at the first zero and gives the text passed in.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(call.Bytes(3).data())), "in");
    EXPECT_EQ(call.Value(4), 256u);
    EXPECT_EQ(StringBufferText(env, sb), text);

    // ZYBPORT: ulAddress only, on success.
    for (uint64_t result : {uint64_t{16}, uint64_t{0}}) {
        fake.Reset();
        jobject port = NewRecord(env, "ZYBPORT");
        ZYBPORT written{};
        written.ulAddress = 0xFFFFFFFF;
        fake.Script("ZybQueryPort2", FakeResponse{}.Result(result).WriteRecord(3, written));
        EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybQueryPort2(env, nullptr, 1, 0x01,
                                                        env->NewStringUTF("USB"), port),
                  static_cast<jint>(result));
        call = OnlyCall("ZybQueryPort2");
        EXPECT_EQ(call.Bytes(3), zyrt::Bytes(16, 0));
        EXPECT_EQ(call.Value(4), 16u);
        EXPECT_EQ(GetLong(env, port, "ulAddress"), result ? 4294967295LL : 0);
    }
}

// A target that does not fit the form is refused with 4 before the runtime is called. No exception
// is left behind, in contrast to the record forms of ZyExtended, which look fields up without
// checking the class.
TEST_F(ListNativesTest, QueryPortRefusesATargetOfAnotherClass) {
    jobject port = NewRecord(env, "ZYBPORT");
    jobject port_name = NewRecord(env, "ZYBPORTNAME");
    struct Case {
        const char* name;
        int64_t flags;
        jobject target;
    } cases[] = {
        {"port name form, ZYBPORT", 0x10, port},  {"port name form, null", 0x10, nullptr},
        {"text form, a record", 0x20, port_name}, {"address form, ZYBPORTNAME", 0x00, port_name},
        {"address form, null", 0x00, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.Reset();
        EXPECT_EQ(
            Java_com_mavu_ZyJavaApi_ZybQueryPort2(env, nullptr, 1, c.flags, nullptr, c.target), 0);
        ExpectRefused(4);
    }
}

// ---- ZybSetPort2 ----

TEST_F(ListNativesTest, SetPortPassesTheFirstNBytesAndMasksFlags) {
    jbyteArray data = NewBytes(env, {1, 2, 3, 4});
    fake.Script("ZybSetPort2", FakeResponse{}.Result(1));
    // The count is smaller than the array on purpose: three of the four bytes may reach the
    // runtime.
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybSetPort2(env, nullptr, 0x100000002LL, 0xF7,
                                                  env->NewStringUTF("USB"), data, 3),
              1);
    zyrt::FakeCall call = OnlyCall("ZybSetPort2");
    EXPECT_EQ(call.Value(0), 2u);
    EXPECT_EQ(call.Value(1), 0x01u);
    EXPECT_EQ(call.Text(2), "USB");
    EXPECT_EQ(call.Bytes(3), (zyrt::Bytes{1, 2, 3}));
    EXPECT_EQ(call.Value(4), 3u);

    // The count must lie between 0 and the array length of 4; -1 and 5 are the nearest values
    // outside.
    for (jint n : {-1, 5}) {
        SCOPED_TRACE(n);
        fake.Reset();
        EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybSetPort2(env, nullptr, 1, 0, nullptr, data, n), 0);
        ExpectRefused(4);
    }
    fake.Reset();
    // A null array is refused even for a count of 0, where no byte would be read.
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybSetPort2(env, nullptr, 1, 0, nullptr, nullptr, 0), 0);
    ExpectRefused(4);
}

// ---- ZybProgram2 ----

TEST_F(ListNativesTest, ProgramConfigurationIsNotCarriedOut) {
    EXPECT_EQ(
        Java_com_mavu_ZyJavaApi_ZybProgram2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXCONFIG_2(
            env, nullptr, 1, 0x80, env->NewStringUTF("USB"), Serial(1, 0),
            NewRecord(env, "ZYBBOXCONFIG")),
        0);
    ExpectRefused(9);
}

// The native adds 0xB0 to the low 32 bits of the flags, so 0x100000001 becomes 0xB1. The runtime's
// result is returned as a number, and 0x100 comes back as 256.
TEST_F(ListNativesTest, ProgramExtMemForcesB0) {
    jobject page = NewRecord(env, "ZYBEXTMEM");
    SetShort(env, page, "fsCtrl", 1);
    SetShort(env, page, "iPage", 3);
    SetObject(env, page, "abData", "[B", NewBytes(env, 32, 0x5A));
    for (uint64_t result : {uint64_t{0x100}, uint64_t{0}}) {
        SCOPED_TRACE(result);
        fake.Reset();
        fake.Script("ZybProgram2", FakeResponse{}.Result(result));
        EXPECT_EQ(
            Java_com_mavu_ZyJavaApi_ZybProgram2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBEXTMEM_2(
                env, nullptr, 0x100000001LL, 0x100000001LL, env->NewStringUTF("USB"),
                Serial(1234567, 10), page),
            static_cast<jint>(result));
        zyrt::FakeCall call = OnlyCall("ZybProgram2");
        EXPECT_EQ(call.Value(0), 1u);
        EXPECT_EQ(call.Value(1), 0xB1u);
        EXPECT_EQ(call.Text(2), "USB");
        ExpectSerial(call, 3, 1234567, 10);
        ASSERT_EQ(call.Bytes(4).size(), 44u);
        auto r = call.Record<ZYBEXTMEM>(4);
        EXPECT_EQ(r.fsCtrl, 1u);
        EXPECT_EQ(r.iPage, 3);
        // The last of the 32 data bytes is checked, which shows that the field was copied to its
        // end.
        EXPECT_EQ(r.abData[31], 0x5A);
    }
}

TEST_F(ListNativesTest, ProgramEntry) {
    jobject program = NewRecord(env, "ZYBPROGRAM");
    SetLong(env, program, "flCtrl", 0x100000001LL);
    // The entry is an object that the new record already holds. The fields set below change it in
    // place, so it need not be stored back into the program.
    jobject entry =
        GetObject(env, program, "zybbxe", ("L" + ApiClass("ZYBBOXENTRY") + ";").c_str());
    SetLong(env, entry, "flCtrl", 0x102);
    SetLong(env, entry, "ulFirmCode", 10);
    SetLong(env, entry, "ulData1", 0xFFFFFFFFLL);
    SetObject(env, program, "abSignature", "[B", NewBytes(env, {1, 2, 3, 4, 5, 6, 7, 8}));

    // The result becomes a boolean by comparing the whole value with zero. 0x100 is therefore true
    // here, while the same value fails in ZyxSetRemoteUpdate2, which looks at the low byte.
    struct Case {
        uint64_t runtime_result;
        bool expected;
    } cases[] = {{0x100, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtime_result);
        fake.Reset();
        fake.Script("ZybProgram2", FakeResponse{}.Result(c.runtime_result));
        EXPECT_EQ(
            Java_com_mavu_ZyJavaApi_ZybProgram2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBPROGRAM_2(
                env, nullptr, 1, 0x100000020LL, env->NewStringUTF("USB"), Serial(5, 0), program),
            c.expected ? JNI_TRUE : JNI_FALSE);
        zyrt::FakeCall call = OnlyCall("ZybProgram2");
        // No bit is forced in this form; the flags are only cut to 32 bits, from 0x100000020 to
        // 0x20.
        EXPECT_EQ(call.Value(1), 0x20u);
        ExpectSerial(call, 3, 5, 0);
        ASSERT_EQ(call.Bytes(4).size(), 32u);
        auto r = call.Record<ZYBPROGRAM>(4);
        EXPECT_EQ(r.flCtrl, 1u);
        EXPECT_EQ(r.zybbxe.flCtrl, 0x102u);
        EXPECT_EQ(r.zybbxe.ulFirmCode, 10u);
        EXPECT_EQ(r.zybbxe.ulData1, 0xFFFFFFFFu);
        EXPECT_EQ(r.abSignature[0], 1);
        EXPECT_EQ(r.abSignature[7], 8);
    }
}

// The order of the checks is visible in the error: function 0x80 is refused with 9 even when the
// signature is missing too, and only without that bit does the missing signature give 36. A null
// program or serial gives 4.
TEST_F(ListNativesTest, ProgramEntryRefusals) {
    jobject program = NewRecord(env, "ZYBPROGRAM");
    jobject unsigned_program = NewRecord(env, "ZYBPROGRAM");
    // A new record already has a signature array, as the first case needs, so it has to be removed
    // for this one.
    SetObject(env, unsigned_program, "abSignature", "[B", nullptr);
    jobject serial = Serial(1, 0);
    struct Case {
        const char* name;
        int64_t flags;
        jobject serial;
        jobject program;
        uint32_t error;
    } cases[] = {
        {"function 0x80", 0x80, serial, program, 9},
        {"function 0x80, no signature", 0x81, serial, unsigned_program, 9},
        {"no signature", 0x20, serial, unsigned_program, 36},
        {"null program", 0x20, serial, nullptr, 4},
        {"null serial", 0x20, nullptr, program, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.Reset();
        EXPECT_EQ(
            Java_com_mavu_ZyJavaApi_ZybProgram2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBPROGRAM_2(
                env, nullptr, 1, c.flags, nullptr, c.serial, c.program),
            JNI_FALSE);
        ExpectRefused(c.error);
    }
}

TEST_F(ListNativesTest, NullRecordsAreRefusedWithoutARuntimeCall) {
    jobject serial = Serial(1, 0);
    struct Case {
        const char* name;
        // The second parameter is a valid serial shared by the cases. Lambdas that leave it
        // unnamed either test the missing serial or call a native that takes none.
        std::function<int64_t(JNIEnv*, jobject)> call;
    } cases[] = {
        {"ZybListBox2 config, null serial",
         [](JNIEnv* e, jobject) {
             // The configuration is a real record, so the missing serial is the only reason left
             // for the refusal.
             return Java_com_mavu_ZyJavaApi_ZybListBox2__JJJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXCONFIG_2(
                 e, nullptr, 1, 0, 0, nullptr, nullptr, NewRecord(e, "ZYBBOXCONFIG"));
         }},
        {"ZybListBox2 config, null record",
         [](JNIEnv* e, jobject s) {
             return Java_com_mavu_ZyJavaApi_ZybListBox2__JJJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXCONFIG_2(
                 e, nullptr, 1, 0, 0, nullptr, s, nullptr);
         }},
        {"ZybListBox2 data, null record",
         [](JNIEnv* e, jobject s) {
             return Java_com_mavu_ZyJavaApi_ZybListBox2__JJJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXDATA_2(
                 e, nullptr, 1, 0, 0, nullptr, s, nullptr);
         }},
        {"ZybListBox2 ext. memory, null page",
         [](JNIEnv* e, jobject s) {
             return Java_com_mavu_ZyJavaApi_ZybListBox2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBEXTMEM_2(
                 e, nullptr, 1, 0, nullptr, s, nullptr);
         }},
        {"ZybListPort2, null list",
         [](JNIEnv* e, jobject) {
             return jlong{Java_com_mavu_ZyJavaApi_ZybListPort2(e, nullptr, 1, 0, nullptr, nullptr)};
         }},
        {"ZybProgram2 ext. memory, null page",
         [](JNIEnv* e, jobject s) {
             return jlong{
                 Java_com_mavu_ZyJavaApi_ZybProgram2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBEXTMEM_2(
                     e, nullptr, 1, 0, nullptr, s, nullptr)};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFrame frame(env);
        fake.Reset();
        // Were a null record let through to ZybListBox2, the native would see a result of 1 and
        // not 0, so the return value would give it away as well.
        fake.SetDefault("ZybListBox2", FakeResponse{}.Result(1));
        EXPECT_EQ(c.call(env, serial), 0);
        ExpectRefused(4);
    }
}

}  // namespace
}  // namespace jnitest
