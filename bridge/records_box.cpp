/*
 * Moves the box records between C structs and their Java counterparts field by field over JNI. A
 * field table, its index enum and a ClassCache belong to each record class; a conversion first
 * passes Ready, which fills the cache, and then reads or writes through the ids Field(i) returns.
 * Nested records go through the overload for their own type, and missing array elements are
 * created on the way out. The caches are shared globals, so no id may be used before Ready has
 * returned true. Scalars are written before texts and nested objects in the outward conversions
 * that have both, except for the last four fields of ZYBOPENENTRY, so a failure can leave a Java
 * object partly updated.
 */
#include "bridge/records_box.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bridge/jni_util.h"

// Field tables: the order of each table is the order of the lookups and of the Field(i)
// indexes named by the enum beside it.
namespace {

// The type strings are JNI signatures: J is a Java long, S a short. An unsigned 32-bit value above
// 0x7FFFFFFF fits in a long without turning negative, while a short is only as wide as the C
// field, so 0xFFFF can appear in Java only as -1.
constexpr FieldSpec kSerialFields[] = {{"ulSerial", "J"}, {"usMask", "S"}, {"usReserved", "S"}};
// A field inserted into a table needs its enumerator at the same position. If usMask and
// usReserved were swapped in only one of the two, both ids would still be valid shorts, and the
// values would land in each other's fields without any error. The enums are unscoped in one
// namespace, hence the separate prefix for each record.
enum { kSerUlSerial, kSerUsMask, kSerUsReserved };

constexpr FieldSpec kBoxEntryFields[] = {
    {"flCtrl", "J"}, {"ulFirmCode", "J"}, {"ulUserCode", "J"}, {"ulData1", "J"}, {"ulData2", "J"}};
enum { kEntFlCtrl, kEntUlFirmCode, kEntUlUserCode, kEntUlData1, kEntUlData2 };

// An array signature is "[" followed by the element type, and a class type is wrapped in "L" and
// ";". The names given to the caches further down are bare class names without that wrapping; JNI
// expects each form in its own place.
constexpr FieldSpec kBoxDataFields[] = {{"flCtrl", "J"},
                                        {"usVersion", "S"},
                                        {"cEntry", "S"},
                                        {"azybbxe", "[Lcom/mavu/ZyJavaApi$ZYBBOXENTRY;"}};
enum { kDatFlCtrl, kDatUsVersion, kDatCEntry, kDatAzybbxe };

constexpr FieldSpec kBoxConfigFields[] = {
    {"flCtrl", "J"},   {"usVersion", "S"},    {"usReserved", "S"}, {"ulProgramCount", "J"},
    {"ulConfig", "J"}, {"usExtMemSize", "S"}, {"usAsicBuild", "S"}};
enum {
    kCfgFlCtrl,
    kCfgUsVersion,
    kCfgUsReserved,
    kCfgUlProgramCount,
    kCfgUlConfig,
    kCfgUsExtMemSize,
    kCfgUsAsicBuild
};

// Both 16-bit fields have signature S, which says nothing about signedness. That is settled by the
// accessor: fsCtrl goes through the U16 pair and iPage through the I16 pair, and the two
// directions must agree.
constexpr FieldSpec kExtMemFields[] = {
    {"fsCtrl", "S"}, {"iPage", "S"}, {"abSignature", "[B"}, {"abData", "[B"}};
enum { kExtFsCtrl, kExtIPage, kExtAbSignature, kExtAbData };

constexpr FieldSpec kBoxListFields[] = {{"flCtrl", "J"},
                                        {"cBox", "S"},
                                        {"usReserved", "S"},
                                        {"azybsr", "[Lcom/mavu/ZyJavaApi$ZYBSERIAL;"}};
enum { kLstFlCtrl, kLstCBox, kLstUsReserved, kLstAzybsr };

constexpr FieldSpec kVersionFields[] = {{"usVersion", "S"}, {"usSubVersion", "S"}, {"usBuild", "S"},
                                        {"usCount", "S"},   {"usYear", "S"},       {"bMonth", "B"},
                                        {"bDay", "B"},      {"ulReserved1", "J"}};
enum {
    kVerUsVersion,
    kVerUsSubVersion,
    kVerUsBuild,
    kVerUsCount,
    kVerUsYear,
    kVerBMonth,
    kVerBDay,
    kVerUlReserved1
};

constexpr FieldSpec kStatusFields[] = {{"usFlags", "S"}, {"usDrvInt", "S"}};
enum { kStaUsFlags, kStaUsDrvInt };

constexpr FieldSpec kPortFields[] = {{"ulAddress", "J"}};
enum { kPrtUlAddress };

// pszPort is a String here, which is immutable, so the conversion must store a new object in the
// field. The StringBuffer fields of ZYBSYSTEM and ZYBOPENENTRY are changed in place instead, and
// their references stay as they are.
constexpr FieldSpec kPortNameFields[] = {
    {"flCtrl", "J"}, {"lPort", "J"}, {"pszPort", "Ljava/lang/String;"}};
enum { kPnmFlCtrl, kPnmLPort, kPnmPszPort };

constexpr FieldSpec kProgramFields[] = {
    {"flCtrl", "J"}, {"zybbxe", "Lcom/mavu/ZyJavaApi$ZYBBOXENTRY;"}, {"abSignature", "[B"}};
enum { kPgmFlCtrl, kPgmZybbxe, kPgmAbSignature };

constexpr FieldSpec kSystemFields[] = {
    {"flCtrl", "J"},        {"pszServerName", "Ljava/lang/StringBuffer;"},
    {"idNetUser", "S"},     {"cMaxUser", "S"},
    {"cFreeUser", "S"},     {"cbMaxData", "S"},
    {"cRefreshError", "S"}, {"usReserved1", "S"}};
enum {
    kSysFlCtrl,
    kSysPszServerName,
    kSysIdNetUser,
    kSysCMaxUser,
    kSysCFreeUser,
    kSysCbMaxData,
    kSysCRefreshError,
    kSysUsReserved1
};

constexpr FieldSpec kOpenEntryFields[] = {{"flCtrl", "J"},
                                          {"hzybsys", "J"},
                                          {"lPort", "J"},
                                          {"pszPort", "Ljava/lang/StringBuffer;"},
                                          {"zybsr", "Lcom/mavu/ZyJavaApi$ZYBSERIAL;"},
                                          {"usVersion", "S"},
                                          {"usEntry", "S"},
                                          {"ulFirmCode", "J"},
                                          {"ulUserCode", "J"}};
enum {
    kOpnFlCtrl,
    kOpnHzybsys,
    kOpnLPort,
    kOpnPszPort,
    kOpnZybsr,
    kOpnUsVersion,
    kOpnUsEntry,
    kOpnUlFirmCode,
    kOpnUlUserCode
};

// Common start of every conversion: a Java object to work on and the cache filled. A filled
// cache costs no JNI call; no conversion is entered with an exception pending (see
// bridge/records_box.h), so none is asked for here.
bool Ready(JNIEnv* env, jobject object, ClassCache& cache) {
    // The null test comes first, so a null object gives false with no exception raised, whereas a
    // failed fill gives false with one pending. A caller that must tell the two apart has to look
    // at the exception state.
    return object != nullptr && cache.Fill(env);
}

// Array element i of array (a local reference, null for a null element).
ScopedLocalRef<jobject> ElementOf(JNIEnv* env, jobjectArray array, jsize i) {
    // The reference is held by a scoped owner because callers run this in loops: each pass gives
    // its local reference back instead of piling them up until the native returns.
    return ScopedLocalRef<jobject>(env, env->GetObjectArrayElement(array, i));
}

// Element i, replaced first by a new object of the constructor's class when it is null.
// Null when the object cannot be made (exception pending).
ScopedLocalRef<jobject> ElementOrNew(JNIEnv* env, jobjectArray array, jsize i, jclass cls,
                                     jmethodID constructor) {
    // A null result from here can mean an empty slot or a failed access, so the pending check
    // decides whether going on to create an object is allowed.
    ScopedLocalRef<jobject> element = ElementOf(env, array, i);
    if (element || ExceptionPending(env)) {
        return element;
    }
    // The class and the constructor id must belong together. The callers pass the element class
    // from its own cache but the id from the cache of the containing record, which looked it up
    // for that dependency.
    element.reset(env->NewObject(cls, constructor));
    // An exception thrown inside the Java constructor also counts as failure, so the result is
    // dropped and the caller sees null.
    if (!element || ExceptionPending(env)) {
        element.reset();
        return element;
    }
    // The object goes into the array before it is filled. The caller then writes through the local
    // reference, and Java sees the values because both refer to the same object.
    env->SetObjectArrayElement(array, i, element.get());
    // The store can raise ArrayStoreException when the array's actual element type does not accept
    // the object. Returning null keeps the caller from making field calls with that exception
    // pending.
    if (ExceptionPending(env)) {
        element.reset();
    }
    return element;
}

}  // namespace

