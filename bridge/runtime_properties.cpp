#include "bridge/runtime_properties.h"

#include <optional>
#include <string>

#include "bridge/jni_util.h"
#include "runtime/runtime_choice.h"

namespace {

// The property's value, or nullopt when it is not set or cannot be read. Leaves no exception
// pending.
std::optional<std::string> SystemProperty(JNIEnv* env, jclass system, jmethodID getProperty,
                                          const char* name) {
    ScopedLocalRef<jstring> key(env, env->NewStringUTF(name));
    if (!key) {
        env->ExceptionClear();
        return std::nullopt;
    }
    ScopedLocalRef<jstring> value(
        env, static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, key.get())));
    if (ExceptionPending(env)) {
        env->ExceptionClear();
        return std::nullopt;
    }
    if (!value) {
        return std::nullopt;
    }
    ScopedUtfChars chars(env, value.get());
    if (chars.refused()) {
        env->ExceptionClear();
        return std::nullopt;
    }
    // The file names they hold as UTF-8, so that every character names its file.
    return ModifiedUtf8ToUtf8(chars.c_str());
}

}  // namespace

void HandRuntimePropertiesToTheBinding(JavaVM* vm) noexcept {
    try {
        JNIEnv* const env = EnvOf(vm);
        if (env == nullptr)
            return;
        ScopedLocalRef<jclass> system(env, env->FindClass("java/lang/System"));
        if (!system) {
            env->ExceptionClear();
            return;
        }
        jmethodID getProperty = env->GetStaticMethodID(system.get(), "getProperty",
                                                       "(Ljava/lang/String;)Ljava/lang/String;");
        if (getProperty == nullptr) {
            env->ExceptionClear();
            return;
        }
        zyrt::RuntimeSettings settings;
        settings.runtime = SystemProperty(env, system.get(), getProperty, "com.mavu.runtime");
        settings.simFile = SystemProperty(env, system.get(), getProperty, "com.mavu.simfile");
        settings.simSync = SystemProperty(env, system.get(), getProperty, "com.mavu.simsync");
        zyrt::SetHostRuntimeSettings(settings);
    } catch (...) {
        // No memory for the texts: the environment alone decides.
    }
}
