// Per-call cost of representative natives of the bridge, each against a reference that makes
// only the JNI accesses the native must make (the same field reads and writes, array element
// accesses and string or array reads) with field IDs looked up once. Both run in one JVM
// created in-process, on a runtime that returns at once, so that the ratio native / reference
// is the bridge's own overhead: class-cache checks, argument checks, record conversion, the
// runtime dispatch and the exception guard.
//
// Measuring: a single figure of a shared machine moves by 10 to 20 % from one second to the
// next, so each native and its reference are timed in rounds, interleaved (native then
// reference, reference then native in the next round, each over the same number of calls),
// and the figure reported is the median of the rounds' ratios, with its interquartile range.
//
// The natives are called as the C functions they are, as the JNI harness does; a call from
// Java adds the same transition cost to both sides.
//
//   bench_jni [--rounds=N] [--millis=M] [--filter=TEXT]
//
// prints one CSV line per native: name, native ns per call, reference ns per call (medians),
// median ratio, first and third quartile of the ratios.

#include <benchmark/benchmark.h>
#include <jni.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "com_mavu_ZyJavaApi.h"
#include "runtime/records.h"
#include "runtime/runtime.h"

namespace {

// Set by StartJvm and used by the lookups, the frames and both sides of each pair. A JNIEnv
// belongs to the thread it was handed to, so the measurements have to stay on the thread that
// created the VM.
JNIEnv* g_env = nullptr;

// A runtime whose operations return at once: the four measured ones copy a prepared record
// into the caller's buffer and report its size; everything else fails.
class InstantRuntime final : public zyrt::Runtime {
  public:
    // Fills both records before main runs, which needs no JVM. cEntry is set to the maximum, so
    // each box-data call converts kZybMaxEntries entries and the record conversion weighs as much
    // as it can.
    InstantRuntime() {
        data_.flCtrl = 1;
        data_.usVersion = 3;
        data_.cEntry = static_cast<uint16_t>(kZybMaxEntries);
        for (uint32_t i = 0; i < kZybMaxEntries; ++i) {
            data_.azybbxe[i] = ZYBBOXENTRY{0x100 + i, 10, i, 1000 + i, i};
        }
        // Ten serials, 1234567 to 1234576, each with mask 4. The slots after them stay zero from
        // the member's initialiser.
        list_.cBox = 10;
        for (uint32_t i = 0; i < 10; ++i) {
            list_.azybsr[i].ulSerial = 1234567 + i;
            list_.azybsr[i].usMask = 4;
        }
    }
    uint32_t ZybGetLastError() override { return 0; }
    uint32_t ZybSetLastError(uint32_t) override { return 0; }
    uint32_t ZybIsComplete(uint32_t, uint32_t*) override { return 0; }
    uint32_t ZybGetVersion2(uint32_t) override { return 0; }
    uint32_t ZybGetVersion3(uint32_t) override { return 0; }
    uint32_t ZybOpen2(uint32_t, uint32_t, const char*, uint32_t, uint32_t, ZYBOPENENTRY*) override {
        return 0;
    }
    uint32_t ZybClose2(uint32_t) override { return 0; }
    uint32_t ZybUnSelect2(uint32_t) override { return 0; }
    uint32_t ZybRelease2(uint32_t) override { return 0; }
    // The handle value itself is not used again; it only has to be positive, because MakeObjects
    // takes a result of 0 or less for a failure.
    int32_t ZybAccess2(uint32_t, ZYBACCESS*) override { return 7; }
    // Only ulCrc is changed. The other fields come back as the caller sent them, so cbInit after
    // the call is the count that was read from the Java object.
    uint32_t ZybSelect2(uint32_t, uint32_t, uint32_t, ZYBSELECT* select) override {
        select->ulCrc = 0x1234;
        return 1;
    }
    // The bytes are left as they are, so the cost does not grow with their number here. What
    // separates the 16-byte from the 4 KB measurement is how the array gets to the runtime and
    // back.
    uint32_t ZybCrypt2(uint32_t, uint32_t, void*, ZYBAREA*, uint32_t, uint32_t* out) override {
        *out = 1;
        return 1;
    }
    // The same box data answers every kind of listing: a caller with a smaller record, such as a
    // configuration or a memory page, gets the first bytes of data_. The values mean nothing
    // there, but both sides copy and convert the same ones. The smaller of the two sizes bounds
    // the copy, so neither buffer is overrun.
    int32_t ZybListBox2(uint32_t, uint32_t, const char*, const ZYBSERIAL*, void* out,
                        uint32_t size) override {
        const std::size_t n = std::min<std::size_t>(size, sizeof data_);
        std::memcpy(out, &data_, n);
        return static_cast<int32_t>(n);
    }
    uint32_t ZybProgram2(uint32_t, uint32_t, const char*, const ZYBSERIAL*, const void*) override {
        return 1;
    }
    // The result is a fixed 88, that is 8 bytes plus 8 for each of the ten serials, and does not
    // depend on how much was copied.
    uint32_t ZybListPort2(uint32_t, uint32_t, const char*, void* out, uint32_t size) override {
        std::memcpy(out, &list_, std::min<std::size_t>(size, sizeof list_));
        return 8 + 8 * 10;
    }
    uint32_t ZybQueryPort2(uint32_t, uint32_t, const char*, void*, uint32_t) override { return 0; }
    // Unlike ZybListBox2, this reports the full size of the record even when a small buffer cut
    // the copy short.
    int32_t ZybQueryEntry2(uint32_t, uint32_t, void* out, uint32_t size) override {
        std::memcpy(out, &data_, std::min<std::size_t>(size, sizeof data_));
        return static_cast<int32_t>(sizeof data_);
    }
    uint32_t ZybQuerySystem2(uint32_t, uint32_t, void*, uint32_t) override { return 0; }
    uint32_t ZybQueryStatus2(uint32_t, uint32_t, void*, uint32_t) override { return 0; }
    uint32_t ZybQueryInfo2(uint32_t, uint32_t, void*, uint32_t) override { return 0; }
    uint32_t ZybEnumPorts2(uint32_t, uint32_t, char* text, uint32_t size) override {
        // Eight characters and the terminator, so 9 bytes are copied into a buffer of 256. The
        // terminator has to go with them, because the caller's buffer may still hold the longer
        // filter text it passed in.
        static constexpr char kPorts[] = "USB|LPT1";
        std::memcpy(text, kPorts, std::min<std::size_t>(size, sizeof kPorts));
        return 1;
    }
    uint32_t ZybEnumServers2(uint32_t, char*, uint32_t) override { return 0; }
    uint32_t ZybSetPort2(uint32_t, uint32_t, const char*, const void*, uint32_t) override {
        return 0;
    }
    uint32_t ZybControlSystem2(uint64_t, uint64_t, void*, uint32_t) override { return 0; }
    uint32_t ZybAllocMem(uint32_t, uint32_t) override { return 0; }
    uint32_t ZybFreeMem(uint32_t) override { return 0; }
    int32_t ZybWriteMem(uint32_t, const void*, uint32_t) override { return 0; }
    int32_t ZybReadMem(uint32_t, void*, uint32_t) override { return 0; }
    uint32_t ZymQueryNetServer(uint32_t, uint32_t, void*, uint32_t) override { return 0; }
    uint32_t ZymQueryNetCluster(uint32_t, uint32_t, uint32_t, void*, uint32_t) override {
        return 0;
    }
    uint32_t ZymQueryNetUser(uint32_t, uint32_t, uint32_t, uint32_t, void*, uint32_t) override {
        return 0;
    }
    uint32_t ZybPortCommand(uint32_t, const ZYBSERIAL*, uint64_t, uint64_t) override { return 0; }
    uint32_t ZyxGetLastError() override { return 0; }
    uint32_t ZyxSetLastError(uint32_t) override { return 0; }
    uint32_t ZyxGetRemoteContext(const char*, uint32_t, uint32_t, uint8_t, uint8_t,
                                 char*) override {
        return 0;
    }
    uint32_t ZyxSetRemoteUpdate(const char*, uint32_t) override { return 0; }
    uint32_t ZyxGetRemoteContext2(ZYXCONTEXTREQUEST*, ZYXTRANSFERRESULT*) override { return 0; }
    uint32_t ZyxSetRemoteUpdate2(ZYXUPDATEREQUEST*, ZYXTRANSFERRESULT*) override { return 0; }

