#include "bridge/records_ext.h"

#include "bridge/records_box.h"
#include "bridge/records_util.h"

namespace {

constexpr uint32_t kContextRequestSize = 72;
constexpr uint32_t kUpdateRequestSize = 56;

// The fields of the access records, looked up once per call on the element class.
struct AccessFields {
    jfieldID ctrl = nullptr;
    jfieldID page = nullptr;
    jfieldID signature = nullptr;
};

bool LookUpAccessFields(JNIEnv* env, jobject element, AccessFields& f) {
    f.ctrl = FieldOf(env, element, "mfsCtrl", "S");
    f.page = f.ctrl ? FieldOf(env, element, "miPage", "S") : nullptr;
    f.signature = f.page ? FieldOf(env, element, "mabSignature", "[B") : nullptr;
    return f.signature != nullptr;
}

void AccessToC(JNIEnv* env, jobject element, const AccessFields& f, ZYXEXTMEMACCESS& out) {
    out.fsCtrl = GetU16(env, element, f.ctrl);
    out.iPage = GetI16(env, element, f.page);
    ScopedLocalRef<jbyteArray> signature(
        env, static_cast<jbyteArray>(env->GetObjectField(element, f.signature)));
    CopyByteArray(env, signature.get(), out.abSignature, sizeof out.abSignature);
}

// mpszSubSystem, mpszPortSpec and mpzybsrFirst of either request.
bool PartsToC(JNIEnv* env, jobject request, ZyxRequestParts& parts) {
    ScopedLocalRef<jobject> subsystem =
        GetObjectFieldByName(env, request, "mpszSubSystem", "Ljava/lang/String;");
    if (ExceptionPending(env)) {
        return false;
    }
    parts.subsystem.emplace(env, static_cast<jstring>(subsystem.release()));
    ScopedLocalRef<jobject> port_spec =
        GetObjectFieldByName(env, request, "mpszPortSpec", "Ljava/lang/String;");
    if (ExceptionPending(env)) {
        return false;
    }
    parts.port_spec.emplace(env, static_cast<jstring>(port_spec.release()));
    ScopedLocalRef<jobject> serial =
        GetObjectFieldByName(env, request, "mpzybsrFirst", "Lcom/mavu/ZyJavaApi$ZYBSERIAL;");
    if (ExceptionPending(env)) {
        return false;
    }
    if (serial) {
        if (!ToC(env, serial.get(), parts.first_serial)) {
            return false;
        }
        parts.has_first_serial = true;
    }
    return !ExceptionPending(env);
}

}  // namespace

jfieldID FieldOf(JNIEnv* env, jobject object, const char* name, const char* sig) {
    if (object == nullptr || ExceptionPending(env)) {
        return nullptr;
    }
    ScopedLocalRef<jclass> cls(env, env->GetObjectClass(object));
    jfieldID f = env->GetFieldID(cls.get(), name, sig);
    return ExceptionPending(env) ? nullptr : f;
}

ScopedLocalRef<jobject> GetObjectFieldByName(JNIEnv* env, jobject object, const char* name,
                                             const char* sig) {
    jfieldID f = FieldOf(env, object, name, sig);
    return ScopedLocalRef<jobject>(env, f ? env->GetObjectField(object, f) : nullptr);
}

bool SetObjectFieldByName(JNIEnv* env, jobject object, const char* name, const char* sig,
                          jobject value) {
    jfieldID f = FieldOf(env, object, name, sig);
    if (f == nullptr) {
        return false;
    }
    env->SetObjectField(object, f, value);
    return true;
}

bool ToC(JNIEnv* env, jobject access, ZYXEXTMEMACCESS& out) {
    AccessFields f;
    if (access == nullptr || !LookUpAccessFields(env, access, f)) {
        return false;
    }
    AccessToC(env, access, f, out);
    return !ExceptionPending(env);
}

namespace {

// The fields both extension requests share: the box count, the control flags, and the
// subsystem, port specification and first serial (kept alive in parts), looked up through the
// request's own class.
template <typename Request>
bool RequestHeadToC(JNIEnv* env, jobject request, Request& r, ZyxRequestParts& parts) {
    jfieldID box = FieldOf(env, request, "mcBox", "J");
    jfieldID ctrl = box ? FieldOf(env, request, "mflCtrl", "J") : nullptr;
    if (ctrl == nullptr) {
        return false;
    }
    r.cBox = GetU32(env, request, box);
    r.flCtrl = GetU32(env, request, ctrl);
    if (!PartsToC(env, request, parts)) {
        return false;
    }
    r.pszSubSystem = parts.subsystem->chars.c_str();
    r.pszPortSpec = parts.port_spec->chars.c_str();
    r.pzybsrFirst = parts.has_first_serial ? &parts.first_serial : nullptr;
    return true;
}

}  // namespace

bool ToC(JNIEnv* env, jobject request, ZyxContextRequestInput& out) {
    if (request == nullptr || ExceptionPending(env)) {
        return false;
    }
    ZYXCONTEXTREQUEST& r = out.record;
    r.cbSize = kContextRequestSize;
    jfieldID entries = FieldOf(env, request, "mfuEntries", "J");
    if (entries == nullptr || !RequestHeadToC(env, request, r, out.parts)) {
        return false;
    }
    r.fuEntries = GetU32(env, request, entries);
    r.pvDest = nullptr;
    r.cbDest = 0;

    ScopedLocalRef<jobject> array_ref =
        GetObjectFieldByName(env, request, "mpxmacc", "[Lcom/mavu/ZyExtended$ZYXEXTMEMACCESS;");
    if (ExceptionPending(env)) {
        return false;
    }
    auto array = static_cast<jobjectArray>(array_ref.get());
    r.cxmacc = 0;
    r.pxmacc = nullptr;
    if (array == nullptr) {
        return true;
    }
    const jsize length = env->GetArrayLength(array);
    out.access.assign(static_cast<std::size_t>(length), ZYXEXTMEMACCESS{});
    AccessFields f;
    bool have_fields = false;
    for (jsize i = 0; i < length; ++i) {
        ScopedLocalRef<jobject> element(env, env->GetObjectArrayElement(array, i));
        if (ExceptionPending(env)) {
            return false;
        }
        if (!element) {
            continue;
        }
        if (!have_fields) {
            if (!LookUpAccessFields(env, element.get(), f)) {
                return false;
            }
            have_fields = true;
        }
        AccessToC(env, element.get(), f, out.access[static_cast<std::size_t>(i)]);
        if (ExceptionPending(env)) {
            return false;
        }
    }
    r.cxmacc = static_cast<uint32_t>(length);
    r.pxmacc = out.access.empty() ? nullptr : out.access.data();
    return true;
}

bool ToC(JNIEnv* env, jobject request, ZyxUpdateRequestInput& out) {
    if (request == nullptr || ExceptionPending(env)) {
        return false;
    }
    ZYXUPDATEREQUEST& r = out.record;
    r.cbSize = kUpdateRequestSize;
    if (!RequestHeadToC(env, request, r, out.parts)) {
        return false;
    }
    r.pvSrc = nullptr;
    r.cbSrc = 0;
    return true;
}

bool ToJava(JNIEnv* env, const ZYXTRANSFERRESULT& in, jobject result) {
    jfieldID box = FieldOf(env, result, "mcBox", "I");
    jfieldID size = box ? FieldOf(env, result, "mcbTransferSize", "I") : nullptr;
    if (size == nullptr) {
        return false;
    }
    SetIntU32(env, result, box, in.cBox);
    SetIntU32(env, result, size, in.cbTransferSize);
    return true;
}
