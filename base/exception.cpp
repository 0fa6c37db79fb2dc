#include "base/exception.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "base/platform/process.h"
#include "resources/catalogue.h"

namespace mvb {

// ---------------------------------------------------------------------------------------------
// Location stacks

namespace {

struct LocationEntry {
    StringBase<char> text;
    // True joins this entry to the one beneath it; false makes it the start of a new text.
    bool chain;
};

using LocationStack = std::vector<LocationEntry>;

struct Registry;

// One thread's stack. Only its own thread touches the stack; the record belongs to its
// registry's map until a sweep frees it after the thread ended.
struct ThreadRecord {
    ThreadRecord(Registry& registry, std::uint32_t id) : owner(registry), thread(id) {}

    Registry& owner;
    const std::uint32_t thread;
    LocationStack stack;
    ThreadRecord* nextEnded = nullptr;  // the next record on the owner's list of ended threads
};

// Thread identifier -> that thread's record, plus the records of threads that ended since the
// last sweep. The map (creation, search, extension, sweep, destruction) is only touched under
// the map lock; nodes of a std::map never move, so a thread may use its stack after the lookup
// without the lock.
//
// A thread's end is only announced, never handled, where the system reports it: the exit
// callback pushes the record onto `ended` with a compare-and-swap and takes no lock. The
// system may run that callback while it holds its own locks (Windows holds its fiber-local
// storage lock around the callbacks, at a thread's end and in FlsFree), so a callback that
// waited for the map lock would make every lock taken under the map lock (a slot's setting, an
// allocation) a possible deadlock. The records pushed are freed by the next sweep, which runs
// under the map lock at every lookup and count.
struct Registry {
    std::map<std::uint32_t, std::unique_ptr<ThreadRecord>> threads;
    std::atomic<ThreadRecord*> ended{nullptr};

