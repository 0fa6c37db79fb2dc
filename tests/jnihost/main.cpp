// The JNI host: loads the library as a JVM does (its JNI_OnLoad with this host's JavaVM), finds
// every native of the export list in it, runs the scenario table through the host's JNIEnv
// and fails when a native of the list was called by no scenario.
//
//   jnihost <library> <exports.def> <results file>
//
// Run in the folder the scenarios' files go to; the simulator's state file
// "state é.json" (com.mavu.simfile) must be there.

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "scenarios.h"
#include "test_support.h"
#include "vm.h"

namespace {

// The names of the export list (a module-definition file: the names after EXPORTS).
std::vector<std::string> ExportNames(const std::string& def) {
    std::ifstream in(def);
    if (!in) {
        jnihost::Fail("cannot read the export list " + def);
    }
    std::vector<std::string> names;
    bool exports = false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word[0] == ';') {
            continue;
        }
        if (word == "EXPORTS") {
            exports = true;
        } else if (exports) {
            names.push_back(word);
        }
    }
    return names;
}

class LibraryNatives : public jnihost::Natives {
  public:
    LibraryNatives(void* library, const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            void* fn = mvtest::SharedLibrarySymbol(library, name.c_str());
            if (fn == nullptr) {
                jnihost::Fail("the library does not export " + name);
            }
            if (name.rfind("Java_", 0) == 0) {
                natives_[name] = Native{fn, 0};
            }
        }
    }

    void* Find(const std::string& name) override {
        auto it = natives_.find(name);
        if (it == natives_.end()) {
            jnihost::Fail("a scenario calls " + name + ", which is not on the export list");
        }
        ++it->second.calls;
        return it->second.fn;
    }

    // The natives no scenario called.
    std::vector<std::string> Uncalled() const {
        std::vector<std::string> names;
        for (const auto& [name, native] : natives_) {
            if (native.calls == 0) {
                names.push_back(name);
            }
        }
        return names;
    }
    std::size_t size() const { return natives_.size(); }

  private:
    struct Native {
        void* fn;
        int calls;
    };
    std::map<std::string, Native> natives_;
};

// The host's own check: calls the native Java_Misuse_<name> of a library of faulty natives
// twice (the second call finds what the first one kept), as a static native of class Misuse
// with a ZYBSERIAL, a byte[4] and a String. Returns only when the host found no fault.
int RunMisuse(const char* path, const std::string& name) {
    jnihost::Vm& vm = jnihost::Vm::Get();
    std::string error;
    void* library = mvtest::LoadSharedLibrary(path, error);
    if (library == nullptr) {
        jnihost::Fail(std::string("cannot load ") + path + ": " + error);
    }
    std::string symbol = "Java_Misuse_";
    for (char c : name) {
        symbol += c == '_' ? std::string("_1") : std::string(1, c);  // JNI's escape of '_'
    }
    void* fn = mvtest::SharedLibrarySymbol(library, symbol.c_str());
    if (fn == nullptr) {
        jnihost::Fail(path + (" does not export " + symbol));
    }
    for (int call = 0; call < 2; ++call) {
        jnihost::CallNative<void, true>(symbol.c_str(), fn, vm.ClassObject("java/lang/Object"),
                                        vm.New("com/mavu/ZyJavaApi$ZYBSERIAL"),
                                        jnihost::JBytes{vm.NewByteArray({0, 0, 0, 0})},
                                        jnihost::JString{vm.NewString(u"text")});
    }
    std::printf("misuse %s: no fault found\n", name.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--misuse") {
        return RunMisuse(argv[2], argv[3]);
    }
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: jnihost <library> <exports.def> <results file>\n"
                     "       jnihost --misuse <library> <case>\n");
        return 2;
    }
    const std::vector<std::string> names = ExportNames(argv[2]);
    jnihost::Vm& vm = jnihost::Vm::Get();
    vm.SetProperty("com.mavu.runtime", u"simulator");
    vm.SetProperty("com.mavu.simfile", u"state \u00e9.json");

    std::string error;
    void* library = mvtest::LoadSharedLibrary(argv[1], error);
    if (library == nullptr) {
        jnihost::Fail(std::string("cannot load ") + argv[1] + ": " + error);
    }
    LibraryNatives natives(library, names);

    // JNI_OnLoad runs on an attached thread with a local frame, as when a JVM loads it.
    using OnLoad = jint(JNICALL*)(JavaVM*, void*);
    auto on_load = reinterpret_cast<OnLoad>(mvtest::SharedLibrarySymbol(library, "JNI_OnLoad"));
    if (on_load == nullptr) {
        jnihost::Fail("the library has no JNI_OnLoad");
    }
    vm.BeginNative();
    const jint version = on_load(vm.javaVm(), nullptr);
    jnihost::NativeResult loaded = vm.EndNative("JNI_OnLoad");
    if (loaded.exception != nullptr) {
        jnihost::Fail("JNI_OnLoad left an exception pending");
    }
    if (version != JNI_VERSION_1_2 && version != JNI_VERSION_1_4 && version != JNI_VERSION_1_6 &&
        version != JNI_VERSION_1_8) {
        jnihost::Fail("JNI_OnLoad returned an unknown JNI version " + std::to_string(version));
    }

    std::ofstream out(argv[3], std::ios::binary);
    jnihost::RunScenarios(natives, out);
    out.close();
    std::fflush(stdout);

    const std::vector<std::string> uncalled = natives.Uncalled();
    for (const std::string& name : uncalled) {
        std::fprintf(stderr, "jnihost: no scenario calls the native %s\n", name.c_str());
    }
    if (uncalled.empty()) {
        std::fprintf(stderr, "jnihost: every one of the %zu natives of the export list called\n",
                     natives.size());
    }
    return uncalled.empty() && out ? 0 : 1;
}
