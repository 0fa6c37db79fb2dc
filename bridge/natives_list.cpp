// Listing, port and programming natives of com.mavu.ZyJavaApi.
//
// Natives that are not carried out yet fail with the runtime's last error 9.

#include <jni.h>

#include "bridge/natives.h"

extern "C" {

JNIEXPORT jlong JNICALL
Java_com_mavu_ZyJavaApi_ZybListBox2__JJJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXCONFIG_2(
    JNIEnv*, jclass, jlong, jlong, jlong, jstring, jobject, jobject) {
    return NotCarriedOut<jlong>();
}

JNIEXPORT jlong JNICALL
Java_com_mavu_ZyJavaApi_ZybListBox2__JJJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXDATA_2(
    JNIEnv*, jclass, jlong, jlong, jlong, jstring, jobject, jobject) {
    return NotCarriedOut<jlong>();
}

JNIEXPORT jlong JNICALL
Java_com_mavu_ZyJavaApi_ZybListBox2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBEXTMEM_2(
    JNIEnv*, jclass, jlong, jlong, jstring, jobject, jobject) {
    return NotCarriedOut<jlong>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybListPort2(JNIEnv*, jclass, jlong, jlong, jstring,
                                                            jobject) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybEnumPorts2(JNIEnv*, jclass, jlong, jlong,
                                                             jobject) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybEnumServers2(JNIEnv*, jclass, jlong, jobject) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybQueryPort2(JNIEnv*, jclass, jlong, jlong, jstring,
                                                             jobject) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZybSetPort2(JNIEnv*, jclass, jlong, jlong, jstring,
                                                           jbyteArray, jint) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL
Java_com_mavu_ZyJavaApi_ZybProgram2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXCONFIG_2(
    JNIEnv*, jclass, jlong, jlong, jstring, jobject, jobject) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jint JNICALL
Java_com_mavu_ZyJavaApi_ZybProgram2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBEXTMEM_2(
    JNIEnv*, jclass, jlong, jlong, jstring, jobject, jobject) {
    return NotCarriedOut<jint>();
}

JNIEXPORT jboolean JNICALL
Java_com_mavu_ZyJavaApi_ZybProgram2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBPROGRAM_2(
    JNIEnv*, jclass, jlong, jlong, jstring, jobject, jobject) {
    return NotCarriedOut<jboolean>();
}

}  // extern "C"
