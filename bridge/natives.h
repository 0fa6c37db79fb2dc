#pragma once

// Shared declarations of the natives (one source per group: natives_box.cpp box access,
// natives_list.cpp listing/ports/programming, natives_net.cpp network queries, natives_ext.cpp
// extended operations, natives_rmtpgm.cpp remote programming).
//
// Shape of a box-API native:
//
//   extern "C" JNIEXPORT jint JNICALL
//   Java_com_mavu_ZyJavaApi_ZybQueryStatus2(JNIEnv* env, jclass, jlong h, jlong flags,
//                                           jobject status) {
//       return Guarded<jint>(0, [&]() -> jint {
//           if (!g_status_cache.Fill(env)) return 0;                     // 1. caches
//           ZYBSTATUS record{};                                          // 3. zero-filled
//           uint32_t r = ZybQueryStatus2(Low32(h), Low32(flags), &record, sizeof record);
//           if (r == 0) return 0;                                        // 5.
//           ToJava(env, record, status);                                 // 6. out
//           return static_cast<jint>(r);
//       });
//   }
//
// - Preconditions the library checks itself end with RefuseWith(code): ZybSetLastError(code)
//   and result 0; nothing else is called.
// - Guarded runs the body and turns any C++ exception (out of memory) into the native's
//   failure result with last error 9, so that no exception crosses into the virtual machine.
//   The natives never throw Java exceptions; one raised by the VM inside a JNI call stays
//   pending and the conversions stop at it.
// - Local references, array elements and string characters are held by the wrappers of
//   bridge/jni_util.h and released when the body's scope ends.

#include <jni.h>

#include <cstdint>
#include <exception>

#include "runtime/runtime.h"

// The declarations javac generates from the Java classes: with them, a native whose exported
// name or JNI signature differs from its Java declaration does not compile.
#if __has_include("com_mavu_ZyJavaApi.h")
#include "com_mavu_ZyExtended.h"
#include "com_mavu_ZyJavaApi.h"
#include "com_mavu_ZyJavaRmtPgm.h"
#endif

// The low 32 bits of a Java long (or int) argument, as the runtime takes it.
inline uint32_t Low32(jlong v) {
    return static_cast<uint32_t>(static_cast<uint64_t>(v));
}

// A runtime result widened for a Java long result.
inline jlong ZeroExtended(uint32_t r) {
    return static_cast<jlong>(r);
}
inline jlong SignExtended(uint32_t r) {
    return static_cast<jlong>(static_cast<int32_t>(r));
}
inline jboolean AsBoolean(uint32_t r) {
    return r != 0 ? JNI_TRUE : JNI_FALSE;
}

// The library's own last-error codes, set with ZybSetLastError.
enum BridgeError : uint32_t {
    kBridgeMissingArgument = 4,  // a required Java argument is missing, or refused flags
    kBridgeResultTooLarge = 5,   // the runtime reports more than the buffer holds
    kBridgeNotCarriedOut = 9,    // operation or variant not carried out by the library
    kBridgeOwnVersionText = 11,  // ZybQueryInfo2 asked for the library's version as text
    kBridgeEntrySize = 12,       // ZybQueryEntry2 result size outside 1..208
    kBridgeNoSignature = 36,     // ZybProgram2 program record without abSignature
};

// Sets the runtime's last error to code and gives the failure result 0.
inline uint32_t RefuseWith(uint32_t code) {
    ZybSetLastError(code);
    return 0;
}

// Runs body; any C++ exception becomes failure with last error 9.
template <typename R, typename Body>
R Guarded(R failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        ZybSetLastError(kBridgeNotCarriedOut);
        return failure;
    }
}

// The result of a native whose operation the library does not carry out: the runtime's last
// error 9 (the extension's, for the natives of ZyExtended) and 0 or false.
template <typename R>
R NotCarriedOut() {
    ZybSetLastError(kBridgeNotCarriedOut);
    return R{0};
}
template <typename R>
R ExtNotCarriedOut() {
    ZyxSetLastError(kBridgeNotCarriedOut);
    return R{0};
}
