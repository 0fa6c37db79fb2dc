// The test binary's own module object, attached like a shared library: every test of this
// binary runs with a registered StartUp named "mavuKJni64" with module code "MV", as inside
// the library, and with the base library's auto-init instances created.

#include <gtest/gtest.h>

#include "base/exception.h"
#include "base/library_entry.h"
#include "base/string_base.h"
#include "base/system_info.h"

namespace {

class TestBinaryModule : public mvb::Module {
  public:
    TestBinaryModule() : Module("MV", "mavuKJni64") {}
    bool Init() override {
        // Attach runs after this object and the auto-init instances exist.
        initSawStartUp = mvb::GetStartUp() == this;
        initSawSystemInfo = mvb::TSingleton<mvb::SystemInfoImpl>::InstancePointer() != nullptr;
        ++initCalls;
        return true;
    }
    // Keeps the auto-init instances alive until the process ends, as the library's module.
    bool Exit() override { return true; }

    int initCalls = 0;
    bool initSawStartUp = false;
    bool initSawSystemInfo = false;
};

TestBinaryModule theTestModule;
MVB_LIBRARY_ENTRY(theTestModule);

TEST(ModuleEntry, AttachRanOnceAfterStaticConstruction) {
    EXPECT_TRUE(mvbLibraryEntry.IsAttached());
    EXPECT_EQ(theTestModule.initCalls, 1);
    EXPECT_TRUE(theTestModule.initSawStartUp);
    EXPECT_TRUE(theTestModule.initSawSystemInfo);
    EXPECT_NE(theTestModule.GetInstanceHandle(), nullptr);
    EXPECT_EQ(mvb::GetCurrentModule(), &theTestModule);
}

TEST(ModuleEntry, ModulePathIsThisExecutable) {
    mvb::FileString path;
    theTestModule.GetModulePath(path);
    EXPECT_EQ(path, mvb::FileString::GetProgramPath());
#if defined(_WIN32)
    EXPECT_EQ(path.GetFileName(true), "test_base.exe");
#else
    EXPECT_EQ(path.GetFileName(true), "test_base");
#endif
}

TEST(ModuleEntry, SystemInfoFromAttachIsTheSingleton) {
    mvb::SystemInfoImpl* info = mvb::SystemInfoImpl::GetInstance();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info, mvb::TSingleton<mvb::SystemInfoImpl>::InstancePointer());
    EXPECT_TRUE(info->AreFileApisAnsi());
}

void EndModule() {
    theTestModule.~TestBinaryModule();
}

}  // namespace

// Ends the binary's module object in a child process that ends with _Exit right after.
void EndBinaryModuleInChild() {
    EndModule();
}
