#pragma once

// The loader notifications of a final binary (a shared library or an executable).
//
// One static LibraryEntry object per binary delivers process attach and detach to the module's
// DllEntry. In a Windows DLL the loader's own notifications do it: DllMain (base/platform/
// win32) forwards them, after the C++ runtime constructed the binary's static objects and
// before it destroys them. Elsewhere (a Linux shared library, any executable) the object's
// construction and destruction do it. Define it in the source that defines the binary's
// Module object, after that object:
//
//     MyModule theModule;          // a mvb::Module
//     MVB_LIBRARY_ENTRY(theModule);
//
// Objects of one source are constructed in the order of their definitions and destroyed in
// reverse order (at exit() as at dlclose()), so the module object exists before the attach and
// outlives the detach. The constructor first registers the base library's auto-init types in
// their fixed order (ErrorLocationInit, SystemInfoImpl, ConsoleStreamBuf, DateTimeInit), then
// calls DllEntry(handle, kProcessAttach). When the attach is refused it calls DllEntry with
// kProcessDetach at once, as the Windows runtime does, and the destructor does nothing more;
// otherwise the destructor calls DllEntry(handle, kProcessDetach).
//
// Static objects of other sources may be constructed after the attach, and every static object
// constructed after the attach (a function-local static too) is destroyed before the detach.
// State that Init or Exit reaches is therefore constant-initialised, a member of the module
// object, or a heap object that is never destroyed (`static T& state = *new T;`).

#include "base/startup.h"

namespace mvb {

// Registers the base library's auto-init types once, in their fixed order.
void RegisterLibraryAutoInits();

class LibraryEntry {
  public:
    explicit LibraryEntry(Module& module);
    ~LibraryEntry();
    LibraryEntry(const LibraryEntry&) = delete;
    LibraryEntry& operator=(const LibraryEntry&) = delete;

    // The loader's notification `reason` (kProcessAttach, kProcessDetach) for the binary that
    // calls it, delivered to its LibraryEntry (DllMain). The result is DllMain's.
    static bool LoaderNotification(int reason);

    // True after an accepted attach and until the detach.
    bool IsAttached() const { return attached_; }
    // The result of the attach notification.
    bool AttachResult() const { return attachResult_; }

  private:
    bool Attach();
    bool Detach();

    Module& module_;
    InstanceHandle handle_;
    bool attached_ = false;
    bool attachResult_ = false;
};

}  // namespace mvb

#define MVB_LIBRARY_ENTRY(moduleObject)   \
    ::mvb::LibraryEntry mvbLibraryEntry { \
        moduleObject                      \
    }
