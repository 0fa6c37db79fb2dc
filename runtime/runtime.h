#pragma once

// The operations of the box runtime (zywin64) and of its extension (zyext64), as the bridge
// and the engine call them, and the process-wide binding that serves them.
//
// Contract common to every operation:
// - Handles, flag words and counts are unsigned 32-bit. Handle 1 is the local subsystem; it
//   needs no opening and is never released.
// - A port argument is the zero-terminated port name, or, when flag 0x08 is set, a 16-bit
//   port number carried in the pointer's place (ZybPortNumberArg / ZybPortArgNumber).
// - A result of 0 means failure; the reason is the runtime's last error (ZybGetLastError,
//   kept per thread). Operations that report "bytes needed" return a size above the size
//   given when the data did not fit; the caller may retry with a buffer of that size.
// - A runtime never writes more than the size it is given into a buffer.
// - No operation throws.
//
// Binding (chosen once, at the first call):
// 1. a binding installed with zyrt::InstallBinding / zyrt::ScopedBinding (tests: the fake of
//    runtime/fake_runtime.h, or a simulator on a test state file);
// 2. a box runtime library (com.mavu.runtime or MAVUKEY_RUNTIME, runtime/runtime_choice.h):
//    loaded and each operation resolved by its name. A missing library or symbol makes that
//    operation fail with last error 9 and prints one line on standard error naming what is
//    missing (once per name);
// 3. otherwise the built-in box simulator (runtime/sim/), on the state file of
//    com.mavu.simfile or MAVUKEY_SIM_FILE, or on its default box set, serving the extension
//    operations with what SetDefaultExtension gave (the process's composition does that:
//    binding/default_binding.h; nothing given: they fail with 9).
// A ThreadBinding overrides all three for the runtime calls of one thread.

#include <cstdint>
#include <memory>

#include "runtime/records.h"

// Flag bits that callers and the simulator share. Their meaning depends on the operation.
constexpr uint32_t kZybPortByNumber = 0x08;  // the port argument is a port number
constexpr uint32_t kZybOption10 = 0x10;      // record selector (config, port name, ...)
constexpr uint32_t kZybOption20 = 0x20;      // record selector (ext. memory, connector, ...)
constexpr uint32_t kZybOption100 = 0x100;    // set by the engine on every box call

// The port argument for a port number (flag 0x08), and back.
inline const char* ZybPortNumberArg(uint32_t number) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(number & 0xFFFF));
}
inline uint16_t ZybPortArgNumber(const char* port) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(port) & 0xFFFF);
}

// zywin64 -------------------------------------------------------------------------------

// 20, 56. ZybSetLastError returns the code it replaced.
uint32_t ZybGetLastError() noexcept;
uint32_t ZybSetLastError(uint32_t code) noexcept;

// 31. out receives a state word; non-zero result = the handle's work is complete.
uint32_t ZybIsComplete(uint32_t h, uint32_t* out) noexcept;

// 33, 72: the runtime's version word.
uint32_t ZybGetVersion2(uint32_t value) noexcept;
uint32_t ZybGetVersion3(uint32_t value) noexcept;

// 34. Opens a subsystem (text: its name; null or empty: local) or, with flag 0x10, the entry
// described by open. Returns the handle, 0 on failure.
uint32_t ZybOpen2(uint32_t a1, uint32_t flags, const char* text, uint32_t a4, uint32_t a5,
                  ZYBOPENENTRY* open) noexcept;

// 35, 41, 46: close a subsystem, end a selection, release a handle (0 = failure).
uint32_t ZybClose2(uint32_t h) noexcept;
uint32_t ZybUnSelect2(uint32_t h) noexcept;
uint32_t ZybRelease2(uint32_t h) noexcept;

// 45. Finds an entry of the firm and user code asked for; returns its handle, 0 on failure.
int32_t ZybAccess2(uint32_t h, ZYBACCESS* access) noexcept;

// 36. Selects on an entry handle; select (in/out) may be null.
uint32_t ZybSelect2(uint32_t h, uint32_t flags, uint32_t value, ZYBSELECT* select) noexcept;

// 37. Transforms count bytes of data in place; out receives a 32-bit result.
uint32_t ZybCrypt2(uint32_t h, uint32_t flags, void* data, ZYBAREA* area, uint32_t count,
                   uint32_t* out) noexcept;

