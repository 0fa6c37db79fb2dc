#pragma once

// Conversions of the extension's records (com.mavu.ZyExtended): the extended-memory access
// records, the context and update request objects and the transfer result object.
//
// These objects are read and written by field name through each object's own class at every
// call (there is no class cache), so a caller may pass any class that has the fields:
//   request (context): String mpszSubSystem, String mpszPortSpec,
//                      ZyJavaApi$ZYBSERIAL mpzybsrFirst, long mcBox, long mflCtrl,
//                      long mfuEntries, Object mpvDest, ZyExtended$ZYXEXTMEMACCESS[] mpxmacc
//   request (update):  String mpszSubSystem, String mpszPortSpec,
//                      ZyJavaApi$ZYBSERIAL mpzybsrFirst, long mcBox, long mflCtrl,
//                      Object mpvSrc
//   access element:    short mfsCtrl, short miPage, byte[] mabSignature
//   transfer result:   int mcBox, int mcbTransferSize
// A missing field leaves the lookup's NoSuchFieldError pending and the conversion returns
// false. The destination and source (mpvDest, mpvSrc) depend on the native's flags and are
// handled by the natives with GetObjectFieldByName / SetObjectFieldByName.
//
// A request's C record points to texts, a serial record and access records; the input object
// owns them until it is destroyed, after the runtime call:
//
//   ZyxContextRequestInput request;
//   if (!ToC(env, jrequest, request)) ...    // record.cbSize 72, pointers into request
//   request.record.pvDest = ...; request.record.cbDest = ...;
//   ZYXTRANSFERRESULT result{12, 0, 0};
//   r = ZyxGetRemoteContext2(&request.record, &result);
//   if (r != 0) ToJava(env, result, jresult);

#include <jni.h>

#include <optional>
#include <vector>

#include "bridge/jni_util.h"
#include "runtime/records.h"

// Field f (descriptor sig) of object, looked up through the object's own class. Null (with a
// NoSuchFieldError pending when the field does not exist) on failure or for a null object.
jfieldID FieldOf(JNIEnv* env, jobject object, const char* name, const char* sig);
// The object held in an object field looked up by name (a null reference when unset or on
// failure; ExceptionPending tells the two apart).
ScopedLocalRef<jobject> GetObjectFieldByName(JNIEnv* env, jobject object, const char* name,
                                             const char* sig);
// Stores value in an object field looked up by name. False when the field is not found.
bool SetObjectFieldByName(JNIEnv* env, jobject object, const char* name, const char* sig,
                          jobject value);

// The text of a String field, with the local reference its characters are released against.
struct FieldText {
    FieldText(JNIEnv* env, jstring s) : ref(env, s), chars(env, s) {}
    ScopedLocalRef<jstring> ref;  // declared first: released after chars
    ScopedUtfChars chars;
};

// The pieces shared by both request records.
struct ZyxRequestParts {
    std::optional<FieldText> subsystem;
    std::optional<FieldText> port_spec;
    ZYBSERIAL first_serial{};
    bool has_first_serial = false;
};

// The C context request record and what it points to. Neither copied nor moved.
struct ZyxContextRequestInput {
    ZyxContextRequestInput() = default;
    ZyxContextRequestInput(const ZyxContextRequestInput&) = delete;
    ZyxContextRequestInput& operator=(const ZyxContextRequestInput&) = delete;

    ZYXCONTEXTREQUEST record{};
    ZyxRequestParts parts;
    std::vector<ZYXEXTMEMACCESS> access;
};

// Context request, in: cbSize 72; mcBox, mflCtrl, mfuEntries (low 32 bits); the characters of
// mpszSubSystem and mpszPortSpec (null for a null String); a ZYBSERIAL record made from
// mpzybsrFirst and pointed to (null when the field is null); for mpxmacc one 12-byte record
// per element (a null element leaves its record zero; the element class is the class of the
// first non-null element) and their count, or null and 0 for a null array. The destination
// (pvDest, cbDest) is left null and 0 for the native to set.
bool ToC(JNIEnv* env, jobject request, ZyxContextRequestInput& out);

// The C update request record and what it points to. Neither copied nor moved.
struct ZyxUpdateRequestInput {
    ZyxUpdateRequestInput() = default;
    ZyxUpdateRequestInput(const ZyxUpdateRequestInput&) = delete;
    ZyxUpdateRequestInput& operator=(const ZyxUpdateRequestInput&) = delete;

    ZYXUPDATEREQUEST record{};
    ZyxRequestParts parts;
};

// Update request, in: cbSize 56; mcBox, mflCtrl; the two texts and the first serial as for the
// context request. The source (pvSrc, cbSrc) is left null and 0 for the native to set.
bool ToC(JNIEnv* env, jobject request, ZyxUpdateRequestInput& out);

// Extended-memory access, in: mfsCtrl, miPage, the first 8 bytes of mabSignature (a shorter
// array gives only its own bytes, a null one none), through the element's class.
bool ToC(JNIEnv* env, jobject access, ZYXEXTMEMACCESS& out);

// Transfer result, out: cBox into mcBox and cbTransferSize into mcbTransferSize (int fields).
bool ToJava(JNIEnv* env, const ZYXTRANSFERRESULT& in, jobject result);
