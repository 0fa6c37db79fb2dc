// Box access natives of com.mavu.ZyJavaApi: subsystems, entry access, select and crypt,
// memory, and the entry, status, system and information queries.
//
// Natives that are not carried out yet fail with the runtime's last error 9.

#include <jni.h>

#include "bridge/natives.h"

extern "C" {

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybGetLastError(JNIEnv*, jclass) {
    return static_cast<jint>(ZybGetLastError());
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybSetLastError(JNIEnv*, jclass, jlong code) {
    return static_cast<jint>(ZybSetLastError(Low32(code)));
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybClose2(JNIEnv*, jclass, jlong) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybRelease2(JNIEnv*, jclass, jlong) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybUnSelect2(JNIEnv*, jclass, jlong) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybGetVersion2(JNIEnv*, jclass, jlong) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybGetVersion3(JNIEnv*, jclass, jlong) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jlong JNICALL Java_com_mavu_ZyJavaApi_ZybAllocMem(JNIEnv*, jclass, jlong, jlong) {
    return NotCarriedOut<jlong>();
}

JNIEXPORT jboolean JNICALL Java_com_mavu_ZyJavaApi_ZybFreeMem(JNIEnv*, jclass, jlong) {
    return NotCarriedOut<jboolean>();
}

JNIEXPORT jboolean JNICALL Java_com_mavu_ZyJavaApi_ZybIsComplete(JNIEnv*, jclass, jlong) {
    return NotCarriedOut<jboolean>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybControlSystem2(JNIEnv*, jclass, jlong, jlong,
                                                                 jlong, jlong) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybApplicationInfo2(JNIEnv*, jclass, jlong, jlong,
                                                                   jobject) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jlong JNICALL Java_com_mavu_ZyJavaApi_ZybOpen2(JNIEnv*, jclass, jlong, jlong, jstring,
                                                         jlong, jlong, jobject) {
    return NotCarriedOut<jlong>();
}

JNIEXPORT jlong JNICALL Java_com_mavu_ZyJavaApi_ZybAccess2(JNIEnv*, jclass, jlong, jobject) {
    return NotCarriedOut<jlong>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybSelect2(JNIEnv*, jclass, jlong, jlong, jlong,
                                                          jobject) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybCrypt2(JNIEnv*, jclass, jlong, jlong, jbyteArray,
                                                         jobject, jobject) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jlong JNICALL Java_com_mavu_ZyJavaApi_ZybReadMem(JNIEnv*, jclass, jlong, jbyteArray,
                                                           jint) {
    return NotCarriedOut<jlong>();
}

JNIEXPORT jlong JNICALL Java_com_mavu_ZyJavaApi_ZybWriteMem(JNIEnv*, jclass, jlong, jbyteArray,
                                                            jint) {
    return NotCarriedOut<jlong>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybQueryStatus2(JNIEnv*, jclass, jlong, jlong,
                                                               jobject) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jlong JNICALL
Java_com_mavu_ZyJavaApi_ZybQueryEntry2__JJLcom_mavu_ZyJavaApi_00024ZYBBOXDATA_2(JNIEnv*, jclass,
                                                                                jlong, jlong,
                                                                                jobject) {
    return NotCarriedOut<jlong>();
}

JNIEXPORT jlong JNICALL
Java_com_mavu_ZyJavaApi_ZybQueryEntry2__JJLcom_mavu_ZyJavaApi_00024ZYBBOXENTRY_2(JNIEnv*, jclass,
                                                                                 jlong, jlong,
                                                                                 jobject) {
    return NotCarriedOut<jlong>();
}

JNIEXPORT jlong JNICALL
Java_com_mavu_ZyJavaApi_ZybQueryEntry2__JJLcom_mavu_ZyJavaApi_00024ZYBOPENENTRY_2(JNIEnv*, jclass,
                                                                                  jlong, jlong,
                                                                                  jobject) {
    return NotCarriedOut<jlong>();
}

JNIEXPORT jint JNICALL
Java_com_mavu_ZyJavaApi_ZybQuerySystem2__JJLcom_mavu_ZyJavaApi_00024ZYBOPENENTRY_2I(JNIEnv*, jclass,
                                                                                    jlong, jlong,
                                                                                    jobject, jint) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL
Java_com_mavu_ZyJavaApi_ZybQuerySystem2__JJLcom_mavu_ZyJavaApi_00024ZYBSYSTEM_2I(JNIEnv*, jclass,
                                                                                 jlong, jlong,
                                                                                 jobject, jint) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybQuerySystem2__JJLjava_lang_Object_2I(
    JNIEnv*, jclass, jlong, jlong, jobject, jint) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybQueryInfo2(JNIEnv*, jclass, jlong, jlong,
                                                             jobject) {
    return NotCarriedOut<jint>();
}

}  // extern "C"
