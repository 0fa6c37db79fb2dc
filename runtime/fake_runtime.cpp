#include "runtime/fake_runtime.h"

namespace zyrt {
namespace {

using Slot = FakeRuntime::Slot;

Slot Value(uint64_t v) {
    Slot slot;
    slot.arg.kind = FakeArg::Kind::Value;
    slot.arg.value = v;
    return slot;
}

Slot Text(const char* text) {
    Slot slot;
    if (text != nullptr) {
        slot.arg.kind = FakeArg::Kind::Text;
        slot.arg.text = text;
    }
    return slot;
}

// A text in a buffer of known size: only the bytes up to the first zero or the end are read.
Slot TextIn(char* buffer, size_t capacity) {
    Slot slot;
    if (buffer != nullptr) {
        slot.arg.kind = FakeArg::Kind::Text;
        slot.arg.text.assign(buffer, strnlen(buffer, capacity));
        slot.buffer = buffer;
        slot.capacity = capacity;
    }
    return slot;
}

// A record or buffer; writable when buffer is not const.
Slot Buffer(const void* buffer, size_t size, void* writable) {
    Slot slot;
    if (buffer != nullptr) {
        slot.arg.kind = FakeArg::Kind::Bytes;
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        slot.arg.bytes.assign(bytes, bytes + size);
        slot.buffer = writable;
        slot.capacity = writable != nullptr ? size : 0;
    }
    return slot;
}
Slot In(const void* buffer, size_t size) {
    return Buffer(buffer, size, nullptr);
}
Slot InOut(void* buffer, size_t size) {
    return Buffer(buffer, size, buffer);
}

Slot Port(uint32_t flags, const char* port) {
    return (flags & kZybPortByNumber) != 0 ? Value(ZybPortArgNumber(port)) : Text(port);
}

size_t ProgramDataSize(uint32_t flags) {
    switch (flags & 0xF0) {
        case 0x00:
        case 0x10:
        case 0x20:
        case 0x30:
        case 0x40:
            return sizeof(ZYBPROGRAM);
        case 0x80:
            return sizeof(ZYBBOXCONFIG);
        case 0xB0:
            return sizeof(ZYBEXTMEM);
        default:
            return 0;
    }
}

const FakeArg& NullArg() {
    static const FakeArg null;
    return null;
}

}  // namespace

uint64_t FakeCall::Value(size_t i) const {
    return i < args.size() && args[i].kind == FakeArg::Kind::Value ? args[i].value : 0;
}

std::string FakeCall::Text(size_t i) const {
    return i < args.size() && args[i].kind == FakeArg::Kind::Text ? args[i].text : std::string();
}

const Bytes& FakeCall::Bytes(size_t i) const {
    return i < args.size() ? args[i].bytes : NullArg().bytes;
}

void FakeRuntime::Script(std::string_view op, FakeResponse response) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = scripts_.find(op);
    if (it == scripts_.end())
        it = scripts_.emplace(std::string(op), std::deque<FakeResponse>()).first;
    it->second.push_back(std::move(response));
}

void FakeRuntime::SetDefault(std::string_view op, FakeResponse response) {
    std::lock_guard<std::mutex> lock(mutex_);
    defaults_.insert_or_assign(std::string(op), std::move(response));
}

void FakeRuntime::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_.clear();
    defaults_.clear();
    calls_.clear();
    lastError_ = 0;
    extLastError_ = 0;
}

std::vector<FakeCall> FakeRuntime::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<FakeCall> FakeRuntime::Calls(std::string_view op) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<FakeCall> result;
    for (const FakeCall& call : calls_)
        if (call.op == op)
            result.push_back(call);
    return result;
}

size_t FakeRuntime::CallCount(std::string_view op) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(
        std::count_if(calls_.begin(), calls_.end(), [&](const FakeCall& c) { return c.op == op; }));
}

std::vector<FakeCall> FakeRuntime::CallsWithoutLastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<FakeCall> result;
    for (const FakeCall& call : calls_) {
        if (call.op == "ZybGetLastError" || call.op == "ZybSetLastError" ||
            call.op == "ZyxGetLastError" || call.op == "ZyxSetLastError")
            continue;
        result.push_back(call);
    }
    return result;
}

void FakeRuntime::ClearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

void FakeRuntime::SetLastErrorValue(uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastError_ = code;
}

uint32_t FakeRuntime::LastErrorValue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

void FakeRuntime::SetExtLastErrorValue(uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    extLastError_ = code;
}

uint32_t FakeRuntime::ExtLastErrorValue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return extLastError_;
}

