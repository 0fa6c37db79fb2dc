/*
 * Registers a newly constructed system information object as the shared instance if there is none
 * yet, and clears that entry only when the registered object itself is destroyed, so a second
 * object neither replaces nor removes the first.
 */
#include "base/system_info.h"

#include "base/platform/ansi_text.h"

namespace mvb {

SystemInfoImpl::SystemInfoImpl() {
    SystemInfoImpl*& instance = TSingleton<SystemInfoImpl>::InstancePointer();
    if (instance == nullptr) {
        instance = this;
    }
}

SystemInfoImpl::~SystemInfoImpl() {
    SystemInfoImpl*& instance = TSingleton<SystemInfoImpl>::InstancePointer();
    if (instance == this) {
        instance = nullptr;
    }
}

SystemInfoImpl* SystemInfoImpl::GetInstance() {
    return TSingleton<SystemInfoImpl>::GetInstance();
}

bool SystemInfoImpl::AreFileApisAnsi() const {
    return platform::FileApisAreAnsi();
}

}  // namespace mvb
