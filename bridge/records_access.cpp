/*
 * Converts access, area, select and pInt records between Java objects and the C structures, with
 * one ClassCache per record class supplying the field IDs. Each conversion first passes through
 * Ready, because Field is used only after Fill has succeeded. ToC overloads read Java fields into
 * caller-owned storage, and the record's pointers then refer to buffers in that same storage. An
 * area may carry a nested select record, which its ToC converts through the select overload.
 * ToJava overloads write back to an existing Java object; for an area that is at most the CRC.
 */
#include "bridge/records_access.h"

#include <algorithm>

#include "bridge/records_util.h"

namespace {

constexpr FieldSpec kAccessFields[] = {{"flCtrl", "J"},
                                       {"lFirmCode", "J"},
                                       {"lUserCode", "J"},
                                       {"flStdCtrl", "J"},
                                       {"bVersionLow", "B"},
                                       {"bVersionHigh", "B"},
                                       {"idNetUser", "I"},
                                       {"pszAppName", "Ljava/lang/StringBuffer;"},
                                       {"pszServerName", "Ljava/lang/StringBuffer;"}};
// The enumerators are positions in kAccessFields, so both lists must keep the same order:
// kAccIdNetUser is 6 and the seventh entry is idNetUser. A mismatch would still compile but read a
// field through the wrong ID.
enum {
    kAccFlCtrl,
    kAccLFirmCode,
    kAccLUserCode,
    kAccFlStdCtrl,
    kAccBVersionLow,
    kAccBVersionHigh,
    kAccIdNetUser,
    kAccPszAppName,
    kAccPszServerName
};

constexpr FieldSpec kAreaFields[] = {{"flCtrl", "J"},
                                     {"flSelCtrl", "J"},
                                     {"ulSelectCode", "J"},
                                     {"ulCrc", "J"},
                                     {"ulReserved", "J"},
                                     {"pbGapMap", "[B"},
                                     {"pvCtrl", "Lcom/mavu/ZyJavaApi$ZYBSELECT;"}};
enum {
    kAreFlCtrl,
    kAreFlSelCtrl,
    kAreUlSelectCode,
    kAreUlCrc,
    kAreUlReserved,
    kArePbGapMap,
    kArePvCtrl
};

// The C record holds abInit inline, while Java holds a separate byte array, hence the array
// signature and the HeldByteArray used below.
constexpr FieldSpec kSelectFields[] = {
    {"flCtrl", "J"}, {"ulCacheId", "J"}, {"ulCrc", "J"}, {"cbInit", "I"}, {"abInit", "[B"}};
enum { kSelFlCtrl, kSelUlCacheId, kSelUlCrc, kSelCbInit, kSelAbInit };

constexpr FieldSpec kPIntFields[] = {{"value", "I"}};
enum { kPIntValue };

constexpr uint32_t kAccessClearedFlag = 0x80000;
constexpr uint32_t kAreaSelect = 0x01;
constexpr uint32_t kAreaCrc = 0x04;
// A mask of four bits: one of them set in flSelCtrl is enough for the nested record to be
// converted.
constexpr uint32_t kSelectKinds = 0xF0;

// As in records_box.cpp: no conversion is entered with an exception pending.
bool Ready(JNIEnv* env, jobject object, ClassCache& cache) {
    // The null test comes first, so a null object returns false without a class lookup. False
    // therefore has two meanings, and an exception need not be pending.
    return object != nullptr && cache.Fill(env);
}

}  // namespace

// constinit demands constant initialisation, so the caches exist before any dynamic initialiser
// runs; the Java classes are looked up later, through Fill.
constinit ClassCache g_access_cache("com/mavu/ZyJavaApi$ZYBACCESS", kAccessFields);
constinit ClassCache g_area_cache("com/mavu/ZyJavaApi$ZYBAREA", kAreaFields);
constinit ClassCache g_select_cache("com/mavu/ZyJavaApi$ZYBSELECT", kSelectFields);
constinit ClassCache g_pint_cache("com/mavu/ZyJavaApi$pInt", kPIntFields);