uint64_t FakeRuntime::Handle(std::string_view op, std::vector<Slot> slots, bool extension) {
    std::lock_guard<std::mutex> lock(mutex_);
    FakeCall call;
    call.op = std::string(op);
    for (const Slot& slot : slots)
        call.args.push_back(slot.arg);
    calls_.push_back(std::move(call));

    FakeResponse response;
    if (auto it = scripts_.find(op); it != scripts_.end() && !it->second.empty()) {
        response = std::move(it->second.front());
        it->second.pop_front();
    } else if (auto def = defaults_.find(op); def != defaults_.end()) {
        response = def->second;
    }

    for (const auto& [index, bytes] : response.writes) {
        if (index >= slots.size() || slots[index].buffer == nullptr)
            continue;
        std::memcpy(slots[index].buffer, bytes.data(),
                    std::min(bytes.size(), slots[index].capacity));
    }
    for (const auto& [index, pointerOffset, textOffset] : response.pointers) {
        if (index >= slots.size() || slots[index].buffer == nullptr)
            continue;
        const size_t capacity = slots[index].capacity;
        if (size_t{pointerOffset} + sizeof(char*) > capacity || textOffset >= capacity)
            continue;
        auto* base = static_cast<uint8_t*>(slots[index].buffer);
        char* target = reinterpret_cast<char*>(base + textOffset);
        std::memcpy(base + pointerOffset, &target, sizeof target);
    }
    if (response.lastError)
        (extension ? extLastError_ : lastError_) = *response.lastError;
    return response.result;
}

uint32_t FakeRuntime::ZybGetLastError() {
    Handle("ZybGetLastError", {}, false);
    return LastErrorValue();
}

uint32_t FakeRuntime::ZybSetLastError(uint32_t code) {
    Handle("ZybSetLastError", {Value(code)}, false);
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(lastError_, code);
}

uint32_t FakeRuntime::ZybIsComplete(uint32_t h, uint32_t* out) {
    return static_cast<uint32_t>(Handle("ZybIsComplete", {Value(h), InOut(out, 4)}, false));
}

uint32_t FakeRuntime::ZybGetVersion2(uint32_t value) {
    return static_cast<uint32_t>(Handle("ZybGetVersion2", {Value(value)}, false));
}

uint32_t FakeRuntime::ZybGetVersion3(uint32_t value) {
    return static_cast<uint32_t>(Handle("ZybGetVersion3", {Value(value)}, false));
}

uint32_t FakeRuntime::ZybOpen2(uint32_t a1, uint32_t flags, const char* text, uint32_t a4,
                               uint32_t a5, ZYBOPENENTRY* open) {
    return static_cast<uint32_t>(Handle("ZybOpen2",
                                        {Value(a1), Value(flags), Text(text), Value(a4), Value(a5),
                                         InOut(open, sizeof(ZYBOPENENTRY))},
                                        false));
}

uint32_t FakeRuntime::ZybClose2(uint32_t h) {
    return static_cast<uint32_t>(Handle("ZybClose2", {Value(h)}, false));
}

uint32_t FakeRuntime::ZybUnSelect2(uint32_t h) {
    return static_cast<uint32_t>(Handle("ZybUnSelect2", {Value(h)}, false));
}

uint32_t FakeRuntime::ZybRelease2(uint32_t h) {
    return static_cast<uint32_t>(Handle("ZybRelease2", {Value(h)}, false));
}

int32_t FakeRuntime::ZybAccess2(uint32_t h, ZYBACCESS* access) {
    std::vector<Slot> slots{Value(h), InOut(access, sizeof(ZYBACCESS))};
    slots.push_back(Text(access != nullptr ? access->pszAppName : nullptr));
    slots.push_back(Text(access != nullptr ? access->pszServerName : nullptr));
    return static_cast<int32_t>(
        static_cast<uint32_t>(Handle("ZybAccess2", std::move(slots), false)));
}

uint32_t FakeRuntime::ZybSelect2(uint32_t h, uint32_t flags, uint32_t value, ZYBSELECT* select) {
    return static_cast<uint32_t>(
        Handle("ZybSelect2",
               {Value(h), Value(flags), Value(value), InOut(select, sizeof(ZYBSELECT))}, false));
}

uint32_t FakeRuntime::ZybCrypt2(uint32_t h, uint32_t flags, void* data, ZYBAREA* area,
                                uint32_t count, uint32_t* out) {
    std::vector<Slot> slots{Value(h),           Value(flags),
                            InOut(data, count), InOut(area, sizeof(ZYBAREA)),
                            Value(count),       InOut(out, 4)};
    slots.push_back(area != nullptr && area->pbGapMap != nullptr ? Value(1) : Slot{});
    slots.push_back(area != nullptr ? InOut(area->pvCtrl, sizeof(ZYBSELECT)) : Slot{});
    return static_cast<uint32_t>(Handle("ZybCrypt2", std::move(slots), false));
}

