// Natives of com.mavu.ZyExtended: the extension runtime's remote context and update.
//
// The request and result objects are read and written by field name through their own
// classes (bridge/records_ext.h). Errors the library sets itself go to the extension's last
// error (ZyxSetLastError), always 4, without calling the extension:
// - ZyxSetRemoteUpdate without a file name;
// - a null request or result object of the record forms;
// - a destination or source object of the wrong class for the request's flags (a String with
//   flag 0x10, else a byte array for the update's source);
// - a context larger than a Java byte array can hold (the size the extension reports).
// Any C++ exception (out of memory) becomes failure with the extension's last error 9.

#include <jni.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "bridge/jni_util.h"
#include "bridge/natives.h"
#include "bridge/records.h"

namespace {

constexpr uint32_t kExtMissingArgument = 4;
constexpr uint32_t kTextTransfer = 0x10;  // mflCtrl: destination / source is a String
constexpr std::size_t kTextCapacity = 128;
constexpr std::size_t kFileCapacity = 260;
constexpr uint32_t kTransferResultSize = 12;

constexpr const char* kObjectSig = "Ljava/lang/Object;";

constinit ClassCache g_string_class("java/lang/String", {});
constinit ClassCache g_byte_array_class("[B", {});

// As Guarded, for the extension's last error.
template <typename R, typename Body>
R ExtGuarded(R failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        ZyxSetLastError(kBridgeNotCarriedOut);
        return failure;
    }
}

template <typename R>
R ExtRefuse() {
    ZyxSetLastError(kExtMissingArgument);
    return R{0};
}

// True when object is null or an instance of the cache's class.
bool NullOrInstance(JNIEnv* env, jobject object, ClassCache& cache) {
    return object == nullptr ||
           (cache.Fill(env) && env->IsInstanceOf(object, cache.Class()) == JNI_TRUE);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_mavu_ZyExtended_ZyxGetLastError(JNIEnv*, jclass) {
    return static_cast<jint>(ZyxGetLastError());
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyExtended_ZyxSetLastError(JNIEnv*, jclass, jlong code) {
    return static_cast<jint>(ZyxSetLastError(Low32(code)));
}

// text: at most 127 bytes, an empty text passed as a null pointer; file: at most 259 bytes in
// a 260-byte buffer that the extension may write into. a to d are passed on unchanged.
JNIEXPORT jboolean JNICALL Java_com_mavu_ZyExtended_ZyxGetRemoteContext(JNIEnv* env, jclass,
                                                                        jstring text, jlong a,
                                                                        jlong b, jboolean c,
                                                                        jboolean d, jstring file) {
    return ExtGuarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        char text_buffer[kTextCapacity] = {};
        const char* text_arg = nullptr;
        if (text != nullptr) {
            CopyJavaString(env, text, text_buffer, sizeof text_buffer);
            if (text_buffer[0] != 0) {
                text_arg = text_buffer;
            }
        }
        char file_buffer[kFileCapacity] = {};
        if (file != nullptr) {
            CopyJavaString(env, file, file_buffer, sizeof file_buffer);
            // The name as UTF-8 in the same buffer (never longer), which the extension may
            // still write into.
            const std::string name = ModifiedUtf8ToUtf8(file_buffer);
            std::memcpy(file_buffer, name.c_str(), name.size() + 1);
        }
        uint32_t r = ZyxGetRemoteContext(text_arg, Low32(a), Low32(b), static_cast<uint8_t>(c),
                                         static_cast<uint8_t>(d), file_buffer);
        return r == 1 ? JNI_TRUE : JNI_FALSE;
    });
}

JNIEXPORT jboolean JNICALL Java_com_mavu_ZyExtended_ZyxSetRemoteUpdate(JNIEnv* env, jclass,
                                                                       jstring file,
                                                                       jboolean mode) {
    return ExtGuarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        if (file == nullptr || env->GetStringLength(file) == 0) {
            return ExtRefuse<jboolean>();
        }
        char file_buffer[kFileCapacity] = {};
        CopyJavaString(env, file, file_buffer, sizeof file_buffer);
        uint32_t r = ZyxSetRemoteUpdate(ModifiedUtf8ToUtf8(file_buffer).c_str(), mode ? 1u : 0u);
        return r == 1 ? JNI_TRUE : JNI_FALSE;
    });
}

