#include "engine/rmt_pgm.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "base/exception.h"
#include "engine/box.h"
#include "engine/box_update_lock.h"
#include "engine/port.h"
#include "engine/remote_context.h"
#include "engine/remote_update.h"
#include "engine/subsystem.h"

namespace zys {
namespace {

// The last-error store: one for the process, guarded by its own lock. Built on first use,
// which the language makes thread-safe; it lives until the process ends.
struct ErrorStore {
    std::mutex lock;
    std::int32_t code = 0;
    std::string text = kTextNoError;
};

ErrorStore& Store() {
    static ErrorStore* store = new ErrorStore;  // never destroyed: natives may run at exit
    return *store;
}

// Number of bytes of text[0, n) that end on a UTF-8 character boundary.
std::size_t CharacterBoundary(const std::string& text, std::size_t n) {
    if (n >= text.size()) {
        return text.size();
    }
    // Step back over continuation bytes (10xxxxxx) of the character cut at n.
    std::size_t start = n;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return start;
}

// Mode of the control-file container: the file on disk, appending when asked.
constexpr std::uint64_t kFileMode = RemoteFile::kModeFile;
constexpr std::uint64_t kAppendMode = RemoteFile::kModeFile | RemoteFile::kModeAppend;

// Identifies the port anew for box i and fetches its list: the list is fetched for every box,
// also when consecutive boxes share a port.
void SelectPort(Port& port, const char* name) {
    port.SetName(Text(name != nullptr ? name : ""));
    port.ListBoxes(false);
}

std::int32_t CreateContext(const char* file_name, int append, const ZYBSERIAL* serials,
                           const char* const* ports, std::int32_t n) {
    RemoteContext context;
    context.Open(append != 0 ? kAppendMode : kFileMode, Text(), file_name, nullptr);
    context.PrepareRecords(n);
    SubSystem subsystem(SubSystem::kLocalHandle);
    subsystem.Refresh();
    Port port(0);
    port.AttachSubSystem(&subsystem);
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        SelectPort(port, ports[i]);
        Box box;
        const std::int32_t k = port.FindBox(serials[i]);
        if (k < 0) {
            // Nothing is written: the context's destructor closes a container that never
            // opened its file.
            SetRmtPgmError(kRmtPgmBoxNotFound, kTextBoxNotOnPort);
            return 0;
        }
        box.Attach(&port, static_cast<std::uint32_t>(k));
        box.GetData();
        context.AddBox(i, box, 0xFFFFFFFFu, {});
        total += static_cast<std::int64_t>(context.GetRecord(i).size());
    }
    context.Write(false);
    context.Close();
    // A record holds at most 64 KB, so n boxes stay far below the range of the result for
    // any n a caller can pass; clamp rather than wrap all the same.
    return total > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(total);
}

// The programming-counter case of a section search: the message goes to standard output and
// into the store.
void ReportCounterMismatch(const mvb::Exception& error) {
    const std::string message = CounterMessage(error.GetArgument(1), error.GetArgument(2));
    // One write for the whole line (other threads may be reporting at the same time).
    const std::string line = message + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    SetRmtPgmError(kRmtPgmCounterMismatch, message.c_str());
}

std::int32_t ExecuteUpdate(const char* file_name, const ZYBSERIAL* serials,
                           const char* const* ports, std::int32_t n) {
    RemoteUpdate update;
    update.Open(kFileMode, Text(), file_name, nullptr);
    update.Read(RemoteFile::kKindUpdate);
    SubSystem subsystem(SubSystem::kLocalHandle);
    subsystem.Refresh();
    Port port(0);
    port.AttachSubSystem(&subsystem);
    std::int32_t updated = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        SelectPort(port, ports[i]);
        Box box;
        const std::int32_t k = port.FindBox(serials[i]);
        if (k < 0) {
            SetRmtPgmError(kRmtPgmBoxNotFound, kTextBoxNotOnPort);
            return updated;
        }
        box.Attach(&port, static_cast<std::uint32_t>(k));
        BoxUpdateLock oneUpdate(serials[i]);
        std::int32_t section = -1;
        try {
            section = update.FindSection(box, 0, true);
        } catch (const mvb::Exception& error) {
            if (error.GetCode() == kRmtPgmCounterMismatch) {
                ReportCounterMismatch(error);
            } else {
                SetRmtPgmError(kRmtPgmBoxNotFound, kTextBoxNotInFile);
            }
            continue;
        }
        if (section < 0) {
            SetRmtPgmError(kRmtPgmBoxNotFound, kTextBoxNotInFile);
            continue;
        }
        // The section FindSection found, not the box's position in the list.
        if (!update.ExecuteSection(section, box)) {
            SetRmtPgmError(kRmtPgmBoxNotFound, kTextBoxNotInFile);
            continue;
        }
        box.Verify();
        // The box counts as updated once its changes are made; when they cannot be, none of
        // them took effect and the runtime's error is the box's.
        if (!oneUpdate.Keep())
            box.Throw(ZybGetLastError(), Text(), Text(), Text());
        ++updated;
    }
    update.Close();
    return updated;
}

