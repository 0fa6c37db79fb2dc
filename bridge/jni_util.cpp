#include "bridge/jni_util.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "bridge/class_cache.h"

namespace {

// java.lang.StringBuffer and its three methods, looked up once. The class goes through a
// ClassCache (published once complete); each method ID is stored on first success (every
// thread that races stores the same value).
constinit ClassCache g_string_buffer("java/lang/StringBuffer", {});

struct MethodSlot {
    const char* name;
    const char* signature;
    std::atomic<jmethodID> id{nullptr};
};
MethodSlot g_append{"append", "(Ljava/lang/String;)Ljava/lang/StringBuffer;"};
MethodSlot g_to_string{"toString", "()Ljava/lang/String;"};
MethodSlot g_set_length{"setLength", "(I)V"};

// Steps 1 to 3 of every StringBuffer helper: class, null check, method. Null on failure.
jmethodID StringBufferMethod(JNIEnv* env, jobject sb, MethodSlot& slot, const char* caller) {
    // With an exception pending the virtual machine would refuse the lookup (and every other
    // call): treat it as the class lookup failing.
    if (ExceptionPending(env) || !g_string_buffer.Fill(env)) {
        std::printf("error getting class; [%s]\n", caller);
        return nullptr;
    }
    if (sb == nullptr) {
        return nullptr;
    }
    jmethodID id = slot.id.load(std::memory_order_acquire);
    if (id == nullptr) {
        id = env->GetMethodID(g_string_buffer.Class(), slot.name, slot.signature);
        if (ExceptionPending(env)) {
            id = nullptr;
        }
        if (id != nullptr) {
            slot.id.store(id, std::memory_order_release);
        }
    }
    if (id == nullptr) {
        std::printf("error by getting %s method ID; [%s]\n", slot.name, caller);
    }
    return id;
}

}  // namespace

namespace {

// The length of the well-formed modified UTF-8 character of one to three bytes at p, or 0.
// REQUIRES: *p != 0.
std::size_t ModifiedUtf8CharLength(const unsigned char* p) {
    std::size_t length = 0;
    if (*p < 0x80) {
        return 1;
    }
    if ((*p & 0xE0) == 0xC0 && *p >= 0xC2) {
        length = 2;
    } else if ((*p & 0xF0) == 0xE0) {
        length = 3;
    } else {
        return 0;
    }
    // A zero byte ends the text and is no continuation byte, so nothing past it is read.
    for (std::size_t k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80) {
            return 0;
        }
    }
    if (length == 3 && p[0] == 0xE0 && p[1] < 0xA0) {
        return 0;  // overlong form
    }
    return length;
}

bool IsModifiedUtf8(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const std::size_t length = ModifiedUtf8CharLength(p);
        if (length == 0) {
            return false;
        }
        p += length;
    }
    return true;
}

}  // namespace

void MakeModifiedUtf8(char* text) {
    auto* p = reinterpret_cast<unsigned char*>(text);
    while (*p != 0) {
        std::size_t length = ModifiedUtf8CharLength(p);
        if (length == 0) {
            *p = '?';
            length = 1;
        }
        p += length;
    }
}

jstring NewModifiedUtf8String(JNIEnv* env, const char* text) {
    if (text == nullptr) {
        text = "";
    }
    if (IsModifiedUtf8(text)) {
        return env->NewStringUTF(text);
    }
    std::string copy(text);
    MakeModifiedUtf8(copy.data());
    return env->NewStringUTF(copy.c_str());
}

bool AppendToStringBuffer(JNIEnv* env, jobject sb, const char* text, const char* caller) {
    jmethodID append = StringBufferMethod(env, sb, g_append, caller);
    if (append == nullptr) {
        return false;
    }
    ScopedLocalRef<jstring> s(env, NewModifiedUtf8String(env, text));
    if (!s || ExceptionPending(env)) {
        return false;  // the VM refused the string (OutOfMemoryError pending)
    }
    ScopedLocalRef<jobject> returned(env, env->CallObjectMethod(sb, append, s.get()));
    // An exception thrown by append stays pending for Java to see.
    return !ExceptionPending(env);
}

bool ReadStringBuffer(JNIEnv* env, jobject sb, char* dest, std::size_t capacity,
                      const char* caller) {
    jmethodID to_string = StringBufferMethod(env, sb, g_to_string, caller);
    if (to_string == nullptr || capacity == 0) {
        return false;
    }
    ScopedLocalRef<jstring> s(env, static_cast<jstring>(env->CallObjectMethod(sb, to_string)));
    if (!s || ExceptionPending(env)) {
        return false;
    }
    ScopedUtfChars chars(env, s.get());
    std::size_t n = 0;
    if (chars.c_str() != nullptr) {
        n = strnlen(chars.c_str(), capacity - 1);
        std::memcpy(dest, chars.c_str(), n);
    }
    dest[n] = 0;
    return true;
}

bool ClearStringBuffer(JNIEnv* env, jobject sb, const char* caller) {
    jmethodID set_length = StringBufferMethod(env, sb, g_set_length, caller);
    if (set_length == nullptr) {
        return false;
    }
    env->CallVoidMethod(sb, set_length, static_cast<jint>(0));
    return !ExceptionPending(env);
}

bool CopyJavaString(JNIEnv* env, jstring s, char* dest, std::size_t capacity) {
    if (capacity == 0) {
        return true;
    }
    dest[0] = 0;
    if (s == nullptr) {
        return true;
    }
    if (ExceptionPending(env)) {
        return false;
    }
    jsize length = env->GetStringLength(s);
    std::size_t n = std::min(length > 0 ? static_cast<std::size_t>(length) : 0, capacity - 1);
    if (n == 0) {
        return true;
    }
    ScopedUtfChars chars(env, s);
    if (chars.c_str() == nullptr) {
        return false;  // refused: OutOfMemoryError pending
    }
    // Modified UTF-8 has at least one byte per UTF-16 unit, so the text has n bytes or more.
    std::size_t copied = strnlen(chars.c_str(), n);
    std::memcpy(dest, chars.c_str(), copied);
    std::memset(dest + copied, 0, n - copied);
    dest[n] = 0;
    return true;
}

std::size_t CopyByteArray(JNIEnv* env, jbyteArray array, void* dest, std::size_t n) {
    if (array == nullptr || n == 0 || ExceptionPending(env)) {
        return 0;
    }
    jsize length = env->GetArrayLength(array);
    std::size_t count = std::min(n, length > 0 ? static_cast<std::size_t>(length) : 0);
    if (count > 0) {
        env->GetByteArrayRegion(array, 0, static_cast<jsize>(count), static_cast<jbyte*>(dest));
    }
    return count;
}

std::size_t WriteByteArray(JNIEnv* env, jbyteArray array, const void* src, std::size_t n) {
    if (array == nullptr || n == 0 || ExceptionPending(env)) {
        return 0;
    }
    jsize length = env->GetArrayLength(array);
    std::size_t count = std::min(n, length > 0 ? static_cast<std::size_t>(length) : 0);
    if (count > 0) {
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(count),
                                static_cast<const jbyte*>(src));
    }
    return count;
}
