#include "runtime/library_runtime.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "base/platform/dynamic_library.h"
#include "runtime/runtime_ops.h"

namespace zyrt {
namespace {

// The last error this binding sets itself (missing library or symbol), per thread. It is
// what ZybGetLastError reports until the library is called again on that thread.
struct OwnError {
    bool set = false;
    uint32_t code = 0;
};
thread_local OwnError t_zybError;
thread_local OwnError t_zyxError;

void PrintLine(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// The system's reason a library cannot be loaded, without the library's name that the
// system's text starts with ("PATH: cannot open shared object file: ..."), so that a line
// names the file once.
std::string LoadReason(const std::string& path, std::string reason) {
    const std::string prefix = path + ": ";
    while (reason.rfind(prefix, 0) == 0)
        reason.erase(0, prefix.size());
    return reason;
}

class SharedLibrary {
  public:
    explicit SharedLibrary(std::string path) : path_(std::move(path)), library_(path_) {}
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    void* Find(const char* name) const { return library_.Find(name); }

    // Empty when the library is loaded; else the line that says why not.
    std::string Problem() const {
        if (library_.IsLoaded())
            return {};
        return "cannot load the box runtime library " + path_ + ": " +
               LoadReason(path_, library_.LoadError());
    }

    // One line naming what is missing, printed once per library or symbol.
    void ReportMissing(const char* name) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!library_.IsLoaded()) {
            if (!loadReported_) {
                loadReported_ = true;
                PrintLine("mavukey runtime: cannot load the box runtime library " + path_ + ": " +
                          LoadReason(path_, library_.LoadError()));
            }
            return;
        }
        for (const std::string& reported : reportedSymbols_)
            if (reported == name)
                return;
        reportedSymbols_.emplace_back(name);
        PrintLine(std::string("mavukey runtime: operation ") + name +
                  " not found in the box runtime library " + path_);
    }

  private:
    std::string path_;
    mvb::platform::DynamicLibrary library_;
    std::mutex mutex_;
    bool loadReported_ = false;
    std::vector<std::string> reportedSymbols_;
};

template <typename Fn>
Fn Resolve(const SharedLibrary& library, const char* name) {
    return reinterpret_cast<Fn>(library.Find(name));
}

class LibraryRuntime final : public Runtime {
  public:
    LibraryRuntime(const std::string& path, const std::string& extPath)
        : main_(path), ext_(extPath.empty() ? nullptr : std::make_unique<SharedLibrary>(extPath)) {
        SharedLibrary& ext = ext_ ? *ext_ : main_;
        getZyb_ = Resolve<uint32_t (*)()>(main_, "ZybGetLastError");
        setZyb_ = Resolve<uint32_t (*)(uint32_t)>(main_, "ZybSetLastError");
        getZyx_ = Resolve<uint32_t (*)()>(ext, "ZyxGetLastError");
        setZyx_ = Resolve<uint32_t (*)(uint32_t)>(ext, "ZyxSetLastError");
#define ZYRT_RESOLVE_MAIN(R, name, params, args) p_##name = Resolve<R(*) params>(main_, #name);
#define ZYRT_RESOLVE_EXT(R, name, params, args) p_##name = Resolve<R(*) params>(ext, #name);
        ZYRT_ZYB_OPERATIONS(ZYRT_RESOLVE_MAIN)
        ZYRT_ZYX_OPERATIONS(ZYRT_RESOLVE_EXT)
#undef ZYRT_RESOLVE_MAIN
#undef ZYRT_RESOLVE_EXT
    }

    uint32_t ZybGetLastError() override {
        if (t_zybError.set || getZyb_ == nullptr) {
            if (getZyb_ == nullptr && !t_zybError.set)
                main_.ReportMissing("ZybGetLastError");
            return t_zybError.code;
        }
        return getZyb_();
    }
    uint32_t ZybSetLastError(uint32_t code) override {
        if (setZyb_ == nullptr) {
            uint32_t previous = t_zybError.code;
            t_zybError = {true, code};
            return previous;
        }
        const bool own = t_zybError.set;
        t_zybError.set = false;
        const uint32_t previous = setZyb_(code);
        return own ? t_zybError.code : previous;
    }
    uint32_t ZyxGetLastError() override {
        if (t_zyxError.set || getZyx_ == nullptr)
            return t_zyxError.code;
        return getZyx_();
    }
    uint32_t ZyxSetLastError(uint32_t code) override {
        if (setZyx_ == nullptr) {
            uint32_t previous = t_zyxError.code;
            t_zyxError = {true, code};
            return previous;
        }
        const bool own = t_zyxError.set;
        t_zyxError.set = false;
        const uint32_t previous = setZyx_(code);
        return own ? t_zyxError.code : previous;
    }

#define ZYRT_FORWARD_MAIN(R, name, params, args)   \
    R name params override {                       \
        if (p_##name == nullptr) {                 \
            main_.ReportMissing(#name);            \
            t_zybError = {true, kErrNotSupported}; \
            return 0;                              \
        }                                          \
        t_zybError.set = false;                    \
        return p_##name args;                      \
    }
#define ZYRT_FORWARD_EXT(R, name, params, args)          \
    R name params override {                             \
        if (p_##name == nullptr) {                       \
            (ext_ ? *ext_ : main_).ReportMissing(#name); \
            t_zyxError = {true, kErrNotSupported};       \
            return 0;                                    \
        }                                                \
        t_zyxError.set = false;                          \
        return p_##name args;                            \
    }
    ZYRT_ZYB_OPERATIONS(ZYRT_FORWARD_MAIN)
    ZYRT_ZYX_OPERATIONS(ZYRT_FORWARD_EXT)
#undef ZYRT_FORWARD_MAIN
#undef ZYRT_FORWARD_EXT

    // Empty when both libraries are loaded; else why the binding cannot serve.
    std::string Problem() const {
        std::string problem = main_.Problem();
        if (problem.empty() && ext_)
            problem = ext_->Problem();
        return problem;
    }

  private:
    SharedLibrary main_;
    std::unique_ptr<SharedLibrary> ext_;
    uint32_t (*getZyb_)() = nullptr;
    uint32_t (*setZyb_)(uint32_t) = nullptr;
    uint32_t (*getZyx_)() = nullptr;
    uint32_t (*setZyx_)(uint32_t) = nullptr;
#define ZYRT_POINTER(R, name, params, args) R(*p_##name) params = nullptr;
    ZYRT_ZYB_OPERATIONS(ZYRT_POINTER)
    ZYRT_ZYX_OPERATIONS(ZYRT_POINTER)
#undef ZYRT_POINTER
};

}  // namespace

std::unique_ptr<Runtime> MakeLibraryRuntime(const std::string& path, const std::string& extPath,
                                            std::string* problem) {
    auto runtime = std::make_unique<LibraryRuntime>(path, extPath);
    if (problem != nullptr)
        *problem = runtime->Problem();
    return runtime;
}

}  // namespace zyrt