// Runs a flow; exhausted memory becomes code 12, every other exception code 999 with its
// message, and the result 0.
template <typename Flow>
std::int32_t Guarded(Flow&& flow) noexcept {
    try {
        return flow();
    } catch (...) {
        SetRmtPgmErrorForCaught();
    }
    return 0;
}

}  // namespace

std::string InvalidParameterText(const char* name) {
    return std::string("Invalid Parameter: '") + (name != nullptr ? name : "") + "' (4).";
}

std::string CounterMessage(const std::string& required, const std::string& box_counter) {
    return "Remote programming needs MAVU-BOX programming counter value " + required +
           " instead of " + box_counter + "\"";
}

void SetRmtPgmError(std::int32_t code, const char* text) {
    // The copy is made before the lock is taken, so that a failed allocation changes nothing.
    std::string copy = code == 0 ? kTextNoError : (text != nullptr ? text : "");
    ErrorStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    store.code = code;
    store.text.swap(copy);
}

void SetRmtPgmErrorForCaught() noexcept {
    const mvb::CaughtFailure failure = mvb::ClassifyCaught();
    try {
        if (failure.kind == mvb::CaughtFailure::Kind::kNoMemory) {
            SetRmtPgmError(kRmtPgmNoMemory, kTextNoMemory);
        } else {
            SetRmtPgmError(kRmtPgmException,
                           failure.what != nullptr ? failure.what : "Unknown exception.");
        }
    } catch (...) {
        // No memory for the text: the code alone, with the store's text unchanged.
        try {
            ErrorStore& store = Store();
            std::lock_guard<std::mutex> guard(store.lock);
            store.code = kRmtPgmNoMemory;
        } catch (...) {
        }
    }
}

std::int32_t GetRmtPgmErrorCode() {
    ErrorStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    return store.code;
}

std::string GetRmtPgmErrorText() {
    ErrorStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    return store.text;
}

std::size_t CopyRmtPgmErrorText(char* dest, std::size_t capacity) {
    if (dest == nullptr || capacity == 0) {
        return 0;
    }
    ErrorStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    const std::size_t n = CharacterBoundary(store.text, capacity - 1);
    std::memcpy(dest, store.text.data(), n);
    dest[n] = 0;
    return n;
}

std::int32_t RunCreateContext(const char* file_name, int append, const ZYBSERIAL* serials,
                              const char* const* ports, std::int32_t n) {
    return Guarded([&] {
        return CreateContext(file_name != nullptr ? file_name : "", append, serials, ports, n);
    });
}

std::int32_t RunExecuteUpdate(const char* file_name, const ZYBSERIAL* serials,
                              const char* const* ports, std::int32_t n) {
    if (file_name == nullptr || *file_name == 0) {
        SetRmtPgmError(kRmtPgmInvalidParameter, InvalidParameterText("strUpdateFile").c_str());
        return 0;
    }
    return Guarded([&] { return ExecuteUpdate(file_name, serials, ports, n); });
}

}  // namespace zys
