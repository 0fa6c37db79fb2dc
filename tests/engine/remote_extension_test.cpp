// Tests of the extension's remote context and update carried out by the engine, on the box
// simulator's default box set installed as the runtime binding: which boxes a request names,
// the memory destination's size protocol, text and binary framing, file mode, and refusals.
#include "extension/remote_extension.h"
#include "engine/update_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/remote_context.h"
#include "engine/remote_data.h"
#include "engine/remote_update.h"
#include "runtime/runtime.h"
#include "runtime/sim/simulator.h"
#include "runtime/sim/state.h"
#include "test_support.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// These two boxes sit on the simulator's USB port, kOlder listed first. The third box of the
// default set, 3456789, is on LPT1, so a request reaches it only by naming LPT1 or by naming no
// port.
constexpr ZYBSERIAL kOlder{1234567, 4, 0};
constexpr ZYBSERIAL kNewer{2345678, 8, 0};

class RemoteExtensionTest : public ::testing::Test {
  protected:
    RemoteExtensionTest() : sim_(zyrt::sim::DefaultState(), zys::EngineExtension()), guard_(sim_) {}

    // The extension's last error outlives a call, so it is cleared here to keep one test's failure
    // out of the next test's checks.
    void SetUp() override {
        const std::string pattern = mvtest::MakeTempFolder(MAVUKEY_TEST_TMP, "remote_ext_");
        ASSERT_FALSE(pattern.empty());
        dir_ = pattern;
        ZyxSetLastError(0);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Value initialisation leaves pvDest null and cbDest 0, which turns the first call into a pure
    // size query. The port and serial are kept as pointers, so what they point to must outlive the
    // request.
    static ZYXCONTEXTREQUEST ContextRequest(const char* port, const ZYBSERIAL* first,
                                            std::uint32_t count, std::uint32_t flags) {
        ZYXCONTEXTREQUEST request{};
        request.cbSize = sizeof request;
        request.pszPortSpec = port;
        request.pzybsrFirst = first;
        request.cBox = count;
        request.flCtrl = flags;
        request.fuEntries = zys::RemoteContext::kAllEntries;
        return request;
    }
    static ZYXTRANSFERRESULT Result() {
        ZYXTRANSFERRESULT result{};
        result.cbSize = sizeof result;
        return result;
    }

    // The context the request asks for, in memory: asked for its size first, then fetched
    // into a buffer one byte larger.
    std::string FetchContext(ZYXCONTEXTREQUEST request, std::uint32_t* boxes = nullptr) {
        // The request came in by value, so the destination set below does not leak back into the
        // caller's copy.
        ZYXTRANSFERRESULT result = Result();
        const std::uint32_t needed = ZyxGetRemoteContext2(&request, &result);
        EXPECT_NE(needed, 0u) << "extension error " << ZyxGetLastError();
        // The '#' filling makes the terminating zero visible: had the call not written it,
        // buffer[needed] would still be '#'.
        std::vector<char> buffer(needed + 1, '#');
        request.pvDest = buffer.data();
        request.cbDest = needed + 1;
        EXPECT_EQ(ZyxGetRemoteContext2(&request, &result), needed);
        EXPECT_EQ(result.cbTransferSize, needed);
        EXPECT_EQ(buffer[needed], 0) << "a zero byte follows the context";
        if (boxes != nullptr) {
            *boxes = result.cBox;
        }
        // The length is passed explicitly because binary framing may hold zero bytes, which would
        // cut a plain C string short.
        return std::string(buffer.data(), needed);
    }

    // The serial numbers of the context records held by a text (or binary framing).
    static std::vector<std::uint32_t> SerialsOf(const std::string& context) {
        // Mode 0 serves both forms, since the reader recognises binary framing by its first byte.
        zys::Text memory(context);
        zys::RemoteContext reader;
        reader.Open(0, zys::Text(), nullptr, &memory);
        reader.Read(zys::RemoteFile::kKindContext);
        std::vector<std::uint32_t> serials;
        for (std::int32_t i = 0; i < reader.GetRecordCount(); ++i) {
            std::uint32_t serial = 0;
            // The serial number follows three leading bytes, low byte first: 87 D6 12 00 is
            // 0x0012D687, or 1234567. The plain memcpy relies on a little-endian host.
            std::memcpy(&serial, reader.GetRecord(i).data() + 3, 4);
            serials.push_back(serial);
        }
        return serials;
    }

    // Builds a 23-byte update section: 0x80, the mask, the serial and the counter with their low
    // bytes first, then the entry data. Counter 300 becomes 2C 01, and entry 7 becomes 0x27. The 9
    // shows up again in the progress output as "77:9".
    std::vector<std::uint8_t> NewEntrySection(const ZYBSERIAL& box, std::uint16_t counter,
                                              std::uint8_t entry, std::uint8_t firm) {
        std::vector<std::uint8_t> s = {0x80, static_cast<std::uint8_t>(box.usMask)};
        for (int i = 0; i < 4; ++i) {
            s.push_back(static_cast<std::uint8_t>(box.ulSerial >> (8 * i)));
        }
        s.push_back(static_cast<std::uint8_t>(counter));
        s.push_back(static_cast<std::uint8_t>(counter >> 8));
        s.insert(s.end(), {static_cast<std::uint8_t>(0x20 | entry), firm, 0, 0, 9, 0, 0});
        s.insert(s.end(), 8, 0);
        return s;
    }

    // The firm code of entry `entry` of the box in the simulator, 0 when it holds none.
    std::uint32_t FirmCodeOf(const ZYBSERIAL& box, std::uint32_t entry) {
        ZYBBOXDATA data{};
        // The call returns the number of bytes filled in, so 208 also confirms that the box was
        // found and the structure has the expected size.
        EXPECT_EQ(ZybListBox2(1, 0x100, "USB", &box, &data, sizeof data), 208);
        // The limit of 10 keeps the loop inside the array even if cEntry reports more. The entry
        // number is in the low four bits of flCtrl, so array position and entry number need not
        // agree.
        for (std::uint32_t i = 0; i < data.cEntry && i < 10; ++i) {
            if ((data.azybbxe[i].flCtrl & 0xF) == entry) {
                return data.azybbxe[i].ulFirmCode;
            }
        }
        return 0;
    }

    // Declared before guard_ because members are destroyed in reverse order: the binding is taken
    // down while the simulator it refers to still exists.
    zyrt::sim::Simulator sim_;
    zyrt::ScopedBinding guard_;
    std::filesystem::path dir_;
};

// A count of 0 sets no limit. Starting from kNewer, "USB" yields just 2345678, the last box there,
// while "" goes on to 3456789 on the next port. A count of 2 without a port stops before that box.
TEST_F(RemoteExtensionTest, RequestNamesTheBoxes) {
    struct Case {
        const char* port;
        const ZYBSERIAL* first;
        std::uint32_t count;
        std::vector<std::uint32_t> serials;
    } cases[] = {
        {"USB", nullptr, 0, {1234567, 2345678}},
        {"USB", &kNewer, 0, {2345678}},
        {"USB", &kOlder, 1, {1234567}},
        {nullptr, nullptr, 0, {1234567, 2345678, 3456789}},  // every port
        {"", &kNewer, 0, {2345678, 3456789}},                // from the box on, every port
        {nullptr, nullptr, 2, {1234567, 2345678}},
    };
    for (const Case& c : cases) {
        std::uint32_t boxes = 0;
        const std::string text = FetchContext(ContextRequest(c.port, c.first, c.count, 0), &boxes);
        EXPECT_EQ(SerialsOf(text), c.serials) << (c.port ? c.port : "(null)");
        EXPECT_EQ(boxes, c.serials.size());
        // A memory text has no header: records start with their comment line.
        EXPECT_THAT(text, StartsWith("; "));
    }
}

// A buffer one byte short must stay untouched, not receive a truncated context, and the return
// value is still the full size so the caller can retry.
TEST_F(RemoteExtensionTest, SmallDestinationGetsNothingButTheSizeNeeded) {
    ZYXCONTEXTREQUEST request = ContextRequest("USB", &kOlder, 1, 0);
    ZYXTRANSFERRESULT result = Result();
    const std::uint32_t needed = ZyxGetRemoteContext2(&request, &result);
    ASSERT_GT(needed, 10u);
    std::vector<char> buffer(needed, '#');
    request.pvDest = buffer.data();
    request.cbDest = needed - 1;
    EXPECT_EQ(ZyxGetRemoteContext2(&request, &result), needed);
    EXPECT_EQ(std::string(buffer.data(), needed), std::string(needed, '#'));
    // Exactly the size: the bytes, and no zero byte after them (there is no room).
    request.cbDest = needed;
    EXPECT_EQ(ZyxGetRemoteContext2(&request, &result), needed);
    EXPECT_THAT(std::string(buffer.data(), needed), StartsWith("; "));
}

// The flags shape only the output. Both forms are read back through SerialsOf to show that framing
// or dropping comments loses no record.
TEST_F(RemoteExtensionTest, BinaryFramingAndNoComments) {
    const std::string framed =
        FetchContext(ContextRequest("USB", nullptr, 0, zys::RemoteFile::kModeBinary));
    ASSERT_FALSE(framed.empty());
    EXPECT_GE(static_cast<unsigned char>(framed[0]), 0x80u) << "framed records";
    EXPECT_EQ(SerialsOf(framed), (std::vector<std::uint32_t>{1234567, 2345678}));
    const std::string bare =
        FetchContext(ContextRequest("USB", &kOlder, 1, zys::RemoteFile::kModeNoComment));
    EXPECT_EQ(bare.find(';'), std::string::npos);
    EXPECT_EQ(SerialsOf(bare), (std::vector<std::uint32_t>{1234567}));
}

TEST_F(RemoteExtensionTest, FileModeWritesTheContextFile) {
    const std::string file = (dir_ / "ext.rtc").string();
    ZYXCONTEXTREQUEST request = ContextRequest("USB", nullptr, 0, zys::RemoteFile::kModeFile);
    // In file mode pvDest carries the file name instead of a buffer, and cbDest stays 0 because
    // there is no memory to fill.
    request.pvDest = const_cast<char*>(file.c_str());
    ZYXTRANSFERRESULT result = Result();
    const std::uint32_t size = ZyxGetRemoteContext2(&request, &result);
    ASSERT_NE(size, 0u) << ZyxGetLastError();
    EXPECT_EQ(std::filesystem::file_size(file), size);
    EXPECT_EQ(result.cBox, 2u);

    char name[260] = {};
    // Copying at most 259 characters into the zeroed array keeps the last byte as terminator.
    std::strncpy(name, file.c_str(), sizeof name - 1);
    EXPECT_EQ(ZyxGetRemoteContext("LPT1", 3456789, 1, 1, 0, name), 1u);
    zys::RemoteContext reader;
    reader.Open(zys::RemoteFile::kModeFile, zys::Text(), file.c_str(), nullptr);
    reader.Read(zys::RemoteFile::kKindContext);
    EXPECT_EQ(reader.GetRecordCount(), 3) << "the plain form appended the third box";
}

TEST_F(RemoteExtensionTest, UpdateFromMemoryTextAndFromBinaryFraming) {
    // The counters must equal those the boxes hold at this moment, 5 and 300, or the update would
    // be refused as in the second half of this test.
    const std::vector<std::vector<std::uint8_t>> sections = {NewEntrySection(kOlder, 5, 7, 77),
                                                             NewEntrySection(kNewer, 300, 7, 78)};
    zys::Text text;
    zys::WriteUpdateSections(sections, 0, nullptr, &text);
    ZYXUPDATEREQUEST request{};
    request.cbSize = sizeof request;
    request.pszPortSpec = "USB";
    request.pvSrc = text.data();
    request.cbSrc = static_cast<std::uint32_t>(text.size());
    ZYXTRANSFERRESULT result = Result();
    // Programming reports its progress on standard output. The check before the capture ends is an
    // EXPECT, so a failure there does not leave the output redirected.
    testing::internal::CaptureStdout();
    // Success is judged by the low byte alone, hence the mask.
    EXPECT_EQ(ZyxSetRemoteUpdate2(&request, &result) & 0xFF, 1u) << ZyxGetLastError();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.cBox, 2u);
    EXPECT_EQ(result.cbTransferSize, text.size());
    EXPECT_EQ(FirmCodeOf(kOlder, 7), 77u);
    EXPECT_EQ(FirmCodeOf(kNewer, 7), 78u);
    // The text counts entries from 1, so entry 7 of the section appears as "Entry 8".
    EXPECT_THAT(out, HasSubstr("Entry 8 (contents 77:9) new programmed."));
    EXPECT_THAT(out, Not(HasSubstr("verify error")));