    // Frees the records of the threads that ended. REQUIRES: the map lock is held.
    void Sweep() {
        if (ended.load(std::memory_order_relaxed) == nullptr) {
            return;
        }
        ThreadRecord* record = ended.exchange(nullptr, std::memory_order_acquire);
        while (record != nullptr) {
            // The map's entry for the record's thread is this record: an entry is only made
            // where there is none, and only a sweep removes one.
            ThreadRecord* const next = record->nextEnded;
            threads.erase(record->thread);
            record = next;
        }
    }
};

std::mutex& MapLock() {
    static std::mutex* lock = new std::mutex;  // never destroyed: usable during teardown
    return *lock;
}

Registry* gRegistry = nullptr;

// The slot whose callback announces a thread's end: every thread that gets a record sets the
// record in it, and the system runs the callback at the thread's exit (a thread attached to a
// virtual machine as well). Made with the registry, freed before it.
platform::ThreadExitSlot* gExitSlot = nullptr;

// The exit callback: puts the ended thread's record on its registry's list. Lock-free, and
// touches nothing but the record and the list head (no thread-local object: it may already be
// gone when the system runs this).
void AnnounceThreadEnd(void* value) {
    ThreadRecord* const record = static_cast<ThreadRecord*>(value);
    std::atomic<ThreadRecord*>& ended = record->owner.ended;
    record->nextEnded = ended.load(std::memory_order_relaxed);
    while (!ended.compare_exchange_weak(record->nextEnded, record, std::memory_order_release,
                                        std::memory_order_relaxed)) {
    }
}

// Creates the registry and the slot when absent. REQUIRES: the map lock is held.
void CreateRegistry() {
    if (gRegistry == nullptr) {
        gRegistry = new Registry;
    }
    if (gExitSlot == nullptr) {
        gExitSlot = new platform::ThreadExitSlot(&AnnounceThreadEnd);
    }
}

// The calling thread's stack, creating the registry and the thread's record when absent.
LocationStack& ThreadStack() {
    const std::uint32_t thread = platform::CurrentThreadId();
    std::lock_guard<std::mutex> guard(MapLock());
    CreateRegistry();
    gRegistry->Sweep();
    std::unique_ptr<ThreadRecord>& entry = gRegistry->threads[thread];
    if (entry == nullptr) {
        entry = std::make_unique<ThreadRecord>(*gRegistry, thread);
        // When the slot cannot be set the record stays until the registry ends.
        gExitSlot->Set(entry.get());
    }
    return entry->stack;
}

StringBase<char> LocationTextOf(const LocationStack& stack) {
    StringBase<char> text;
    if (stack.empty()) {
        return text;
    }
    // Collect the chained run from the top down, then join it bottom first.
    std::size_t first = stack.size() - 1;
    // Stops at the nearest entry that is not chained, or at the bottom: unchained A and B followed
    // by chained C and D give "B, C, D".
    while (stack[first].chain && first > 0) {
        --first;
    }
    for (std::size_t i = first; i < stack.size(); ++i) {
        if (i != first) {
            text.append(", ");
        }
        text.append(stack[i].text);
    }
    return text;
}

}  // namespace

ErrorLocationInit::ErrorLocationInit() {
    std::lock_guard<std::mutex> guard(MapLock());
    CreateRegistry();
}

ErrorLocationInit::~ErrorLocationInit() {
    Registry* registry = nullptr;
    platform::ThreadExitSlot* slot = nullptr;
    {
        std::lock_guard<std::mutex> guard(MapLock());
        registry = std::exchange(gRegistry, nullptr);
        slot = std::exchange(gExitSlot, nullptr);
    }
    // The slot goes first: on Windows freeing it runs the callback of every thread whose value
    // is still set, which pushes onto this registry's list.
    delete slot;
    delete registry;
}

ErrorLocation::ErrorLocation(std::string_view text, bool chain) {
    ThreadStack().push_back({StringBase<char>(text.data(), text.size()), chain});
    pushed_ = true;
}

ErrorLocation::~ErrorLocation() {
    if (!pushed_) {
        return;
    }
    LocationStack& stack = ThreadStack();
    // The stack can be empty if the map was deleted after this object's push, since ThreadStack
    // has then made a new one.
    if (!stack.empty()) {
        stack.pop_back();
    }
}

StringBase<char> GetLocationText() {
    return LocationTextOf(ThreadStack());
}

std::size_t LocationStackCount() {
    std::lock_guard<std::mutex> guard(MapLock());
    if (gRegistry == nullptr) {
        return 0;
    }
    gRegistry->Sweep();
    return gRegistry->threads.size();
}

// ---------------------------------------------------------------------------------------------
// Catalogue and formatting

bool LoadText(StringBase<char>& result, std::uint32_t identifier) {
    const char* text = mvr::FindCatalogueText(identifier);
    if (text == nullptr) {
        // Clearing keeps old text out of the result; Compose relies on that where it ignores the
        // return value.
        result.clear();
        return false;
    }
    // The string table yields at most 511 characters (a 512-byte buffer with its zero).
    result.Assign(text, ::strnlen(text, 511));
    return true;
}

// Replaces %1 to %9 by the arguments and %% by one percent sign. Argument text is inserted without
// being scanned, so a %2 inside argument 1 stays as it is. The result is assigned last, so format
// may point into it. With "x" as argument 2, "%%1 %2" becomes "%1 x".
void Format(StringBase<char>& result, const char* format, const char* argument1,
            const char* argument2, const char* argument3, const char* argument4,
            const char* argument5, const char* argument6, const char* argument7,
            const char* argument8, const char* argument9) {
    const std::string_view text = format != nullptr ? format : "";
    const char* given[9] = {argument1, argument2, argument3, argument4, argument5,
                            argument6, argument7, argument8, argument9};

    // Which arguments the format uses: remove every "%%", then for k = 1, 2, ... every "%k";
    // an argument counts only when its placeholder was found.
    std::string copy;
    copy.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        copy.push_back(text[i]);
    }
    std::string_view arguments[9];
    for (int k = 1; k <= 9 && copy.find('%') != std::string::npos; ++k) {
        const char placeholder[2] = {'%', static_cast<char>('0' + k)};
        std::string remaining;
        remaining.reserve(copy.size());
        bool found = false;
        for (std::size_t i = 0; i < copy.size(); ++i) {
            if (copy[i] == placeholder[0] && i + 1 < copy.size() && copy[i + 1] == placeholder[1]) {
                found = true;
                ++i;
                continue;
            }
            remaining.push_back(copy[i]);
        }
        copy.swap(remaining);
        // A null argument leaves its view empty, so its placeholder expands to nothing; a
        // string_view must not be built from null.
        if (found && given[k - 1] != nullptr) {
            arguments[k - 1] = given[k - 1];
        }
    }

