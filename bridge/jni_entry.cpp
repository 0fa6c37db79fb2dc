// The JNI hooks, the version exports and the version native.

#include <jni.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "binding/default_binding.h"
#include "bridge/exports.h"
#include "bridge/jni_util.h"
#include "bridge/loader_report.h"
#include "bridge/natives.h"
#include "bridge/runtime_properties.h"

namespace {

constexpr int kVersionMajor = 6;
constexpr int kVersionMinor = 50;
constexpr int kVersionFinal = 2;
constexpr char kVersionRevision = 'b';
constexpr const char* kVersionMonth = "January";
constexpr int kVersionDay = 30;
constexpr int kVersionYear = 19;  // of 20xx

// "Version 6.50b of January 30, 2019", built from the constants once. The buffer is
// process-wide and never changes after it is built (static initialisation is thread-safe), so
// concurrent callers never see it half-written.
struct VersionText {
    char text[256] = {};
    VersionText() {
        char number[64] = {};
        char revision[64] = {};
        std::snprintf(number, sizeof number, "Version %d.%02d", kVersionMajor, kVersionMinor);
        std::snprintf(revision, sizeof revision, "%c", kVersionRevision);
        std::snprintf(text, sizeof text, "%s%s of %s %d, 20%02d", number, revision, kVersionMonth,
                      kVersionDay, kVersionYear);
    }
};

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    // The runtime's parts and the properties must be there before the runtime is decided,
    // which the report to the Java loader then does (the choice is kept for the life of the
    // process).
    mvbinding::ComposeDefaultBinding();
    HandRuntimePropertiesToTheBinding(vm);
    ReportToTheLoader(vm);
    return JNI_VERSION_1_2;
}

JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*) {}

JNIEXPORT int mavuKJni_version_major_6() {
    return kVersionMajor;
}
JNIEXPORT int mavuKJni_version_minor_50() {
    return kVersionMinor;
}
JNIEXPORT int mavuKJni_version_final_2() {
    return kVersionFinal;
}

JNIEXPORT const char* mavuKJni_version_string() {
    static const VersionText version;
    return version.text;
}

// Appends the version text to sb (not cleared first) and returns its length in bytes, whether
// or not the append succeeded.
JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_MavuKJniGetVersionString(JNIEnv* env, jclass,
                                                                        jobject sb) {
    return Guarded<jint>(0, [&]() -> jint {
        const char* text = mavuKJni_version_string();
        AppendToStringBuffer(env, sb, text, "mavuKJni_version_string");
        return static_cast<jint>(std::strlen(text));
    });
}

}  // extern "C"
