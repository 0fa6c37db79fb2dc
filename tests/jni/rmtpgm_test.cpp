// The natives of com.mavu.ZyJavaRmtPgm: argument checks in their order, the working copies
// (serial records, port names cut to 7 bytes), both flows through Java objects, and the
// last-error text with its 255-byte cut.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "com_mavu_ZyJavaRmtPgm.h"
#include "engine/remote_file.h"
#include "engine/rmt_pgm.h"
#include "engine/update_writer.h"
#include "tests/engine/box_runtime.h"
#include "tests/jni/java_objects.h"
#include "tests/jni/jvm.h"
#include "tests/jni/text_cut_cases.h"

namespace jnitest {
namespace {

using enginetest::BoxRuntime;
using enginetest::OlderBox;
using ::testing::HasSubstr;

constexpr const char* kSerialClass = "com/mavu/ZyJavaApi$ZYBSERIAL";

class RmtPgmNativesTest : public JniTest {
  protected:
    void SetUp() override {
        JniTest::SetUp();
        std::filesystem::create_directories(MAVUKEY_TEST_TMP);
        std::string pattern = std::string(MAVUKEY_TEST_TMP) + "/rmtpgm_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        JniTest::TearDown();
    }

    jstring Str(const std::string& s) { return env->NewStringUTF(s.c_str()); }

    jobject Serial(int64_t serial, int16_t mask) {
        jobject o = New(env, kSerialClass);
        SetLong(env, o, "ulSerial", serial);
        SetShort(env, o, "usMask", mask);
        return o;
    }
    // An array of serial records; a negative serial leaves a null element.
    jobjectArray Serials(const std::vector<int64_t>& serials) {
        jclass cls = env->FindClass(kSerialClass);
        jobjectArray array = env->NewObjectArray(static_cast<jsize>(serials.size()), cls, nullptr);
        for (std::size_t i = 0; i < serials.size(); ++i) {
            if (serials[i] >= 0) {
                env->SetObjectArrayElement(array, static_cast<jsize>(i), Serial(serials[i], 4));
            }
        }
        return array;
    }
    // An array of port names; a null entry leaves a null element.
    jobjectArray Ports(const std::vector<const char*>& ports) {
        jclass cls = env->FindClass("java/lang/String");
        jobjectArray array = env->NewObjectArray(static_cast<jsize>(ports.size()), cls, nullptr);
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (ports[i] != nullptr) {
                env->SetObjectArrayElement(array, static_cast<jsize>(i), Str(ports[i]));
            }
        }
        return array;
    }

    jint Create(jstring file, jobjectArray serials, jobjectArray ports, bool append = false) {
        return InNativeFrame(env, [&] {
            return Java_com_mavu_ZyJavaRmtPgm_CreateRemoteContext(env, nullptr, file, serials,
                                                                  ports, append);
        });
    }
    jint Execute(jstring file, jobjectArray serials, jobjectArray ports) {
        return InNativeFrame(env, [&] {
            return Java_com_mavu_ZyJavaRmtPgm_ExecuteRemoteUpdate(env, nullptr, file, serials,
                                                                  ports);
        });
    }
    jint LastError() { return Java_com_mavu_ZyJavaRmtPgm_GetLastError(env, nullptr); }
    // The text GetLastErrorText appends to a new StringBuffer, and its result.
    std::string LastErrorText(jint* n = nullptr) {
        jobject sb = NewStringBuffer(env, "");
        const jint r = InNativeFrame(
            env, [&] { return Java_com_mavu_ZyJavaRmtPgm_GetLastErrorText(env, nullptr, sb); });
        if (n != nullptr) {
            *n = r;
        }
        return StringBufferText(env, sb);
    }