int32_t FakeRuntime::ZybListBox2(uint32_t h, uint32_t flags, const char* port,
                                 const ZYBSERIAL* serial, void* out, uint32_t size) {
    return static_cast<int32_t>(
        static_cast<uint32_t>(Handle("ZybListBox2",
                                     {Value(h), Value(flags), Port(flags, port),
                                      In(serial, sizeof(ZYBSERIAL)), InOut(out, size), Value(size)},
                                     false)));
}

uint32_t FakeRuntime::ZybProgram2(uint32_t h, uint32_t flags, const char* port,
                                  const ZYBSERIAL* serial, const void* data) {
    const size_t size = ProgramDataSize(flags);
    Slot dataSlot = size != 0 ? In(data, size) : (data != nullptr ? Value(1) : Slot{});
    return static_cast<uint32_t>(
        Handle("ZybProgram2",
               {Value(h), Value(flags), Port(flags, port), In(serial, sizeof(ZYBSERIAL)), dataSlot},
               false));
}

uint32_t FakeRuntime::ZybListPort2(uint32_t h, uint32_t flags, const char* port, void* out,
                                   uint32_t size) {
    return static_cast<uint32_t>(
        Handle("ZybListPort2",
               {Value(h), Value(flags), Port(flags, port), InOut(out, size), Value(size)}, false));
}

uint32_t FakeRuntime::ZybQueryPort2(uint32_t h, uint32_t flags, const char* port, void* out,
                                    uint32_t size) {
    return static_cast<uint32_t>(
        Handle("ZybQueryPort2",
               {Value(h), Value(flags), Port(flags, port), InOut(out, size), Value(size)}, false));
}

int32_t FakeRuntime::ZybQueryEntry2(uint32_t h, uint32_t flags, void* out, uint32_t size) {
    return static_cast<int32_t>(static_cast<uint32_t>(
        Handle("ZybQueryEntry2", {Value(h), Value(flags), InOut(out, size), Value(size)}, false)));
}

uint32_t FakeRuntime::ZybQuerySystem2(uint32_t h, uint32_t flags, void* out, uint32_t size) {
    return static_cast<uint32_t>(
        Handle("ZybQuerySystem2", {Value(h), Value(flags), InOut(out, size), Value(size)}, false));
}

uint32_t FakeRuntime::ZybQueryStatus2(uint32_t h, uint32_t flags, void* out, uint32_t size) {
    return static_cast<uint32_t>(
        Handle("ZybQueryStatus2", {Value(h), Value(flags), InOut(out, size), Value(size)}, false));
}

uint32_t FakeRuntime::ZybQueryInfo2(uint32_t h, uint32_t flags, void* out, uint32_t size) {
    return static_cast<uint32_t>(
        Handle("ZybQueryInfo2", {Value(h), Value(flags), InOut(out, size), Value(size)}, false));
}

uint32_t FakeRuntime::ZybEnumPorts2(uint32_t a1, uint32_t a2, char* text, uint32_t size) {
    return static_cast<uint32_t>(
        Handle("ZybEnumPorts2", {Value(a1), Value(a2), TextIn(text, size), Value(size)}, false));
}

uint32_t FakeRuntime::ZybEnumServers2(uint32_t a1, char* text, uint32_t size) {
    return static_cast<uint32_t>(
        Handle("ZybEnumServers2", {Value(a1), TextIn(text, size), Value(size)}, false));
}

uint32_t FakeRuntime::ZybSetPort2(uint32_t h, uint32_t flags, const char* port, const void* data,
                                  uint32_t count) {
    return static_cast<uint32_t>(
        Handle("ZybSetPort2",
               {Value(h), Value(flags), Port(flags, port), In(data, count), Value(count)}, false));
}

uint32_t FakeRuntime::ZybControlSystem2(uint64_t a, uint64_t b, void* cell, uint32_t count) {
    return static_cast<uint32_t>(
        Handle("ZybControlSystem2", {Value(a), Value(b), InOut(cell, 8), Value(count)}, false));
}

uint32_t FakeRuntime::ZybAllocMem(uint32_t a1, uint32_t a2) {
    return static_cast<uint32_t>(Handle("ZybAllocMem", {Value(a1), Value(a2)}, false));
}

uint32_t FakeRuntime::ZybFreeMem(uint32_t a1) {
    return static_cast<uint32_t>(Handle("ZybFreeMem", {Value(a1)}, false));
}

int32_t FakeRuntime::ZybWriteMem(uint32_t h, const void* buffer, uint32_t count) {
    return static_cast<int32_t>(static_cast<uint32_t>(
        Handle("ZybWriteMem", {Value(h), In(buffer, count), Value(count)}, false)));
}

