// Control-file container shared by context files and update files.
//
// A control file is a CR LF text with an INI-like header and one remote data block per record:
//
//   [MAVU-SYSTEMS Control File]
//   Guid={<GetHeaderText of the content class>
//   Version=<highest record format version + 1>.00
//   <empty line>
//   [Contents]
//   ; optional comment line of record 0
//   <base-32 text of record 0's block>
//   <empty line>
//   ; optional comment line of record 1
//   ...
//
// The container owns the records as raw byte strings and knows nothing of their meaning;
// RemoteContext and RemoteUpdate derive from it, fill or interpret the records and supply the
// kind-specific part of the GUID line. It works on a file on disk (mode 0x10) or on a text held
// by the caller in memory; in memory it can also store records in binary framing instead of text.
//
// Writing: Open, PrepareRecords(n), the content class fills the slots and calls WriteRecord for
// each record in order (RemoteContext::Write), Close. Nothing touches the file before the first
// WriteRecord, so a writing that fails earlier leaves no file and changes none.
// Reading: Open, Read(kind), GetRecord / the content class's operations, Close.
// A container belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/seq_read_file.h"
#include "base/string_base.h"
#include "engine/exception.h"

namespace zys {

class BlockTextDecoder;
class RemoteDataCodec;

class RemoteFile : private mvb::SeqReadFile {
  public:
    // Mode flags of Open.
    static constexpr std::uint64_t kModeFile = 0x10;       // read and write the named file
    static constexpr std::uint64_t kModeAppend = 0x20;     // add after existing content
    static constexpr std::uint64_t kModeBinary = 0x40;     // binary framing, memory text only
    static constexpr std::uint64_t kModeNoComment = 0x80;  // comment texts are not written
    static constexpr std::uint64_t kModeNoHeader = 0x100;  // the header is not written

    // Kinds of Read.
    static constexpr int kKindContext = 0;
    static constexpr int kKindUpdate = 0x80;

    // Largest record WriteRecord accepts (error 1229 above it).
    static constexpr std::size_t kMaxRecordSize = 65536;

    static constexpr const char* kContextGuid = "00070000-0000-1100-8002-0000C06B5161";
    static constexpr const char* kUpdateGuid = "00070001-0000-1100-8002-0000C06B5161";

    // An empty container: no records, no memory text, nothing open.
    RemoteFile();
    // Runs Close.
    ~RemoteFile() override;

    RemoteFile(const RemoteFile&) = delete;
    RemoteFile& operator=(const RemoteFile&) = delete;

    // Stores the mode and the description (used only in the location of error 1229). In file
    // mode the file name is kept for reading and writing and the binary framing flag is
    // dropped; memory_text (owned by the caller, may be null) is used as the memory text and
    // must outlive the container's use of it. With binary framing still set, the no-comment and
    // no-header flags are added. Opens nothing: the file is opened by the first WriteRecord of a
    // writing or by Read.
    void Open(std::uint64_t mode, const Text& description, const char* file_name,
              Text* memory_text);

    // Starts a writing: n empty record slots (record count 0), the sizes at open forgotten, and
    // the container marked as prepared for writing (so that Close truncates and closes its file).
    // REQUIRES: n >= 0.
    void PrepareRecords(std::int32_t n);

    // Writes record `index` (below the record count) with its comment line (empty for none).
    // The first record of a writing (header pending) opens the file, decides between append and
    // rewrite and writes the header; later records are preceded by an empty line. With no_file
    // set the file is left untouched (neither opened, created nor truncated) and only the memory
    // text, if any, receives the output. A record over 65536 bytes raises error 1229 before
    // anything is written. File errors pass through as mvb::FileException.
    void WriteRecord(std::int32_t index, const Text& comment, bool no_file);

    // Reads a control file of the given kind (kKindContext or kKindUpdate) from the file or the
    // memory text; afterwards the records are the decoded records and the record count their
    // number. A header that names another kind, or a further section after the contents, ends
    // the reading quietly with the records read so far. A corrupt block, or a record that the
    // content class refuses (CheckReadRecord), raises zys::Exception 1031, 1035, 1036 or 1114
    // whose location names the file (or "(mem)") and the line (for an error of a whole block,
    // its last line); the records read before it stay.
    void Read(int kind);

