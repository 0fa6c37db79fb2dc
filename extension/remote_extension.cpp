#include "extension/remote_extension.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "base/exception.h"
#include "engine/box.h"
#include "engine/box_update_lock.h"
#include "engine/port.h"
#include "engine/remote_context.h"
#include "engine/remote_update.h"
#include "engine/subsystem.h"
#include "runtime/port_names.h"
#include "runtime/runtime.h"

namespace zys {
namespace {

constexpr std::uint32_t kErrRefused = zyrt::kErrInvalidParameter;     // 4
constexpr std::uint32_t kErrNoSuchBox = zyrt::kErrBoxNotFound;        // 6
constexpr std::uint32_t kErrOtherSubsystem = zyrt::kErrNotSupported;  // 9
constexpr std::uint32_t kErrNoMemory = zyrt::kErrOutOfMemory;         // 20
constexpr std::uint32_t kErrFault = zyrt::kErrNotSupported;           // 9: not carried out
constexpr std::uint32_t kKnownModes = RemoteFile::kModeFile | RemoteFile::kModeAppend |
                                      RemoteFile::kModeBinary | RemoteFile::kModeNoComment |
                                      RemoteFile::kModeNoHeader;

// A failure of a request: its extension last error.
struct Refusal {
    std::uint32_t error;
};

// One box a request names: its port and its serial record in the port's list.
struct Target {
    std::string port;
    ZYBSERIAL serial{};
};

// The names of every port of the local subsystem, as the runtime enumerates them.
std::vector<std::string> AllPorts() {
    std::optional<std::vector<std::string>> names = zyrt::EnumeratePortNames();
    if (!names) {
        throw Refusal{ZybGetLastError()};
    }
    return std::move(*names);
}

// The boxes a request names (see the header): from `first` (or the first listed box) on the
// port given (or every port), `count` of them (0: all).
std::vector<Target> CollectTargets(Port& port, const char* port_spec, const ZYBSERIAL* first,
                                   std::uint32_t count) {
    std::vector<std::string> ports;
    if (port_spec != nullptr && *port_spec != 0) {
        ports.emplace_back(port_spec);
    } else {
        ports = AllPorts();
    }
    std::vector<Target> targets;
    bool started = first == nullptr;
    for (const std::string& name : ports) {
        port.SetName(Text(name));
        port.ListBoxes(false);
        const std::uint32_t listed = port.GetBoxCount();
        std::uint32_t index = 0;
        if (!started) {
            const std::int32_t k = port.FindBox(*first);
            if (k < 0) {
                continue;
            }
            index = static_cast<std::uint32_t>(k);
            started = true;
        }
        for (; index < listed && (count == 0 || targets.size() < count); ++index) {
            targets.push_back(Target{name, *port.GetBoxSerial(index)});
        }
    }
    if (!started || targets.empty()) {
        throw Refusal{kErrNoSuchBox};
    }
    return targets;
}

void CheckSubsystem(const char* name) {
    if (name != nullptr && *name != 0) {
        throw Refusal{kErrOtherSubsystem};
    }
}

// Runs a request; every failure becomes the extension's last error and the result 0.
template <typename Work>
std::uint32_t Served(Work&& work) noexcept {
    try {
        return work();
    } catch (const Refusal& refusal) {
        ZyxSetLastError(refusal.error);
    } catch (...) {
        const mvb::CaughtFailure failure = mvb::ClassifyCaught();
        switch (failure.kind) {
            case mvb::CaughtFailure::Kind::kLibrary:
                ZyxSetLastError(static_cast<std::uint32_t>(failure.code));
                break;
            case mvb::CaughtFailure::Kind::kNoMemory:
                ZyxSetLastError(kErrNoMemory);
                break;
            case mvb::CaughtFailure::Kind::kOther:
                ZyxSetLastError(kErrFault);
                break;
        }
    }
    return 0;
}

// Builds the context of `targets` into `memory` (and the file in file mode).
void BuildContext(const std::vector<Target>& targets, std::uint64_t mode, const char* file_name,
                  std::uint32_t selection, std::span<const ExtMemPageRequest> requests,
                  Text& memory) {
    RemoteContext context;
    context.Open(mode, Text("context"), file_name, &memory);
    context.PrepareRecords(static_cast<std::int32_t>(targets.size()));
    SubSystem subsystem(SubSystem::kLocalHandle);
    Port port(0);
    port.AttachSubSystem(&subsystem);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        port.SetName(Text(targets[i].port));
        port.ListBoxes(false);
        const std::int32_t k = port.FindBox(targets[i].serial);
        if (k < 0) {
            throw Refusal{kErrNoSuchBox};
        }
        Box box;
        box.Attach(&port, static_cast<std::uint32_t>(k));
        box.GetData();
        context.AddBox(static_cast<std::int32_t>(i), box, selection, requests);
    }
    context.Write(false);
    context.Close();
}

// Programs each target that has a section; returns the number updated. Boxes without a
// section are skipped; any other failure stops the work.
std::uint32_t ApplyUpdate(RemoteUpdate& update, const std::vector<Target>& targets, bool verify,
                          bool every_box_named) {
    SubSystem subsystem(SubSystem::kLocalHandle);
    Port port(0);
    port.AttachSubSystem(&subsystem);
    std::uint32_t updated = 0;
    for (const Target& target : targets) {
        port.SetName(Text(target.port));
        port.ListBoxes(false);
        const std::int32_t k = port.FindBox(target.serial);
        if (k < 0) {
            throw Refusal{kErrNoSuchBox};
        }
        Box box;
        box.Attach(&port, static_cast<std::uint32_t>(k));
        BoxUpdateLock oneUpdate(target.serial);
        const std::int32_t section = update.FindSection(box, 0, true);
        if (section < 0) {
            if (every_box_named) {
                throw Refusal{kErrNoSuchBox};
            }
            continue;
        }
        update.ExecuteSection(section, box);
        if (verify) {
            box.Verify();
        }
        if (!oneUpdate.Keep()) {
            box.Throw(ZybGetLastError(), Text(), Text(), Text());
        }
        ++updated;
    }
    if (updated == 0) {
        throw Refusal{kErrNoSuchBox};
    }
    return updated;
}

}  // namespace

