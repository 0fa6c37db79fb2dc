#pragma once

// Class caches and conversions of the entry-access records nested in com.mavu.ZyJavaApi:
// ZYBACCESS, ZYBAREA, ZYBSELECT and pInt. Conventions as in bridge/records_box.h.
//
// ZYBACCESS and ZYBAREA point to further data (texts, a gap map, a select record) that must
// stay valid until the runtime call returns; their in-conversions therefore fill an input
// object that owns that data, and the native keeps it until after the call:
//
//   ZybAreaInput area;                       // owns the gap map elements and the select record
//   if (!ToC(env, jarea, area)) ...          // (a null area leaves a zero record)
//   ScopedByteArrayRW data(env, jdata);
//   r = ZybCrypt2(h, flags, data.get(), &area.record, n, &out);
//   ... data released (mode 0) when it leaves scope, then the gap map with the area input.

#include <jni.h>

#include <cstdint>
#include <optional>

#include "bridge/class_cache.h"
#include "bridge/jni_util.h"
#include "runtime/records.h"

extern constinit ClassCache g_access_cache;  // ZYBACCESS
extern constinit ClassCache g_area_cache;    // ZYBAREA
extern constinit ClassCache g_select_cache;  // ZYBSELECT
extern constinit ClassCache g_pint_cache;    // pInt

// The ZYBACCESS record with the two text buffers its pointers refer to.
// The record points into this object: it is neither copied nor moved.
struct ZybAccessInput {
    ZybAccessInput() = default;
    ZybAccessInput(const ZybAccessInput&) = delete;
    ZybAccessInput& operator=(const ZybAccessInput&) = delete;

    ZYBACCESS record{};
    char app_name[256] = {};
    char server_name[256] = {};
};

// ZYBACCESS, in: flCtrl with bit 0x80000 cleared, the codes, the version bytes, the low 16
// bits of idNetUser; each StringBuffer's text read with ReadStringBuffer (caller name
// "ZybAccess2") into its own 256-byte buffer, the pointer being that buffer or null when the
// read fails (a null StringBuffer). Bytes 40 to 79 stay zero.
bool ToC(JNIEnv* env, jobject access, ZybAccessInput& out);

// The ZYBAREA record with the data it points to: the gap map's elements (released with
// copy-back, mode 0, when this object is destroyed) and the select record.
// The record points into this object: it is neither copied nor moved.
struct ZybAreaInput {
    ZybAreaInput() = default;
    ZybAreaInput(const ZybAreaInput&) = delete;
    ZybAreaInput& operator=(const ZybAreaInput&) = delete;

    ZYBAREA record{};
    ZYBSELECT select;  // zero-filled by ToC only when the record comes to point to it
    std::optional<ScopedLocalRef<jbyteArray>> gap_map_ref;  // outlives gap_map's release
    std::optional<ScopedByteArrayRW> gap_map;
};

// ZYBAREA, in: the five 32-bit fields; pbGapMap the elements of the gap map (null for a null
// array); pvCtrl the select record built from the pvCtrl object only when bit 0x01 of flCtrl
// is set and (flSelCtrl & 0xF0) != 0 and the object is not null, else null.
bool ToC(JNIEnv* env, jobject area, ZybAreaInput& out);
// ZYBAREA, out: ulCrc, when bit 0x04 of the record's flCtrl is set; nothing else.
bool ToJava(JNIEnv* env, const ZYBAREA& in, jobject area);

// ZYBSELECT, in: the three 32-bit fields, the low 16 bits of cbInit, abInit from index 0 (as
// many bytes as the array has, at most 26). Out: the three fields, cbInit zero-extended, and
// the first cbInit bytes of the C array into abInit from index 0 (at most 26 and at most the
// Java array's length; a null array receives nothing).
bool ToC(JNIEnv* env, jobject select, ZYBSELECT& out);
bool ToJava(JNIEnv* env, const ZYBSELECT& in, jobject select);
// The same, for a native that copies the record back (ZybSelect2): ToC keeps the abInit array
// it fetched (and its length) in init, and ToJava writes into that array, so that the
// copy-back asks the virtual machine for neither again.
bool ToC(JNIEnv* env, jobject select, ZYBSELECT& out, HeldByteArray& init);
bool ToJava(JNIEnv* env, const ZYBSELECT& in, jobject select, const HeldByteArray& init);

// pInt, out: the 32-bit value into value.
struct PInt {
    uint32_t value = 0;
};
bool ToJava(JNIEnv* env, const PInt& in, jobject result);
