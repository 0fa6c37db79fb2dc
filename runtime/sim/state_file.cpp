#include "runtime/sim/state_file.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

namespace zyrt::sim {
namespace {

namespace platform = mvb::platform;
using platform::StoreError;

constexpr size_t kMaxStateBytes = 64u << 20;
constexpr size_t kMaxJournalBytes = 128u << 20;
constexpr uint64_t kMinFoldBound = 1u << 20;
constexpr int kReadAttempts = 16;

uint64_t Fnv1a(uint64_t hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001B3ull;
    }
    return hash;
}

constexpr uint64_t kFnvStart = 0xCBF29CE484222325ull;

// The mark of one version of the state file that its journal lines carry.
uint64_t EpochOf(const platform::FileIdentity& id) {
    uint64_t hash = kFnvStart;
    for (const uint64_t value : {id.device, id.index, id.size, static_cast<uint64_t>(id.modified),
                                 static_cast<uint64_t>(id.changed)})
        hash = Fnv1a(hash, &value, sizeof value);
    return hash;
}

// A journal line: "<epoch, 16 hex digits> <sequence number> <checksum, 16 hex digits> <part>"
// and a line end; the checksum covers the epoch, the number and the part.
uint64_t LineChecksum(uint64_t epoch, uint64_t sequence, std::string_view part) {
    uint64_t hash = Fnv1a(kFnvStart, &epoch, sizeof epoch);
    hash = Fnv1a(hash, &sequence, sizeof sequence);
    return Fnv1a(hash, part.data(), part.size());
}

std::string JournalLine(uint64_t epoch, uint64_t sequence, const std::string& part) {
    char head[64];
    std::snprintf(head, sizeof head, "%016llx %llu %016llx ",
                  static_cast<unsigned long long>(epoch), static_cast<unsigned long long>(sequence),
                  static_cast<unsigned long long>(LineChecksum(epoch, sequence, part)));
    return head + part + "\n";
}

bool ParseHex16(std::string_view text, uint64_t& value) {
    if (text.size() != 16)
        return false;
    value = 0;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            return false;
        value = value << 4 | digit;
    }
    return true;
}

bool ParseDecimal(std::string_view text, uint64_t& value) {
    if (text.empty() || text.size() > 19)
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

// Splits a journal line (without its line end) into its fields; false when it is no
// well-formed line with a right checksum.
bool SplitLine(std::string_view line, uint64_t& epoch, uint64_t& sequence, std::string_view& part) {
    const size_t first = line.find(' ');
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    const size_t third = second == std::string_view::npos ? second : line.find(' ', second + 1);
    uint64_t checksum = 0;
    if (third == std::string_view::npos || !ParseHex16(line.substr(0, first), epoch) ||
        !ParseDecimal(line.substr(first + 1, second - first - 1), sequence) ||
        !ParseHex16(line.substr(second + 1, third - second - 1), checksum))
        return false;
    part = line.substr(third + 1);
    return checksum == LineChecksum(epoch, sequence, part);
}

}  // namespace

StateFile::StateFile(std::string path) : path_(std::move(path)) {
    try {
        target_ = platform::ResolveLinks(path_);
    } catch (const StoreError&) {
        target_ = path_;  // reading it reports the loop
    }
    journalPath_ = target_ + ".journal";
}

bool StateFile::Refresh(SimState& state) {
    try {
        for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
            if (loaded_) {
                const auto now = platform::IdentityOf(target_);
                if (now && *now == base_) {
                    uint64_t journalSize = 0;
                    const std::string added = platform::ReadFileFrom(
                        journalPath_, journalEnd_, kMaxJournalBytes, lockWait_, journalSize);
                    // A journal shorter than what was applied was removed or cut by hand
                    // (then the state is the file's and what the journal holds now).
                    // So was one where a whole line that cannot follow the last one applied
                    // stands after it.
                    if (journalSize >= journalEnd_ && Replay(state, added)) {
                        // The journal read belongs to the file still there: nothing was
                        // written back into a new file while it was read.
                        const auto after = platform::IdentityOf(target_);
                        if (after && *after == base_)
                            return false;
                    }
                }
                loaded_ = false;
            }
            SimState fresh;
            Reload(fresh);
            if (loaded_) {
                state = std::move(fresh);
                return true;
            }
        }
        throw StateError(path_ + ": the state file was replaced during every one of " +
                         std::to_string(kReadAttempts) + " reads");
    } catch (const StoreError& e) {
        loaded_ = false;
        if (e.kind() == StoreError::Kind::kMissing)
            throw StateError(path_ +
                             ": the state file does not exist (create it with: mavukey sim init " +
                             path_ + ")");
        throw StateError(target_ == path_ ? e.what() : path_ + " (a link): " + e.what());
    } catch (...) {
        loaded_ = false;
        throw;
    }
}