std::uint32_t ExtGetRemoteContext2(ZYXCONTEXTREQUEST* request, ZYXTRANSFERRESULT* result) noexcept {
    return Served([&]() -> std::uint32_t {
        if (request == nullptr || request->cbSize < sizeof(ZYXCONTEXTREQUEST) ||
            result == nullptr || result->cbSize < sizeof(ZYXTRANSFERRESULT) ||
            (request->flCtrl & ~kKnownModes) != 0 ||
            (request->cxmacc != 0 && request->pxmacc == nullptr)) {
            throw Refusal{kErrRefused};
        }
        const bool file_mode = (request->flCtrl & RemoteFile::kModeFile) != 0;
        const char* file_name = file_mode ? static_cast<const char*>(request->pvDest) : nullptr;
        if (file_mode && (file_name == nullptr || *file_name == 0)) {
            throw Refusal{kErrRefused};
        }
        CheckSubsystem(request->pszSubSystem);
        std::vector<Target> targets;
        {
            SubSystem subsystem(SubSystem::kLocalHandle);
            Port port(0);
            port.AttachSubSystem(&subsystem);
            targets =
                CollectTargets(port, request->pszPortSpec, request->pzybsrFirst, request->cBox);
        }
        Text memory;
        BuildContext(targets, request->flCtrl, file_name, request->fuEntries,
                     {request->pxmacc, request->cxmacc}, memory);
        const std::size_t size = memory.size();
        if (size == 0 || size > UINT32_MAX - 1) {
            throw Refusal{kErrRefused};
        }
        if (!file_mode && request->pvDest != nullptr && request->cbDest >= size) {
            auto* dest = static_cast<char*>(request->pvDest);
            std::memcpy(dest, memory.data(), size);
            if (request->cbDest > size) {
                dest[size] = 0;
            }
        }
        result->cBox = static_cast<std::uint32_t>(targets.size());
        result->cbTransferSize = static_cast<std::uint32_t>(size);
        return static_cast<std::uint32_t>(size);
    });
}

