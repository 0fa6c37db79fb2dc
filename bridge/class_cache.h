#pragma once

// Process-wide caches of Java classes and their field IDs.
//
// A ClassCache holds, for one Java class: a global reference to the class, optionally the ID
// of a no-argument constructor, and the IDs of the fields given at construction, in that
// order. It is filled on first use by Fill() and never emptied; the global reference lives
// until the process ends.
//
// Publication: Fill() takes the cache's mutex, fills the caches it depends on, looks
// everything up, and only then sets the atomic "filled" flag (release). A filled cache is read
// without the lock (acquire load of the flag), so a thread never sees half of a cache.
//
// Failure: when the class, the constructor or a field is not found (or a dependency cannot be
// filled, or a Java exception is already pending), Fill() returns false, keeps nothing, and
// leaves the cache unfilled, so that a later call tries again. The Java exception raised by
// the failed lookup stays pending. Nothing of an unfilled cache may be used.
//
// Caches are constant-initialised globals (constexpr constructor), so they exist before any
// static constructor of the library runs.

#include <jni.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <span>

#include "base/platform/lock.h"

struct FieldSpec {
    const char* name;
    const char* signature;  // JNI field descriptor: "J", "[B", "Lcom/mavu/ZyJavaApi$ZYBSERIAL;"
};

class ClassCache {
  public:
    static constexpr std::size_t kMaxFields = 12;
    static constexpr std::size_t kMaxDependencies = 2;

    // Whose no-argument constructor the cache holds.
    enum class Ctor {
        kNone,
        kOwn,              // the class's own
        kFirstDependency,  // the class of the first cache in dependencies
    };

    // class_name: full JNI name ("com/mavu/ZyJavaApi$ZYBSERIAL"); fields: looked up in this
    // order, their IDs then available as Field(0), Field(1), ...; dependencies: caches filled
    // before this one. All pointers must outlive the cache (string literals, static arrays).
    constexpr ClassCache(const char* class_name, std::span<const FieldSpec> fields,
                         Ctor constructor = Ctor::kNone,
                         std::initializer_list<ClassCache*> dependencies = {}) noexcept
        : class_name_(class_name), fields_(fields), constructor_(constructor) {
        std::size_t i = 0;
        for (ClassCache* d : dependencies) {
            if (i < kMaxDependencies) {
                dependencies_[i++] = d;
            }
        }
    }
    ClassCache(const ClassCache&) = delete;
    ClassCache& operator=(const ClassCache&) = delete;

    // Fills the cache if it is not filled yet. True when the cache is filled (now or before).
    // A filled cache costs one acquire load (inline: natives ask on every call).
    bool Fill(JNIEnv* env) noexcept { return IsFilled() || FillOnce(env); }

    bool IsFilled() const noexcept { return filled_.load(std::memory_order_acquire); }

    // REQUIRES: IsFilled().
    jclass Class() const noexcept { return class_; }
    jmethodID ConstructorId() const noexcept { return constructor_id_; }
    jfieldID Field(std::size_t index) const noexcept { return field_ids_[index]; }

    const char* ClassName() const noexcept { return class_name_; }
    // How many times this cache was filled: 1 once it is filled, however many threads raced.
    int FillCount() const noexcept { return fill_count_.load(std::memory_order_relaxed); }

  private:
    // The first fill, under the mutex.
    bool FillOnce(JNIEnv* env) noexcept;

    const char* class_name_;
    std::span<const FieldSpec> fields_;
    Ctor constructor_;
    std::array<ClassCache*, kMaxDependencies> dependencies_{};

    mvb::platform::StaticLock mutex_;
    std::atomic<bool> filled_{false};
    std::atomic<int> fill_count_{0};
    jclass class_ = nullptr;
    jmethodID constructor_id_ = nullptr;
    std::array<jfieldID, kMaxFields> field_ids_{};
};

// Fills every cache in the list, stopping at the first that fails. True when all are filled.
inline bool FillAll(JNIEnv* env, std::initializer_list<ClassCache*> caches) noexcept {
    for (ClassCache* cache : caches) {
        if (!cache->Fill(env)) {
            return false;
        }
    }
    return true;
}
