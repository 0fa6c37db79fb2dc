// Engine exceptions: every failure of the box runtime seen by the remote-programming engine
// travels as a zys::Exception, which adds the runtime's own error number to mvb::Exception.
//
// Runtime error numbers are translated into engine codes by the port (Port::FillException)
// and the box (Box::FillException), which also attach the location text ("port USB, box 1,
// entry 3"); subsystem failures go through ThrowRuntimeError. The engine codes themselves
// have no catalogue text of their own (except 1306 and 1308) and are composed through the
// catalogue's fallback entry.
#pragma once

#include <cstdint>

#include "base/exception.h"
#include "base/string_base.h"

namespace zys {

using Text = mvb::StringBase<char>;

class SubSystem;

// Engine error codes (the error code of a zys::Exception).
enum EngineCode : int64_t {
    kNoPageAccessValue = 1111,  // protected extended-memory page read without access value
    kRuntimeError3 = 1200,
    kRuntimeErrorRange = 1201,  // runtime errors 16 to 31 except 22, 23, 24
    kRuntimeErrorOther = 1202,  // any other runtime error below 1000
    kRuntimeError22 = 1208,
    kRuntimeError32 = 1210,
    kRuntimeError8 = 1212,
    kSubsystemError17 = 1213,
    kRuntimeError24 = 1230,
    kRuntimeError23 = 1231,
    kRuntimeError35 = 1236,
    kServerNotFound = 1306,  // "network server not found: %1"
    kSubsystemError102 = 1307,
    kNetworkNotReady = 1308,  // "network not ready"
    kSubsystemError103 = 1310,
};

// Catalogue entries of the location labels.
inline constexpr uint32_t kLabelPort = 51200;
inline constexpr uint32_t kLabelBox = 51201;
inline constexpr uint32_t kLabelEntry = 51202;

class Exception : public mvb::Exception {
  public:
    // Code 0, empty arguments, runtime error 0, location = the thread's current location.
    Exception();
    // Location = the thread's current location text.
    Exception(int64_t code, const Text& argument1, const Text& argument2, const Text& argument3,
              uint32_t runtime_error);
    Exception(const Exception& other);
    Exception& operator=(const Exception& other);
    ~Exception() override;

    // The box runtime's error number behind this exception, 0 when it has none.
    uint32_t GetRuntimeError() const noexcept { return runtime_error_; }
    void SetRuntimeError(uint32_t value) noexcept { runtime_error_ = value; }

    // Replaces code and the three arguments (used by FillException); the location stays.
    void SetError(int64_t code, const Text& argument1, const Text& argument2,
                  const Text& argument3);
    // Replaces the location text.
    void SetLocationText(const Text& location);

  private:
    uint32_t runtime_error_ = 0;
};

// Fills `exception` with the engine code for runtime error `error` by the port's table:
// error >= 1000 is an engine code (runtime error 0); otherwise the runtime error is kept and
// 3 -> 1200, 32 -> 1210, 8 -> 1212, 22 -> 1208, 24 -> 1230, 35 -> 1236, 23 -> 1231,
// 16..31 -> 1201 and anything else -> 1202 (these two with argument 1 = the error in
// decimal). The location is not touched.
void MapPortError(Exception& exception, uint32_t error, const Text& argument1,
                  const Text& argument2, const Text& argument3);

// Raises the exception of a failed subsystem operation. `error` -1 stands for the runtime's
// current last error. Errors >= 1000 are engine codes (the runtime error is read anew);
// otherwise 17 -> 1213, 99 -> 1308, 102 -> 1307, 103 -> 1310, 105 -> 1306, and anything else
// 1202 with argument 1 = the error in decimal (replacing `text`). The location is the
// thread's current location text.
[[noreturn]] void ThrowRuntimeError(const SubSystem& subsystem, int64_t error, const Text& text);

}  // namespace zys
