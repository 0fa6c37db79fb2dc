#include "bridge/loader_report.h"

#include <string>

#include "bridge/jni_util.h"
#include "mavukey_build_id.h"
#include "runtime/runtime_choice.h"

namespace {

// A Java string of text, or null for the empty text. False when the VM refused it.
bool JavaText(JNIEnv* env, const std::string& text, ScopedLocalRef<jstring>& out) {
    if (text.empty()) {
        return true;
    }
    out.reset(NewModifiedUtf8String(env, text.c_str()));
    return static_cast<bool>(out);
}

}  // namespace

void ReportToTheLoader(JavaVM* vm) noexcept {
    try {
        JNIEnv* const env = EnvOf(vm);
        if (env == nullptr)
            return;
        ScopedLocalRef<jclass> loader(env, env->FindClass("com/mavu/LibraryLoader"));
        if (!loader) {
            env->ExceptionClear();
            return;
        }
        jmethodID loaded = env->GetStaticMethodID(
            loader.get(), "libraryLoaded",
            "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
            "Ljava/lang/String;ZLjava/lang/String;)V");
        if (loaded == nullptr) {
            env->ExceptionClear();
            return;
        }
        const zyrt::RuntimeChoice& choice = zyrt::DecidedRuntimeChoice();
        const std::string problem = zyrt::DecidedRuntimeProblem();
        const bool library = choice.kind == zyrt::RuntimeChoice::Kind::kLibrary;
        ScopedLocalRef<jstring> buildId(env, nullptr);
        ScopedLocalRef<jstring> runtimeLibrary(env, nullptr);
        ScopedLocalRef<jstring> runtimeSource(env, nullptr);
        ScopedLocalRef<jstring> simFile(env, nullptr);
        ScopedLocalRef<jstring> simFileSource(env, nullptr);
        ScopedLocalRef<jstring> cause(env, nullptr);
        if (!JavaText(env, MAVUKEY_BUILD_ID, buildId) ||
            !JavaText(env, library ? choice.library : std::string(), runtimeLibrary) ||
            !JavaText(env, choice.runtimeSource, runtimeSource) ||
            !JavaText(env, library ? std::string() : choice.simFile, simFile) ||
            !JavaText(env, library ? std::string() : choice.simFileSource, simFileSource) ||
            !JavaText(env, problem, cause)) {
            env->ExceptionClear();
            return;
        }
        env->CallStaticVoidMethod(loader.get(), loaded, buildId.get(), runtimeLibrary.get(),
                                  runtimeSource.get(), simFile.get(), simFileSource.get(),
                                  choice.chosen ? JNI_TRUE : JNI_FALSE, cause.get());
        if (ExceptionPending(env)) {
            env->ExceptionClear();
        }
    } catch (...) {
        // No memory for the texts: the loader hears nothing and refuses the library.
    }
}