// These objects are constant-initialized, so they are usable before any dynamic initializer runs,
// and the dependency pointers below do not rely on initialization order. The class lookups
// themselves wait for Fill.
constinit ClassCache g_serial_cache("com/mavu/ZyJavaApi$ZYBSERIAL", kSerialFields);
constinit ClassCache g_box_entry_cache("com/mavu/ZyJavaApi$ZYBBOXENTRY", kBoxEntryFields);
// kFirstDependency makes ConstructorId() the constructor of the first cache in the list, here
// ZYBBOXENTRY, and not of ZYBBOXDATA. Putting another cache first in the list would pair the wrong
// id with the class passed to ElementOrNew.
constinit ClassCache g_box_data_cache("com/mavu/ZyJavaApi$ZYBBOXDATA", kBoxDataFields,
                                      ClassCache::Ctor::kFirstDependency, {&g_box_entry_cache});
constinit ClassCache g_box_config_cache("com/mavu/ZyJavaApi$ZYBBOXCONFIG", kBoxConfigFields);
constinit ClassCache g_ext_mem_cache("com/mavu/ZyJavaApi$ZYBEXTMEM", kExtMemFields);
constinit ClassCache g_box_list_cache("com/mavu/ZyJavaApi$ZYBBOXLIST", kBoxListFields,
                                      ClassCache::Ctor::kFirstDependency, {&g_serial_cache});
