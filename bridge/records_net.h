#pragma once

// Class caches and conversions of the network licence manager records nested in
// com.mavu.ZyJavaApi: ZYBIPADDR, ZYMSERVER, ZYMCLUSTERMAP, ZYMCLUSTER, ZYMCLUSTERLIST,
// ZYMUSERLIST. All travel out only, from the zero-filled result buffer of fixed size that the
// native gives the runtime. Conventions as in bridge/records_box.h.
//
//   ZymServerBuffer buffer;                  // 548 bytes, zero-filled
//   uint32_t r = ZymQueryNetServer(h, flags | 0x80000, buffer.data(), buffer.kSize);
//   ... r checked against the buffer's size ...
//   ToJava(env, buffer, jserver);
//
// Texts the records give as offsets are read only inside the result buffer: an offset beyond
// it gives an empty text, a text without its zero byte is cut at the buffer's end.

#include <jni.h>

#include "bridge/class_cache.h"
#include "bridge/records_util.h"
#include "runtime/records.h"

extern constinit ClassCache g_ip_addr_cache;       // ZYBIPADDR (own constructor)
extern constinit ClassCache g_server_cache;        // ZYMSERVER (own constructor)
extern constinit ClassCache g_cluster_map_cache;   // ZYMCLUSTERMAP (own constructor)
extern constinit ClassCache g_cluster_cache;       // ZYMCLUSTER (own constructor)
extern constinit ClassCache g_cluster_list_cache;  // ZYMCLUSTERLIST (own constructor)
extern constinit ClassCache g_user_list_cache;     // ZYMUSERLIST

using ZymServerBuffer = ResultBuffer<ZYMSERVER, kZymServerBufferSize>;                 // 548
using ZymClusterMapBuffer = ResultBuffer<ZYMCLUSTERMAP, kZymClusterMapBufferSize>;     // 212
using ZymClusterListBuffer = ResultBuffer<ZYMCLUSTERLIST, kZymClusterListBufferSize>;  // 236
using ZymUserListBuffer = ResultBuffer<ZYMUSERLIST, kZymUserListBufferSize>;           // 284

// ZYBIPADDR, out: the 8 values into the existing aus array from index 0 (at most its length;
// a null array receives nothing).
bool ToJava(JNIEnv* env, const ZYBIPADDR& in, jobject address);

// ZYMSERVER, out, in this order: zybia.aus (skipped for a null zybia), ulCtrl, idUpdate,
// cAvailCluster, cUsedCluster, then the name and the description appended to their
// StringBuffers (caller name "ZymQueryNetServer"; a null StringBuffer gets nothing).
bool ToJava(JNIEnv* env, const ZymServerBuffer& in, jobject server);

// ZYMCLUSTERMAP, out: ulCtrl, idUpdate, then the first 4 bytes of the map into abMap from
// index 0 (at most its length; a null array receives nothing).
bool ToJava(JNIEnv* env, const ZymClusterMapBuffer& in, jobject map);

// ZYMCLUSTERLIST, out: ulCtrl, idUpdate, cEntry, cSubsequent, then for i < cEntry and i < 9
// cluster record i (at offset 12 + 24 i) into element i of azymclu with the ZYMCLUSTER rule:
// ulCtrl, ulFirmCode, ulUserCode, idCluster (a short), cMaxUser, cFreeUser, cFreeUserZyNet,
// then the name (at its offset from the start of its record, inside the buffer) appended to
// szName (caller name "ZYMCLUSTER"). A null azymclu is replaced by a new array of 9; a null
// element i is replaced by a new ZYMCLUSTER; an array shorter than the count receives only
// as many records as it has elements.
bool ToJava(JNIEnv* env, const ZymClusterListBuffer& in, jobject list);

// ZYMUSERLIST, out: ulCtrl, idUpdate, usVersion and cUser only (the azymusr array is not
// written).
bool ToJava(JNIEnv* env, const ZymUserListBuffer& in, jobject list);
