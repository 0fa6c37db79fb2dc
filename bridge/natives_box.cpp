// Box access natives of com.mavu.ZyJavaApi: subsystems, entry access, select and crypt,
// memory, and the entry, status, system and information queries.
//
// Each native follows the shape described in bridge/natives.h. Where these natives go beyond
// the runtime's own checks:
// - A record object or array that a native converts or fills is required: a null one sets the
//   runtime's last error 4 and gives 0 without calling the runtime (ZybOpen2 needs its
//   open-entry record only with flag 0x10, ZybSelect2 its select record only with a flag of
//   0x70). A StringBuffer of the in/out text sequence may be null (it gives an empty text).
// - Parameters typed Object (ZybQuerySystem2's text form, ZybQueryInfo2) are checked against
//   the class their form needs; another class is refused with 4 like a missing record.
// - ZybReadMem and ZybWriteMem refuse a negative count and a count beyond the Java array
//   with 4, so that no byte of the box memory is read or written without a place in Java.
// - Every buffer the runtime writes into is zero-filled before the call.

#include <jni.h>

#include <cstdint>
#include <vector>

#include "bridge/jni_util.h"
#include "bridge/natives.h"
#include "bridge/records.h"

namespace {

constexpr uint32_t kOpenWithEntry = 0x10;           // ZybOpen2: open the entry of the record
constexpr uint32_t kSelectWithRecord = 0x70;        // ZybSelect2: the select record is used
constexpr uint32_t kEntryBoxData = 0x20;            // ZybQueryEntry2: ZYBBOXDATA form
constexpr uint32_t kEntryBoxEntry = 0x10;           // ZybQueryEntry2: ZYBBOXENTRY form
constexpr uint32_t kInfoOwnVersion = 0x04;          // ZybQueryInfo2: the library's own version
constexpr uint32_t kInfoVersionRecord = 0x10;       // ZybQueryInfo2: ZYBVERSION form
constexpr uint32_t kInfoRefusedPair = 0x01 | 0x02;  // ZybQueryInfo2: refused together

// The library's own version as ZybQueryInfo2 reports it (flags 0x14).
constexpr ZYBVERSION kOwnVersion{6, 50, 3323, 502, 2019, 1, 30, 0};
constexpr uint32_t kOwnVersionSize = sizeof(ZYBVERSION);  // 16

// java.lang.StringBuffer, to check the Object parameters of the text forms.
constinit ClassCache g_string_buffer_class("java/lang/StringBuffer", {});

// True when object is an instance of the cache's class (filling the cache first).
bool IsInstance(JNIEnv* env, jobject object, ClassCache& cache) {
    return object != nullptr && cache.Fill(env) &&
           env->IsInstanceOf(object, cache.Class()) == JNI_TRUE;
}

// The shared end of the three box-entry queries: a refused record or a failed cache fill.
// A failed fill leaves its Java exception pending; a null record is the caller's error 4.
template <typename R>
bool RecordUsable(JNIEnv* env, jobject record, ClassCache& cache, R& failure) {
    if (!cache.Fill(env)) {
        failure = R{0};
        return false;
    }
    if (record == nullptr) {
        failure = static_cast<R>(RefuseWith(kBridgeMissingArgument));
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

// ---- natives without records ----

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybGetLastError(JNIEnv*, jclass) {
    return static_cast<jint>(ZybGetLastError());
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybSetLastError(JNIEnv*, jclass, jlong code) {
    return static_cast<jint>(ZybSetLastError(Low32(code)));
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybClose2(JNIEnv*, jclass, jlong h) {
    return static_cast<jint>(ZybClose2(Low32(h)));
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybRelease2(JNIEnv*, jclass, jlong h) {
    return static_cast<jint>(ZybRelease2(Low32(h)));
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybUnSelect2(JNIEnv*, jclass, jlong h) {
    return static_cast<jint>(ZybUnSelect2(Low32(h)));
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybGetVersion2(JNIEnv*, jclass, jlong v) {
    return static_cast<jint>(ZybGetVersion2(Low32(v)));
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybGetVersion3(JNIEnv*, jclass, jlong v) {
    return static_cast<jint>(ZybGetVersion3(Low32(v)));
}

JNIEXPORT jlong JNICALL Java_com_mavu_ZyJavaApi_ZybAllocMem(JNIEnv*, jclass, jlong a, jlong b) {
    return ZeroExtended(ZybAllocMem(Low32(a), Low32(b)));
}

JNIEXPORT jboolean JNICALL Java_com_mavu_ZyJavaApi_ZybFreeMem(JNIEnv*, jclass, jlong a) {
    return AsBoolean(ZybFreeMem(Low32(a)));
}

JNIEXPORT jboolean JNICALL Java_com_mavu_ZyJavaApi_ZybIsComplete(JNIEnv*, jclass, jlong h) {
    uint32_t state = 0;  // what the runtime reports here is not passed on
    return AsBoolean(ZybIsComplete(Low32(h), &state));
}

// a and b travel at their full 64-bit width; c is passed in an 8-byte cell whose contents
// after the call are discarded.
JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybControlSystem2(JNIEnv*, jclass, jlong a, jlong b,
                                                                 jlong c, jlong d) {
    uint64_t cell = static_cast<uint64_t>(c);
    return static_cast<jint>(
        ZybControlSystem2(static_cast<uint64_t>(a), static_cast<uint64_t>(b), &cell, Low32(d)));
}

// Not carried out by this library; its arguments are not read.
JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybApplicationInfo2(JNIEnv*, jclass, jlong, jlong,
                                                                   jobject) {
    return static_cast<jint>(RefuseWith(kBridgeNotCarriedOut));
}

// ---- subsystems and entries ----

// With flag 0x10 the entry described by open is opened (open is then required); without it
// the open-entry object is ignored, even when null.
JNIEXPORT jlong JNICALL Java_com_mavu_ZyJavaApi_ZybOpen2(JNIEnv* env, jclass, jlong a, jlong flags,
                                                         jstring text, jlong d, jlong e,
                                                         jobject open) {
    return Guarded<jlong>(0, [&]() -> jlong {
        ZYBOPENENTRY record{};
        const bool with_entry = (Low32(flags) & kOpenWithEntry) != 0;
        if (with_entry) {
            if (open == nullptr) {
                return RefuseWith(kBridgeMissingArgument);
            }
            if (!g_open_entry_cache.Fill(env) || !ToC(env, open, record)) {
                return 0;  // Java exception pending
            }
        }
        ScopedUtfChars chars(env, text);
        uint32_t r = ZybOpen2(Low32(a), Low32(flags), chars.c_str(), Low32(d), Low32(e),
                              with_entry ? &record : nullptr);
        return ZeroExtended(r);
    });
}

// The entry handle is signed: 0xFFFFFFFF reaches Java as -1. Nothing is copied back.
JNIEXPORT jlong JNICALL Java_com_mavu_ZyJavaApi_ZybAccess2(JNIEnv* env, jclass, jlong h,
                                                           jobject access) {
    return Guarded<jlong>(0, [&]() -> jlong {
        jlong failure = 0;
        if (!RecordUsable(env, access, g_access_cache, failure)) {
            return failure;
        }
        ZybAccessInput input;  // owns the two text buffers until after the call
        if (!ToC(env, access, input)) {
            return 0;
        }
        return SignExtended(static_cast<uint32_t>(ZybAccess2(Low32(h), &input.record)));
    });
}

// Without a flag of 0x70 the select object is neither read nor written (and may be null).
// With one, the record goes in and comes back whatever the runtime's result.
JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybSelect2(JNIEnv* env, jclass, jlong h, jlong flags,
                                                          jlong value, jobject select) {
    return Guarded<jint>(0, [&]() -> jint {
        if (!g_select_cache.Fill(env)) {
            return 0;
        }
        if ((Low32(flags) & kSelectWithRecord) == 0) {
            return static_cast<jint>(ZybSelect2(Low32(h), Low32(flags), Low32(value), nullptr));
        }
        if (select == nullptr) {
            return static_cast<jint>(RefuseWith(kBridgeMissingArgument));
        }
        ZYBSELECT record{};
        HeldByteArray init;  // abInit, fetched on the way in, written on the way out
        if (!ToC(env, select, record, init)) {
            return 0;
        }
        uint32_t r = ZybSelect2(Low32(h), Low32(flags), Low32(value), &record);
        ToJava(env, record, select, init);
        return static_cast<jint>(r);
    });
}

// The data is transformed in place: its elements go back to the Java array (copy-back) before
// the gap map's. On success result.value receives the runtime's output word and area.ulCrc the
// record's, when the area asks for it (flCtrl 0x04). The select record is not copied back.
JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybCrypt2(JNIEnv* env, jclass, jlong h, jlong flags,
                                                         jbyteArray data, jobject area,
                                                         jobject result) {
    return Guarded<jint>(0, [&]() -> jint {
        if (!FillAll(env, {&g_area_cache, &g_select_cache, &g_pint_cache})) {
            return 0;
        }
        if (data == nullptr || area == nullptr || result == nullptr) {
            return static_cast<jint>(RefuseWith(kBridgeMissingArgument));
        }
        ZybAreaInput input;  // owns the gap map elements and the select record
        if (!ToC(env, area, input)) {
            return 0;
        }
        PInt out;
        uint32_t r = 0;
        {
            ScopedByteArrayRW elements(env, data);
            if (elements.refused()) {
                return 0;  // OutOfMemoryError pending
            }
            r = ZybCrypt2(Low32(h), Low32(flags), elements.get(), &input.record,
                          static_cast<uint32_t>(elements.size()), &out.value);
        }
        input.gap_map.reset();  // released with copy-back, after the data
        if (r == 0) {
            return 0;
        }
        ToJava(env, out, result);
        ToJava(env, input.record, area);
        return static_cast<jint>(r);
    });
}

// ---- memory ----

// n bytes are read into a zero-filled buffer and written into target from index 0 whatever
// the result. n must lie within target: no byte the runtime reads may be lost.
JNIEXPORT jlong JNICALL Java_com_mavu_ZyJavaApi_ZybReadMem(JNIEnv* env, jclass, jlong h,
                                                           jbyteArray target, jint n) {
    return Guarded<jlong>(0, [&]() -> jlong {
        if (target == nullptr || n < 0 || n > env->GetArrayLength(target)) {
            return RefuseWith(kBridgeMissingArgument);
        }
        std::vector<jbyte> buffer(static_cast<std::size_t>(n) + 1, 0);
        int32_t r = ZybReadMem(Low32(h), buffer.data(), static_cast<uint32_t>(n));
        if (n > 0) {
            env->SetByteArrayRegion(target, 0, n, buffer.data());
        }
        return SignExtended(static_cast<uint32_t>(r));
    });
}

// The first n bytes of source are written; n must lie within source.
JNIEXPORT jlong JNICALL Java_com_mavu_ZyJavaApi_ZybWriteMem(JNIEnv* env, jclass, jlong h,
                                                            jbyteArray source, jint n) {
    return Guarded<jlong>(0, [&]() -> jlong {
        if (source == nullptr || n < 0 || n > env->GetArrayLength(source)) {
            return RefuseWith(kBridgeMissingArgument);
        }
        std::vector<jbyte> buffer(static_cast<std::size_t>(n) + 1, 0);
        if (n > 0) {
            env->GetByteArrayRegion(source, 0, n, buffer.data());
        }
        int32_t r = ZybWriteMem(Low32(h), buffer.data(), static_cast<uint32_t>(n));
        return SignExtended(static_cast<uint32_t>(r));
    });
}

// ---- queries ----

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybQueryStatus2(JNIEnv* env, jclass, jlong h,
                                                               jlong flags, jobject status) {
    return Guarded<jint>(0, [&]() -> jint {
        jint failure = 0;
        if (!RecordUsable(env, status, g_status_cache, failure)) {
            return failure;
        }
        ZYBSTATUS record{};
        uint32_t r = ZybQueryStatus2(Low32(h), Low32(flags), &record, sizeof record);
        if (r == 0) {
            return 0;
        }
        ToJava(env, record, status);
        return static_cast<jint>(r);
    });
}

// Box-data form: the runtime must report a size from 1 to 208; any other non-zero result
// leaves the Java record untouched and sets last error 12.
JNIEXPORT jlong JNICALL
Java_com_mavu_ZyJavaApi_ZybQueryEntry2__JJLcom_mavu_ZyJavaApi_00024ZYBBOXDATA_2(JNIEnv* env, jclass,
                                                                                jlong h,
                                                                                jlong flags,
                                                                                jobject data) {
    return Guarded<jlong>(0, [&]() -> jlong {
        jlong failure = 0;
        if (!RecordUsable(env, data, g_box_data_cache, failure)) {
            return failure;
        }
        ZYBBOXDATA record{};
        int32_t r = ZybQueryEntry2(Low32(h), Low32(flags) | kEntryBoxData, &record, sizeof record);
        if (r == 0) {
            return 0;
        }
        if (r < 1 || r > static_cast<int32_t>(sizeof record)) {
            return RefuseWith(kBridgeEntrySize);
        }
        ToJava(env, record, data);
        return SignExtended(static_cast<uint32_t>(r));
    });
}

JNIEXPORT jlong JNICALL
Java_com_mavu_ZyJavaApi_ZybQueryEntry2__JJLcom_mavu_ZyJavaApi_00024ZYBBOXENTRY_2(JNIEnv* env,
                                                                                 jclass, jlong h,
                                                                                 jlong flags,
                                                                                 jobject entry) {
    return Guarded<jlong>(0, [&]() -> jlong {
        jlong failure = 0;
        if (!RecordUsable(env, entry, g_box_entry_cache, failure)) {
            return failure;
        }
        ZYBBOXENTRY record{};
        int32_t r = ZybQueryEntry2(Low32(h), Low32(flags) | kEntryBoxEntry, &record, sizeof record);
        if (r == 0) {
            return 0;
        }
        ToJava(env, record, entry);
        return SignExtended(static_cast<uint32_t>(r));
    });
}

// Open-entry form: the port StringBuffer is cleared, then receives the port text.
JNIEXPORT jlong JNICALL
Java_com_mavu_ZyJavaApi_ZybQueryEntry2__JJLcom_mavu_ZyJavaApi_00024ZYBOPENENTRY_2(JNIEnv* env,
                                                                                  jclass, jlong h,
                                                                                  jlong flags,
                                                                                  jobject open) {
    return Guarded<jlong>(0, [&]() -> jlong {
        jlong failure = 0;
        if (!RecordUsable(env, open, g_open_entry_cache, failure)) {
            return failure;
        }
        ZybOpenEntryBuffer buffer;
        int32_t r = ZybQueryEntry2(Low32(h), Low32(flags), buffer.data(),
                                   static_cast<uint32_t>(buffer.kSize));
        if (r == 0) {
            return 0;
        }
        ToJava(env, buffer, open, "ZybQueryEntry2", true);
        return SignExtended(static_cast<uint32_t>(r));
    });
}

// Open-entry form: the port text is appended without clearing the StringBuffer.
JNIEXPORT jint JNICALL
Java_com_mavu_ZyJavaApi_ZybQuerySystem2__JJLcom_mavu_ZyJavaApi_00024ZYBOPENENTRY_2I(
    JNIEnv* env, jclass, jlong h, jlong flags, jobject open, jint) {
    return Guarded<jint>(0, [&]() -> jint {
        jint failure = 0;
        if (!RecordUsable(env, open, g_open_entry_cache, failure)) {
            return failure;
        }
        ZybOpenEntryBuffer buffer;
        uint32_t r = ZybQuerySystem2(Low32(h), Low32(flags), buffer.data(),
                                     static_cast<uint32_t>(buffer.kSize));
        if (r == 0) {
            return 0;
        }
        ToJava(env, buffer, open, "ZybQuerySystem2", false);
        return static_cast<jint>(r);
    });
}

JNIEXPORT jint JNICALL
Java_com_mavu_ZyJavaApi_ZybQuerySystem2__JJLcom_mavu_ZyJavaApi_00024ZYBSYSTEM_2I(
    JNIEnv* env, jclass, jlong h, jlong flags, jobject system, jint) {
    return Guarded<jint>(0, [&]() -> jint {
        jint failure = 0;
        if (!RecordUsable(env, system, g_system_cache, failure)) {
            return failure;
        }
        ZybSystemBuffer buffer;
        uint32_t r = ZybQuerySystem2(Low32(h), Low32(flags), buffer.data(),
                                     static_cast<uint32_t>(buffer.kSize));
        if (r == 0) {
            return 0;
        }
        ToJava(env, buffer, system);
        return static_cast<jint>(r);
    });
}

// Text form: the in/out StringBuffer sequence. A null text is allowed (empty text in, nothing
// appended); an object that is not a StringBuffer is refused with 4.
JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybQuerySystem2__JJLjava_lang_Object_2I(
    JNIEnv* env, jclass, jlong h, jlong flags, jobject text, jint) {
    return Guarded<jint>(0, [&]() -> jint {
        if (text != nullptr && !IsInstance(env, text, g_string_buffer_class)) {
            return ExceptionPending(env) ? 0
                                         : static_cast<jint>(RefuseWith(kBridgeMissingArgument));
        }
        uint32_t r = StringBufferInOut(env, text, "ZybQuerySystem2", [&](char* buffer, uint32_t n) {
            return ZybQuerySystem2(Low32(h), Low32(flags), buffer, n);
        });
        return static_cast<jint>(r);
    });
}

// 0x04: the library's own version, only as a ZYBVERSION (0x10), without calling the runtime.
// 0x10: a ZYBVERSION from the runtime, written back whatever the result (0x01 with 0x02 is
// refused). Otherwise: an information text into the StringBuffer target.
JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybQueryInfo2(JNIEnv* env, jclass, jlong h,
                                                             jlong flags, jobject target) {
    return Guarded<jint>(0, [&]() -> jint {
        if (!g_version_cache.Fill(env)) {
            return 0;
        }
        const uint32_t f = Low32(flags);
        const bool version_record = (f & kInfoVersionRecord) != 0;
        if ((f & kInfoOwnVersion) != 0) {
            if (!version_record) {
                return static_cast<jint>(RefuseWith(kBridgeOwnVersionText));
            }
            if (!IsInstance(env, target, g_version_cache)) {
                return static_cast<jint>(RefuseWith(kBridgeMissingArgument));
            }
            ToJava(env, kOwnVersion, target);
            return static_cast<jint>(kOwnVersionSize);
        }
        if (version_record) {
            if ((f & kInfoRefusedPair) == kInfoRefusedPair ||
                !IsInstance(env, target, g_version_cache)) {
                return static_cast<jint>(RefuseWith(kBridgeMissingArgument));
            }
            ZYBVERSION record{};
            uint32_t r = ZybQueryInfo2(Low32(h), f, &record, sizeof record);
            ToJava(env, record, target);
            return static_cast<jint>(r);
        }
        if (!IsInstance(env, target, g_string_buffer_class)) {
            return ExceptionPending(env) ? 0
                                         : static_cast<jint>(RefuseWith(kBridgeMissingArgument));
        }
        char buffer[257] = {};
        const bool read =
            ReadStringBuffer(env, target, buffer, 256, "ZybQueryInfo2", Pending::kNone);
        if (!ClearStringBuffer(env, target, "ZybQueryInfo2",
                               read ? Pending::kNone : Pending::kMaybe)) {
            return 0;
        }
        uint32_t r = ZybQueryInfo2(Low32(h), f, buffer, 256);
        buffer[256] = 0;
        if (r == 0) {
            return 0;
        }
        AppendToStringBuffer(env, target, buffer, "ZybQueryInfo2", Pending::kNone);
        return static_cast<jint>(r);
    });
}

}  // extern "C"
