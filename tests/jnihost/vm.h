#pragma once

// A small Java virtual machine for driving the library's natives without a JVM: the JNI
// function table over an object model of the classes the natives touch (the record classes
// of com.mavu, String, StringBuffer, System, the exceptions, primitive and object arrays),
// local and global references, pending exceptions, and a JavaVM with GetEnv and
// AttachCurrentThread.
//
// It is strict where a JVM is undefined: every misuse stops the process with a message on
// standard error (Fail): a JNI function it does not implement, a reference used after
// DeleteLocalRef or after its native returned, a reference that was never handed out, a JNI
// call with an exception pending (other than the calls allowed then), a field or method ID
// used on the wrong object or type, array elements or string characters not released when
// the native returns, a write beyond array elements, a JNIEnv used on another thread.

#include <jni.h>

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace jnihost {

struct Object;
struct ClassDef;

// Stops the process: prints "jnihost: FATAL: <what>" on standard error and exits with code 3.
[[noreturn]] void Fail(const std::string& what);

// One value of a field, an argument or a result: j holds every integral type, d the floating
// ones, ref an object.
struct Value {
    jlong j = 0;
    double d = 0;
    Object* ref = nullptr;
};

// A field's initial value, as the class's constructor gives it.
struct FieldInit {
    enum class Kind { kDefault, kNew, kNewArray } kind = Kind::kDefault;
    int length = 0;  // kNewArray
};

// A record class as the host knows it: JNI name ("com/mavu/ZyJavaApi$ZYBSERIAL") and its
// fields in declaration order, each with its descriptor and initial value.
struct FieldSpec {
    std::string name;
    std::string signature;
    FieldInit init;
};
struct RecordSpec {
    std::string name;
    std::vector<FieldSpec> fields;
};

// The record classes of ZyJavaApi, ZyExtended, ZyJavaRmtPgm (classes.cpp).
const std::vector<RecordSpec>& RecordClasses();

// What a native's call ended with.
struct NativeResult {
    Value value;
    Object* exception = nullptr;  // the exception it left pending (then cleared), or null
};

class Vm {
  public:
    // The process's one machine, created on first use; the calling thread is attached.
    static Vm& Get();

    JavaVM* javaVm();
    // The JNIEnv of the calling thread (attached when it is not).
    JNIEnv* Env();

    // System.getProperty answers from these.
    void SetProperty(const std::string& name, const std::u16string& value);

    // ---- the object model, for the scenarios ----
    ClassDef* FindClassDef(const std::string& name);  // null when unknown
    Object* New(const std::string& class_name);       // runs the field initialisers
    Object* NewString(const std::u16string& text);
    Object* NewStringBuffer(const std::u16string& text);
    Object* NewByteArray(const std::vector<std::uint8_t>& bytes);
    Object* NewShortArray(const std::vector<jshort>& values);
    Object* NewObjectArray(const std::string& element_class, const std::vector<Object*>& elements);
    void Set(Object* object, const std::string& field, Value value);
    void SetRef(Object* object, const std::string& field, Object* value);
    Value GetValue(Object* object, const std::string& field);
    std::string ClassName(Object* object);
    // The value of an object as the scenarios print it (see Dump in the Java twin).
    std::string Dump(Object* object);
    // "class NAME field:sig ... = {dump of a new instance}" for every record class, by name.
    std::vector<std::string> DescribeRecords();

    // ---- calling natives ----
    // A native call: a local frame for the arguments, then the checks of what it left.
    void BeginNative();
    jobject Local(Object* object);  // a local reference in the current native frame
    NativeResult EndNative(const char* native, jobject returned = nullptr);

    // The class object of a class (for a static native's jclass).
    Object* ClassObject(const std::string& name);

  private:
    Vm();
};

// The escaped form of a text as printed: printable ASCII as is (but \ and "), every other
// UTF-16 unit as \uXXXX.
std::string Escape(const std::u16string& text);

// An object handed to a native as a parameter of that JNI type (jstring, jbyteArray,
// jobjectArray); a plain Object* goes as jobject.
template <typename J>
struct Typed {
    Object* object = nullptr;
    operator Object*() const { return object; }
};
using JString = Typed<jstring>;
using JBytes = Typed<jbyteArray>;
using JObjects = Typed<jobjectArray>;

template <typename T>
struct NativeArg {
    using Type = T;
    static T Pass(Vm&, T value) { return value; }
};
template <>
struct NativeArg<Object*> {
    using Type = jobject;
    static jobject Pass(Vm& vm, Object* value) { return vm.Local(value); }
};
template <typename J>
struct NativeArg<Typed<J>> {
    using Type = J;
    static J Pass(Vm& vm, Typed<J> value) { return static_cast<J>(vm.Local(value.object)); }
};

// Calls the native fn (an exported Java_... function) as the JVM would: with the class object
// as its jclass (kStatic) or with the instance receiver, and args: jlong, jint, jboolean, ...
// as they are, objects as local references of their parameter's type (the function is called
// through exactly its own type). Returns the result and any exception left pending.
template <typename R, bool kStatic, typename... A>
NativeResult CallNative(const char* name, void* fn, Object* receiver, A... args) {
    Vm& vm = Vm::Get();
    JNIEnv* env = vm.Env();
    vm.BeginNative();
    using Self = std::conditional_t<kStatic, jclass, jobject>;
    using Fn = R(JNICALL*)(JNIEnv*, Self, typename NativeArg<A>::Type...);
    auto native = reinterpret_cast<Fn>(fn);
    auto self = static_cast<Self>(vm.Local(receiver));
    if constexpr (std::is_void_v<R>) {
        native(env, self, NativeArg<A>::Pass(vm, args)...);
        return vm.EndNative(name);
    } else {
        R r = native(env, self, NativeArg<A>::Pass(vm, args)...);
        NativeResult result = vm.EndNative(name);
        result.value.j = static_cast<jlong>(r);
        return result;
    }
}

}  // namespace jnihost