int32_t FakeRuntime::ZybReadMem(uint32_t h, void* buffer, uint32_t count) {
    return static_cast<int32_t>(static_cast<uint32_t>(
        Handle("ZybReadMem", {Value(h), InOut(buffer, count), Value(count)}, false)));
}

uint32_t FakeRuntime::ZymQueryNetServer(uint32_t h, uint32_t flags, void* out, uint32_t size) {
    return static_cast<uint32_t>(Handle(
        "ZymQueryNetServer", {Value(h), Value(flags), InOut(out, size), Value(size)}, false));
}

uint32_t FakeRuntime::ZymQueryNetCluster(uint32_t h, uint32_t flags, uint32_t index, void* out,
                                         uint32_t size) {
    return static_cast<uint32_t>(
        Handle("ZymQueryNetCluster",
               {Value(h), Value(flags), Value(index), InOut(out, size), Value(size)}, false));
}

uint32_t FakeRuntime::ZymQueryNetUser(uint32_t h, uint32_t flags, uint32_t a, uint32_t b, void* out,
                                      uint32_t size) {
    return static_cast<uint32_t>(
        Handle("ZymQueryNetUser",
               {Value(h), Value(flags), Value(a), Value(b), InOut(out, size), Value(size)}, false));
}

uint32_t FakeRuntime::ZybPortCommand(uint32_t port_number, const ZYBSERIAL* serial, uint64_t a,
                                     uint64_t b) {
    return static_cast<uint32_t>(
        Handle("ZybPortCommand",
               {Value(port_number), In(serial, sizeof(ZYBSERIAL)), Value(a), Value(b)}, false));
}

uint32_t FakeRuntime::ZyxGetLastError() {
    Handle("ZyxGetLastError", {}, true);
    return ExtLastErrorValue();
}

uint32_t FakeRuntime::ZyxSetLastError(uint32_t code) {
    Handle("ZyxSetLastError", {Value(code)}, true);
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(extLastError_, code);
}

uint32_t FakeRuntime::ZyxGetRemoteContext(const char* text, uint32_t a, uint32_t b, uint8_t c,
                                          uint8_t d, char* file) {
    return static_cast<uint32_t>(
        Handle("ZyxGetRemoteContext",
               {Text(text), Value(a), Value(b), Value(c), Value(d), TextIn(file, 260)}, true));
}

uint32_t FakeRuntime::ZyxSetRemoteUpdate(const char* file, uint32_t mode) {
    return static_cast<uint32_t>(Handle("ZyxSetRemoteUpdate", {Text(file), Value(mode)}, true));
}

uint32_t FakeRuntime::ZyxGetRemoteContext2(ZYXCONTEXTREQUEST* request, ZYXTRANSFERRESULT* result) {
    std::vector<Slot> slots{InOut(request, sizeof(ZYXCONTEXTREQUEST)),
                            InOut(result, sizeof(ZYXTRANSFERRESULT))};
    if (request != nullptr) {
        slots.push_back(Text(request->pszSubSystem));
        slots.push_back(Text(request->pszPortSpec));
        slots.push_back(In(request->pzybsrFirst, sizeof(ZYBSERIAL)));
        slots.push_back(In(request->pxmacc, size_t{request->cxmacc} * sizeof(ZYXEXTMEMACCESS)));
        if ((request->flCtrl & 0x10) != 0)
            slots.push_back(Text(static_cast<const char*>(request->pvDest)));
        else
            slots.push_back(InOut(request->pvDest, request->cbDest));
    }
    return static_cast<uint32_t>(Handle("ZyxGetRemoteContext2", std::move(slots), true));
}

uint32_t FakeRuntime::ZyxSetRemoteUpdate2(ZYXUPDATEREQUEST* request, ZYXTRANSFERRESULT* result) {
    std::vector<Slot> slots{InOut(request, sizeof(ZYXUPDATEREQUEST)),
                            InOut(result, sizeof(ZYXTRANSFERRESULT))};
    if (request != nullptr) {
        slots.push_back(Text(request->pszSubSystem));
        slots.push_back(Text(request->pszPortSpec));
        slots.push_back(In(request->pzybsrFirst, sizeof(ZYBSERIAL)));
        if ((request->flCtrl & 0x10) != 0)
            slots.push_back(Text(static_cast<const char*>(request->pvSrc)));
        else
            slots.push_back(In(request->pvSrc, request->cbSrc));
    }
    return static_cast<uint32_t>(Handle("ZyxSetRemoteUpdate2", std::move(slots), true));
}

}  // namespace zyrt
