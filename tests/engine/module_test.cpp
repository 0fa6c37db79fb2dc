// The test binary's module object: every engine test runs with a registered StartUp named
// "mavuKJni64" with module code "MV", as inside the library, so that composed messages read
// as the library's own.
#include <gtest/gtest.h>

#include "base/exception.h"
#include "base/library_entry.h"
#include "base/startup.h"

namespace {

class EngineTestModule : public mvb::Module {
  public:
    EngineTestModule() : Module("MV", "mavuKJni64") {}
    bool Init() override { return true; }
    bool Exit() override { return true; }
};

EngineTestModule theEngineTestModule;
MVB_LIBRARY_ENTRY(theEngineTestModule);

TEST(EngineTestModule, MessagesNameTheLibrary) {
    EXPECT_EQ(mvb::GetSourceName(), "mavuKJni64");
    EXPECT_STREQ(mvb::GetModuleCode(), "MV");
}

}  // namespace