    std::string PathOf(const char* name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
    BoxRuntime runtime_;
};

// Runs first in this process: the store starts with code 0 and "No error.".
TEST_F(RmtPgmNativesTest, StoreStartsWithNoError) {
    jint n = 0;
    EXPECT_EQ(LastErrorText(&n), "No error.");
    EXPECT_EQ(n, 9);
    EXPECT_EQ(LastError(), 0);
}

TEST_F(RmtPgmNativesTest, CreateContextChecksItsArgumentsInOrder) {
    const std::string file = PathOf("refused.rtc");
    struct Case {
        const char* what;
        bool null_file;
        std::vector<int64_t> serials;  // -1: null element
        bool null_serials;
        std::vector<const char*> ports;
        bool null_ports;
        const char* text;
    } cases[] = {
        {"null file name",
         true,
         {1},
         false,
         {"USB"},
         false,
         "Invalid Parameter: 'strContextFile' (4)."},
        {"empty serials", false, {}, false, {}, false, "Invalid Parameter: 'azybsr' (4)."},
        {"null serials", false, {}, true, {"USB"}, false, "Invalid Parameter: 'azybsr' (4)."},
        {"2 serials, 3 ports",
         false,
         {1, 2},
         false,
         {"A", "B", "C"},
         false,
         "Invalid Parameter: 'astrPorts' (4)."},
        {"null ports", false, {1}, false, {}, true, "Invalid Parameter: 'astrPorts' (4)."},
        {"null serial element",
         false,
         {1, -1},
         false,
         {"A", "B"},
         false,
         "Invalid Parameter: 'azybsr' (4)."},
        {"null port element",
         false,
         {1, 2},
         false,
         {"A", nullptr},
         false,
         "Invalid Parameter: 'astrPorts' (4)."},
        // The serial array is checked before the port array.
        {"both arrays empty/null", false, {}, false, {}, true, "Invalid Parameter: 'azybsr' (4)."},
    };
    zyrt::ScopedBinding guard(runtime_);
    for (const Case& c : cases) {
        LocalFrame frame(env);
        jint r =
            Create(c.null_file ? nullptr : Str(file), c.null_serials ? nullptr : Serials(c.serials),
                   c.null_ports ? nullptr : Ports(c.ports));
        EXPECT_EQ(r, 0) << c.what;
        EXPECT_EQ(LastError(), 4) << c.what;
        EXPECT_EQ(LastErrorText(), c.text) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(runtime_.listings, 0) << "no box was looked for";
}

TEST_F(RmtPgmNativesTest, UpdateChecksTheFileNameFirst) {
    struct Case {
        const char* what;
        bool null_file;
        const char* file;
        bool valid_arrays;
        const char* text;
    } cases[] = {
        {"empty name, empty arrays", false, "", false, "Invalid Parameter: 'strUpdateFile' (4)."},
        {"null name, empty arrays", true, "", false, "Invalid Parameter: 'strUpdateFile' (4)."},
        {"empty name, valid arrays", false, "", true, "Invalid Parameter: 'strUpdateFile' (4)."},
        {"name, empty arrays", false, "x.rtu", false, "Invalid Parameter: 'azybsr' (4)."},
    };
    for (const Case& c : cases) {
        LocalFrame frame(env);
        jint r = Execute(c.null_file ? nullptr : Str(c.file),
                         c.valid_arrays ? Serials({1}) : Serials({}),
                         c.valid_arrays ? Ports({"USB"}) : Ports({}));
        EXPECT_EQ(r, 0) << c.what;
        EXPECT_EQ(LastError(), 4) << c.what;
        EXPECT_EQ(LastErrorText(), c.text) << c.what;
    }
}

TEST_F(RmtPgmNativesTest, PortNamesAreCutToSevenBytesAndSerialsKeepAll32Bits) {
    zyrt::ScopedBinding guard(runtime_);
    runtime_.ports["COM1234"] = {OlderBox(0xFFFFFFFFu)};
    const std::string file = PathOf("cut.rtc");
    jint r = Create(Str(file), Serials({4294967295LL}), Ports({"COM12345678"}));
    EXPECT_GT(r, 0);
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(LastErrorText(), "No error.");
    EXPECT_TRUE(std::filesystem::exists(file));
}

// The port names (7 bytes) and the context file name (511 bytes) are cut like every Java text
// of the natives: in bytes of modified UTF-8, at a character boundary, a surrogate pair kept
// or left out whole, a name that fits never cut ("ctx-\u00e9.rtc" opens "ctx-\u00e9.rtc").
TEST_F(RmtPgmNativesTest, PortAndContextFileNamesAreCutInModifiedUtf8AtACharacterBoundary) {
    zyrt::ScopedBinding guard(runtime_);
    jclass string_class = env->FindClass("java/lang/String");
    for (const TextCutCase& c : TextCutCases(7)) {
        SCOPED_TRACE("port: " + c.name);
        LocalFrame frame(env);
        runtime_.ports.clear();
        runtime_.ports[c.expected] = {OlderBox(77)};
        jobjectArray ports = env->NewObjectArray(1, string_class, nullptr);
        env->SetObjectArrayElement(ports, 0, NewJavaString(env, c.text));
        const std::string file = PathOf("port.rtc");
        EXPECT_GT(Create(Str(file), Serials({77}), ports), 0) << LastErrorText();
        EXPECT_TRUE(std::filesystem::remove(file));
    }
    // The file name reaches 511 bytes through folders of 100 bytes each, so that its last
    // component holds the boundary.
    std::string folder = dir_.string();
    while (folder.size() + 101 < 511 - 40) {
        folder += "/" + std::string(100, 'd');
    }
    std::filesystem::create_directories(folder);
    folder += "/";
    runtime_.ports.clear();
    runtime_.ports["USB"] = {OlderBox(77)};
    for (const TextCutCase& c : TextCutCases(511 - folder.size())) {
        SCOPED_TRACE("context file: " + c.name);
        LocalFrame frame(env);
        const std::u16string name = std::u16string(folder.begin(), folder.end()) + c.text;
        EXPECT_GT(Create(NewJavaString(env, name), Serials({77}), Ports({"USB"})), 0)
            << LastErrorText();
        EXPECT_TRUE(std::filesystem::remove(folder + AsFileName(c.expected))) << "the file written";
    }
    {
        LocalFrame frame(env);
        const std::string name = PathOf("ctx-\xC3\xA9.rtc");
        EXPECT_GT(Create(Str(name), Serials({77}), Ports({"USB"})), 0);
        EXPECT_TRUE(std::filesystem::exists(name));
    }
}

TEST_F(RmtPgmNativesTest, BothFlowsThroughJavaObjects) {
    zyrt::ScopedBinding guard(runtime_);
    runtime_.ports["USB"] = {OlderBox(111), OlderBox(222), OlderBox(333)};
    // A context of the three boxes, then one with the second missing.
    const std::string context = PathOf("three.rtc");
    EXPECT_GT(Create(Str(context), Serials({111, 222, 333}), Ports({"USB", "USB", "USB"})), 0);
    const std::string missing = PathOf("missing.rtc");
    runtime_.ports["USB"] = {OlderBox(111), OlderBox(333)};
    EXPECT_EQ(Create(Str(missing), Serials({111, 222, 333}), Ports({"USB", "USB", "USB"})), 0);
    EXPECT_EQ(LastError(), 18);
    EXPECT_EQ(LastErrorText(), "A MavuBox with the specified Serial Number was not found (18).");
    EXPECT_FALSE(std::filesystem::exists(missing));

    // An update with sections for the first and third boxes.
    const std::vector<std::vector<uint8_t>> sections = {{0x80, 4, 111, 0, 0, 0, 5, 0, 0x10},
                                                        {0x80, 4, 0x4D, 1, 0, 0, 5, 0, 0x10}};
    const std::string update = PathOf("update.rtu");
    zys::WriteUpdateSections(sections, zys::RemoteFile::kModeFile, update.c_str(), nullptr);
    runtime_.ports["USB"] = {OlderBox(111), OlderBox(222), OlderBox(333)};
    CapturedStdout out;
    EXPECT_EQ(Execute(Str(update), Serials({111, 222, 333}), Ports({"USB", "USB", "USB"})), 2);
    EXPECT_THAT(out.Text(), HasSubstr("Entry 1 (contents 10:1) cleared."));
    EXPECT_EQ(LastError(), 18);
    EXPECT_EQ(LastErrorText(), "Box not found in RTU file.");
    EXPECT_EQ(runtime_.ProgrammedSerials(), (std::vector<uint32_t>{111, 333}));

    // An update file that cannot be opened: 999 with the file layer's composed text.
    EXPECT_EQ(Execute(Str(PathOf("none.rtu")), Serials({111}), Ports({"USB"})), 0);
    EXPECT_EQ(LastError(), 999);
    EXPECT_EQ(LastErrorText(), zys::GetRmtPgmErrorText());
    EXPECT_THAT(LastErrorText(), HasSubstr("none.rtu"));
}

// The text is appended whole when it has at most 255 bytes, else cut to 255 bytes at a
// character boundary (a surrogate pair kept or left out whole), so Java never receives a
// broken character; the result is the number of bytes appended.
TEST_F(RmtPgmNativesTest, LastErrorTextIsCutTo255BytesAtACharacterBoundary) {
    struct Case {
        const char* what;
        std::string stored;
        const char* before;  // nullptr: no StringBuffer
        std::string appended;
        jint result;
    } cases[] = {
        {"no error", "", "", "No error.", 9},
        {"appends to what is there", "", "x", "xNo error.", 9},
        {"null StringBuffer", "", nullptr, "", 9},
        {"300 bytes", std::string(300, 'a'), "", std::string(255, 'a'), 255},
        {"300 bytes, null StringBuffer", std::string(300, 'a'), nullptr, "", 255},
        // A character cut at byte 255 is left out whole.
        {"cut inside a character", std::string(254, 'b') + "\xC3\xA4", "", std::string(254, 'b'),
         254},
        {"cut inside a three-byte character", std::string(253, 'b') + "\xE2\x82\xAC", "",
         std::string(253, 'b'), 253},
        {"surrogate pair cut between its halves", std::string(252, 'b') + kGrinUtf8, "",
         std::string(252, 'b'), 252},
        {"surrogate pair, exact fit", std::string(249, 'b') + kGrinUtf8, "",
         std::string(249, 'b') + kGrinUtf8, 255},
        {"255 bytes, exact fit", std::string(253, 'b') + "\xC3\xA4", "",
         std::string(253, 'b') + "\xC3\xA4", 255},
        {"non-ASCII kept", "Datei \xC3\xA4.rtu", "", "Datei \xC3\xA4.rtu", 12},
        // Bytes that are no modified UTF-8 reach Java as '?' (and -Xcheck:jni stays quiet); a
        // character beyond U+FFFF (a file name) reaches it whole, as its surrogate pair.
        {"invalid bytes", "bad \xFF\xFE name \xF0\x9F\x98", "", "bad ?? name ???", 15},
        {"beyond U+FFFF", "name " + kGrinFileName + ".rtu", "", "name " + kGrinUtf8 + ".rtu", 15},
        {"beyond U+FFFF, cut between its halves", std::string(252, 'b') + kGrinFileName, "",
         std::string(252, 'b'), 252},
    };
    for (const Case& c : cases) {
        LocalFrame frame(env);
        zys::SetRmtPgmError(c.stored.empty() ? 0 : 999, c.stored.c_str());
        jobject sb = c.before != nullptr ? NewStringBuffer(env, c.before) : nullptr;
        const jint n = InNativeFrame(
            env, [&] { return Java_com_mavu_ZyJavaRmtPgm_GetLastErrorText(env, nullptr, sb); });
        EXPECT_EQ(n, c.result) << c.what;
        if (sb != nullptr) {
            EXPECT_EQ(StringBufferText(env, sb), c.appended) << c.what;
        }
        // The store is not changed.
        EXPECT_EQ(zys::GetRmtPgmErrorText(), c.stored.empty() ? "No error." : c.stored) << c.what;
    }
}

// Many threads at once, each with its own JNI environment: every text read back is one of the
// texts stored, never a mix, and -Xcheck:jni stays quiet.
TEST_F(RmtPgmNativesTest, NativesFromManyThreads) {
    const std::set<std::string> texts = {"No error.", "Invalid Parameter: 'strUpdateFile' (4).",
                                         "Invalid Parameter: 'azybsr' (4)."};
    std::vector<std::thread> threads;
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            JNIEnv* e = nullptr;
            if (Vm()->AttachCurrentThread(reinterpret_cast<void**>(&e), nullptr) != JNI_OK) {
                bad[t] = -1;
                return;
            }
            for (int i = 0; i < 200; ++i) {
                e->PushLocalFrame(16);
                jstring empty = e->NewStringUTF(t % 2 == 0 ? "" : "x.rtu");
                jclass cls = e->FindClass(kSerialClass);
                jobjectArray none = e->NewObjectArray(0, cls, nullptr);
                Java_com_mavu_ZyJavaRmtPgm_ExecuteRemoteUpdate(e, nullptr, empty, none, none);
                jobject sb = NewStringBuffer(e, "");
                const jint n = Java_com_mavu_ZyJavaRmtPgm_GetLastErrorText(e, nullptr, sb);
                const std::string text = StringBufferText(e, sb);
                if (texts.count(text) == 0 || n != static_cast<jint>(text.size())) {
                    ++bad[t];
                }
                e->PopLocalFrame(nullptr);
            }
            Vm()->DetachCurrentThread();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(bad, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace jnitest