// 39. Reads one box: its ZYBBOXDATA (flags without 0x30), ZYBBOXCONFIG (0x10) or one
// ZYBEXTMEM page (0x20; out is in/out). Returns bytes written, 0 on failure.
int32_t ZybListBox2(uint32_t h, uint32_t flags, const char* port, const ZYBSERIAL* serial,
                    void* out, uint32_t size) noexcept;

// 40. Programs one box; function code = flags & 0xF0, data a ZYBPROGRAM (0x00-0x40), a
// ZYBBOXCONFIG (0x80) or a ZYBEXTMEM (0xB0). 0 = failure.
uint32_t ZybProgram2(uint32_t h, uint32_t flags, const char* port, const ZYBSERIAL* serial,
                     const void* data) noexcept;

// 38. Lists the boxes of a port: ZYBBOXLIST head + cBox serial records. Bytes needed.
uint32_t ZybListPort2(uint32_t h, uint32_t flags, const char* port, void* out,
                      uint32_t size) noexcept;
// 42. Port information: ZYBPORTNAME (0x10), connector text (0x20) or ZYBPORT. Bytes needed.
uint32_t ZybQueryPort2(uint32_t h, uint32_t flags, const char* port, void* out,
                       uint32_t size) noexcept;
// 47. On an entry handle: ZYBBOXDATA (0x20), ZYBBOXENTRY (0x10) or the ZYBOPENENTRY form.
int32_t ZybQueryEntry2(uint32_t h, uint32_t flags, void* out, uint32_t size) noexcept;
// 50. ZYBSYSTEM, the ZYBOPENENTRY form (0x10) or a description text (0x20). Bytes needed.
uint32_t ZybQuerySystem2(uint32_t h, uint32_t flags, void* out, uint32_t size) noexcept;

// 43, 61. ZYBSTATUS; ZYBVERSION (0x10) or an information text.
uint32_t ZybQueryStatus2(uint32_t h, uint32_t flags, void* out, uint32_t size) noexcept;
uint32_t ZybQueryInfo2(uint32_t h, uint32_t flags, void* out, uint32_t size) noexcept;

// 48, 52. text holds a filter on entry and receives the list (size bytes at most).
uint32_t ZybEnumPorts2(uint32_t a1, uint32_t a2, char* text, uint32_t size) noexcept;
uint32_t ZybEnumServers2(uint32_t a1, char* text, uint32_t size) noexcept;

// 49. Sets the data of a port.
uint32_t ZybSetPort2(uint32_t h, uint32_t flags, const char* port, const void* data,
                     uint32_t count) noexcept;

// 54.
uint32_t ZybControlSystem2(uint64_t a, uint64_t b, void* cell, uint32_t count) noexcept;

// 57, 58, 59, 60: memory handles. ZybAllocMem(size, flags) returns a handle (0 = failure);
// ZybWriteMem/ZybReadMem return the bytes moved.
uint32_t ZybAllocMem(uint32_t a1, uint32_t a2) noexcept;
uint32_t ZybFreeMem(uint32_t a1) noexcept;
int32_t ZybWriteMem(uint32_t h, const void* buffer, uint32_t count) noexcept;
int32_t ZybReadMem(uint32_t h, void* buffer, uint32_t count) noexcept;

// 304, 305, 306: network licence server queries. Bytes needed, 0 = failure.
uint32_t ZymQueryNetServer(uint32_t h, uint32_t flags, void* out, uint32_t size) noexcept;
uint32_t ZymQueryNetCluster(uint32_t h, uint32_t flags, uint32_t index, void* out,
                            uint32_t size) noexcept;
uint32_t ZymQueryNetUser(uint32_t h, uint32_t flags, uint32_t a, uint32_t b, void* out,
                         uint32_t size) noexcept;

// 65. A command to a port (and to one box of it when serial is not null).
uint32_t ZybPortCommand(uint32_t port_number, const ZYBSERIAL* serial, uint64_t a,
                        uint64_t b) noexcept;

// zyext64 -------------------------------------------------------------------------------

uint32_t ZyxGetLastError() noexcept;               // 1
uint32_t ZyxSetLastError(uint32_t code) noexcept;  // 2; returns the code it replaced
uint32_t ZyxGetRemoteContext(const char* text, uint32_t a, uint32_t b, uint8_t c, uint8_t d,
                             char* file) noexcept;                      // 3; 1 = success
