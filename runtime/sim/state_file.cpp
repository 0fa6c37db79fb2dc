#include "runtime/sim/state_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <mutex>
#include <set>
#include <utility>

#include "base/platform/clock.h"
#include "runtime/sim/state_json.h"

namespace zyrt::sim {
namespace {

namespace platform = mvb::platform;
using platform::StoreError;

constexpr size_t kMaxStateBytes = 64u << 20;
constexpr size_t kMaxJournalBytes = 128u << 20;
constexpr uint64_t kMinFoldBound = 1u << 20;
// A closing simulator writes the journal into a file of at most this size, and into a larger
// one once the journal holds a sixteenth of it: a small file holds its state after a run, a
// large one is not rewritten for a few changes (its cost is spread over that many).
constexpr uint64_t kCloseFoldBound = 64u << 10;
constexpr int kReadAttempts = 16;
// A reader that finds the change counter where it saw it looks at the files anyway once this
// many milliseconds of the coarse clock passed since it last did.
constexpr uint64_t kLookBound = 1;

// Prints a line on standard error once per process for each key.
void SayOnce(const std::string& key, const std::string& line) {
    static std::mutex mutex;
    static std::set<std::string> said;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!said.insert(key).second)
            return;
    }
    std::fputs(("mavukey simulator: " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

std::string MiB(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1u << 20));
    return text;
}

}  // namespace

std::optional<Durability> ParseDurability(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (folded == "full")
        return Durability::kFull;
    if (folded == "normal")
        return Durability::kNormal;
    return std::nullopt;
}

StateFile::StateFile(std::string path, Durability durability)
    : path_(std::move(path)),
      durability_(durability),
      journalLimit_(kMaxJournalBytes),
      lookBound_(kLookBound) {
    try {
        target_ = platform::ResolveLinks(path_);
    } catch (const StoreError&) {
        target_ = path_;  // reading it reports the loop
    }
    journalPath_ = target_ + ".journal";
}

// The look bound and two steps of the coarse clock: the clock read at the last look and the
// one read now may each lag a step behind the time (measured: with one step, a call 5 ms after
// an edit missed it about once in a hundred on a busy machine).
std::chrono::milliseconds StateFile::OutsideChangeWindow() {
    return std::chrono::milliseconds(kLookBound + 2 * platform::CoarseClockStepMilliseconds());
}

bool StateFile::Refresh(SimState& state) {
    // In a batch the lock is held: no one else changed anything.
    if (batch_)
        return false;
    return Bring(state, false);
}

bool StateFile::Bring(SimState& state, bool locked) {
    if (!locked && Unchanged())
        return false;
    const Look look = Looking();
    const bool reloaded = BringFiles(state, locked);
    seen_ = look;
    return reloaded;
}

// True when the state is current without a look at the files: no writer of this library added
// to the change counter since the last look, which is recent. A memory load and the coarse
// clock, no system call.
bool StateFile::Unchanged() const {
    return loaded_ && seen_.counted && counter_ &&
           platform::CoarseMilliseconds() - seen_.at < lookBound_ &&
           counter_->Load() == seen_.count;
}

// The counter's value and the time before the files are looked at: a change added after it is
// told by another value next time.
StateFile::Look StateFile::Looking() {
    AttachCounter();
    Look look;
    look.at = platform::CoarseMilliseconds();
    if (counter_) {
        look.counted = true;
        look.count = counter_->Load();
    }
    return look;
}

