// zys::Box: the engine's picture of one box attached to a port at a list index: its
// configuration record, its data record with up to ten entries, masks derived from them and
// the layout of its extended memory. The records are read through the port on first use and
// kept; programming (Execute) changes the kept records to what the box should now hold, and
// Verify reads them anew and reports differences.
//
// Every failed read raises zys::Exception filled by the box (runtime last error, 8 reported as
// 7) with the location "port <name>, box <index + 1>[, entry <n + 1>]".
//
// Also the date functions of expiration-date entries (day numbers from 1970-01-01, packed
// dates), shared by the context and update files and by programming.
//
// A box belongs to the flow that created it: one thread, no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/exception.h"
#include "engine/port.h"
#include "engine/program.h"
#include "runtime/records.h"

namespace zys {

class Box {
  public:
    // Flag bits of the box's state.
    static constexpr uint64_t kAttached = 0x1;
    static constexpr uint64_t kDataRead = 0x2;
    static constexpr uint64_t kConfigRead = 0x4;
    static constexpr uint64_t kLayoutRead = 0x8;

    static constexpr uint32_t kMaxEntries = 10;

    // A detached box: no port, all records zero.
    Box();
    // Copies every field; a copy of an attached box is attached to the same port.
    Box(const Box& other);
    Box& operator=(const Box&) = delete;
    // An attached box releases its port (Port::ReleaseBox).
    virtual ~Box();

    // Reads the extended-memory page `page` (fsCtrl, iPage and, for a protected page,
    // abSignature set by the caller). Throws when the port refuses it, unless the port
    // ignores read failures (then false).
    virtual bool ReadExtMem(ZYBEXTMEM& page);
    // Fills a default-constructed exception (see Port::FillException) and appends
    // ", box <index + 1>" and, with a current entry, ", entry <n + 1>" to its location.
    virtual void FillException(Exception& exception, uint32_t error, const Text& argument1,
                               const Text& argument2, const Text& argument3);
    // Supplies abSignature for a protected page. This box has no access values: throws
    // zys::Exception 1111 with argument 1 = firm code of entry 0 (0 when there is none).
    virtual void GetPageAccessValue(ZYBEXTMEM& page);
    // Sends `request` to the box through its port (Port::Program).
    virtual void Program(const ProgramRequest& request);
    // Applies `request` to the kept records as the box itself applies it, including the
    // programming counter.
    virtual void ApplyToCache(const ProgramRequest& request);
    // Reports one line describing the change of `request`; `old_entry` and `old_config` are
    // the kept records before it (zeros when not taken).
    virtual void DescribeChange(const ProgramRequest& request, const ZYBBOXENTRY& old_entry,
                                const ZYBBOXCONFIG& old_config);
    // Writes `text` and a line end to standard output and flushes it.
    virtual void Report(const Text& text);
    // Runtime port command 65 with (port number, serial or null, a, b); on success the port
    // is listed anew by the runtime. True on success.
    virtual bool PortCommand(uint64_t a, uint64_t b, bool no_serial);

    // Attaches the box to `port` at list index `index`, releasing any former port and
    // dropping the kept records. REQUIRES: `port` is not null and outlives the box.
    void Attach(Port* port, uint32_t index);
    bool IsAttached() const { return (flags_ & kAttached) != 0; }
    Port* GetPort() const { return port_; }
    uint32_t GetListIndex() const { return list_index_; }
    uint64_t GetFlags() const { return flags_; }
    // Clears state bits, so that the next GetConfig / GetData / GetExtMemLayout reads anew.
    void Forget(uint64_t bits) { flags_ &= ~(bits & (kDataRead | kConfigRead | kLayoutRead)); }

    // The entry number shown in error locations (-1: none).
    int32_t GetCurrentEntry() const { return current_entry_; }
    void SetCurrentEntry(int32_t entry) { current_entry_ = entry; }

    // The kept records, read on first use (throws when the read fails).
    const ZYBBOXCONFIG& GetConfig();
    // Reading the data record also computes the masks; a box type outside 1 to 7 raises
    // mvb::Exception 1204 and keeps nothing.
    const ZYBBOXDATA& GetData();
    // The kept entry record with entry number `j` among the first cEntry records, or null.
    // The pointer stays valid until the data record is read anew or changed.
    const ZYBBOXENTRY* FindEntry(uint32_t j);
    // usVersion of the data when read, else of the configuration when read, else of the data.
    uint16_t GetVersion();
    // 1 to 7 for a valid box; newer-generation boxes (usAsicBuild set or serial mask >= 8)
    // are 7 for an odd type word, else 6.
    uint32_t GetBoxType();
    // The box's serial record in its port's list, or null when not listed.
    const ZYBSERIAL* GetSerial();