constinit ClassCache g_version_cache("com/mavu/ZyJavaApi$ZYBVERSION", kVersionFields);
constinit ClassCache g_status_cache("com/mavu/ZyJavaApi$ZYBSTATUS", kStatusFields);
constinit ClassCache g_port_cache("com/mavu/ZyJavaApi$ZYBPORT", kPortFields);
constinit ClassCache g_port_name_cache("com/mavu/ZyJavaApi$ZYBPORTNAME", kPortNameFields);
constinit ClassCache g_program_cache("com/mavu/ZyJavaApi$ZYBPROGRAM", kProgramFields,
                                     ClassCache::Ctor::kFirstDependency, {&g_box_entry_cache});
constinit ClassCache g_system_cache("com/mavu/ZyJavaApi$ZYBSYSTEM", kSystemFields);
// The nested serial is only ever read or written in place, and a null one is skipped, so this
// cache needs the ZYBSERIAL cache but no constructor.
constinit ClassCache g_open_entry_cache("com/mavu/ZyJavaApi$ZYBOPENENTRY", kOpenEntryFields,
                                        ClassCache::Ctor::kNone, {&g_serial_cache});

// ---- ZYBSERIAL ----

bool ToC(JNIEnv* env, jobject serial, ZYBSERIAL& out) {
    if (!Ready(env, serial, g_serial_cache)) {
        return false;
    }
    const ClassCache& c = g_serial_cache;
    out.ulSerial = GetU32(env, serial, c.Field(kSerUlSerial));
    out.usMask = GetU16(env, serial, c.Field(kSerUsMask));
    out.usReserved = GetU16(env, serial, c.Field(kSerUsReserved));
    return true;
}