    // The same sections again, framed in binary: the counters moved on, so the named box's
    // section now asks for another counter (2205).
    zys::Text framed;
    zys::WriteUpdateSections(sections, zys::RemoteFile::kModeBinary, nullptr, &framed);
    request.pvSrc = framed.data();
    request.cbSrc = static_cast<std::uint32_t>(framed.size());
    request.pzybsrFirst = &kOlder;
    request.cBox = 1;
    EXPECT_EQ(ZyxSetRemoteUpdate2(&request, &result) & 0xFF, 0u);
    EXPECT_EQ(ZyxGetLastError(), 2205u);
}

TEST_F(RemoteExtensionTest, RefusalsSetTheExtensionsLastError) {
    ZYXTRANSFERRESULT result = Result();
    struct Case {
        const char* what;
        ZYXCONTEXTREQUEST request;
        std::uint32_t error;
    } cases[] = {
        {"unknown flag", ContextRequest("USB", nullptr, 0, 0x1000), 4},
        {"file mode without a name", ContextRequest("USB", nullptr, 0, 0x10), 4},
        {"box not on the port", ContextRequest("LPT1", &kOlder, 1, 0), 6},
        {"unknown port", ContextRequest("COM7", nullptr, 0, 0), 1200},
    };
    for (Case& c : cases) {
        ZyxSetLastError(0);
        EXPECT_EQ(ZyxGetRemoteContext2(&c.request, &result), 0u) << c.what;
        EXPECT_EQ(ZyxGetLastError(), c.error) << c.what;
    }
    ZYXCONTEXTREQUEST other = ContextRequest("USB", nullptr, 0, 0);
    other.pszSubSystem = "MAVUSRV";
    EXPECT_EQ(ZyxGetRemoteContext2(&other, &result), 0u);
    EXPECT_EQ(ZyxGetLastError(), 9u);
    ZYXCONTEXTREQUEST small = ContextRequest("USB", nullptr, 0, 0);
    small.cbSize = 16;
    EXPECT_EQ(ZyxGetRemoteContext2(&small, &result), 0u);
    EXPECT_EQ(ZyxGetRemoteContext2(nullptr, &result), 0u);
    EXPECT_EQ(ZyxGetLastError(), 4u);

    ZybSetLastError(0);
    ZYXUPDATEREQUEST update{};
    update.cbSize = sizeof update;
    EXPECT_EQ(ZyxSetRemoteUpdate2(&update, &result) & 0xFF, 0u) << "no source";
    EXPECT_EQ(ZyxGetLastError(), 4u);
    const std::string garbage = "not an update";
    update.pvSrc = garbage.data();
    update.cbSrc = static_cast<std::uint32_t>(garbage.size());
    EXPECT_EQ(ZyxSetRemoteUpdate2(&update, &result) & 0xFF, 0u);
    EXPECT_EQ(ZyxGetLastError(), 1031u) << "a corrupt text";
    EXPECT_EQ(ZyxSetRemoteUpdate(nullptr, 1), 0u);
    EXPECT_EQ(ZyxGetLastError(), 4u);
    char no_file[260] = "";
    EXPECT_EQ(ZyxGetRemoteContext(nullptr, 0, 0, 0, 0, no_file), 0u);
    EXPECT_EQ(ZyxGetLastError(), 4u);
    EXPECT_EQ(ZyxSetRemoteUpdate((dir_ / "missing.rtu").string().c_str(), 0), 0u);
    EXPECT_EQ(ZyxGetLastError(), 1001u) << "engine code of a missing file";
    EXPECT_EQ(ZybGetLastError(), 0u) << "the box runtime's last error is untouched";
}

