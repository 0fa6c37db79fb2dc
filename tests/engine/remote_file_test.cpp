// Tests of the control-file container: the exact bytes written (header, comments, empty lines,
// append, rewrite, memory text, binary framing), the reader's state machine and its errors.
#include "engine/remote_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/exception.h"
#include "engine/exception.h"
#include "engine/remote_data.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zys::RemoteFile;
using zys::Text;

// The expected header is spelled out instead of being built from GetHeaderText, so a change in any
// byte of it is noticed. The empty line before [Contents] is part of it, and Version=1.00 holds
// only when no record needs a higher version.
constexpr const char* kContextHeader =
    "[MAVU-SYSTEMS Control File]\r\n"
    "Guid={00070000-0000-1100-8002-0000C06B5161}\r\n"
    "Specification=MAVU-KEY Remote Programming Context File\r\n"
    "Version=1.00\r\n"
    "\r\n"
    "[Contents]\r\n";

// A container with the context header text and direct access to its records.
class TestFile : public RemoteFile {
  public:
    // Supplies only the middle of the header: the GUID with its closing brace and the
    // specification. The first line, the version and the [Contents] line come from the base class,
    // which picks the version from the records.
    Text GetHeaderText() const override {
        return Text(kContextGuid) + "}\r\nSpecification=MAVU-KEY Remote Programming Context File";
    }

    // PrepareRecords has to run first because it provides the slots that RecordSlot hands out by
    // reference. SetRecordCount then fixes how many of them WriteAll and Records go through.
    void SetRecords(const std::vector<Bytes>& records) {
        PrepareRecords(static_cast<std::int32_t>(records.size()));
        for (std::size_t i = 0; i < records.size(); ++i) {
            RecordSlot(static_cast<std::int32_t>(i)) = records[i];
        }
        SetRecordCount(static_cast<std::int32_t>(records.size()));
    }

    // The header is only marked as pending here and goes out with the first record, so a container
    // without records writes nothing at all. There must be a comment for each record: at() throws
    // when one is missing.
    void WriteAll(const std::vector<std::string>& comments, bool no_file = false) {
        SetHeaderPending();
        for (std::int32_t i = 0; i < GetRecordCount(); ++i) {
            WriteRecord(i, comments.at(static_cast<std::size_t>(i)), no_file);
        }
    }

    std::vector<Bytes> Records() const {
        std::vector<Bytes> records;
        for (std::int32_t i = 0; i < GetRecordCount(); ++i) {
            records.push_back(GetRecord(i));
        }
        return records;
    }
};

// Context records (bit 7 of the first byte clear). kLong spans several text lines.
const Bytes kBoxA = {0x01, 0x03, 0x0A, 0x87, 0xD6, 0x12, 0x00, 0x05, 0x00,
                     0x01, 0x00, 0x10, 0x0A, 0x00, 0x00, 0x01, 0x00, 0x00};
// Bits 4 to 6 of the first byte give the record version, counted from 1: 0x10 here means 2.00,
// while the 0x01 of kBoxA means 1.00.
const Bytes kBoxB = {0x10, 0x06, 0x00, 0x31, 0xD4, 0x74, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};

// A fixed seed gives the same 100 bytes on each call, so a record written by one call can be
// compared with the result of another. The noise leaves packing little to gain, which keeps the
// block several lines long.
Bytes LongRecord() {
    Bytes record(100);
    std::uint32_t state = 12345;
    for (auto& byte : record) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short period, so the byte is taken from
        // bits 16 to 23.
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    // Clears bit 7 and the version bits, making this a context record of version 1.00.
    record[0] = 0x00;
    return record;
}

// A record that no packing shortens: its block is B itself.
Bytes PlainRecord() {
    Bytes record = LongRecord();
    record.resize(16);
    return record;
}

// Expected files are put together from this text, so the tests here check the container around a
// block and not the block coding itself. The text ends with its own CR LF, so one more CR LF after
// it makes an empty line.
Text BlockText(const Bytes& record) {
    return zys::BlockToText(zys::EncodeBlock(record));
}

// Declared early because the text-mode test uses both functions before their definitions.
std::vector<Bytes> ReadMemory(const std::string& text, int kind);
int Lines(const std::string& text);

class RemoteFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string pattern = mvtest::MakeTempFolder(MAVUKEY_TEST_TMP, "remote_file_");
        ASSERT_FALSE(pattern.empty());
        folder_ = pattern;
        path_ = folder_ / "control.rtc";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Writes the records to path_ with the mode and returns the file's bytes.
    std::string WriteFile(std::uint64_t mode, const std::vector<Bytes>& records,
                          const std::vector<std::string>& comments) {
        TestFile file;
        file.Open(mode, "ctx", path_.string().c_str(), nullptr);
        file.SetRecords(records);
        file.WriteAll(comments);
        file.Close();
        return mvtest::ReadFile(path_);
    }

    std::filesystem::path folder_;
    std::filesystem::path path_;
};

// ---- writing -------------------------------------------------------------------------------

TEST_F(RemoteFileTest, TwoRecordsWrittenAnew) {
    // The empty line stands between two blocks and not after the last one: the file ends with the
    // CR LF of the final block.
    const std::string text =
        WriteFile(RemoteFile::kModeFile, {kBoxA, LongRecord()}, {"; first", "; second"});
    EXPECT_EQ(text, std::string(kContextHeader) + "; first\r\n" + BlockText(kBoxA) + "\r\n" +
                        "; second\r\n" + BlockText(LongRecord()));
    // Every line ends with CR LF, none with a lone CR or LF.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            // Stops the test before text[i - 1] would reach in front of the string. The assertion
            // for CR below guards the other end in the same way.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(text[i - 1], '\r') << "at " << i;
        }
        if (text[i] == '\r') {
            ASSERT_LT(i + 1, text.size());
            EXPECT_EQ(text[i + 1], '\n') << "at " << i;
        }
    }
}

// kBoxA comes first and needs only 1.00, yet the header must say 2.00 for kBoxB. The writer
// therefore has to look at all records before it writes the header, not just at the one being
// written.
TEST_F(RemoteFileTest, VersionLineNamesHighestRecordVersion) {
    const std::string text = WriteFile(RemoteFile::kModeFile, {kBoxA, kBoxB}, {"; a", "; b"});
    EXPECT_NE(text.find("\r\nVersion=2.00\r\n\r\n[Contents]\r\n"), std::string::npos) << text;
}

TEST_F(RemoteFileTest, CommentAndHeaderFlags) {
    struct Case {
        std::uint64_t mode;
        std::string comment;
        std::string expected_prefix;
    };
    const Case cases[] = {
        {RemoteFile::kModeFile | RemoteFile::kModeNoComment, "; dropped", kContextHeader},
        // No comment text, no comment line and no CR LF of its own.
        {RemoteFile::kModeFile, "", kContextHeader},
        {RemoteFile::kModeFile | RemoteFile::kModeNoHeader, "; kept", "; kept\r\n"},
    };
    // The cases share one path. Without the append flag each run replaces the file, so nothing is
    // carried over from the case before.
    for (const Case& c : cases) {
        EXPECT_EQ(WriteFile(c.mode, {kBoxA}, {c.comment}), c.expected_prefix + BlockText(kBoxA))
            << "mode " << c.mode;
    }
}

// Without comment lines only the empty line between two blocks separates them: a file
// written so reads back to the same records.
TEST_F(RemoteFileTest, FileWithoutCommentsReadsBack) {
    const std::vector<Bytes> records = {kBoxA, LongRecord(), kBoxB};
    WriteFile(RemoteFile::kModeFile | RemoteFile::kModeNoComment, records, {"; 1", "; 2", "; 3"});
    TestFile file;
    file.Open(RemoteFile::kModeFile, "", path_.string().c_str(), nullptr);
    file.Read(RemoteFile::kKindContext);
    EXPECT_EQ(file.Records(), records);
}

// A file that went through a text-mode stream has CR CR LF for every CR LF. Each CR CR LF is
// one line end, so a block over several lines stays one block, and only a real empty line
// separates two blocks; the file reads back to the same records, on disk and in memory.
TEST_F(RemoteFileTest, TextModeLineEndsReadBackToTheSameRecords) {
    const std::vector<Bytes> records = {kBoxA, LongRecord(), kBoxB, LongRecord()};
    ASSERT_GT(Lines(BlockText(LongRecord())), 2) << "a block over several lines";
    for (const std::uint64_t mode :
         {RemoteFile::kModeFile, RemoteFile::kModeFile | RemoteFile::kModeNoComment}) {
        SCOPED_TRACE(mode);
        const std::string written = WriteFile(mode, records, {"; 1", "; 2", "; 3", "; 4"});
        std::string converted;
        for (const char c : written) {
            if (c == '\n') {
                converted += '\r';
            }
            converted += c;
        }
        ASSERT_NE(converted.find("\r\r\n\r\r\n"), std::string::npos) << "an empty line";
        mvtest::WriteFile(path_, converted);
        TestFile file;
        file.Open(RemoteFile::kModeFile, "", path_.string().c_str(), nullptr);
        EXPECT_NO_THROW(file.Read(RemoteFile::kKindContext));
        EXPECT_EQ(file.Records(), records);
        EXPECT_EQ(ReadMemory(converted, RemoteFile::kKindContext), records);
    }
}