    // Value-initialised, so that whatever the constructor does not set, reserved fields and unused
    // slots included, is zero and the conversions write the same values in each run.
    ZYBBOXDATA data_{};
    ZYBBOXLIST list_{};
};

// One instance serves both sides: the natives reach it through the binding made in main, the
// references through Rt(). It is not changed after construction, so the order of the calls cannot
// alter what it returns.
InstantRuntime g_runtime;

// The runtime as the references call it: through a pointer the compiler cannot see through,
// so that a reference pays the virtual call a native pays and no operation is inlined into it
// (and folded with its constant arguments).
zyrt::Runtime& Rt() {
    // The pointer is passed through DoNotOptimize on each call, not once, since the compiler could
    // otherwise see that it is &g_runtime and call the final class's methods directly.
    zyrt::Runtime* runtime = &g_runtime;
    benchmark::DoNotOptimize(runtime);
    return *runtime;
}

// Ends the process with status 1, while a bad command line ends with 2. std::exit does not unwind
// the stack, so objects local to main, such as the binding, are not destroyed on this path.
void Die(const char* what) {
    std::fprintf(stderr, "bench_jni: %s\n", what);
    std::exit(1);
}

// The name is in the JNI form, with slashes between packages and $ before a nested class. The
// result is a local reference; GlobalClass turns it into one that can be kept.
jclass Class(const char* name) {
    jclass cls = g_env->FindClass(name);
    if (cls == nullptr) {
        Die(name);
    }
    return cls;
}
// The signature must match the declared Java type exactly: a field declared int is not found with
// "J". A change of a field's type in the Java class therefore stops the program here, before
// anything is timed.
jfieldID Field(jclass cls, const char* name, const char* sig) {
    jfieldID id = g_env->GetFieldID(cls, name, sig);
    if (id == nullptr) {
        Die(name);
    }
    return id;
}
// Needs a constructor without arguments. A nested class has one only if it is static, since the
// constructor of an inner class takes the enclosing instance. The object comes back as a global
// reference, so it outlives the local frames in which the calls run.
jobject New(jclass cls) {
    jmethodID ctor = g_env->GetMethodID(cls, "<init>", "()V");
    jobject object = ctor != nullptr ? g_env->NewObject(cls, ctor) : nullptr;
    if (object == nullptr) {
        Die("constructor");
    }
    return g_env->NewGlobalRef(object);
}

// The field IDs a reference uses, looked up once.
struct Ids {
    // Held as global references. A field or method ID is valid only while its class stays loaded,
    // and these references keep the classes loaded.
    jclass entry, data, serial, list, area, pint, config, page, select, string_buffer, access;
    jfieldID e_ctrl, e_firm, e_user, e_d1, e_d2;
    jfieldID d_ctrl, d_version, d_count, d_entries;
    jfieldID s_serial, s_mask, s_reserved;
    jfieldID l_ctrl, l_count, l_reserved, l_serials;
    jfieldID a_ctrl, a_selctrl, a_select, a_crc, a_reserved, a_gap;
    jfieldID p_value;
    // The prefix c_ serves two classes. This group belongs to ZYBBOXCONFIG and the one starting
    // with c_fl to ZYBACCESS, and both have a Java field flCtrl: c_ctrl is the configuration's,
    // c_fl the access record's. An ID used on an object of the wrong class is undefined behaviour
    // in JNI.
    jfieldID c_ctrl, c_version, c_reserved, c_count, c_config, c_size, c_build;
    jfieldID m_ctrl, m_page, m_signature, m_data;
    jfieldID x_ctrl, x_cache, x_crc, x_count, x_init;
    jfieldID c_fl, c_firm, c_user, c_std, c_low, c_high, c_net, c_app, c_server;
    jmethodID b_to_string, b_set_length, b_append;
};
Ids g_ids;

jclass GlobalClass(const char* name) {
    return static_cast<jclass>(g_env->NewGlobalRef(Class(name)));
}

// Runs after StartJvm, since it needs g_env, and before MakeObjects, which creates its objects
// from these classes. A failed lookup ends the program, so the references can use the IDs without
// checking them.
void LookUpIds() {
    Ids& i = g_ids;
    i.entry = GlobalClass("com/mavu/ZyJavaApi$ZYBBOXENTRY");
    i.data = GlobalClass("com/mavu/ZyJavaApi$ZYBBOXDATA");
    i.serial = GlobalClass("com/mavu/ZyJavaApi$ZYBSERIAL");
    i.list = GlobalClass("com/mavu/ZyJavaApi$ZYBBOXLIST");
    i.area = GlobalClass("com/mavu/ZyJavaApi$ZYBAREA");
    i.pint = GlobalClass("com/mavu/ZyJavaApi$pInt");
    i.config = GlobalClass("com/mavu/ZyJavaApi$ZYBBOXCONFIG");
    i.page = GlobalClass("com/mavu/ZyJavaApi$ZYBEXTMEM");
    i.select = GlobalClass("com/mavu/ZyJavaApi$ZYBSELECT");
    i.string_buffer = GlobalClass("java/lang/StringBuffer");
    i.access = GlobalClass("com/mavu/ZyJavaApi$ZYBACCESS");
    i.e_ctrl = Field(i.entry, "flCtrl", "J");
    i.e_firm = Field(i.entry, "ulFirmCode", "J");
    i.e_user = Field(i.entry, "ulUserCode", "J");
    i.e_d1 = Field(i.entry, "ulData1", "J");
    i.e_d2 = Field(i.entry, "ulData2", "J");
    i.d_ctrl = Field(i.data, "flCtrl", "J");
    i.d_version = Field(i.data, "usVersion", "S");
    i.d_count = Field(i.data, "cEntry", "S");
    // An array field's signature is "[" followed by the element's, here "L", the class name and
    // ";". Without the semicolon the lookup fails.
    i.d_entries = Field(i.data, "azybbxe", "[Lcom/mavu/ZyJavaApi$ZYBBOXENTRY;");
    i.s_serial = Field(i.serial, "ulSerial", "J");
    i.s_mask = Field(i.serial, "usMask", "S");
    i.s_reserved = Field(i.serial, "usReserved", "S");
    i.l_ctrl = Field(i.list, "flCtrl", "J");
    i.l_count = Field(i.list, "cBox", "S");
    i.l_reserved = Field(i.list, "usReserved", "S");
    i.l_serials = Field(i.list, "azybsr", "[Lcom/mavu/ZyJavaApi$ZYBSERIAL;");
    i.a_ctrl = Field(i.area, "flCtrl", "J");
    i.a_selctrl = Field(i.area, "flSelCtrl", "J");
    i.a_select = Field(i.area, "ulSelectCode", "J");
    i.a_crc = Field(i.area, "ulCrc", "J");
    i.a_reserved = Field(i.area, "ulReserved", "J");
    i.a_gap = Field(i.area, "pbGapMap", "[B");
    // pInt holds a Java int, so BaselineCrypt writes it with SetIntField, while the 32-bit values
    // of the records are held in Java longs and need the long accessors.
    i.p_value = Field(i.pint, "value", "I");
    i.c_ctrl = Field(i.config, "flCtrl", "J");
    i.c_version = Field(i.config, "usVersion", "S");
    i.c_reserved = Field(i.config, "usReserved", "S");
    i.c_count = Field(i.config, "ulProgramCount", "J");
    i.c_config = Field(i.config, "ulConfig", "J");
    i.c_size = Field(i.config, "usExtMemSize", "S");
    i.c_build = Field(i.config, "usAsicBuild", "S");
    i.m_ctrl = Field(i.page, "fsCtrl", "S");
    i.m_page = Field(i.page, "iPage", "S");
    i.m_signature = Field(i.page, "abSignature", "[B");
    i.m_data = Field(i.page, "abData", "[B");
    i.x_ctrl = Field(i.select, "flCtrl", "J");
    i.x_cache = Field(i.select, "ulCacheId", "J");
    i.x_crc = Field(i.select, "ulCrc", "J");
    i.x_count = Field(i.select, "cbInit", "I");
    i.x_init = Field(i.select, "abInit", "[B");
    i.c_fl = Field(i.access, "flCtrl", "J");
    i.c_firm = Field(i.access, "lFirmCode", "J");
    i.c_user = Field(i.access, "lUserCode", "J");
    i.c_std = Field(i.access, "flStdCtrl", "J");
    i.c_low = Field(i.access, "bVersionLow", "B");
    i.c_high = Field(i.access, "bVersionHigh", "B");
    i.c_net = Field(i.access, "idNetUser", "I");
    i.c_app = Field(i.access, "pszAppName", "Ljava/lang/StringBuffer;");
    i.c_server = Field(i.access, "pszServerName", "Ljava/lang/StringBuffer;");
    i.b_to_string = g_env->GetMethodID(i.string_buffer, "toString", "()Ljava/lang/String;");
    i.b_set_length = g_env->GetMethodID(i.string_buffer, "setLength", "(I)V");
    i.b_append = g_env->GetMethodID(i.string_buffer, "append",
                                    "(Ljava/lang/String;)Ljava/lang/StringBuffer;");
    if (i.b_to_string == nullptr || i.b_set_length == nullptr || i.b_append == nullptr) {
        Die("StringBuffer methods");
    }
}

// The Java objects of the calls, made once (their arrays filled with elements, as after a
// first call).
struct Objects {
    jobject data, list, serial, area, result, config, page, select, text, access;
    jstring port;
    // Arrays of 16 and 4096 bytes, the two sizes for which ZybCrypt2 is measured.
    jbyteArray small, large;
};
// Filled by MakeObjects and shared by the pairs. What a call writes into an object stays there for
// the next call of either side, so a native and its reference have to leave the same state behind.
Objects g_objects;

// ---- references: the JNI accesses of each native, the runtime's own work, nothing else ----
//
// Each reference calls the instant runtime's operation on the object itself, so that what the
// runtime does (copying its prepared record) counts on both sides and the ratio keeps only the
// bridge's work, its dispatch to the runtime included.

ZYBSERIAL SerialIn(JNIEnv* env, jobject serial) {
    // The casts keep the low 32 or 16 bits of the Java value: a ulSerial of 0x100000005 arrives as
    // 5. The instant runtime ignores the serial, so DoNotOptimize is what forces the converted
    // record to be built at all.
    const Ids& i = g_ids;
    ZYBSERIAL s{};
    s.ulSerial = static_cast<uint32_t>(env->GetLongField(serial, i.s_serial));
    s.usMask = static_cast<uint16_t>(env->GetShortField(serial, i.s_mask));
    s.usReserved = static_cast<uint16_t>(env->GetShortField(serial, i.s_reserved));
    benchmark::DoNotOptimize(s);
    return s;
}

// Runs f with the port's characters, for the natives that pass them as they are.
template <typename F>
void WithPortChars(JNIEnv* env, jstring port, F&& f) {
    // The characters are valid only until the release, so f must not keep the pointer. A result
    // leaves through a variable that f captures by reference.
    const char* chars = env->GetStringUTFChars(port, nullptr);
    f(chars);
    env->ReleaseStringUTFChars(port, chars);
}

// Writes the header, then cEntry entries into the objects the array already holds. It creates
// none, so the array needs at least cEntry non-null elements; the first native call in MakeObjects
// has put them there.
void BoxDataOut(JNIEnv* env, jobject data, const ZYBBOXDATA& in) {
    const Ids& i = g_ids;
    env->SetLongField(data, i.d_ctrl, in.flCtrl);
    env->SetShortField(data, i.d_version, static_cast<jshort>(in.usVersion));
    env->SetShortField(data, i.d_count, static_cast<jshort>(in.cEntry));
    // The length is read and dropped: the access belongs to the work that is compared, while the
    // loop takes its bound from the record.
    auto array = static_cast<jobjectArray>(env->GetObjectField(data, i.d_entries));
    (void)env->GetArrayLength(array);
    for (jsize k = 0; k < static_cast<jsize>(in.cEntry); ++k) {
        jobject e = env->GetObjectArrayElement(array, k);
        const ZYBBOXENTRY& x = in.azybbxe[k];
        env->SetLongField(e, i.e_ctrl, x.flCtrl);
        env->SetLongField(e, i.e_firm, x.ulFirmCode);
        env->SetLongField(e, i.e_user, x.ulUserCode);
        env->SetLongField(e, i.e_d1, x.ulData1);
        env->SetLongField(e, i.e_d2, x.ulData2);
        // Released in each round of the loop, so at most the array and one element are held at a
        // time. Kept until the end, the entries could outgrow the 32 references the frame asks
        // for.
        env->DeleteLocalRef(e);
    }
    env->DeleteLocalRef(array);
}

// A page read in: both arrays and their lengths fetched once, for the copy-back too.
struct PageArrays {
    jbyteArray signature, data;
    jsize signature_length, data_length;
};
// Fills m from the Java page and returns the two arrays as local references, which the caller must
// delete. The caller also passes m zeroed, because an array shorter than 8 or 32 bytes fills only
// the start of its field: with 5 signature bytes, the last 3 keep what m held.
PageArrays PageIn(JNIEnv* env, jobject page, ZYBEXTMEM& m) {
    const Ids& i = g_ids;
    m.fsCtrl = static_cast<uint16_t>(env->GetShortField(page, i.m_ctrl));
    m.iPage = env->GetShortField(page, i.m_page);
    PageArrays a{};
    a.signature = static_cast<jbyteArray>(env->GetObjectField(page, i.m_signature));
    a.signature_length = env->GetArrayLength(a.signature);
    env->GetByteArrayRegion(a.signature, 0, std::min<jsize>(a.signature_length, 8),
                            reinterpret_cast<jbyte*>(m.abSignature));
    a.data = static_cast<jbyteArray>(env->GetObjectField(page, i.m_data));
    a.data_length = env->GetArrayLength(a.data);
    env->GetByteArrayRegion(a.data, 0, std::min<jsize>(a.data_length, 32),
                            reinterpret_cast<jbyte*>(m.abData));
    benchmark::DoNotOptimize(m);
    return a;
}

// The entry, flags and object are those of QueryEntryBoxDataNative. The arguments of both
// functions have to be changed together, or the ratio compares two different calls.
jlong BaselineQueryEntryBoxData(JNIEnv* env) {
    ZYBBOXDATA d{};
    const int32_t r = Rt().ZybQueryEntry2(5, 0, &d, sizeof d);
    BoxDataOut(env, g_objects.data, d);
    return r;
}

jint BaselineListPort(JNIEnv* env) {
    const Ids& i = g_ids;
    ZYBBOXLIST in{};
    uint32_t r = 0;
    WithPortChars(env, g_objects.port,
                  [&](const char* port) { r = Rt().ZybListPort2(1, 0, port, &in, sizeof in); });
    jobject list = g_objects.list;
    env->SetLongField(list, i.l_ctrl, in.flCtrl);
    env->SetShortField(list, i.l_count, static_cast<jshort>(in.cBox));
    env->SetShortField(list, i.l_reserved, static_cast<jshort>(in.usReserved));
    auto array = static_cast<jobjectArray>(env->GetObjectField(list, i.l_serials));
    // The bound is the array's own length, not cBox, so all its elements are written; those after
    // the tenth serial get zeros. The array must not be longer than azybsr, which is indexed with
    // the same k.
    const jsize n = env->GetArrayLength(array);
    for (jsize k = 0; k < n; ++k) {
        jobject s = env->GetObjectArrayElement(array, k);
        env->SetLongField(s, i.s_serial, in.azybsr[k].ulSerial);
        env->SetShortField(s, i.s_mask, static_cast<jshort>(in.azybsr[k].usMask));
        env->SetShortField(s, i.s_reserved, static_cast<jshort>(in.azybsr[k].usReserved));
        env->DeleteLocalRef(s);
    }
    env->DeleteLocalRef(array);
    return static_cast<jint>(r);
}

// Writes into the same data object as the entry query, whose elements are in place by then. Its
// extra cost over that query is the serial and the port's characters.
jlong BaselineListBoxData(JNIEnv* env) {
    const ZYBSERIAL s = SerialIn(env, g_objects.serial);
    ZYBBOXDATA d{};
    int32_t r = 0;
    WithPortChars(env, g_objects.port,
                  [&](const char* port) { r = Rt().ZybListBox2(1, 0, port, &s, &d, sizeof d); });
    BoxDataOut(env, g_objects.data, d);
    return r;
}

jlong BaselineListBoxConfig(JNIEnv* env) {
    const Ids& i = g_ids;
    const ZYBSERIAL s = SerialIn(env, g_objects.serial);
    ZYBBOXCONFIG c{};
    int32_t r = 0;
    WithPortChars(env, g_objects.port,
                  [&](const char* port) { r = Rt().ZybListBox2(1, 0x10, port, &s, &c, sizeof c); });
    jobject config = g_objects.config;
    env->SetLongField(config, i.c_ctrl, c.flCtrl);
    env->SetShortField(config, i.c_version, static_cast<jshort>(c.usVersion));
    env->SetShortField(config, i.c_reserved, static_cast<jshort>(c.usReserved));
    env->SetLongField(config, i.c_count, c.ulProgramCount);
    env->SetLongField(config, i.c_config, c.ulConfig);
    env->SetShortField(config, i.c_size, static_cast<jshort>(c.usExtMemSize));
    env->SetShortField(config, i.c_build, static_cast<jshort>(c.usAsicBuild));
    return r;
}

// The extended-memory page listing: the serial and the page in, the port's text read into a
// buffer of 64 bytes (its length and its characters), the page out into the arrays fetched on
// the way in.
jlong BaselineListBoxExtMem(JNIEnv* env) {
    const Ids& i = g_ids;
    const ZYBSERIAL s = SerialIn(env, g_objects.serial);
    ZYBEXTMEM m{};
    PageArrays a = PageIn(env, g_objects.page, m);
    const jsize length = env->GetStringLength(g_objects.port);
    jchar units[63];
    // At most 63 units, which leaves the last of the 64 bytes of port for the terminator. For
    // "USB" n is 3 and port[3] becomes 0.
    const jsize n = std::min<jsize>(length, 63);
    env->GetStringRegion(g_objects.port, 0, n, units);
    char port[64];
    for (jsize k = 0; k < n; ++k) {
        port[k] = static_cast<char>(units[k]);  // the ASCII port name of the measurements
    }
    port[n] = 0;
    // m goes in with the page's fields and comes back overwritten with the start of the box data,
    // so the Java page changes on the first call and then keeps the same contents.
    const int32_t r = Rt().ZybListBox2(1, 0x20, port, &s, &m, sizeof m);
    jobject page = g_objects.page;
    env->SetShortField(page, i.m_ctrl, static_cast<jshort>(m.fsCtrl));
    env->SetShortField(page, i.m_page, m.iPage);
    // The bounds of the way in are applied again, so a short Java array is not written past its
    // end. The arrays and lengths are those PageIn fetched, which spares a second field read for
    // each.
    env->SetByteArrayRegion(a.signature, 0, std::min<jsize>(a.signature_length, 8),
                            reinterpret_cast<const jbyte*>(m.abSignature));
    env->SetByteArrayRegion(a.data, 0, std::min<jsize>(a.data_length, 32),
                            reinterpret_cast<const jbyte*>(m.abData));
    env->DeleteLocalRef(a.signature);
    env->DeleteLocalRef(a.data);
    return r;
}

jint BaselineProgramExtMem(JNIEnv* env) {
    const ZYBSERIAL s = SerialIn(env, g_objects.serial);
    ZYBEXTMEM m{};
    PageArrays a = PageIn(env, g_objects.page, m);
    // A page to be programmed is only read, so the arrays can go before the runtime is called;
    // nothing is copied back into them.
    env->DeleteLocalRef(a.signature);
    env->DeleteLocalRef(a.data);
    uint32_t r = 0;
    WithPortChars(env, g_objects.port,
                  [&](const char* port) { r = Rt().ZybProgram2(1, 0xB0, port, &s, &m); });
    return static_cast<jint>(r);
}

jint BaselineSelect(JNIEnv* env) {
    const Ids& i = g_ids;
    jobject select = g_objects.select;
    ZYBSELECT x{};
    x.flCtrl = static_cast<uint32_t>(env->GetLongField(select, i.x_ctrl));
    x.ulCacheId = static_cast<uint32_t>(env->GetLongField(select, i.x_cache));
    x.ulCrc = static_cast<uint32_t>(env->GetLongField(select, i.x_crc));
    // The Java field is an int and the record's count has 16 bits, so 65537 would arrive as 1.
    x.cbInit = static_cast<uint16_t>(env->GetIntField(select, i.x_count));
    auto init = static_cast<jbyteArray>(env->GetObjectField(select, i.x_init));
    const jsize length = env->GetArrayLength(init);
    env->GetByteArrayRegion(init, 0, std::min<jsize>(length, 26),
                            reinterpret_cast<jbyte*>(x.abInit));
    const uint32_t r = Rt().ZybSelect2(1, 0x10, 0, &x);
    env->SetLongField(select, i.x_ctrl, x.flCtrl);
    env->SetLongField(select, i.x_cache, x.ulCacheId);
    env->SetLongField(select, i.x_crc, x.ulCrc);
    env->SetIntField(select, i.x_count, x.cbInit);
    // The copy-back is held to the runtime's count, to the 26 bytes of abInit and to the Java
    // array. A count of 40 with an array of 26 copies 26 bytes, a count of 16 copies 16, and a
    // count of 0 skips the call.
    const jsize count = std::min<jsize>(std::min<jsize>(x.cbInit, 26), length);
    if (count > 0) {
        env->SetByteArrayRegion(init, 0, count, reinterpret_cast<const jbyte*>(x.abInit));
    }
    env->DeleteLocalRef(init);
    return static_cast<jint>(r);
}

// The in/out StringBuffer sequence: its text read (toString, then the string's units), the
// buffer cleared, the runtime's text appended; each method call followed by the check for an
// exception it may have thrown.
jint BaselineEnumPorts(JNIEnv* env) {
    const Ids& i = g_ids;
    jobject sb = g_objects.text;
    // One byte more than the size given to the runtime, and zeroed. The text read in stops at 255
    // characters and the runtime may fill 256, so the last byte stays 0 and NewStringUTF finds an
    // end.
    char buffer[257] = {};
    auto s = static_cast<jstring>(env->CallObjectMethod(sb, i.b_to_string));
    if (env->ExceptionCheck()) {
        return 0;
    }
    const jsize length = env->GetStringLength(s);
    jchar units[255];
    const jsize n = std::min<jsize>(length, 255);
    env->GetStringRegion(s, 0, n, units);
    for (jsize k = 0; k < n; ++k) {
        buffer[k] = static_cast<char>(units[k]);  // the ASCII filter of the measurements
    }
    env->DeleteLocalRef(s);
    // This has to come after the text is read, because it erases it, and before the append, or the
    // port list would grow by 8 characters with each call. As it is, the buffer holds "USB|LPT1"
    // after each call, and the next one reads those 8 characters as its filter.
    env->CallVoidMethod(sb, i.b_set_length, 0);
    // With an exception pending, the JNI calls that follow are not allowed. The early return
    // leaves the exception pending for the check at the end of main, and the local references to
    // the frame of InFrame.
    if (env->ExceptionCheck()) {
        return 0;
    }
    const uint32_t r = Rt().ZybEnumPorts2(0, 0, buffer, 256);
    jstring text = env->NewStringUTF(buffer);
    // append returns the buffer itself, which arrives as a new local reference and is deleted like
    // any other.
    jobject returned = env->CallObjectMethod(sb, i.b_append, text);
    if (env->ExceptionCheck()) {
        return 0;
    }
    env->DeleteLocalRef(returned);
    env->DeleteLocalRef(text);
    return static_cast<jint>(r);
}

// A StringBuffer's text read into dest (toString, then the string's units).
void ReadText(JNIEnv* env, jobject sb, char* dest, jsize capacity) {
    auto s = static_cast<jstring>(env->CallObjectMethod(sb, g_ids.b_to_string));
    if (env->ExceptionCheck()) {
        return;
    }
    const jsize length = env->GetStringLength(s);
    jchar units[255];
    // Bounded by dest less its terminator and by units. With a capacity of 256 both limits are
    // 255; "licence-check" gives 13 units and a 0 in dest[13].
    const jsize n = std::min<jsize>(std::min<jsize>(length, capacity - 1), 255);
    env->GetStringRegion(s, 0, n, units);
    for (jsize k = 0; k < n; ++k) {
        dest[k] = static_cast<char>(units[k]);  // the ASCII names of the measurements
    }
    dest[n] = 0;
    env->DeleteLocalRef(s);
}

jlong BaselineAccess(JNIEnv* env) {
    const Ids& i = g_ids;
    jobject access = g_objects.access;
    ZYBACCESS a{};
    // The record holds only pointers to these two buffers, so they must live until ZybAccess2 has
    // returned.
    char app_name[256] = {};
    char server_name[256] = {};
    // The bit 0x80000 is cleared whatever the Java object holds: 0x80010 reaches the runtime as
    // 0x10. The object keeps its own value, since nothing is written back to it.
    a.flCtrl = static_cast<uint32_t>(env->GetLongField(access, i.c_fl)) & ~0x80000u;
    a.lFirmCode = static_cast<int32_t>(env->GetLongField(access, i.c_firm));
    a.lUserCode = static_cast<int32_t>(env->GetLongField(access, i.c_user));
    a.flStdCtrl = static_cast<uint32_t>(env->GetLongField(access, i.c_std));
    a.bVersionLow = static_cast<uint8_t>(env->GetByteField(access, i.c_low));
    a.bVersionHigh = static_cast<uint8_t>(env->GetByteField(access, i.c_high));
    a.idNetUser = static_cast<uint16_t>(env->GetIntField(access, i.c_net));
    jobject app = env->GetObjectField(access, i.c_app);
    ReadText(env, app, app_name, sizeof app_name);
    a.pszAppName = app_name;
    jobject server = env->GetObjectField(access, i.c_server);
    ReadText(env, server, server_name, sizeof server_name);
    a.pszServerName = server_name;
    const int32_t r = Rt().ZybAccess2(1, &a);
    env->DeleteLocalRef(server);
    env->DeleteLocalRef(app);
    return r;
}

jint BaselineCrypt(JNIEnv* env, jbyteArray bytes) {
    const Ids& i = g_ids;
    jobject area = g_objects.area;
    ZYBAREA a{};
    a.flCtrl = static_cast<uint32_t>(env->GetLongField(area, i.a_ctrl));
    a.flSelCtrl = static_cast<uint32_t>(env->GetLongField(area, i.a_selctrl));
    a.ulSelectCode = static_cast<uint32_t>(env->GetLongField(area, i.a_select));
    a.ulCrc = static_cast<uint32_t>(env->GetLongField(area, i.a_crc));
    a.ulReserved = static_cast<uint32_t>(env->GetLongField(area, i.a_reserved));
    jobject gap = env->GetObjectField(area, i.a_gap);  // null: nothing pinned
    const jsize n = env->GetArrayLength(bytes);        // the count the runtime is given
    // The VM may hand out the array itself or a copy. The release with mode 0 covers both: it
    // writes a copy back to the Java array and frees it. So the elements must not be used after
    // the release.
    jbyte* elements = env->GetByteArrayElements(bytes, nullptr);
    uint32_t out = 0;
    const uint32_t r = Rt().ZybCrypt2(5, 0, elements, &a, static_cast<uint32_t>(n), &out);
    env->ReleaseByteArrayElements(bytes, elements, 0);
    env->DeleteLocalRef(gap);
    env->SetIntField(g_objects.result, i.p_value, static_cast<jint>(out));
    return static_cast<jint>(r);
}

// ---- one call of each side, in a local frame as a native called from Java runs ----

template <typename F>
void InFrame(F&& f) {
    // The thread never returns to Java, which would free the references of a native call, so
    // without a frame those a call leaves behind would pile up over the many thousands of calls. f
    // must not hand out a local reference, because the pop ends them all. Push and pop cost both
    // sides the same, which draws the ratio slightly towards 1.
    g_env->PushLocalFrame(32);
    f();
    g_env->PopLocalFrame(nullptr);
}

// The long names are JNI's for overloaded natives: after the double underscore come the argument
// types, J for a long and L up to _2 for a class, with _00024 for the $ of a nested class. The
// second argument is the class Java would pass, here null.
void QueryEntryBoxDataNative() {
    InFrame([] {
        benchmark::DoNotOptimize(
            Java_com_mavu_ZyJavaApi_ZybQueryEntry2__JJLcom_mavu_ZyJavaApi_00024ZYBBOXDATA_2(
                g_env, nullptr, 5, 0, g_objects.data));
    });
}
void QueryEntryBoxDataBaseline() {
    InFrame([] { benchmark::DoNotOptimize(BaselineQueryEntryBoxData(g_env)); });
}

void ListPortNative() {
    InFrame([] {
        benchmark::DoNotOptimize(Java_com_mavu_ZyJavaApi_ZybListPort2(
            g_env, nullptr, 1, 0, g_objects.port, g_objects.list));
    });
}
void ListPortBaseline() {
    InFrame([] { benchmark::DoNotOptimize(BaselineListPort(g_env)); });
}

// This overload takes three longs before the port, the one for a memory page only two. The name
// carries the difference as JJJ or JJ, and the arguments have to match it.
void ListBoxDataNative() {
    InFrame([] {
        benchmark::DoNotOptimize(
            Java_com_mavu_ZyJavaApi_ZybListBox2__JJJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXDATA_2(
                g_env, nullptr, 1, 0, 0, g_objects.port, g_objects.serial, g_objects.data));
    });
}
void ListBoxDataBaseline() {
    InFrame([] { benchmark::DoNotOptimize(BaselineListBoxData(g_env)); });
}

void ListBoxConfigNative() {
    InFrame([] {
        benchmark::DoNotOptimize(
            Java_com_mavu_ZyJavaApi_ZybListBox2__JJJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXCONFIG_2(
                g_env, nullptr, 1, 0, 0, g_objects.port, g_objects.serial, g_objects.config));
    });
}
void ListBoxConfigBaseline() {
    InFrame([] { benchmark::DoNotOptimize(BaselineListBoxConfig(g_env)); });
}

void ListBoxExtMemNative() {
    InFrame([] {
        benchmark::DoNotOptimize(
            Java_com_mavu_ZyJavaApi_ZybListBox2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBEXTMEM_2(
                g_env, nullptr, 1, 0, g_objects.port, g_objects.serial, g_objects.page));
    });
}
void ListBoxExtMemBaseline() {
    InFrame([] { benchmark::DoNotOptimize(BaselineListBoxExtMem(g_env)); });
}

void ProgramExtMemNative() {
    InFrame([] {
        benchmark::DoNotOptimize(
            Java_com_mavu_ZyJavaApi_ZybProgram2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBEXTMEM_2(
                g_env, nullptr, 1, 0, g_objects.port, g_objects.serial, g_objects.page));
    });
}
void ProgramExtMemBaseline() {
    InFrame([] { benchmark::DoNotOptimize(BaselineProgramExtMem(g_env)); });
}

// Passes the same 1, 0x10 and 0 as BaselineSelect. The select object is read and written by both,
// and after the first call its ulCrc stays at 0x1234.
void SelectNative() {
    InFrame([] {
        benchmark::DoNotOptimize(
            Java_com_mavu_ZyJavaApi_ZybSelect2(g_env, nullptr, 1, 0x10, 0, g_objects.select));
    });
}
void SelectBaseline() {
    InFrame([] { benchmark::DoNotOptimize(BaselineSelect(g_env)); });
}

void EnumPortsNative() {
    InFrame([] {
        benchmark::DoNotOptimize(
            Java_com_mavu_ZyJavaApi_ZybEnumPorts2(g_env, nullptr, 0, 0, g_objects.text));
    });
}
void EnumPortsBaseline() {
    InFrame([] { benchmark::DoNotOptimize(BaselineEnumPorts(g_env)); });
}

void AccessNative() {
    InFrame([] {
        benchmark::DoNotOptimize(
            Java_com_mavu_ZyJavaApi_ZybAccess2(g_env, nullptr, 1, g_objects.access));
    });
}
void AccessBaseline() {
    InFrame([] { benchmark::DoNotOptimize(BaselineAccess(g_env)); });
}

// The buffer is chosen by a template argument, not a parameter, so that each size is a plain
// function without arguments, as Pair requires.
template <bool kLarge>
void CryptNative() {
    InFrame([] {
        benchmark::DoNotOptimize(Java_com_mavu_ZyJavaApi_ZybCrypt2(
            g_env, nullptr, 5, 0, kLarge ? g_objects.large : g_objects.small, g_objects.area,
            g_objects.result));
    });
}
template <bool kLarge>
void CryptBaseline() {
    InFrame([] {
        benchmark::DoNotOptimize(BaselineCrypt(g_env, kLarge ? g_objects.large : g_objects.small));
    });
}

// Both functions take nothing and return nothing. Their results go into DoNotOptimize inside the
// frame, so that the compiler cannot drop the call as unused.
struct Pair {
    const char* name;
    void (*native)();
    void (*baseline)();
};
// The rows are printed in this order. The names go into the CSV without quotes, so they must not
// contain a comma, and --filter is matched against them. A new pair also needs a positive result
// from InstantRuntime and a first call in MakeObjects.
constexpr Pair kPairs[] = {
    {"ZybQueryEntry2 box data", QueryEntryBoxDataNative, QueryEntryBoxDataBaseline},
    {"ZybListPort2", ListPortNative, ListPortBaseline},
    {"ZybListBox2 data", ListBoxDataNative, ListBoxDataBaseline},
    {"ZybListBox2 configuration", ListBoxConfigNative, ListBoxConfigBaseline},
    {"ZybListBox2 ext. memory page", ListBoxExtMemNative, ListBoxExtMemBaseline},
    {"ZybProgram2 ext. memory page", ProgramExtMemNative, ProgramExtMemBaseline},
    {"ZybSelect2 with its record", SelectNative, SelectBaseline},
    {"ZybEnumPorts2 StringBuffer", EnumPortsNative, EnumPortsBaseline},
    {"ZybAccess2 two StringBuffers", AccessNative, AccessBaseline},
    {"ZybCrypt2 16 bytes", CryptNative<false>, CryptBaseline<false>},
    {"ZybCrypt2 4 KB", CryptNative<true>, CryptBaseline<true>},
};

// ---- interleaved rounds ----

using Clock = std::chrono::steady_clock;

// Nanoseconds per call of f over calls calls.
double TimeCalls(void (*f)(), long calls) {
    const Clock::time_point start = Clock::now();
    for (long k = 0; k < calls; ++k) {
        f();
    }
    const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
    return elapsed.count() / static_cast<double>(calls);
}

// Takes the values by copy, so the sort leaves the caller's rounds in order. Between two ranks it
// interpolates: with 31 values, 0.5 falls on index 15, and 0.25 on 7.5, halfway between the sorted
// values 7 and 8. One value is returned as it is; an empty vector is not allowed, since size() - 1
// would wrap around.
double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double position = q * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(position);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    const double fraction = position - static_cast<double>(below);
    return values[below] + (values[above] - values[below]) * fraction;
}

