#pragma once

// A scripted, in-process runtime binding for tests: it records every call with its arguments
// (including the bytes of the records and buffers passed in), returns the results that were
// set, writes the bytes that were set into output records and buffers, and sets last errors.
//
//   zyrt::ScopedFakeRuntime fake;              // installed until the end of the scope
//   fake.Script("ZybListPort2", zyrt::FakeResponse{}.Result(16).Write(3, listBytes));
//   ... code under test calls ZybListPort2 ...
//   auto calls = fake.Calls("ZybListPort2");
//   EXPECT_EQ(calls[0].Value(1), 0x100u);     // flags
//   EXPECT_EQ(calls[0].Text(2), "USB");        // port name
//
// Arguments are recorded in parameter order, one FakeArg each: scalars as Value; text
// pointers as Text (Null for a null pointer); a port argument as Value (the port number) when
// flag 0x08 is set, else Text; records and buffers as Bytes with the size the operation
// gives them (Null for a null pointer). Where a record points to further data, that data is
// recorded after the parameters:
//   ZybAccess2          [h, access(80)] + [pszAppName, pszServerName]
//   ZybCrypt2           [h, flags, data(count), area(40), count, out(4)] + [gap map (Value 1
//                       or Null), area.pvCtrl select record(40)]
//   ZyxGetRemoteContext2 [request(72), result(12)] + [pszSubSystem, pszPortSpec,
//                       pzybsrFirst(8), pxmacc(cxmacc*12), destination (Text with flCtrl 0x10,
//                       else Bytes(cbDest))]
//   ZyxSetRemoteUpdate2 [request(56), result(12)] + [pszSubSystem, pszPortSpec,
//                       pzybsrFirst(8), source (Text with flCtrl 0x10, else Bytes(cbSrc))]
// Sizes of the other records: ZybIsComplete out 4, ZybOpen2 open 48, ZybSelect2 select 40,
// ZybProgram2 data 32 (function codes 0x00-0x40), 20 (0x80) or 44 (0xB0), ZybControlSystem2
// cell 8, ZybPortCommand serial 8, serial records 8, ZyxGetRemoteContext file 260; out
// buffers, text buffers and memory buffers their size or count argument.
//
// The fake's last errors (Zyb and Zyx) are process-wide, not per thread, so that a test sees
// what any thread set. Every member is thread-safe.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/runtime_ops.h"

namespace zyrt {

using Bytes = std::vector<uint8_t>;

// The bytes of a record, for scripted outputs and comparisons.
template <typename T>
Bytes BytesOf(const T& record) {
    Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &record, sizeof(T));
    return bytes;
}

struct FakeArg {
    enum class Kind { Value, Text, Bytes, Null };
    Kind kind = Kind::Null;
    uint64_t value = 0;
    std::string text;
    zyrt::Bytes bytes;

    bool IsNull() const { return kind == Kind::Null; }
};

struct FakeCall {
    std::string op;
    std::vector<FakeArg> args;

    // Accessors; a wrong index or kind gives 0, "" or an empty vector.
    uint64_t Value(size_t i) const;
    std::string Text(size_t i) const;
    const zyrt::Bytes& Bytes(size_t i) const;
    bool IsNull(size_t i) const { return i >= args.size() || args[i].IsNull(); }

    // The bytes of argument i as a record of type T (zero-filled where fewer bytes were
    // recorded).
    template <typename T>
    T Record(size_t i) const {
        T record{};
        const zyrt::Bytes& bytes = Bytes(i);
        std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof(T)));
        return record;
    }
};

// What one call returns and does.
struct FakeResponse {
    uint64_t result = 0;                // cast to the operation's result type
    std::optional<uint32_t> lastError;  // set before the call returns, when given
    // Bytes written into the buffer of argument index (see above), from offset 0, never
    // beyond the size the operation gives that buffer.
    std::map<size_t, zyrt::Bytes> writes;
    // (argument index, offset of a pointer field, offset of the text): after the writes, the
    // pointer field at that offset of the buffer is set to point at the buffer + text offset
    // (for ZYBPORTNAME.pszPort, ZYBSYSTEM.pszServerName, ZYBOPENENTRY.pszPort). Skipped when
    // either offset lies outside the buffer.
    std::vector<std::tuple<size_t, uint32_t, uint32_t>> pointers;

    FakeResponse& Result(uint64_t r) {
        result = r;
        return *this;
    }
    FakeResponse& Error(uint32_t code) {
        lastError = code;
        return *this;
    }
    FakeResponse& Write(size_t arg, zyrt::Bytes bytes) {
        writes[arg] = std::move(bytes);
        return *this;
    }
    template <typename T>
    FakeResponse& WriteRecord(size_t arg, const T& record) {
        return Write(arg, BytesOf(record));
    }
    FakeResponse& Pointer(size_t arg, uint32_t pointerOffset, uint32_t textOffset) {
        pointers.emplace_back(arg, pointerOffset, textOffset);
        return *this;
    }
};

class FakeRuntime : public Runtime {
  public:
    FakeRuntime() = default;
    FakeRuntime(const FakeRuntime&) = delete;
    FakeRuntime& operator=(const FakeRuntime&) = delete;

    // Queues a response for the next call of op (responses of one op are used in order).
    void Script(std::string_view op, FakeResponse response);
    // The response of op once its queue is empty. Without one: result 0, last error unchanged.
    void SetDefault(std::string_view op, FakeResponse response);
    // Forgets scripts, defaults, recorded calls and resets both last errors to 0.
    void Reset();

    std::vector<FakeCall> Calls() const;
    std::vector<FakeCall> Calls(std::string_view op) const;
    size_t CallCount(std::string_view op) const;
    // The recorded calls without the last-error operations (Zyb/Zyx Get/SetLastError).
    std::vector<FakeCall> CallsWithoutLastError() const;
    void ClearCalls();

    // Sets or reads the last errors without recording a call.
    void SetLastErrorValue(uint32_t code);
    uint32_t LastErrorValue() const;
    void SetExtLastErrorValue(uint32_t code);
    uint32_t ExtLastErrorValue() const;

    uint32_t ZybGetLastError() override;
    uint32_t ZybSetLastError(uint32_t code) override;
    uint32_t ZyxGetLastError() override;
    uint32_t ZyxSetLastError(uint32_t code) override;
    // Every other operation, as runtime/runtime_ops.h lists them.
    ZYRT_ZYB_OPERATIONS(ZYRT_DECLARE_OVERRIDE)
    ZYRT_ZYX_OPERATIONS(ZYRT_DECLARE_OVERRIDE)

    // One argument as the operations record it, with the buffer a response may write into.
    struct Slot {
        FakeArg arg;
        void* buffer = nullptr;
        size_t capacity = 0;
    };

  private:
    uint64_t Handle(std::string_view op, std::vector<Slot> slots, bool extension);

    mutable std::mutex mutex_;
    std::map<std::string, std::deque<FakeResponse>, std::less<>> scripts_;
    std::map<std::string, FakeResponse, std::less<>> defaults_;
    std::vector<FakeCall> calls_;
    uint32_t lastError_ = 0;
    uint32_t extLastError_ = 0;
};

// A fake installed as the process's runtime binding for its own lifetime.
class ScopedFakeRuntime : public FakeRuntime {
  public:
    ScopedFakeRuntime() : guard_(*this) {}

  private:
    ScopedBinding guard_;
};

}  // namespace zyrt
