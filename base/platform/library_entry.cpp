#include "base/platform/library_entry.h"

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

LibraryEntry::LibraryEntry(Module& module)
    : module_(module), handle_(platform::ModuleHandleOf(this)) {
    RegisterLibraryAutoInits();
    attachResult_ = module_.DllEntry(handle_, kProcessAttach, nullptr);
    if (attachResult_) {
        attached_ = true;
    } else {
        module_.DllEntry(handle_, kProcessDetach, nullptr);
    }
}

LibraryEntry::~LibraryEntry() {
    if (attached_) {
        attached_ = false;
        module_.DllEntry(handle_, kProcessDetach, nullptr);
    }
}

}  // namespace mvb
