// Sixteen Java threads make their first calls at the same moment: every class cache is filled
// exactly once, and every thread's conversions come out right.

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "bridge/records.h"
#include "com_mavu_ZyJavaApi.h"
#include "tests/jni/java_objects.h"
#include "tests/jni/jvm.h"

namespace jnitest {
namespace {

// Each thread attaches to the one virtual machine, waits at a latch and then runs the same series
// of conversions on objects and records of its own. The values are derived from the thread's
// number, so a result taken from another thread would usually show up as a wrong number. Before
// the threads start, every record cache must still be unfilled. After they are joined, every cache
// must be filled with a fill count of one. The test therefore needs a process in which no earlier
// test has converted a record.
constexpr int kThreads = 16;

// One thread's first calls: every record class once, with values of its own, checked.
void FirstCalls(JNIEnv* env, int t) {
    // The top bit is set so that a sign error shows. Thread 3 gets 0x80000003, which must read
    // back from a Java long as 2147483651, not as a negative number.
    const uint32_t serial_no = 0x80000000u + static_cast<uint32_t>(t);

    jobject serial = New(env, "com/mavu/ZyJavaApi$ZYBSERIAL");
    // For thread 3 the field holds 0x180000003, and the C record must end up with 0x80000003.
    SetLong(env, serial, "ulSerial", 0x100000000LL + serial_no);  // high bits are dropped
    ZYBSERIAL c_serial{};
    EXPECT_TRUE(ToC(env, serial, c_serial));
    EXPECT_EQ(c_serial.ulSerial, serial_no);

    ZYBBOXDATA data{};
    data.cEntry = 3;
    for (uint32_t i = 0; i < 3; ++i) {
        data.azybbxe[i].ulFirmCode = serial_no + i;
    }
    jobject jdata = New(env, "com/mavu/ZyJavaApi$ZYBBOXDATA");
    // The array field is set to null first, so the array read back below can only have been put
    // there by ToJava.
    SetObject(env, jdata, "azybbxe", "[Lcom/mavu/ZyJavaApi$ZYBBOXENTRY;", nullptr);
    EXPECT_TRUE(ToJava(env, data, jdata));
    auto entries = static_cast<jobjectArray>(
        GetObject(env, jdata, "azybbxe", "[Lcom/mavu/ZyJavaApi$ZYBBOXENTRY;"));
    // A failed ASSERT leaves only FirstCalls. The thread's lambda goes on to check for an
    // exception, pop its frame and detach.
    ASSERT_NE(entries, nullptr);
    for (jsize i = 0; i < 3; ++i) {
        jobject e = env->GetObjectArrayElement(entries, i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(GetLong(env, e, "ulFirmCode"), static_cast<int64_t>(serial_no) + i);
    }

    ZYBBOXLIST list{};
    list.cBox = 1;
    list.azybsr[0].ulSerial = serial_no;
    jobject jlist = New(env, "com/mavu/ZyJavaApi$ZYBBOXLIST");
    EXPECT_TRUE(ToJava(env, list, jlist));
    // Unlike azybbxe above, this field was not set to null, so the array may come from the
    // constructor or from ToJava.
    auto serials = static_cast<jobjectArray>(
        GetObject(env, jlist, "azybsr", "[Lcom/mavu/ZyJavaApi$ZYBSERIAL;"));
    jobject first = env->GetObjectArrayElement(serials, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLong(env, first, "ulSerial"), static_cast<int64_t>(serial_no));

    ZYBBOXCONFIG config{};
    config.ulProgramCount = serial_no;
    jobject jconfig = New(env, "com/mavu/ZyJavaApi$ZYBBOXCONFIG");
    EXPECT_TRUE(ToJava(env, config, jconfig));
    EXPECT_EQ(GetLong(env, jconfig, "ulProgramCount"), static_cast<int64_t>(serial_no));

    jobject page = New(env, "com/mavu/ZyJavaApi$ZYBEXTMEM");
    // A negative value checks that the sign survives the way to C. Thread 0 tests plain zero.
    SetShort(env, page, "iPage", static_cast<int16_t>(-t));
    ZYBEXTMEM c_page{};
    EXPECT_TRUE(ToC(env, page, c_page));
    EXPECT_EQ(c_page.iPage, -t);
    EXPECT_TRUE(ToJava(env, c_page, page));

    ZYBVERSION version{};
    version.usBuild = static_cast<uint16_t>(t);
    jobject jversion = New(env, "com/mavu/ZyJavaApi$ZYBVERSION");
    EXPECT_TRUE(ToJava(env, version, jversion));
    EXPECT_EQ(GetShort(env, jversion, "usBuild"), t);

    ZYBSTATUS status{static_cast<uint16_t>(t), 0};
    jobject jstatus = New(env, "com/mavu/ZyJavaApi$ZYBSTATUS");
    EXPECT_TRUE(ToJava(env, status, jstatus));
    EXPECT_EQ(GetShort(env, jstatus, "usFlags"), t);

    ZYBPORT port{};
    port.ulAddress = serial_no;
    jobject jport = New(env, "com/mavu/ZyJavaApi$ZYBPORT");
    EXPECT_TRUE(ToJava(env, port, jport));
    EXPECT_EQ(GetLong(env, jport, "ulAddress"), static_cast<int64_t>(serial_no));

    ZybPortNameBuffer port_name;
    {
        // The record is built in a struct and copied in as bytes, which depends on neither the
        // buffer's alignment nor its type.
        ZYBPORTNAME r{};
        r.lPort = -t;
        std::memcpy(port_name.bytes, &r, sizeof r);
    }
    jobject jport_name = New(env, "com/mavu/ZyJavaApi$ZYBPORTNAME");
    EXPECT_TRUE(ToJava(env, port_name, jport_name));
    // This field is signed, in contrast to the serial numbers: thread 5 must read -5 from the Java
    // long, not 4294967291.
    EXPECT_EQ(GetLong(env, jport_name, "lPort"), -t);

    jobject program = New(env, "com/mavu/ZyJavaApi$ZYBPROGRAM");
    SetLong(env, program, "flCtrl", t);
    ZYBPROGRAM c_program{};
    EXPECT_TRUE(ToC(env, program, c_program));
    EXPECT_EQ(c_program.flCtrl, static_cast<uint32_t>(t));

    // Only the return value is checked here. The call matters because it is this class's first
    // use, which the fill count at the end relies on.
    ZybSystemBuffer system;
    jobject jsystem = New(env, "com/mavu/ZyJavaApi$ZYBSYSTEM");
    EXPECT_TRUE(ToJava(env, system, jsystem));

    jobject open = New(env, "com/mavu/ZyJavaApi$ZYBOPENENTRY");
    SetLong(env, open, "ulFirmCode", t);
    ZYBOPENENTRY c_open{};
    EXPECT_TRUE(ToC(env, open, c_open));
    EXPECT_EQ(c_open.ulFirmCode, static_cast<uint32_t>(t));
    // The Java object still holds t from the step before, so reading 0 afterwards shows that
    // ToJava overwrote the field. Thread 0 cannot show this, because its value was 0 already.
    ZybOpenEntryBuffer open_buffer;
    EXPECT_TRUE(ToJava(env, open_buffer, open, "ZybQueryEntry2", true));
    EXPECT_EQ(GetLong(env, open, "ulFirmCode"), 0);

    jobject access = New(env, "com/mavu/ZyJavaApi$ZYBACCESS");
    // The conversion must drop bit 0x80000 and keep the rest: thread 5 passes 0x80005 and expects
    // 5. As t stays below 16, it never overlaps that bit.
    SetLong(env, access, "flCtrl", 0x80000 | t);
    ZybAccessInput c_access;
    EXPECT_TRUE(ToC(env, access, c_access));
    EXPECT_EQ(c_access.record.flCtrl, static_cast<uint32_t>(t));

    jobject area = New(env, "com/mavu/ZyJavaApi$ZYBAREA");
    SetLong(env, area, "ulSelectCode", t);
    {
        ZybAreaInput c_area;
        EXPECT_TRUE(ToC(env, area, c_area));
        EXPECT_EQ(c_area.record.ulSelectCode, static_cast<uint32_t>(t));
    }

    jobject select = New(env, "com/mavu/ZyJavaApi$ZYBSELECT");
    SetInt(env, select, "cbInit", t);
    ZYBSELECT c_select{};
    EXPECT_TRUE(ToC(env, select, c_select));
    EXPECT_EQ(c_select.cbInit, t);

    jobject pint = New(env, "com/mavu/ZyJavaApi$pInt");
    EXPECT_TRUE(ToJava(env, PInt{serial_no}, pint));
    // A Java int is signed, so thread 3 reads -2147483645. The cast back to unsigned gives
    // 0x80000003 again.
    EXPECT_EQ(static_cast<uint32_t>(GetInt(env, pint, "value")), serial_no);

    ZymServerBuffer server;
    jobject jserver = New(env, "com/mavu/ZyJavaApi$ZYMSERVER");
    EXPECT_TRUE(ToJava(env, server, jserver));

    ZymClusterMapBuffer map;
    jobject jmap = New(env, "com/mavu/ZyJavaApi$ZYMCLUSTERMAP");
    EXPECT_TRUE(ToJava(env, map, jmap));

    ZymClusterListBuffer clusters;
    {
        // One entry is announced and filled, so only element 0 of the Java array is examined
        // below.
        ZYMCLUSTERLIST head{};
        head.cEntry = 1;
        head.azymclu[0].ulFirmCode = serial_no;
        std::memcpy(clusters.bytes, &head, sizeof head);
    }
    jobject jclusters = New(env, "com/mavu/ZyJavaApi$ZYMCLUSTERLIST");
    EXPECT_TRUE(ToJava(env, clusters, jclusters));
    auto cluster_array = static_cast<jobjectArray>(
        GetObject(env, jclusters, "azymclu", "[Lcom/mavu/ZyJavaApi$ZYMCLUSTER;"));
    jobject cluster = env->GetObjectArrayElement(cluster_array, 0);
    ASSERT_NE(cluster, nullptr);
    EXPECT_EQ(GetLong(env, cluster, "ulFirmCode"), static_cast<int64_t>(serial_no));

    ZymUserListBuffer users;
    jobject jusers = New(env, "com/mavu/ZyJavaApi$ZYMUSERLIST");
    EXPECT_TRUE(ToJava(env, users, jusers));

    jobject sb = NewStringBuffer(env, "");
    // The native is called as a plain C function, with null for its class or object argument. The
    // expected result, 33, is the length of the text checked on the next line.
    EXPECT_EQ(Java_com_mavu_ZyJavaApi_MavuKJniGetVersionString(env, nullptr, sb), 33);
    EXPECT_EQ(StringBufferText(env, sb), "Version 6.50b of January 30, 2019");
}

TEST(FirstUse, SixteenThreadsAtOnce) {
    ASSERT_NE(Vm(), nullptr);
    // This has to run before any thread starts: a cache filled earlier would make the final count
    // say nothing about the race.
    for (ClassCache* cache : AllRecordCaches()) {
        ASSERT_FALSE(cache->IsFilled()) << cache->ClassName() << ": not a fresh process";
    }
    std::latch attached(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&attached, t] {
            JNIEnv* env = nullptr;
            // The result is only stored here and asserted after the latch. A thread that returned
            // before arriving would leave the others waiting forever.
            bool ok = Vm()->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) == JNI_OK;
            attached.arrive_and_wait();  // every thread starts its first call at once
            ASSERT_TRUE(ok);
            // FirstCalls deletes none of its local references, and an attached thread does not
            // return to Java to have them freed. The frame makes room for them and releases them
            // together.
            env->PushLocalFrame(128);
            FirstCalls(env, t);
            EXPECT_FALSE(env->ExceptionCheck());
            env->PopLocalFrame(nullptr);
            Vm()->DetachCurrentThread();
        });
    }
    // Joining makes the threads' writes visible before the caches are read, and keeps the latch
    // alive until no thread uses it.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (ClassCache* cache : AllRecordCaches()) {
        // FirstCalls must touch every class in this list, so a record class added to
        // AllRecordCaches needs a call there too.
        EXPECT_TRUE(cache->IsFilled()) << cache->ClassName();
        // Two threads that both filled a cache would give 2 here, even if all their conversions
        // came out right.
        EXPECT_EQ(cache->FillCount(), 1) << cache->ClassName();
    }
}

}  // namespace
}  // namespace jnitest
