#include "bridge/records_net.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "bridge/jni_util.h"

namespace {

constexpr FieldSpec kIpAddrFields[] = {{"aus", "[S"}};
enum { kIpAus };

constexpr FieldSpec kServerFields[] = {{"ulCtrl", "J"},
                                       {"pszName", "Ljava/lang/StringBuffer;"},
                                       {"pszDescription", "Ljava/lang/StringBuffer;"},
                                       {"zybia", "Lcom/mavu/ZyJavaApi$ZYBIPADDR;"},
                                       {"idUpdate", "J"},
                                       {"cAvailCluster", "S"},
                                       {"cUsedCluster", "S"}};
enum {
    kSrvUlCtrl,
    kSrvPszName,
    kSrvPszDescription,
    kSrvZybia,
    kSrvIdUpdate,
    kSrvCAvailCluster,
    kSrvCUsedCluster
};

constexpr FieldSpec kClusterMapFields[] = {{"ulCtrl", "J"}, {"idUpdate", "J"}, {"abMap", "[B"}};
enum { kMapUlCtrl, kMapIdUpdate, kMapAbMap };

constexpr FieldSpec kClusterFields[] = {{"ulCtrl", "J"},     {"szName", "Ljava/lang/StringBuffer;"},
                                        {"ulFirmCode", "J"}, {"ulUserCode", "J"},
                                        {"idCluster", "S"},  {"cMaxUser", "S"},
                                        {"cFreeUser", "S"},  {"cFreeUserZyNet", "S"}};
enum {
    kCluUlCtrl,
    kCluSzName,
    kCluUlFirmCode,
    kCluUlUserCode,
    kCluIdCluster,
    kCluCMaxUser,
    kCluCFreeUser,
    kCluCFreeUserZyNet
};

constexpr FieldSpec kClusterListFields[] = {{"ulCtrl", "J"},
                                            {"idUpdate", "J"},
                                            {"cEntry", "S"},
                                            {"cSubsequent", "S"},
                                            {"azymclu", "[Lcom/mavu/ZyJavaApi$ZYMCLUSTER;"}};
enum { kCllUlCtrl, kCllIdUpdate, kCllCEntry, kCllCSubsequent, kCllAzymclu };

constexpr FieldSpec kUserListFields[] = {{"ulCtrl", "J"},
                                         {"idUpdate", "J"},
                                         {"usVersion", "S"},
                                         {"cUser", "S"},
                                         {"azymusr", "[Lcom/mavu/ZyJavaApi$ZYMUSER;"}};
enum { kUslUlCtrl, kUslIdUpdate, kUslUsVersion, kUslCUser, kUslAzymusr };

constexpr std::size_t kClusterRecords = 9;
constexpr std::size_t kClusterListHead = offsetof(ZYMCLUSTERLIST, azymclu);

bool Ready(JNIEnv* env, jobject object, ClassCache& cache) {
    return object != nullptr && !ExceptionPending(env) && cache.Fill(env);
}

// Appends text to the StringBuffer held in field f of object (nothing for a null one).
void AppendToField(JNIEnv* env, jobject object, jfieldID f, const std::string& text,
                   const char* caller) {
    ScopedLocalRef<jobject> sb(env, env->GetObjectField(object, f));
    if (sb) {
        AppendToStringBuffer(env, sb.get(), text.c_str(), caller);
    }
}

// Cluster record i of the list buffer into cluster.
bool ClusterToJava(JNIEnv* env, const ZymClusterListBuffer& buffer, std::size_t i,
                   jobject cluster) {
    const ClassCache& c = g_cluster_cache;
    const std::size_t offset = kClusterListHead + i * sizeof(ZYMCLUSTER);
    const ZYMCLUSTER record = buffer.RecordAt<ZYMCLUSTER>(offset);
    SetU32(env, cluster, c.Field(kCluUlCtrl), record.ulCtrl);
    SetU32(env, cluster, c.Field(kCluUlFirmCode), record.ulFirmCode);
    SetU32(env, cluster, c.Field(kCluUlUserCode), record.ulUserCode);
    SetU16(env, cluster, c.Field(kCluIdCluster), record.idCluster);
    SetU16(env, cluster, c.Field(kCluCMaxUser), record.cMaxUser);
    SetU16(env, cluster, c.Field(kCluCFreeUser), record.cFreeUser);
    SetU16(env, cluster, c.Field(kCluCFreeUserZyNet), record.cFreeUserZyNet);
    AppendToField(env, cluster, c.Field(kCluSzName),
                  buffer.TextAt(offset + static_cast<std::size_t>(record.szName)), "ZYMCLUSTER");
    return !ExceptionPending(env);
}

}  // namespace

constinit ClassCache g_ip_addr_cache("com/mavu/ZyJavaApi$ZYBIPADDR", kIpAddrFields,
                                     ClassCache::Ctor::kOwn);
constinit ClassCache g_server_cache("com/mavu/ZyJavaApi$ZYMSERVER", kServerFields,
                                    ClassCache::Ctor::kOwn);
constinit ClassCache g_cluster_map_cache("com/mavu/ZyJavaApi$ZYMCLUSTERMAP", kClusterMapFields,
                                         ClassCache::Ctor::kOwn);
constinit ClassCache g_cluster_cache("com/mavu/ZyJavaApi$ZYMCLUSTER", kClusterFields,
                                     ClassCache::Ctor::kOwn);
constinit ClassCache g_cluster_list_cache("com/mavu/ZyJavaApi$ZYMCLUSTERLIST", kClusterListFields,
                                          ClassCache::Ctor::kOwn);
