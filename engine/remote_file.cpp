#include "engine/remote_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "base/exception.h"
#include "base/parsing.h"
#include "engine/exception.h"
#include "engine/remote_data.h"

namespace zys {

namespace {

constexpr std::size_t kLineBufferSize = 512;
constexpr std::size_t kMemoryLineLimit = 32700;
constexpr std::size_t kGuidLength = 36;
constexpr std::uint32_t kWriteMode = 0x203;  // read, write, create when missing
constexpr std::int64_t kDataTooLarge = 1229;
constexpr std::int64_t kFreeTextCode = 1000;

// Tokenizer flags used by the reader.
constexpr std::uint32_t kSkipBlanks = 0x1;
constexpr std::uint32_t kWholeWord = 0x800;

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

}  // namespace

RemoteFile::RemoteFile() : mvb::SeqReadFile(kLineBufferSize, true) {}

RemoteFile::~RemoteFile() {
    try {
        Close();
    } catch (...) {
        // A destructor reports nothing; Close is where callers learn of failures.
    }
}

void RemoteFile::Open(std::uint64_t mode, const Text& description, const char* file_name,
                      Text* memory_text) {
    mode_ = mode;
    description_ = description;
    if ((mode_ & kModeFile) != 0) {
        SetName(file_name);
        mode_ &= ~kModeBinary;
    }
    memory_text_ = memory_text;
    if ((mode_ & kModeBinary) != 0) {
        mode_ |= kModeNoComment | kModeNoHeader;
    }
}

void RemoteFile::PrepareRecords(std::int32_t n) {
    record_count_ = 0;
    ++records_version_;
    records_.assign(n > 0 ? static_cast<std::size_t>(n) : 0, {});
    for (auto& record : records_) {
        record.reserve(512);
    }
    prepared_for_writing_ = true;
    file_size_at_open_ = -1;
    memory_size_at_open_ = -1;
}

std::int32_t RemoteFile::GetRecordCount() const {
    return record_count_;
}

Text RemoteFile::GetHeaderText() const {
    return Text();
}

void RemoteFile::ThrowNoRecord(std::int32_t index) {
    throw Exception(kFreeTextCode, "Record %1 does not exist", std::to_string(index), Text(), 0);
}

std::vector<std::uint8_t>& RemoteFile::RecordSlot(std::int32_t index) {
    ++records_version_;
    return records_.at(static_cast<std::size_t>(index));
}

void RemoteFile::SetRecordCount(std::int32_t count) {
    ++records_version_;
    record_count_ = count;
}

void RemoteFile::CheckReadRecord(int, std::int32_t, const std::vector<std::uint8_t>&) const {}

void RemoteFile::Emit(const char* data, std::size_t size, bool to_file) {
    if (to_file) {
        mvb::File::Write(data, size);
    }
    if (memory_text_ != nullptr) {
        memory_text_->append(data, size);
    }
}

void RemoteFile::EmitHeader(bool to_file) {
    // The version line names the highest record format version among the non-empty records.
    unsigned version = 0;
    for (const auto& record : records_) {
        if (!record.empty()) {
            version = std::max(version, static_cast<unsigned>((record[0] >> 4) & 3));
        }
    }
    Text header = "[MAVU-SYSTEMS Control File]\r\nGuid={";
    header += GetHeaderText();
    header += "\r\nVersion=";
    header.AppendNumber(version + 1);
    header += ".00\r\n\r\n[Contents]\r\n";
    Emit(header.data(), header.size(), to_file);
}

void RemoteFile::WriteRecord(std::int32_t index, const Text& comment, bool no_file) {
    const std::vector<std::uint8_t>& record = GetRecord(index);
    if (record.size() > kMaxRecordSize) {
        Exception error(kDataTooLarge, "Data exceeds 64 KB", Text(), Text(), 0);
        error.SetLocationText("Remote Data \"" + description_ + "\"");
        throw error;
    }
    const ByteSpan block = Codec().EncodeBlock(record);
    const bool binary = (mode_ & kModeBinary) != 0;
    const bool append = (mode_ & kModeAppend) != 0;
    const bool file_mode = (mode_ & kModeFile) != 0;

    if (header_pending_) {
        // With no_file the file is neither opened, created nor truncated: the decisions
        // below then follow the memory text alone.
        write_to_file_ = file_mode && !no_file;
        if (write_to_file_ && file_size_at_open_ == -1) {
            mvb::File::Open(kWriteMode);
            if (append) {
                SeekEnd();
                file_size_at_open_ = static_cast<std::int64_t>(mvb::File::Tell());
            }
        }
        if (memory_text_ != nullptr && memory_size_at_open_ == -1 && append) {
            memory_size_at_open_ = static_cast<std::int64_t>(memory_text_->size());
        }
        const std::int64_t& size_at_open =
            write_to_file_ ? file_size_at_open_ : memory_size_at_open_;
        if (append && size_at_open != 0) {
            // Existing content: the record follows it after an empty line, without a header.
            if (!binary) {
                Emit("\r\n", 2, write_to_file_);
            }
        } else {
            if (!append) {
                if (write_to_file_) {
                    file_size_at_open_ = 0;
                    Rewind();
                }
                if (memory_text_ != nullptr) {
                    memory_size_at_open_ = 0;
                    memory_text_->clear();
                }
            }
            // A memory text alone never receives a header.
            if (file_mode && size_at_open == 0 && (mode_ & kModeNoHeader) == 0) {
                EmitHeader(write_to_file_);
            }
        }
    } else if (!binary) {
        Emit("\r\n", 2, write_to_file_ && !no_file);
    }

    const bool to_file = write_to_file_ && !no_file;
    if (binary) {
        std::vector<std::uint8_t> framed;
        PutFramedBlock(framed, block);
        Emit(reinterpret_cast<const char*>(framed.data()), framed.size(), to_file);
    } else {
        Text text;
        if ((mode_ & kModeNoComment) == 0 && !comment.empty()) {
            text += comment;
            text += "\r\n";
        }
        text += BlockToText(block);
        Emit(text.data(), text.size(), to_file);
    }
    header_pending_ = false;
}

void RemoteFile::Close() {
    if (prepared_for_writing_ && (mode_ & kModeFile) != 0 && mvb::File::IsOpen()) {
        // A file rewritten from its start loses the tail of its older, longer content.
        mvb::File::Truncate();
        file_size_at_open_ = -1;
        mvb::File::Close();
    } else if (mvb::File::IsOpen()) {
        mvb::File::Close();
    }
    prepared_for_writing_ = false;
    memory_size_at_open_ = -1;
    for (auto& record : records_) {
        record.clear();
    }
    records_.clear();
    record_count_ = 0;
    ++records_version_;
}

Text RemoteFile::ReadLocation() {
    return ReadLocation(GetLineCount());
}

Text RemoteFile::ReadLocation(std::uint32_t line) {
    Text location;
    if ((mode_ & kModeFile) != 0) {
        location = "file ";
        location += GetName().GetDisplayName(30, mvb::FileString::kRelative);
    } else {
        location = "(mem)";
    }
    location += ", line ";
    location.AppendNumber(line);
    return location;
}

void RemoteFile::ThrowReadError(const mvb::Exception& cause, const Text& location) {
    mvb::SeqReadFile::Release();
    Exception error(cause.GetCode(), cause.GetArgument(1), cause.GetArgument(2),
                    cause.GetArgument(3), 0);
    error.SetLocationText(location);
    throw error;
}

RemoteDataCodec& RemoteFile::Codec() {
    if (codec_ == nullptr) {
        codec_ = std::make_unique<RemoteDataCodec>();
    }
    return *codec_;
}

void RemoteFile::AddReadRecord(ByteSpan block, int kind, bool binary, std::uint32_t line) {
    const Text location = ReadLocation(line);
    std::vector<std::uint8_t> record;
    try {
        const ByteSpan decoded =
            Codec().DecodeBlock(block, static_cast<std::uint8_t>(kind), binary, location);
        record.assign(decoded.begin(), decoded.end());
    } catch (const mvb::Exception& error) {
        // The block decoder's own errors carry the location; the expander's pass unchanged.
        if (!std::string_view(error.GetLocation()).ends_with(std::string_view(location))) {
            mvb::SeqReadFile::Release();
            throw;
        }
        ThrowReadError(error, location);
    }
    try {
        CheckReadRecord(kind, record_count_, record);
    } catch (const mvb::Exception& error) {
        ThrowReadError(error, location);
    }
    records_.push_back(std::move(record));
    ++record_count_;
    ++records_version_;
}

bool RemoteFile::NextMemoryLine(const char*& line) {
    if (memory_text_ == nullptr) {
        return false;
    }
    const Text& text = *memory_text_;
    std::size_t position = static_cast<std::size_t>(memory_read_position_);
    if (position >= text.size() || text[position] == '\0') {
        return false;
    }
    const std::size_t limit = std::min(text.size(), position + kMemoryLineLimit);
    std::size_t end = position;
    while (end < limit && !IsLineEnd(text[end]) && text[end] != '\0') {
        ++end;
    }
    current_memory_line_.assign(text, position, end - position);
    position = end;
    // A CR or LF ends the line, together with one following line-end character of the other
    // kind (CR LF and LF CR are one line end, CR CR two); CR CR LF, what a text-mode stream
    // writes for CR LF, is one line end too. A zero byte is left in place: it ends the input
    // at the next call.
    if (position < text.size() && IsLineEnd(text[position])) {
        const char terminator = text[position++];
        if (terminator == '\r' && text.size() - position >= 2 && text[position] == '\r' &&
            text[position + 1] == '\n') {
            position += 2;
        } else if (position < text.size() && IsLineEnd(text[position]) &&
                   text[position] != terminator) {
            ++position;
        }
    }
    memory_read_position_ = position;
    line = current_memory_line_.c_str();
    return true;
}

bool RemoteFile::NextLine(const char*& line) {
    if ((mode_ & kModeFile) != 0) {
        const char* read = ReadLine();
        if (read == nullptr) {
            return false;
        }
        line = read;
        return true;
    }
    return NextMemoryLine(line);
}

bool RemoteFile::NextFramedBlock(std::vector<std::uint8_t>& block) {
    if (memory_text_ == nullptr) {
        return false;
    }
    const Text& text = *memory_text_;
    const std::size_t position = static_cast<std::size_t>(memory_read_position_);
    if (position >= text.size()) {
        return false;
    }
    const ByteSpan rest(reinterpret_cast<const std::uint8_t*>(text.data()) + position,
                        text.size() - position);
    ByteSpan framed;
    const std::size_t taken = GetFramedBlock(rest, framed);
    if (taken == 0) {
        return false;
    }
    block.assign(framed.begin(), framed.end());
    memory_read_position_ = position + taken;
    return true;
}

void RemoteFile::Read(int kind) {
    records_.clear();
    record_count_ = 0;
    ++records_version_;
    const bool file_mode = (mode_ & kModeFile) != 0;
    if (file_mode) {
        if (!mvb::File::IsOpen()) {
            mvb::SeqReadFile::Open("");
        }
    } else {
        memory_read_position_ = 0;
        // Binary framing: asked for, or a text whose first byte is 0x80 or above.
        if (memory_text_ != nullptr &&
            ((mode_ & kModeBinary) != 0 ||
             (!memory_text_->empty() && static_cast<std::uint8_t>((*memory_text_)[0]) >= 0x80))) {
            std::vector<std::uint8_t> block;
            while (NextFramedBlock(block)) {
                AddReadRecord(block, kind, true, GetLineCount());
            }
            return;
        }
    }

    enum class State { kStart, kHeader, kIdentified, kContents };
    State state = State::kStart;
    bool pending = false;  // context GUID read for an update: a specification line must follow
    mvb::Parsing parser;
    if (decoder_ == nullptr) {
        decoder_ = std::make_unique<BlockTextDecoder>();
    }
    const char* line = nullptr;
    bool have_line = NextLine(line);
    while (have_line) {
        parser.SetInput(line);
        if (parser.AtEnd(kSkipBlanks) || parser.Match(';', 0)) {
            have_line = NextLine(line);
            continue;
        }
        if (parser.Match('[', 0)) {
            switch (state) {
                case State::kStart:
                    state = State::kHeader;
                    break;
                case State::kIdentified:
                    // Any word after the bracket opens the contents; "[" before a blank or a
                    // digit changes nothing.
                    if (parser.MatchKeyword("contents", kWholeWord) != 0) {
                        state = State::kContents;
                    }
                    break;
                case State::kContents:
                    return;  // a further section after the contents
                case State::kHeader:
                    break;
            }
            have_line = NextLine(line);
            continue;
        }
        if (state == State::kHeader || state == State::kIdentified) {
            if (parser.MatchKeyword("guid", kWholeWord) == 1 && parser.Match('=', kSkipBlanks) &&
                parser.Match('{', 0)) {
                const char* guid = parser.GetPosition();
                // strnlen: never look past the line's terminating zero.
                if (strnlen(guid, kGuidLength + 1) < kGuidLength + 1) {
                    return;
                }
                const bool context = std::memcmp(guid, kContextGuid, kGuidLength) == 0;
                const bool update = std::memcmp(guid, kUpdateGuid, kGuidLength) == 0;
                if (kind == kKindUpdate && context) {
                    pending = true;
                } else if (!(kind == kKindUpdate ? update : context)) {
                    return;
                }
                if (guid[kGuidLength] != '}') {
                    return;
                }
                state = State::kIdentified;
            } else if (pending && parser.MatchKeyword("specification", kWholeWord) == 1 &&
                       parser.Match('=', kSkipBlanks)) {
                mvb::StringBase<char> value;
                parser.ReadString(value, kSkipBlanks, 255, 0);
                if (value.find("Update File") == Text::npos) {
                    return;
                }
                pending = false;
            }
            have_line = NextLine(line);
            continue;
        }
        if (pending) {
            return;
        }

        // A data block: this line and the following ones up to an empty line, a comment line
        // or the end of the input.
        // The file's line reader never returns empty lines but says where it skipped one:
        // then the line it returned already lies after the block's end and is looked at next.
        // Errors of the whole block name its last line.
        decoder_->Clear();
        bool line_after_block = false;
        std::uint32_t last_line = 0;
        for (;;) {
            while (!parser.AtEnd(0)) {
                try {
                    decoder_->PutCharacter(parser.Peek(0));
                } catch (const mvb::Exception& error) {
                    ThrowReadError(error, ReadLocation());
                }
                parser.Next(kSkipBlanks);
            }
            last_line = GetLineCount();
            have_line = NextLine(line);
            if (!have_line) {
                break;
            }
            if (file_mode && EmptyLineBefore()) {
                line_after_block = true;
                break;
            }
            parser.SetInput(line);
            if (parser.AtEnd(kSkipBlanks) || parser.Match(';', 0)) {
                break;
            }
        }
        AddReadRecord(decoder_->GetBlock(), kind, false, last_line);
        decoder_->Clear();
        if (have_line && !line_after_block) {
            have_line = NextLine(line);
        }
    }
}

}  // namespace zys