// ---- ZYBACCESS ----

bool ToC(JNIEnv* env, jobject access, ZybAccessInput& out) {
    if (!Ready(env, access, g_access_cache)) {
        return false;
    }
    const ClassCache& c = g_access_cache;
    ZYBACCESS& r = out.record;
    // The bit is dropped whatever Java passed: 0x80001 arrives in the record as 0x1.
    r.flCtrl = GetU32(env, access, c.Field(kAccFlCtrl)) & ~kAccessClearedFlag;
    r.lFirmCode = GetI32(env, access, c.Field(kAccLFirmCode));
    r.lUserCode = GetI32(env, access, c.Field(kAccLUserCode));
    r.flStdCtrl = GetU32(env, access, c.Field(kAccFlStdCtrl));
    r.bVersionLow = GetU8(env, access, c.Field(kAccBVersionLow));
    r.bVersionHigh = GetU8(env, access, c.Field(kAccBVersionHigh));
    r.idNetUser = GetIntLow16(env, access, c.Field(kAccIdNetUser));
    // A read that succeeded leaves no exception pending; only after one that failed (a null
    // StringBuffer, or a refusal) is the virtual machine asked.
    ScopedLocalRef<jobject> app(env, env->GetObjectField(access, c.Field(kAccPszAppName)));
    const bool app_read = ReadStringBuffer(env, app.get(), out.app_name, sizeof out.app_name,
                                           "ZybAccess2", Pending::kNone);
    // The pointer aims into out itself, so out must stay alive and in place while the record is
    // used. A text that was not read becomes a null pointer, not an empty string.
    r.pszAppName = app_read ? out.app_name : nullptr;
    // Returning here also keeps the second buffer from being read with an exception pending.
    // Without one, a failed read just means no name, and the conversion goes on.
    if (!app_read && ExceptionPending(env)) {
        return false;  // the text could not be read (an exception pending)
    }
    ScopedLocalRef<jobject> server(env, env->GetObjectField(access, c.Field(kAccPszServerName)));
    const bool server_read = ReadStringBuffer(env, server.get(), out.server_name,
                                              sizeof out.server_name, "ZybAccess2", Pending::kNone);
    r.pszServerName = server_read ? out.server_name : nullptr;
    // The same rule as for the application name: a missing server name still counts as success.
    return server_read || !ExceptionPending(env);
}

// ---- ZYBAREA ----

bool ToC(JNIEnv* env, jobject area, ZybAreaInput& out) {
    if (!Ready(env, area, g_area_cache)) {
        return false;
    }
    const ClassCache& c = g_area_cache;
    ZYBAREA& r = out.record;
    r.flCtrl = GetU32(env, area, c.Field(kAreFlCtrl));
    r.flSelCtrl = GetU32(env, area, c.Field(kAreFlSelCtrl));
    r.ulSelectCode = GetU32(env, area, c.Field(kAreUlSelectCode));
    r.ulCrc = GetU32(env, area, c.Field(kAreUlCrc));
    r.ulReserved = GetU32(env, area, c.Field(kAreUlReserved));
    // The array reference and the view of its bytes are both kept in out, because pbGapMap points
    // at those bytes after this function has returned. The reference is created first, since the
    // view is built from it.
    out.gap_map_ref.emplace(
        env, static_cast<jbyteArray>(env->GetObjectField(area, c.Field(kArePbGapMap))));
    out.gap_map.emplace(env, out.gap_map_ref->get());
    if (out.gap_map->refused()) {
        return false;  // OutOfMemoryError pending
    }
    r.pbGapMap = reinterpret_cast<uint8_t*>(out.gap_map->get());
    // Cleared first, so that pvCtrl stays null unless a select record is fully converted below.
    r.pvCtrl = nullptr;
    // Both conditions must hold: flCtrl 0x05 with flSelCtrl 0x10 converts the nested record, while
    // flCtrl 0x04 or flSelCtrl 0x01 leaves pvCtrl null. The Java field is not even read then.
    if ((r.flCtrl & kAreaSelect) != 0 && (r.flSelCtrl & kSelectKinds) != 0) {
        ScopedLocalRef<jobject> select(env, env->GetObjectField(area, c.Field(kArePvCtrl)));
        if (select) {
            // Starts from zeros, so nothing from an earlier use of out remains in the nested
            // record.
            out.select = ZYBSELECT{};
            if (!ToC(env, select.get(), out.select)) {
                return false;  // the init bytes could not be read: exception pending
            }
            // Points into out, like the other pointers of the record. A null Java pvCtrl skips
            // this and is not an error.
            r.pvCtrl = &out.select;
        }
    }
    return true;
}

