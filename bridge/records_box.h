#pragma once

// Class caches and conversions of the box records nested in com.mavu.ZyJavaApi.
//
// How a native uses them (the common pattern):
//
//   ZYBSERIAL serial{};                       // C records zero-filled
//   if (!FillAll(env, {&g_serial_cache, &g_box_config_cache})) return 0;   // step 1
//   ToC(env, jserial, serial);                // Java -> C, before the call
//   ZYBBOXCONFIG config{};
//   int32_t r = ZybListBox2(h, flags, port, &serial, &config, sizeof config);
//   if (r != 0) ToJava(env, config, jconfig); // C -> Java, after a successful call
//
// One ToC per record class that travels in, one ToJava per class that travels out, overloaded
// on the C record type. Each conversion:
// - fills the caches it needs itself (a native still fills them first where its table says
//   so, because a failed fill leaves a Java exception pending);
// - returns false and converts nothing when the Java object is null or when a cache cannot be
//   filled; returns false when a JNI call it made raised a Java exception, and then makes no
//   further JNI call (the exception stays pending and surfaces in Java when the native
//   returns). True means no exception is pending;
// - REQUIRES: no Java exception pending on entry, and a Java object of the record's class
//   (the natives' parameter types see to it). A native is entered from Java with none
//   pending and stops at the first conversion or call that leaves one, so a conversion does
//   not ask the virtual machine (a call as costly as a field access) before it starts;
// - never reads or writes beyond a Java array or a C record; a null array or a null element
//   is never written through (each rule below says what happens instead);
// - raises no Java exception of its own and lets no C++ exception escape.
// ToC writes only the fields of its table into the record; the caller zero-fills it first.

#include <jni.h>

#include <cstdint>

#include "bridge/class_cache.h"
#include "bridge/jni_util.h"
#include "bridge/records_util.h"
#include "runtime/records.h"

extern constinit ClassCache g_serial_cache;      // ZYBSERIAL
extern constinit ClassCache g_box_entry_cache;   // ZYBBOXENTRY
extern constinit ClassCache g_box_data_cache;    // ZYBBOXDATA (+ ZYBBOXENTRY's constructor)
extern constinit ClassCache g_box_config_cache;  // ZYBBOXCONFIG
extern constinit ClassCache g_ext_mem_cache;     // ZYBEXTMEM
extern constinit ClassCache g_box_list_cache;    // ZYBBOXLIST (+ ZYBSERIAL's constructor)
extern constinit ClassCache g_version_cache;     // ZYBVERSION
extern constinit ClassCache g_status_cache;      // ZYBSTATUS
extern constinit ClassCache g_port_cache;        // ZYBPORT
extern constinit ClassCache g_port_name_cache;   // ZYBPORTNAME
extern constinit ClassCache g_program_cache;     // ZYBPROGRAM (+ ZYBBOXENTRY's constructor)
extern constinit ClassCache g_system_cache;      // ZYBSYSTEM
extern constinit ClassCache g_open_entry_cache;  // ZYBOPENENTRY

// Result buffers of the records whose texts the runtime places behind them.
using ZybPortNameBuffer = ResultBuffer<ZYBPORTNAME, sizeof(ZYBPORTNAME)>;        // 48 bytes
using ZybSystemBuffer = ResultBuffer<ZYBSYSTEM, kZybSystemBufferSize>;           // 64 bytes
using ZybOpenEntryBuffer = ResultBuffer<ZYBOPENENTRY, kZybOpenEntryBufferSize>;  // 80 bytes

// ZYBSERIAL, in and out: ulSerial, usMask, usReserved.
bool ToC(JNIEnv* env, jobject serial, ZYBSERIAL& out);
bool ToJava(JNIEnv* env, const ZYBSERIAL& in, jobject serial);

// ZYBBOXENTRY, in (inside ZYBPROGRAM) and out: the five 32-bit fields.
bool ToC(JNIEnv* env, jobject entry, ZYBBOXENTRY& out);
bool ToJava(JNIEnv* env, const ZYBBOXENTRY& in, jobject entry);

