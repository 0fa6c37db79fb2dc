// Network licence manager natives of com.mavu.ZyJavaApi.
//
// Flag 0x10 selects the map forms: the server and cluster-list forms refuse it, the two map
// forms require it (last error 4 without a runtime call); the user query checks no flag. The
// server and cluster-list forms set 0x80000 in the flags they pass. Each form gives the
// runtime a zero-filled result buffer of its own size; a result above that size (compared
// unsigned) is refused with last error 5 and nothing is copied.
//
// Deviations that Java callers see:
// - the cluster-map form returns 0 whether or not the runtime succeeded: success shows only in
//   the record's fields and in ZybGetLastError;
// - the cluster-list form returns the runtime's result and leaves last error 9;
// - the user query copies the list's head, leaves last error 9 and returns 0.
// The user map (ZYMUSERMAPLIST) and the user records of a ZYMUSERLIST are not converted: the
// Java classes carry no fields for them. A null record object that would be written is refused
// with 4; the user-map object is never written and may be null.

#include <jni.h>

#include <cstdint>

#include "bridge/natives.h"
#include "bridge/records.h"

namespace {

constexpr uint32_t kMapForm = 0x10;
constexpr uint32_t kListFlag = 0x80000;  // set by the server and cluster-list forms

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL
Java_com_mavu_ZyJavaApi_ZymQueryNetServer__JJLcom_mavu_ZyJavaApi_00024ZYMSERVER_2(JNIEnv* env,
                                                                                  jclass, jlong h,
                                                                                  jlong flags,
                                                                                  jobject server) {
    return Guarded<jint>(0, [&]() -> jint {
        if (!FillAll(env, {&g_server_cache, &g_ip_addr_cache})) {
            return 0;
        }
        if ((Low32(flags) & kMapForm) != 0 || server == nullptr) {
            return static_cast<jint>(RefuseWith(kBridgeMissingArgument));
        }
        ZymServerBuffer buffer;
        uint32_t r = ZymQueryNetServer(Low32(h), Low32(flags) | kListFlag, buffer.data(),
                                       static_cast<uint32_t>(buffer.kSize));
        if (r == 0) {
            return 0;
        }
        if (r > buffer.kSize) {
            return static_cast<jint>(RefuseWith(kBridgeResultTooLarge));
        }
        ToJava(env, buffer, server);
        return static_cast<jint>(r);
    });
}

JNIEXPORT jint JNICALL
Java_com_mavu_ZyJavaApi_ZymQueryNetServer__JJLcom_mavu_ZyJavaApi_00024ZYMCLUSTERMAP_2(
    JNIEnv* env, jclass, jlong h, jlong flags, jobject map) {
    return Guarded<jint>(0, [&]() -> jint {
        if (!g_cluster_map_cache.Fill(env)) {
            return 0;
        }
        if ((Low32(flags) & kMapForm) == 0 || map == nullptr) {
            return static_cast<jint>(RefuseWith(kBridgeMissingArgument));
        }
        ZymClusterMapBuffer buffer;
        uint32_t r = ZymQueryNetServer(Low32(h), Low32(flags), buffer.data(),
                                       static_cast<uint32_t>(buffer.kSize));
        if (r != 0) {
            ToJava(env, buffer, map);
        }
        return 0;
    });
}

JNIEXPORT jint JNICALL
Java_com_mavu_ZyJavaApi_ZymQueryNetCluster__JJILcom_mavu_ZyJavaApi_00024ZYMCLUSTERLIST_2(
    JNIEnv* env, jclass, jlong h, jlong flags, jint index, jobject list) {
    return Guarded<jint>(0, [&]() -> jint {
        if (!FillAll(env, {&g_cluster_list_cache, &g_cluster_cache})) {
            return 0;
        }
        if ((Low32(flags) & kMapForm) != 0 || list == nullptr) {
            return static_cast<jint>(RefuseWith(kBridgeMissingArgument));
        }
        ZymClusterListBuffer buffer;
        uint32_t r = ZymQueryNetCluster(Low32(h), Low32(flags) | kListFlag, Low32(index),
                                        buffer.data(), static_cast<uint32_t>(buffer.kSize));
        if (r == 0) {
            return 0;
        }
        if (r > buffer.kSize) {
            return static_cast<jint>(RefuseWith(kBridgeResultTooLarge));
        }
        ToJava(env, buffer, list);
        ZybSetLastError(kBridgeNotCarriedOut);
        return static_cast<jint>(r);
    });
}

JNIEXPORT jint JNICALL
Java_com_mavu_ZyJavaApi_ZymQueryNetCluster__JJILcom_mavu_ZyJavaApi_00024ZYMUSERMAPLIST_2(
    JNIEnv*, jclass, jlong h, jlong flags, jint index, jobject) {
    return Guarded<jint>(0, [&]() -> jint {
        if ((Low32(flags) & kMapForm) == 0) {
            return static_cast<jint>(RefuseWith(kBridgeMissingArgument));
        }
        unsigned char buffer[kZymUserMapBufferSize] = {};
        uint32_t r =
            ZymQueryNetCluster(Low32(h), Low32(flags), Low32(index), buffer, sizeof buffer);
        if (r == 0) {
            return 0;
        }
        if (r > sizeof buffer) {
            return static_cast<jint>(RefuseWith(kBridgeResultTooLarge));
        }
        return static_cast<jint>(r);
    });
}

JNIEXPORT jint JNICALL Java_com_mavu_ZyJavaApi_ZymQueryNetUser(JNIEnv* env, jclass, jlong h,
                                                               jlong flags, jlong a, jlong b,
                                                               jobject list) {
    return Guarded<jint>(0, [&]() -> jint {
        if (!g_user_list_cache.Fill(env)) {
            return 0;
        }
        if (list == nullptr) {
            return static_cast<jint>(RefuseWith(kBridgeMissingArgument));
        }
        ZymUserListBuffer buffer;
        uint32_t r = ZymQueryNetUser(Low32(h), Low32(flags), Low32(a), Low32(b), buffer.data(),
                                     static_cast<uint32_t>(buffer.kSize));
        if (r == 0) {
            return 0;
        }
        if (r > buffer.kSize) {
            return static_cast<jint>(RefuseWith(kBridgeResultTooLarge));
        }
        ToJava(env, buffer, list);
        ZybSetLastError(kBridgeNotCarriedOut);
        return 0;
    });
}

}  // extern "C"