bool ToJava(JNIEnv* env, const ZYBAREA& in, jobject area) {
    if (!Ready(env, area, g_area_cache)) {
        return false;
    }
    // The flag is taken from the C record, not from the Java object. Without it the Java object is
    // left untouched and the result is still true.
    if ((in.flCtrl & kAreaCrc) != 0) {
        SetU32(env, area, g_area_cache.Field(kAreUlCrc), in.ulCrc);
    }
    return true;
}

// ---- ZYBSELECT ----

// GetObjectField, GetArrayLength and the bounded region copies raise no Java exception, so
// neither direction asks the virtual machine whether one is pending.
bool ToC(JNIEnv* env, jobject select, ZYBSELECT& out, HeldByteArray& init) {
    if (!Ready(env, select, g_select_cache)) {
        return false;
    }
    const ClassCache& c = g_select_cache;
    out.flCtrl = GetU32(env, select, c.Field(kSelFlCtrl));
    out.ulCacheId = GetU32(env, select, c.Field(kSelUlCacheId));
    out.ulCrc = GetU32(env, select, c.Field(kSelUlCrc));
    out.cbInit = GetIntLow16(env, select, c.Field(kSelCbInit));
    // The array is held in the caller's init, so the same array can be handed to the matching
    // ToJava without fetching the field again.
    init.Hold(env, static_cast<jbyteArray>(env->GetObjectField(select, c.Field(kSelAbInit))));
    init.Read(out.abInit, sizeof out.abInit);
    return true;
}

bool ToC(JNIEnv* env, jobject select, ZYBSELECT& out) {
    // For callers that only read: the hold on the array ends with this call, after the bytes have
    // been copied into out.
    HeldByteArray init;
    return ToC(env, select, out, init);
}

bool ToJava(JNIEnv* env, const ZYBSELECT& in, jobject select, const HeldByteArray& init) {
    if (!Ready(env, select, g_select_cache)) {
        return false;
    }
    const ClassCache& c = g_select_cache;
    SetU32(env, select, c.Field(kSelFlCtrl), in.flCtrl);
    SetU32(env, select, c.Field(kSelUlCacheId), in.ulCacheId);
    SetU32(env, select, c.Field(kSelUlCrc), in.ulCrc);
    SetIntU16(env, select, c.Field(kSelCbInit), in.cbInit);
    // cbInit can exceed the inline array, so the byte count is capped at the size of abInit to
    // avoid reading past it. The Java cbInit field above still receives the uncapped value.
    init.Write(in.abInit, std::min<std::size_t>(in.cbInit, sizeof in.abInit));
    return true;
}

bool ToJava(JNIEnv* env, const ZYBSELECT& in, jobject select) {
    // Needed before the field lookup below, although the overload called at the end checks again.
    if (!Ready(env, select, g_select_cache)) {
        return false;
    }
    HeldByteArray init;
    // Bytes go into the array the Java object already refers to; the abInit field itself is not
    // replaced.
    init.Hold(env, static_cast<jbyteArray>(
                       env->GetObjectField(select, g_select_cache.Field(kSelAbInit))));
    return ToJava(env, in, select, init);
}

// ---- pInt ----

bool ToJava(JNIEnv* env, const PInt& in, jobject result) {
    if (!Ready(env, result, g_pint_cache)) {
        return false;
    }
    SetIntU32(env, result, g_pint_cache.Field(kPIntValue), in.value);
    return true;
}
