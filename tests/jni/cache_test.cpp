// The class caches: every record class is found with every field the bridge looks up; a class
// that cannot be found leaves its cache (and the caches that depend on it) unfilled until a
// later call finds it.

#include <gtest/gtest.h>

#include "bridge/class_cache.h"
#include "bridge/records.h"
#include "tests/jni/java_objects.h"
#include "tests/jni/jvm.h"

namespace jnitest {
namespace {

using CacheTest = JniTest;

// The Java classes of the jar have every field with the descriptor the conversions use, and
// the constructors the caches hold.
TEST_F(CacheTest, EveryRecordCacheFills) {
    for (ClassCache* cache : AllRecordCaches()) {
        EXPECT_TRUE(cache->Fill(env)) << cache->ClassName();
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
        }
        EXPECT_TRUE(cache->IsFilled()) << cache->ClassName();
        EXPECT_NE(cache->Class(), nullptr) << cache->ClassName();
        EXPECT_EQ(cache->FillCount(), 1) << cache->ClassName();
    }
    // Filling again changes nothing.
    for (ClassCache* cache : AllRecordCaches()) {
        EXPECT_TRUE(cache->Fill(env));
        EXPECT_EQ(cache->FillCount(), 1) << cache->ClassName();
    }
    // The caches that hold a constructor: the classes whose null elements the bridge fills,
    // and the network records that hold their own.
    for (ClassCache* cache :
         {&g_box_data_cache, &g_box_list_cache, &g_program_cache, &g_ip_addr_cache, &g_server_cache,
          &g_cluster_map_cache, &g_cluster_cache, &g_cluster_list_cache}) {
        EXPECT_NE(cache->ConstructorId(), nullptr) << cache->ClassName();
    }
    EXPECT_EQ(g_serial_cache.ConstructorId(), nullptr);
}

constexpr FieldSpec kProbeFields[] = {{"value", "J"}, {"small", "S"}};
constexpr FieldSpec kNoFields[] = {{"nothing", "J"}};

TEST_F(CacheTest, MissingClassLeavesCacheUnfilledUntilItIsThere) {
    static ClassCache probe("com/mavu/probe/Probe", kProbeFields, ClassCache::Ctor::kOwn);
    // A cache that needs the probe first: it must stay unfilled with it.
    static ClassCache dependent("com/mavu/ZyJavaApi$ZYBSERIAL", {}, ClassCache::Ctor::kNone,
                                {&probe});

    EXPECT_FALSE(probe.Fill(env));
    EXPECT_TRUE(env->ExceptionCheck()) << "the lookup's exception stays pending";
    env->ExceptionClear();
    EXPECT_FALSE(probe.IsFilled());
    EXPECT_FALSE(dependent.Fill(env));
    EXPECT_TRUE(env->ExceptionCheck());
    env->ExceptionClear();
    EXPECT_FALSE(dependent.IsFilled());
    EXPECT_EQ(probe.FillCount(), 0);

    // With an exception pending nothing is tried (and nothing is filled).
    AddProbeClass();
    env->ThrowNew(env->FindClass("java/lang/IllegalStateException"), "pending");
    EXPECT_FALSE(probe.Fill(env));
    env->ExceptionClear();
    EXPECT_FALSE(probe.IsFilled());

    // A later call finds the class.
    EXPECT_TRUE(dependent.Fill(env));
    EXPECT_TRUE(probe.IsFilled());
    EXPECT_EQ(probe.FillCount(), 1);
    EXPECT_NE(probe.ConstructorId(), nullptr);
    jobject object = env->NewObject(probe.Class(), probe.ConstructorId());
    ASSERT_NE(object, nullptr);
    env->SetLongField(object, probe.Field(0), 42);
    EXPECT_EQ(GetLong(env, object, "value"), 42);
}

TEST_F(CacheTest, MissingFieldLeavesCacheUnfilled) {
    static ClassCache wrong("com/mavu/ZyJavaApi$ZYBSERIAL", kNoFields);
    EXPECT_FALSE(wrong.Fill(env));
    EXPECT_TRUE(env->ExceptionCheck());
    env->ExceptionClear();
    EXPECT_FALSE(wrong.IsFilled());
    EXPECT_EQ(wrong.FillCount(), 0);
}

}  // namespace
}  // namespace jnitest
