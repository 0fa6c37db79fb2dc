// The extension runtime's remote context and update (the operations of zyext64), carried out
// by the library's own engine above a box runtime.
//
// The free functions reach the boxes through the current runtime binding (runtime/runtime.h);
// EngineExtension() serves them to a simulator (runtime/extension.h), on that simulator's own
// boxes whatever binding the process uses. Failures are reported as
// the extension's last error (ZyxSetLastError): 4 for a refused request, 6 when a box asked
// for is not on its port, 9 for a subsystem other than the local one, otherwise the engine's
// own code of the exception that stopped the work (for example 1001 for a missing file,
// 1031 for a corrupt one, 2205 for a section that requires another programming counter).
//
// Requests (runtime/records.h):
//   pszSubSystem  null or empty: the local subsystem (no other is served).
//   pszPortSpec   the name of the port; null or empty: every port the runtime enumerates.
//   pzybsrFirst   the first box to take from the port's list; null: from the first listed box.
//                 A named box that is not listed fails the request (6).
//   cBox          how many boxes to take from there (0: all that follow, on every port).
//   flCtrl        the control-file mode: 0x10 file (pvDest / pvSrc is the zero-terminated file
//                 name), 0x20 append to an existing file, 0x40 binary framing (memory only),
//                 0x80 no comment lines, 0x100 no header. Other bits are refused (4).
//   fuEntries     (context) the entry selection: bit j describes entry number j.
//   pxmacc        (context) cxmacc additional extended-memory pages for every box.
//   pvDest/cbDest (context, memory) the destination buffer; the result is the number of bytes
//                 of the context (text or framed records). When they do not fit in cbDest,
//                 nothing is copied and that number is returned all the same, so that the
//                 caller can call again with a buffer of that size; with room to spare a zero
//                 byte follows them.
//   pvSrc/cbSrc   (update, memory) the update as text or binary framing (told apart by its
//                 first byte).
// The transfer result (cbSize 12) receives the number of boxes and the bytes transferred.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/extension.h"
#include "runtime/records.h"

namespace zys {

// The context of the boxes the request names. Returns its size in bytes, 0 on failure.
std::uint32_t ExtGetRemoteContext2(ZYXCONTEXTREQUEST* request, ZYXTRANSFERRESULT* result) noexcept;

// Applies the update to the boxes the request names: each box whose section is found is
// programmed and verified (boxes without a section are skipped). Returns 1 when at least one
// box was updated and no box failed; 0 otherwise (the reason is the extension's last error).
std::uint32_t ExtSetRemoteUpdate2(ZYXUPDATEREQUEST* request, ZYXTRANSFERRESULT* result) noexcept;

// The plain forms:
//   ExtGetRemoteContext(port, serial, mask, append, no_comment, file): the context file of the
//     box serial (its mask the low 16 bits of mask) on the port, or of every box of the port
//     (every port for a null port) when serial is 0; all entries described. 1 on success.
//   ExtSetRemoteUpdate(file, verify): applies the update file to every box of every port that
//     has a section in it; verify 0 leaves out the verification. 1 on success.
std::uint32_t ExtGetRemoteContext(const char* port, std::uint32_t serial, std::uint32_t mask,
                                  std::uint8_t append, std::uint8_t no_comment,
                                  char* file) noexcept;
std::uint32_t ExtSetRemoteUpdate(const char* file, std::uint32_t verify) noexcept;

// The extension a simulator is given to serve these operations on its own boxes (one object for
// the process, shared).
std::shared_ptr<const zyrt::Extension> EngineExtension();

}  // namespace zys
