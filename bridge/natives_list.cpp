// Listing, port and programming natives of com.mavu.ZyJavaApi.
//
// Each native follows the shape described in bridge/natives.h. Beyond the runtime's own checks:
// - A record object that a native converts or fills (serial, output and program records) is
//   required: a null one sets the runtime's last error 4 and gives 0 without a runtime call.
// - ZybQueryPort2's target must be of the class its flags select (ZYBPORTNAME with 0x10, a
//   StringBuffer or null with 0x20, ZYBPORT otherwise); another class is refused with 4.
// - ZybSetPort2 refuses a negative count, and a count beyond the data array, with 4.
// - Every buffer the runtime writes into is zero-filled before the call.

#include <jni.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "bridge/jni_util.h"
#include "bridge/natives.h"
#include "bridge/records.h"

namespace {

constexpr uint32_t kListBoxConfig = 0x10;    // ZybListBox2: ZYBBOXCONFIG form
constexpr uint32_t kListBoxExtMem = 0x20;    // ZybListBox2: ZYBEXTMEM form
constexpr uint32_t kPortFlagsPassed = 0x09;  // ZybListPort2, ZybSetPort2: the flags passed on
constexpr uint32_t kQueryPortName = 0x10;    // ZybQueryPort2: ZYBPORTNAME form
constexpr uint32_t kQueryPortText = 0x20;    // ZybQueryPort2: connector text form
constexpr uint32_t kProgramExtMem = 0xB0;    // ZybProgram2: extended-memory page function
constexpr uint32_t kProgramConfig = 0x80;    // ZybProgram2: configuration function

// The port text of the extended-memory listing: at most 63 bytes (CopyJavaString's cut).
constexpr std::size_t kExtMemPortCapacity = 64;

constinit ClassCache g_string_buffer_class("java/lang/StringBuffer", {});

bool IsInstance(JNIEnv* env, jobject object, ClassCache& cache) {
    return object != nullptr && cache.Fill(env) &&
           env->IsInstanceOf(object, cache.Class()) == JNI_TRUE;
}

// The port argument of the configuration and data listings: with flag 0x08 the low 16 bits of
// number in the pointer's place, else the port's characters (null for a null String).
// refused() is true when the virtual machine refused the characters (OutOfMemoryError
// pending): the native then stops.
class PortArgument {
  public:
    PortArgument(JNIEnv* env, uint32_t flags, jlong number, jstring port)
        : by_number_((flags & kZybPortByNumber) != 0),
          number_(Low32(number)),
          chars_(env, by_number_ ? nullptr : port) {}

    const char* get() const { return by_number_ ? ZybPortNumberArg(number_) : chars_.c_str(); }
    bool refused() const { return chars_.refused(); }

  private:
    bool by_number_;
    uint32_t number_;
    ScopedUtfChars chars_;
};

// A port number written as decimal text (0 to 65535); false for anything else.
bool ParsePortNumber(const char* text, uint32_t& number) {
    if (text == nullptr || *text == 0) {
        return false;
    }
    uint32_t value = 0;
    for (const char* p = text; *p != 0; ++p) {
        if (*p < '0' || *p > '9' || p - text >= 5) {
            return false;
        }
        value = value * 10 + static_cast<uint32_t>(*p - '0');
    }
    if (value > 0xFFFF) {
        return false;
    }
    number = value;
    return true;
}

// The port argument of a native that takes its port only as a String: the String's
// characters (null for a null String). With flag 0x08 the runtime reads the port argument as
// a port number in the pointer's place; the address of the characters would name an arbitrary
// port there, so the String must then hold the port number itself (decimal), which is passed
// in the pointer's place. valid() is false when it does not (the native refuses with 4), and
// when the virtual machine refused the characters (OutOfMemoryError pending, which the native
// leaves for Java to see, making no further JNI call).
class PortText {
  public:
    PortText(JNIEnv* env, uint32_t flags, jstring port) : chars_(env, port) {
        if (chars_.refused()) {
            valid_ = false;
            return;
        }
        if ((flags & kZybPortByNumber) == 0) {
            pointer_ = chars_.c_str();
            return;
        }
        uint32_t number = 0;
        valid_ = ParsePortNumber(chars_.c_str(), number);
        pointer_ = ZybPortNumberArg(number);
    }