struct Options {
    // With an odd number the median is the figure of an actual round, not the mean of two.
    int rounds = 31;
    double millis = 2.0;  // per side and round
    std::string filter;
};

void Measure(const Pair& pair, const Options& options) {
    // Warm both sides, then size a measurement to about options.millis of the native.
    TimeCalls(pair.native, 2000);
    TimeCalls(pair.baseline, 2000);
    const double estimate = TimeCalls(pair.native, 20000);
    // At 500 ns per call, 2 ms give 4000 calls; at 5000 ns they would give 400, which is raised to
    // 1000. The reference runs the same number of calls, so it takes less time than the native
    // when it is faster.
    const long calls = std::max(1000L, static_cast<long>(options.millis * 1e6 / estimate));
    std::vector<double> native, baseline, ratio;
    for (int round = 0; round < options.rounds; ++round) {
        double n = 0;
        double b = 0;
        // The side that goes first changes with each round, so a steady drift of the machine's
        // speed favours each side in turn and largely cancels out in the median.
        if (round % 2 == 0) {
            n = TimeCalls(pair.native, calls);
            b = TimeCalls(pair.baseline, calls);
        } else {
            b = TimeCalls(pair.baseline, calls);
            n = TimeCalls(pair.native, calls);
        }
        native.push_back(n);
        baseline.push_back(b);
        // The ratio is formed within a round, from two timings taken one after the other, so that
        // a slow spell tends to hit both. The median of these ratios need not equal the quotient
        // of the two median times in the same row.
        ratio.push_back(n / b);
    }
    std::printf("%s,%.1f,%.1f,%.3f,%.3f,%.3f\n", pair.name, Quantile(native, 0.5),
                Quantile(baseline, 0.5), Quantile(ratio, 0.5), Quantile(ratio, 0.25),
                Quantile(ratio, 0.75));
    // Shows each row as soon as its pair is done, also when stdout is a pipe or a file and would
    // otherwise be buffered until the end.
    std::fflush(stdout);
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        if (arg.starts_with("--rounds=")) {
            // Each of the three prefixes is 9 characters long, hence the offset. Text that is not
            // a number is read as 0 and raised to 1 round, which keeps Quantile from getting an
            // empty vector.
            options.rounds = std::max(1, std::atoi(argv[k] + 9));
        } else if (arg.starts_with("--millis=")) {
            // The lower limit replaces zero, negative and unreadable values. With so short a time,
            // the minimum of 1000 calls in Measure usually decides.
            options.millis = std::max(0.01, std::atof(argv[k] + 9));
        } else if (arg.starts_with("--filter=")) {
            options.filter = std::string(arg.substr(9));
        } else {
            std::fprintf(stderr,
                         "usage: bench_jni [--rounds=N] [--millis=M] [--filter=TEXT]\n"
                         "unknown argument: %s\n",
                         argv[k]);
            std::exit(2);
        }
    }
    return options;
}