uint32_t ZyxSetRemoteUpdate(const char* file, uint32_t mode) noexcept;  // 4; 1 = success
uint32_t ZyxGetRemoteContext2(ZYXCONTEXTREQUEST* request,
                              ZYXTRANSFERRESULT* result) noexcept;  // 5; bytes, 0 = failure
uint32_t ZyxSetRemoteUpdate2(ZYXUPDATEREQUEST* request,
                             ZYXTRANSFERRESULT* result) noexcept;  // 6; low byte != 0 = ok

namespace zyrt {

// One implementation of every runtime operation. The free functions above forward to the
// current binding. Implementations must be thread-safe and must not throw.
class Runtime {
  public:
    virtual ~Runtime() = default;

    // A batch: the calls the calling thread makes from BeginBatch to EndBatch are one change
    // (the counter check, programming and verification of one box's update). A binding may
    // keep their changes back and make them at the end, all or nothing, and let other threads
    // wait for the end meanwhile. EndBatch(true) makes the changes; it returns false, with the
    // last error set, when they could not be made, and then none of them took effect.
    // EndBatch(false) drops them where the binding can. Batches of one thread nest: the
    // outermost one makes or drops them. By default every call takes effect when it is made,
    // and EndBatch returns true.
    virtual void BeginBatch() {}
    virtual bool EndBatch([[maybe_unused]] bool keep) { return true; }

    virtual uint32_t ZybGetLastError() = 0;
    virtual uint32_t ZybSetLastError(uint32_t code) = 0;
    virtual uint32_t ZybIsComplete(uint32_t h, uint32_t* out) = 0;
    virtual uint32_t ZybGetVersion2(uint32_t value) = 0;
    virtual uint32_t ZybGetVersion3(uint32_t value) = 0;
    virtual uint32_t ZybOpen2(uint32_t a1, uint32_t flags, const char* text, uint32_t a4,
                              uint32_t a5, ZYBOPENENTRY* open) = 0;
    virtual uint32_t ZybClose2(uint32_t h) = 0;
    virtual uint32_t ZybUnSelect2(uint32_t h) = 0;
    virtual uint32_t ZybRelease2(uint32_t h) = 0;
    virtual int32_t ZybAccess2(uint32_t h, ZYBACCESS* access) = 0;
    virtual uint32_t ZybSelect2(uint32_t h, uint32_t flags, uint32_t value, ZYBSELECT* select) = 0;
    virtual uint32_t ZybCrypt2(uint32_t h, uint32_t flags, void* data, ZYBAREA* area,
                               uint32_t count, uint32_t* out) = 0;
    virtual int32_t ZybListBox2(uint32_t h, uint32_t flags, const char* port,
                                const ZYBSERIAL* serial, void* out, uint32_t size) = 0;
    virtual uint32_t ZybProgram2(uint32_t h, uint32_t flags, const char* port,
                                 const ZYBSERIAL* serial, const void* data) = 0;
    virtual uint32_t ZybListPort2(uint32_t h, uint32_t flags, const char* port, void* out,
                                  uint32_t size) = 0;
    virtual uint32_t ZybQueryPort2(uint32_t h, uint32_t flags, const char* port, void* out,
                                   uint32_t size) = 0;
    virtual int32_t ZybQueryEntry2(uint32_t h, uint32_t flags, void* out, uint32_t size) = 0;
    virtual uint32_t ZybQuerySystem2(uint32_t h, uint32_t flags, void* out, uint32_t size) = 0;
    virtual uint32_t ZybQueryStatus2(uint32_t h, uint32_t flags, void* out, uint32_t size) = 0;
    virtual uint32_t ZybQueryInfo2(uint32_t h, uint32_t flags, void* out, uint32_t size) = 0;
    virtual uint32_t ZybEnumPorts2(uint32_t a1, uint32_t a2, char* text, uint32_t size) = 0;
    virtual uint32_t ZybEnumServers2(uint32_t a1, char* text, uint32_t size) = 0;
    virtual uint32_t ZybSetPort2(uint32_t h, uint32_t flags, const char* port, const void* data,
                                 uint32_t count) = 0;
    virtual uint32_t ZybControlSystem2(uint64_t a, uint64_t b, void* cell, uint32_t count) = 0;
    virtual uint32_t ZybAllocMem(uint32_t a1, uint32_t a2) = 0;
    virtual uint32_t ZybFreeMem(uint32_t a1) = 0;
    virtual int32_t ZybWriteMem(uint32_t h, const void* buffer, uint32_t count) = 0;
    virtual int32_t ZybReadMem(uint32_t h, void* buffer, uint32_t count) = 0;
    virtual uint32_t ZymQueryNetServer(uint32_t h, uint32_t flags, void* out, uint32_t size) = 0;
    virtual uint32_t ZymQueryNetCluster(uint32_t h, uint32_t flags, uint32_t index, void* out,
                                        uint32_t size) = 0;
    virtual uint32_t ZymQueryNetUser(uint32_t h, uint32_t flags, uint32_t a, uint32_t b, void* out,
                                     uint32_t size) = 0;
    virtual uint32_t ZybPortCommand(uint32_t port_number, const ZYBSERIAL* serial, uint64_t a,
                                    uint64_t b) = 0;

