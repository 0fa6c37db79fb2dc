/*
 * Wraps a runtime handle and caches two texts read through it. The handle counts as open from
 * construction, and Refresh can then be called repeatedly, each call replacing both texts. Refresh
 * uses one buffer for two queries in turn, first the system record with its server name, then the
 * description. Close ends the open state, and the destructor calls it only if that has not
 * happened yet.
 */
#include "engine/subsystem.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/startup.h"
#include "base/string_base.h"
#include "engine/box.h"
#include "runtime/runtime.h"

namespace zys {

namespace {

constexpr uint32_t kSystemBufferSize = 288;
constexpr uint32_t kOptionSystem = 0x100;
constexpr uint32_t kOptionDescription = 0x20;
constexpr uint32_t kOptionDescriptionRetry = 0x120;
constexpr uint32_t kSystemRecordSize = sizeof(ZYBSYSTEM);

// Runtime errors of a description query that mean "no description".
bool IsNoDescription(uint32_t error) {
    return error == 0 || error == 4 || error == 11;
}

// The text of buffer[offset...] up to its first zero byte or the buffer's end.
Text TextAt(const std::vector<uint8_t>& buffer, size_t offset, size_t limit) {
    if (offset >= buffer.size()) {
        return Text();
    }
    // Clamps to the bytes left, so a text without a zero byte still ends inside the buffer: with
    // 288 bytes, offset 100 and limit 500, at most 188 are scanned.
    const size_t length = std::min(limit, buffer.size() - offset);
    const auto* text = reinterpret_cast<const char*>(buffer.data() + offset);
    const void* zero = std::memchr(text, 0, length);
    return Text(text, zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : length);
}

}  // namespace

SubSystem::SubSystem(uint32_t handle) : handle_(handle) {}

SubSystem::~SubSystem() {
    if (IsOpen()) {
        try {
            Close();
        } catch (...) {
            // A failed release cannot be reported from here.
        }
    }
}

std::unique_ptr<Box> SubSystem::CreateBox() {
    return std::make_unique<Box>();
}

Text SubSystem::GetModuleName() {
    mvb::FileString path;
    if (mvb::StartUp* startup = mvb::GetStartUp(); startup != nullptr) {
        startup->GetModulePath(path);
    } else {
        path = mvb::FileString::GetProgramPath();
    }
    return path.GetFileName(false);
}

void SubSystem::Reserved() {}

void SubSystem::Refresh() {
    // Clearing first means no text of an earlier refresh survives an early return or an exception.
    server_name_.clear();
    description_.clear();
    if (handle_ == kLocalHandle) {
        return;
    }
    std::vector<uint8_t> buffer(kSystemBufferSize, 0);
    uint32_t n = ZybQuerySystem2(handle_, kOptionSystem, buffer.data(),
                                 static_cast<uint32_t>(buffer.size()));
    if (n == 0) {
        ThrowRuntimeError(*this, -1, Text());
    }
    // A result above the buffer size is taken as the size needed: 400 gives a 400-byte buffer and
    // a second query, whose result must lie in 1 to 400.
    if (n > buffer.size()) {
        buffer.assign(n, 0);
        n = ZybQuerySystem2(handle_, kOptionSystem, buffer.data(), n);
        if (n == 0 || n > buffer.size()) {
            ThrowRuntimeError(*this, -1, Text());
        }
    }
    // The record points at its server name; only a name inside the buffer is taken.
    uintptr_t name = 0;
    std::memcpy(&name, buffer.data() + offsetof(ZYBSYSTEM, pszServerName), sizeof(name));
    const auto begin = reinterpret_cast<uintptr_t>(buffer.data());
    // The lower bound is tested first because the unsigned subtraction would wrap for an address
    // before the buffer.
    if (name >= begin && name - begin < buffer.size()) {
        server_name_ = TextAt(buffer, name - begin, buffer.size() - kSystemRecordSize);
    }

    // The buffer still holds the system record; the zero makes the description empty if the query
    // writes no text.
    buffer[0] = 0;
    n = ZybQuerySystem2(handle_, kOptionDescription, buffer.data(),
                        static_cast<uint32_t>(buffer.size()));
    if (n == 0) {
        const uint32_t error = ZybGetLastError();
        if (IsNoDescription(error)) {
            return;
        }
        ThrowRuntimeError(*this, error, Text());
    }
    if (n > buffer.size()) {
        buffer.assign(n, 0);
        n = ZybQuerySystem2(handle_, kOptionDescriptionRetry, buffer.data(), n);
        if (n == 0 || n > buffer.size()) {
            ThrowRuntimeError(*this, -1, Text());
        }
    }
    description_ = TextAt(buffer, 0, buffer.size());
}

void SubSystem::Close() {
    if (handle_ != kLocalHandle) {
        if (ZybRelease2(handle_) == 0) {
            ThrowRuntimeError(*this, -1, Text());
        }
        server_name_.clear();
        description_.clear();
    }
    // Reached for the local handle too, but not after a refused release, which lets the destructor
    // try again.
    state_ = 0;
}

}  // namespace zys