void StartJvm() {
    // The jar's path comes in as a macro. A wrong path does not stop the VM from starting; it
    // shows up as the first class LookUpIds cannot find. The string must live until
    // JNI_CreateJavaVM returns, because the option only points into it.
    std::string class_path = std::string("-Djava.class.path=") + MAVUKEY_CLASSES_JAR;
    JavaVMOption options[2];
    options[0].optionString = class_path.data();
    options[1].optionString = const_cast<char*>("-Xrs");  // the VM leaves the signals alone
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = 2;
    args.options = options;
    // An option the VM does not know makes the creation fail instead of being ignored, so the
    // measurements cannot run under settings other than those given here.
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM* vm = nullptr;
    void* env = nullptr;
    if (JNI_CreateJavaVM(&vm, &env, &args) != JNI_OK) {
        Die("JNI_CreateJavaVM failed");
    }
    g_env = static_cast<JNIEnv*>(env);
}

// Makes the global objects, then calls the natives once. It needs the classes from LookUpIds and,
// for those calls, the runtime binding made in main.
void MakeObjects() {
    Objects& o = g_objects;
    o.data = New(g_ids.data);
    o.list = New(g_ids.list);
    o.serial = New(g_ids.serial);
    o.area = New(g_ids.area);
    o.result = New(g_ids.pint);
    o.config = New(g_ids.config);
    o.page = New(g_ids.page);
    o.select = New(g_ids.select);
    o.text = New(g_ids.string_buffer);
    o.access = New(g_ids.access);
    // The two name fields are given texts of their own, because BaselineAccess calls toString on
    // them and so cannot work with null. The objects stay alive through the fields of the access
    // object, without global references.
    jmethodID with_text =
        g_env->GetMethodID(g_ids.string_buffer, "<init>", "(Ljava/lang/String;)V");
    g_env->SetObjectField(
        o.access, g_ids.c_app,
        g_env->NewObject(g_ids.string_buffer, with_text, g_env->NewStringUTF("licence-check")));
    g_env->SetObjectField(
        o.access, g_ids.c_server,
        g_env->NewObject(g_ids.string_buffer, with_text, g_env->NewStringUTF("server.local")));
    // Global references, like the objects from New, because the port and the byte arrays are used
    // inside frames that are pushed and popped for each call.
    o.port = static_cast<jstring>(g_env->NewGlobalRef(g_env->NewStringUTF("USB")));
    o.small = static_cast<jbyteArray>(g_env->NewGlobalRef(g_env->NewByteArray(16)));
    o.large = static_cast<jbyteArray>(g_env->NewGlobalRef(g_env->NewByteArray(4096)));
    // The first calls fill the class caches and the arrays' elements; the measured calls
    // then find both in place, as every later call of a program does. Every native must
    // succeed on the instant runtime, or the figures would time a refusal.
    InFrame([] {
        // A result of 0 or less counts as a failure, which fits the instant runtime: its answers
        // to these calls are positive, such as 88 for the port list, 7 for the access and 1 for
        // the selection. The chain stops at the first failure, and the message does not say which
        // native it was.
        if (Java_com_mavu_ZyJavaApi_ZybQueryEntry2__JJLcom_mavu_ZyJavaApi_00024ZYBBOXDATA_2(
                g_env, nullptr, 5, 0, g_objects.data) <= 0 ||
            Java_com_mavu_ZyJavaApi_ZybListPort2(g_env, nullptr, 1, 0, g_objects.port,
                                                 g_objects.list) <= 0 ||
            Java_com_mavu_ZyJavaApi_ZybListBox2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBEXTMEM_2(
                g_env, nullptr, 1, 0, g_objects.port, g_objects.serial, g_objects.page) <= 0 ||
            Java_com_mavu_ZyJavaApi_ZybListBox2__JJJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXCONFIG_2(
                g_env, nullptr, 1, 0, 0, g_objects.port, g_objects.serial, g_objects.config) <= 0 ||
            Java_com_mavu_ZyJavaApi_ZybProgram2__JJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBEXTMEM_2(
                g_env, nullptr, 1, 0, g_objects.port, g_objects.serial, g_objects.page) <= 0 ||
            Java_com_mavu_ZyJavaApi_ZybSelect2(g_env, nullptr, 1, 0x10, 0, g_objects.select) <= 0 ||
            Java_com_mavu_ZyJavaApi_ZybEnumPorts2(g_env, nullptr, 0, 0, g_objects.text) <= 0 ||
            Java_com_mavu_ZyJavaApi_ZybAccess2(g_env, nullptr, 1, g_objects.access) <= 0 ||
            Java_com_mavu_ZyJavaApi_ZybCrypt2(g_env, nullptr, 5, 0, g_objects.small, g_objects.area,
                                              g_objects.result) <= 0) {
            Die("a native failed on the instant runtime");
        }
    });
    // A native can return a positive result and still leave an exception pending. It is looked for
    // here because most JNI calls are not allowed in that state, so nothing may be timed with it.
    if (g_env->ExceptionCheck()) {
        g_env->ExceptionDescribe();
        Die("exception pending");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    StartJvm();
    // Has to stand before MakeObjects, whose calls already go through the natives, and to last
    // through the measurements. As a local of main it is undone only when main returns.
    zyrt::ScopedBinding binding(g_runtime);
    LookUpIds();
    MakeObjects();
    std::printf("name,native_ns,reference_ns,ratio,ratio_q1,ratio_q3\n");
    for (const Pair& pair : kPairs) {
        // The filter is a case-sensitive part of the name: "ZybListBox2" runs three pairs, "4 KB"
        // one. A filter that matches nothing prints just the heading and still ends with status 0.
        if (options.filter.empty() ||
            std::string_view(pair.name).find(options.filter) != std::string_view::npos) {
            Measure(pair, options);
        }
    }
    // Exceptions are looked for once, after all pairs, so that no extra check enters the timed
    // loops. If one is pending, the rows are already printed, and the exit status of 1 tells that
    // they must not be used.
    if (g_env->ExceptionCheck()) {
        g_env->ExceptionDescribe();
        Die("exception pending after the measurements");
    }
    return 0;
}