    // Build the result in one pass.
    StringBase<char> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) {
            out.push_back(c);  // a final percent sign stays
            break;
        }
        const char next = text[i + 1];
        if (next >= '1' && next <= '9') {
            out.append(arguments[next - '1']);
        } else if (next == '%') {
            out.push_back('%');
        } else {
            out.push_back(c);
            out.push_back(next);
        }
        i += 2;
    }
    result.Assign(out);
}

StringBase<char> GetSourceName() {
    if (StartUp* startUp = GetStartUp()) {
        return startUp->GetName();
    }
    FileString program(platform::ProgramPath().c_str());
    StringBase<char> name = program.GetFileName(false);
    // The message begins with this name, so an empty one is replaced to keep that place filled.
    if (name.empty()) {
        name.Assign("<unknown>");
    }
    return name;
}

// ---------------------------------------------------------------------------------------------
// Exception

namespace {

StringBase<char> TextOf(const StringBase<char>* text) {
    return text != nullptr ? *text : StringBase<char>();
}

StringBase<char> TextOf(std::string_view text) {
    return StringBase<char>(text.data(), text.size());
}

// The location of a new exception: the given text continues the thread's current location.
StringBase<char> LocationFor(const StringBase<char>& location) {
    if (location.empty()) {
        return GetLocationText();
    }
    // The text is pushed as a chained entry for this call alone: with "open" current and "read"
    // given, the result is "open, read". The guard pops it after the return value has been built.
    ErrorLocation guard(location, true);
    return GetLocationText();
}

}  // namespace

Exception::Exception() : location_(GetLocationText()) {}

Exception::Exception(std::int64_t code, const StringBase<char>* argument1,
                     const StringBase<char>* argument2, const StringBase<char>* argument3,
                     const StringBase<char>* location)
    : code_(code),
      argument1_(TextOf(argument1)),
      argument2_(TextOf(argument2)),
      argument3_(TextOf(argument3)),
      location_(LocationFor(TextOf(location))) {}

Exception::Exception(std::int64_t code, std::string_view argument1, std::string_view argument2,
                     std::string_view argument3, std::string_view location)
    : code_(code),
      argument1_(TextOf(argument1)),
      argument2_(TextOf(argument2)),
      argument3_(TextOf(argument3)),
      location_(LocationFor(TextOf(location))) {}

// message_ is not copied: the copy composes its own text when asked, and pointers obtained from
// the other object keep referring to that object's text.
Exception::Exception(const Exception& other)
    : std::exception(other),
      code_(other.code_),
      argument1_(other.argument1_),
      argument2_(other.argument2_),
      argument3_(other.argument3_),
      location_(other.location_) {}

Exception& Exception::operator=(const Exception& other) {
    if (this != &other) {
        code_ = other.code_;
        argument1_ = other.argument1_;
        argument2_ = other.argument2_;
        argument3_ = other.argument3_;
        location_ = other.location_;
        // The old text belongs to the old values. Pointers returned earlier by GetText or what
        // become invalid here.
        message_.reset();
    }
    return *this;
}