// Maps the change counter when none is, or when the entry of its name is no longer the file
// mapped (removed, replaced, cut): one lstat. An entry that cannot be mapped (a link, a file
// system without shared mappings) is tried again only once another entry is there; when there
// is no place for a counter (its private folder refused, the state file's folder missing) a
// reader asks again after a second, a writer at each change (so that what it writes is told to
// the readers that found a place meanwhile). Until then every call looks at the files.
void StateFile::AttachCounter(bool writing) {
    if (counter_) {
        const auto named = platform::IdentityOfEntry(counterPath_);
        const platform::FileIdentity& mapped = counter_->Identity();
        if (named && named->device == mapped.device && named->index == mapped.index &&
            named->size >= platform::SharedCounter::kBytes)
            return;
        counter_.reset();
        counterTried_ = false;
    }
    if (counterTried_) {
        if (!counterPath_.empty() && platform::IdentityOfEntry(counterPath_) == counterRefused_)
            return;
        if (counterPath_.empty() && !writing && platform::CoarseMilliseconds() < placeRetryAt_)
            return;
    }
    // The place anew: the state file's folder may be another one by now.
    counterPath_ = platform::SharedCounter::PlaceFor(target_).value_or("");
    counterTried_ = true;
    if (counterPath_.empty()) {
        placeRetryAt_ = platform::CoarseMilliseconds() + 1000;
        return;
    }
    try {
        counter_ = std::make_unique<platform::SharedCounter>(counterPath_, target_);
        counterTried_ = false;
    } catch (const StoreError&) {
        counterRefused_ = platform::IdentityOfEntry(counterPath_);
    }
}

// Adds one to the change counter as a locked operation ends (before its lock goes), whatever
// it wrote and also when it failed half-way: every reader of the file looks at it at its next
// call. When the operation ended normally and no one added since its own look, the state of
// this object is current with the new value (it holds what it wrote).
class StateFile::ChangeSignal {
  public:
    explicit ChangeSignal(StateFile& file) : file_(file), exceptions_(std::uncaught_exceptions()) {}
    ~ChangeSignal() {
        try {
            if (!file_.counter_)
                file_.AttachCounter(true);
            if (!file_.counter_ || !file_.counter_->Writable())
                return;
            const uint64_t before = file_.counter_->Add();
            if (std::uncaught_exceptions() == exceptions_ && file_.seen_.counted &&
                before == file_.seen_.count)
                file_.seen_.count = before + 1;
            else
                file_.seen_.counted = false;
        } catch (...) {
        }
    }
    ChangeSignal(const ChangeSignal&) = delete;
    ChangeSignal& operator=(const ChangeSignal&) = delete;

  private:
    StateFile& file_;
    int exceptions_;
};

