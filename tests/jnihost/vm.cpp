#include "vm.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace jnihost {

void Fail(const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "jnihost: FATAL: %s\n", what.c_str());
    std::fflush(stderr);
    // Ended at once with exit code 3 (nothing of the process runs on), without a signal, so
    // that the message stays the only report, on Linux and under Wine alike.
    std::_Exit(3);
}

namespace {

// ---- object model ----

struct MethodDef;

using Body = std::function<Value(Object* self, const std::vector<Value>& args)>;

struct FieldDef {
    ClassDef* owner = nullptr;
    std::string name;
    std::string signature;
    FieldInit init;
    std::size_t index = 0;  // in the object's slots (own fields after the superclass's)
};

struct MethodDef {
    ClassDef* owner = nullptr;
    std::string name;
    std::string signature;
    bool is_static = false;
    Body body;
};

enum class Shape { kPlain, kString, kStringBuffer, kThrowable, kPrimitiveArray, kObjectArray };

}  // namespace

struct ClassDef {
    std::string name;
    ClassDef* super = nullptr;
    Shape shape = Shape::kPlain;
    std::deque<FieldDef> fields;  // own fields
    std::deque<MethodDef> methods;
    std::size_t slot_count = 0;     // with the superclass's
    char element = 0;               // primitive arrays: the element's descriptor letter
    ClassDef* component = nullptr;  // object arrays
    Object* mirror = nullptr;       // the java.lang.Class object
};

struct Object {
    ClassDef* cls = nullptr;
    std::vector<Value> slots;
    std::u16string text;             // String, StringBuffer, Throwable's message
    bool has_text = false;           // Throwable: a message was given
    std::vector<std::uint8_t> data;  // primitive array elements
    jsize length = 0;                // arrays
    std::vector<Object*> elements;   // object arrays
    ClassDef* mirror_of = nullptr;   // class objects
};

