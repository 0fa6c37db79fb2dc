// mavuKJni64.dll loaded as a JVM loads it (LoadLibraryA, GetProcAddress): every name of
// bridge/exports.def is there, JNI_OnLoad asks for the JNI version the natives need, and the
// version exports agree with the version resource and the project's version.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The names after EXPORTS in the module-definition file.
std::vector<std::string> ExportNames() {
    std::ifstream in(MAVUKEY_EXPORTS_DEF);
    std::vector<std::string> names;
    bool inExports = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word[0] == ';') {
            continue;
        }
        if (word == "EXPORTS") {
            inExports = true;
        } else if (inExports) {
            names.push_back(word);
        }
    }
    return names;
}

class Dll : public ::testing::Test {
  protected:
    void SetUp() override {
        library_ = LoadLibraryA(MAVUKEY_DLL);
        ASSERT_NE(library_, nullptr) << MAVUKEY_DLL << ": error " << GetLastError();
    }
    void TearDown() override {
        if (library_ != nullptr) {
            EXPECT_TRUE(FreeLibrary(library_));
        }
    }
    template <typename Fn>
    Fn Find(const char* name) {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library_, name)));
    }

    HMODULE library_ = nullptr;
};

TEST_F(Dll, EveryExportIsFound) {
    const std::vector<std::string> names = ExportNames();
    EXPECT_EQ(names.size(), 59u);
    for (const std::string& name : names) {
        EXPECT_NE(Find<void*>(name.c_str()), nullptr) << name;
    }
    EXPECT_EQ(Find<void*>("DllMain"), nullptr);  // nothing beyond the list
}

TEST_F(Dll, JniOnLoadAndTheVersionExports) {
    using OnLoad = int(__stdcall*)(void*, void*);
    auto onLoad = Find<OnLoad>("JNI_OnLoad");
    ASSERT_NE(onLoad, nullptr);
    EXPECT_EQ(onLoad(nullptr, nullptr), 0x00010002);  // JNI_VERSION_1_2

    auto major = Find<int (*)()>("mavuKJni_version_major_6");
    auto minor = Find<int (*)()>("mavuKJni_version_minor_50");
    auto patch = Find<int (*)()>("mavuKJni_version_final_2");
    auto text = Find<const char* (*)()>("mavuKJni_version_string");
    ASSERT_TRUE(major && minor && patch && text);
    char version[32];
    std::snprintf(version, sizeof version, "%d.%d.%d", major(), minor(), patch());
    EXPECT_STREQ(version, MAVUKEY_VERSION);
    char number[32];
    std::snprintf(number, sizeof number, "Version %d.%02d", major(), minor());
    EXPECT_EQ(std::string(text()).rfind(number, 0), 0u) << text();

    // The version resource carries the same version.
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(MAVUKEY_DLL, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(MAVUKEY_DLL, 0, size, data.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(HIWORD(info->dwFileVersionMS), static_cast<unsigned>(major()));
    EXPECT_EQ(LOWORD(info->dwFileVersionMS), static_cast<unsigned>(minor()));
    EXPECT_EQ(HIWORD(info->dwFileVersionLS), static_cast<unsigned>(patch()));
}

}  // namespace
