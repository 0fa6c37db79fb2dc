// Per-call cost of representative natives of the bridge, each against a baseline that makes
// only the JNI accesses the native must make (the same field reads and writes, array element
// accesses and string or array pinning) with field IDs looked up once. Both run in one JVM
// created in-process, on a runtime that returns at once, so that the ratio native / baseline
// is the bridge's own overhead: class-cache checks, argument checks, record conversion, the
// runtime dispatch and the exception guard.
//
// The natives are called as the C functions they are, as the JNI harness does; a call from
// Java adds the same transition cost to both sides.

#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com_mavu_ZyJavaApi.h"
#include "runtime/records.h"
#include "runtime/runtime.h"

namespace {

JNIEnv* g_env = nullptr;

// A runtime whose operations return at once: the four measured ones copy a prepared record
// into the caller's buffer and report its size; everything else fails.
class InstantRuntime final : public zyrt::Runtime {
  public:
    InstantRuntime() {
        data_.flCtrl = 1;
        data_.usVersion = 3;
        data_.cEntry = static_cast<uint16_t>(kZybMaxEntries);
        for (uint32_t i = 0; i < kZybMaxEntries; ++i) {
            data_.azybbxe[i] = ZYBBOXENTRY{0x100 + i, 10, i, 1000 + i, i};
        }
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
    int32_t ZybAccess2(uint32_t, ZYBACCESS*) override { return 0; }
    uint32_t ZybSelect2(uint32_t, uint32_t, uint32_t, ZYBSELECT*) override { return 0; }
    uint32_t ZybCrypt2(uint32_t, uint32_t, void*, ZYBAREA*, uint32_t, uint32_t* out) override {
        *out = 1;
        return 1;
    }
    int32_t ZybListBox2(uint32_t, uint32_t, const char*, const ZYBSERIAL*, void* out,
                        uint32_t size) override {
        std::memcpy(out, &data_, std::min<std::size_t>(size, sizeof data_));
        return static_cast<int32_t>(sizeof data_);
    }
    uint32_t ZybProgram2(uint32_t, uint32_t, const char*, const ZYBSERIAL*, const void*) override {
        return 0;
    }
    uint32_t ZybListPort2(uint32_t, uint32_t, const char*, void* out, uint32_t size) override {
        std::memcpy(out, &list_, std::min<std::size_t>(size, sizeof list_));
        return 8 + 8 * 10;
    }
    uint32_t ZybQueryPort2(uint32_t, uint32_t, const char*, void*, uint32_t) override { return 0; }
    int32_t ZybQueryEntry2(uint32_t, uint32_t, void* out, uint32_t size) override {
        std::memcpy(out, &data_, std::min<std::size_t>(size, sizeof data_));
        return static_cast<int32_t>(sizeof data_);
    }
    uint32_t ZybQuerySystem2(uint32_t, uint32_t, void*, uint32_t) override { return 0; }
    uint32_t ZybQueryStatus2(uint32_t, uint32_t, void*, uint32_t) override { return 0; }
    uint32_t ZybQueryInfo2(uint32_t, uint32_t, void*, uint32_t) override { return 0; }
    uint32_t ZybEnumPorts2(uint32_t, uint32_t, char*, uint32_t) override { return 0; }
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

    ZYBBOXDATA data_{};
    ZYBBOXLIST list_{};
};

InstantRuntime g_runtime;

void Die(const char* what) {
    std::fprintf(stderr, "bench_jni: %s\n", what);
    std::exit(1);
}

jclass Class(const char* name) {
    jclass cls = g_env->FindClass(name);
    if (cls == nullptr) {
        Die(name);
    }
    return cls;
}
jfieldID Field(jclass cls, const char* name, const char* sig) {
    jfieldID id = g_env->GetFieldID(cls, name, sig);
    if (id == nullptr) {
        Die(name);
    }
    return id;
}
jobject New(jclass cls) {
    jmethodID ctor = g_env->GetMethodID(cls, "<init>", "()V");
    jobject object = ctor != nullptr ? g_env->NewObject(cls, ctor) : nullptr;
    if (object == nullptr) {
        Die("constructor");
    }
    return g_env->NewGlobalRef(object);
}

// The field IDs a baseline uses, looked up once.
struct Ids {
    jclass entry, data, serial, list, area, pint;
    jfieldID e_ctrl, e_firm, e_user, e_d1, e_d2;
    jfieldID d_ctrl, d_version, d_count, d_entries;
    jfieldID s_serial, s_mask, s_reserved;
    jfieldID l_ctrl, l_count, l_reserved, l_serials;
    jfieldID a_ctrl, a_selctrl, a_select, a_crc, a_reserved, a_gap;
    jfieldID p_value;
};
Ids g_ids;

void LookUpIds() {
    Ids& i = g_ids;
    i.entry = static_cast<jclass>(g_env->NewGlobalRef(Class("com/mavu/ZyJavaApi$ZYBBOXENTRY")));
    i.data = static_cast<jclass>(g_env->NewGlobalRef(Class("com/mavu/ZyJavaApi$ZYBBOXDATA")));
    i.serial = static_cast<jclass>(g_env->NewGlobalRef(Class("com/mavu/ZyJavaApi$ZYBSERIAL")));
    i.list = static_cast<jclass>(g_env->NewGlobalRef(Class("com/mavu/ZyJavaApi$ZYBBOXLIST")));
    i.area = static_cast<jclass>(g_env->NewGlobalRef(Class("com/mavu/ZyJavaApi$ZYBAREA")));
    i.pint = static_cast<jclass>(g_env->NewGlobalRef(Class("com/mavu/ZyJavaApi$pInt")));
    i.e_ctrl = Field(i.entry, "flCtrl", "J");
    i.e_firm = Field(i.entry, "ulFirmCode", "J");
    i.e_user = Field(i.entry, "ulUserCode", "J");
    i.e_d1 = Field(i.entry, "ulData1", "J");
    i.e_d2 = Field(i.entry, "ulData2", "J");
    i.d_ctrl = Field(i.data, "flCtrl", "J");
    i.d_version = Field(i.data, "usVersion", "S");
    i.d_count = Field(i.data, "cEntry", "S");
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
    i.p_value = Field(i.pint, "value", "I");
}

// The Java objects of the calls, made once (their arrays filled with elements, as after a
// first call).
struct Objects {
    jobject data, list, serial, area, result;
    jstring port;
    jbyteArray small, large;
};
Objects g_objects;

// ---- baselines: the JNI accesses of each native and nothing else ----

void BaselineBoxDataOut(JNIEnv* env, jobject data, const ZYBBOXDATA& in) {
    const Ids& i = g_ids;
    env->SetLongField(data, i.d_ctrl, in.flCtrl);
    env->SetShortField(data, i.d_version, static_cast<jshort>(in.usVersion));
    env->SetShortField(data, i.d_count, static_cast<jshort>(in.cEntry));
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
        env->DeleteLocalRef(e);
    }
    env->DeleteLocalRef(array);
}

jlong BaselineQueryEntryBoxData(JNIEnv* env, jobject data) {
    BaselineBoxDataOut(env, data, g_runtime.data_);
    return sizeof(ZYBBOXDATA);
}

jint BaselineListPort(JNIEnv* env, jstring port, jobject list) {
    const Ids& i = g_ids;
    const char* chars = env->GetStringUTFChars(port, nullptr);
    benchmark::DoNotOptimize(chars);
    env->ReleaseStringUTFChars(port, chars);
    const ZYBBOXLIST& in = g_runtime.list_;
    env->SetLongField(list, i.l_ctrl, in.flCtrl);
    env->SetShortField(list, i.l_count, static_cast<jshort>(in.cBox));
    env->SetShortField(list, i.l_reserved, static_cast<jshort>(in.usReserved));
    auto array = static_cast<jobjectArray>(env->GetObjectField(list, i.l_serials));
    const jsize n = env->GetArrayLength(array);
    for (jsize k = 0; k < n; ++k) {
        jobject s = env->GetObjectArrayElement(array, k);
        env->SetLongField(s, i.s_serial, in.azybsr[k].ulSerial);
        env->SetShortField(s, i.s_mask, static_cast<jshort>(in.azybsr[k].usMask));
        env->SetShortField(s, i.s_reserved, static_cast<jshort>(in.azybsr[k].usReserved));
        env->DeleteLocalRef(s);
    }
    env->DeleteLocalRef(array);
    return 8 + 8 * 10;
}

jlong BaselineListBoxData(JNIEnv* env, jstring port, jobject serial, jobject data) {
    const Ids& i = g_ids;
    ZYBSERIAL s{};
    s.ulSerial = static_cast<uint32_t>(env->GetLongField(serial, i.s_serial));
    s.usMask = static_cast<uint16_t>(env->GetShortField(serial, i.s_mask));
    s.usReserved = static_cast<uint16_t>(env->GetShortField(serial, i.s_reserved));
    benchmark::DoNotOptimize(s);
    const char* chars = env->GetStringUTFChars(port, nullptr);
    benchmark::DoNotOptimize(chars);
    env->ReleaseStringUTFChars(port, chars);
    BaselineBoxDataOut(env, data, g_runtime.data_);
    return sizeof(ZYBBOXDATA);
}

jint BaselineCrypt(JNIEnv* env, jbyteArray bytes, jobject area, jobject result) {
    const Ids& i = g_ids;
    ZYBAREA a{};
    a.flCtrl = static_cast<uint32_t>(env->GetLongField(area, i.a_ctrl));
    a.flSelCtrl = static_cast<uint32_t>(env->GetLongField(area, i.a_selctrl));
    a.ulSelectCode = static_cast<uint32_t>(env->GetLongField(area, i.a_select));
    a.ulCrc = static_cast<uint32_t>(env->GetLongField(area, i.a_crc));
    a.ulReserved = static_cast<uint32_t>(env->GetLongField(area, i.a_reserved));
    jobject gap = env->GetObjectField(area, i.a_gap);  // null: nothing pinned
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(env->GetArrayLength(bytes));  // the count the runtime is given
    jbyte* elements = env->GetByteArrayElements(bytes, nullptr);
    benchmark::DoNotOptimize(elements);
    env->ReleaseByteArrayElements(bytes, elements, 0);
    env->DeleteLocalRef(gap);
    env->SetIntField(result, i.p_value, 1);
    return 1;
}

// ---- the benchmarks ----

// Runs f in a local frame, as a native called from Java runs.
template <typename F>
void InFrame(F&& f) {
    g_env->PushLocalFrame(32);
    f();
    g_env->PopLocalFrame(nullptr);
}

void QueryEntryBoxData_Native(benchmark::State& state) {
    for (auto _ : state) {
        InFrame([] {
            benchmark::DoNotOptimize(
                Java_com_mavu_ZyJavaApi_ZybQueryEntry2__JJLcom_mavu_ZyJavaApi_00024ZYBBOXDATA_2(
                    g_env, nullptr, 5, 0, g_objects.data));
        });
    }
}
void QueryEntryBoxData_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        InFrame([] { benchmark::DoNotOptimize(BaselineQueryEntryBoxData(g_env, g_objects.data)); });
    }
}

