// Natives of com.mavu.ZyExtended: the extension runtime's remote context and update.
//
// Natives that are not carried out yet fail with the extension's last error 9.

#include <jni.h>

#include "bridge/natives.h"

extern "C" {

JNIEXPORT jint JNICALL Java_com_mavu_ZyExtended_ZyxGetLastError(JNIEnv*, jclass) {
    return static_cast<jint>(ZyxGetLastError());
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyExtended_ZyxSetLastError(JNIEnv*, jclass, jlong code) {
    return static_cast<jint>(ZyxSetLastError(Low32(code)));
}

JNIEXPORT jboolean JNICALL Java_com_mavu_ZyExtended_ZyxGetRemoteContext(JNIEnv*, jclass, jstring,
                                                                        jlong, jlong, jboolean,
                                                                        jboolean, jstring) {
    return ExtNotCarriedOut<jboolean>();
}

JNIEXPORT jboolean JNICALL Java_com_mavu_ZyExtended_ZyxSetRemoteUpdate(JNIEnv*, jclass, jstring,
                                                                       jboolean) {
    return ExtNotCarriedOut<jboolean>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyExtended_ZyxGetRemoteContext2(JNIEnv*, jclass, jobject,
                                                                     jobject) {
    return ExtNotCarriedOut<jint>();
}

JNIEXPORT jboolean JNICALL Java_com_mavu_ZyExtended_ZyxSetRemoteUpdate2(JNIEnv*, jclass, jobject,
                                                                        jobject) {
    return ExtNotCarriedOut<jboolean>();
}

}  // extern "C"
