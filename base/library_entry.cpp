#include "base/library_entry.h"

#include "base/console.h"
#include "base/date_time.h"
#include "base/exception.h"
#include "base/platform/process.h"
#include "base/system_info.h"

namespace mvb {

void RegisterLibraryAutoInits() {
    // Function-local statics: constructed in this order on the first call, whatever the
    // order of static construction between sources.
    static AutoInit<ErrorLocationInit> errorLocations;
    static AutoInit<SystemInfoImpl> systemInfo;
    static AutoInit<ConsoleStreamBuf> console;
    static AutoInit<DateTimeInit> dateTime;
}

namespace {

// The entry that the loader's own notifications (DllMain of a Windows DLL) go to: constant-
// initialised, one per binary.
LibraryEntry* gLoaderEntry = nullptr;

}  // namespace

LibraryEntry::LibraryEntry(Module& module)
    : module_(module), handle_(platform::ModuleHandleOf(this)) {
    RegisterLibraryAutoInits();
    if (platform::LoaderNotifiesModule(handle_)) {
        // The loader calls DllMain once every static object of the binary is constructed.
        gLoaderEntry = this;
        return;
    }
    Attach();
}

LibraryEntry::~LibraryEntry() {
    if (gLoaderEntry == this) {
        gLoaderEntry = nullptr;
    }
    Detach();
}

bool LibraryEntry::Attach() {
    attachResult_ = module_.DllEntry(handle_, kProcessAttach, nullptr);
    if (attachResult_) {
        attached_ = true;
    } else {
        module_.DllEntry(handle_, kProcessDetach, nullptr);
    }
    return attachResult_;
}

bool LibraryEntry::Detach() {
    if (!attached_) {
        return true;
    }
    attached_ = false;
    return module_.DllEntry(handle_, kProcessDetach, nullptr);
}

bool LibraryEntry::LoaderNotification(int reason) {
    if (gLoaderEntry == nullptr) {
        return true;  // a binary without a module object
    }
    if (reason == kProcessAttach) {
        return gLoaderEntry->Attach();
    }
    if (reason == kProcessDetach) {
        return gLoaderEntry->Detach();
    }
    return true;  // thread notifications are not delivered
}

}  // namespace mvb
