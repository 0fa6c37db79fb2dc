// zys::Port: one port of a runtime subsystem, identified by name or by number, holding the
// runtime's list of the boxes connected to it. Every runtime call that reads or programs a box
// goes through the port, naming the box by its index in that list.
//
// Calling order: construct, AttachSubSystem, SetName or SetNumber, ListBoxes, then box
// operations by list index. A new SetName or SetNumber starts over with a fresh list; list
// indexes stay valid while the port holds the list they came from.
//
// A port belongs to the flow that created it: one thread, no locks.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/exception.h"
#include "runtime/records.h"

namespace zys {

class Box;
class SubSystem;
struct ProgramRequest;

// Areas of a box's extended memory, in pages of 32 bytes. Area index k = area + 4 * protected:
// 0 to 3 are the user areas, 4 to 7 the protected areas. User and protected memory have the
// same page numbers, told apart by ZYBEXTMEM.fsCtrl.
struct ExtMemLayout {
    uint8_t valid = 0;  // 1 when the box carries a layout page
    uint8_t reserved = 0;
    uint16_t start[8] = {};
    uint16_t size[8] = {};
};
static_assert(sizeof(ExtMemLayout) == 34);

// The layout GUID {00090001-0000-1200-8002-0000C06B5161} in binary form: the first 16 data
// bytes of the last user page when that page describes the layout.
inline constexpr uint8_t kLayoutGuid[16] = {0x01, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x12,
                                            0x80, 0x02, 0x00, 0x00, 0xC0, 0x6B, 0x51, 0x61};

class Port {
  public:
    // Flag bits of the port's state.
    static constexpr uint64_t kNameKnown = 0x01;
    static constexpr uint64_t kNumberKnown = 0x02;
    static constexpr uint64_t kListHeld = 0x04;
    static constexpr uint64_t kHardwareMade = 0x08;
    static constexpr uint64_t kConnectorMade = 0x10;

    // Size of the first listing buffer: the 8-byte list head and 80 serial records.
    static constexpr uint32_t kScratchSize = 648;

    // `owner` is kept and not used otherwise. The port starts unidentified, on the local
    // subsystem.
    explicit Port(uint64_t owner);
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    virtual ~Port();

    // Identifies the port by name (`SetName`) or number (`SetNumber`), dropping everything
    // learnt before (box list, connector text, the other identifier).
    virtual void SetName(const Text& name);
    virtual void SetNumber(uint32_t number);
    // Forgets the identity, the box list and the connector text.
    virtual void Reset();

    // Fetches the list of boxes (kept until Reset or a forced ListBoxes). A port without
    // boxes (the runtime answers 0 with last error 0) holds an empty list.
    // Throws zys::Exception (FillException) when the runtime refuses the listing.
    virtual void ListBoxes(bool force);

    // The port's name; for a port known by number it is queried once ("(none)" when the
    // runtime cannot name it).
    virtual Text GetName();
    // The port's number; for a port known by name it is queried, 0xFFFFFFFF when the query
    // fails (then repeated on the next call).
    virtual uint32_t GetNumber();

    // The serial record of the listed box at `index`, or null past the list. Lists the boxes
    // first when no list is held (and may throw as ListBoxes does). The pointer stays valid
    // while the port holds the list.
    virtual const ZYBSERIAL* GetBoxSerial(uint32_t index);
    // Index of the first listed box with the same ulSerial and usMask, -1 when none.
    virtual int32_t FindBox(const ZYBSERIAL& serial);
    virtual uint32_t GetBoxCount();

    // Box reads; each reports the runtime's refusal by its result (the reason is the
    // runtime's last error). An index past the list reads nothing and gives false.
    virtual bool ReadBoxData(uint32_t index, ZYBBOXDATA& data);
    // Reads the layout page of a box with extended-memory size `ext_mem_size` (bytes / 16,
    // two per page) and derives the areas; false when the page read is refused.
    virtual bool ReadExtMemLayout(uint32_t index, uint32_t ext_mem_size, ExtMemLayout& layout);
    // The caller sets fsCtrl, iPage and, for a protected page, abSignature; abData is filled.
    virtual bool ReadExtMem(uint32_t index, ZYBEXTMEM& page);
    // A runtime that does not know this query (last error 11) gives a record of zeros with
    // usVersion 1 and true.
    virtual bool ReadBoxConfig(uint32_t index, ZYBBOXCONFIG& config);

    // Four slots of five characters, "-  C1-  C2-  C3-  C4", each filled from one item of
    // the runtime's connector text ("C1,05|C3,12" gives "+05C1+12C3-  C3-  C4").
    // Throws zys::Exception when the runtime refuses the query.
    virtual Text GetConnectorText();

    // Always false: a refused page read raises.
    virtual bool IgnoreReadFailure();

    // Sends program request `request` for the box at `index` to the runtime (see program.h).
    // Throws zys::Exception when the runtime refuses it.
    virtual void Program(uint32_t index, Box& box, const ProgramRequest& request);

    // A box stops using the port; nothing to do.
    virtual void ReleaseBox(uint32_t index, Box& box);

    // Fills a default-constructed exception from runtime error `error` (>= 1000: an engine
    // code) and sets its location to "port <name>" when the port is identified.
    virtual void FillException(Exception& exception, uint32_t error, const Text& argument1,
                               const Text& argument2, const Text& argument3);

    // The ZYBPORT record of the port (address, bus type, slot); true when the runtime
    // filled it.
    virtual bool QueryPortInfo(ZYBPORT& info);
    // Makes the address and bus texts once (retried while the runtime refuses the query).
    virtual void QueryHardware();

    // Moves the port to `subsystem` (null: the local subsystem), dropping its identity.
    void AttachSubSystem(SubSystem* subsystem);

    // The runtime handle of every call: the subsystem's, or 1 without one.
    uint32_t GetHandle() const;
    uint64_t GetFlags() const { return flags_; }
    uint64_t GetOwner() const { return owner_; }
    // Identified: the name or the number is known.
    bool IsIdentified() const { return (flags_ & (kNameKnown | kNumberKnown)) != 0; }
    // Texts of QueryHardware: "0x0378", "PCI[2]"; empty until made.
    uint64_t GetIoAddress() const { return io_address_; }
    const Text& GetAddressText() const { return address_text_; }
    const Text& GetBusText() const { return bus_text_; }

  private:
    // Option bit 0x08 when the port is known by number, and the port argument to go with it:
    // the number's low 16 bits in the pointer's place, else the name's text.
    uint32_t ByNumberOption() const;
    const char* KnownPortArgument() const;

    void FreeList();

    uint64_t flags_ = 0;
    uint64_t owner_ = 0;
    SubSystem* subsystem_ = nullptr;
    uint32_t number_ = 0;
    Text name_;
    uint64_t io_address_ = 0;
    Text address_text_;
    Text bus_text_;
    // The box list: the head's flCtrl and the serial records the runtime returned (as many as
    // fit in the bytes it reported, at most cBox).
    uint32_t list_ctrl_ = 0;
    std::vector<ZYBSERIAL> boxes_;
    Text connector_text_;
    std::vector<uint8_t> scratch_;
    uint32_t scratch_size_ = 0;
};

}  // namespace zys
