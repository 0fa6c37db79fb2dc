// The DLL entry point: the loader's process attach and detach go to the DLL's LibraryEntry
// (and from there to its module's DllEntry). The C++ runtime's own entry point calls DllMain
// after it constructed the DLL's static objects and before it destroys them. Only a DLL's
// link pulls this source out of the base library.

#include <windows.h>

#include "base/library_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return mvb::LibraryEntry::LoaderNotification(mvb::kProcessAttach) ? TRUE : FALSE;
        case DLL_PROCESS_DETACH:
            return mvb::LibraryEntry::LoaderNotification(mvb::kProcessDetach) ? TRUE : FALSE;
        default:
            return TRUE;  // thread notifications are not delivered
    }
}