// Reads the file and its journal into state; loaded_ only when the file stayed the same
// version throughout.
void StateFile::Reload(SimState& state) {
    platform::FileIdentity identity;
    const std::string text =
        platform::ReadRegularFile(target_, kMaxStateBytes, identity, lockWait_);
    try {
        state = ParseState(text);
    } catch (const StateError& e) {
        throw StateError(path_ + ": " + e.what());
    }
    epoch_ = EpochOf(identity);
    journalEnd_ = 0;
    sequence_ = 0;
    uint64_t journalSize = 0;
    Replay(state,
           platform::ReadFileFrom(journalPath_, 0, kMaxJournalBytes, lockWait_, journalSize));
    const auto after = platform::IdentityOf(target_);
    if (!after || *after != identity)
        return;
    base_ = identity;
    baseSize_ = text.size();
    loaded_ = true;
}

bool StateFile::Replay(SimState& state, const std::string& text) {
    size_t pos = 0;
    for (;;) {
        const size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            return true;  // nothing more, or a line being written (or torn)
        uint64_t epoch = 0, sequence = 0;
        std::string_view part;
        if (!SplitLine(std::string_view(text).substr(pos, end - pos), epoch, sequence, part))
            return false;  // a whole line that no writer wrote here
        if (epoch != epoch_)
            return true;  // lines of another version of the file: the end
        if (sequence != sequence_ + 1)
            return false;
        StatePart change;
        try {
            change = ParseStatePart(std::string(part));
            CheckStatePart(state, change);
        } catch (const StateError& e) {
            throw StateError(journalPath_ + ": change " + std::to_string(sequence) + ": " +
                             e.what() + " (remove the journal to go back to " + target_ + ")");
        }
        ApplyStatePart(state, std::move(change));
        sequence_ = sequence;
        journalEnd_ += end + 1 - pos;
        pos = end + 1;
    }
}

void StateFile::Update(SimState& state, const Change& change) {
    std::optional<platform::StateLock> lock;
    try {
        lock.emplace(target_, lockWait_);
    } catch (const StoreError& e) {
        throw StateError(e.what());
    }
    const bool reloaded = Refresh(state);
    std::optional<StatePart> part = change(state, reloaded);
    if (!part)
        return;
    CheckStatePart(state, *part);
    const std::string line = JournalLine(epoch_, sequence_ + 1, FormatStatePart(*part));
    try {
        platform::AppendFile journal(journalPath_);
        // Whatever follows the lines read is a torn line of a writer that died, or lines of an
        // older version of the file. (Only a hand can cut the journal under the lock.)
        const uint64_t size = journal.Size();
        if (size < journalEnd_)
            throw StoreError(StoreError::Kind::kOther,
                             journalPath_ + ": cut while locked; the change was not made");
        if (size != journalEnd_)
            journal.Truncate(journalEnd_);
        const size_t half = line.size() / 2;
        journal.Append(line.data(), half);
        if (midWriteHook_)
            midWriteHook_();
        journal.Append(line.data() + half, line.size() - half);
        journal.Sync();
    } catch (const StoreError& e) {
        throw StateError(e.what());
    }
    journalEnd_ += line.size();
    ++sequence_;
    journalled_ = true;
    ApplyStatePart(state, std::move(*part));
    const uint64_t bound = foldBound_ != 0 ? foldBound_ : std::max(kMinFoldBound, baseSize_);
    if (journalEnd_ >= bound) {
        try {
            FoldLocked(state);
        } catch (const StateError&) {
            // The change is in the journal; the next change tries the fold again.
        }
    }
}

void StateFile::FoldLocked(const SimState& state) {
    const std::string text = FormatState(state);
    try {
        base_ = platform::ReplaceFileAtomically(target_, text, midWriteHook_, lockWait_);
        baseSize_ = text.size();
        epoch_ = EpochOf(base_);
        journalEnd_ = 0;
        sequence_ = 0;
        journalled_ = false;
        // The journal's lines belong to the file replaced; readers ignore them already.
        platform::AppendFile journal(journalPath_);
        journal.Truncate(0);
    } catch (const StoreError& e) {
        throw StateError(e.what());
    }
}

void StateFile::Fold(SimState& state) {
    std::optional<platform::StateLock> lock;
    try {
        lock.emplace(target_, lockWait_);
    } catch (const StoreError& e) {
        throw StateError(e.what());
    }
    Refresh(state);
    if (journalEnd_ > 0)
        FoldLocked(state);
    journalled_ = false;
}

void StateFile::Replace(const std::string& path, const SimState& state) {
    StateFile file(path);
    try {
        platform::StateLock lock(file.target_, file.lockWait_);
        // The file first: from then on the journal's lines belong to another version and
        // are ignored, so readers see the old state or the new, and a replace that dies
        // before the journal is emptied leaves the new state.
        platform::ReplaceFileAtomically(file.target_, FormatState(state), {}, file.lockWait_);
        if (platform::IdentityOf(file.journalPath_)) {
            platform::AppendFile journal(file.journalPath_);
            journal.Truncate(0);
        }
    } catch (const StoreError& e) {
        throw StateError(e.what());
    }
}

}  // namespace zyrt::sim
