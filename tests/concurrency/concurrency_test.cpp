// Sixteen threads of one JVM call the box natives and the remote-programming natives at once,
// each on a box of its own and files of its own, for a fixed number of rounds. Every result
// must be the one a single thread would get: lists, box data, crypt round trips, the
// per-thread runtime last error, context files, and update files that reprogram the thread's
// box. The remote-programming last-error store is shared by the process; whatever a thread
// reads from it must be one whole text that some call stored, never a mix of two.

#include <gtest/gtest.h>
#include <jni.h>
#include <stdlib.h>

#include <cstdlib>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "com_mavu_ZyJavaApi.h"
#include "com_mavu_ZyJavaRmtPgm.h"
#include "engine/remote_update.h"
#include "runtime/runtime.h"
#include "runtime/sim/simulator.h"
#include "runtime/sim/state.h"
#include "test_support.h"
#include "tests/jni/java_objects.h"
#include "tests/jni/jvm.h"

namespace jnitest {
namespace {

constexpr int kThreads = 16;
// Rounds per thread; MAVUKEY_CONCURRENCY_ROUNDS sets another number (for long runs).
int Rounds() {
    const char* text = std::getenv("MAVUKEY_CONCURRENCY_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 100;
}
constexpr int kBoxesPerPort = 4;
constexpr uint32_t kFirstSerial = 7000000;
constexpr uint16_t kMask = 4;

uint32_t SerialOf(int t) {
    return kFirstSerial + static_cast<uint32_t>(t);
}
uint32_t FirmCodeOf(int t) {
    return 100 + static_cast<uint32_t>(t);
}
std::string PortOf(int t) {
    return "P" + std::to_string(t / kBoxesPerPort);
}

// Four ports of four boxes (type 3): entry 0 a master entry, entry 1 an entry of the box's own
// firm code, entry 2 a user data entry that the updates rewrite.
zyrt::sim::SimState BoxesState() {
    zyrt::sim::SimState state;
    for (int p = 0; p < kThreads / kBoxesPerPort; ++p) {
        zyrt::sim::SimPort port;
        port.name = "P" + std::to_string(p);
        port.number = static_cast<uint32_t>(10 + p);
        for (int b = 0; b < kBoxesPerPort; ++b) {
            const int t = p * kBoxesPerPort + b;
            zyrt::sim::SimBox box;
            box.serial = SerialOf(t);
            box.mask = kMask;
            box.version = 3;
            box.programCount = 5;
            box.config = 0x1A;
            zyrt::sim::SimEntry master;
            master.ctrl = 0x200;
            master.firmCode = FirmCodeOf(t);
            zyrt::sim::SimEntry entry;
            entry.ctrl = 0x101;
            entry.firmCode = FirmCodeOf(t);
            entry.userCode = 1;
            zyrt::sim::SimEntry data;
            data.ctrl = 0x302;
            data.data1 = 0;
            data.data2 = 0;
            box.entries = {master, entry, data};
            port.boxes.push_back(box);
        }
        state.ports.push_back(port);
    }
    return state;
}

// An update file with one section for the thread's box: the data of entry 2 becomes
// (value, value & 0xFF), at programming counter `counter`.
class UpdateFileWriter : public zys::RemoteUpdate {
  public:
    void Write(const std::string& path, int t, uint32_t counter, uint32_t value) {
        std::vector<uint8_t> section = {0x80, static_cast<uint8_t>(kMask)};
        for (int i = 0; i < 4; ++i) {
            section.push_back(static_cast<uint8_t>(SerialOf(t) >> (8 * i)));
        }
        section.push_back(static_cast<uint8_t>(counter));
        section.push_back(static_cast<uint8_t>(counter >> 8));
        section.push_back(0x72);  // replace the data of entry 2
        for (int i = 0; i < 4; ++i) {
            section.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
        section.push_back(static_cast<uint8_t>(value));
        Open(kModeFile, zys::Text(), path.c_str(), nullptr);
        PrepareRecords(1);
        RecordSlot(0) = section;
        SetRecordCount(1);
        SetHeaderPending();
        WriteRecord(0, zys::Text("; section"), false);
        Close();
    }
};

// The texts the remote-programming store can hold during the run: filled before the threads
// start, read-only while they run.
std::set<std::string> g_texts;

// A worker's calls run in local frames of 64 references (jnitest::InNativeFrame): each call
// makes its own Java objects, and the frame frees them with it.
constexpr jint kWorkerFrame = 64;

class Worker {
  public:
    Worker(JNIEnv* env, int t, const std::filesystem::path& dir) : env_(env), t_(t) {
        context_ = (dir / ("context-" + std::to_string(t) + ".rtc")).string();
        update_ = (dir / ("update-" + std::to_string(t) + ".rtu")).string();
        missing_ = (dir / ("missing-" + std::to_string(t) + ".rtu")).string();
    }

    const std::string& MissingFile() const { return missing_; }

    // The whole text of the store, through GetLastErrorText.
    std::string StoreText() {
        return jnitest::InNativeFrame(
            env_,
            [&] {
                jobject sb = NewStringBuffer(env_, "");
                const jint n = Java_com_mavu_ZyJavaRmtPgm_GetLastErrorText(env_, nullptr, sb);
                std::string text = StringBufferText(env_, sb);
                EXPECT_EQ(static_cast<std::size_t>(n), text.size()) << "thread " << t_;
                return text;
            },
            kWorkerFrame);
    }

    jint ExecuteUpdate(const std::string& file) {
        return jnitest::InNativeFrame(
            env_,
            [&] {
                return Java_com_mavu_ZyJavaRmtPgm_ExecuteRemoteUpdate(
                    env_, nullptr, env_->NewStringUTF(file.c_str()), Serials(), Ports());
            },
            kWorkerFrame);
    }

    void Round(int round) {
        ListPort();
        const uint32_t counter = Config();
        Crypt(round);
        LastError(round);
        CreateContext();
        Update(round, counter);
        Missing();
    }

  private:
    jobject Serial() {
        jobject serial = New(env_, "com/mavu/ZyJavaApi$ZYBSERIAL");
        SetLong(env_, serial, "ulSerial", SerialOf(t_));
        SetShort(env_, serial, "usMask", static_cast<int16_t>(kMask));
        return serial;
    }
    jobjectArray Serials() {
        jclass cls = env_->FindClass("com/mavu/ZyJavaApi$ZYBSERIAL");
        jobjectArray array = env_->NewObjectArray(1, cls, Serial());
        env_->DeleteLocalRef(cls);
        return array;
    }
    jobjectArray Ports() {
        jclass cls = env_->FindClass("java/lang/String");
        jobjectArray array = env_->NewObjectArray(1, cls, env_->NewStringUTF(PortOf(t_).c_str()));
        env_->DeleteLocalRef(cls);
        return array;
    }

    // The thread's port lists its four boxes, its own among them.
    void ListPort() {
        jnitest::InNativeFrame(
            env_,
            [&] {
                jobject list = New(env_, "com/mavu/ZyJavaApi$ZYBBOXLIST");
                const jint r = Java_com_mavu_ZyJavaApi_ZybListPort2(
                    env_, nullptr, 1, 0, env_->NewStringUTF(PortOf(t_).c_str()), list);
                EXPECT_EQ(r, 8 + 8 * kBoxesPerPort) << "thread " << t_;
                EXPECT_EQ(GetShort(env_, list, "cBox"), kBoxesPerPort) << "thread " << t_;
                auto serials = static_cast<jobjectArray>(
                    GetObject(env_, list, "azybsr", "[Lcom/mavu/ZyJavaApi$ZYBSERIAL;"));
                ASSERT_NE(serials, nullptr);
                jobject mine =
                    env_->GetObjectArrayElement(serials, static_cast<jsize>(t_ % kBoxesPerPort));
                ASSERT_NE(mine, nullptr);
                EXPECT_EQ(GetLong(env_, mine, "ulSerial"), SerialOf(t_));
            },
            kWorkerFrame);
    }

    // The box's programming counter, from the configuration listing.
    uint32_t Config() {
        return jnitest::InNativeFrame(
            env_,
            [&]() -> uint32_t {
                jobject config = New(env_, "com/mavu/ZyJavaApi$ZYBBOXCONFIG");
                const jlong r =
                    Java_com_mavu_ZyJavaApi_ZybListBox2__JJJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXCONFIG_2(
                        env_, nullptr, 1, 0x10, 0, env_->NewStringUTF(PortOf(t_).c_str()), Serial(),
                        config);
                EXPECT_GT(r, 0) << "thread " << t_;
                return static_cast<uint32_t>(GetLong(env_, config, "ulProgramCount"));
            },
            kWorkerFrame);
    }

    // The box's data: entry 2's first data word.
    uint32_t DataOfEntry2() {
        return jnitest::InNativeFrame(
            env_,
            [&]() -> uint32_t {
                jobject data = New(env_, "com/mavu/ZyJavaApi$ZYBBOXDATA");
                const jlong r =
                    Java_com_mavu_ZyJavaApi_ZybListBox2__JJJLjava_lang_String_2Lcom_mavu_ZyJavaApi_00024ZYBSERIAL_2Lcom_mavu_ZyJavaApi_00024ZYBBOXDATA_2(
                        env_, nullptr, 1, 0, 0, env_->NewStringUTF(PortOf(t_).c_str()), Serial(),
                        data);
                EXPECT_GT(r, 0) << "thread " << t_;
                EXPECT_EQ(GetShort(env_, data, "cEntry"), 3) << "thread " << t_;
                auto entries = static_cast<jobjectArray>(
                    GetObject(env_, data, "azybbxe", "[Lcom/mavu/ZyJavaApi$ZYBBOXENTRY;"));
                if (entries == nullptr) {
                    ADD_FAILURE() << "no entries";
                    return 0;
                }
                jobject first = env_->GetObjectArrayElement(entries, 1);
                EXPECT_EQ(GetLong(env_, first, "ulFirmCode"), FirmCodeOf(t_));
                jobject third = env_->GetObjectArrayElement(entries, 2);
                return static_cast<uint32_t>(GetLong(env_, third, "ulData1"));
            },
            kWorkerFrame);
    }

    // Access to the box's own entry, its data through ZybQueryEntry2, and a crypt round trip.
    void Crypt(int round) {
        jnitest::InNativeFrame(
            env_,
            [&] {
                jobject access = New(env_, "com/mavu/ZyJavaApi$ZYBACCESS");
                SetLong(env_, access, "lFirmCode", FirmCodeOf(t_));
                SetLong(env_, access, "lUserCode", 1);
                const jlong h = Java_com_mavu_ZyJavaApi_ZybAccess2(env_, nullptr, 1, access);
                ASSERT_GT(h, 0) << "thread " << t_;

                jobject data = New(env_, "com/mavu/ZyJavaApi$ZYBBOXDATA");
                const jlong q =
                    Java_com_mavu_ZyJavaApi_ZybQueryEntry2__JJLcom_mavu_ZyJavaApi_00024ZYBBOXDATA_2(
                        env_, nullptr, h, 0x20, data);
                EXPECT_GT(q, 0) << "thread " << t_;
                auto entries = static_cast<jobjectArray>(
                    GetObject(env_, data, "azybbxe", "[Lcom/mavu/ZyJavaApi$ZYBBOXENTRY;"));
                ASSERT_NE(entries, nullptr);
                jobject entry = env_->GetObjectArrayElement(entries, 1);
                EXPECT_EQ(GetLong(env_, entry, "ulFirmCode"), FirmCodeOf(t_));

                std::vector<uint8_t> plain(16);
                for (std::size_t i = 0; i < plain.size(); ++i) {
                    plain[i] = static_cast<uint8_t>(t_ * 16 + round + static_cast<int>(i));
                }
                jbyteArray bytes = NewBytes(env_, plain);
                jobject area = New(env_, "com/mavu/ZyJavaApi$ZYBAREA");
                SetLong(env_, area, "ulSelectCode", 0x1000 + static_cast<int64_t>(t_));
                jobject result = New(env_, "com/mavu/ZyJavaApi$pInt");
                EXPECT_NE(
                    Java_com_mavu_ZyJavaApi_ZybCrypt2(env_, nullptr, h, 0, bytes, area, result), 0);
                EXPECT_NE(BytesOf(env_, bytes), plain) << "thread " << t_;
                EXPECT_NE(
                    Java_com_mavu_ZyJavaApi_ZybCrypt2(env_, nullptr, h, 1, bytes, area, result), 0);
                EXPECT_EQ(BytesOf(env_, bytes), plain) << "thread " << t_;
                EXPECT_NE(Java_com_mavu_ZyJavaApi_ZybRelease2(env_, nullptr, h), 0);
            },
            kWorkerFrame);
    }

    // The runtime's last error belongs to the calling thread.
    void LastError(int round) {
        const jlong code = 1000 + t_ * 100 + round;
        Java_com_mavu_ZyJavaApi_ZybSetLastError(env_, nullptr, code);
        EXPECT_EQ(Java_com_mavu_ZyJavaApi_ZybGetLastError(env_, nullptr), code);
    }

    void CreateContext() {
        const jint r = jnitest::InNativeFrame(
            env_,
            [&] {
                return Java_com_mavu_ZyJavaRmtPgm_CreateRemoteContext(
                    env_, nullptr, env_->NewStringUTF(context_.c_str()), Serials(), Ports(),
                    JNI_FALSE);
            },
            kWorkerFrame);
        EXPECT_GT(r, 0) << "thread " << t_ << ": " << StoreText();
        EXPECT_EQ(mvtest::ReadFile(context_).rfind("[MAVU-SYSTEMS Control File]\r\n", 0), 0u);
        CheckStoreText();
    }

    // Reprograms entry 2 with this round's value: one box updated, and the box reports it.
    void Update(int round, uint32_t counter) {
        const uint32_t value =
            0x10000u * static_cast<uint32_t>(t_ + 1) + static_cast<uint32_t>(round);
        UpdateFileWriter writer;
        writer.Write(update_, t_, counter, value);
        const jint r = ExecuteUpdate(update_);
        EXPECT_EQ(r, 1) << "thread " << t_ << ": " << StoreText();
        EXPECT_EQ(DataOfEntry2(), value) << "thread " << t_;
        // A section for another programming counter is not executed, and the box keeps its
        // data.
        writer.Write(update_, t_, counter + 1, value + 1);
        EXPECT_EQ(ExecuteUpdate(update_), 0) << "thread " << t_;
        EXPECT_EQ(DataOfEntry2(), value) << "thread " << t_;
        CheckStoreText();
    }

    // A missing update file fails with the file's message.
    void Missing() {
        EXPECT_EQ(ExecuteUpdate(missing_), 0);
        CheckStoreText();
    }

    // The store's text, read while other threads write it, is one of the whole texts.
    void CheckStoreText() {
        static const std::regex counter_message(
            "Remote programming needs MAVU-BOX programming counter value [0-9]+ instead of "
            "[0-9]+\"");
        const std::string text = StoreText();
        if (g_texts.count(text) == 0 && !std::regex_match(text, counter_message)) {
            ADD_FAILURE() << "thread " << t_ << " read a text no call stored: \"" << text << "\"";
        }
    }

    JNIEnv* env_;
    int t_;
    std::string context_;
    std::string update_;
    std::string missing_;
};

TEST(Concurrency, SixteenThreadsOnTheirOwnBoxesAndFiles) {
    ASSERT_NE(Vm(), nullptr);
    std::filesystem::create_directories(MAVUKEY_TEST_TMP);
    std::string pattern = std::string(MAVUKEY_TEST_TMP) + "/concurrency_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;

    zyrt::sim::Simulator simulator(BoxesState());
    zyrt::ScopedBinding binding(simulator);

    // Every text the store can hold during the run, from one thread first: success and each
    // thread's missing file (the counter message of a repeated update is matched by its form).
    JNIEnv* env = Env();
    g_texts.insert("No error.");
    for (int t = 0; t < kThreads; ++t) {
        Worker worker(env, t, dir);
        EXPECT_EQ(worker.ExecuteUpdate(worker.MissingFile()), 0);
        g_texts.insert(worker.StoreText());
    }
    ASSERT_EQ(g_texts.size(), static_cast<std::size_t>(kThreads) + 1)
        << "each missing file gives its own text";

    const int rounds = Rounds();
    CapturedStdout console;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            JNIEnv* thread_env = nullptr;
            const bool attached =
                Vm()->AttachCurrentThread(reinterpret_cast<void**>(&thread_env), nullptr) == JNI_OK;
            start.arrive_and_wait();
            ASSERT_TRUE(attached);
            Worker worker(thread_env, t, dir);
            for (int round = 0; round < rounds; ++round) {
                worker.Round(round);
            }
            EXPECT_FALSE(thread_env->ExceptionCheck());
            Vm()->DetachCurrentThread();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::string output = console.Text();
    std::filesystem::remove_all(dir);

    // Each report line was written whole: one per update and one per refused section.
    static const std::regex report_line(
        "User Data Entry 3 \\(contents [0-9]+-[0-9]+\\) replaced by [0-9]+-[0-9]+|"
        "Remote programming needs MAVU-BOX programming counter value [0-9]+ instead of [0-9]+\"");
    std::size_t lines = 0;
    std::size_t start_of_line = 0;
    for (std::size_t end; (end = output.find('\n', start_of_line)) != std::string::npos;
         start_of_line = end + 1, ++lines) {
        const std::string line = output.substr(start_of_line, end - start_of_line);
        EXPECT_TRUE(std::regex_match(line, report_line)) << "torn report line: \"" << line << "\"";
    }
    EXPECT_EQ(start_of_line, output.size()) << "output does not end with a whole line";
    EXPECT_EQ(lines, static_cast<std::size_t>(2 * kThreads * rounds));
}

}  // namespace
}  // namespace jnitest