    // Masks, valid once the data record is read: bit j per held entry, bit j + 5 per entry
    // with an extension, bits 0 to n - 1 for the programmable slots of the type.
    uint64_t GetEntryMask() const { return entry_mask_; }
    uint64_t GetExtensionMask() const { return extension_mask_; }
    uint64_t GetProgrammableMask() const { return programmable_mask_; }

    // The extended-memory layout, read on first use (all zeros for usExtMemSize below 2).
    const ExtMemLayout& GetExtMemLayout();
    // Page number of page `offset` of area `area` (0 to 3) of the user or protected memory,
    // with `count` = pages left in the area from there; -1 and count 0 past the area.
    int32_t MapExtMemPage(uint32_t offset, uint32_t area, bool is_protected, uint32_t& count);
    // Reads the 32 data bytes of `page` into `out` (unchanged when the read is refused and
    // ignored). A protected page needs `access_value` (8 bytes), else GetPageAccessValue.
    void ReadExtMemPage(int32_t page, std::span<uint8_t, 32> out, bool is_protected,
                        const uint8_t* access_value);

    // FillException into a new exception and throws it.
    [[noreturn]] void Throw(uint32_t error, const Text& argument1, const Text& argument2,
                            const Text& argument3);

    // The whole programming step for one request: Program, ApplyToCache, DescribeChange.
    // An exception from a step ends it there.
    void Execute(const ProgramRequest& request);
    // Re-reads the box and reports each difference from the records programming expected
    // (entries, configuration flags, programming counter). Never raises for a difference;
    // throws when re-reading fails.
    void Verify();

  protected:
    // Raises the exception of a failed read: the runtime's last error, 8 reported as 7.
    [[noreturn]] void FailRead();
    // Position of entry `j` among the kept records, or nullopt.
    std::optional<uint32_t> FindEntryIndex(uint32_t j);

  private:
    uint32_t TypeFromVersion(uint16_t version);

    int32_t current_entry_ = -1;
    uint64_t flags_ = 0;
    Port* port_ = nullptr;
    uint32_t list_index_ = 0;
    ZYBBOXCONFIG config_{};
    ZYBBOXDATA data_{};
    uint64_t entry_mask_ = 0;
    uint64_t extension_mask_ = 0;
    uint64_t programmable_mask_ = 0;
    ExtMemLayout layout_{};
};

// Entry-count property of box type `type` (1 to 7): 10 slots, or 1 for types 5 and 7.
// Throws mvb::Exception 1204 outside 1 to 7.
uint32_t EntrySlots(uint32_t type);

// Date functions. Day numbers count from 1970-01-01 (day 0); every fourth year is a leap year
// (the range ends before 2100).

// Day number of a date; 0xFFFFFFFF for a year outside 1970 to 2099, 0xFFFFFFFE for a month
// outside 1 to 12, 0xFFFFFFFD for a day outside the month.
uint32_t DaysSince1970(uint32_t year, uint32_t month, uint32_t day);

struct CalendarDate {
    uint32_t year = 0;
    uint32_t month = 0;
    uint32_t day_of_week = 0;  // 0 = Sunday
    uint32_t day = 0;
};
// The date of day number `days`; nullopt from 2100 on.
std::optional<CalendarDate> DaysToDate(uint32_t days);
// Packed expiry date: bits 0-7 day, 8-15 month, 16-27 year, 28-31 day of the week.
uint32_t PackDate(const CalendarDate& date);
CalendarDate UnpackDate(uint32_t packed);

// Day number of today's local date.
uint32_t Today();
// Turns the packed date of `entry` into the day-number form (0x4000 -> 0x2000, ulData2 0xFF,
// ulData1 0xFFFF0000 + day number; an invalid date leaves 0xFFFF, 0xFFFE or 0xFFFD).
void DateToDays(ZYBBOXENTRY& entry);
// Sets ulData2 to the days left until the packed date (0xFFFF once passed); false and nothing
// changed for an invalid date.
bool DaysLeft(ZYBBOXENTRY& entry);
bool DaysLeft(ZYBBOXENTRY& entry, uint32_t today);
// Turns the day-number form into the packed form (with days left) when it gives a date before
// 2070; otherwise the entry stays unchanged.
void DaysToPackedDate(ZYBBOXENTRY& entry);
void DaysToPackedDate(ZYBBOXENTRY& entry, uint32_t today);

}  // namespace zys