bool ToJava(JNIEnv* env, const ZYBSERIAL& in, jobject serial) {
    if (!Ready(env, serial, g_serial_cache)) {
        return false;
    }
    const ClassCache& c = g_serial_cache;
    // Set<Type>Field calls raise no Java exception, so true can be returned at the end without
    // asking for a pending one. The same holds for the other conversions made up of scalar fields
    // only.
    SetU32(env, serial, c.Field(kSerUlSerial), in.ulSerial);
    SetU16(env, serial, c.Field(kSerUsMask), in.usMask);
    SetU16(env, serial, c.Field(kSerUsReserved), in.usReserved);
    return true;
}

// ---- ZYBBOXENTRY ----

bool ToC(JNIEnv* env, jobject entry, ZYBBOXENTRY& out) {
    if (!Ready(env, entry, g_box_entry_cache)) {
        return false;
    }
    const ClassCache& c = g_box_entry_cache;
    out.flCtrl = GetU32(env, entry, c.Field(kEntFlCtrl));
    out.ulFirmCode = GetU32(env, entry, c.Field(kEntUlFirmCode));
    out.ulUserCode = GetU32(env, entry, c.Field(kEntUlUserCode));
    out.ulData1 = GetU32(env, entry, c.Field(kEntUlData1));
    out.ulData2 = GetU32(env, entry, c.Field(kEntUlData2));
    return true;
}

// Besides standing alone, this is the step the ZYBBOXDATA conversion runs for each array element;
// there Ready finds the cache already filled.
bool ToJava(JNIEnv* env, const ZYBBOXENTRY& in, jobject entry) {
    if (!Ready(env, entry, g_box_entry_cache)) {
        return false;
    }
    const ClassCache& c = g_box_entry_cache;
    SetU32(env, entry, c.Field(kEntFlCtrl), in.flCtrl);
    SetU32(env, entry, c.Field(kEntUlFirmCode), in.ulFirmCode);
    SetU32(env, entry, c.Field(kEntUlUserCode), in.ulUserCode);
    SetU32(env, entry, c.Field(kEntUlData1), in.ulData1);
    SetU32(env, entry, c.Field(kEntUlData2), in.ulData2);
    return true;
}

// ---- ZYBBOXDATA ----

bool ToJava(JNIEnv* env, const ZYBBOXDATA& in, jobject data) {
    if (!Ready(env, data, g_box_data_cache)) {
        return false;
    }
    const ClassCache& c = g_box_data_cache;
    SetU32(env, data, c.Field(kDatFlCtrl), in.flCtrl);
    SetU16(env, data, c.Field(kDatUsVersion), in.usVersion);
    SetU16(env, data, c.Field(kDatCEntry), in.cEntry);

    constexpr jsize kEntries = static_cast<jsize>(kZybMaxEntries);
    ScopedLocalRef<jobjectArray> array(
        env, static_cast<jobjectArray>(env->GetObjectField(data, c.Field(kDatAzybbxe))));
    // A longer array is kept: with 15 elements only indexes 0 to 9 can be written. One with 9 is
    // replaced as a whole, so its old element objects are no longer reachable through this record,
    // even when cEntry is small.
    if (!array || env->GetArrayLength(array.get()) < kEntries) {
        array.reset(env->NewObjectArray(kEntries, g_box_entry_cache.Class(), nullptr));
        if (!array || ExceptionPending(env)) {
            return false;
        }
        // The new array is attached while its elements are still null. If creating an element
        // fails later, Java keeps an array filled only up to that index.
        env->SetObjectField(data, c.Field(kDatAzybbxe), array.get());
    }
    // The count from the record is capped at the C array's size: cEntry 3 writes indexes 0 to 2,
    // and cEntry 12 writes 0 to 9. Since the Java array has at least kEntries elements by now,
    // every index is in range on both sides.
    const jsize count = std::min<jsize>(in.cEntry, kEntries);
    for (jsize i = 0; i < count; ++i) {
        ScopedLocalRef<jobject> element =
            ElementOrNew(env, array.get(), i, g_box_entry_cache.Class(), c.ConstructorId());
        // The first element that fails ends the loop, because no further JNI call may follow a
        // pending exception.
        if (!element || !ToJava(env, in.azybbxe[i], element.get())) {
            return false;
        }
    }
    return true;
}