    bool valid() const { return valid_; }
    const char* get() const { return pointer_; }

  private:
    ScopedUtfChars chars_;
    bool valid_ = true;
    const char* pointer_ = nullptr;
};

// One of the two listings of a whole record (configuration, data): r != 0 copies the record.
template <typename Record>
jlong ListBoxRecord(JNIEnv* env, jlong h, uint32_t flags, jlong number, jstring port,
                    jobject serial, jobject target, ClassCache& target_cache) {
    if (!FillAll(env, {&g_serial_cache, &target_cache})) {
        return 0;
    }
    if (serial == nullptr || target == nullptr) {
        return RefuseWith(kBridgeMissingArgument);
    }
    ZYBSERIAL serial_record{};
    if (!ToC(env, serial, serial_record)) {
        return 0;
    }
    PortArgument port_arg(env, Low32(flags), number, port);
    if (port_arg.refused()) {
        return 0;
    }
    Record record{};
    int32_t r =
        ZybListBox2(Low32(h), flags, port_arg.get(), &serial_record, &record, sizeof record);
    if (r == 0) {
        return 0;
    }
    ToJava(env, record, target);
    return SignExtended(static_cast<uint32_t>(r));
}

}  // namespace

extern "C" {

// ---- listing ----

JNIEXPORT jlong JNICALL
Java_com_mavu_ZyJavaApi_ZybListBox2__JJJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXCONFIG_2(
    JNIEnv* env, jclass, jlong h, jlong flags, jlong number, jstring port, jobject serial,
    jobject config) {
    return Guarded<jlong>(0, [&]() -> jlong {
        return ListBoxRecord<ZYBBOXCONFIG>(env, h, Low32(flags) | kListBoxConfig, number, port,
                                           serial, config, g_box_config_cache);
    });
}

JNIEXPORT jlong JNICALL
Java_com_mavu_ZyJavaApi_ZybListBox2__JJJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXDATA_2(
    JNIEnv* env, jclass, jlong h, jlong flags, jlong number, jstring port, jobject serial,
    jobject data) {
    return Guarded<jlong>(0, [&]() -> jlong {
        return ListBoxRecord<ZYBBOXDATA>(env, h, Low32(flags), number, port, serial, data,
                                         g_box_data_cache);
    });
}

// The page record travels in (page number, signature) and out. The port is copied into a
// 64-byte buffer (at most 63 bytes of modified UTF-8, cut at a character boundary); a null port
// is passed as a null pointer.
JNIEXPORT jlong JNICALL
Java_com_mavu_ZyJavaApi_ZybListBox2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBEXTMEM_2(
    JNIEnv* env, jclass, jlong h, jlong flags, jstring port, jobject serial, jobject page) {
    return Guarded<jlong>(0, [&]() -> jlong {
        if (!FillAll(env, {&g_serial_cache, &g_ext_mem_cache})) {
            return 0;
        }
        if (serial == nullptr || page == nullptr) {
            return RefuseWith(kBridgeMissingArgument);
        }
        ZYBSERIAL serial_record{};
        ZYBEXTMEM record{};
        ZybExtMemArrays arrays;  // fetched on the way in, written on the way out
        if (!ToC(env, serial, serial_record) || !ToC(env, page, record, arrays)) {
            return 0;
        }
        const char* port_arg = nullptr;
        char port_text[kExtMemPortCapacity] = {};
        std::optional<PortText> port_number;
        if ((Low32(flags) & kZybPortByNumber) != 0) {
            port_number.emplace(env, Low32(flags), port);
            if (!port_number->valid()) {
                return RefuseWith(kBridgeMissingArgument);
            }
            port_arg = port_number->get();
        } else if (port != nullptr) {
            CopyJavaString(env, port, port_text, sizeof port_text);
            port_arg = port_text;
        }
        int32_t r = ZybListBox2(Low32(h), Low32(flags) | kListBoxExtMem, port_arg, &serial_record,
                                &record, sizeof record);
        if (r == 0) {
            return 0;
        }
        ToJava(env, record, page, arrays);
        return SignExtended(static_cast<uint32_t>(r));
    });
}

// Only flags 0x01 and 0x08 are passed on.
JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybListPort2(JNIEnv* env, jclass, jlong h,
                                                            jlong flags, jstring port,
                                                            jobject list) {
    return Guarded<jint>(0, [&]() -> jint {
        if (!g_box_list_cache.Fill(env)) {
            return 0;
        }
        if (list == nullptr) {
            return static_cast<jint>(RefuseWith(kBridgeMissingArgument));
        }
        PortText chars(env, Low32(flags) & kPortFlagsPassed, port);
        if (!chars.valid()) {
            return static_cast<jint>(RefuseWith(kBridgeMissingArgument));
        }
        ZYBBOXLIST record{};
        uint32_t r = ZybListPort2(Low32(h), Low32(flags) & kPortFlagsPassed, chars.get(), &record,
                                  sizeof record);
        if (r == 0) {
            return 0;
        }
        ToJava(env, record, list);
        return static_cast<jint>(r);
    });
}

// ---- texts ----

// text holds a filter on entry; on success it holds only the runtime's text, on failure it is
// left empty.
JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybEnumPorts2(JNIEnv* env, jclass, jlong a, jlong b,
                                                             jobject text) {
    return Guarded<jint>(0, [&]() -> jint {
        uint32_t r = StringBufferInOut(env, text, "ZybEnumPorts2", [&](char* buffer, uint32_t n) {
            return ZybEnumPorts2(Low32(a), Low32(b), buffer, n);
        });
        return static_cast<jint>(r);
    });
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybEnumServers2(JNIEnv* env, jclass, jlong a,
                                                               jobject text) {
    return Guarded<jint>(0, [&]() -> jint {
        uint32_t r = StringBufferInOut(env, text, "ZybEnumServers2", [&](char* buffer, uint32_t n) {
            return ZybEnumServers2(Low32(a), buffer, n);
        });
        return static_cast<jint>(r);
    });
}

// ---- ports ----

// 0x10: a ZYBPORTNAME (a new String for pszPort); 0x20: the port's connector text through the
// in/out StringBuffer sequence; otherwise a ZYBPORT (ulAddress).
JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybQueryPort2(JNIEnv* env, jclass, jlong h,
                                                             jlong flags, jstring port,
                                                             jobject target) {
    return Guarded<jint>(0, [&]() -> jint {
        const uint32_t f = Low32(flags);
        PortText chars(env, f, port);
        if (!chars.valid()) {
            return static_cast<jint>(RefuseWith(kBridgeMissingArgument));
        }
        if ((f & kQueryPortName) != 0) {
            if (!IsInstance(env, target, g_port_name_cache)) {
                return ExceptionPending(env)
                           ? 0
                           : static_cast<jint>(RefuseWith(kBridgeMissingArgument));
            }
            ZybPortNameBuffer buffer;
            uint32_t r = ZybQueryPort2(Low32(h), f, chars.get(), buffer.data(),
                                       static_cast<uint32_t>(buffer.kSize));
            if (r != 0) {
                ToJava(env, buffer, target);
            }
            return static_cast<jint>(r);
        }
        if ((f & kQueryPortText) != 0) {
            if (target != nullptr && !IsInstance(env, target, g_string_buffer_class)) {
                return ExceptionPending(env)
                           ? 0
                           : static_cast<jint>(RefuseWith(kBridgeMissingArgument));
            }
            uint32_t r =
                StringBufferInOut(env, target, "ZybQueryPort2", [&](char* buffer, uint32_t n) {
                    return ZybQueryPort2(Low32(h), f, chars.get(), buffer, n);
                });
            return static_cast<jint>(r);
        }
        if (!IsInstance(env, target, g_port_cache)) {
            return ExceptionPending(env) ? 0
                                         : static_cast<jint>(RefuseWith(kBridgeMissingArgument));
        }
        ZYBPORT record{};
        uint32_t r = ZybQueryPort2(Low32(h), f, chars.get(), &record, sizeof record);
        if (r != 0) {
            ToJava(env, record, target);
        }
        return static_cast<jint>(r);
    });
}

// The first n bytes of data are passed; only flags 0x01 and 0x08 are passed on.
JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybSetPort2(JNIEnv* env, jclass, jlong h,
                                                           jlong flags, jstring port,
                                                           jbyteArray data, jint n) {
    return Guarded<jint>(0, [&]() -> jint {
        if (data == nullptr || n < 0 || n > env->GetArrayLength(data)) {
            return static_cast<jint>(RefuseWith(kBridgeMissingArgument));
        }
        std::vector<jbyte> buffer(static_cast<std::size_t>(n) + 1, 0);
        if (n > 0) {
            env->GetByteArrayRegion(data, 0, n, buffer.data());
        }
        PortText chars(env, Low32(flags) & kPortFlagsPassed, port);
        if (!chars.valid()) {
            return static_cast<jint>(RefuseWith(kBridgeMissingArgument));
        }
        uint32_t r = ZybSetPort2(Low32(h), Low32(flags) & kPortFlagsPassed, chars.get(),
                                 buffer.data(), static_cast<uint32_t>(n));
        return static_cast<jint>(r);
    });
}

// ---- programming ----

// Programming a box's configuration is not carried out by this library.
JNIEXPORT jint JNICALL
Java_com_mavu_ZyJavaApi_ZybProgram2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXCONFIG_2(
    JNIEnv*, jclass, jlong, jlong, jstring, jobject, jobject) {
    return static_cast<jint>(RefuseWith(kBridgeNotCarriedOut));
}

// One extended-memory page: the function code 0xB0 is forced into the flags.
JNIEXPORT jint JNICALL
Java_com_mavu_ZyJavaApi_ZybProgram2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBEXTMEM_2(
    JNIEnv* env, jclass, jlong h, jlong flags, jstring port, jobject serial, jobject page) {
    return Guarded<jint>(0, [&]() -> jint {
        if (!FillAll(env, {&g_serial_cache, &g_ext_mem_cache})) {
            return 0;
        }
        if (serial == nullptr || page == nullptr) {
            return static_cast<jint>(RefuseWith(kBridgeMissingArgument));
        }
        ZYBSERIAL serial_record{};
        ZYBEXTMEM record{};
        if (!ToC(env, serial, serial_record) || !ToC(env, page, record)) {
            return 0;
        }
        PortText chars(env, Low32(flags), port);
        if (!chars.valid()) {
            return static_cast<jint>(RefuseWith(kBridgeMissingArgument));
        }
        uint32_t r = ZybProgram2(Low32(h), Low32(flags) | kProgramExtMem, chars.get(),
                                 &serial_record, &record);
        return static_cast<jint>(r);
    });
}

// One entry: the configuration function (0x80) is refused with 9, a program record without a
// signature array with 36.
JNIEXPORT jboolean JNICALL
Java_com_mavu_ZyJavaApi_ZybProgram2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBPROGRAM_2(
    JNIEnv* env, jclass, jlong h, jlong flags, jstring port, jobject serial, jobject program) {
    return Guarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        if (!FillAll(env, {&g_serial_cache, &g_program_cache})) {
            return JNI_FALSE;
        }
        if ((Low32(flags) & kProgramConfig) != 0) {
            RefuseWith(kBridgeNotCarriedOut);
            return JNI_FALSE;
        }
        if (serial == nullptr || program == nullptr) {
            RefuseWith(kBridgeMissingArgument);
            return JNI_FALSE;
        }
        ZYBSERIAL serial_record{};
        if (!ToC(env, serial, serial_record)) {
            return JNI_FALSE;
        }
        ZYBPROGRAM record{};
        if (!ToC(env, program, record)) {
            if (!ExceptionPending(env)) {
                RefuseWith(kBridgeNoSignature);  // abSignature is null
            }
            return JNI_FALSE;
        }
        PortText chars(env, Low32(flags), port);
        if (!chars.valid()) {
            RefuseWith(kBridgeMissingArgument);
            return JNI_FALSE;
        }
        return AsBoolean(ZybProgram2(Low32(h), Low32(flags), chars.get(), &serial_record, &record));
    });
}

}  // extern "C"