// ZYBBOXDATA, out. When azybbxe is null or holds fewer than 10 elements, a new array of 10
// (all null) is stored in the field. Then for i < cEntry and i < 10, a null element i is
// replaced by a new ZYBBOXENTRY and element i receives C entry i. Elements at or beyond cEntry
// are not touched.
bool ToJava(JNIEnv* env, const ZYBBOXDATA& in, jobject data);

// ZYBBOXCONFIG, out.
bool ToJava(JNIEnv* env, const ZYBBOXCONFIG& in, jobject config);

// ZYBEXTMEM, in and out. In: fsCtrl, iPage, the first 8 bytes of abSignature and the first 32
// of abData; a shorter array gives only its own bytes (the rest stays zero), a null array none.
// Out: fsCtrl, iPage, then the signature and data bytes into the existing arrays from index 0,
// at most as many as each array holds; a null array receives nothing.
bool ToC(JNIEnv* env, jobject page, ZYBEXTMEM& out);
bool ToJava(JNIEnv* env, const ZYBEXTMEM& in, jobject page);

// The two arrays of a ZYBEXTMEM object with their lengths, fetched once on the way in. A
// native that copies the page back (the extended-memory listing) keeps them for the way out,
// so that its copy-back asks the virtual machine for neither the arrays nor their lengths
// again.
struct ZybExtMemArrays {
    HeldByteArray signature;
    HeldByteArray data;
};
// ZYBEXTMEM in as above, keeping the arrays in arrays.
bool ToC(JNIEnv* env, jobject page, ZYBEXTMEM& out, ZybExtMemArrays& arrays);
// ZYBEXTMEM out as above, into the arrays ToC fetched from the same page object.
bool ToJava(JNIEnv* env, const ZYBEXTMEM& in, jobject page, const ZybExtMemArrays& arrays);

// ZYBBOXLIST, out. The existing azybsr array is used as it is (a null field gets nothing).
// For every index below both its length and 10, a null element is replaced by a new
// ZYBSERIAL and receives C record i (indexes at or beyond cBox get the record's zeros).
bool ToJava(JNIEnv* env, const ZYBBOXLIST& in, jobject list);

// ZYBVERSION, ZYBSTATUS, ZYBPORT (ulAddress only), out.
bool ToJava(JNIEnv* env, const ZYBVERSION& in, jobject version);
bool ToJava(JNIEnv* env, const ZYBSTATUS& in, jobject status);
bool ToJava(JNIEnv* env, const ZYBPORT& in, jobject port);

// ZYBPORTNAME, out: flCtrl, lPort (sign-extended), then a new String for pszPort made from the
// text pszPort points to inside the 48-byte buffer (cut at the buffer's end; a pointer outside
// the buffer gives an empty String, a null pointer stores null).
bool ToJava(JNIEnv* env, const ZybPortNameBuffer& in, jobject port_name);

// ZYBPROGRAM, in: flCtrl, the entry (a null zybbxe leaves it zero), the first 8 bytes of
// abSignature (a shorter array gives only its own bytes). False, with the signature left zero,
// when abSignature is null: the native refuses that record (last error 36).
bool ToC(JNIEnv* env, jobject program, ZYBPROGRAM& out);

// ZYBSYSTEM, out, from its 64-byte buffer: flCtrl and the six 16-bit fields, then the server
// name appended to the pszServerName StringBuffer (not cleared first; caller name
// "ZybQuerySystem2"). The name is read only inside the buffer (as for ZYBPORTNAME).
bool ToJava(JNIEnv* env, const ZybSystemBuffer& in, jobject system);

// ZYBOPENENTRY, in: every field but pszPort (the pointer stays null), zybsr through the
// ZYBSERIAL conversion (a null zybsr leaves zeros).
bool ToC(JNIEnv* env, jobject open, ZYBOPENENTRY& out);
// ZYBOPENENTRY, out, from its 80-byte buffer: the fields in table order, the zybsr fields into
// the object zybsr refers to (skipped when null), and for pszPort the port text appended to
// the StringBuffer, which is cleared first when clear_port is set (ZybQueryEntry2) and not
// otherwise (ZybQuerySystem2); caller is the native's name for the printouts.
bool ToJava(JNIEnv* env, const ZybOpenEntryBuffer& in, jobject open, const char* caller,
            bool clear_port);
