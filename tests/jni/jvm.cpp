/*
 * A global googletest environment creates the virtual machine once, before the first test, and
 * installs a fake runtime for the process. The resulting pointers and the late folder's path are
 * kept in file-level variables that the accessors and the JniTest fixture read. Standard output is
 * captured by redirecting the file descriptor to a temporary file.
 */
#include "tests/jni/jvm.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "runtime/fake_runtime.h"

namespace jnitest {
namespace {

JavaVM* g_vm = nullptr;
zyrt::FakeRuntime* g_fake = nullptr;
// A JNIEnv belongs to one thread, here the one that created the machine. Other threads must attach
// and use their own.
JNIEnv* g_env = nullptr;
std::string g_late;

class JvmEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        std::filesystem::path tmp(MAVUKEY_TEST_TMP);
        std::filesystem::create_directories(tmp);
        char pattern[] = "late-classes-XXXXXX";
        std::string templ = (tmp / pattern).string();
        // mkdtemp replaces the X characters in place, so templ afterwards holds the real folder
        // name.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        g_late = templ;
        std::string class_path =
            std::string("-Djava.class.path=") + MAVUKEY_CLASSES_JAR + ":" + g_late + "/";
        std::vector<JavaVMOption> options(2);
        options[0].optionString = class_path.data();
        options[1].optionString = const_cast<char*>("-Xcheck:jni");
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_8;
        args.nOptions = static_cast<jint>(options.size());
        args.options = options.data();
        // An option the machine does not know makes its creation fail instead of being skipped
        // silently.
        args.ignoreUnrecognized = JNI_FALSE;
        void* env = nullptr;
        ASSERT_EQ(JNI_CreateJavaVM(&g_vm, &env, &args), JNI_OK);
        g_env = static_cast<JNIEnv*>(env);
        // No test reaches a simulator or a runtime library by accident: the process's binding
        // is a fake from the start (tests install their own scripted one on top of it).
        g_fake = new zyrt::FakeRuntime;
        zyrt::InstallBinding(g_fake);
    }
    // The VM is left to end with the process: DestroyJavaVM on the main thread waits for
    // every non-daemon thread and gains nothing here.
    void TearDown() override { std::filesystem::remove_all(g_late); }
};

// Registration happens during static initialization, and googletest takes ownership of the object.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new JvmEnvironment);

}  // namespace

JavaVM* Vm() {
    return g_vm;
}
JNIEnv* Env() {
    return g_env;
}
std::string LateClassFolder() {
    return g_late;
}

void AddProbeClass() {
    std::filesystem::path target = std::filesystem::path(g_late) / "com/mavu/probe";
    std::filesystem::create_directories(target);
    std::filesystem::copy_file(std::string(MAVUKEY_PROBE_CLASSES) + "/com/mavu/probe/Probe.class",
                               target / "Probe.class",
                               std::filesystem::copy_options::overwrite_existing);
}

CapturedStdout::CapturedStdout() {
    // Text buffered earlier must go to the real output first, or it would land in the capture
    // file.
    std::fflush(stdout);
    std::string templ = std::string(MAVUKEY_TEST_TMP) + "/stdout-XXXXXX";
    char* name = templ.data();
    int fd = mkstemp(name);
    path_ = name;
    saved_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

CapturedStdout::~CapturedStdout() {
    Text();
}

std::string CapturedStdout::Text() {
    if (!done_) {
        done_ = true;
        // The flush must come before the descriptor is restored, or the last captured text would
        // go to the real output.
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        std::ifstream in(path_);
        std::stringstream ss;
        ss << in.rdbuf();
        text_ = ss.str();
        std::remove(path_.c_str());
    }
    return text_;
}

void JniTest::SetUp() {
    env = Env();
    ASSERT_NE(env, nullptr) << "no virtual machine";
    ASSERT_EQ(env->PushLocalFrame(64), JNI_OK);
}

void JniTest::TearDown() {
    if (env->ExceptionCheck()) {
        // ExceptionDescribe also clears the exception, so it does not carry over into the next
        // test.
        env->ExceptionDescribe();
        ADD_FAILURE() << "a Java exception was left pending";
    }
    env->PopLocalFrame(nullptr);
}

}  // namespace jnitest