    // Ends a writing or reading: a container prepared for writing truncates its file at the
    // current position (dropping the tail of an older, longer file); an open file is closed;
    // all records are dropped. Safe to call more than once.
    void Close();

    virtual std::int32_t GetRecordCount() const;
    // Text written after "Guid={" on the GUID line: the rest of the GUID line, CR LF and the
    // "Specification=" line. Empty for the bare container.
    virtual Text GetHeaderText() const;

    // Record i (0 <= i < GetRecordCount()). Raises zys::Exception 1000 for any other index.
    const std::vector<std::uint8_t>& GetRecord(std::int32_t index) const {
        if (index < 0 || index >= record_count_ ||
            static_cast<std::size_t>(index) >= records_.size()) [[unlikely]] {
            ThrowNoRecord(index);
        }
        return records_[static_cast<std::size_t>(index)];
    }
    std::uint64_t GetMode() const { return mode_; }

  protected:
    // Slot i of the record array, for the content classes that fill records.
    // REQUIRES: 0 <= i < number of slots (PrepareRecords).
    std::vector<std::uint8_t>& RecordSlot(std::int32_t index);
    std::int32_t GetSlotCount() const { return static_cast<std::int32_t>(records_.size()); }
    void SetRecordCount(std::int32_t count);
    // Changes whenever the records may have changed (a reading, Close, PrepareRecords,
    // RecordSlot, SetRecordCount), so that what a content class derives from the records can
    // tell that it is out of date.
    std::uint64_t GetRecordsVersion() const { return records_version_; }
    // Called by Read(kind) for each record as it is read, before it joins the records (`index`
    // is the place it takes). A content class checks here what it needs of every record; an
    // mvb::Exception raised here refuses the file: Read raises it again as a zys::Exception
    // located at the record's line. The container accepts every record.
    virtual void CheckReadRecord(int kind, std::int32_t index,
                                 const std::vector<std::uint8_t>& record) const;
    // Set by the content class before the first WriteRecord of a writing.
    void SetHeaderPending() { header_pending_ = true; }

  private:
    void Emit(const char* data, std::size_t size, bool to_file);
    void EmitHeader(bool to_file);
    bool NextLine(const char*& line);
    bool NextMemoryLine(const char*& line);
    bool NextFramedBlock(std::vector<std::uint8_t>& block);
    // Frees the line buffer and raises `cause` again as a zys::Exception at `location`.
    [[noreturn]] void ThrowReadError(const mvb::Exception& cause, const Text& location);
    // Decodes a block read up to line `line`, lets the content class check the record and
    // appends it; errors carry the reader's location at that line.
    void AddReadRecord(std::span<const std::uint8_t> block, int kind, bool binary,
                       std::uint32_t line);
    Text ReadLocation();
    Text ReadLocation(std::uint32_t line);
    [[noreturn]] static void ThrowNoRecord(std::int32_t index);

    std::uint64_t mode_ = 0;
    Text description_;
    Text* memory_text_ = nullptr;
    bool prepared_for_writing_ = false;
    bool header_pending_ = false;
    std::int32_t record_count_ = 0;
    std::int64_t file_size_at_open_ = -1;
    std::int64_t memory_size_at_open_ = -1;
    std::uint64_t memory_read_position_ = 0;
    Text current_memory_line_;
    std::vector<std::vector<std::uint8_t>> records_;
    std::uint64_t records_version_ = 0;
    // Text decoder with its 64 KB work area, made on the first text reading.
    std::unique_ptr<BlockTextDecoder> decoder_;
    // Work areas of the block encoding, made on the first record written or read.
    std::unique_ptr<RemoteDataCodec> codec_;
    RemoteDataCodec& Codec();
    // The current writing goes to the file (file mode, no no-file flag at its first record).
    bool write_to_file_ = false;
};

}  // namespace zys
