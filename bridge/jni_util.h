#pragma once

// Scoped wrappers for everything a native takes from the virtual machine.
//
// Every local reference, array element block and string character block that a native obtains
// is held by one of these objects and given back in its destructor, on every path. No native
// calls DeleteLocalRef or a Release... function by hand.
//
// The wrappers accept a null Java object: they then hold nothing (get() is null, size() is 0)
// and release nothing. When the virtual machine refuses (out of memory), they also hold
// nothing, refused() is true, and the Java exception it raised stays pending for the caller
// to see on return: the caller stops its JNI calls there. refused() tells the two apart
// without a call into the virtual machine.
//
// REQUIRES: no Java exception pending when a wrapper is constructed. A native entered from
// Java has none; a native stops at the first call that may leave one.
//
// None of them is copyable; they are movable so that a conversion can hand one to its caller.

#include <jni.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

// True when a Java exception is pending on this thread. After a JNI call that can raise one
// and whose result does not tell (a method call, SetObjectArrayElement), a native asks this
// before its next JNI call (which would be undefined with an exception pending) and stops;
// the exception is left pending, never cleared. Each check is a call into the virtual machine
// as costly as a field access: plain field reads and writes, GetArrayLength and the calls
// that report failure by a null result are not followed by one.
inline bool ExceptionPending(JNIEnv* env) {
    return env->ExceptionCheck() == JNI_TRUE;
}

// The environment of the calling thread in vm (a thread the VM runs: JNI_OnLoad's), or null.
inline JNIEnv* EnvOf(JavaVM* vm) {
    JNIEnv* env = nullptr;
    if (vm == nullptr || vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK)
        return nullptr;
    return env;
}

// A local reference, deleted when the scope ends.
template <typename T>
class ScopedLocalRef {
  public:
    ScopedLocalRef(JNIEnv* env, T ref) noexcept : env_(env), ref_(ref) {}
    ScopedLocalRef(ScopedLocalRef&& other) noexcept
        : env_(other.env_), ref_(std::exchange(other.ref_, nullptr)) {}
    ScopedLocalRef& operator=(ScopedLocalRef&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.ref_, nullptr));
            env_ = other.env_;
        }
        return *this;
    }
    ScopedLocalRef(const ScopedLocalRef&) = delete;
    ScopedLocalRef& operator=(const ScopedLocalRef&) = delete;
    ~ScopedLocalRef() { reset(); }

    T get() const noexcept { return ref_; }
    explicit operator bool() const noexcept { return ref_ != nullptr; }

    // Deletes the held reference and holds ref instead.
    void reset(T ref = nullptr) noexcept {
        if (ref_ != nullptr) {
            env_->DeleteLocalRef(ref_);
        }
        ref_ = ref;
    }
    // Gives up the reference without deleting it (to return it to Java).
    T release() noexcept { return std::exchange(ref_, nullptr); }

  private:
    JNIEnv* env_;
    T ref_;
};

// How a primitive array's elements go back to the virtual machine.
enum class ArrayRelease {
    kAbort,     // JNI_ABORT: what was written to the elements is discarded (read-only use)
    kCopyBack,  // 0: the elements are copied back into the Java array
};

namespace jni_detail {

template <typename A>
struct ArrayTraits;

template <>
struct ArrayTraits<jbyteArray> {
    using Element = jbyte;
    static Element* Get(JNIEnv* env, jbyteArray a) { return env->GetByteArrayElements(a, nullptr); }
    static void Release(JNIEnv* env, jbyteArray a, Element* e, jint mode) {
        env->ReleaseByteArrayElements(a, e, mode);
    }
};

template <>
struct ArrayTraits<jshortArray> {
    using Element = jshort;
    static Element* Get(JNIEnv* env, jshortArray a) {
        return env->GetShortArrayElements(a, nullptr);
    }
    static void Release(JNIEnv* env, jshortArray a, Element* e, jint mode) {
        env->ReleaseShortArrayElements(a, e, mode);
    }
};

}  // namespace jni_detail

