#include "bridge/module.h"

#include "base/library_entry.h"
#include "runtime/runtime.h"

MavuKJniModule::MavuKJniModule() : mvb::Module("MV", "mavuKJni64") {}

MavuKJniModule::~MavuKJniModule() = default;

bool MavuKJniModule::Init() {
    std::lock_guard<std::mutex> lock(mutex_);
    registry_ = std::make_unique<Registry>();
    return true;
}

bool MavuKJniModule::Exit() {
    std::unique_ptr<Registry> registry;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        registry = std::move(registry_);
    }
    if (!registry) {
        return false;
    }
    for (const auto& [key, handles] : *registry) {
        ZybClose2(handles.second);
        ZybRelease2(handles.first);
    }
    return true;
}

bool MavuKJniModule::RegisterHandles(uint64_t key, uint32_t release_handle, uint32_t close_handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!registry_) {
        return false;
    }
    (*registry_)[key] = {release_handle, close_handle};
    return true;
}

bool MavuKJniModule::HasRegistry() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return registry_ != nullptr;
}

std::size_t MavuKJniModule::RegisteredCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return registry_ ? registry_->size() : 0;
}

// The module object, then the library entry that delivers the loader notifications to it
// (and registers the base library's auto-init types first, in their fixed order). Objects of
// one source are built in this order and destroyed in reverse, so the module exists before the
// attach and outlives the detach.
namespace {
MavuKJniModule g_module;
MVB_LIBRARY_ENTRY(g_module);
}  // namespace

MavuKJniModule& TheMavuKJniModule() {
    return g_module;
}