    virtual uint32_t ZyxGetLastError() = 0;
    virtual uint32_t ZyxSetLastError(uint32_t code) = 0;
    virtual uint32_t ZyxGetRemoteContext(const char* text, uint32_t a, uint32_t b, uint8_t c,
                                         uint8_t d, char* file) = 0;
    virtual uint32_t ZyxSetRemoteUpdate(const char* file, uint32_t mode) = 0;
    virtual uint32_t ZyxGetRemoteContext2(ZYXCONTEXTREQUEST* request,
                                          ZYXTRANSFERRESULT* result) = 0;
    virtual uint32_t ZyxSetRemoteUpdate2(ZYXUPDATEREQUEST* request, ZYXTRANSFERRESULT* result) = 0;
};

// The binding every runtime call goes to (chosen at first use, see above).
Runtime& CurrentBinding();

// Installs binding (not owned; null restores the default choice) and returns the previous
// installed binding. REQUIRES: no runtime call is in flight on another thread, and binding
// outlives its installation.
Runtime* InstallBinding(Runtime* binding);

// Installs a binding for the life of the guard and restores the previous one afterwards.
class ScopedBinding {
  public:
    explicit ScopedBinding(Runtime& binding) : previous_(InstallBinding(&binding)) {}
    ~ScopedBinding() { InstallBinding(previous_); }
    ScopedBinding(const ScopedBinding&) = delete;
    ScopedBinding& operator=(const ScopedBinding&) = delete;

  private:
    Runtime* previous_;
};

// Sends the runtime calls of the calling thread to binding for the life of the guard, whatever
// binding the process uses; guards nest. An extension serves the boxes of the binding that
// called it this way (runtime/extension.h).
class ThreadBinding {
  public:
    explicit ThreadBinding(Runtime& binding);
    ~ThreadBinding();
    ThreadBinding(const ThreadBinding&) = delete;
    ThreadBinding& operator=(const ThreadBinding&) = delete;

  private:
    Runtime* previous_;
};

class Extension;

// The extension operations of the simulator that the default binding makes. Effective only
// before the default binding is made; returns false when that has happened already.
bool SetDefaultExtension(std::shared_ptr<const Extension> extension);

// Error numbers of this runtime layer (last errors of the simulator and of the binding).
enum RuntimeError : uint32_t {
    kErrNone = 0,
    kErrInvalidHandle = 1,     // unknown or closed handle
    kErrPortNotFound = 3,      // no port of that name or number
    kErrInvalidParameter = 4,  // null record, bad size, bad flags, page out of range
    kErrBoxNotFound = 6,       // no box with that serial record on the port
    kErrBoxRead = 8,           // the box did not answer a read (default read fault)
    kErrNotSupported = 9,      // operation or variant not served; missing library symbol
    kErrEntryNotFound = 10,    // no entry of that number, firm and user code
    kErrUnknownOption = 11,    // query option not known
    kErrAccessDenied = 13,     // wrong access value for a protected page
    kErrNoNetwork = 15,        // no network section / no network server
    kErrStateFile = 16,        // the simulator's state file cannot be read, parsed or written
    kErrBoxFull = 17,          // no free entry record for a new entry
    kErrNotProgrammable = 18,  // entry number outside the box's slots, or a locked slot
    kErrProgramFailed = 19,    // the box refused the programming request (default fault)
    kErrOutOfMemory = 20,      // memory handle allocation refused
};

}  // namespace zyrt