bool StateFile::BringFiles(SimState& state, bool locked) {
    try {
        for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
            if (loaded_) {
                if (FollowChanges(state, locked) == Follow::kCurrent)
                    return false;
                loaded_ = false;
            }
            SimState fresh;
            if (Reload(fresh, locked)) {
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

// Follows what changed since the state was read: kCurrent when state is up to date (the
// journal lines added since applied), kReload when the state must be read anew (another text
// in the file, journal lines taken away, or anything that does not follow; the reading from
// the beginning decides whether that is damage).
StateFile::Follow StateFile::FollowChanges(SimState& state, bool locked) {
    const auto now = platform::IdentityOf(target_);
    if (!now)
        return Follow::kReload;
    if (*now != base_) {
        // Another file, or another size or write time: the text decides.
        if (now->device != base_.device || now->index != base_.index)
            return Follow::kReload;
        platform::FileIdentity identity;
        const std::string text =
            platform::ReadRegularFile(target_, kMaxStateBytes, identity, lockWait_);
        if (identity.device != base_.device || identity.index != base_.index ||
            EpochOfText(text) != epoch_)
            return Follow::kReload;
        base_ = identity;
        baseSize_ = text.size();
    }
    // Nothing appended, cut or replaced since: nothing to read. (A writer always reads, so
    // that a journal cut and written anew to the same size within one tick of the clock is
    // noticed by the line applied last.)
    if (!locked) {
        const auto journalNow = platform::IdentityOfEntry(journalPath_);
        if (journalNow == journalId_ && (journalNow ? journalNow->size : 0) == consumed_)
            return Follow::kCurrent;
    }
    const uint64_t from = last_ ? lastOffset_ : 0;
    std::optional<platform::FileIdentity> identity;
    std::string text;
    if (locked) {
        platform::AppendFile& journal = OpenJournal();
        identity = journal.Identity();
        text = journal.ReadFrom(from, identity->size, kMaxJournalBytes);
    } else {
        text = platform::ReadFileFrom(journalPath_, from, kMaxJournalBytes, lockWait_, identity);
    }
    if (!identity || identity->size < applied_)
        // Removed or cut: what it held is no longer part of the state.
        return applied_ == 0 && !last_ ? (ForgetJournal(), Follow::kCurrent) : Follow::kReload;
    const journal::Scan scan = journal::Read(text, from, epoch_, last_);
    if (scan.damage)
        return Follow::kReload;
    ApplyLines(state, scan);
    consumed_ = scan.end;
    journalId_ = identity;
    if (locked)
        return Follow::kCurrent;  // no one else writes the file back meanwhile
    // The journal read belongs to the file still there: nothing was written back into a new
    // file while it was read.
    const auto after = platform::IdentityOf(target_);
    return after && *after == base_ ? Follow::kCurrent : Follow::kReload;
}

uint64_t StateFile::EpochOfText(std::string_view text) const {
    return legacyEpoch_ ? journal::LegacyEpochOf(text) : journal::EpochOf(text);
}

void StateFile::ForgetJournal() {
    journalId_.reset();
    consumed_ = 0;
    applied_ = 0;
    last_.reset();
    lastOffset_ = 0;
}

// Reads the file and its journal into state; true (and loaded_) only when the file stayed the
// same throughout.
bool StateFile::Reload(SimState& state, bool locked) {
    platform::FileIdentity identity;
    std::string text = platform::ReadRegularFile(target_, kMaxStateBytes, identity, lockWait_);
    const uint64_t epoch = journal::EpochOf(text);
    const uint64_t size = text.size();
    // The text as read, read again (it is parsed where it stands); nullopt when the file holds
    // another text by now.
    const auto again = [&]() -> std::optional<std::string> {
        platform::FileIdentity now;
        std::string same = platform::ReadRegularFile(target_, kMaxStateBytes, now, lockWait_);
        if (now != identity || journal::EpochOf(same) != epoch)
            return std::nullopt;
        return same;
    };
    bool replaced = false;
    try {
        state = ParseState(std::move(text), [&] {
            std::optional<std::string> original = again();
            replaced = !original;
            return original.value_or(std::string());
        });
    } catch (const StateError& e) {
        if (replaced)
            return false;
        throw StateError(path_ + ": " + e.what());
    }
    epoch_ = epoch;
    legacyEpoch_ = false;
    ForgetJournal();
    std::optional<platform::FileIdentity> journalIdentity;
    const std::string lines =
        platform::ReadFileFrom(journalPath_, 0, kMaxJournalBytes, lockWait_, journalIdentity);
    journal::Scan scan = journal::Read(lines, 0, epoch_, std::nullopt);
    if (scan.lines.empty() && scan.staleLines > 0) {
        // Lines of another version may be an earlier release's, whose mark of this very text
        // was another hash: they apply, and the lines added until the next fold keep that mark.
        const std::optional<std::string> original = again();
        if (!original)
            return false;
        const uint64_t legacy = journal::LegacyEpochOf(*original);
        journal::Scan old = journal::Read(lines, 0, legacy, std::nullopt);
        if (!old.lines.empty()) {
            epoch_ = legacy;
            legacyEpoch_ = true;
            scan = std::move(old);
        }
    }
    if (scan.damage) {
        // Damage only when no writer changed the files while they were read (a fold
        // meanwhile can make a reader without the lock meet lines of two versions).
        const bool steady = locked || (platform::IdentityOfEntry(journalPath_) == journalIdentity &&
                                       platform::IdentityOf(target_) == identity);
        if (!steady)
            return false;
        throw StateError(journalPath_ + ": " + *scan.damage +
                         "; the state is not used and nothing is written until the journal is "
                         "mended (cut it before that line to keep the changes before it, or "
                         "remove it to go back to " +
                         target_ + ")");
    }
    ApplyLines(state, scan);
    const auto after = platform::IdentityOf(target_);
    if (!after || *after != identity)
        return false;
    base_ = identity;
    baseSize_ = size;
    journalId_ = journalIdentity;
    consumed_ = scan.end;
    loaded_ = true;
    return true;
}

void StateFile::ApplyLines(SimState& state, const journal::Scan& scan) {
    for (const journal::Line& line : scan.lines) {
        StatePart change;
        try {
            change = ParseStatePart(std::string(line.part));
            CheckStatePart(state, change);
        } catch (const StateError& e) {
            throw StateError(journalPath_ + ": change " + std::to_string(line.sequence) + ": " +
                             e.what() + " (remove the journal to go back to " + target_ + ")");
        }
        ApplyStatePart(state, std::move(change));
        last_ = journal::Applied{line.sequence, line.checksum};
        lastOffset_ = line.offset;
        applied_ = line.offset + line.size;
    }
}

void StateFile::Lock(std::optional<platform::FileLock>& lock) {
    try {
        lock.emplace(target_, lockWait_);
    } catch (const StoreError& e) {
        throw StateError(e.what());
    }
    if (!lock->FallbackReason().empty())
        SayOnce("fallback lock " + target_,
                target_ + ": locked by the file " + target_ + ".lock, as " +
                    lock->FallbackReason() +
                    "; this lock does not hold against the lock file being removed while a "
                    "change is made (another writer may then change the state at the same "
                    "time and one of the changes be lost): do not remove " +
                    target_ + ".lock, or keep the state file in a folder that can be locked");
}

// The journal, opened once under the lock for the reading and the writing of one change
// (anew when the file of that name is another one meanwhile).
platform::AppendFile& StateFile::OpenJournal() {
    if (journal_) {
        const auto named = platform::IdentityOfEntry(journalPath_);
        const auto held = journal_->Identity();
        if (named && named->device == held.device && named->index == held.index)
            return *journal_;
        journal_.reset();
    }
    journal_ = std::make_unique<platform::AppendFile>(journalPath_);
    return *journal_;
}

void StateFile::Fault(Step step) const {
    if (faultHook_)
        faultHook_(step);
}

uint64_t StateFile::FoldBound() const {
    return foldBound_ != 0 ? foldBound_ : std::max(kMinFoldBound, baseSize_);
}

// Closes the journal held open by a writer when its lock goes: between changes no handle stays
// open (on Windows an open handle keeps a removed file's name in place).
struct StateFile::JournalScope {
    explicit JournalScope(StateFile& file) : file(file) {}
    ~JournalScope() { file.journal_.reset(); }
    StateFile& file;
};

void StateFile::Update(SimState& state, const Change& change) {
    std::optional<platform::FileLock> lock;
    Lock(lock);
    const ChangeSignal signal(*this);
    const JournalScope scope(*this);
    const bool reloaded = Bring(state, true);
    std::optional<StatePart> part = change(state, reloaded);
    if (!part)
        return;
    CheckStatePart(state, *part);
    const std::vector<std::string> texts{FormatStatePart(*part)};
    CheckRoom(state, texts[0].size());
    Append(texts);
    ApplyStatePart(state, std::move(*part));
    if (applied_ >= FoldBound() && applied_ >= retryFoldAt_)
        TryFold(state);
}

bool StateFile::BeginBatch(SimState& state) {
    Lock(batch_);
    try {
        return Bring(state, true);
    } catch (...) {
        EndBatch();
        throw;
    }
}

void StateFile::CommitBatch(const SimState& state, const std::vector<StatePart>& before) {
    std::vector<std::string> texts;
    uint64_t bytes = 0;
    for (const StatePart& was : before) {
        StatePart now;
        now.port = was.port;
        now.box = was.box;
        if (was.box)
            now.boxValue = state.ports[was.port].boxes[*was.box];
        else
            now.portData = state.ports[was.port].portData;
        texts.push_back(FormatStatePart(now));
        bytes += texts.back().size();
    }
    if (texts.empty())
        return;
    // Under the batch's lock: readers of other processes learn of the batch at their next call.
    const ChangeSignal signal(*this);
    if (applied_ + bytes + 64 * texts.size() > journalLimit_) {
        // A fold now must not write the batch's changes before they are journalled.
        SimState without = state;
        for (StatePart was : before)
            ApplyStatePart(without, std::move(was));
        CheckRoom(without, bytes + 64 * (texts.size() - 1));
    }
    Append(texts);
    // The batch is journalled: nothing after this may report it as not made.
    try {
        if (applied_ >= FoldBound() && applied_ >= retryFoldAt_)
            TryFold(state);
    } catch (...) {
        // Not written back (no memory for the file's text): the changes stay in the journal.
    }
}

void StateFile::EndBatch() noexcept {
    journal_.reset();
    batch_.reset();
}

// Refuses a change of `bytes` of parts that would make the journal larger than a reader
// accepts, after trying to write the journal into the file (state: without the change).
void StateFile::CheckRoom(const SimState& state, uint64_t bytes) {
    if (applied_ + bytes + 64 <= journalLimit_)
        return;
    // The journal could not be written into the file: it must not grow past what a reader
    // accepts, or no one could read the state any more.
    TryFold(state);
    if (applied_ + bytes + 64 > journalLimit_)
        throw StateError(journalPath_ + ": holds " + MiB(applied_) +
                         " of changes, as much as a reader accepts, and they cannot be "
                         "written into " +
                         target_ + (foldFailure_.empty() ? "" : " (" + foldFailure_ + ")") +
                         ": the change was not made");
}

// Appends one line for each part, numbered on from the last line applied, in one write (at the
// full level synced once), under the lock. Throws StateError; then none of them is in the
// journal.
void StateFile::Append(const std::vector<std::string>& parts) {
    uint64_t sequence = last_ ? last_->sequence : 0;
    std::string lines;
    uint64_t lastLine = 0;  // the offset of the last line within lines
    for (const std::string& part : parts) {
        lastLine = lines.size();
        lines += journal::FormatLine(epoch_, ++sequence, part);
    }
    try {
        platform::AppendFile& journal = OpenJournal();
        // Whatever follows the lines applied is a torn line of a writer that died, or lines of
        // an older version of the file. (Only a hand can cut the journal under the lock.)
        const uint64_t size = journal.Size();
        if (size < applied_)
            throw StoreError(StoreError::Kind::kOther,
                             journalPath_ + ": cut while locked; the change was not made");
        if (size != applied_)
            journal.Truncate(applied_);
        try {
            // One write, unless a test stops half-way. (A reader may meet the first part of a
            // line being written: an unterminated line, which it passes over.)
            const size_t half = midWriteHook_ ? lines.size() / 2 : lines.size();
            journal.Append(lines.data(), half);
            if (midWriteHook_)
                midWriteHook_();
            if (half < lines.size())
                journal.Append(lines.data() + half, lines.size() - half);
            if (durability_ == Durability::kFull) {
                Fault(Step::kJournalSync);
                journal.Sync();
            }
        } catch (const StoreError& e) {
            // Refused means not done: the lines go out again before the failure is told, so
            // that no reader applies them from now on.
            std::string undo;
            try {
                journal.Truncate(applied_);
            } catch (const StoreError& cut) {
                undo = "; it could not be taken out of the journal either (" +
                       std::string(cut.what()) + "), so it may still take effect";
            }
            try {
                journal.Sync();
            } catch (const StoreError&) {
            }
            if (undo.empty()) {
                // A reader elsewhere that met the line must see that it went, also when the
                // journal grows back to the same size within one tick of the clock: the journal
                // becomes a new file (best effort: the cut above holds in any case).
                try {
                    const std::string kept = journal.ReadFrom(0, applied_, kMaxJournalBytes);
                    journal_.reset();
                    platform::ReplaceFileAtomically(journalPath_, kept, {}, lockWait_);
                } catch (const StoreError&) {
                }
            }
            throw StateError(std::string(e.what()) + ": the change was not made" + undo);
        }
        journalId_ = journal.Identity();
    } catch (const StoreError& e) {
        journal_.reset();
        throw StateError(e.what());
    } catch (...) {
        journal_.reset();
        throw;
    }
    lastOffset_ = applied_ + lastLine;
    applied_ += lines.size();
    consumed_ = applied_;
    last_ = journal::Applied{sequence, journal::LineChecksum(epoch_, sequence, parts.back())};
    journalled_ = true;
    unsynced_ = durability_ != Durability::kFull;
}

// A fold that fails leaves the changes in the journal; it is said once, and tried again once
// the journal grew by another fold's worth.
void StateFile::TryFold(const SimState& state) {
    try {
        FoldLocked(state);
    } catch (const StateError& e) {
        foldFailure_ = e.what();
        retryFoldAt_ = applied_ + FoldBound();
        SayOnce("fold " + target_,
                "the changes in " + journalPath_ + " cannot be written into " + target_ + ": " +
                    foldFailure_ + "; they stay in the journal, and changes are refused once it " +
                    "holds " + MiB(journalLimit_));
    }
}

void StateFile::FoldLocked(const SimState& state) {
    const std::string text = FormatState(state);
    try {
        Fault(Step::kFold);
        base_ = platform::ReplaceFileAtomically(target_, text, midWriteHook_, lockWait_);
        baseSize_ = text.size();
        epoch_ = journal::EpochOf(text);
        legacyEpoch_ = false;
        ForgetJournal();
        journalled_ = false;
        unsynced_ = false;
        foldFailure_.clear();
        retryFoldAt_ = 0;
        // The journal's lines belong to the file replaced; readers pass them over already.
        platform::AppendFile& journal = OpenJournal();
        journal.Truncate(0);
        journalId_ = journal.Identity();
    } catch (const StoreError& e) {
        journal_.reset();
        throw StateError(e.what());
    }
}

void StateFile::Close(SimState& state) {
    std::optional<platform::FileLock> lock;
    Lock(lock);
    const ChangeSignal signal(*this);
    const JournalScope scope(*this);
    Bring(state, true);
    if (applied_ > 0 &&
        (baseSize_ <= kCloseFoldBound || applied_ >= std::max(kCloseFoldBound, baseSize_ / 16)))
        TryFold(state);
    if (unsynced_ && applied_ > 0) {
        try {
            Fault(Step::kJournalSync);
            OpenJournal().Sync();
        } catch (const StoreError& e) {
            journal_.reset();
            throw StateError(e.what());
        }
    }
    unsynced_ = false;
    journalled_ = false;
}

void StateFile::Replace(const std::string& path, const SimState& state) {
    StateFile file(path);
    std::optional<platform::FileLock> lock;
    file.Lock(lock);
    const ChangeSignal signal(file);
    try {
        // The file first: from then on the journal's lines belong to another version and
        // are ignored, so readers see the old state or the new, and a replace that dies
        // before the journal is emptied leaves the new state.
        platform::ReplaceFileAtomically(file.target_, FormatState(state), {}, file.lockWait_);
        if (platform::IdentityOfEntry(file.journalPath_)) {
            platform::AppendFile journal(file.journalPath_);
            journal.Truncate(0);
        }
    } catch (const StoreError& e) {
        throw StateError(e.what());
    }
}

}  // namespace zyrt::sim
