// A shared library with a module object, loaded by the tests to check the order of static
// construction, attach, detach and destruction. Each event is appended as a line to the file
// named by MVB_PROBE_LOG; MVB_PROBE_REFUSE makes Init refuse the attach.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/console.h"
#include "base/library_entry.h"
#include "base/string_base.h"
#include "base/system_info.h"

namespace {

void Log(const std::string& event) {
    const char* path = std::getenv("MVB_PROBE_LOG");
    if (path == nullptr) {
        return;
    }
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", event.c_str());
        std::fclose(file);
    }
}

struct Witness {
    explicit Witness(const char* name) : name_(name) { Log("construct " + name_); }
    ~Witness() { Log("destroy " + name_); }
    std::string name_;
};

bool AutoInitsAlive() {
    return mvb::ConsoleStreamBuf::GetInstance() != nullptr &&
           mvb::TSingleton<mvb::SystemInfoImpl>::InstancePointer() != nullptr;
}

class ProbeModule : public mvb::Module {
  public:
    ProbeModule() : Module("PR", "probe") { Log("construct module"); }
    ~ProbeModule() override { Log("destroy module"); }
    bool Init() override {
        mvb::FileString path;
        GetModulePath(path);
        Log(std::string("init auto-inits ") + (AutoInitsAlive() ? "alive" : "missing") + " file " +
            path.GetFileName(true));
        return std::getenv("MVB_PROBE_REFUSE") == nullptr;
    }
    bool Exit() override {
        Module::Exit();
        Log(std::string("exit auto-inits ") + (AutoInitsAlive() ? "alive" : "ended"));
        return true;
    }
};

Witness before("before");
ProbeModule probeModule;
MVB_LIBRARY_ENTRY(probeModule);

}  // namespace

#if defined(_WIN32)
#define MVB_PROBE_EXPORT __declspec(dllexport)
#else
#define MVB_PROBE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" MVB_PROBE_EXPORT int MvbProbeAttached() {
    return mvbLibraryEntry.IsAttached() ? 1 : 0;
}
