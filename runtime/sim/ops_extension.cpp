// The simulator's extension operations: served by the extension it was given, on this
// simulator's boxes; without one they fail with not supported.

#include "runtime/sim/simulator_core.h"

namespace zyrt::sim {
namespace {

uint32_t NoExtension() {
    t_extLastError = kErrNotSupported;
    return 0;
}

}  // namespace

uint32_t Simulator::ZyxGetRemoteContext(const char* text, uint32_t a, uint32_t b, uint8_t c,
                                        uint8_t d, char* file) {
    if (!extension_)
        return NoExtension();
    return extension_->GetRemoteContext(*this, text, a, b, c, d, file);
}

uint32_t Simulator::ZyxSetRemoteUpdate(const char* file, uint32_t mode) {
    if (!extension_)
        return NoExtension();
    return extension_->SetRemoteUpdate(*this, file, mode);
}

uint32_t Simulator::ZyxGetRemoteContext2(ZYXCONTEXTREQUEST* request, ZYXTRANSFERRESULT* result) {
    if (!extension_)
        return NoExtension();
    return extension_->GetRemoteContext2(*this, request, result);
}

uint32_t Simulator::ZyxSetRemoteUpdate2(ZYXUPDATEREQUEST* request, ZYXTRANSFERRESULT* result) {
    if (!extension_)
        return NoExtension();
    return extension_->SetRemoteUpdate2(*this, request, result);
}

}  // namespace zyrt::sim