// ---- ZYBBOXCONFIG ----

bool ToJava(JNIEnv* env, const ZYBBOXCONFIG& in, jobject config) {
    if (!Ready(env, config, g_box_config_cache)) {
        return false;
    }
    const ClassCache& c = g_box_config_cache;
    SetU32(env, config, c.Field(kCfgFlCtrl), in.flCtrl);
    SetU16(env, config, c.Field(kCfgUsVersion), in.usVersion);
    SetU16(env, config, c.Field(kCfgUsReserved), in.usReserved);
    SetU32(env, config, c.Field(kCfgUlProgramCount), in.ulProgramCount);
    SetU32(env, config, c.Field(kCfgUlConfig), in.ulConfig);
    SetU16(env, config, c.Field(kCfgUsExtMemSize), in.usExtMemSize);
    SetU16(env, config, c.Field(kCfgUsAsicBuild), in.usAsicBuild);
    return true;
}

// ---- ZYBEXTMEM ----

// GetObjectField, GetArrayLength and the bounded region copies raise no Java exception, so
// neither direction asks the virtual machine whether one is pending.
bool ToC(JNIEnv* env, jobject page, ZYBEXTMEM& out, ZybExtMemArrays& arrays) {
    if (!Ready(env, page, g_ext_mem_cache)) {
        return false;
    }
    const ClassCache& c = g_ext_mem_cache;
    out.fsCtrl = GetU16(env, page, c.Field(kExtFsCtrl));
    out.iPage = GetI16(env, page, c.Field(kExtIPage));
    // Hold must come before Read, since it supplies the array and the length that Read is bounded
    // by. The size passed is that of the C field, so the smaller of the two limits the copy: a
    // 5-byte signature fills bytes 0 to 4 of 8.
    arrays.signature.Hold(
        env, static_cast<jbyteArray>(env->GetObjectField(page, c.Field(kExtAbSignature))));
    arrays.signature.Read(out.abSignature, sizeof out.abSignature);
    arrays.data.Hold(env, static_cast<jbyteArray>(env->GetObjectField(page, c.Field(kExtAbData))));
    arrays.data.Read(out.abData, sizeof out.abData);
    return true;
}

// For callers that do not copy the page back: the held arrays last only for this call.
bool ToC(JNIEnv* env, jobject page, ZYBEXTMEM& out) {
    ZybExtMemArrays arrays;
    return ToC(env, page, out, arrays);
}

bool ToJava(JNIEnv* env, const ZYBEXTMEM& in, jobject page, const ZybExtMemArrays& arrays) {
    if (!Ready(env, page, g_ext_mem_cache)) {
        return false;
    }
    const ClassCache& c = g_ext_mem_cache;
    SetU16(env, page, c.Field(kExtFsCtrl), in.fsCtrl);
    SetI16(env, page, c.Field(kExtIPage), in.iPage);
    // The bytes go into the arrays held in the argument, not into whatever the page's fields refer
    // to now. The arrays must therefore come from the same page object and still be held.
    arrays.signature.Write(in.abSignature, sizeof in.abSignature);
    arrays.data.Write(in.abData, sizeof in.abData);
    return true;
}

