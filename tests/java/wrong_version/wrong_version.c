/* A library that the loader must refuse. Built twice:
   - mavukey_wrong_version answers the version native with another text;
   - mavukey_other_build (OTHER_BUILD_ID defined) gives the right version text but hands the
     loader another build identifier when it is loaded, as a library built from other sources
     would. */
#include <jni.h>
#include <string.h>

#ifdef OTHER_BUILD_ID
#define VERSION_TEXT "Version 6.50b of January 30, 2019"

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved) {
    (void)reserved;
    JNIEnv* env = NULL;
    if ((*vm)->GetEnv(vm, (void**)&env, JNI_VERSION_1_2) != JNI_OK) {
        return JNI_VERSION_1_2;
    }
    jclass loader = (*env)->FindClass(env, "com/mavu/LibraryLoader");
    if (loader == NULL) {
        (*env)->ExceptionClear(env);
        return JNI_VERSION_1_2;
    }
    jmethodID loaded = (*env)->GetStaticMethodID(
        env, loader, "libraryLoaded",
        "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
        "Ljava/lang/String;ZLjava/lang/String;)V");
    if (loaded != NULL) {
        jstring id = (*env)->NewStringUTF(env, OTHER_BUILD_ID);
        (*env)->CallStaticVoidMethod(env, loader, loaded, id, NULL, NULL, NULL, NULL, JNI_FALSE,
                                     NULL);
        (*env)->DeleteLocalRef(env, id);
    }
    (*env)->ExceptionClear(env);
    (*env)->DeleteLocalRef(env, loader);
    return JNI_VERSION_1_2;
}
#else
#define VERSION_TEXT "Version 6.49a of May 1, 2018"
#endif

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_MavuKJniGetVersionString(JNIEnv* env, jclass cls,
                                                                       jobject sb) {
    (void)cls;
    jclass sb_class = (*env)->FindClass(env, "java/lang/StringBuffer");
    jmethodID append = (*env)->GetMethodID(env, sb_class, "append",
                                           "(Ljava/lang/String;)Ljava/lang/StringBuffer;");
    jstring text = (*env)->NewStringUTF(env, VERSION_TEXT);
    jobject returned = (*env)->CallObjectMethod(env, sb, append, text);
    (*env)->ExceptionCheck(env);
    (*env)->DeleteLocalRef(env, returned);
    (*env)->DeleteLocalRef(env, text);
    (*env)->DeleteLocalRef(env, sb_class);
    return (jint)strlen(VERSION_TEXT);
}