void ListPort_Native(benchmark::State& state) {
    for (auto _ : state) {
        InFrame([] {
            benchmark::DoNotOptimize(Java_com_mavu_ZyJavaApi_ZybListPort2(
                g_env, nullptr, 1, 0, g_objects.port, g_objects.list));
        });
    }
}
void ListPort_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        InFrame([] {
            benchmark::DoNotOptimize(BaselineListPort(g_env, g_objects.port, g_objects.list));
        });
    }
}

void ListBoxData_Native(benchmark::State& state) {
    for (auto _ : state) {
        InFrame([] {
            benchmark::DoNotOptimize(
                Java_com_mavu_ZyJavaApi_ZybListBox2__JJJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXDATA_2(
                    g_env, nullptr, 1, 0, 0, g_objects.port, g_objects.serial, g_objects.data));
        });
    }
}
void ListBoxData_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        InFrame([] {
            benchmark::DoNotOptimize(
                BaselineListBoxData(g_env, g_objects.port, g_objects.serial, g_objects.data));
        });
    }
}

jbyteArray CryptData(const benchmark::State& state) {
    return state.range(0) == 16 ? g_objects.small : g_objects.large;
}
void Crypt_Native(benchmark::State& state) {
    jbyteArray bytes = CryptData(state);
    for (auto _ : state) {
        InFrame([bytes] {
            benchmark::DoNotOptimize(Java_com_mavu_ZyJavaApi_ZybCrypt2(
                g_env, nullptr, 5, 0, bytes, g_objects.area, g_objects.result));
        });
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
void Crypt_Baseline(benchmark::State& state) {
    jbyteArray bytes = CryptData(state);
    for (auto _ : state) {
        InFrame([bytes] {
            benchmark::DoNotOptimize(BaselineCrypt(g_env, bytes, g_objects.area, g_objects.result));
        });
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(QueryEntryBoxData_Native);
BENCHMARK(QueryEntryBoxData_Baseline);
BENCHMARK(ListPort_Native);
BENCHMARK(ListPort_Baseline);
BENCHMARK(ListBoxData_Native);
BENCHMARK(ListBoxData_Baseline);
BENCHMARK(Crypt_Native)->Arg(16)->Arg(4096);
BENCHMARK(Crypt_Baseline)->Arg(16)->Arg(4096);

void StartJvm() {
    std::string class_path = std::string("-Djava.class.path=") + MAVUKEY_CLASSES_JAR;
    JavaVMOption options[2];
    options[0].optionString = class_path.data();
    options[1].optionString = const_cast<char*>("-Xrs");  // the VM leaves the signals alone
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = 2;
    args.options = options;
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM* vm = nullptr;
    void* env = nullptr;
    if (JNI_CreateJavaVM(&vm, &env, &args) != JNI_OK) {
        Die("JNI_CreateJavaVM failed");
    }
    g_env = static_cast<JNIEnv*>(env);
}

void MakeObjects() {
    Objects& o = g_objects;
    o.data = New(g_ids.data);
    o.list = New(g_ids.list);
    o.serial = New(g_ids.serial);
    o.area = New(g_ids.area);
    o.result = New(g_ids.pint);
    o.port = static_cast<jstring>(g_env->NewGlobalRef(g_env->NewStringUTF("USB")));
    o.small = static_cast<jbyteArray>(g_env->NewGlobalRef(g_env->NewByteArray(16)));
    o.large = static_cast<jbyteArray>(g_env->NewGlobalRef(g_env->NewByteArray(4096)));
    // The first calls fill the class caches and the arrays' elements; the measured calls
    // then find both in place, as every later call of a program does.
    InFrame([] {
        if (Java_com_mavu_ZyJavaApi_ZybQueryEntry2__JJLcom_mavu_ZyJavaApi_00024ZYBBOXDATA_2(
                g_env, nullptr, 5, 0, g_objects.data) <= 0 ||
            Java_com_mavu_ZyJavaApi_ZybListPort2(g_env, nullptr, 1, 0, g_objects.port,
                                                 g_objects.list) <= 0 ||
            Java_com_mavu_ZyJavaApi_ZybCrypt2(g_env, nullptr, 5, 0, g_objects.small, g_objects.area,
                                              g_objects.result) <= 0) {
            Die("a native failed on the instant runtime");
        }
    });
    if (g_env->ExceptionCheck()) {
        g_env->ExceptionDescribe();
        Die("exception pending");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    StartJvm();
    zyrt::ScopedBinding binding(g_runtime);
    LookUpIds();
    MakeObjects();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
