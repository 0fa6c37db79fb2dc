#include "bridge/class_cache.h"

#include <mutex>

#include "bridge/jni_util.h"

bool ClassCache::FillOnce(JNIEnv* env) noexcept {
    std::lock_guard<mvb::platform::StaticLock> lock(mutex_);
    if (filled_.load(std::memory_order_relaxed)) {
        return true;
    }
    // A pending exception makes every further lookup undefined; try again on a later call.
    if (ExceptionPending(env) || fields_.size() > kMaxFields) {
        return false;
    }
    for (ClassCache* dependency : dependencies_) {
        if (dependency != nullptr && !dependency->Fill(env)) {
            return false;
        }
    }
    ScopedLocalRef<jclass> local(env, env->FindClass(class_name_));
    if (!local || ExceptionPending(env)) {
        return false;
    }
    jmethodID constructor = nullptr;
    if (constructor_ != Ctor::kNone) {
        jclass owner = constructor_ == Ctor::kOwn ? local.get() : dependencies_[0]->Class();
        constructor = env->GetMethodID(owner, "<init>", "()V");
        if (constructor == nullptr || ExceptionPending(env)) {
            return false;
        }
    }
    std::array<jfieldID, kMaxFields> ids{};
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        ids[i] = env->GetFieldID(local.get(), fields_[i].name, fields_[i].signature);
        if (ids[i] == nullptr || ExceptionPending(env)) {
            return false;
        }
    }
    auto global = static_cast<jclass>(env->NewGlobalRef(local.get()));
    if (global == nullptr) {
        return false;
    }
    class_ = global;
    constructor_id_ = constructor;
    field_ids_ = ids;
    fill_count_.fetch_add(1, std::memory_order_relaxed);
    filled_.store(true, std::memory_order_release);
    return true;
}