bool ToJava(JNIEnv* env, const ZYBEXTMEM& in, jobject page) {
    // The field ids are needed here to fetch the arrays, before the other overload does its own
    // check. That second check costs no JNI call, as the cache is filled by then.
    if (!Ready(env, page, g_ext_mem_cache)) {
        return false;
    }
    const ClassCache& c = g_ext_mem_cache;
    ZybExtMemArrays arrays;
    arrays.signature.Hold(
        env, static_cast<jbyteArray>(env->GetObjectField(page, c.Field(kExtAbSignature))));
    arrays.data.Hold(env, static_cast<jbyteArray>(env->GetObjectField(page, c.Field(kExtAbData))));
    return ToJava(env, in, page, arrays);
}

// ---- ZYBBOXLIST ----

bool ToJava(JNIEnv* env, const ZYBBOXLIST& in, jobject list) {
    if (!Ready(env, list, g_box_list_cache)) {
        return false;
    }
    const ClassCache& c = g_box_list_cache;
    SetU32(env, list, c.Field(kLstFlCtrl), in.flCtrl);
    SetU16(env, list, c.Field(kLstCBox), in.cBox);
    SetU16(env, list, c.Field(kLstUsReserved), in.usReserved);
    ScopedLocalRef<jobjectArray> array(
        env, static_cast<jobjectArray>(env->GetObjectField(list, c.Field(kLstAzybsr))));
    // The three scalar fields have already been written at this point, so a null array still
    // counts as a complete conversion.
    if (!array) {
        return true;
    }
    constexpr jsize kRecords = static_cast<jsize>(std::size(ZYBBOXLIST{}.azybsr));
    // The bound is the Java array's length and the C array's size, not cBox. With a length of 4
    // records 0 to 3 are written, with 16 records 0 to 9. With cBox 2 and a length of 10, elements
    // 2 to 9 are written too, which replaces values left from an earlier call.
    const jsize count = std::min(env->GetArrayLength(array.get()), kRecords);
    for (jsize i = 0; i < count; ++i) {
        ScopedLocalRef<jobject> element =
            ElementOrNew(env, array.get(), i, g_serial_cache.Class(), c.ConstructorId());
        if (!element || !ToJava(env, in.azybsr[i], element.get())) {
            return false;
        }
    }
    return true;
}

// ---- ZYBVERSION, ZYBSTATUS, ZYBPORT ----

bool ToJava(JNIEnv* env, const ZYBVERSION& in, jobject version) {
    if (!Ready(env, version, g_version_cache)) {
        return false;
    }
    const ClassCache& c = g_version_cache;
    SetU16(env, version, c.Field(kVerUsVersion), in.usVersion);
    SetU16(env, version, c.Field(kVerUsSubVersion), in.usSubVersion);
    SetU16(env, version, c.Field(kVerUsBuild), in.usBuild);
    SetU16(env, version, c.Field(kVerUsCount), in.usCount);
    SetU16(env, version, c.Field(kVerUsYear), in.usYear);
    // The month and day are single bytes (signature B) and need the 8-bit setter; a JNI setter has
    // to match the type of the field whose id it is given.
    SetU8(env, version, c.Field(kVerBMonth), in.bMonth);
    SetU8(env, version, c.Field(kVerBDay), in.bDay);
    SetU32(env, version, c.Field(kVerUlReserved1), in.ulReserved1);
    return true;
}

bool ToJava(JNIEnv* env, const ZYBSTATUS& in, jobject status) {
    if (!Ready(env, status, g_status_cache)) {
        return false;
    }
    SetU16(env, status, g_status_cache.Field(kStaUsFlags), in.usFlags);
    SetU16(env, status, g_status_cache.Field(kStaUsDrvInt), in.usDrvInt);
    return true;
}

bool ToJava(JNIEnv* env, const ZYBPORT& in, jobject port) {
    if (!Ready(env, port, g_port_cache)) {
        return false;
    }
    SetU32(env, port, g_port_cache.Field(kPrtUlAddress), in.ulAddress);
    return true;
}

// ---- ZYBPORTNAME ----