// With flag 0x10 the destination is the String mpvDest (its characters, size 0) and the
// extension is called once. Otherwise the context comes back as bytes: a first call without a
// destination gives the size r, a second one fills a new byte array of r + 1 bytes, which is
// stored in mpvDest only when that call succeeds. The transfer result is written on success.
JNIEXPORT jint JNICALL Java_com_mavu_ZyExtended_ZyxGetRemoteContext2(JNIEnv* env, jclass,
                                                                     jobject request,
                                                                     jobject result) {
    return ExtGuarded<jint>(0, [&]() -> jint {
        if (request == nullptr || result == nullptr) {
            return ExtRefuse<jint>();
        }
        ZyxContextRequestInput input;  // owns the texts, the serial and the access records
        if (!ToC(env, request, input)) {
            return 0;  // a field lookup failed: Java exception pending
        }
        ZYXTRANSFERRESULT transfer{kTransferResultSize, 0, 0};
        ZYXCONTEXTREQUEST& record = input.record;
        uint32_t r = 0;
        if ((record.flCtrl & kTextTransfer) != 0) {
            ScopedLocalRef<jobject> dest =
                GetObjectFieldByName(env, request, "mpvDest", kObjectSig);
            if (ExceptionPending(env)) {
                return 0;
            }
            if (!NullOrInstance(env, dest.get(), g_string_class)) {
                return ExceptionPending(env) ? 0 : ExtRefuse<jint>();
            }
            ScopedUtfChars chars(env, static_cast<jstring>(dest.get()));
            // The destination's name as UTF-8, as every file name reaches the file layer.
            std::string name = chars.c_str() != nullptr ? ModifiedUtf8ToUtf8(chars.c_str()) : "";
            record.pvDest = chars.c_str() != nullptr ? name.data() : nullptr;
            record.cbDest = 0;
            r = ZyxGetRemoteContext2(&record, &transfer);
            record.pvDest = nullptr;
        } else {
            r = ZyxGetRemoteContext2(&record, &transfer);
            if (r == 0) {
                return 0;
            }
            // A Java array holds at most 0x7FFFFFFF bytes (r + 1 of them).
            if (r >= 0x7FFFFFFFu) {
                return ExtRefuse<jint>();
            }
            const jsize size = static_cast<jsize>(r + 1);
            ScopedLocalRef<jbyteArray> array(env, env->NewByteArray(size));
            if (!array || ExceptionPending(env)) {
                return 0;  // OutOfMemoryError pending
            }
            {
                ScopedByteArrayRW elements(env, array.get());
                if (ExceptionPending(env)) {
                    return 0;
                }
                record.pvDest = elements.get();
                record.cbDest = static_cast<uint32_t>(size);
                r = ZyxGetRemoteContext2(&record, &transfer);
                record.pvDest = nullptr;
            }  // elements copied back into the array
            if (r != 0 && !SetObjectFieldByName(env, request, "mpvDest", kObjectSig, array.get())) {
                return 0;
            }
        }
        if (r != 0) {
            ToJava(env, transfer, result);
        }
        return static_cast<jint>(r);
    });
}

// The source is the String mpvSrc (flag 0x10; its characters, size 0) or the byte array mpvSrc
// (its elements and length; null and 0 for a null field). Success is a non-zero low byte of
// the extension's result; the transfer result is then written.
JNIEXPORT jboolean JNICALL Java_com_mavu_ZyExtended_ZyxSetRemoteUpdate2(JNIEnv* env, jclass,
                                                                        jobject request,
                                                                        jobject result) {
    return ExtGuarded<jboolean>(JNI_FALSE, [&]() -> jboolean {
        if (request == nullptr || result == nullptr) {
            return ExtRefuse<jboolean>();
        }
        ZyxUpdateRequestInput input;
        if (!ToC(env, request, input)) {
            return JNI_FALSE;
        }
        ZYXUPDATEREQUEST& record = input.record;
        const bool text_source = (record.flCtrl & kTextTransfer) != 0;
        ScopedLocalRef<jobject> source = GetObjectFieldByName(env, request, "mpvSrc", kObjectSig);
        if (ExceptionPending(env)) {
            return JNI_FALSE;
        }
        if (!NullOrInstance(env, source.get(), text_source ? g_string_class : g_byte_array_class)) {
            return ExceptionPending(env) ? JNI_FALSE : ExtRefuse<jboolean>();
        }
        std::optional<ScopedUtfChars> chars;
        std::optional<ScopedByteArrayRW> bytes;
        std::string name;  // the source's name as UTF-8, as every file name reaches the file layer
        if (text_source) {
            chars.emplace(env, static_cast<jstring>(source.get()));
            if (chars->c_str() != nullptr) {
                name = ModifiedUtf8ToUtf8(chars->c_str());
            }
            record.pvSrc = chars->c_str() != nullptr ? name.c_str() : nullptr;
            record.cbSrc = 0;
        } else {
            bytes.emplace(env, static_cast<jbyteArray>(source.get()));
            if (ExceptionPending(env)) {
                return JNI_FALSE;
            }
            record.pvSrc = bytes->get();
            record.cbSrc = static_cast<uint32_t>(bytes->size());
        }
        ZYXTRANSFERRESULT transfer{kTransferResultSize, 0, 0};
        uint32_t r = ZyxSetRemoteUpdate2(&record, &transfer);
        const bool success = (r & 0xFF) != 0;
        bytes.reset();  // elements copied back before the result object is written
        chars.reset();
        if (success) {
            ToJava(env, transfer, result);
        }
        return success ? JNI_TRUE : JNI_FALSE;
    });
}

}  // extern "C"
