/*
 * These helpers let tests make Java objects and read or set their fields by name, looking up the
 * class and field afresh on every call. The field accessors all go through FieldId, which reports
 * a failed lookup as a test failure. The text helpers pass through Java strings in modified UTF-8,
 * and the array helpers copy whole arrays to and from vectors. Objects are returned as local
 * references, which live until the caller's frame is popped or the caller deletes them.
 */
#include "tests/jni/java_objects.h"

namespace jnitest {

jobject New(JNIEnv* env, const char* class_name) {
    jclass cls = env->FindClass(class_name);
    EXPECT_NE(cls, nullptr) << class_name;
    // A failed FindClass leaves an exception pending, and JNI forbids most calls in that state, so
    // the constructor lookup is not attempted.
    if (cls == nullptr) {
        return nullptr;
    }
    // The signature has no parameters, so a nested Java class must be static: an inner class's
    // constructor takes the outer object.
    jmethodID init = env->GetMethodID(cls, "<init>", "()V");
    EXPECT_NE(init, nullptr) << class_name;
    jobject o = init ? env->NewObject(cls, init) : nullptr;
    env->DeleteLocalRef(cls);
    return o;
}

// The lookup starts at the object's runtime class and also finds inherited fields. The ID stays
// valid after the class reference is deleted, because the object keeps its class loaded.
jfieldID FieldId(JNIEnv* env, jobject object, const char* name, const char* sig) {
    jclass cls = env->GetObjectClass(object);
    jfieldID f = env->GetFieldID(cls, name, sig);
    env->DeleteLocalRef(cls);
    EXPECT_NE(f, nullptr) << name << " " << sig;
    return f;
}

// The signature is part of the lookup: "J" finds only a long, so a field declared as int fails
// here instead of being accessed at the wrong width.
void SetLong(JNIEnv* env, jobject o, const char* name, int64_t v) {
    env->SetLongField(o, FieldId(env, o, name, "J"), v);
}
int64_t GetLong(JNIEnv* env, jobject o, const char* name) {
    return env->GetLongField(o, FieldId(env, o, name, "J"));
}
void SetInt(JNIEnv* env, jobject o, const char* name, int32_t v) {
    env->SetIntField(o, FieldId(env, o, name, "I"), v);
}
int32_t GetInt(JNIEnv* env, jobject o, const char* name) {
    return env->GetIntField(o, FieldId(env, o, name, "I"));
}
void SetShort(JNIEnv* env, jobject o, const char* name, int16_t v) {
    env->SetShortField(o, FieldId(env, o, name, "S"), v);
}
int16_t GetShort(JNIEnv* env, jobject o, const char* name) {
    return env->GetShortField(o, FieldId(env, o, name, "S"));
}
void SetByte(JNIEnv* env, jobject o, const char* name, int8_t v) {
    env->SetByteField(o, FieldId(env, o, name, "B"), v);
}
int8_t GetByte(JNIEnv* env, jobject o, const char* name) {
    return env->GetByteField(o, FieldId(env, o, name, "B"));
}
void SetObject(JNIEnv* env, jobject o, const char* name, const char* sig, jobject v) {
    env->SetObjectField(o, FieldId(env, o, name, sig), v);
}
jobject GetObject(JNIEnv* env, jobject o, const char* name, const char* sig) {
    return env->GetObjectField(o, FieldId(env, o, name, sig));
}

jobject NewStringBuffer(JNIEnv* env, const std::string& text) {
    jclass cls = env->FindClass("java/lang/StringBuffer");
    jmethodID init = env->GetMethodID(cls, "<init>", "(Ljava/lang/String;)V");
    // NewStringUTF reads up to the first zero byte, so U+0000 inside the text must be given as C0
    // 80.
    jstring s = env->NewStringUTF(text.c_str());
    jobject sb = env->NewObject(cls, init, s);
    env->DeleteLocalRef(s);
    env->DeleteLocalRef(cls);
    return sb;
}

std::string StringBufferText(JNIEnv* env, jobject sb) {
    jclass cls = env->FindClass("java/lang/StringBuffer");
    jmethodID to_string = env->GetMethodID(cls, "toString", "()Ljava/lang/String;");
    auto s = static_cast<jstring>(env->CallObjectMethod(sb, to_string));
    // The result is ignored on purpose of the call alone: -Xcheck:jni warns when a Java method
    // call is not followed by an exception check.
    env->ExceptionCheck();
    std::string text = JavaText(env, s);
    env->DeleteLocalRef(s);
    env->DeleteLocalRef(cls);
    return text;
}

std::string JavaText(JNIEnv* env, jstring s) {
    if (s == nullptr) {
        // The marker keeps a null String distinct from an empty one in a comparison.
        return "<null>";
    }
    const char* chars = env->GetStringUTFChars(s, nullptr);
    // The text is copied before the characters are released. No part is lost at a zero byte, since
    // modified UTF-8 has none inside a string.
    std::string text(chars);
    env->ReleaseStringUTFChars(s, chars);
    return text;
}

jbyteArray NewBytes(JNIEnv* env, const std::vector<uint8_t>& bytes) {
    jbyteArray a = env->NewByteArray(static_cast<jsize>(bytes.size()));
    env->SetByteArrayRegion(a, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<const jbyte*>(bytes.data()));
    return a;
}

jbyteArray NewBytes(JNIEnv* env, std::size_t n, uint8_t fill) {
    return NewBytes(env, std::vector<uint8_t>(n, fill));
}

std::vector<uint8_t> BytesOf(JNIEnv* env, jbyteArray array) {
    // The vector takes the array's own length, so the copy stays in range. Java bytes are signed:
    // 0xAA is -86 there and reads back as 170.
    std::vector<uint8_t> bytes(static_cast<std::size_t>(env->GetArrayLength(array)));
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<jbyte*>(bytes.data()));
    return bytes;
}

std::vector<int16_t> ShortsOf(JNIEnv* env, jshortArray array) {
    std::vector<int16_t> values(static_cast<std::size_t>(env->GetArrayLength(array)));
    env->GetShortArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
    return values;
}

}  // namespace jnitest