Exception::~Exception() = default;

const char* Exception::what() const noexcept {
    // An exception leaving a noexcept function would end the program. Composing allocates memory,
    // whereas the fallback literal needs none.
    try {
        return GetText();
    } catch (...) {
        return "out of memory composing a message";
    }
}

const char* Exception::GetText() const {
    return Compose(argument1_, argument2_, argument3_);
}

const StringBase<char>& Exception::GetArgument(int index) const {
    switch (index) {
        case 1:
            return argument1_;
        case 2:
            return argument2_;
        case 3:
            return argument3_;
        default:
            return EmptyText();
    }
}

// Indexes outside 1 to 3 are ignored. message_ needs no reset because GetText composes it anew on
// each call.
void Exception::SetArgument(int index, std::string_view text) {
    switch (index) {
        case 1:
            argument1_ = TextOf(text);
            break;
        case 2:
            argument2_ = TextOf(text);
            break;
        case 3:
            argument3_ = TextOf(text);
            break;
        default:
            break;
    }
}

namespace {

// The length of the well-formed UTF-8 character at text[i] (2 to 4 bytes: no overlong form,
// no surrogate, nothing above U+10FFFF), or 0 when the bytes there form none.
std::size_t Utf8CharacterAt(const StringBase<char>& text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = at(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > text.size() || at(i + 1) < low || at(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// The text as a message shows it: every control byte (below 0x20, and 0x7F) and every byte of
// 0x80 or more that is no part of a well-formed UTF-8 character written as \xHH, so that no
// argument (a check byte, a port name from the runtime) puts one into a message and every
// message is valid UTF-8.
StringBase<char> Shown(const StringBase<char>& text) {
    StringBase<char> shown;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            if (const std::size_t length = Utf8CharacterAt(text, i); length != 0) {
                shown.append(StringBase<char>(text.c_str() + i, length));
                i += length;
                continue;
            }
        }
        if (byte < 0x20 || byte >= 0x7F) {
            const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF], '\0'};
            shown.append(escaped);
        } else {
            shown.push_back(static_cast<char>(byte));
        }
        ++i;
    }
    return shown;
}

// The catalogue text `entry` without the placeholders whose argument is empty, so that it
// reads as a whole sentence: "%k" goes with the ": " before it at the end of the text or
// before ")" ("folder not found: %1"), else with the blank before it ("file %1 not found",
// "box runtime error %1"), else alone ("file is corrupt%1"). An entry whose sentence needs
// other words without its argument has a refined text for the empty argument instead.
StringBase<char> WithoutEmptyArguments(const StringBase<char>& entry,
                                       const StringBase<char>* const arguments[3]) {
    std::string text(entry.c_str(), entry.size());
    for (int k = 0; k < 3; ++k) {
        if (!arguments[k]->empty()) {
            continue;
        }
        const std::string placeholder = {'%', static_cast<char>('1' + k)};
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at)) {
            if (at > 0 && text[at - 1] == '%') {
                at += 2;  // "%%1" is a percent sign and "1"
                continue;
            }
            const std::size_t end = at + 2;
            const bool last = end == text.size() || text[end] == ')';
            std::size_t start = at;
            if (last && at >= 2 && text.compare(at - 2, 2, ": ") == 0) {
                start = at - 2;
            } else if (at >= 1 && text[at - 1] == ' ') {
                start = at - 1;
            }
            text.erase(start, end - start);
            at = start;
        }
    }
    return StringBase<char>(text.c_str(), text.size());
}

// The catalogue text of `code` for argument 1 `argument1`: a refined entry when the catalogue
// has one for that argument, else the code's own entry. False when there is neither.
bool LoadCodeText(StringBase<char>& result, std::uint32_t code, const StringBase<char>& argument1) {
    const char* refined =
        mvr::FindRefinedCatalogueText(code, std::string_view(argument1.c_str(), argument1.size()));
    if (refined != nullptr) {
        result.Assign(refined, ::strnlen(refined, 511));
        return true;
    }
    return LoadText(result, code);
}

}  // namespace

