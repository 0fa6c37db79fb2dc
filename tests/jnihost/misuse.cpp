// Natives that misuse JNI, one fault each, for the host's own test: the host must stop with a
// message that names the fault (and must not stop on the clean one).

#include <jni.h>

namespace {

jobject g_saved = nullptr;  // a local reference kept beyond its native (stale_local)

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_Misuse_clean(JNIEnv* env, jclass, jobject serial, jbyteArray bytes,
                                         jstring text) {
    jclass c = env->GetObjectClass(serial);
    jfieldID f = env->GetFieldID(c, "ulSerial", "J");
    env->SetLongField(serial, f, env->GetLongField(serial, f) + 1);
    jbyte* b = env->GetByteArrayElements(bytes, nullptr);
    b[0] = 1;
    env->ReleaseByteArrayElements(bytes, b, 0);
    const char* chars = env->GetStringUTFChars(text, nullptr);
    env->ReleaseStringUTFChars(text, chars);
    env->DeleteLocalRef(c);
}

JNIEXPORT void JNICALL Java_Misuse_use_1after_1delete(JNIEnv* env, jclass, jobject serial,
                                                      jbyteArray, jstring) {
    jclass c = env->GetObjectClass(serial);
    env->DeleteLocalRef(c);
    env->GetFieldID(c, "ulSerial", "J");
}

JNIEXPORT void JNICALL Java_Misuse_stale_1local(JNIEnv* env, jclass, jobject serial, jbyteArray,
                                                jstring) {
    if (g_saved == nullptr) {
        g_saved = serial;
        return;
    }
    env->GetObjectClass(g_saved);
}

JNIEXPORT void JNICALL Java_Misuse_elements_1not_1released(JNIEnv* env, jclass, jobject,
                                                           jbyteArray bytes, jstring) {
    env->GetByteArrayElements(bytes, nullptr);
}

JNIEXPORT void JNICALL Java_Misuse_chars_1not_1released(JNIEnv* env, jclass, jobject, jbyteArray,
                                                        jstring text) {
    env->GetStringUTFChars(text, nullptr);
}

JNIEXPORT void JNICALL Java_Misuse_write_1beyond_1elements(JNIEnv* env, jclass, jobject,
                                                           jbyteArray bytes, jstring) {
    jbyte* b = env->GetByteArrayElements(bytes, nullptr);
    b[env->GetArrayLength(bytes)] = 1;
    env->ReleaseByteArrayElements(bytes, b, 0);
}

JNIEXPORT void JNICALL Java_Misuse_call_1with_1exception_1pending(JNIEnv* env, jclass, jobject,
                                                                  jbyteArray, jstring) {
    env->FindClass("no/such/Class");
    env->FindClass("java/lang/String");
}

JNIEXPORT void JNICALL Java_Misuse_unimplemented_1function(JNIEnv* env, jclass, jobject serial,
                                                           jbyteArray, jstring) {
    env->MonitorEnter(serial);
}

JNIEXPORT void JNICALL Java_Misuse_wrong_1field_1type(JNIEnv* env, jclass, jobject serial,
                                                      jbyteArray, jstring) {
    jclass c = env->GetObjectClass(serial);
    jfieldID f = env->GetFieldID(c, "ulSerial", "J");
    env->GetIntField(serial, f);
}

JNIEXPORT void JNICALL Java_Misuse_field_1of_1another_1class(JNIEnv* env, jclass, jobject serial,
                                                             jbyteArray, jstring text) {
    jclass c = env->GetObjectClass(serial);
    jfieldID f = env->GetFieldID(c, "ulSerial", "J");
    env->GetLongField(text, f);
}

JNIEXPORT void JNICALL Java_Misuse_read_1beyond_1array(JNIEnv* env, jclass, jobject,
                                                       jbyteArray bytes, jstring) {
    jbyte b[8];
    env->GetByteArrayRegion(bytes, 0, 8, b);
    env->GetArrayLength(bytes);
}

}  // extern "C"
