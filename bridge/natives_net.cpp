// Network licence manager natives of com.mavu.ZyJavaApi.
//
// Natives that are not carried out yet fail with the runtime's last error 9.

#include <jni.h>

#include "bridge/natives.h"

extern "C" {

JNIEXPORT jint JNICALL
Java_com_mavu_ZyJavaApi_ZymQueryNetServer__JJLcom_mavu_ZyJavaApi_00024ZYMSERVER_2(JNIEnv*, jclass,
                                                                                  jlong, jlong,
                                                                                  jobject) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL
Java_com_mavu_ZyJavaApi_ZymQueryNetServer__JJLcom_mavu_ZyJavaApi_00024ZYMCLUSTERMAP_2(JNIEnv*,
                                                                                      jclass, jlong,
                                                                                      jlong,
                                                                                      jobject) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL
Java_com_mavu_ZyJavaApi_ZymQueryNetCluster__JJILcom_mavu_ZyJavaApi_00024ZYMCLUSTERLIST_2(
    JNIEnv*, jclass, jlong, jlong, jint, jobject) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL
Java_com_mavu_ZyJavaApi_ZymQueryNetCluster__JJILcom_mavu_ZyJavaApi_00024ZYMUSERMAPLIST_2(
    JNIEnv*, jclass, jlong, jlong, jint, jobject) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZymQueryNetUser(JNIEnv*, jclass, jlong, jlong, jlong,
                                                               jlong, jobject) {
    return NotCarriedOut<jint>();
}

}  // extern "C"
