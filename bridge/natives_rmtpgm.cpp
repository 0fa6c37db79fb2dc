// Natives of com.mavu.ZyJavaRmtPgm: remote programming by the library's own engine.
//
// Each flow native resets the remote-programming last error, checks its arguments in a fixed
// order, makes its working copies (the serial records, the port names cut to 7 bytes, the
// context file name cut to 511 bytes, both in bytes of modified UTF-8 at a character boundary as
// CopyJavaString cuts every Java text) and runs one engine flow (engine/rmt_pgm.h). Failures
// are never returned as Java exceptions: they are a code and a text in the last-error store.
//
// Argument checks, in this order (code 4, the text naming the argument):
//   CreateRemoteContext: strContextFile null; azybsr null or empty; astrPorts null or of
//                        another length; a null element of azybsr, then of astrPorts.
//   ExecuteRemoteUpdate: strUpdateFile null or empty; then as above.
// An empty context file name is not refused here: writing the file fails (code 999).

#include <jni.h>

#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bridge/jni_util.h"
#include "bridge/natives.h"
#include "bridge/records_box.h"
#include "engine/rmt_pgm.h"

namespace {

constexpr std::size_t kPortNameCapacity = 8;       // 7 bytes and the terminating zero
constexpr std::size_t kContextNameCapacity = 512;  // 511 bytes and the terminating zero
constexpr std::size_t kErrorTextCapacity = 256;    // 255 bytes and the terminating zero

using PortName = std::array<char, kPortNameCapacity>;

jint Refuse(const char* argument) {
    zys::SetRmtPgmError(zys::kRmtPgmInvalidParameter, zys::InvalidParameterText(argument).c_str());
    return 0;
}

// The working copies of one call: n serial records and n port names, with the pointer array
// the engine takes. Freed when the call ends, on every path.
struct BoxList {
    std::vector<ZYBSERIAL> serials;
    std::vector<PortName> names;
    std::vector<const char*> ports;
};

// Steps 3 to 6 of both flow natives: checks the two arrays and copies them into list. False
// when the call ends here; the store then holds the reason.
bool CopyBoxes(JNIEnv* env, jobjectArray azybsr, jobjectArray astrPorts, BoxList& list) {
    const jsize n = azybsr != nullptr ? env->GetArrayLength(azybsr) : 0;
    if (n <= 0) {
        Refuse("azybsr");
        return false;
    }
    if (astrPorts == nullptr || env->GetArrayLength(astrPorts) != n) {
        Refuse("astrPorts");
        return false;
    }
    const auto count = static_cast<std::size_t>(n);
    try {
        list.serials.assign(count, ZYBSERIAL{});
    } catch (const std::bad_alloc&) {
        zys::SetRmtPgmError(zys::kRmtPgmNoMemory, zys::kTextNoMemory);
        return false;
    }
    if (!g_serial_cache.Fill(env)) {
        // The record class cannot be used; its lookup's exception stays pending for Java.
        zys::SetRmtPgmError(zys::kRmtPgmException,
                            "Java class com.mavu.ZyJavaApi$ZYBSERIAL cannot be used.");
        return false;
    }
    for (jsize i = 0; i < n; ++i) {
        ScopedLocalRef<jobject> element(env, env->GetObjectArrayElement(azybsr, i));
        if (ExceptionPending(env)) {
            zys::SetRmtPgmError(zys::kRmtPgmException, "Java array 'azybsr' cannot be read.");
            return false;
        }
        if (!element) {
            Refuse("azybsr");
            return false;
        }
        ToC(env, element.get(), list.serials[static_cast<std::size_t>(i)]);
    }
    list.names.assign(count, PortName{});
    list.ports.assign(count, nullptr);
    for (jsize i = 0; i < n; ++i) {
        ScopedLocalRef<jstring> element(
            env, static_cast<jstring>(env->GetObjectArrayElement(astrPorts, i)));
        if (ExceptionPending(env)) {
            zys::SetRmtPgmError(zys::kRmtPgmException, "Java array 'astrPorts' cannot be read.");
            return false;
        }
        if (!element) {
            Refuse("astrPorts");
            return false;
        }
        PortName& name = list.names[static_cast<std::size_t>(i)];
        CopyJavaString(env, element.get(), name.data(), name.size());
        list.ports[static_cast<std::size_t>(i)] = name.data();
    }
    return true;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaRmtPgm_CreateRemoteContext(JNIEnv* env, jobject,
                                                                      jstring strContextFile,
                                                                      jobjectArray azybsr,
                                                                      jobjectArray astrPorts,
                                                                      jboolean bAppend) {
    try {
        zys::SetRmtPgmError(0);
        if (strContextFile == nullptr) {
            return Refuse("strContextFile");
        }
        char name[kContextNameCapacity] = {};
        CopyJavaString(env, strContextFile, name, sizeof name);
        const std::string file = ModifiedUtf8ToUtf8(name);
        BoxList list;
        if (!CopyBoxes(env, azybsr, astrPorts, list)) {
            return 0;
        }
        return zys::RunCreateContext(file.c_str(), bAppend ? 1 : 0, list.serials.data(),
                                     list.ports.data(),
                                     static_cast<std::int32_t>(list.serials.size()));
    } catch (...) {
        zys::SetRmtPgmErrorForCaught();
        return 0;
    }
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaRmtPgm_ExecuteRemoteUpdate(JNIEnv* env, jobject,
                                                                      jstring strUpdateFile,
                                                                      jobjectArray azybsr,
                                                                      jobjectArray astrPorts) {
    try {
        zys::SetRmtPgmError(0);
        // Released when the native returns, on every path.
        ScopedUtfChars file(env, strUpdateFile);
        if (file.c_str() == nullptr || file.c_str()[0] == 0) {
            return Refuse("strUpdateFile");
        }
        BoxList list;
        if (!CopyBoxes(env, azybsr, astrPorts, list)) {
            return 0;
        }
        return zys::RunExecuteUpdate(ModifiedUtf8ToUtf8(file.c_str()).c_str(), list.serials.data(),
                                     list.ports.data(),
                                     static_cast<std::int32_t>(list.serials.size()));
    } catch (...) {
        zys::SetRmtPgmErrorForCaught();
        return 0;
    }
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaRmtPgm_GetLastError(JNIEnv*, jobject) {
    return zys::GetRmtPgmErrorCode();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaRmtPgm_GetLastErrorText(JNIEnv* env, jobject,
                                                                   jobject sbText) {
    // The stored text whole, then cut to 255 bytes at a character boundary as every Java text
    // of the natives is (a surrogate pair kept or left out whole).
    std::string text;
    try {
        // A file name in it with a character beyond U+FFFF goes back as its surrogate pair.
        text = Utf8ToModifiedUtf8(zys::GetRmtPgmErrorText());
    } catch (...) {
        return 0;  // out of memory: nothing to append
    }
    const std::size_t n = ModifiedUtf8Prefix(text.data(), text.size(), kErrorTextCapacity - 1);
    text.resize(n);
    MakeModifiedUtf8(text.data());
    // Entered from Java: no exception pending.
    AppendToStringBuffer(env, sbText, text.c_str(), "GetLastErrorText", Pending::kNone);
    return static_cast<jint>(n);
}

}  // extern "C"