std::uint32_t ExtSetRemoteUpdate2(ZYXUPDATEREQUEST* request, ZYXTRANSFERRESULT* result) noexcept {
    return Served([&]() -> std::uint32_t {
        if (request == nullptr || request->cbSize < sizeof(ZYXUPDATEREQUEST) || result == nullptr ||
            result->cbSize < sizeof(ZYXTRANSFERRESULT) || (request->flCtrl & ~kKnownModes) != 0) {
            throw Refusal{kErrRefused};
        }
        const bool file_mode = (request->flCtrl & RemoteFile::kModeFile) != 0;
        const char* file_name = file_mode ? static_cast<const char*>(request->pvSrc) : nullptr;
        if (file_mode ? (file_name == nullptr || *file_name == 0)
                      : (request->pvSrc == nullptr || request->cbSrc == 0)) {
            throw Refusal{kErrRefused};
        }
        CheckSubsystem(request->pszSubSystem);
        Text source;
        if (!file_mode) {
            source.assign(static_cast<const char*>(request->pvSrc), request->cbSrc);
        }
        RemoteUpdate update;
        update.Open(file_mode ? RemoteFile::kModeFile : 0, Text("update"), file_name,
                    file_mode ? nullptr : &source);
        update.Read(RemoteFile::kKindUpdate);
        std::vector<Target> targets;
        {
            SubSystem subsystem(SubSystem::kLocalHandle);
            Port port(0);
            port.AttachSubSystem(&subsystem);
            targets =
                CollectTargets(port, request->pszPortSpec, request->pzybsrFirst, request->cBox);
        }
        const std::uint32_t updated = ApplyUpdate(
            update, targets, true, request->pzybsrFirst != nullptr && request->cBox == 1);
        update.Close();
        result->cBox = updated;
        result->cbTransferSize = file_mode ? 0 : request->cbSrc;
        return 1;
    });
}

std::uint32_t ExtGetRemoteContext(const char* port, std::uint32_t serial, std::uint32_t mask,
                                  std::uint8_t append, std::uint8_t no_comment,
                                  char* file) noexcept {
    ZYBSERIAL first{serial, static_cast<std::uint16_t>(mask), 0};
    ZYXCONTEXTREQUEST request{};
    request.cbSize = sizeof request;
    request.pszPortSpec = port;
    request.pzybsrFirst = serial != 0 ? &first : nullptr;
    request.cBox = serial != 0 ? 1 : 0;
    request.flCtrl = static_cast<std::uint32_t>(RemoteFile::kModeFile |
                                                (append != 0 ? RemoteFile::kModeAppend : 0) |
                                                (no_comment != 0 ? RemoteFile::kModeNoComment : 0));
    request.fuEntries = RemoteContext::kAllEntries;
    request.pvDest = file;
    ZYXTRANSFERRESULT result{};
    result.cbSize = sizeof result;
    return ExtGetRemoteContext2(&request, &result) != 0 ? 1 : 0;
}

std::uint32_t ExtSetRemoteUpdate(const char* file, std::uint32_t verify) noexcept {
    return Served([&]() -> std::uint32_t {
        if (file == nullptr || *file == 0) {
            throw Refusal{kErrRefused};
        }
        RemoteUpdate update;
        update.Open(RemoteFile::kModeFile, Text("update"), file, nullptr);
        update.Read(RemoteFile::kKindUpdate);
        std::vector<Target> targets;
        {
            SubSystem subsystem(SubSystem::kLocalHandle);
            Port port(0);
            port.AttachSubSystem(&subsystem);
            targets = CollectTargets(port, nullptr, nullptr, 0);
        }
        ApplyUpdate(update, targets, verify != 0, false);
        update.Close();
        return 1;
    });
}

namespace {

// The functions above, run with the runtime calls of this thread sent to the simulator that
// asked, so that they read and program its boxes and set its extension last error.
class ServedExtension final : public zyrt::Extension {
  public:
    std::uint32_t GetRemoteContext(zyrt::Runtime& boxes, const char* text, std::uint32_t a,
                                   std::uint32_t b, std::uint8_t c, std::uint8_t d,
                                   char* file) const override {
        zyrt::ThreadBinding binding(boxes);
        return ExtGetRemoteContext(text, a, b, c, d, file);
    }
    std::uint32_t SetRemoteUpdate(zyrt::Runtime& boxes, const char* file,
                                  std::uint32_t mode) const override {
        zyrt::ThreadBinding binding(boxes);
        return ExtSetRemoteUpdate(file, mode);
    }
    std::uint32_t GetRemoteContext2(zyrt::Runtime& boxes, ZYXCONTEXTREQUEST* request,
                                    ZYXTRANSFERRESULT* result) const override {
        zyrt::ThreadBinding binding(boxes);
        return ExtGetRemoteContext2(request, result);
    }
    std::uint32_t SetRemoteUpdate2(zyrt::Runtime& boxes, ZYXUPDATEREQUEST* request,
                                   ZYXTRANSFERRESULT* result) const override {
        zyrt::ThreadBinding binding(boxes);
        return ExtSetRemoteUpdate2(request, result);
    }
};

}  // namespace

std::shared_ptr<const zyrt::Extension> EngineExtension() {
    static const std::shared_ptr<const zyrt::Extension> extension =
        std::make_shared<const ServedExtension>();
    return extension;
}

}  // namespace zys
