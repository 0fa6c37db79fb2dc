#pragma once

// The runtime operations as one list, for code that treats them all alike (the forwarding
// functions, the shared-library binding). X(result type, name, (parameters), (arguments)).
// The last errors (ZybGetLastError/ZybSetLastError, ZyxGetLastError/ZyxSetLastError) are
// not in the list: every binding handles them itself.

// Declares one operation as an override, for the bindings that implement every operation of
// the list: ZYRT_ZYB_OPERATIONS(ZYRT_DECLARE_OVERRIDE) inside the class.
#define ZYRT_DECLARE_OVERRIDE(R, name, params, args) R name params override;

#define ZYRT_ZYB_OPERATIONS(X)                                                                    \
    X(uint32_t, ZybIsComplete, (uint32_t h, uint32_t * out), (h, out))                            \
    X(uint32_t, ZybGetVersion2, (uint32_t value), (value))                                        \
    X(uint32_t, ZybGetVersion3, (uint32_t value), (value))                                        \
    X(uint32_t, ZybOpen2,                                                                         \
      (uint32_t a1, uint32_t flags, const char* text, uint32_t a4, uint32_t a5,                   \
       ZYBOPENENTRY* open),                                                                       \
      (a1, flags, text, a4, a5, open))                                                            \
    X(uint32_t, ZybClose2, (uint32_t h), (h))                                                     \
    X(uint32_t, ZybUnSelect2, (uint32_t h), (h))                                                  \
    X(uint32_t, ZybRelease2, (uint32_t h), (h))                                                   \
    X(int32_t, ZybAccess2, (uint32_t h, ZYBACCESS * access), (h, access))                         \
    X(uint32_t, ZybSelect2, (uint32_t h, uint32_t flags, uint32_t value, ZYBSELECT * select),     \
      (h, flags, value, select))                                                                  \
    X(uint32_t, ZybCrypt2,                                                                        \
      (uint32_t h, uint32_t flags, void* data, ZYBAREA* area, uint32_t count, uint32_t* out),     \
      (h, flags, data, area, count, out))                                                         \
    X(int32_t, ZybListBox2,                                                                       \
      (uint32_t h, uint32_t flags, const char* port, const ZYBSERIAL* serial, void* out,          \
       uint32_t size),                                                                            \
      (h, flags, port, serial, out, size))                                                        \
    X(uint32_t, ZybProgram2,                                                                      \
      (uint32_t h, uint32_t flags, const char* port, const ZYBSERIAL* serial, const void* data),  \
      (h, flags, port, serial, data))                                                             \
    X(uint32_t, ZybListPort2,                                                                     \
      (uint32_t h, uint32_t flags, const char* port, void* out, uint32_t size),                   \
      (h, flags, port, out, size))                                                                \
    X(uint32_t, ZybQueryPort2,                                                                    \
      (uint32_t h, uint32_t flags, const char* port, void* out, uint32_t size),                   \
      (h, flags, port, out, size))                                                                \
    X(int32_t, ZybQueryEntry2, (uint32_t h, uint32_t flags, void* out, uint32_t size),            \
      (h, flags, out, size))                                                                      \
    X(uint32_t, ZybQuerySystem2, (uint32_t h, uint32_t flags, void* out, uint32_t size),          \
      (h, flags, out, size))                                                                      \
    X(uint32_t, ZybQueryStatus2, (uint32_t h, uint32_t flags, void* out, uint32_t size),          \
      (h, flags, out, size))                                                                      \
    X(uint32_t, ZybQueryInfo2, (uint32_t h, uint32_t flags, void* out, uint32_t size),            \
      (h, flags, out, size))                                                                      \
    X(uint32_t, ZybEnumPorts2, (uint32_t a1, uint32_t a2, char* text, uint32_t size),             \
      (a1, a2, text, size))                                                                       \
    X(uint32_t, ZybEnumServers2, (uint32_t a1, char* text, uint32_t size), (a1, text, size))      \
    X(uint32_t, ZybSetPort2,                                                                      \
      (uint32_t h, uint32_t flags, const char* port, const void* data, uint32_t count),           \
      (h, flags, port, data, count))                                                              \
    X(uint32_t, ZybControlSystem2, (uint64_t a, uint64_t b, void* cell, uint32_t count),          \
      (a, b, cell, count))                                                                        \
    X(uint32_t, ZybAllocMem, (uint32_t a1, uint32_t a2), (a1, a2))                                \
    X(uint32_t, ZybFreeMem, (uint32_t a1), (a1))                                                  \
    X(int32_t, ZybWriteMem, (uint32_t h, const void* buffer, uint32_t count), (h, buffer, count)) \
    X(int32_t, ZybReadMem, (uint32_t h, void* buffer, uint32_t count), (h, buffer, count))        \
    X(uint32_t, ZymQueryNetServer, (uint32_t h, uint32_t flags, void* out, uint32_t size),        \
      (h, flags, out, size))                                                                      \
    X(uint32_t, ZymQueryNetCluster,                                                               \
      (uint32_t h, uint32_t flags, uint32_t index, void* out, uint32_t size),                     \
      (h, flags, index, out, size))                                                               \
    X(uint32_t, ZymQueryNetUser,                                                                  \
      (uint32_t h, uint32_t flags, uint32_t a, uint32_t b, void* out, uint32_t size),             \
      (h, flags, a, b, out, size))                                                                \
    X(uint32_t, ZybPortCommand,                                                                   \
      (uint32_t port_number, const ZYBSERIAL* serial, uint64_t a, uint64_t b),                    \
      (port_number, serial, a, b))

#define ZYRT_ZYX_OPERATIONS(X)                                                                   \
    X(uint32_t, ZyxGetRemoteContext,                                                             \
      (const char* text, uint32_t a, uint32_t b, uint8_t c, uint8_t d, char* file),              \
      (text, a, b, c, d, file))                                                                  \
    X(uint32_t, ZyxSetRemoteUpdate, (const char* file, uint32_t mode), (file, mode))             \
    X(uint32_t, ZyxGetRemoteContext2, (ZYXCONTEXTREQUEST * request, ZYXTRANSFERRESULT * result), \
      (request, result))                                                                         \
    X(uint32_t, ZyxSetRemoteUpdate2, (ZYXUPDATEREQUEST * request, ZYXTRANSFERRESULT * result),   \
      (request, result))