// The elements of a primitive Java array, obtained in the constructor and released in the
// destructor with the given mode. size() is the array's length, the only bound any copy into
// or out of get() may use.
template <typename A, ArrayRelease kMode>
class ScopedPrimitiveArray {
  public:
    using Traits = jni_detail::ArrayTraits<A>;
    using Element = typename Traits::Element;

    // A null array holds nothing.
    ScopedPrimitiveArray(JNIEnv* env, A array) noexcept : env_(env), array_(array) {
        if (array_ == nullptr) {
            return;
        }
        jsize length = env_->GetArrayLength(array_);
        elements_ = Traits::Get(env_, array_);
        if (elements_ == nullptr) {
            array_ = nullptr;  // refused: OutOfMemoryError pending
            refused_ = true;
            return;
        }
        size_ = length > 0 ? static_cast<std::size_t>(length) : 0;
    }
    ScopedPrimitiveArray(ScopedPrimitiveArray&& other) noexcept
        : env_(other.env_),
          array_(std::exchange(other.array_, nullptr)),
          elements_(std::exchange(other.elements_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          refused_(std::exchange(other.refused_, false)) {}
    ScopedPrimitiveArray& operator=(ScopedPrimitiveArray&&) = delete;
    ScopedPrimitiveArray(const ScopedPrimitiveArray&) = delete;
    ScopedPrimitiveArray& operator=(const ScopedPrimitiveArray&) = delete;
    ~ScopedPrimitiveArray() {
        if (elements_ != nullptr) {
            Traits::Release(env_, array_, elements_, kMode == ArrayRelease::kAbort ? JNI_ABORT : 0);
        }
    }

    Element* get() const noexcept { return elements_; }
    std::size_t size() const noexcept { return size_; }
    A array() const noexcept { return array_; }
    // True when the array was not null but the virtual machine refused its elements.
    bool refused() const noexcept { return refused_; }

  private:
    JNIEnv* env_;
    A array_;
    Element* elements_ = nullptr;
    std::size_t size_ = 0;
    bool refused_ = false;
};

using ScopedByteArrayRO = ScopedPrimitiveArray<jbyteArray, ArrayRelease::kAbort>;
using ScopedByteArrayRW = ScopedPrimitiveArray<jbyteArray, ArrayRelease::kCopyBack>;
using ScopedShortArrayRO = ScopedPrimitiveArray<jshortArray, ArrayRelease::kAbort>;
using ScopedShortArrayRW = ScopedPrimitiveArray<jshortArray, ArrayRelease::kCopyBack>;

// The modified UTF-8 characters of a Java string that may be null; c_str() is null for a null
// string (and when the virtual machine refused), which is what the runtime gets for "no text".
class ScopedUtfChars {
  public:
    ScopedUtfChars(JNIEnv* env, jstring s) noexcept : env_(env), string_(s) {
        if (string_ == nullptr) {
            return;
        }
        chars_ = env_->GetStringUTFChars(string_, nullptr);
        if (chars_ == nullptr) {
            string_ = nullptr;  // refused: OutOfMemoryError pending
            refused_ = true;
        }
    }
    ScopedUtfChars(ScopedUtfChars&& other) noexcept
        : env_(other.env_),
          string_(std::exchange(other.string_, nullptr)),
          chars_(std::exchange(other.chars_, nullptr)),
          refused_(std::exchange(other.refused_, false)) {}
    ScopedUtfChars& operator=(ScopedUtfChars&&) = delete;
    ScopedUtfChars(const ScopedUtfChars&) = delete;
    ScopedUtfChars& operator=(const ScopedUtfChars&) = delete;
    ~ScopedUtfChars() {
        if (chars_ != nullptr) {
            env_->ReleaseStringUTFChars(string_, chars_);
        }
    }

    const char* c_str() const noexcept { return chars_; }
    // True when the string was not null but the virtual machine refused its characters.
    bool refused() const noexcept { return refused_; }

  private:
    JNIEnv* env_;
    jstring string_;
    const char* chars_ = nullptr;
    bool refused_ = false;
};

// ---- Text and byte helpers shared by the natives ----
//
// The caller name is the Java method name of the native (or the literal name a record's
// conversion uses); it only appears in the printouts. A failed lookup prints one line on the
// process's standard output and the helper returns false:
//   "error getting class; [caller]"                 java.lang.StringBuffer not found
//   "error by getting append method ID; [caller]"   (and toString, setLength)
// A helper called with a Java exception already pending does no JNI call: it prints the class
// line and returns false (the virtual machine would refuse the lookup just the same). A caller
// that knows none is pending (the step before it succeeded) passes Pending::kNone, and the
// helper does not ask the virtual machine first. Each helper returns true only when it leaves
// no exception pending.
enum class Pending {
    kMaybe,  // ask the virtual machine before the first call
    kNone,   // REQUIRES: no Java exception pending
};

// Appends text (zero-terminated, modified UTF-8) to the StringBuffer sb. False when sb is null
// or a lookup failed.
// Replaces, in place, every byte of text that is not part of a well-formed modified UTF-8
// character of one to three bytes by '?', so that a Java string made from it is always valid
// (texts from the runtime, files or a cut StringBuffer may hold any bytes).
void MakeModifiedUtf8(char* text);
// NewStringUTF of text made valid as MakeModifiedUtf8 does (a null text gives ""); the text
// itself is not changed. Null when the VM refuses the string (an exception is then pending).
jstring NewModifiedUtf8String(JNIEnv* env, const char* text);

bool AppendToStringBuffer(JNIEnv* env, jobject sb, const char* text, const char* caller,
                          Pending pending = Pending::kMaybe);

// Copies sb's text into dest as CopyJavaString does (at most capacity - 1 bytes of modified
// UTF-8, cut at a character boundary, then a zero byte). False (dest untouched) when sb is
// null or a lookup failed. REQUIRES: capacity >= 1.
bool ReadStringBuffer(JNIEnv* env, jobject sb, char* dest, std::size_t capacity, const char* caller,
                      Pending pending = Pending::kMaybe);

// Sets sb's length to 0. False when sb is null or a lookup failed.
bool ClearStringBuffer(JNIEnv* env, jobject sb, const char* caller,
                       Pending pending = Pending::kMaybe);

// Every Java text that goes into a fixed buffer is measured and cut in bytes of its modified
// UTF-8 form, at a character boundary, the same way in every native: a text that fits is
// never cut, a character is never cut inside, and a supplementary character (a surrogate
// pair, two 3-byte sequences in modified UTF-8) is kept or left out whole.

// The length of the longest start of the modified UTF-8 text [text, text + size) that holds at
// most limit bytes and ends at a character boundary (as above); size when size <= limit.
// A byte that starts no character of one to three bytes counts as a character of its own.
std::size_t ModifiedUtf8Prefix(const char* text, std::size_t size, std::size_t limit);

// Java texts that name files. A Java string's bytes (GetStringUTFChars, CopyJavaString) are
// modified UTF-8, in which a character beyond U+FFFF is two 3-byte surrogates; the library's
// file names are UTF-8, which the file layer hands to the system whole (on Windows as UTF-16).
// A name is first cut to its buffer as every Java text is (above), then converted: each
// surrogate pair becomes its 4-byte UTF-8 character, every other byte stays. An unpaired
// surrogate keeps its 3-byte form, which the Windows file layer takes for that unit (a name
// Windows allows); U+0000 keeps its form C0 80, which is no UTF-8 and names no file a Java
// program could name otherwise (Windows refuses it). The result is never longer.
std::string ModifiedUtf8ToUtf8(std::string_view text);
// The other way, for texts that go back to Java (a message naming such a file): each 4-byte
// UTF-8 character becomes its surrogate pair; every other byte stays.
std::string Utf8ToModifiedUtf8(std::string_view text);

// Copies s into dest as modified UTF-8: the longest start of its text that fits in
// capacity - 1 bytes without cutting a character (see above), then a zero byte. A null or
// empty s stores an empty text (an empty one is not fetched); nothing is written when
// capacity is 0. Two JNI calls at most (the length and the characters, read as UTF-16 units
// and encoded here, so that the virtual machine allocates nothing), neither of which can
// raise a Java exception. REQUIRES: no Java exception pending (like the record conversions,
// it does not ask the virtual machine first: a native stops at the call that left one).
void CopyJavaString(JNIEnv* env, jstring s, char* dest, std::size_t capacity);

// Copies the first n bytes of array into dest. An array shorter than n gives only its own
// bytes (the rest of dest is left as it was, zero in a zero-filled record); a null array gives
// none. Returns the number of bytes copied. Never reads beyond the array.
std::size_t CopyByteArray(JNIEnv* env, jbyteArray array, void* dest, std::size_t n);

// Writes the n bytes of src into array from index 0, but never beyond its length; a null array
// receives nothing. Returns the number of bytes written.
std::size_t WriteByteArray(JNIEnv* env, jbyteArray array, const void* src, std::size_t n);

// A Java byte array (a local reference, deleted with this object) and its length, read once.
// A conversion that reads a record's array on the way in and writes it on the way out keeps
// this object between the two, so that the copy-back asks the virtual machine for neither the
// array nor its length again. Read and Write never go beyond the array, so they cannot raise a
// Java exception; a null array has size 0 and gives and receives nothing.
class HeldByteArray {
  public:
    HeldByteArray() = default;
    HeldByteArray(const HeldByteArray&) = delete;
    HeldByteArray& operator=(const HeldByteArray&) = delete;
    ~HeldByteArray() { Release(); }

    // Holds array (a local reference the object now owns), releasing what it held before.
    void Hold(JNIEnv* env, jbyteArray array) noexcept {
        Release();
        env_ = env;
        array_ = array;
        const jsize length = array != nullptr ? env->GetArrayLength(array) : 0;
        size_ = length > 0 ? static_cast<std::size_t>(length) : 0;
    }
    jbyteArray get() const noexcept { return array_; }
    std::size_t size() const noexcept { return size_; }

    // Copies the first min(n, size()) bytes of the array into dest; returns that count.
    std::size_t Read(void* dest, std::size_t n) const noexcept {
        const std::size_t count = n < size_ ? n : size_;
        if (count > 0) {
            env_->GetByteArrayRegion(array_, 0, static_cast<jsize>(count),
                                     static_cast<jbyte*>(dest));
        }
        return count;
    }
    // Writes the first min(n, size()) bytes of src into the array from index 0; returns that
    // count.
    std::size_t Write(const void* src, std::size_t n) const noexcept {
        const std::size_t count = n < size_ ? n : size_;
        if (count > 0) {
            env_->SetByteArrayRegion(array_, 0, static_cast<jsize>(count),
                                     static_cast<const jbyte*>(src));
        }
        return count;
    }

  private:
    void Release() noexcept {
        if (array_ != nullptr) {
            env_->DeleteLocalRef(array_);
        }
        array_ = nullptr;
        size_ = 0;
    }

    JNIEnv* env_ = nullptr;
    jbyteArray array_ = nullptr;
    std::size_t size_ = 0;
};

// The in/out StringBuffer sequence of the text natives: the StringBuffer's text is read into a
// zero-filled 256-byte buffer (a null sb gives an empty text), the StringBuffer is cleared,
// call(buffer, 256) runs the runtime operation, and only when its result is non-zero the
// buffer's text is appended to the StringBuffer. A failed lookup in one step prints its line
// and skips that step; the sequence goes on. The buffer has one byte more than the runtime is
// told, always zero, so a runtime that fills all 256 bytes cannot make the append read beyond
// it. Returns the runtime's result.
// REQUIRES: no Java exception pending. A step that succeeded leaves none, so the next step
// asks the virtual machine only after a step that failed.
template <typename Call>
auto StringBufferInOut(JNIEnv* env, jobject sb, const char* caller, Call&& call) {
    char buffer[257] = {};
    const bool read = ReadStringBuffer(env, sb, buffer, 256, caller, Pending::kNone);
    const bool cleared =
        ClearStringBuffer(env, sb, caller, read ? Pending::kNone : Pending::kMaybe);
    auto r = call(buffer, 256u);
    buffer[256] = 0;
    if (r != 0) {
        AppendToStringBuffer(env, sb, buffer, caller, cleared ? Pending::kNone : Pending::kMaybe);
    }
    return r;
}