// A simulator given the engine's extension serves it on its own boxes, not on those of the
// binding the process has installed; one made without an extension supports none of its
// operations.
TEST_F(RemoteExtensionTest, ASimulatorServesTheExtensionOnItsOwnBoxes) {
    zyrt::sim::SimState one_box = zyrt::sim::DefaultState();
    one_box.ports.resize(1);
    one_box.ports[0].boxes.resize(1);
    zyrt::sim::Simulator own(one_box, zys::EngineExtension());
    ZYXCONTEXTREQUEST request = ContextRequest(nullptr, nullptr, 0, 0);
    ZYXTRANSFERRESULT result = Result();
    std::vector<char> buffer(1 << 16);
    request.pvDest = buffer.data();
    request.cbDest = static_cast<std::uint32_t>(buffer.size());
    const std::uint32_t size = own.ZyxGetRemoteContext2(&request, &result);
    ASSERT_NE(size, 0u) << "extension error " << own.ZyxGetLastError();
    EXPECT_EQ(SerialsOf(std::string(buffer.data(), size)), std::vector<std::uint32_t>{1234567});
    EXPECT_EQ(SerialsOf(FetchContext(ContextRequest(nullptr, nullptr, 0, 0))),
              (std::vector<std::uint32_t>{1234567, 2345678, 3456789}))
        << "the installed binding still serves its own boxes";

    zyrt::sim::Simulator bare(zyrt::sim::DefaultState());
    char file[260] = "context.rtc";
    ZYXUPDATEREQUEST update{};
    update.cbSize = sizeof update;
    const std::uint32_t results[] = {
        bare.ZyxGetRemoteContext("USB", 0, 0, 0, 0, file),
        bare.ZyxSetRemoteUpdate(file, 1),
        bare.ZyxGetRemoteContext2(&request, &result),
        bare.ZyxSetRemoteUpdate2(&update, &result),
    };
    for (std::uint32_t r : results) {
        EXPECT_EQ(r, 0u);
    }
    EXPECT_EQ(bare.ZyxGetLastError(), 9u);
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
