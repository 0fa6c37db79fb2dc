// Natives of com.mavu.ZyJavaRmtPgm: remote programming by the library's own engine.
//
// Not carried out yet: the flows fail (0) and the last error reads 9.

#include <jni.h>

#include "bridge/natives.h"

extern "C" {

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaRmtPgm_CreateRemoteContext(JNIEnv*, jobject, jstring,
                                                                      jobjectArray, jobjectArray,
                                                                      jboolean) {
    return 0;
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaRmtPgm_ExecuteRemoteUpdate(JNIEnv*, jobject, jstring,
                                                                      jobjectArray, jobjectArray) {
    return 0;
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaRmtPgm_GetLastError(JNIEnv*, jobject) {
    return static_cast<jint>(kBridgeNotCarriedOut);
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaRmtPgm_GetLastErrorText(JNIEnv*, jobject, jobject) {
    return 0;
}

}  // extern "C"
