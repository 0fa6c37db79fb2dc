#pragma once

// The process's system information object (an auto-init instance and the instance of
// TSingleton<SystemInfoImpl>).

#include "base/startup.h"

namespace mvb {

class SystemInfoImpl {
  public:
    // Becomes the instance of TSingleton<SystemInfoImpl> when that has none yet.
    SystemInfoImpl();
    ~SystemInfoImpl();
    SystemInfoImpl(const SystemInfoImpl&) = delete;
    SystemInfoImpl& operator=(const SystemInfoImpl&) = delete;

    // The one instance: the one created at attach, or a new one on first use.
    static SystemInfoImpl* GetInstance();

    // True when the file functions take text in the ANSI code page (AreFileApisANSI on
    // Windows; always so on Linux, where paths are bytes in the locale's character set).
    bool AreFileApisAnsi() const;
};

}  // namespace mvb