bool ToJava(JNIEnv* env, const ZybPortNameBuffer& in, jobject port_name) {
    if (!Ready(env, port_name, g_port_name_cache)) {
        return false;
    }
    const ClassCache& c = g_port_name_cache;
    const ZYBPORTNAME record = in.Record();
    SetU32(env, port_name, c.Field(kPnmFlCtrl), record.flCtrl);
    // lPort is signed, so -1 must reach the Java long as -1 and not as 4294967295; the unsigned
    // setter would not do here.
    SetI32(env, port_name, c.Field(kPnmLPort), record.lPort);
    std::string text;
    ScopedLocalRef<jstring> s(env, nullptr);
    // The text is asked of the buffer and not of the local record copy, because pszPort points
    // into the buffer's own storage and only the buffer knows where that ends. False means a null
    // pointer, and s then stays null.
    if (in.TextOf(record.pszPort, text)) {
        s.reset(NewModifiedUtf8String(env, text.c_str()));
        // Leaving before the store keeps the old pszPort in the Java object, although flCtrl and
        // lPort are already new.
        if (!s || ExceptionPending(env)) {
            return false;
        }
    }
    // This runs for a null s as well, so a text left from an earlier call does not survive a
    // record without one.
    env->SetObjectField(port_name, c.Field(kPnmPszPort), s.get());
    return true;
}

// ---- ZYBPROGRAM ----

bool ToC(JNIEnv* env, jobject program, ZYBPROGRAM& out) {
    if (!Ready(env, program, g_program_cache)) {
        return false;
    }
    const ClassCache& c = g_program_cache;
    out.flCtrl = GetU32(env, program, c.Field(kPgmFlCtrl));
    ScopedLocalRef<jobject> entry(env, env->GetObjectField(program, c.Field(kPgmZybbxe)));
    // A null entry is accepted and leaves out.zybbxe as the caller prepared it; only a failed
    // conversion of an existing entry ends the call.
    if (entry && !ToC(env, entry.get(), out.zybbxe)) {
        return false;
    }
    ScopedLocalRef<jbyteArray> signature(
        env, static_cast<jbyteArray>(env->GetObjectField(program, c.Field(kPgmAbSignature))));
    // This failure raises no exception, and flCtrl and the entry are already in out. The caller
    // has to act on the return value, since nothing will surface in Java by itself.
    if (!signature) {
        return false;
    }
    CopyByteArray(env, signature.get(), out.abSignature, sizeof out.abSignature);
    return !ExceptionPending(env);
}

// ---- ZYBSYSTEM ----

bool ToJava(JNIEnv* env, const ZybSystemBuffer& in, jobject system) {
    if (!Ready(env, system, g_system_cache)) {
        return false;
    }
    const ClassCache& c = g_system_cache;
    const ZYBSYSTEM record = in.Record();
    SetU32(env, system, c.Field(kSysFlCtrl), record.flCtrl);
    SetU16(env, system, c.Field(kSysIdNetUser), record.idNetUser);
    SetU16(env, system, c.Field(kSysCMaxUser), record.cMaxUser);
    SetU16(env, system, c.Field(kSysCFreeUser), record.cFreeUser);
    SetU16(env, system, c.Field(kSysCbMaxData), record.cbMaxData);
    SetU16(env, system, c.Field(kSysCRefreshError), record.cRefreshError);
    SetU16(env, system, c.Field(kSysUsReserved1), record.usReserved1);
    std::string name;
    // With a null name pointer the StringBuffer is not even fetched, and the numeric fields alone
    // make the conversion a success.
    if (!in.TextOf(record.pszServerName, name)) {
        return true;
    }
    ScopedLocalRef<jobject> sb(env, env->GetObjectField(system, c.Field(kSysPszServerName)));
    // Only an append that failed and left an exception makes the result false; a failure without
    // one still counts as converted. The virtual machine is asked only in the failing case.
    // Pending::kNone is correct because the field calls above raise nothing.
    return AppendToStringBuffer(env, sb.get(), name.c_str(), "ZybQuerySystem2", Pending::kNone) ||
           !ExceptionPending(env);
}

