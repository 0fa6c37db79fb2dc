/*
 * Translates runtime error numbers into engine codes in two ways. MapPortError fills an exception
 * the caller holds, so that port and box can add a location before it is thrown, while
 * ThrowRuntimeError builds and throws one at once. Both take numbers from 1000 up as finished
 * engine codes, but their tables differ: 17 becomes 1201 in the first and 1213 in the second.
 */
#include "engine/exception.h"

#include <string>

#include "engine/subsystem.h"
#include "runtime/runtime.h"

namespace zys {

Exception::Exception() = default;

Exception::Exception(int64_t code, const Text& argument1, const Text& argument2,
                     const Text& argument3, uint32_t runtime_error)
    : mvb::Exception(code, &argument1, &argument2, &argument3, nullptr),
      runtime_error_(runtime_error) {}

Exception::Exception(const Exception& other) = default;

Exception& Exception::operator=(const Exception& other) = default;

Exception::~Exception() = default;

void Exception::SetError(int64_t code, const Text& argument1, const Text& argument2,
                         const Text& argument3) {
    SetCode(code);
    SetArgument(1, argument1);
    SetArgument(2, argument2);
    SetArgument(3, argument3);
}

void Exception::SetLocationText(const Text& location) {
    SetLocation(location);
}

void MapPortError(Exception& exception, uint32_t error, const Text& argument1,
                  const Text& argument2, const Text& argument3) {
    if (error >= 1000) {
        exception.SetError(error, argument1, argument2, argument3);
        // Cleared explicitly, so an exception that is filled again doesn't keep an earlier runtime
        // error.
        exception.SetRuntimeError(0);
        return;
    }
    int64_t code = kRuntimeErrorOther;
    Text first = argument1;
    switch (error) {
        case 3:
            code = kRuntimeError3;
            break;
        case 32:
            code = kRuntimeError32;
            break;
        case 8:
            code = kRuntimeError8;
            break;
        case 22:
            code = kRuntimeError22;
            break;
        case 24:
            code = kRuntimeError24;
            break;
        case 35:
            code = kRuntimeError35;
            break;
        case 23:
            code = kRuntimeError23;
            break;
        default:
            // 22, 23 and 24 have cases of their own and don't get here. Error 17 gives 1201 and
            // error 40 gives 1202, each with the number replacing the caller's argument 1.
            code = (error >= 16 && error <= 31) ? kRuntimeErrorRange : kRuntimeErrorOther;
            first = std::to_string(error);
            break;
    }
    exception.SetError(code, first, argument2, argument3);
    exception.SetRuntimeError(error);
}

void ThrowRuntimeError(const SubSystem& /*subsystem*/, int64_t error, const Text& text) {
    // Resolved before the range check, so the last error is sorted by the same rules as a number
    // passed in.
    if (error == -1) {
        error = ZybGetLastError();
    }
    int64_t code = kRuntimeErrorOther;
    uint32_t runtime_error = 0;
    Text argument = text;
    if (error >= 1000) {
        code = error;
        // The engine code says nothing about the runtime's own error, so that is fetched
        // separately.
        runtime_error = ZybGetLastError();
    } else {
        runtime_error = static_cast<uint32_t>(error);
        switch (error) {
            case 17:
                code = kSubsystemError17;
                break;
            case 99:
                code = kNetworkNotReady;
                break;
            case 102:
                code = kSubsystemError102;
                break;
            case 103:
                code = kSubsystemError103;
                break;
            case 105:
                code = kServerNotFound;
                break;
            default:
                code = kRuntimeErrorOther;
                // The number takes the place of the caller's text, since code 1202 alone doesn't
                // tell which error occurred.
                argument = std::to_string(error);
                break;
        }
    }
    throw Exception(code, argument, Text(), Text(), runtime_error);
}

}  // namespace zys