const char* Exception::Compose(const StringBase<char>& argument1, const StringBase<char>& argument2,
                               const StringBase<char>& argument3) const {
    if (message_ == nullptr) {
        message_ = std::make_unique<StringBase<char>>();
    }
    message_->clear();

    const StringBase<char> a1 = Shown(argument1);
    const StringBase<char> a2 = Shown(argument2);
    const StringBase<char> a3 = Shown(argument3);
    const bool freeText = IsFreeTextCode(code_);
    StringBase<char> text;
    StringBase<char> entry;
    if (freeText) {
        Format(text, a1.c_str(), a2.c_str(), a3.c_str());
    } else if (code_ >= 0 && code_ <= 0xFFFFFFFF &&
               LoadCodeText(entry, static_cast<std::uint32_t>(code_), a1)) {
        const StringBase<char>* const arguments[3] = {&a1, &a2, &a3};
        Format(text, WithoutEmptyArguments(entry, arguments).c_str(), a1.c_str(), a2.c_str(),
               a3.c_str());
    } else {
        StringBase<char> list(std::to_string(static_cast<std::int32_t>(
                                                 static_cast<std::uint32_t>(code_ & 0xFFFFFFFF)))
                                  .c_str());
        for (const StringBase<char>* argument : {&a1, &a2, &a3}) {
            if (!argument->empty()) {
                list.append(", ");
                list.append(*argument);
            }
        }
        LoadText(entry, kTextUndocumented);
        Format(text, entry.c_str(), list.c_str());
    }

    StringBase<char> severity;
    LoadText(severity, code_ < 2000 ? kTextFatalError : code_ < 4000 ? kTextError : kTextWarning);

    StringBase<char>& message = *message_;
    message.append(GetSourceName());
    if (!location_.empty()) {
        message.append(", ");
        message.append(Shown(location_));
    }
    message.append(": ");
    message.append(severity);
    if (!freeText) {
        message.push_back(' ');
        message.append(GetModuleCode());
        message.append(std::to_string(code_));
    }
    message.append(" - ");
    message.append(text);
    message.push_back('.');
    return message.c_str();
}

// ---------------------------------------------------------------------------------------------
// FileException

FileException::FileException(const Exception& error, const FileString& fileName,
                             std::uint64_t systemError)
    : Exception(error), fileName_(fileName), systemError_(systemError) {}

// Argument 3 of the base is left empty because GetText has room for just two arguments after the
// file name.
FileException::FileException(std::int64_t code, const FileString& fileName,
                             std::uint64_t systemError, std::string_view argument1,
                             std::string_view argument2, std::string_view location)
    : Exception(code, argument1, argument2, {}, location),
      fileName_(fileName),
      systemError_(systemError) {}

FileException::~FileException() = default;

// The file name takes the place of %1, so arguments 1 and 2 of the base are reached as %2 and %3
// in a catalogue text. It is also the key for a refined entry. Argument 3 and systemError_ do not
// appear in the message.
const char* FileException::GetText() const {
    const StringBase<char> shown = fileName_.GetDisplayName(0, FileString::kRelative);
    return Compose(shown, GetArgument(1), GetArgument(2));
}

CaughtFailure ClassifyCaught() noexcept {
    CaughtFailure failure;
    try {
        throw;
    } catch (const std::bad_alloc& error) {
        failure.kind = CaughtFailure::Kind::kNoMemory;
        failure.what = error.what();
    } catch (const Exception& error) {
        failure.kind = CaughtFailure::Kind::kLibrary;
        failure.code = error.GetCode();
        failure.what = error.what();
    } catch (const std::exception& error) {
        failure.what = error.what();
    } catch (...) {
    }
    return failure;
}

}  // namespace mvb
