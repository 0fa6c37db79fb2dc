#include "bridge/jni_util.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
jmethodID StringBufferMethod(JNIEnv* env, jobject sb, MethodSlot& slot, const char* caller,
                             Pending pending) {
    // With an exception pending the virtual machine would refuse the lookup (and every other
    // call): treat it as the class lookup failing.
    if ((pending == Pending::kMaybe && ExceptionPending(env)) || !g_string_buffer.Fill(env)) {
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

// The length n of the well-formed character of one to three bytes at p, of which available
// bytes may be read; false (n = 1: the byte counts as a character of its own) when there is
// none. REQUIRES: available >= 1.
bool ModifiedUtf8CharLengthWithin(const unsigned char* p, std::size_t available, std::size_t& n) {
    n = 1;
    if (*p < 0x80) {
        return true;
    }
    std::size_t length = 0;
    if ((*p & 0xE0) == 0xC0 && (*p >= 0xC2 || *p == 0xC0)) {
        length = 2;  // C0 80 is U+0000, the only two-byte form of a one-byte value allowed
    } else if ((*p & 0xF0) == 0xE0) {
        length = 3;
    } else {
        return false;
    }
    if (length > available) {
        return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80) {
            return false;
        }
    }
    if ((length == 3 && p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xC0 && p[1] != 0x80)) {
        return false;  // overlong form
    }
    n = length;
    return true;
}

// The length of the well-formed modified UTF-8 character of one to three bytes at p, or 0.
// REQUIRES: *p != 0, and a zero byte ends the text (it is no continuation byte, so nothing
// past it is read).
std::size_t ModifiedUtf8CharLength(const unsigned char* p) {
    std::size_t n = 1;
    return ModifiedUtf8CharLengthWithin(p, static_cast<std::size_t>(-1), n) ? n : 0;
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
    // A character beyond U+FFFF (a file name the text shows) reaches Java whole.
    std::string copy = Utf8ToModifiedUtf8(text);
    MakeModifiedUtf8(copy.data());
    return env->NewStringUTF(copy.c_str());
}

bool AppendToStringBuffer(JNIEnv* env, jobject sb, const char* text, const char* caller,
                          Pending pending) {
    jmethodID append = StringBufferMethod(env, sb, g_append, caller, pending);
    if (append == nullptr) {
        return false;
    }
    // NewStringUTF tells a refusal by its null result.
    ScopedLocalRef<jstring> s(env, NewModifiedUtf8String(env, text));
    if (!s) {
        return false;  // the VM refused the string (OutOfMemoryError pending)
    }
    ScopedLocalRef<jobject> returned(env, env->CallObjectMethod(sb, append, s.get()));
    // An exception thrown by append stays pending for Java to see.
    return !ExceptionPending(env);
}

bool ReadStringBuffer(JNIEnv* env, jobject sb, char* dest, std::size_t capacity, const char* caller,
                      Pending pending) {
    jmethodID to_string = StringBufferMethod(env, sb, g_to_string, caller, pending);
    if (to_string == nullptr || capacity == 0) {
        return false;
    }
    ScopedLocalRef<jstring> s(env, static_cast<jstring>(env->CallObjectMethod(sb, to_string)));
    if (!s || ExceptionPending(env)) {
        return false;
    }
    CopyJavaString(env, s.get(), dest, capacity);
    return true;
}

bool ClearStringBuffer(JNIEnv* env, jobject sb, const char* caller, Pending pending) {
    jmethodID set_length = StringBufferMethod(env, sb, g_set_length, caller, pending);
    if (set_length == nullptr) {
        return false;
    }
    env->CallVoidMethod(sb, set_length, static_cast<jint>(0));
    return !ExceptionPending(env);
}

namespace {

constexpr bool IsHighSurrogate(unsigned u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool IsLowSurrogate(unsigned u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The modified UTF-8 bytes of one UTF-16 unit: U+0000 takes two bytes (C0 80), so that the
// text holds no zero byte; a surrogate takes three, like any other unit from U+0800.
std::size_t EncodedLength(unsigned u) {
    if (u != 0 && u < 0x80) {
        return 1;
    }
    return u < 0x800 ? 2 : 3;
}

char* Encode(unsigned u, char* out) {
    if (u != 0 && u < 0x80) {
        *out++ = static_cast<char>(u);
    } else if (u < 0x800) {
        *out++ = static_cast<char>(0xC0 | (u >> 6));
        *out++ = static_cast<char>(0x80 | (u & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | (u >> 12));
        *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (u & 0x3F));
    }
    return out;
}

// True when the 3-byte sequence at p encodes a surrogate of the given half (ED A0..AF for the
// high half, ED B0..BF for the low half).
bool IsEncodedSurrogate(const unsigned char* p, bool high) {
    return p[0] == 0xED && (p[1] & 0xF0) == (high ? 0xA0 : 0xB0) && (p[2] & 0xC0) == 0x80;
}

// The Java strings copied into the natives' buffers are short (at most a few hundred bytes);
// their UTF-16 units are read in one call into a buffer of this many units on the stack.
constexpr std::size_t kUnitsOnStack = 512;

}  // namespace

std::size_t ModifiedUtf8Prefix(const char* text, std::size_t size, std::size_t limit) {
    if (size <= limit) {
        return size;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // Character by character from the start, so that a byte is never mistaken for the middle
    // of a character it does not belong to.
    std::size_t pos = 0;
    for (;;) {
        std::size_t n = 1;
        if (p[pos] != 0 && ModifiedUtf8CharLengthWithin(p + pos, size - pos, n) && n == 3 &&
            size - pos >= 6 && IsEncodedSurrogate(p + pos, true) &&
            IsEncodedSurrogate(p + pos + 3, false)) {
            n = 6;  // a surrogate pair: one character
        }
        if (pos + n > limit) {
            return pos;
        }
        pos += n;
    }
}

std::string ModifiedUtf8ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        if (text.size() - i >= 6 && IsEncodedSurrogate(p + i, true) &&
            IsEncodedSurrogate(p + i + 3, false)) {
            const unsigned high = ((p[i + 1] & 0x0Fu) << 6) | (p[i + 2] & 0x3Fu);
            const unsigned low = ((p[i + 4] & 0x0Fu) << 6) | (p[i + 5] & 0x3Fu);
            const unsigned value = 0x10000 + (high << 10) + low;
            out += static_cast<char>(0xF0 | (value >> 18));
            out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (value & 0x3F));
            i += 6;
            continue;
        }
        out += text[i];
        ++i;
    }
    return out;
}

std::string Utf8ToModifiedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        // F0 90..BF, F1..F3 80..BF, F4 80..8F, then two continuation bytes: U+10000..U+10FFFF.
        const bool four = text.size() - i >= 4 && p[i] >= 0xF0 && p[i] <= 0xF4 &&
                          (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80 &&
                          (p[i + 3] & 0xC0) == 0x80 && !(p[i] == 0xF0 && p[i + 1] < 0x90) &&
                          !(p[i] == 0xF4 && p[i + 1] > 0x8F);
        if (!four) {
            out += text[i];
            ++i;
            continue;
        }
        const unsigned value = ((p[i] & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) |
                               ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
        char units[6];
        const unsigned offset = value - 0x10000;
        Encode(0xDC00 + (offset & 0x3FF), Encode(0xD800 + (offset >> 10), units));
        out.append(units, 6);
        i += 4;
    }
    return out;
}

void CopyJavaString(JNIEnv* env, jstring s, char* dest, std::size_t capacity) {
    if (capacity == 0) {
        return;
    }
    dest[0] = 0;
    if (s == nullptr) {
        return;
    }
    const jsize length = env->GetStringLength(s);
    // Every unit takes at least one byte, so no unit beyond the first capacity - 1 can fit.
    const std::size_t units =
        std::min(length > 0 ? static_cast<std::size_t>(length) : 0, capacity - 1);
    if (units == 0) {
        return;
    }
    jchar stack_units[kUnitsOnStack];
    std::vector<jchar> heap_units;
    jchar* u = stack_units;
    if (units > kUnitsOnStack) {
        heap_units.resize(units);
        u = heap_units.data();
    }
    // In bounds (units <= length): raises nothing.
    env->GetStringRegion(s, 0, static_cast<jsize>(units), u);
    const std::size_t limit = capacity - 1;
    // ASCII, one byte per unit, the common case of port and file names; units <= limit.
    std::size_t i = 0;
    while (i < units && u[i] != 0 && u[i] < 0x80) {
        dest[i] = static_cast<char>(u[i]);
        ++i;
    }
    std::size_t used = i;
    char* out = dest + i;
    for (; i < units; ++i) {
        if (IsHighSurrogate(u[i]) && i + 1 < units && IsLowSurrogate(u[i + 1])) {
            if (used + 6 > limit) {
                break;
            }
            out = Encode(u[i + 1], Encode(u[i], out));
            used += 6;
            ++i;
            continue;
        }
        // A high surrogate that ends the units read while the string goes on cannot fit with
        // its pair: it lies beyond limit - 3 bytes, as every unit before it took a byte.
        const std::size_t n = EncodedLength(u[i]);
        if (used + n > limit) {
            break;
        }
        out = Encode(u[i], out);
        used += n;
    }
    *out = 0;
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