// ---- ZYBOPENENTRY ----

bool ToC(JNIEnv* env, jobject open, ZYBOPENENTRY& out) {
    if (!Ready(env, open, g_open_entry_cache)) {
        return false;
    }
    const ClassCache& c = g_open_entry_cache;
    out.flCtrl = GetU32(env, open, c.Field(kOpnFlCtrl));
    out.hzybsys = GetU32(env, open, c.Field(kOpnHzybsys));
    out.lPort = GetI32(env, open, c.Field(kOpnLPort));
    // The Java port text is not passed on to the C record; the pointer is set to null explicitly
    // instead of relying on the caller's zero fill.
    out.pszPort = nullptr;
    ScopedLocalRef<jobject> serial(env, env->GetObjectField(open, c.Field(kOpnZybsr)));
    // If the nested conversion fails, the version, entry and code fields after it are not read, so
    // out must not be used after false.
    if (serial && !ToC(env, serial.get(), out.zybsr)) {
        return false;
    }
    out.usVersion = GetU16(env, open, c.Field(kOpnUsVersion));
    out.usEntry = GetU16(env, open, c.Field(kOpnUsEntry));
    out.ulFirmCode = GetU32(env, open, c.Field(kOpnUlFirmCode));
    out.ulUserCode = GetU32(env, open, c.Field(kOpnUlUserCode));
    return true;
}

bool ToJava(JNIEnv* env, const ZybOpenEntryBuffer& in, jobject open, const char* caller,
            bool clear_port) {
    if (!Ready(env, open, g_open_entry_cache)) {
        return false;
    }
    const ClassCache& c = g_open_entry_cache;
    const ZYBOPENENTRY record = in.Record();
    SetU32(env, open, c.Field(kOpnFlCtrl), record.flCtrl);
    SetU32(env, open, c.Field(kOpnHzybsys), record.hzybsys);
    SetI32(env, open, c.Field(kOpnLPort), record.lPort);
    // A StringBuffer step that succeeded leaves no exception pending; the virtual machine is
    // asked only after one that failed.
    ScopedLocalRef<jobject> port(env, env->GetObjectField(open, c.Field(kOpnPszPort)));
    bool clean = true;
    // Clearing does not depend on the record having a port text. With clear_port set and a null
    // pszPort the StringBuffer ends up empty, while without clear_port it keeps its old content.
    if (clear_port) {
        clean = ClearStringBuffer(env, port.get(), caller, Pending::kNone);
    }
    std::string text;
    if (in.TextOf(record.pszPort, text)) {
        // The append is tried even after a failed clear, and kMaybe then tells it that an
        // exception could be pending. Its result replaces the earlier one: if clearing and
        // appending both succeed, the pending check below is skipped altogether.
        clean = AppendToStringBuffer(env, port.get(), text.c_str(), caller,
                                     clean ? Pending::kNone : Pending::kMaybe);
    }
    // A failed text step without an exception does not stop the conversion. With one pending it
    // must end here, because the GetObjectField that follows may not be called in that state.
    if (!clean && ExceptionPending(env)) {
        return false;
    }
    ScopedLocalRef<jobject> serial(env, env->GetObjectField(open, c.Field(kOpnZybsr)));
    // The existing serial object is updated in place, so other Java references to it see the new
    // values. A failure here leaves the four fields below unwritten.
    if (serial && !ToJava(env, record.zybsr, serial.get())) {
        return false;
    }
    SetU16(env, open, c.Field(kOpnUsVersion), record.usVersion);
    SetU16(env, open, c.Field(kOpnUsEntry), record.usEntry);
    SetU32(env, open, c.Field(kOpnUlFirmCode), record.ulFirmCode);
    SetU32(env, open, c.Field(kOpnUlUserCode), record.ulUserCode);
    return true;
}
