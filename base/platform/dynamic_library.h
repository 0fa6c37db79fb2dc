#pragma once

// A library of the operating system's own format loaded by path, and its symbols by name
// (the box runtime bound through MAVUKEY_RUNTIME).

#include <string>

namespace mvb::platform {

class DynamicLibrary {
  public:
    // Loads the library at `path` (dlopen with immediate binding; LoadLibraryW on Windows, the
    // UTF-8 path whole).
    explicit DynamicLibrary(const std::string& path);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool IsLoaded() const { return handle_ != nullptr; }
    // Why the load failed, as the system words it (empty after a load).
    const std::string& LoadError() const { return loadError_; }
    // The address of the exported symbol `name`, or null (or when the library is not loaded).
    void* Find(const char* name) const;

  private:
    void* handle_ = nullptr;
    std::string loadError_;
};

}  // namespace mvb::platform
