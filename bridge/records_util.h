#pragma once

// Field access for the record conversions, with the conversion conventions of the records:
//   Java long  <-> C unsigned 32-bit: in, the low 32 bits; out, zero-extended.
//   Java long  <-> C signed 32-bit (fields named l...): out, sign-extended.
//   Java short <-> C 16-bit: the 16-bit pattern both ways.
//   Java int   <-> C 16-bit where a table says so: in, the low 16 bits; out, zero-extended.
// None of these JNI calls can raise a Java exception.
//
// Result buffers: a runtime writes some records into a larger buffer that also holds the texts
// the record points to (or gives offsets of). ResultBuffer<T, N> is such a zero-filled buffer
// of N bytes; Record() copies the record out of it, and TextAt() reads a text of it without
// ever reading beyond the buffer's end.

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

inline uint32_t GetU32(JNIEnv* env, jobject o, jfieldID f) {
    return static_cast<uint32_t>(env->GetLongField(o, f));
}
inline int32_t GetI32(JNIEnv* env, jobject o, jfieldID f) {
    return static_cast<int32_t>(static_cast<uint32_t>(env->GetLongField(o, f)));
}
inline uint16_t GetU16(JNIEnv* env, jobject o, jfieldID f) {
    return static_cast<uint16_t>(env->GetShortField(o, f));
}
inline int16_t GetI16(JNIEnv* env, jobject o, jfieldID f) {
    return env->GetShortField(o, f);
}
inline uint8_t GetU8(JNIEnv* env, jobject o, jfieldID f) {
    return static_cast<uint8_t>(env->GetByteField(o, f));
}
inline uint16_t GetIntLow16(JNIEnv* env, jobject o, jfieldID f) {
    return static_cast<uint16_t>(env->GetIntField(o, f));
}

inline void SetU32(JNIEnv* env, jobject o, jfieldID f, uint32_t v) {
    env->SetLongField(o, f, static_cast<jlong>(v));
}
inline void SetI32(JNIEnv* env, jobject o, jfieldID f, int32_t v) {
    env->SetLongField(o, f, static_cast<jlong>(v));
}
inline void SetU16(JNIEnv* env, jobject o, jfieldID f, uint16_t v) {
    env->SetShortField(o, f, static_cast<jshort>(v));
}
inline void SetI16(JNIEnv* env, jobject o, jfieldID f, int16_t v) {
    env->SetShortField(o, f, v);
}
inline void SetU8(JNIEnv* env, jobject o, jfieldID f, uint8_t v) {
    env->SetByteField(o, f, static_cast<jbyte>(v));
}
inline void SetIntU16(JNIEnv* env, jobject o, jfieldID f, uint16_t v) {
    env->SetIntField(o, f, static_cast<jint>(v));
}
inline void SetIntU32(JNIEnv* env, jobject o, jfieldID f, uint32_t v) {
    env->SetIntField(o, f, static_cast<jint>(v));
}

// A zero-filled result buffer of N bytes that starts with a record of type T.
template <typename T, std::size_t N>
struct ResultBuffer {
    static_assert(N >= sizeof(T), "a result buffer holds at least its record");
    static constexpr std::size_t kSize = N;

    alignas(8) unsigned char bytes[N] = {};

    void* data() noexcept { return bytes; }
    const void* data() const noexcept { return bytes; }
    // A copy of the record at the start of the buffer.
    T Record() const noexcept {
        T record;
        std::memcpy(&record, bytes, sizeof(T));
        return record;
    }
    // A copy of the record of type R at offset (which must leave room for it).
    template <typename R>
    R RecordAt(std::size_t offset) const noexcept {
        static_assert(sizeof(R) <= N);
        R record{};
        if (offset <= N - sizeof(R)) {
            std::memcpy(&record, bytes + offset, sizeof(R));
        }
        return record;
    }
    // The zero-terminated text at offset, cut at the buffer's end; empty when offset lies
    // outside the buffer.
    std::string TextAt(std::size_t offset) const {
        if (offset >= N) {
            return {};
        }
        const char* p = reinterpret_cast<const char*>(bytes) + offset;
        return std::string(p, strnlen(p, N - offset));
    }
    // The text a pointer of the record points to: trusted only when it points into this
    // buffer (where the runtime places its texts). nullptr gives false; a pointer elsewhere
    // gives an empty text.
    bool TextOf(const char* pointer, std::string& text) const {
        text.clear();
        if (pointer == nullptr) {
            return false;
        }
        auto p = reinterpret_cast<std::uintptr_t>(pointer);
        auto begin = reinterpret_cast<std::uintptr_t>(bytes);
        if (p >= begin && p < begin + N) {
            text = TextAt(p - begin);
        }
        return true;
    }
};
