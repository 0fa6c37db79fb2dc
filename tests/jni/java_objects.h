#pragma once

// Building and reading Java objects in harness tests, by class and field name. Every lookup
// failure is a test failure (and leaves the Java exception pending for the fixture to report).

#include <gtest/gtest.h>
#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

namespace jnitest {

// A new object of the named class ("com/mavu/ZyJavaApi$ZYBSERIAL") made with its no-argument
// constructor.
jobject New(JNIEnv* env, const char* class_name);

jfieldID FieldId(JNIEnv* env, jobject object, const char* name, const char* sig);

void SetLong(JNIEnv* env, jobject o, const char* name, int64_t v);
int64_t GetLong(JNIEnv* env, jobject o, const char* name);
void SetInt(JNIEnv* env, jobject o, const char* name, int32_t v);
int32_t GetInt(JNIEnv* env, jobject o, const char* name);
void SetShort(JNIEnv* env, jobject o, const char* name, int16_t v);
int16_t GetShort(JNIEnv* env, jobject o, const char* name);
void SetByte(JNIEnv* env, jobject o, const char* name, int8_t v);
int8_t GetByte(JNIEnv* env, jobject o, const char* name);
void SetObject(JNIEnv* env, jobject o, const char* name, const char* sig, jobject v);
jobject GetObject(JNIEnv* env, jobject o, const char* name, const char* sig);

jobject NewStringBuffer(JNIEnv* env, const std::string& text);
std::string StringBufferText(JNIEnv* env, jobject sb);
std::string JavaText(JNIEnv* env, jstring s);

jbyteArray NewBytes(JNIEnv* env, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> BytesOf(JNIEnv* env, jbyteArray array);
jbyteArray NewBytes(JNIEnv* env, std::size_t n, uint8_t fill);
std::vector<int16_t> ShortsOf(JNIEnv* env, jshortArray array);

}  // namespace jnitest