TEST_F(RemoteFileTest, AppendToNonEmptyFileAddsNoHeader) {
    mvtest::WriteFile(path_, "existing\r\n");
    const std::string text =
        WriteFile(RemoteFile::kModeFile | RemoteFile::kModeAppend, {kBoxA}, {"; added"});
    EXPECT_EQ(text, "existing\r\n\r\n; added\r\n" + BlockText(kBoxA));
}

TEST_F(RemoteFileTest, AppendToMissingOrEmptyFileWritesHeader) {
    const std::string expected = std::string(kContextHeader) + "; added\r\n" + BlockText(kBoxA);
    EXPECT_EQ(WriteFile(RemoteFile::kModeFile | RemoteFile::kModeAppend, {kBoxA}, {"; added"}),
              expected);
    mvtest::WriteFile(path_, "");
    EXPECT_EQ(WriteFile(RemoteFile::kModeFile | RemoteFile::kModeAppend, {kBoxA}, {"; added"}),
              expected);
}

TEST_F(RemoteFileTest, AppendTwiceGivesBothRecordsReadBack) {
    WriteFile(RemoteFile::kModeFile | RemoteFile::kModeAppend, {kBoxA}, {"; one"});
    WriteFile(RemoteFile::kModeFile | RemoteFile::kModeAppend, {kBoxB}, {"; two"});
    TestFile file;
    file.Open(RemoteFile::kModeFile, "", path_.string().c_str(), nullptr);
    file.Read(RemoteFile::kKindContext);
    EXPECT_EQ(file.Records(), (std::vector<Bytes>{kBoxA, kBoxB}));
}

TEST_F(RemoteFileTest, RewriteOfLongerFileTruncatesTail) {
    mvtest::WriteFile(path_, std::string(20000, 'x'));
    const std::string text = WriteFile(RemoteFile::kModeFile, {kBoxA}, {"; new"});
    EXPECT_EQ(text, std::string(kContextHeader) + "; new\r\n" + BlockText(kBoxA));
}

// Creating the file is put off until the first record is written. Neither opening, preparing slots
// nor closing may create it, and the second block shows the same for append mode with no records.
TEST_F(RemoteFileTest, WritingThatNeverReachesARecordCreatesNoFile) {
    {
        TestFile file;
        file.Open(RemoteFile::kModeFile, "", path_.string().c_str(), nullptr);
        file.PrepareRecords(3);
        file.Close();
    }
    EXPECT_FALSE(std::filesystem::exists(path_));
    {
        TestFile file;
        file.Open(RemoteFile::kModeFile | RemoteFile::kModeAppend, "", path_.string().c_str(),
                  nullptr);
        file.SetRecords({});
        file.WriteAll({});
    }
    EXPECT_FALSE(std::filesystem::exists(path_));
}