namespace {

std::size_t ElementSize(char e) {
    switch (e) {
        case 'Z':
        case 'B':
            return 1;
        case 'C':
        case 'S':
            return 2;
        case 'I':
        case 'F':
            return 4;
        default:
            return 8;
    }
}

// ---- references ----

struct ThreadState;

enum class RefKind { kLocal, kGlobal, kWeak };

struct Ref {
    Object* object = nullptr;
    RefKind kind = RefKind::kLocal;
    bool live = true;
    const char* dead_because = "";
    ThreadState* thread = nullptr;
};

struct Frame {
    std::vector<Ref*> locals;
    std::size_t capacity = 16;
    bool pushed = false;  // by PushLocalFrame
};

// Elements or characters handed out and not yet released.
struct Pin {
    Object* object = nullptr;
    const char* what = "";
    bool critical = false;
    std::size_t size = 0;  // bytes between the guards
};

constexpr std::size_t kGuard = 16;
constexpr std::uint8_t kGuardByte = 0xA5;

struct ThreadState {
    JNIEnv env{};  // first: a JNIEnv* is a ThreadState*
    std::vector<Frame> frames;
    Object* pending = nullptr;
    std::unordered_map<const void*, Pin> pins;
    int critical = 0;
    int native_depth = 0;
};

std::string Hex(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// Modified UTF-8 to UTF-16; false when the bytes are not well-formed modified UTF-8.
bool DecodeModifiedUtf8(const char* bytes, std::u16string& out) {
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    while (*p != 0) {
        if (*p < 0x80) {
            out += static_cast<char16_t>(*p++);
        } else if ((*p & 0xE0) == 0xC0) {
            if ((p[1] & 0xC0) != 0x80) {
                return false;
            }
            const unsigned v = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
            if (v < 0x80 && v != 0) {
                return false;
            }
            out += static_cast<char16_t>(v);
            p += 2;
        } else if ((*p & 0xF0) == 0xE0) {
            if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) {
                return false;
            }
            const unsigned v = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            if (v < 0x800) {
                return false;
            }
            out += static_cast<char16_t>(v);
            p += 3;
        } else {
            return false;
        }
    }
    return true;
}

std::string EncodeModifiedUtf8(const char16_t* units, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned u = units[i];
        if (u != 0 && u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

class Machine {
  public:
    Machine();

    std::recursive_mutex mutex;
    std::deque<std::unique_ptr<Object>> heap;
    std::deque<Ref> refs;
    std::unordered_set<const Ref*> known_refs;
    std::map<std::string, std::unique_ptr<ClassDef>> classes;
    std::unordered_set<const FieldDef*> known_fields;
    std::unordered_set<const MethodDef*> known_methods;
    std::map<std::string, std::u16string> properties;
    std::deque<std::unique_ptr<ThreadState>> threads;
    JNINativeInterface_ table{};
    JNIInvokeInterface_ invoke{};
    JavaVM vm{};

    ClassDef* Define(const std::string& name, const std::string& super, Shape shape);
    void AddField(ClassDef* c, const FieldSpec& spec);
    void AddMethod(ClassDef* c, const std::string& name, const std::string& sig, bool is_static,
                   Body body);
    ClassDef* Lookup(const std::string& name);  // arrays made on demand; null when unknown
    Object* Allocate(ClassDef* c);
    Object* Construct(ClassDef* c);  // with the field initialisers
    Object* MakeString(const std::u16string& text);
    Object* MakeThrowable(const std::string& class_name, const std::u16string& message);
    Object* Mirror(ClassDef* c);
    bool IsSubclass(const ClassDef* c, const ClassDef* of) const;
    bool IsInstance(const Object* o, const ClassDef* of) const;

    jobject NewRef(ThreadState& t, Object* o, RefKind kind);
};

Machine& M();

thread_local ThreadState* t_current = nullptr;

ThreadState* Attach() {
    if (t_current == nullptr) {
        Machine& m = M();
        std::lock_guard<std::recursive_mutex> lock(m.mutex);
        m.threads.push_back(std::make_unique<ThreadState>());
        ThreadState* t = m.threads.back().get();
        t->env.functions = &m.table;
        t->frames.emplace_back();  // the thread's base frame
        t_current = t;
    }
    return t_current;
}

// The checks at the entry of every JNI function.
ThreadState& Enter(JNIEnv* env, const char* function, bool allowed_with_pending = false,
                   bool allowed_in_critical = false) {
    ThreadState* t = t_current;
    if (t == nullptr || env != &t->env) {
        Fail(std::string(function) + ": called with a JNIEnv that is not this thread's");
    }
    if (t->critical > 0 && !allowed_in_critical) {
        Fail(std::string(function) + ": called inside a critical region");
    }
    if (t->pending != nullptr && !allowed_with_pending) {
        Fail(std::string(function) + ": called with an exception pending (" +
             t->pending->cls->name + ")");
    }
    return *t;
}

Object* Resolve(ThreadState& t, jobject ref, const char* function, bool null_allowed) {
    if (ref == nullptr) {
        if (!null_allowed) {
            Fail(std::string(function) + ": null reference");
        }
        return nullptr;
    }
    Machine& m = M();
    std::lock_guard<std::recursive_mutex> lock(m.mutex);
    const auto* r = reinterpret_cast<const Ref*>(ref);
    if (m.known_refs.count(r) == 0) {
        Fail(std::string(function) + ": " + Hex(ref) + " is no reference this machine gave out");
    }
    if (!r->live) {
        Fail(std::string(function) + ": reference " + Hex(ref) + " used after " + r->dead_because);
    }
    if (r->kind == RefKind::kLocal && r->thread != &t) {
        Fail(std::string(function) + ": local reference of another thread");
    }
    return r->object;
}

Object* ResolveClass(ThreadState& t, jclass cls, const char* function) {
    Object* o = Resolve(t, cls, function, false);
    if (o->mirror_of == nullptr) {
        Fail(std::string(function) + ": not a class object");
    }
    return o;
}

void Throw(ThreadState& t, const std::string& class_name, const std::string& message) {
    t.pending = M().MakeThrowable(class_name, std::u16string(message.begin(), message.end()));
}

Machine::Machine() {
    vm.functions = &invoke;
}

ClassDef* Machine::Define(const std::string& name, const std::string& super, Shape shape) {
    auto c = std::make_unique<ClassDef>();
    c->name = name;
    c->shape = shape;
    if (!super.empty()) {
        c->super = Lookup(super);
        if (c->super == nullptr) {
            Fail("class table: unknown superclass " + super);
        }
        c->slot_count = c->super->slot_count;
        if (shape == Shape::kPlain) {
            c->shape = c->super->shape;
        }
    }
    ClassDef* raw = c.get();
    classes[name] = std::move(c);
    return raw;
}

void Machine::AddField(ClassDef* c, const FieldSpec& spec) {
    c->fields.push_back(FieldDef{c, spec.name, spec.signature, spec.init, c->slot_count++});
    known_fields.insert(&c->fields.back());
}

void Machine::AddMethod(ClassDef* c, const std::string& name, const std::string& sig,
                        bool is_static, Body body) {
    c->methods.push_back(MethodDef{c, name, sig, is_static, std::move(body)});
    known_methods.insert(&c->methods.back());
}

ClassDef* Machine::Lookup(const std::string& name) {
    auto it = classes.find(name);
    if (it != classes.end()) {
        return it->second.get();
    }
    if (name.size() >= 2 && name[0] == '[') {
        const std::string component = name.substr(1);
        if (component.size() == 1 &&
            std::string("ZBCSIJFD").find(component[0]) != std::string::npos) {
            ClassDef* c = Define(name, "java/lang/Object", Shape::kPrimitiveArray);
            c->element = component[0];
            return c;
        }
        ClassDef* of = nullptr;
        if (component[0] == '[') {
            of = Lookup(component);
        } else if (component[0] == 'L' && component.back() == ';') {
            of = Lookup(component.substr(1, component.size() - 2));
        }
        if (of == nullptr) {
            return nullptr;
        }
        ClassDef* c = Define(name, "java/lang/Object", Shape::kObjectArray);
        c->component = of;
        return c;
    }
    return nullptr;
}

Object* Machine::Allocate(ClassDef* c) {
    heap.push_back(std::make_unique<Object>());
    Object* o = heap.back().get();
    o->cls = c;
    o->slots.resize(c->slot_count);
    return o;
}

Object* Machine::Construct(ClassDef* c) {
    Object* o = Allocate(c);
    std::vector<ClassDef*> chain;
    for (ClassDef* k = c; k != nullptr; k = k->super) {
        chain.insert(chain.begin(), k);
    }
    for (ClassDef* k : chain) {
        for (const FieldDef& f : k->fields) {
            if (f.init.kind == FieldInit::Kind::kNew) {
                ClassDef* type = Lookup(f.signature.substr(1, f.signature.size() - 2));
                o->slots[f.index].ref = Construct(type);
            } else if (f.init.kind == FieldInit::Kind::kNewArray) {
                ClassDef* type = Lookup(f.signature);
                Object* a = Allocate(type);
                a->length = f.init.length;
                if (type->shape == Shape::kPrimitiveArray) {
                    a->data.assign(ElementSize(type->element) * f.init.length, 0);
                } else {
                    a->elements.assign(f.init.length, nullptr);
                }
                o->slots[f.index].ref = a;
            }
        }
    }
    return o;
}

Object* Machine::MakeString(const std::u16string& text) {
    Object* o = Allocate(Lookup("java/lang/String"));
    o->text = text;
    o->has_text = true;
    return o;
}

Object* Machine::MakeThrowable(const std::string& class_name, const std::u16string& message) {
    ClassDef* c = Lookup(class_name);
    if (c == nullptr) {
        Fail("class table: unknown exception " + class_name);
    }
    Object* o = Allocate(c);
    o->text = message;
    o->has_text = true;
    return o;
}

Object* Machine::Mirror(ClassDef* c) {
    if (c->mirror == nullptr) {
        c->mirror = Allocate(Lookup("java/lang/Class"));
        c->mirror->mirror_of = c;
    }
    return c->mirror;
}

bool Machine::IsSubclass(const ClassDef* c, const ClassDef* of) const {
    for (const ClassDef* k = c; k != nullptr; k = k->super) {
        if (k == of) {
            return true;
        }
    }
    if (c->shape == Shape::kObjectArray && of->shape == Shape::kObjectArray) {
        return IsSubclass(c->component, of->component);
    }
    return false;
}

bool Machine::IsInstance(const Object* o, const ClassDef* of) const {
    return o == nullptr || IsSubclass(o->cls, of);
}

jobject Machine::NewRef(ThreadState& t, Object* o, RefKind kind) {
    if (o == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex);
    refs.push_back(Ref{o, kind, true, "", &t});
    Ref* r = &refs.back();
    known_refs.insert(r);
    if (kind == RefKind::kLocal) {
        Frame& f = t.frames.back();
        f.locals.push_back(r);
        std::size_t live = 0;
        for (const Ref* l : f.locals) {
            live += l->live ? 1 : 0;
        }
        // The same bound as the JVM's check: more live local references in one frame than
        // it ensured (16, or what EnsureLocalCapacity/PushLocalFrame asked for), with slack.
        if (live > std::max<std::size_t>(f.capacity, 32)) {
            Fail("more than " + std::to_string(std::max<std::size_t>(f.capacity, 32)) +
                 " live local references in one native frame (a reference is not deleted)");
        }
    }
    return reinterpret_cast<jobject>(r);
}

jobject Local(ThreadState& t, Object* o) {
    return M().NewRef(t, o, RefKind::kLocal);
}

// ---- descriptors ----

// The parameter descriptors and the return descriptor of a method descriptor.
bool ParseMethodSignature(const std::string& sig, std::vector<std::string>& params,
                          std::string& ret) {
    if (sig.empty() || sig[0] != '(') {
        return false;
    }
    std::size_t i = 1;
    auto one = [&](std::string& out) -> bool {
        const std::size_t start = i;
        while (i < sig.size() && sig[i] == '[') {
            ++i;
        }
        if (i >= sig.size()) {
            return false;
        }
        if (sig[i] == 'L') {
            const std::size_t end = sig.find(';', i);
            if (end == std::string::npos) {
                return false;
            }
            i = end + 1;
        } else if (std::string("ZBCSIJFDV").find(sig[i]) != std::string::npos) {
            ++i;
        } else {
            return false;
        }
        out = sig.substr(start, i - start);
        return true;
    };
    while (i < sig.size() && sig[i] != ')') {
        std::string p;
        if (!one(p)) {
            return false;
        }
        params.push_back(p);
    }
    if (i >= sig.size()) {
        return false;
    }
    ++i;
    return one(ret) && i == sig.size();
}

bool IsReference(const std::string& sig) {
    return !sig.empty() && (sig[0] == 'L' || sig[0] == '[');
}

// The class a reference descriptor names (null for an unknown one).
ClassDef* DescriptorClass(const std::string& sig) {
    if (sig[0] == '[') {
        return M().Lookup(sig);
    }
    return M().Lookup(sig.substr(1, sig.size() - 2));
}

// ---- the class table ----

Value RefValue(Object* o) {
    Value v;
    v.ref = o;
    return v;
}

void DefineClasses(Machine& m) {
    ClassDef* object = m.Define("java/lang/Object", "", Shape::kPlain);
    m.AddMethod(object, "<init>", "()V", false,
                [](Object*, const std::vector<Value>&) { return Value{}; });
    m.Define("java/lang/Class", "java/lang/Object", Shape::kPlain);
    ClassDef* string = m.Define("java/lang/String", "java/lang/Object", Shape::kString);
    m.AddMethod(string, "length", "()I", false, [](Object* self, const std::vector<Value>&) {
        Value v;
        v.j = static_cast<jlong>(self->text.size());
        return v;
    });
    ClassDef* sb = m.Define("java/lang/StringBuffer", "java/lang/Object", Shape::kStringBuffer);
    m.AddMethod(sb, "<init>", "()V", false, [](Object* self, const std::vector<Value>&) {
        self->text.clear();
        return Value{};
    });
    m.AddMethod(sb, "append", "(Ljava/lang/String;)Ljava/lang/StringBuffer;", false,
                [](Object* self, const std::vector<Value>& args) {
                    self->text += args[0].ref != nullptr ? args[0].ref->text : u"null";
                    return RefValue(self);
                });
    m.AddMethod(sb, "toString", "()Ljava/lang/String;", false,
                [&m](Object* self, const std::vector<Value>&) {
                    return RefValue(m.MakeString(self->text));
                });
    m.AddMethod(sb, "length", "()I", false, [](Object* self, const std::vector<Value>&) {
        Value v;
        v.j = static_cast<jlong>(self->text.size());
        return v;
    });
    m.AddMethod(sb, "setLength", "(I)V", false, [](Object* self, const std::vector<Value>& args) {
        if (args[0].j < 0) {
            Throw(*t_current, "java/lang/StringIndexOutOfBoundsException",
                  "String index out of range: " + std::to_string(args[0].j));
            return Value{};
        }
        self->text.resize(static_cast<std::size_t>(args[0].j), u'\0');
        return Value{};
    });
    ClassDef* system = m.Define("java/lang/System", "java/lang/Object", Shape::kPlain);
    m.AddMethod(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;", true,
                [&m](Object*, const std::vector<Value>& args) {
                    if (args[0].ref == nullptr) {
                        Throw(*t_current, "java/lang/NullPointerException", "key can't be null");
                        return Value{};
                    }
                    const std::u16string& key = args[0].ref->text;
                    auto it = m.properties.find(std::string(key.begin(), key.end()));
                    return RefValue(it == m.properties.end() ? nullptr : m.MakeString(it->second));
                });
    ClassDef* throwable = m.Define("java/lang/Throwable", "java/lang/Object", Shape::kThrowable);
    m.AddMethod(throwable, "<init>", "(Ljava/lang/String;)V", false,
                [](Object* self, const std::vector<Value>& args) {
                    self->has_text = args[0].ref != nullptr;
                    self->text = self->has_text ? args[0].ref->text : u"";
                    return Value{};
                });
    m.AddMethod(throwable, "getMessage", "()Ljava/lang/String;", false,
                [&m](Object* self, const std::vector<Value>&) {
                    return RefValue(self->has_text ? m.MakeString(self->text) : nullptr);
                });
    const char* hierarchy[][2] = {
        {"java/lang/Error", "java/lang/Throwable"},
        {"java/lang/LinkageError", "java/lang/Error"},
        {"java/lang/IncompatibleClassChangeError", "java/lang/LinkageError"},
        {"java/lang/NoSuchFieldError", "java/lang/IncompatibleClassChangeError"},
        {"java/lang/NoSuchMethodError", "java/lang/IncompatibleClassChangeError"},
        {"java/lang/NoClassDefFoundError", "java/lang/LinkageError"},
        {"java/lang/VirtualMachineError", "java/lang/Error"},
        {"java/lang/OutOfMemoryError", "java/lang/VirtualMachineError"},
        {"java/lang/Exception", "java/lang/Throwable"},
        {"java/lang/RuntimeException", "java/lang/Exception"},
        {"java/lang/NullPointerException", "java/lang/RuntimeException"},
        {"java/lang/ArrayStoreException", "java/lang/RuntimeException"},
        {"java/lang/IllegalArgumentException", "java/lang/RuntimeException"},
        {"java/lang/NegativeArraySizeException", "java/lang/RuntimeException"},
        {"java/lang/IndexOutOfBoundsException", "java/lang/RuntimeException"},
        {"java/lang/ArrayIndexOutOfBoundsException", "java/lang/IndexOutOfBoundsException"},
        {"java/lang/StringIndexOutOfBoundsException", "java/lang/IndexOutOfBoundsException"},
    };
    for (const auto& [name, super] : hierarchy) {
        m.Define(name, super, Shape::kPlain);
    }
    for (const char* outer :
         {"com/mavu/ZyJavaApi", "com/mavu/ZyExtended", "com/mavu/ZyJavaRmtPgm"}) {
        ClassDef* c = m.Define(outer, "java/lang/Object", Shape::kPlain);
        m.AddMethod(c, "<init>", "()V", false,
                    [](Object*, const std::vector<Value>&) { return Value{}; });
    }
    // The record classes: declared first (fields may name each other), then their fields.
    for (const RecordSpec& spec : RecordClasses()) {
        ClassDef* c = m.Define(spec.name, "java/lang/Object", Shape::kPlain);
        m.AddMethod(c, "<init>", "()V", false,
                    [](Object*, const std::vector<Value>&) { return Value{}; });
    }
    for (const RecordSpec& spec : RecordClasses()) {
        ClassDef* c = m.Lookup(spec.name);
        for (const FieldSpec& f : spec.fields) {
            const std::string& sig = f.signature;
            if (IsReference(sig) &&
                m.Lookup(sig[0] == '[' ? sig : sig.substr(1, sig.size() - 2)) == nullptr) {
                Fail("class table: " + spec.name + "." + f.name + " has the unknown type " +
                     f.signature);
            }
            m.AddField(c, f);
        }
    }
}

// ---- the JNI functions ----

#define MVJ_ENV ThreadState& t = Enter(env, __func__)
#define MVJ_ENV_PENDING_OK ThreadState& t = Enter(env, __func__, true)

jint JNICALL GetVersion(JNIEnv* env) {
    MVJ_ENV;
    (void)t;
    return JNI_VERSION_10;
}

jclass JNICALL FindClass(JNIEnv* env, const char* name) {
    MVJ_ENV;
    if (name == nullptr) {
        Fail("FindClass: null name");
    }
    std::lock_guard<std::recursive_mutex> lock(M().mutex);
    ClassDef* c = M().Lookup(name);
    if (c == nullptr) {
        Throw(t, "java/lang/NoClassDefFoundError", name);
        return nullptr;
    }
    return static_cast<jclass>(Local(t, M().Mirror(c)));
}

jclass JNICALL GetSuperclass(JNIEnv* env, jclass cls) {
    MVJ_ENV;
    ClassDef* c = ResolveClass(t, cls, __func__)->mirror_of;
    return c->super == nullptr ? nullptr : static_cast<jclass>(Local(t, M().Mirror(c->super)));
}

jboolean JNICALL IsAssignableFrom(JNIEnv* env, jclass sub, jclass sup) {
    MVJ_ENV;
    return M().IsSubclass(ResolveClass(t, sub, __func__)->mirror_of,
                          ResolveClass(t, sup, __func__)->mirror_of)
               ? JNI_TRUE
               : JNI_FALSE;
}

jint JNICALL ThrowObject(JNIEnv* env, jthrowable obj) {
    MVJ_ENV;
    Object* o = Resolve(t, obj, __func__, false);
    if (o->cls->shape != Shape::kThrowable) {
        Fail("Throw: not a Throwable");
    }
    t.pending = o;
    return JNI_OK;
}

jint JNICALL ThrowNew(JNIEnv* env, jclass cls, const char* message) {
    MVJ_ENV;
    ClassDef* c = ResolveClass(t, cls, __func__)->mirror_of;
    if (c->shape != Shape::kThrowable) {
        Fail("ThrowNew: not a Throwable class");
    }
    std::u16string text;
    if (message != nullptr && !DecodeModifiedUtf8(message, text)) {
        Fail("ThrowNew: the message is not modified UTF-8");
    }
    t.pending = M().MakeThrowable(c->name, text);
    t.pending->has_text = message != nullptr;
    return JNI_OK;
}

jthrowable JNICALL ExceptionOccurred(JNIEnv* env) {
    MVJ_ENV_PENDING_OK;
    return static_cast<jthrowable>(Local(t, t.pending));
}

void JNICALL ExceptionDescribe(JNIEnv* env) {
    MVJ_ENV_PENDING_OK;
    if (t.pending != nullptr) {
        std::fprintf(stderr, "Exception in native code: %s\n", t.pending->cls->name.c_str());
        t.pending = nullptr;
    }
}

void JNICALL ExceptionClear(JNIEnv* env) {
    MVJ_ENV_PENDING_OK;
    t.pending = nullptr;
}

jboolean JNICALL ExceptionCheck(JNIEnv* env) {
    MVJ_ENV_PENDING_OK;
    return t.pending != nullptr ? JNI_TRUE : JNI_FALSE;
}

void JNICALL FatalError(JNIEnv* env, const char* message) {
    MVJ_ENV_PENDING_OK;
    (void)t;
    Fail(std::string("FatalError called by the native: ") + (message ? message : ""));
}

jint JNICALL PushLocalFrame(JNIEnv* env, jint capacity) {
    MVJ_ENV_PENDING_OK;
    if (capacity < 0) {
        Fail("PushLocalFrame: negative capacity");
    }
    t.frames.emplace_back();
    t.frames.back().capacity = static_cast<std::size_t>(capacity);
    t.frames.back().pushed = true;
    return JNI_OK;
}

void EndFrame(Frame& f, const char* because) {
    for (Ref* r : f.locals) {
        if (r->live) {
            r->live = false;
            r->dead_because = because;
        }
    }
}

jobject JNICALL PopLocalFrame(JNIEnv* env, jobject result) {
    MVJ_ENV_PENDING_OK;
    if (!t.frames.back().pushed) {
        Fail("PopLocalFrame without PushLocalFrame");
    }
    Object* o = Resolve(t, result, __func__, true);
    std::lock_guard<std::recursive_mutex> lock(M().mutex);
    EndFrame(t.frames.back(), "PopLocalFrame");
    t.frames.pop_back();
    return Local(t, o);
}

jobject JNICALL NewGlobalRef(JNIEnv* env, jobject obj) {
    MVJ_ENV;
    return M().NewRef(t, Resolve(t, obj, __func__, true), RefKind::kGlobal);
}

void DeleteRef(ThreadState& t, jobject obj, RefKind kind, const char* function) {
    if (obj == nullptr) {
        return;
    }
    Resolve(t, obj, function, true);
    std::lock_guard<std::recursive_mutex> lock(M().mutex);
    auto* r = reinterpret_cast<jnihost::Ref*>(obj);
    if (r->kind != kind) {
        Fail(std::string(function) + ": the reference is of another kind");
    }
    r->live = false;
    r->dead_because = function;
}

void JNICALL DeleteGlobalRef(JNIEnv* env, jobject obj) {
    MVJ_ENV_PENDING_OK;
    DeleteRef(t, obj, RefKind::kGlobal, "DeleteGlobalRef");
}

void JNICALL DeleteLocalRef(JNIEnv* env, jobject obj) {
    MVJ_ENV_PENDING_OK;
    DeleteRef(t, obj, RefKind::kLocal, "DeleteLocalRef");
}

jobject JNICALL NewWeakGlobalRef(JNIEnv* env, jobject obj) {
    MVJ_ENV;
    return M().NewRef(t, Resolve(t, obj, __func__, true), RefKind::kWeak);
}

void JNICALL DeleteWeakGlobalRef(JNIEnv* env, jweak obj) {
    MVJ_ENV_PENDING_OK;
    DeleteRef(t, obj, RefKind::kWeak, "DeleteWeakGlobalRef");
}

jboolean JNICALL IsSameObject(JNIEnv* env, jobject a, jobject b) {
    MVJ_ENV;
    return Resolve(t, a, __func__, true) == Resolve(t, b, __func__, true) ? JNI_TRUE : JNI_FALSE;
}

jobject JNICALL NewLocalRef(JNIEnv* env, jobject obj) {
    MVJ_ENV;
    return Local(t, Resolve(t, obj, __func__, true));
}

jint JNICALL EnsureLocalCapacity(JNIEnv* env, jint capacity) {
    MVJ_ENV;
    if (capacity < 0) {
        Fail("EnsureLocalCapacity: negative capacity");
    }
    Frame& f = t.frames.back();
    f.capacity = std::max(f.capacity, f.locals.size() + static_cast<std::size_t>(capacity));
    return JNI_OK;
}

jobjectRefType JNICALL GetObjectRefType(JNIEnv* env, jobject obj) {
    MVJ_ENV;
    if (obj == nullptr) {
        return JNIInvalidRefType;
    }
    Resolve(t, obj, __func__, false);
    switch (reinterpret_cast<jnihost::Ref*>(obj)->kind) {
        case RefKind::kLocal:
            return JNILocalRefType;
        case RefKind::kGlobal:
            return JNIGlobalRefType;
        default:
            return JNIWeakGlobalRefType;
    }
}

// ---- methods ----

const MethodDef* ResolveMethod(jmethodID id, const char* function) {
    const auto* m = reinterpret_cast<const MethodDef*>(id);
    if (id == nullptr || M().known_methods.count(m) == 0) {
        Fail(std::string(function) + ": not a method ID of this machine");
    }
    return m;
}

std::vector<Value> ArgsFromValist(ThreadState& t, const MethodDef* m, va_list ap,
                                  const char* function) {
    std::vector<std::string> params;
    std::string ret;
    ParseMethodSignature(m->signature, params, ret);
    std::vector<Value> args;
    for (const std::string& p : params) {
        Value v;
        switch (p[0]) {
            case 'Z':
            case 'B':
            case 'C':
            case 'S':
            case 'I':
                v.j = va_arg(ap, int);
                break;
            case 'J':
                v.j = va_arg(ap, jlong);
                break;
            case 'F':
            case 'D':
                v.d = va_arg(ap, double);
                break;
            default:
                v.ref = Resolve(t, va_arg(ap, jobject), function, true);
                if (!M().IsInstance(v.ref, DescriptorClass(p))) {
                    Fail(std::string(function) + ": an argument of " + m->name +
                         " is not of type " + p);
                }
        }
        args.push_back(v);
    }
    return args;
}

std::vector<Value> ArgsFromArray(ThreadState& t, const MethodDef* m, const jvalue* a,
                                 const char* function) {
    std::vector<std::string> params;
    std::string ret;
    ParseMethodSignature(m->signature, params, ret);
    std::vector<Value> args;
    for (std::size_t i = 0; i < params.size(); ++i) {
        Value v;
        switch (params[i][0]) {
            case 'Z':
                v.j = a[i].z;
                break;
            case 'B':
                v.j = a[i].b;
                break;
            case 'C':
                v.j = a[i].c;
                break;
            case 'S':
                v.j = a[i].s;
                break;
            case 'I':
                v.j = a[i].i;
                break;
            case 'J':
                v.j = a[i].j;
                break;
            case 'F':
                v.d = a[i].f;
                break;
            case 'D':
                v.d = a[i].d;
                break;
            default:
                v.ref = Resolve(t, a[i].l, function, true);
        }
        args.push_back(v);
    }
    return args;
}

// Runs the method on self (null for a static one) after checking what the caller said about
// it: static or not, the receiver's class, the return type the Call function reads.
Value Invoke(ThreadState& t, const MethodDef* m, Object* self, bool is_static, char ret_kind,
             const std::vector<Value>& args, const char* function) {
    if (m->is_static != is_static) {
        Fail(std::string(function) + ": " + m->name + " is " +
             (m->is_static ? "static" : "not static"));
    }
    if (!is_static && (self == nullptr || !M().IsSubclass(self->cls, m->owner))) {
        Fail(std::string(function) + ": the object is no " + m->owner->name);
    }
    std::vector<std::string> params;
    std::string ret;
    ParseMethodSignature(m->signature, params, ret);
    const char kind = IsReference(ret) ? 'L' : ret[0];
    if (kind != ret_kind) {
        Fail(std::string(function) + ": " + m->name + m->signature + " does not return " +
             ret_kind);
    }
    (void)t;
    return m->body(self, args);
}

template <typename R>
R ResultOf(ThreadState& t, const Value& v) {
    if constexpr (std::is_same_v<R, jobject>) {
        return Local(t, v.ref);
    } else if constexpr (std::is_floating_point_v<R>) {
        return static_cast<R>(v.d);
    } else {
        return static_cast<R>(v.j);
    }
}

template <typename R, char K>
R CallV(JNIEnv* env, jobject obj, jmethodID id, va_list ap) {
    ThreadState& t = Enter(env, "Call<Type>Method");
    Object* self = Resolve(t, obj, "Call<Type>Method", false);
    const MethodDef* m = ResolveMethod(id, "Call<Type>Method");
    std::vector<Value> args = ArgsFromValist(t, m, ap, "Call<Type>Method");
    Value v = Invoke(t, m, self, false, K, args, "Call<Type>Method");
    if constexpr (!std::is_void_v<R>) {
        return ResultOf<R>(t, v);
    }
}

template <typename R, char K>
R JNICALL CallMethodV(JNIEnv* env, jobject obj, jmethodID id, va_list ap) {
    return CallV<R, K>(env, obj, id, ap);
}

template <typename R, char K>
R JNICALL CallMethod(JNIEnv* env, jobject obj, jmethodID id, ...) {
    va_list ap;
    va_start(ap, id);
    if constexpr (std::is_void_v<R>) {
        CallV<R, K>(env, obj, id, ap);
        va_end(ap);
    } else {
        R r = CallV<R, K>(env, obj, id, ap);
        va_end(ap);
        return r;
    }
}

template <typename R, char K>
R JNICALL CallMethodA(JNIEnv* env, jobject obj, jmethodID id, const jvalue* a) {
    ThreadState& t = Enter(env, "Call<Type>MethodA");
    Object* self = Resolve(t, obj, "Call<Type>MethodA", false);
    const MethodDef* m = ResolveMethod(id, "Call<Type>MethodA");
    Value v = Invoke(t, m, self, false, K, ArgsFromArray(t, m, a, "Call<Type>MethodA"),
                     "Call<Type>MethodA");
    if constexpr (!std::is_void_v<R>) {
        return ResultOf<R>(t, v);
    }
}

template <typename R, char K>
R CallStaticV(JNIEnv* env, jclass cls, jmethodID id, va_list ap) {
    ThreadState& t = Enter(env, "CallStatic<Type>Method");
    ResolveClass(t, cls, "CallStatic<Type>Method");
    const MethodDef* m = ResolveMethod(id, "CallStatic<Type>Method");
    std::vector<Value> args = ArgsFromValist(t, m, ap, "CallStatic<Type>Method");
    Value v = Invoke(t, m, nullptr, true, K, args, "CallStatic<Type>Method");
    if constexpr (!std::is_void_v<R>) {
        return ResultOf<R>(t, v);
    }
}

template <typename R, char K>
R JNICALL CallStaticMethodV(JNIEnv* env, jclass cls, jmethodID id, va_list ap) {
    return CallStaticV<R, K>(env, cls, id, ap);
}

template <typename R, char K>
R JNICALL CallStaticMethod(JNIEnv* env, jclass cls, jmethodID id, ...) {
    va_list ap;
    va_start(ap, id);
    if constexpr (std::is_void_v<R>) {
        CallStaticV<R, K>(env, cls, id, ap);
        va_end(ap);
    } else {
        R r = CallStaticV<R, K>(env, cls, id, ap);
        va_end(ap);
        return r;
    }
}

template <typename R, char K>
R JNICALL CallStaticMethodA(JNIEnv* env, jclass cls, jmethodID id, const jvalue* a) {
    ThreadState& t = Enter(env, "CallStatic<Type>MethodA");
    ResolveClass(t, cls, "CallStatic<Type>MethodA");
    const MethodDef* m = ResolveMethod(id, "CallStatic<Type>MethodA");
    Value v = Invoke(t, m, nullptr, true, K, ArgsFromArray(t, m, a, "CallStatic<Type>MethodA"),
                     "CallStatic<Type>MethodA");
    if constexpr (!std::is_void_v<R>) {
        return ResultOf<R>(t, v);
    }
}

jmethodID LookupMethod(ThreadState& t, jclass cls, const char* name, const char* sig,
                       bool is_static, const char* function) {
    ClassDef* c = ResolveClass(t, cls, function)->mirror_of;
    if (name == nullptr || sig == nullptr) {
        Fail(std::string(function) + ": null name or signature");
    }
    std::vector<std::string> params;
    std::string ret;
    if (!ParseMethodSignature(sig, params, ret)) {
        Fail(std::string(function) + ": malformed signature " + sig);
    }
    const bool ctor = std::strcmp(name, "<init>") == 0;
    for (ClassDef* k = c; k != nullptr; k = ctor ? nullptr : k->super) {
        for (const MethodDef& m : k->methods) {
            if (m.name == name && m.signature == sig && m.is_static == is_static) {
                return reinterpret_cast<jmethodID>(const_cast<MethodDef*>(&m));
            }
        }
    }
    Throw(t, "java/lang/NoSuchMethodError", name);
    return nullptr;
}

jmethodID JNICALL GetMethodID(JNIEnv* env, jclass cls, const char* name, const char* sig) {
    MVJ_ENV;
    return LookupMethod(t, cls, name, sig, false, __func__);
}

jmethodID JNICALL GetStaticMethodID(JNIEnv* env, jclass cls, const char* name, const char* sig) {
    MVJ_ENV;
    return LookupMethod(t, cls, name, sig, true, __func__);
}

jobject NewObjectWith(ThreadState& t, jclass cls, jmethodID id, const std::vector<Value>& args,
                      const char* function) {
    ClassDef* c = ResolveClass(t, cls, function)->mirror_of;
    const MethodDef* m = ResolveMethod(id, function);
    if (m->name != "<init>" || m->owner != c) {
        Fail(std::string(function) + ": the method ID is not a constructor of " + c->name);
    }
    if (c->shape == Shape::kPrimitiveArray || c->shape == Shape::kObjectArray ||
        c->name == "java/lang/Class") {
        Fail(std::string(function) + ": cannot construct " + c->name);
    }
    Object* o = M().Construct(c);
    m->body(o, args);
    return t.pending != nullptr ? nullptr : Local(t, o);
}

jobject JNICALL NewObjectV(JNIEnv* env, jclass cls, jmethodID id, va_list ap) {
    MVJ_ENV;
    const MethodDef* m = ResolveMethod(id, __func__);
    return NewObjectWith(t, cls, id, ArgsFromValist(t, m, ap, __func__), __func__);
}

jobject JNICALL NewObject(JNIEnv* env, jclass cls, jmethodID id, ...) {
    va_list ap;
    va_start(ap, id);
    jobject r = NewObjectV(env, cls, id, ap);
    va_end(ap);
    return r;
}

jobject JNICALL NewObjectA(JNIEnv* env, jclass cls, jmethodID id, const jvalue* a) {
    MVJ_ENV;
    const MethodDef* m = ResolveMethod(id, __func__);
    return NewObjectWith(t, cls, id, ArgsFromArray(t, m, a, __func__), __func__);
}

jobject JNICALL AllocObject(JNIEnv* env, jclass cls) {
    MVJ_ENV;
    ClassDef* c = ResolveClass(t, cls, __func__)->mirror_of;
    return Local(t, M().Allocate(c));
}

jclass JNICALL GetObjectClass(JNIEnv* env, jobject obj) {
    MVJ_ENV;
    Object* o = Resolve(t, obj, __func__, false);
    return static_cast<jclass>(Local(t, M().Mirror(o->cls)));
}

jboolean JNICALL IsInstanceOf(JNIEnv* env, jobject obj, jclass cls) {
    MVJ_ENV;
    Object* o = Resolve(t, obj, __func__, true);
    return M().IsInstance(o, ResolveClass(t, cls, __func__)->mirror_of) ? JNI_TRUE : JNI_FALSE;
}

// ---- fields ----

jfieldID JNICALL GetFieldID(JNIEnv* env, jclass cls, const char* name, const char* sig) {
    MVJ_ENV;
    ClassDef* c = ResolveClass(t, cls, __func__)->mirror_of;
    if (name == nullptr || sig == nullptr) {
        Fail("GetFieldID: null name or signature");
    }
    for (ClassDef* k = c; k != nullptr; k = k->super) {
        for (const FieldDef& f : k->fields) {
            if (f.name == name && f.signature == sig) {
                return reinterpret_cast<jfieldID>(const_cast<FieldDef*>(&f));
            }
        }
    }
    Throw(t, "java/lang/NoSuchFieldError", name);
    return nullptr;
}

// The field ID's field, checked against the object and the type the caller reads or writes.
const FieldDef& CheckedField(ThreadState& t, jobject obj, jfieldID id, char kind, Object*& o,
                             const char* function) {
    o = Resolve(t, obj, function, false);
    const auto* f = reinterpret_cast<const FieldDef*>(id);
    if (id == nullptr || M().known_fields.count(f) == 0) {
        Fail(std::string(function) + ": not a field ID of this machine");
    }
    if (!M().IsSubclass(o->cls, f->owner)) {
        Fail(std::string(function) + ": " + f->owner->name + "." + f->name + " used on a " +
             o->cls->name);
    }
    const char field_kind = IsReference(f->signature) ? 'L' : f->signature[0];
    if (field_kind != kind) {
        Fail(std::string(function) + ": " + f->owner->name + "." + f->name + " is of type " +
             f->signature);
    }
    return *f;
}

template <typename T, char K>
T JNICALL GetField(JNIEnv* env, jobject obj, jfieldID id) {
    ThreadState& t = Enter(env, "Get<Type>Field");
    Object* o = nullptr;
    const FieldDef& f = CheckedField(t, obj, id, K, o, "Get<Type>Field");
    if constexpr (std::is_same_v<T, jobject>) {
        return Local(t, o->slots[f.index].ref);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(o->slots[f.index].d);
    } else {
        return static_cast<T>(o->slots[f.index].j);
    }
}

template <typename T, char K>
void JNICALL SetField(JNIEnv* env, jobject obj, jfieldID id, T value) {
    ThreadState& t = Enter(env, "Set<Type>Field");
    Object* o = nullptr;
    const FieldDef& f = CheckedField(t, obj, id, K, o, "Set<Type>Field");
    if constexpr (std::is_same_v<T, jobject>) {
        Object* v = Resolve(t, value, "SetObjectField", true);
        if (!M().IsInstance(v, DescriptorClass(f.signature))) {
            Fail("SetObjectField: a " + v->cls->name + " stored into " + f.name + " of type " +
                 f.signature);
        }
        o->slots[f.index].ref = v;
    } else if constexpr (std::is_floating_point_v<T>) {
        o->slots[f.index].d = value;
    } else {
        o->slots[f.index].j = static_cast<jlong>(value);
    }
}

// ---- strings ----

Object* StringArg(ThreadState& t, jstring s, const char* function) {
    Object* o = Resolve(t, s, function, false);
    if (o->cls->shape != Shape::kString) {
        Fail(std::string(function) + ": not a String");
    }
    return o;
}

jstring JNICALL NewString(JNIEnv* env, const jchar* units, jsize length) {
    MVJ_ENV;
    if (length < 0 || (units == nullptr && length > 0)) {
        Fail("NewString: bad arguments");
    }
    return static_cast<jstring>(
        Local(t, M().MakeString(std::u16string(reinterpret_cast<const char16_t*>(units), length))));
}

jstring JNICALL NewStringUTF(JNIEnv* env, const char* bytes) {
    MVJ_ENV;
    if (bytes == nullptr) {
        return nullptr;
    }
    std::u16string text;
    if (!DecodeModifiedUtf8(bytes, text)) {
        Fail("NewStringUTF: the bytes are not modified UTF-8");
    }
    return static_cast<jstring>(Local(t, M().MakeString(text)));
}

jsize JNICALL GetStringLength(JNIEnv* env, jstring s) {
    MVJ_ENV;
    return static_cast<jsize>(StringArg(t, s, __func__)->text.size());
}

jsize JNICALL GetStringUTFLength(JNIEnv* env, jstring s) {
    MVJ_ENV;
    const std::u16string& text = StringArg(t, s, __func__)->text;
    return static_cast<jsize>(EncodeModifiedUtf8(text.data(), text.size()).size());
}

void* PinCopy(ThreadState& t, Object* o, const void* bytes, std::size_t size, const char* what,
              bool critical) {
    auto* block = static_cast<std::uint8_t*>(std::malloc(size + 2 * kGuard + 1));
    if (block == nullptr) {
        Fail("out of memory");
    }
    std::memset(block, kGuardByte, size + 2 * kGuard + 1);
    if (size > 0) {
        std::memcpy(block + kGuard, bytes, size);
    }
    void* p = block + kGuard;
    t.pins[p] = Pin{o, what, critical, size};
    if (critical) {
        ++t.critical;
    }
    return p;
}

// Releases a pinned copy: checks its guards, copies it back when asked.
void Unpin(ThreadState& t, Object* o, const void* p, const char* function, void* back, bool keep) {
    auto it = t.pins.find(p);
    if (it == t.pins.end()) {
        Fail(std::string(function) + ": " + Hex(p) + " was not handed out (or released twice)");
    }
    if (o != nullptr && it->second.object != o) {
        Fail(std::string(function) + ": released with another object than it came from");
    }
    const Pin pin = it->second;
    auto* block = static_cast<const std::uint8_t*>(p) - kGuard;
    // The guards: kGuard bytes before the elements, kGuard + 1 after them.
    for (std::size_t i = 0; i <= kGuard; ++i) {
        if ((i < kGuard && block[i] != kGuardByte) || block[kGuard + pin.size + i] != kGuardByte) {
            Fail(std::string(function) + ": written outside the elements handed out");
        }
    }
    if (back != nullptr && pin.size > 0) {
        std::memcpy(back, p, pin.size);
    }
    if (!keep) {
        if (pin.critical) {
            --t.critical;
        }
        t.pins.erase(it);
        std::free(const_cast<std::uint8_t*>(block));
    }
}

const jchar* JNICALL GetStringChars(JNIEnv* env, jstring s, jboolean* is_copy) {
    MVJ_ENV;
    Object* o = StringArg(t, s, __func__);
    if (is_copy != nullptr) {
        *is_copy = JNI_TRUE;
    }
    return static_cast<const jchar*>(
        PinCopy(t, o, o->text.data(), o->text.size() * 2, "GetStringChars", false));
}

void JNICALL ReleaseStringChars(JNIEnv* env, jstring s, const jchar* chars) {
    MVJ_ENV_PENDING_OK;
    Unpin(t, StringArg(t, s, __func__), chars, __func__, nullptr, false);
}

const char* JNICALL GetStringUTFChars(JNIEnv* env, jstring s, jboolean* is_copy) {
    MVJ_ENV;
    Object* o = StringArg(t, s, __func__);
    if (is_copy != nullptr) {
        *is_copy = JNI_TRUE;
    }
    const std::string bytes = EncodeModifiedUtf8(o->text.data(), o->text.size());
    // With the terminating zero inside the guarded block.
    return static_cast<const char*>(
        PinCopy(t, o, bytes.c_str(), bytes.size() + 1, "GetStringUTFChars", false));
}

void JNICALL ReleaseStringUTFChars(JNIEnv* env, jstring s, const char* chars) {
    MVJ_ENV_PENDING_OK;
    Unpin(t, StringArg(t, s, __func__), chars, __func__, nullptr, false);
}

void JNICALL GetStringRegion(JNIEnv* env, jstring s, jsize start, jsize length, jchar* buf) {
    MVJ_ENV;
    Object* o = StringArg(t, s, __func__);
    const auto size = static_cast<jlong>(o->text.size());
    if (start < 0 || length < 0 || static_cast<jlong>(start) + length > size) {
        Throw(t, "java/lang/StringIndexOutOfBoundsException", "GetStringRegion out of range");
        return;
    }
    if (length > 0 && buf == nullptr) {
        Fail("GetStringRegion: null buffer");
    }
    std::memcpy(buf, o->text.data() + start, static_cast<std::size_t>(length) * 2);
}

void JNICALL GetStringUTFRegion(JNIEnv* env, jstring s, jsize start, jsize length, char* buf) {
    MVJ_ENV;
    Object* o = StringArg(t, s, __func__);
    const auto size = static_cast<jlong>(o->text.size());
    if (start < 0 || length < 0 || static_cast<jlong>(start) + length > size) {
        Throw(t, "java/lang/StringIndexOutOfBoundsException", "GetStringUTFRegion out of range");
        return;
    }
    if (buf == nullptr) {
        Fail("GetStringUTFRegion: null buffer");
    }
    const std::string bytes =
        EncodeModifiedUtf8(o->text.data() + start, static_cast<std::size_t>(length));
    std::memcpy(buf, bytes.c_str(), bytes.size() + 1);
}

const jchar* JNICALL GetStringCritical(JNIEnv* env, jstring s, jboolean* is_copy) {
    MVJ_ENV;
    Object* o = StringArg(t, s, __func__);
    if (is_copy != nullptr) {
        *is_copy = JNI_TRUE;
    }
    return static_cast<const jchar*>(
        PinCopy(t, o, o->text.data(), o->text.size() * 2, "GetStringCritical", true));
}

void JNICALL ReleaseStringCritical(JNIEnv* env, jstring s, const jchar* chars) {
    ThreadState& t = Enter(env, __func__, true, true);
    Unpin(t, StringArg(t, s, __func__), chars, __func__, nullptr, false);
}

// ---- arrays ----

Object* ArrayArg(ThreadState& t, jarray a, const char* function, Shape shape, char element) {
    Object* o = Resolve(t, a, function, false);
    if (o->cls->shape != shape || (shape == Shape::kPrimitiveArray && o->cls->element != element)) {
        Fail(std::string(function) + ": a " + o->cls->name + " is not the array it expects");
    }
    return o;
}

jsize JNICALL GetArrayLength(JNIEnv* env, jarray a) {
    MVJ_ENV;
    Object* o = Resolve(t, a, __func__, false);
    if (o->cls->shape != Shape::kPrimitiveArray && o->cls->shape != Shape::kObjectArray) {
        Fail("GetArrayLength: a " + o->cls->name + " is no array");
    }
    return o->length;
}

jobjectArray JNICALL NewObjectArray(JNIEnv* env, jsize length, jclass element, jobject init) {
    MVJ_ENV;
    ClassDef* c = ResolveClass(t, element, __func__)->mirror_of;
    Object* fill = Resolve(t, init, __func__, true);
    if (length < 0) {
        Throw(t, "java/lang/NegativeArraySizeException", std::to_string(length));
        return nullptr;
    }
    if (!M().IsInstance(fill, c)) {
        Fail("NewObjectArray: the initial element is no " + c->name);
    }
    std::lock_guard<std::recursive_mutex> lock(M().mutex);
    const std::string name = c->name[0] == '[' ? "[" + c->name : "[L" + c->name + ";";
    Object* a = M().Allocate(M().Lookup(name));
    a->length = length;
    a->elements.assign(static_cast<std::size_t>(length), fill);
    return static_cast<jobjectArray>(Local(t, a));
}

jobject JNICALL GetObjectArrayElement(JNIEnv* env, jobjectArray a, jsize index) {
    MVJ_ENV;
    Object* o = ArrayArg(t, a, __func__, Shape::kObjectArray, 0);
    if (index < 0 || index >= o->length) {
        Throw(t, "java/lang/ArrayIndexOutOfBoundsException", std::to_string(index));
        return nullptr;
    }
    return Local(t, o->elements[static_cast<std::size_t>(index)]);
}

void JNICALL SetObjectArrayElement(JNIEnv* env, jobjectArray a, jsize index, jobject value) {
    MVJ_ENV;
    Object* o = ArrayArg(t, a, __func__, Shape::kObjectArray, 0);
    Object* v = Resolve(t, value, __func__, true);
    if (index < 0 || index >= o->length) {
        Throw(t, "java/lang/ArrayIndexOutOfBoundsException", std::to_string(index));
        return;
    }
    if (!M().IsInstance(v, o->cls->component)) {
        Throw(t, "java/lang/ArrayStoreException", v->cls->name);
        return;
    }
    o->elements[static_cast<std::size_t>(index)] = v;
}

template <typename T, typename A, char E>
A JNICALL NewPrimitiveArray(JNIEnv* env, jsize length) {
    ThreadState& t = Enter(env, "New<Type>Array");
    if (length < 0) {
        Throw(t, "java/lang/NegativeArraySizeException", std::to_string(length));
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(M().mutex);
    Object* a = M().Allocate(M().Lookup(std::string("[") + E));
    a->length = length;
    a->data.assign(static_cast<std::size_t>(length) * sizeof(T), 0);
    return static_cast<A>(Local(t, a));
}

template <typename T, typename A, char E>
T* JNICALL GetArrayElements(JNIEnv* env, A a, jboolean* is_copy) {
    ThreadState& t = Enter(env, "Get<Type>ArrayElements");
    Object* o = ArrayArg(t, a, "Get<Type>ArrayElements", Shape::kPrimitiveArray, E);
    if (is_copy != nullptr) {
        *is_copy = JNI_TRUE;
    }
    return static_cast<T*>(
        PinCopy(t, o, o->data.data(), o->data.size(), "Get<Type>ArrayElements", false));
}

template <typename T, typename A, char E>
void JNICALL ReleaseArrayElements(JNIEnv* env, A a, T* elements, jint mode) {
    ThreadState& t = Enter(env, "Release<Type>ArrayElements", true);
    Object* o = ArrayArg(t, a, "Release<Type>ArrayElements", Shape::kPrimitiveArray, E);
    if (mode != 0 && mode != JNI_COMMIT && mode != JNI_ABORT) {
        Fail("Release<Type>ArrayElements: unknown mode " + std::to_string(mode));
    }
    Unpin(t, o, elements, "Release<Type>ArrayElements",
          mode == JNI_ABORT ? nullptr : o->data.data(), mode == JNI_COMMIT);
}

void* JNICALL GetPrimitiveArrayCritical(JNIEnv* env, jarray a, jboolean* is_copy) {
    ThreadState& t = Enter(env, __func__, false, true);
    Object* o = Resolve(t, a, __func__, false);
    if (o->cls->shape != Shape::kPrimitiveArray) {
        Fail("GetPrimitiveArrayCritical: not a primitive array");
    }
    if (is_copy != nullptr) {
        *is_copy = JNI_TRUE;
    }
    return PinCopy(t, o, o->data.data(), o->data.size(), "GetPrimitiveArrayCritical", true);
}

void JNICALL ReleasePrimitiveArrayCritical(JNIEnv* env, jarray a, void* elements, jint mode) {
    ThreadState& t = Enter(env, __func__, true, true);
    Object* o = Resolve(t, a, __func__, false);
    Unpin(t, o, elements, __func__, mode == JNI_ABORT ? nullptr : o->data.data(),
          mode == JNI_COMMIT);
}

template <typename T, typename A, char E>
void JNICALL GetArrayRegion(JNIEnv* env, A a, jsize start, jsize length, T* buf) {
    ThreadState& t = Enter(env, "Get<Type>ArrayRegion");
    Object* o = ArrayArg(t, a, "Get<Type>ArrayRegion", Shape::kPrimitiveArray, E);
    if (start < 0 || length < 0 || static_cast<jlong>(start) + length > o->length) {
        Throw(t, "java/lang/ArrayIndexOutOfBoundsException", "Array region out of bounds");
        return;
    }
    if (length > 0 && buf == nullptr) {
        Fail("Get<Type>ArrayRegion: null buffer");
    }
    if (length > 0) {
        std::memcpy(buf, o->data.data() + start * sizeof(T), length * sizeof(T));
    }
}

template <typename T, typename A, char E>
void JNICALL SetArrayRegion(JNIEnv* env, A a, jsize start, jsize length, const T* buf) {
    ThreadState& t = Enter(env, "Set<Type>ArrayRegion");
    Object* o = ArrayArg(t, a, "Set<Type>ArrayRegion", Shape::kPrimitiveArray, E);
    if (start < 0 || length < 0 || static_cast<jlong>(start) + length > o->length) {
        Throw(t, "java/lang/ArrayIndexOutOfBoundsException", "Array region out of bounds");
        return;
    }
    if (length > 0 && buf == nullptr) {
        Fail("Set<Type>ArrayRegion: null buffer");
    }
    if (length > 0) {
        std::memcpy(o->data.data() + start * sizeof(T), buf, length * sizeof(T));
    }
}

jint JNICALL GetJavaVM(JNIEnv* env, JavaVM** vm) {
    MVJ_ENV;
    (void)t;
    *vm = &M().vm;
    return JNI_OK;
}

// ---- the invocation interface ----

jint JNICALL VmGetEnv(JavaVM* vm, void** penv, jint version) {
    if (vm != &M().vm) {
        Fail("GetEnv: not this machine's JavaVM");
    }
    if (version != JNI_VERSION_1_1 && version != JNI_VERSION_1_2 && version != JNI_VERSION_1_4 &&
        version != JNI_VERSION_1_6 && version != JNI_VERSION_1_8 && version != JNI_VERSION_9 &&
        version != JNI_VERSION_10) {
        *penv = nullptr;
        return JNI_EVERSION;
    }
    if (t_current == nullptr) {
        *penv = nullptr;
        return JNI_EDETACHED;
    }
    *penv = &t_current->env;
    return JNI_OK;
}

jint JNICALL VmAttach(JavaVM* vm, void** penv, void*) {
    if (vm != &M().vm) {
        Fail("AttachCurrentThread: not this machine's JavaVM");
    }
    *penv = &Attach()->env;
    return JNI_OK;
}

jint JNICALL VmDetach(JavaVM* vm) {
    if (vm != &M().vm || t_current == nullptr) {
        Fail("DetachCurrentThread: not attached");
    }
    if (t_current->native_depth > 0) {
        Fail("DetachCurrentThread from inside a native");
    }
    EndFrame(t_current->frames.back(), "DetachCurrentThread");
    t_current = nullptr;
    return JNI_OK;
}

// A function of the table the machine does not implement: stops, naming it. Each slot gets
// a function of exactly the slot's type (TrapOf), so that even a checked indirect call
// (-fsanitize=function) reaches the message.
[[noreturn]] void Unimplemented(std::size_t index) {
    static const char* const names[] = {
#define MVJ_FUNCTION(name) #name,
#include "jni_functions.inc"
#undef MVJ_FUNCTION
    };
    Fail(std::string("the native called the JNI function ") + names[index] +
         ", which this host does not implement");
}

template <std::size_t kIndex, typename F>
struct TrapOf;
template <std::size_t kIndex, typename R, typename... A>
struct TrapOf<kIndex, R(JNICALL*)(A...)> {
    static R JNICALL Call(A...) { Unimplemented(kIndex); }
};
template <std::size_t kIndex, typename R, typename... A>
struct TrapOf<kIndex, R(JNICALL*)(A..., ...)> {
    static R JNICALL Call(A..., ...) { Unimplemented(kIndex); }
};

enum : std::size_t {
#define MVJ_FUNCTION(name) kIndex_##name,
#include "jni_functions.inc"
#undef MVJ_FUNCTION
};

void FillTable(JNINativeInterface_& f, JNIInvokeInterface_& inv) {
// (mingw-w64's va_list carries an attribute that g++ reports as ignored when the slot's type
// is a template argument; the type itself is what the slot holds.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#define MVJ_FUNCTION(name) f.name = &TrapOf<kIndex_##name, decltype(f.name)>::Call;
#include "jni_functions.inc"
#undef MVJ_FUNCTION
#pragma GCC diagnostic pop
    inv.DestroyJavaVM = [](JavaVM*) -> jint {
        Fail("the native called DestroyJavaVM, which this host does not implement");
    };
    inv.GetEnv = VmGetEnv;
    inv.AttachCurrentThread = VmAttach;
    inv.AttachCurrentThreadAsDaemon = VmAttach;
    inv.DetachCurrentThread = VmDetach;

    f.GetVersion = GetVersion;
    f.FindClass = FindClass;
    f.GetSuperclass = GetSuperclass;
    f.IsAssignableFrom = IsAssignableFrom;
    f.Throw = ThrowObject;
    f.ThrowNew = ThrowNew;
    f.ExceptionOccurred = ExceptionOccurred;
    f.ExceptionDescribe = ExceptionDescribe;
    f.ExceptionClear = ExceptionClear;
    f.ExceptionCheck = ExceptionCheck;
    f.FatalError = FatalError;
    f.PushLocalFrame = PushLocalFrame;
    f.PopLocalFrame = PopLocalFrame;
    f.NewGlobalRef = NewGlobalRef;
    f.DeleteGlobalRef = DeleteGlobalRef;
    f.DeleteLocalRef = DeleteLocalRef;
    f.NewWeakGlobalRef = NewWeakGlobalRef;
    f.DeleteWeakGlobalRef = DeleteWeakGlobalRef;
    f.IsSameObject = IsSameObject;
    f.NewLocalRef = NewLocalRef;
    f.EnsureLocalCapacity = EnsureLocalCapacity;
    f.GetObjectRefType = GetObjectRefType;
    f.AllocObject = AllocObject;
    f.NewObject = NewObject;
    f.NewObjectV = NewObjectV;
    f.NewObjectA = NewObjectA;
    f.GetObjectClass = GetObjectClass;
    f.IsInstanceOf = IsInstanceOf;
    f.GetMethodID = GetMethodID;
    f.GetStaticMethodID = GetStaticMethodID;
    f.GetFieldID = GetFieldID;
    f.GetJavaVM = GetJavaVM;

#define MVJ_CALLS(Type, R, K)                              \
    f.Call##Type##Method = CallMethod<R, K>;               \
    f.Call##Type##MethodV = CallMethodV<R, K>;             \
    f.Call##Type##MethodA = CallMethodA<R, K>;             \
    f.CallStatic##Type##Method = CallStaticMethod<R, K>;   \
    f.CallStatic##Type##MethodV = CallStaticMethodV<R, K>; \
    f.CallStatic##Type##MethodA = CallStaticMethodA<R, K>;
    MVJ_CALLS(Object, jobject, 'L')
    MVJ_CALLS(Boolean, jboolean, 'Z')
    MVJ_CALLS(Byte, jbyte, 'B')
    MVJ_CALLS(Char, jchar, 'C')
    MVJ_CALLS(Short, jshort, 'S')
    MVJ_CALLS(Int, jint, 'I')
    MVJ_CALLS(Long, jlong, 'J')
    MVJ_CALLS(Float, jfloat, 'F')
    MVJ_CALLS(Double, jdouble, 'D')
    MVJ_CALLS(Void, void, 'V')
#undef MVJ_CALLS

#define MVJ_FIELDS(Type, T, K)           \
    f.Get##Type##Field = GetField<T, K>; \
    f.Set##Type##Field = SetField<T, K>;
    MVJ_FIELDS(Object, jobject, 'L')
    MVJ_FIELDS(Boolean, jboolean, 'Z')
    MVJ_FIELDS(Byte, jbyte, 'B')
    MVJ_FIELDS(Char, jchar, 'C')
    MVJ_FIELDS(Short, jshort, 'S')
    MVJ_FIELDS(Int, jint, 'I')
    MVJ_FIELDS(Long, jlong, 'J')
    MVJ_FIELDS(Float, jfloat, 'F')
    MVJ_FIELDS(Double, jdouble, 'D')
#undef MVJ_FIELDS

    f.NewString = NewString;
    f.GetStringLength = GetStringLength;
    f.GetStringChars = GetStringChars;
    f.ReleaseStringChars = ReleaseStringChars;
    f.NewStringUTF = NewStringUTF;
    f.GetStringUTFLength = GetStringUTFLength;
    f.GetStringUTFChars = GetStringUTFChars;
    f.ReleaseStringUTFChars = ReleaseStringUTFChars;
    f.GetStringRegion = GetStringRegion;
    f.GetStringUTFRegion = GetStringUTFRegion;
    f.GetStringCritical = GetStringCritical;
    f.ReleaseStringCritical = ReleaseStringCritical;

    f.GetArrayLength = GetArrayLength;
    f.NewObjectArray = NewObjectArray;
    f.GetObjectArrayElement = GetObjectArrayElement;
    f.SetObjectArrayElement = SetObjectArrayElement;
    f.GetPrimitiveArrayCritical = GetPrimitiveArrayCritical;
    f.ReleasePrimitiveArrayCritical = ReleasePrimitiveArrayCritical;

#define MVJ_ARRAYS(Type, T, E)                                             \
    f.New##Type##Array = NewPrimitiveArray<T, T##Array, E>;                \
    f.Get##Type##ArrayElements = GetArrayElements<T, T##Array, E>;         \
    f.Release##Type##ArrayElements = ReleaseArrayElements<T, T##Array, E>; \
    f.Get##Type##ArrayRegion = GetArrayRegion<T, T##Array, E>;             \
    f.Set##Type##ArrayRegion = SetArrayRegion<T, T##Array, E>;
    MVJ_ARRAYS(Boolean, jboolean, 'Z')
    MVJ_ARRAYS(Byte, jbyte, 'B')
    MVJ_ARRAYS(Char, jchar, 'C')
    MVJ_ARRAYS(Short, jshort, 'S')
    MVJ_ARRAYS(Int, jint, 'I')
    MVJ_ARRAYS(Long, jlong, 'J')
    MVJ_ARRAYS(Float, jfloat, 'F')
    MVJ_ARRAYS(Double, jdouble, 'D')
#undef MVJ_ARRAYS
}

Machine& M() {
    static Machine* machine = [] {
        auto* m = new Machine();
        FillTable(m->table, m->invoke);
        std::lock_guard<std::recursive_mutex> lock(m->mutex);
        DefineClasses(*m);
        return m;
    }();
    return *machine;
}

std::string DumpValue(const std::string& sig, const Value& v);

std::string DumpObject(Object* o) {
    if (o == nullptr) {
        return "null";
    }
    switch (o->cls->shape) {
        case Shape::kString:
            return "\"" + Escape(o->text) + "\"";
        case Shape::kStringBuffer:
            return "sb\"" + Escape(o->text) + "\"";
        case Shape::kThrowable:
            return "throwable " + o->cls->name;
        case Shape::kPrimitiveArray: {
            std::string out(1, static_cast<char>(o->cls->element + 'a' - 'A'));
            out += "[";
            const std::size_t size = ElementSize(o->cls->element);
            for (jsize i = 0; i < o->length; ++i) {
                const std::uint8_t* p = o->data.data() + static_cast<std::size_t>(i) * size;
                char text[32];
                switch (o->cls->element) {
                    case 'B':
                        std::snprintf(text, sizeof text, "%02x", p[0]);
                        out += text;
                        continue;
                    case 'S': {
                        jshort s;
                        std::memcpy(&s, p, sizeof s);
                        std::snprintf(text, sizeof text, "%d", s);
                        break;
                    }
                    case 'I': {
                        jint n;
                        std::memcpy(&n, p, sizeof n);
                        std::snprintf(text, sizeof text, "%d", n);
                        break;
                    }
                    default:
                        Fail("Dump: no form for arrays of " + o->cls->name);
                }
                out += i > 0 ? "," : "";
                out += text;
            }
            return out + "]";
        }
        case Shape::kObjectArray: {
            std::string out = "[";
            for (jsize i = 0; i < o->length; ++i) {
                out += i > 0 ? "," : "";
                out += DumpObject(o->elements[static_cast<std::size_t>(i)]);
            }
            return out + "]";
        }
        case Shape::kPlain:
            break;
    }
    std::vector<const FieldDef*> fields;
    for (ClassDef* k = o->cls; k != nullptr; k = k->super) {
        for (const FieldDef& f : k->fields) {
            fields.push_back(&f);
        }
    }
    std::sort(fields.begin(), fields.end(),
              [](const FieldDef* a, const FieldDef* b) { return a->name < b->name; });
    std::string out = "{";
    for (const FieldDef* f : fields) {
        out += (out.size() > 1 ? "," : "") + f->name + "=" +
               DumpValue(f->signature, o->slots[f->index]);
    }
    return out + "}";
}

std::string DumpValue(const std::string& sig, const Value& v) {
    if (IsReference(sig)) {
        return DumpObject(v.ref);
    }
    if (sig == "Z") {
        return v.j != 0 ? "true" : "false";
    }
    return std::to_string(v.j);
}

const FieldDef& NamedField(Object* o, const std::string& name) {
    for (ClassDef* k = o->cls; k != nullptr; k = k->super) {
        for (const FieldDef& f : k->fields) {
            if (f.name == name) {
                return f;
            }
        }
    }
    Fail("scenario: " + o->cls->name + " has no field " + name);
}

}  // namespace

std::string Escape(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
            out += code;
        }
    }
    return out;
}

Vm& Vm::Get() {
    static Vm vm;
    Attach();
    return vm;
}

Vm::Vm() {
    M();
}

JavaVM* Vm::javaVm() {
    return &M().vm;
}

JNIEnv* Vm::Env() {
    return &Attach()->env;
}

void Vm::SetProperty(const std::string& name, const std::u16string& value) {
    M().properties[name] = value;
}

ClassDef* Vm::FindClassDef(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(M().mutex);
    return M().Lookup(name);
}

Object* Vm::New(const std::string& class_name) {
    std::lock_guard<std::recursive_mutex> lock(M().mutex);
    ClassDef* c = M().Lookup(class_name);
    if (c == nullptr) {
        Fail("scenario: unknown class " + class_name);
    }
    Object* o = M().Construct(c);
    if (c->shape == Shape::kString) {
        o->has_text = true;
    }
    return o;
}

Object* Vm::NewString(const std::u16string& text) {
    std::lock_guard<std::recursive_mutex> lock(M().mutex);
    return M().MakeString(text);
}

Object* Vm::NewStringBuffer(const std::u16string& text) {
    Object* o = New("java/lang/StringBuffer");
    o->text = text;
    return o;
}

Object* Vm::NewByteArray(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::recursive_mutex> lock(M().mutex);
    Object* a = M().Allocate(M().Lookup("[B"));
    a->length = static_cast<jsize>(bytes.size());
    a->data = bytes;
    return a;
}

Object* Vm::NewShortArray(const std::vector<jshort>& values) {
    std::lock_guard<std::recursive_mutex> lock(M().mutex);
    Object* a = M().Allocate(M().Lookup("[S"));
    a->length = static_cast<jsize>(values.size());
    a->data.resize(values.size() * 2);
    if (!values.empty()) {
        std::memcpy(a->data.data(), values.data(), a->data.size());
    }
    return a;
}

Object* Vm::NewObjectArray(const std::string& element_class, const std::vector<Object*>& elements) {
    std::lock_guard<std::recursive_mutex> lock(M().mutex);
    ClassDef* c = M().Lookup("[L" + element_class + ";");
    if (c == nullptr) {
        Fail("scenario: unknown class " + element_class);
    }
    Object* a = M().Allocate(c);
    a->length = static_cast<jsize>(elements.size());
    a->elements = elements;
    return a;
}

void Vm::Set(Object* object, const std::string& field, Value value) {
    const FieldDef& f = NamedField(object, field);
    object->slots[f.index] = value;
}

void Vm::SetRef(Object* object, const std::string& field, Object* value) {
    const FieldDef& f = NamedField(object, field);
    if (!IsReference(f.signature) || !M().IsInstance(value, DescriptorClass(f.signature))) {
        Fail("scenario: " + field + " cannot hold that object");
    }
    object->slots[f.index].ref = value;
}

Value Vm::GetValue(Object* object, const std::string& field) {
    return object->slots[NamedField(object, field).index];
}

std::string Vm::ClassName(Object* o) {
    return o == nullptr ? "null" : o->cls->name;
}

std::string Vm::Dump(Object* object) {
    return DumpObject(object);
}

std::vector<std::string> Vm::DescribeRecords() {
    std::vector<std::string> names;
    for (const RecordSpec& spec : RecordClasses()) {
        names.push_back(spec.name);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> lines;
    for (const std::string& name : names) {
        ClassDef* c = FindClassDef(name);
        std::vector<const FieldDef*> fields;
        for (const FieldDef& f : c->fields) {
            fields.push_back(&f);
        }
        std::sort(fields.begin(), fields.end(),
                  [](const FieldDef* a, const FieldDef* b) { return a->name < b->name; });
        std::string line = "class " + name;
        for (const FieldDef* f : fields) {
            line += " " + f->name + ":" + f->signature;
        }
        lines.push_back(line + " = " + Dump(New(name)));
    }
    return lines;
}

void Vm::BeginNative() {
    ThreadState* t = Attach();
    t->frames.emplace_back();
    ++t->native_depth;
}

jobject Vm::Local(Object* object) {
    return jnihost::Local(*Attach(), object);
}

NativeResult Vm::EndNative(const char* native, jobject returned) {
    ThreadState& t = *Attach();
    NativeResult result;
    if (returned != nullptr) {
        result.value.ref = Resolve(t, returned, native, false);
    }
    if (!t.pins.empty()) {
        Fail(std::string(native) + " returned without releasing what " +
             t.pins.begin()->second.what + " gave it");
    }
    if (t.frames.size() < 2 || t.native_depth == 0 || t.frames.back().pushed) {
        Fail(std::string(native) + " returned without popping a local frame it pushed");
    }
    std::lock_guard<std::recursive_mutex> lock(M().mutex);
    EndFrame(t.frames.back(), "its native returned");
    t.frames.pop_back();
    --t.native_depth;
    result.exception = t.pending;
    t.pending = nullptr;
    return result;
}

Object* Vm::ClassObject(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(M().mutex);
    ClassDef* c = M().Lookup(name);
    if (c == nullptr) {
        Fail("scenario: unknown class " + name);
    }
    return M().Mirror(c);
}

}  // namespace jnihost