constinit ClassCache g_user_list_cache("com/mavu/ZyJavaApi$ZYMUSERLIST", kUserListFields);

bool ToJava(JNIEnv* env, const ZYBIPADDR& in, jobject address) {
    if (!Ready(env, address, g_ip_addr_cache)) {
        return false;
    }
    ScopedLocalRef<jshortArray> aus(
        env, static_cast<jshortArray>(env->GetObjectField(address, g_ip_addr_cache.Field(kIpAus))));
    if (aus) {
        jsize length = env->GetArrayLength(aus.get());
        jsize count = std::min<jsize>(length, static_cast<jsize>(std::size(in.aus)));
        if (count > 0) {
            env->SetShortArrayRegion(aus.get(), 0, count, reinterpret_cast<const jshort*>(in.aus));
        }
    }
    return !ExceptionPending(env);
}

bool ToJava(JNIEnv* env, const ZymServerBuffer& in, jobject server) {
    if (!Ready(env, server, g_server_cache)) {
        return false;
    }
    const ClassCache& c = g_server_cache;
    const ZYMSERVER record = in.Record();
    ScopedLocalRef<jobject> address(env, env->GetObjectField(server, c.Field(kSrvZybia)));
    if (address && !ToJava(env, record.zybia, address.get())) {
        return false;
    }
    SetU32(env, server, c.Field(kSrvUlCtrl), record.ulCtrl);
    SetU32(env, server, c.Field(kSrvIdUpdate), record.idUpdate);
    SetU16(env, server, c.Field(kSrvCAvailCluster), record.cAvailCluster);
    SetU16(env, server, c.Field(kSrvCUsedCluster), record.cUsedCluster);
    AppendToField(env, server, c.Field(kSrvPszName), in.TextAt(record.pszName),
                  "ZymQueryNetServer");
    if (ExceptionPending(env)) {
        return false;
    }
    AppendToField(env, server, c.Field(kSrvPszDescription), in.TextAt(record.pszDescription),
                  "ZymQueryNetServer");
    return !ExceptionPending(env);
}

bool ToJava(JNIEnv* env, const ZymClusterMapBuffer& in, jobject map) {
    if (!Ready(env, map, g_cluster_map_cache)) {
        return false;
    }
    const ClassCache& c = g_cluster_map_cache;
    const ZYMCLUSTERMAP record = in.Record();
    SetU32(env, map, c.Field(kMapUlCtrl), record.ulCtrl);
    SetU32(env, map, c.Field(kMapIdUpdate), record.idUpdate);
    ScopedLocalRef<jbyteArray> bytes(
        env, static_cast<jbyteArray>(env->GetObjectField(map, c.Field(kMapAbMap))));
    WriteByteArray(env, bytes.get(), record.abMap, 4);
    return !ExceptionPending(env);
}

bool ToJava(JNIEnv* env, const ZymClusterListBuffer& in, jobject list) {
    if (!Ready(env, list, g_cluster_list_cache) || !g_cluster_cache.Fill(env)) {
        return false;
    }
    const ClassCache& c = g_cluster_list_cache;
    const ZYMCLUSTERLIST head = in.Record();
    SetU32(env, list, c.Field(kCllUlCtrl), head.ulCtrl);
    SetU32(env, list, c.Field(kCllIdUpdate), head.idUpdate);
    SetU16(env, list, c.Field(kCllCEntry), head.cEntry);
    SetU16(env, list, c.Field(kCllCSubsequent), head.cSubsequent);

    const std::size_t count = std::min<std::size_t>(head.cEntry, kClusterRecords);
    if (count == 0) {
        return true;
    }
    ScopedLocalRef<jobjectArray> array(
        env, static_cast<jobjectArray>(env->GetObjectField(list, c.Field(kCllAzymclu))));
    if (!array) {
        array.reset(env->NewObjectArray(static_cast<jsize>(kClusterRecords),
                                        g_cluster_cache.Class(), nullptr));
        if (!array || ExceptionPending(env)) {
            return false;
        }
        env->SetObjectField(list, c.Field(kCllAzymclu), array.get());
    }
    const std::size_t length = static_cast<std::size_t>(env->GetArrayLength(array.get()));
    for (std::size_t i = 0; i < std::min(count, length); ++i) {
        const jsize index = static_cast<jsize>(i);
        ScopedLocalRef<jobject> element(env, env->GetObjectArrayElement(array.get(), index));
        if (ExceptionPending(env)) {
            return false;
        }
        if (!element) {
            element.reset(env->NewObject(g_cluster_cache.Class(), g_cluster_cache.ConstructorId()));
            if (!element || ExceptionPending(env)) {
                return false;
            }
            env->SetObjectArrayElement(array.get(), index, element.get());
            if (ExceptionPending(env)) {
                return false;
            }
        }
        if (!ClusterToJava(env, in, i, element.get())) {
            return false;
        }
    }
    return true;
}

bool ToJava(JNIEnv* env, const ZymUserListBuffer& in, jobject list) {
    if (!Ready(env, list, g_user_list_cache)) {
        return false;
    }
    const ClassCache& c = g_user_list_cache;
    const ZYMUSERLIST head = in.RecordAt<ZYMUSERLIST>(0);
    SetU32(env, list, c.Field(kUslUlCtrl), head.ulCtrl);
    SetU32(env, list, c.Field(kUslIdUpdate), head.idUpdate);
    SetU16(env, list, c.Field(kUslUsVersion), head.usVersion);
    SetU16(env, list, c.Field(kUslCUser), head.cUser);
    return true;
}