// The size is checked before the pending header goes out. Were the order reversed, a refused
// record would leave behind a file with a header and no contents.
TEST_F(RemoteFileTest, RecordOver64KbIsRefusedBeforeAnythingIsWritten) {
    TestFile file;
    file.Open(RemoteFile::kModeFile, "ctx", path_.string().c_str(), nullptr);
    Bytes huge(RemoteFile::kMaxRecordSize + 1, 0x55);
    huge[0] = 0;
    file.SetRecords({huge});
    try {
        file.WriteAll({"; huge"});
        FAIL() << "no error";
    } catch (const zys::Exception& error) {
        EXPECT_EQ(error.GetCode(), 1229);
        // Zero because the refusal comes from the container itself and no box runtime call has
        // failed.
        EXPECT_EQ(error.GetRuntimeError(), 0u);
        // The name given to Open, "ctx", identifies the data in the message. No file name or line
        // appears, since this is an error of writing.
        EXPECT_EQ(std::string(error.what()),
                  "mavuKJni64, Remote Data \"ctx\": fatal error MV1229 - record cannot be "
                  "written: Data exceeds 64 KB.");
    }
    file.Close();
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(RemoteFileTest, LargestRecordRoundTrips) {
    Bytes largest(RemoteFile::kMaxRecordSize);
    for (std::size_t i = 0; i < largest.size(); ++i) {
        // The second term shifts the pattern by one for each 256 bytes, so byte 0 of the data is 0
        // and byte 256 is 1. Without it, swapped or repeated stretches of 256 bytes would go
        // unnoticed.
        largest[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    }
    largest[0] = 0x00;
    // The small record behind the large one shows that the reader finds the end of the long block
    // and goes on correctly from there.
    WriteFile(RemoteFile::kModeFile, {largest, kBoxA}, {"; big", "; small"});
    TestFile file;
    file.Open(RemoteFile::kModeFile, "", path_.string().c_str(), nullptr);
    file.Read(RemoteFile::kKindContext);
    EXPECT_EQ(file.Records(), (std::vector<Bytes>{largest, kBoxA}));
}

// Each writer sits in its own scope, so it is destroyed before its memory text is compared. Append
// follows the file's rules: an empty line goes in front only when something is already there.
TEST_F(RemoteFileTest, MemoryTextGetsNoHeaderAndAppendsLikeAFile) {
    // Written anew: the memory text is replaced; a memory text never receives a header.
    Text memory = "old content";
    {
        TestFile file;
        file.Open(0, "", nullptr, &memory);
        file.SetRecords({kBoxA, kBoxB});
        file.WriteAll({"; a", "; b"});
    }
    EXPECT_EQ(memory, "; a\r\n" + BlockText(kBoxA) + "\r\n; b\r\n" + BlockText(kBoxB));

    // Appended to an empty memory text: no leading empty line.
    Text empty;
    {
        TestFile file;
        file.Open(RemoteFile::kModeAppend, "", nullptr, &empty);
        file.SetRecords({kBoxA});
        file.WriteAll({"; a"});
    }
    EXPECT_EQ(empty, "; a\r\n" + BlockText(kBoxA));

    // Appended to a non-empty one: after an empty line.
    Text filled = "x\r\n";
    {
        TestFile file;
        file.Open(RemoteFile::kModeAppend, "", nullptr, &filled);
        file.SetRecords({kBoxA});
        file.WriteAll({"; a"});
    }
    EXPECT_EQ(filled, "x\r\n\r\n; a\r\n" + BlockText(kBoxA));
}

TEST_F(RemoteFileTest, FileAndMemoryTextReceiveTheSameOutput) {
    Text memory;
    TestFile file;
    file.Open(RemoteFile::kModeFile, "", path_.string().c_str(), &memory);
    file.SetRecords({kBoxA});
    file.WriteAll({"; a"});
    file.Close();
    EXPECT_EQ(mvtest::ReadFile(path_), memory);
    EXPECT_EQ(memory, std::string(kContextHeader) + "; a\r\n" + BlockText(kBoxA));
}

TEST_F(RemoteFileTest, NoFileFlagLeavesTheFileUntouched) {
    mvtest::WriteFile(path_, "keep me");
    Text memory;
    {
        TestFile file;
        file.Open(RemoteFile::kModeFile, "", path_.string().c_str(), &memory);
        file.SetRecords({kBoxA});
        file.WriteAll({"; a"}, true);
    }
    EXPECT_EQ(mvtest::ReadFile(path_), "keep me");
    EXPECT_EQ(memory, std::string(kContextHeader) + "; a\r\n" + BlockText(kBoxA));

    std::filesystem::remove(path_);
    {
        TestFile file;
        file.Open(RemoteFile::kModeFile, "", path_.string().c_str(), nullptr);
        file.SetRecords({kBoxA});
        file.WriteAll({"; a"}, true);
    }
    EXPECT_FALSE(std::filesystem::exists(path_));
}

// Framed output has no place for text lines, so choosing binary mode turns on the no-comment and
// no-header flags by itself, and the comments passed in are dropped.
TEST_F(RemoteFileTest, BinaryFramingInMemory) {
    Text memory;
    {
        TestFile file;
        file.Open(RemoteFile::kModeBinary, "", nullptr, &memory);
        EXPECT_EQ(file.GetMode(),
                  RemoteFile::kModeBinary | RemoteFile::kModeNoComment | RemoteFile::kModeNoHeader);
        file.SetRecords({kBoxA, LongRecord()});
        file.WriteAll({"; not written", "; not written"});
    }
    Bytes expected;
    for (const Bytes& record : {kBoxA, LongRecord()}) {
        const Bytes block = zys::EncodeBlock(record);
        // Up to 127 bytes the prefix is 0x80 followed by one length byte. A longer block would
        // need another prefix, and the expected bytes built here would be wrong.
        ASSERT_LT(block.size(), 128u);
        expected.push_back(0x80);
        expected.push_back(static_cast<std::uint8_t>(block.size()));
        expected.insert(expected.end(), block.begin(), block.end());
    }
    EXPECT_EQ(Bytes(memory.begin(), memory.end()), expected);

    TestFile reader;
    reader.Open(0, "", nullptr, &memory);  // text mode: the first byte selects binary
    reader.Read(RemoteFile::kKindContext);
    EXPECT_EQ(reader.Records(), (std::vector<Bytes>{kBoxA, LongRecord()}));
}

TEST_F(RemoteFileTest, BinaryFramingOfLargeRecordsRoundTrips) {
    // Blocks of 128 bytes and more take the longer prefixes (2 bytes up to 16383, then 3).
    std::vector<Bytes> records;
    for (const std::size_t size : {200u, 20000u, 65536u}) {
        Bytes record(size);
        for (std::size_t i = 0; i < size; ++i) {
            // The shifted term changes every 128 bytes, so stretches 256 bytes apart differ: byte
            // 128 is 0x81 and byte 384 is 0x83.
            record[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 7));
        }
        record[0] = 0x00;
        records.push_back(record);
    }
    Text memory;
    {
        TestFile file;
        file.Open(RemoteFile::kModeBinary, "", nullptr, &memory);
        file.SetRecords(records);
        file.WriteAll({"", "", ""});
    }
    TestFile reader;
    // Binary mode is named outright here, whereas the previous test left it to the reader to
    // detect the framing.
    reader.Open(RemoteFile::kModeBinary, "", nullptr, &memory);
    reader.Read(RemoteFile::kKindContext);
    EXPECT_EQ(reader.Records(), records);
}

// File mode wins: the binary flag is removed, and the no-comment and no-header flags that it would
// bring are not set either.
TEST_F(RemoteFileTest, BinaryFramingIgnoredInFileMode) {
    TestFile file;
    file.Open(RemoteFile::kModeFile | RemoteFile::kModeBinary, "", path_.string().c_str(), nullptr);
    EXPECT_EQ(file.GetMode(), RemoteFile::kModeFile);
}

// ---- reading -------------------------------------------------------------------------------

std::vector<Bytes> ReadMemory(const std::string& text, int kind) {
    // Open takes a pointer to a modifiable text, so the reader gets a copy of its own. Exceptions
    // from Read pass through to the caller, and the records read before one are then lost along
    // with the local container.
    Text memory = text;
    TestFile file;
    file.Open(0, "", nullptr, &memory);
    file.Read(kind);
    return file.Records();
}

// The two GUIDs differ in one digit, 00070001 for updates and 00070000 for contexts. The reader
// also accepts the context GUID for an update when the specification line names an update file.
const std::string kUpdateGuidLine = "Guid={00070001-0000-1100-8002-0000C06B5161}\r\n";
const std::string kContextGuidLine = "Guid={00070000-0000-1100-8002-0000C06B5161}\r\n";

// Bit 7 of the first byte marks an update section. Bytes 2 to 5 hold serial number 1234567 with
// the low byte first, and the next two the counter, 5.
const Bytes kSection = {0x80, 0x0A, 0x87, 0xD6, 0x12, 0x00, 0x05, 0x00, 0x13};

// Kind 0 asks for context records and 0x80 for update sections. A header that does not match the
// kind raises no error: the contents are never opened and the result is empty. Text that does not
// begin with a header is read as contents from its first line.
TEST(RemoteFileReadTest, StateMachineCases) {
    const std::string a = BlockText(kBoxA);
    const std::string s = BlockText(kSection);
    const std::string head = "[MAVU-SYSTEMS Control File]\r\n";
    struct Case {
        const char* name;
        std::string text;
        int kind;
        std::vector<Bytes> expected;
    };
    const Case cases[] = {
        {"context file",
         head + kContextGuidLine + "Version=1.00\r\n\r\n[Contents]\r\n; c\r\n" + a,
         0,
         {kBoxA}},
        {"version not checked",
         head + kContextGuidLine + "Version=9.99\r\n[Contents]\r\n" + a,
         0,
         {kBoxA}},
        {"keyword any case, blanks around =",
         head +
             "  GUID =  {00070000-0000-1100-8002-"
             "0000C06B5161}\r\n[Contents]\r\n" +
             a,
         0,
         {kBoxA}},
        {"no GUID line before the contents", head + "[Contents]\r\n" + a, 0, {}},
        {"GUID of the other kind", head + kUpdateGuidLine + "[Contents]\r\n" + a, 0, {}},
        {"GUID in lower case is another GUID",
         head + "Guid={00070000-0000-1100-8002-0000c06b5161}\r\n[Contents]\r\n" + a,
         0,
         {}},
        {"GUID without closing brace",
         head + "Guid={00070000-0000-1100-8002-0000C06B5161\r\n[Contents]\r\n" + a,
         0,
         {}},
        {"short GUID", head + "Guid={0007}\r\n[Contents]\r\n" + a, 0, {}},
        {"update file", head + kUpdateGuidLine + "[Contents]\r\n" + s, 0x80, {kSection}},
        {"update through the context GUID",
         head + kContextGuidLine +
             "Specification=MAVU-KEY Remote Programming Update File\r\n"
             "[Contents]\r\n" +
             s,
         0x80,
         {kSection}},
        {"quoted specification",
         head + kContextGuidLine + "Specification = \"Update File\"\r\n[Contents]\r\n" + s,
         0x80,
         {kSection}},
        {"context GUID without specification",
         head + kContextGuidLine + "[Contents]\r\n" + s,
         0x80,
         {}},
        {"context GUID with another specification",
         head + kContextGuidLine +
             "Specification=MAVU-KEY Remote Programming Context File\r\n"
             "[Contents]\r\n" +
             s,
         0x80,
         {}},
        {"any word opens the contents", head + kContextGuidLine + "[Other]\r\n" + a, 0, {kBoxA}},
        {"bracket before a blank opens nothing",
         head + kContextGuidLine + "[ Contents]\r\n" + a,
         0,
         {}},
        {"a further section ends the reading",
         head + kContextGuidLine + "[Contents]\r\n" + a + "\r\n[More]\r\n" + a,
         0,
         {kBoxA}},
        {"headerless text", "; c\r\n" + a + "\r\n; d\r\n" + a, 0, {kBoxA, kBoxA}},
        {"comment directly after a block ends it", a + "; next\r\n" + a, 0, {kBoxA, kBoxA}},
        {"empty line ends a block", a + "\r\n" + a, 0, {kBoxA, kBoxA}},
        {"line of blanks ends a block", a + " \t \r\n" + a, 0, {kBoxA, kBoxA}},
        {"LF line ends and LF CR", "; c\n" + a.substr(0, a.size() - 2) + "\n\r", 0, {kBoxA}},
        {"zero byte ends the input", a + std::string(1, '\0') + "\r\n" + a, 0, {kBoxA}},
        {"empty text", "", 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadMemory(c.text, c.kind), c.expected) << c.name;
    }
}

TEST(RemoteFileReadTest, BlockAcrossLinesWithTabsAndLowerCase) {
    const Bytes record = LongRecord();
    std::string text = BlockText(record);
    // At least three line ends are needed for the test to cover the joining of lines into one
    // block.
    ASSERT_GT(std::count(text.begin(), text.end(), '\n'), 2);
    // Tabs between the groups and letters in lower case decode alike.
    for (char& c : text) {
        // Only blanks and capital letters are changed. CR and LF stay as they are, so the division
        // into lines is the same as before.
        if (c == ' ') {
            c = '\t';
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    EXPECT_EQ(ReadMemory("  " + text, 0), (std::vector<Bytes>{record}));
}

// Every Read starts again at the beginning of the input and drops what the last one found. If
// records were added up instead, kBoxA would be returned twice.
TEST(RemoteFileReadTest, ReadingReplacesEarlierRecords) {
    Text memory = BlockText(kBoxA);
    TestFile file;
    file.Open(0, "", nullptr, &memory);
    file.Read(0);
    file.Read(0);
    EXPECT_EQ(file.Records(), (std::vector<Bytes>{kBoxA}));
}

// The text of a record's block with one data character changed, so that its CRC no longer
// matches. REQUIRES: the record's block is not packed (its first byte stays the record's).
std::string CorruptedCrc(const Bytes& record) {
    std::string text = BlockText(record);
    char& c = text[2];
    // A '0' becomes '1' and anything else becomes '0', so the character is certain to change and
    // still decodes. The damage is therefore found by the CRC and not reported as a bad character.
    c = c == '0' ? '1' : '0';
    return text;
}

// A block text ends with a line end, so the number of LF characters equals its number of lines.
int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(RemoteFileTest, ReadingErrorsNameFileAndLine) {
    const Bytes plain = PlainRecord();
    ASSERT_EQ(zys::EncodeBlock(plain)[0], plain[0]) << "the record must stay unpacked";
    Bytes version2 = kBoxA;
    version2[0] = 0x20;
    const std::string long_text = BlockText(LongRecord());
    const std::string first_line = long_text.substr(0, long_text.find('\n') + 1);
    struct Case {
        const char* name;
        std::string contents;
        int kind;
        std::int64_t code;
        std::string detail;
        int line;
    };
    // Lines counted: 1 header, 2 GUID, 3 [Contents], 4 comment, 5 first block line. Errors of
    // a whole block are raised once its last line has been read.
    const Case cases[] = {
        {"bracket inside a block", "; c\r\n" + BlockText(kBoxA).substr(0, 3) + "[\r\n", 0, 1031,
         " (bad character '[')", 5},
        {"bad CRC", "; c\r\n" + CorruptedCrc(plain), 0, 1035, "", 4 + Lines(BlockText(plain))},
        {"context record in an update file", "; c\r\n" + BlockText(kBoxA), 0x80, 1036,
         " (Remote Programming Update information)", 4 + Lines(BlockText(kBoxA))},
        {"update record in a context file", "; c\r\n" + BlockText(kSection), 0, 1036,
         " (Remote Programming Context information)", 4 + Lines(BlockText(kSection))},
        {"version 2", "; c\r\n" + BlockText(version2), 0, 1114, "3",
         4 + Lines(BlockText(version2))},
        // The line after the block has been read when the block is decoded; the error still
        // names the block's own last line.
        {"bad CRC before a comment line", "; c\r\n" + CorruptedCrc(plain) + "; next\r\n", 0, 1035,
         "", 4 + Lines(BlockText(plain))},
        {"bad CRC before an empty line and a block",
         "; c\r\n" + CorruptedCrc(plain) + "\r\n" + BlockText(kBoxA), 0, 1035, "",
         4 + Lines(BlockText(plain))},
        {"error in the second line of a block", "; c\r\n" + first_line + "!!\r\n", 0, 1031,
         " (bad character '!')", 6},
    };
    for (const Case& c : cases) {
        const std::string guid = c.kind == 0x80 ? kUpdateGuidLine : kContextGuidLine;
        mvtest::WriteFile(path_,
                          "[MAVU-SYSTEMS Control File]\r\n" + guid + "[Contents]\r\n" + c.contents);
        TestFile file;
        file.Open(RemoteFile::kModeFile, "", path_.string().c_str(), nullptr);
        try {
            file.Read(c.kind);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const zys::Exception& error) {
            EXPECT_EQ(error.GetCode(), c.code) << c.name;
            const std::string location =
                "file " + mvb::FileString(path_.string().c_str()).GetDisplayName(30, 1) +
                ", line " + std::to_string(c.line);
            EXPECT_EQ(std::string(error.GetLocation()), location) << c.name;
            Text text;
            mvb::LoadText(text, static_cast<std::uint32_t>(c.code));
            Text message;
            mvb::Format(message, text.c_str(), c.detail.c_str());
            EXPECT_EQ(std::string(error.what()), "mavuKJni64, " + location + ": fatal error MV" +
                                                     std::to_string(c.code) + " - " + message + ".")
                << c.name;
        }
    }
}

TEST(RemoteFileReadTest, ArbitraryTextRaisesOrReadsButNeverOverruns) {
    // Mutated control texts: each is read or refused with an mvb::Exception, in both kinds.
    const std::string valid = std::string(kContextHeader) + "; c\r\n" + BlockText(LongRecord()) +
                              "\r\n; d\r\n" + BlockText(kBoxA);
    // A fixed seed makes every run try the same texts, so a failure can be repeated.
    std::uint32_t state = 7;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // Drops the lowest eight bits, which are the least random ones in this kind of generator
        // and would make the % 3 and % 4 choices too regular.
        return state >> 8;
    };
    for (int round = 0; round < 2000; ++round) {
        std::string text = valid;
        const int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = next() % text.size();
            switch (next() % 3) {
                case 0:
                    text[at] = static_cast<char>(next());
                    break;
                case 1:
                    // Removes one to eight characters. Near the end of the text erase stops at the
                    // last character, so no range check is needed.
                    text.erase(at, 1 + next() % 8);
                    break;
                default:
                    text.insert(at, 1, static_cast<char>(next()));
                    break;
            }
            // The next edit takes its position modulo the size, which must not be zero.
            if (text.empty()) {
                text = "x";
            }
        }
        // Both kinds are tried because they accept different headers and records. Only
        // mvb::Exception and what derives from it is tolerated, so a standard library exception
        // would still fail the test.
        for (const int kind : {0, 0x80}) {
            Text memory = text;
            TestFile file;
            file.Open(0, "", nullptr, &memory);
            try {
                file.Read(kind);
            } catch (const mvb::Exception&) {
            }
        }
    }
}

TEST(RemoteFileReadTest, ExpanderErrorsPassUnchanged) {
    // A packed block (symbol width 8) whose codes the expander refuses: its own 1031 reaches
    // the caller as it was raised, without the reader's location.
    Text memory = zys::BlockToText(Bytes{0x48, 0xFF, 0xFF, 0xFF, 0xFF});
    TestFile file;
    file.Open(0, "", nullptr, &memory);
    try {
        file.Read(0);
        FAIL() << "no error";
    } catch (const mvb::Exception& error) {
        EXPECT_EQ(error.GetCode(), 1031);
        // The code alone could not tell this error from the reader's own 1031. The failed cast
        // shows that it was not turned into a zys::Exception on its way up.
        EXPECT_EQ(dynamic_cast<const zys::Exception*>(&error), nullptr);
        EXPECT_EQ(std::string(error.GetLocation()), "");
        // rfind with position 0 can match only at the start, so this tests that the argument
        // begins with ": code".
        EXPECT_EQ(std::string(error.GetArgument(1)).rfind(": code", 0), 0u);
    }
}

// Memory has no file name, so the location says "(mem)". The bad character stands in the very
// first line with no line end before it, and the number given is 0, whereas a file's first line
// counts as 1.
TEST(RemoteFileReadTest, MemoryErrorsSayMem) {
    Text memory = BlockText(kBoxA).substr(0, 4) + "[";
    TestFile file;
    file.Open(0, "", nullptr, &memory);
    try {
        file.Read(0);
        FAIL() << "no error";
    } catch (const zys::Exception& error) {
        EXPECT_EQ(error.GetCode(), 1031);
        EXPECT_EQ(std::string(error.GetLocation()), "(mem), line 0");
    }
}

// Blocks are decoded and stored one at a time. The first is complete before the second fails its
// CRC, and the exception does not take it back.
TEST(RemoteFileReadTest, RecordsBeforeAnErrorStay) {
    Text memory = BlockText(kBoxA) + "\r\n" + CorruptedCrc(PlainRecord());
    TestFile file;
    file.Open(0, "", nullptr, &memory);
    EXPECT_THROW(file.Read(0), zys::Exception);
    EXPECT_EQ(file.Records(), (std::vector<Bytes>{kBoxA}));
}

TEST_F(RemoteFileTest, MissingFileRaisesFileError) {
    TestFile file;
    // Open stands outside the try block: it does not touch the file yet, and the missing file is
    // noticed only by Read. The error is a plain file error without a control-file line.
    file.Open(RemoteFile::kModeFile, "", path_.string().c_str(), nullptr);
    try {
        file.Read(0x80);
        FAIL() << "no error";
    } catch (const mvb::FileException& error) {
        EXPECT_EQ(error.GetCode(), 1001);
    }
}

// Framing that breaks off counts as the end of the input and not as an error, so the complete
// blocks before it are kept.
TEST(RemoteFileReadTest, BinaryFramingThatDoesNotFitEndsTheInput) {
    const Bytes block = zys::EncodeBlock(kBoxA);
    std::string framed;
    // One length byte is enough because the block of the 18-byte kBoxA is far shorter than 128
    // bytes.
    framed += static_cast<char>(0x80);
    framed += static_cast<char>(block.size());
    framed.append(block.begin(), block.end());
    struct Case {
        const char* name;
        std::string text;
        std::size_t records;
    };
    // 0xC0 begins a longer prefix whose remaining bytes are absent. The "A" is 0x41 and cannot
    // start a block, so reading ends there and the intact block after it is not looked for.
    const Case cases[] = {
        {"one block", framed, 1},
        {"second block cut short", framed + framed.substr(0, framed.size() - 1), 1},
        {"prefix cut short", framed + std::string(1, static_cast<char>(0xC0)), 1},
        {"byte below 0x80 after a block", framed + "A" + framed, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadMemory(c.text, 0).size(), c.records) << c.name;
    }
}

}  // namespace
