/* A library that answers the version native with another text, so that the loader's
   version check can be seen refusing it. */
#include <jni.h>

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_MavuKJniGetVersionString(JNIEnv* env, jclass cls,
                                                                       jobject sb) {
    (void)cls;
    jclass sb_class = (*env)->FindClass(env, "java/lang/StringBuffer");
    jmethodID append = (*env)->GetMethodID(env, sb_class, "append",
                                           "(Ljava/lang/String;)Ljava/lang/StringBuffer;");
    jstring text = (*env)->NewStringUTF(env, "Version 6.49a of May 1, 2018");
    jobject returned = (*env)->CallObjectMethod(env, sb, append, text);
    (*env)->ExceptionCheck(env);
    (*env)->DeleteLocalRef(env, returned);
    return 28;
}
