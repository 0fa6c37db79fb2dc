// Ports and subsystems against the scripted runtime: the exact arguments of every runtime
// call, the listing rules and the texts made from the runtime's answers.
#include <gtest/gtest.h>

#include <string>

#include "engine/exception.h"
#include "engine/port.h"
#include "engine/subsystem.h"
#include "engine_test_util.h"
#include "runtime/fake_runtime.h"

namespace {

using enginetest::ListBytes;
using zyrt::FakeResponse;

// Drives ports and subsystems through listing, naming, box reading and error translation, with
// runtime answers scripted beforehand and the recorded calls inspected afterwards. A port is first
// identified by SetName or SetNumber; it then asks the runtime on demand and holds its list, name
// and connector text until it is identified again. In the option word of port and box calls, bit
// 0x08 says that the port is given by number, while 0x10 and 0x20 choose what is asked. Scripted
// answers are used up in order, so they must be scripted in the order in which the code asks.
class PortTest : public ::testing::Test {
  protected:
    // Members are destroyed in reverse order, so declaring the fake first keeps it in place until
    // the port is gone.
    zyrt::ScopedFakeRuntime fake;
    zys::Port port{0};
};

// Every first field is different, so a search for one of these serials has exactly one correct
// index. The second field repeats after seven entries.
std::vector<ZYBSERIAL> Serials(uint32_t count) {
    std::vector<ZYBSERIAL> serials;
    for (uint32_t i = 0; i < count; ++i) {
        serials.push_back(ZYBSERIAL{1000 + i, static_cast<uint16_t>(i % 7), 0});
    }
    return serials;
}

TEST_F(PortTest, ListsByNameIntoTheScratchBuffer) {
    const zyrt::Bytes list = ListBytes({{1234567, 10, 0}, {55, 3, 9}});
    fake.Script("ZybListPort2", FakeResponse{}.Result(list.size()).Write(3, list));
    port.SetName("USB");
    ASSERT_EQ(port.GetBoxCount(), 2u);

    const auto calls = fake.Calls("ZybListPort2");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Value(0), 1u);
    EXPECT_EQ(calls[0].Value(1), 0x100u);
    EXPECT_EQ(calls[0].Text(2), "USB");
    // The scratch buffer holds 80 boxes: 8 bytes of head plus 80 records of 8 bytes make 648.
    // Without an attached subsystem the call goes out on handle 1.
    EXPECT_EQ(calls[0].Bytes(3).size(), 648u);
    EXPECT_EQ(calls[0].Value(4), 648u);

    EXPECT_EQ(port.FindBox({55, 3, 0}), 1);  // usReserved is not compared
    EXPECT_EQ(port.FindBox({1234567, 10, 0}), 0);
    // A serial matches only if both of its first two fields agree; the number alone is not enough.
    EXPECT_EQ(port.FindBox({1234567, 11, 0}), -1);
    ASSERT_NE(port.GetBoxSerial(1), nullptr);
    EXPECT_EQ(port.GetBoxSerial(1)->usReserved, 9);
    EXPECT_EQ(port.GetBoxSerial(2), nullptr);
    EXPECT_EQ(fake.CallCount("ZybListPort2"), 1u);  // the list is held
}

TEST_F(PortTest, ListsByNumberOnTheSubsystemsHandle) {
    zys::SubSystem subsystem(7);
    port.AttachSubSystem(&subsystem);
    fake.Script("ZybListPort2", FakeResponse{}.Result(16).Write(3, ListBytes({{9, 1, 0}})));
    port.SetNumber(0x12345);
    port.ListBoxes(false);
    const auto calls = fake.Calls("ZybListPort2");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Value(0), 7u);
    EXPECT_EQ(calls[0].Value(1), 0x108u);
    // Only the low 16 bits of the port number reach the runtime, so 0x12345 is sent as 0x2345.
    EXPECT_EQ(calls[0].Value(2), 0x2345u);
    EXPECT_EQ(port.GetBoxCount(), 1u);
    // The fixture's port outlives this local subsystem, so it is detached before the subsystem
    // goes. Detaching also drops the port's identity.
    port.AttachSubSystem(nullptr);
    EXPECT_FALSE(port.IsIdentified());
    // Scripted last because the subsystem's destructor releases handle 7 at the end of this scope
    // and needs an answer that reports success.
    fake.Script("ZybRelease2", FakeResponse{}.Result(1));
}

TEST_F(PortTest, LongListIsFetchedAgainWithTheSizeTheRuntimeNeeds) {
    const std::vector<ZYBSERIAL> serials = Serials(100);
    const zyrt::Bytes list = ListBytes(serials);
    ASSERT_EQ(list.size(), 808u);
    // A result above the 648 bytes offered means that the list did not fit and tells the size
    // needed. This first answer writes nothing; the list comes only with the second one, into a
    // buffer of 8 + 100 * 8 = 808 bytes.
    fake.Script("ZybListPort2", FakeResponse{}.Result(808));
    fake.Script("ZybListPort2", FakeResponse{}.Result(808).Write(3, list));
    port.SetName("USB");
    port.ListBoxes(false);

    const auto calls = fake.Calls("ZybListPort2");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Value(4), 648u);
    EXPECT_EQ(calls[1].Value(1), 0x100u);
    EXPECT_EQ(calls[1].Text(2), "USB");
    EXPECT_EQ(calls[1].Bytes(3).size(), 808u);
    EXPECT_EQ(calls[1].Value(4), 808u);
    ASSERT_EQ(port.GetBoxCount(), 100u);
    for (uint32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(port.FindBox(serials[i]), static_cast<int32_t>(i));
    }
}

TEST_F(PortTest, ListHeadClaimingMoreBoxesThanReportedBytesIsCut) {
    zyrt::Bytes list = ListBytes(Serials(2));
    // The count is limited by the bytes reported: (24 - 8) / 8 gives 2 boxes, whatever the head
    // says.
    list[4] = 50;  // cBox says 50, the runtime reported 24 bytes
    fake.Script("ZybListPort2", FakeResponse{}.Result(list.size()).Write(3, list));
    port.SetName("USB");
    EXPECT_EQ(port.GetBoxCount(), 2u);
    EXPECT_EQ(port.GetBoxSerial(2), nullptr);
}

TEST_F(PortTest, EmptyPortIsNoFailure) {
    // A zero result alone is ambiguous; the last error decides. Error 0 means that there are no
    // boxes, and this empty list is held like any other, so FindBox does not ask again.
    fake.Script("ZybListPort2", FakeResponse{}.Result(0).Error(0));
    port.SetName("USB");
    EXPECT_EQ(port.GetBoxCount(), 0u);
    EXPECT_NE(port.GetFlags() & zys::Port::kListHeld, 0u);
    EXPECT_EQ(port.FindBox({1, 1, 0}), -1);
    EXPECT_EQ(fake.CallCount("ZybListPort2"), 1u);
}

TEST_F(PortTest, RefusedListingRaisesWithThePortsLocation) {
    fake.Script("ZybListPort2", FakeResponse{}.Result(0).Error(3));
    port.SetName("USB");
    try {
        port.ListBoxes(false);
        FAIL() << "no exception";
    } catch (const zys::Exception& e) {
        EXPECT_EQ(e.GetCode(), 1200);
        EXPECT_EQ(e.GetRuntimeError(), 3u);
        EXPECT_EQ(e.GetLocation(), "port USB");
        EXPECT_STREQ(e.what(), "mavuKJni64, port USB: fatal error MV1200 - port not found.");
    }
    // A failed listing is not held, so the port does not pass for an empty one afterwards.
    EXPECT_EQ(port.GetFlags() & zys::Port::kListHeld, 0u);
}

TEST_F(PortTest, EachSetNameFetchesAFreshList) {
    fake.SetDefault("ZybListPort2", FakeResponse{}.Result(16).Write(3, ListBytes({{9, 1, 0}})));
    port.SetName("USB");
    port.ListBoxes(false);
    // Setting the same name again still discards the held list. Of the three fetches, one is the
    // first listing, one follows this call, and one is forced by passing true.
    port.SetName("USB");
    port.ListBoxes(false);
    port.ListBoxes(true);
    EXPECT_EQ(fake.CallCount("ZybListPort2"), 3u);
}

TEST_F(PortTest, NameOfANumberedPortIsQueriedOnce) {
    ZYBPORTNAME record{};
    std::memcpy(record.szPort, "LPT1", 4);
    fake.Script("ZybQueryPort2", FakeResponse{}.Result(48).WriteRecord(3, record));
    port.SetNumber(2);
    EXPECT_EQ(port.GetName(), "LPT1");
    EXPECT_EQ(port.GetName(), "LPT1");
    const auto calls = fake.Calls("ZybQueryPort2");
    ASSERT_EQ(calls.size(), 1u);
    // The option is made of 0x100, 0x10 for the name record and 0x08 for a port given by number.
    EXPECT_EQ(calls[0].Value(1), 0x118u);
    EXPECT_EQ(calls[0].Value(2), 2u);
    EXPECT_EQ(calls[0].Value(4), 48u);
    EXPECT_EQ(port.GetNumber(), 2u);  // known: no query
}

TEST_F(PortTest, UnnamablePortIsNoneAndNotAskedAgain) {
    struct Case {
        uint64_t result;
        const char* text;
    };
    // Three ways to get no usable name: the runtime refuses, it reports more than the 48 bytes of
    // the record, or it returns an empty name. All end as "(none)", which is held like a real
    // name.
    const Case cases[] = {{0, "LPT1"}, {49, "LPT1"}, {48, ""}};
    for (const Case& c : cases) {
        // Reset clears the recorded calls, so the count of 1 below applies to this case alone, and
        // SetNumber makes the port forget the previous case's answer.
        fake.Reset();
        ZYBPORTNAME record{};
        std::memcpy(record.szPort, c.text, std::strlen(c.text));
        fake.Script("ZybQueryPort2", FakeResponse{}.Result(c.result).WriteRecord(3, record));
        port.SetNumber(4);
        EXPECT_EQ(port.GetName(), "(none)");
        EXPECT_EQ(port.GetName(), "(none)");
        EXPECT_EQ(fake.CallCount("ZybQueryPort2"), 1u);
    }
}

TEST_F(PortTest, LongPortNameIsCutAt32Characters) {
    // No byte of the record is zero, so only the length limit of the name field can end the text.
    zyrt::Bytes record(48, 'x');
    fake.Script("ZybQueryPort2", FakeResponse{}.Result(48).Write(3, record));
    port.SetNumber(4);
    EXPECT_EQ(port.GetName(), std::string(32, 'x'));
}

TEST_F(PortTest, NumberOfANamedPortIsQueriedUntilKnown) {
    port.SetName("USB");
    // Unlike a missing name, a missing number is not remembered: the caller gets 0xFFFFFFFF and
    // the next call asks again. Once the 5 has arrived, the third call needs no query.
    fake.Script("ZybQueryPort2", FakeResponse{}.Result(0).Error(3));
    EXPECT_EQ(port.GetNumber(), 0xFFFFFFFFu);
    ZYBPORTNAME record{};
    record.lPort = 5;
    fake.Script("ZybQueryPort2", FakeResponse{}.Result(16).Write(3, zyrt::BytesOf(record)));
    EXPECT_EQ(port.GetNumber(), 5u);
    EXPECT_EQ(port.GetNumber(), 5u);
    const auto calls = fake.Calls("ZybQueryPort2");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].Value(1), 0x110u);
    EXPECT_EQ(calls[1].Text(2), "USB");
    EXPECT_EQ(calls[1].Bytes(3).size(), 16u);
    EXPECT_EQ(calls[1].Value(4), 16u);
    EXPECT_EQ(port.GetName(), "USB");
}

TEST_F(PortTest, ConnectorTextItemsFillTheSlotsInOrder) {
    struct Case {
        const char* buffer;
        const char* expected;
    };
    // Each of the four slots takes five characters: a sign, two for the number and two for the
    // name. Items go to slots by position, not by name, so C3 as the second item lands in slot 2
    // and slot 3 keeps its default "-  C3". An empty item leaves its slot at the default. Short
    // parts replace only what they cover: "A" over "C1" gives "A1", and "1" becomes "1 ". A fifth
    // item is dropped.
    const Case cases[] = {
        {"C1,05|C3,12", "+05C1+12C3-  C3-  C4"},
        {"C2,07", "+07C2-  C2-  C3-  C4"},
        {"", "-  C1-  C2-  C3-  C4"},
        {"|C2,07", "-  C1+07C2-  C3-  C4"},
        {"C1|C2,1", "+  C1+1 C2-  C3-  C4"},
        {"A", "+  A1-  C2-  C3-  C4"},
        {"a1,01|b2,02|c3,03|d4,04|e5,05", "+01a1+02b2+03c3+04d4"},
    };
    for (const Case& c : cases) {
        fake.Reset();
        // The terminating zero is written too (an empty write would write nothing).
        zyrt::Bytes bytes(c.buffer, c.buffer + std::strlen(c.buffer) + 1);
        fake.Script("ZybQueryPort2", FakeResponse{}.Result(40).Write(3, bytes));
        port.SetName("USB");
        EXPECT_EQ(port.GetConnectorText(), c.expected) << c.buffer;
        // The second call must return the text already made; the call count below stays at 1.
        EXPECT_EQ(port.GetConnectorText(), c.expected);
        const auto calls = fake.Calls("ZybQueryPort2");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Value(1), 0x120u);
        EXPECT_EQ(calls[0].Text(2), "USB");
        EXPECT_EQ(calls[0].Value(4), 40u);
    }
}

TEST_F(PortTest, ConnectorTextOfAFullBufferStaysInsideIt) {
    zyrt::Bytes bytes(40, 'Z');  // no terminating zero, no separator
    fake.Script("ZybQueryPort2", FakeResponse{}.Result(40).Write(3, bytes));
    port.SetNumber(3);
    // The whole buffer is one item without a number, so only its first two characters fit into
    // slot 1 and the other slots keep their defaults.
    EXPECT_EQ(port.GetConnectorText(), "+  ZZ-  C2-  C3-  C4");
    const auto calls = fake.Calls("ZybQueryPort2");
    EXPECT_EQ(calls[0].Value(1), 0x128u);
    EXPECT_EQ(calls[0].Value(2), 3u);
}

TEST_F(PortTest, RefusedConnectorQueryRaises) {
    fake.Script("ZybQueryPort2", FakeResponse{}.Result(0).Error(22));
    port.SetName("COM2");
    try {
        port.GetConnectorText();
        FAIL() << "no exception";
    } catch (const zys::Exception& e) {
        EXPECT_EQ(e.GetCode(), 1208);
        EXPECT_EQ(e.GetLocation(), "port COM2");
    }
    // The flag stays clear after a refusal, so no half-made text is taken for a finished one.
    EXPECT_EQ(port.GetFlags() & zys::Port::kConnectorMade, 0u);
}

TEST_F(PortTest, HardwareTexts) {
    struct Case {
        uint32_t address;
        uint8_t bus;
        uint8_t slot;
        const char* address_text;
        const char* bus_text;
    };
    // Addresses have at least four hexadecimal digits and grow when needed; address 0 gives no
    // text. An unlisted bus type such as 7 is shown by its number, and 255 means no bus text at
    // all, while 255 as a slot is printed like any other.
    const Case cases[] = {
        {0x378, 0, 0, "0x0378", "Local[0]"},
        {0x12ABCD, 5, 2, "0x12ABCD", "PCI[2]"},
        {0, 7, 0, "", "#7[0]"},
        {0x3BC, 255, 4, "0x03BC", ""},
        {1, 4, 255, "0x0001", "TurbC[255]"},
    };
    for (const Case& c : cases) {
        fake.Reset();
        ZYBPORT info{};
        info.ulAddress = c.address;
        info.bBusType = c.bus;
        info.bSlot = c.slot;
        fake.Script("ZybQueryPort2", FakeResponse{}.Result(16).WriteRecord(3, info));
        // A port that has already made its texts does not query again, so every case gets its own
        // port.
        zys::Port fresh(0);
        fresh.SetName("LPT1");
        fresh.QueryHardware();
        EXPECT_EQ(fresh.GetAddressText(), c.address_text);
        EXPECT_EQ(fresh.GetBusText(), c.bus_text);
        const auto calls = fake.Calls("ZybQueryPort2");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Value(1), 0x100u);
        EXPECT_EQ(calls[0].Value(4), 16u);
    }
}

TEST_F(PortTest, HardwareQueryIsRetriedUntilItSucceeds) {
    port.SetNumber(1);
    fake.Script("ZybQueryPort2", FakeResponse{}.Result(0).Error(3));
    // The refusal raises nothing here, unlike a refused connector query; the flag simply stays
    // clear. The next call then succeeds, and the one after it sends no query, which leaves two
    // calls in total.
    port.QueryHardware();
    EXPECT_EQ(port.GetFlags() & zys::Port::kHardwareMade, 0u);
    ZYBPORT info{};
    info.ulAddress = 0x278;
    info.bBusType = 1;
    info.bSlot = 3;
    fake.Script("ZybQueryPort2", FakeResponse{}.Result(16).WriteRecord(3, info));
    port.QueryHardware();
    port.QueryHardware();
    EXPECT_EQ(port.GetAddressText(), "0x0278");
    EXPECT_EQ(port.GetBusText(), "ISA[3]");
    const auto calls = fake.Calls("ZybQueryPort2");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].Value(1), 0x108u);
    EXPECT_EQ(calls[1].Value(2), 1u);
}

// Prepares a named port with one box. Box reads address the port by number even when it was set by
// name, so the number query needs a standing answer as well. The number 0x10003 is wider than 16
// bits to make the cut to 3 visible.
class BoxReadTest : public PortTest {
  protected:
    void SetUp() override {
        fake.Script("ZybListPort2", FakeResponse{}.Result(16).Write(3, ListBytes({serial})));
        port.SetName("USB");
        ZYBPORTNAME number{};
        number.lPort = 0x10003;
        fake.SetDefault("ZybQueryPort2", FakeResponse{}.Result(16).WriteRecord(3, number));
    }
    ZYBSERIAL serial{1234567, 10, 0};
};

TEST_F(BoxReadTest, ReadsNameTheBoxByNumberAndSerial) {
    ZYBBOXDATA data{};
    ZYBBOXCONFIG config{};
    ZYBEXTMEM page{};
    // The page record is input as well as output: the page index and the protected bit must be set
    // before the call, because the runtime receives them inside the buffer.
    page.fsCtrl = 1;
    page.iPage = 3;
    fake.SetDefault("ZybListBox2", FakeResponse{}.Result(1));
    EXPECT_TRUE(port.ReadBoxData(0, data));
    EXPECT_TRUE(port.ReadBoxConfig(0, config));
    EXPECT_TRUE(port.ReadExtMem(0, page));
    const auto calls = fake.Calls("ZybListBox2");
    ASSERT_EQ(calls.size(), 3u);
    // One runtime function serves all three reads; 0x10 selects the configuration and 0x20 a
    // memory page, and the size passed is that of the record concerned.
    const uint64_t options[] = {0x108, 0x118, 0x128};
    const size_t sizes[] = {208, 20, 44};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].Value(0), 1u);
        EXPECT_EQ(calls[i].Value(1), options[i]);
        EXPECT_EQ(calls[i].Value(2), 3u);  // low 16 bits of the port number
        EXPECT_EQ(calls[i].Bytes(3), zyrt::BytesOf(serial));
        EXPECT_EQ(calls[i].Bytes(4).size(), sizes[i]);
        EXPECT_EQ(calls[i].Value(5), sizes[i]);
    }
    EXPECT_EQ(calls[2].Record<ZYBEXTMEM>(4).iPage, 3);
    EXPECT_EQ(calls[2].Record<ZYBEXTMEM>(4).fsCtrl, 1);
}

TEST_F(BoxReadTest, ConfigurationOfARuntimeWithoutTheQuery) {
    fake.Script("ZybListBox2", FakeResponse{}.Result(0).Error(11));
    ZYBBOXCONFIG config{};
    // A leftover value shows that the record is really replaced: error 11 yields success with
    // version 1 and zeros elsewhere. Other errors, such as 8 below, make the read fail.
    config.ulConfig = 77;
    ASSERT_TRUE(port.ReadBoxConfig(0, config));
    EXPECT_EQ(zyrt::BytesOf(config), zyrt::BytesOf(enginetest::Config(1, 0)));

    fake.Script("ZybListBox2", FakeResponse{}.Result(0).Error(8));
    EXPECT_FALSE(port.ReadBoxConfig(0, config));
}

TEST_F(BoxReadTest, IndexPastTheListReadsNothing) {
    ZYBBOXDATA data{};
    // The list holds one box, so index 1 is rejected before the runtime is asked.
    EXPECT_FALSE(port.ReadBoxData(1, data));
    EXPECT_EQ(fake.CallCount("ZybListBox2"), 0u);
}

TEST(ErrorMapping, PortTableInItsOrder) {
    struct Case {
        uint32_t error;
        int64_t code;
        const char* argument1;
        uint32_t runtime_error;
    };
    // Errors with a message of their own keep the caller's first argument. The general codes 1201
    // and 1202 put the error number there instead, since the message would not show it otherwise.
    // Values such as 1005 and 2205 already are message codes: they pass through unchanged and
    // leave the runtime error at 0.
    const Case cases[] = {
        {3, 1200, "given", 3},   {32, 1210, "given", 32},  {8, 1212, "given", 8},
        {22, 1208, "given", 22}, {24, 1230, "given", 24},  {35, 1236, "given", 35},
        {23, 1231, "given", 23}, {16, 1201, "16", 16},     {21, 1201, "21", 21},
        {31, 1201, "31", 31},    {40, 1202, "40", 40},     {0, 1202, "0", 0},
        {999, 1202, "999", 999}, {1005, 1005, "given", 0}, {2205, 2205, "given", 0},
    };
    for (const Case& c : cases) {
        zys::Exception e;
        zys::MapPortError(e, c.error, "given", "two", "three");
        EXPECT_EQ(e.GetCode(), c.code) << c.error;
        EXPECT_EQ(e.GetArgument(1), c.argument1) << c.error;
        EXPECT_EQ(e.GetArgument(2), "two");
        EXPECT_EQ(e.GetArgument(3), "three");
        EXPECT_EQ(e.GetRuntimeError(), c.runtime_error);
    }
}

TEST(ErrorMapping, UnidentifiedPortAddsNoLocation) {
    zyrt::ScopedFakeRuntime fake;
    zys::Port port(0);
    zys::Exception e;
    port.FillException(e, 22, "x", "", "");
    EXPECT_EQ(e.GetCode(), 1208);
    EXPECT_EQ(e.GetLocation(), "");
    // Without a name or number there is nothing to look up, so filling the exception must not
    // cause a query.
    EXPECT_EQ(fake.Calls().size(), 0u);
}

TEST(ErrorMapping, CopiesKeepTheRuntimeError) {
    zys::Exception e(1202, "7", "", "", 7);
    e.SetLocationText("port USB");
    const zys::Exception copy(e);
    zys::Exception assigned;
    assigned = e;
    // The cast gives both pointers the same type; without it the element type of the braced list
    // could not be deduced.
    for (const zys::Exception* x : {&copy, static_cast<const zys::Exception*>(&assigned)}) {
        EXPECT_EQ(x->GetRuntimeError(), 7u);
        EXPECT_EQ(x->GetCode(), 1202);
        EXPECT_STREQ(x->what(), e.what());
    }
    const zys::Exception empty;
    EXPECT_EQ(empty.GetCode(), 0);
    EXPECT_EQ(empty.GetRuntimeError(), 0u);
}

TEST(SubSystemTest, SubsystemErrorsByTheirTable) {
    struct Case {
        int64_t error;
        uint32_t last_error;
        int64_t code;
        const char* argument1;
        uint32_t runtime_error;
    };
    // An error of -1 means that the runtime's last error is to be used, so -1 with 105 becomes
    // 1306. This table differs from the one for ports: error 8 has no entry here and falls to
    // 1202, where the port table gives 1212. A message code such as 2000 is kept, with the last
    // error 44 recorded beside it.
    const Case cases[] = {
        {-1, 105, 1306, "srv", 105}, {17, 0, 1213, "srv", 17},   {99, 0, 1308, "srv", 99},
        {102, 0, 1307, "srv", 102},  {103, 0, 1310, "srv", 103}, {-1, 8, 1202, "8", 8},
        {2000, 44, 2000, "srv", 44},
    };
    zyrt::ScopedFakeRuntime fake;
    zys::SubSystem subsystem(1);
    for (const Case& c : cases) {
        fake.SetLastErrorValue(c.last_error);
        try {
            zys::ThrowRuntimeError(subsystem, c.error, "srv");
            FAIL() << "no exception";
        } catch (const zys::Exception& e) {
            EXPECT_EQ(e.GetCode(), c.code) << c.error;
            EXPECT_EQ(e.GetArgument(1), c.argument1);
            EXPECT_EQ(e.GetRuntimeError(), c.runtime_error);
        }
    }
    fake.SetLastErrorValue(105);
    try {
        zys::ThrowRuntimeError(subsystem, -1, "alpha");
    } catch (const zys::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("network server not found: alpha"), std::string::npos)
            << e.what();
    }
}

// Handle 1 stands for the local subsystem, which is opened, refreshed and closed without a single
// runtime call. The second block destroys one that is still open, so the destructor's own closing
// is covered too.
TEST(SubSystemTest, LocalSubsystemNeedsNoRuntime) {
    zyrt::ScopedFakeRuntime fake;
    {
        zys::SubSystem local(1);
        EXPECT_TRUE(local.IsOpen());
        local.Refresh();
        EXPECT_EQ(local.GetServerName(), "");
        EXPECT_EQ(local.GetDescription(), "");
        local.Close();
        EXPECT_FALSE(local.IsOpen());
        EXPECT_NE(local.CreateBox(), nullptr);
        EXPECT_EQ(local.GetModuleName(), "test_engine");
    }
    { zys::SubSystem local(1); }
    EXPECT_EQ(fake.Calls().size(), 0u);
}

TEST(SubSystemTest, RefreshReadsServerNameAndDescription) {
    zyrt::ScopedFakeRuntime fake;
    zyrt::Bytes system(288, 0);
    // A non-zero first byte lets the check further down tell a cleared byte from one that was zero
    // anyway.
    system[0] = 0x55;
    std::memcpy(system.data() + 32, "server-a", 8);
    // The record holds a pointer at offset 8 to the name at offset 32. The buffer's address is
    // known only during the call, so the fake has to fill the pointer in then.
    fake.Script("ZybQuerySystem2", FakeResponse{}.Result(40).Write(2, system).Pointer(2, 8, 32));
    // Refresh asks for the description twice: first for its size with option 0x20, then for the
    // text with 0x120 and a buffer of that size. The text ends at its zero byte, here after 300 of
    // the 400 bytes.
    fake.Script("ZybQuerySystem2", FakeResponse{}.Result(400));
    zyrt::Bytes description(400, 'd');
    description[300] = 0;
    fake.Script("ZybQuerySystem2", FakeResponse{}.Result(400).Write(2, description));
    fake.SetDefault("ZybRelease2", FakeResponse{}.Result(1));
    zys::SubSystem subsystem(9);
    subsystem.Refresh();
    EXPECT_EQ(subsystem.GetServerName(), "server-a");
    EXPECT_EQ(subsystem.GetDescription(), std::string(300, 'd'));
    const auto calls = fake.Calls("ZybQuerySystem2");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].Value(0), 9u);
    EXPECT_EQ(calls[0].Value(1), 0x100u);
    EXPECT_EQ(calls[0].Value(3), 288u);
    EXPECT_EQ(calls[1].Value(1), 0x20u);
    EXPECT_EQ(calls[1].Bytes(2)[0], 0);  // the first byte is cleared before the query
    EXPECT_EQ(calls[2].Value(1), 0x120u);
    EXPECT_EQ(calls[2].Value(3), 400u);

    subsystem.Close();
    EXPECT_FALSE(subsystem.IsOpen());
    EXPECT_EQ(subsystem.GetServerName(), "");
    const auto releases = fake.Calls("ZybRelease2");
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].Value(0), 9u);
}

TEST(SubSystemTest, MissingDescriptionAndFailures) {
    zyrt::ScopedFakeRuntime fake;
    fake.SetDefault("ZybRelease2", FakeResponse{}.Result(1));
    zys::SubSystem subsystem(9);
    // These three errors mean that the subsystem has no description, which Refresh accepts as an
    // empty text. Error 99 in the same place is a real failure and raises.
    for (uint32_t none : {0u, 4u, 11u}) {
        fake.Script("ZybQuerySystem2", FakeResponse{}.Result(32));
        fake.Script("ZybQuerySystem2", FakeResponse{}.Result(0).Error(none));
        EXPECT_NO_THROW(subsystem.Refresh());
        EXPECT_EQ(subsystem.GetDescription(), "");
    }
    fake.Script("ZybQuerySystem2", FakeResponse{}.Result(32));
    fake.Script("ZybQuerySystem2", FakeResponse{}.Result(0).Error(99));
    EXPECT_THROW(subsystem.Refresh(), zys::Exception);
    // One answer is enough here, because a refused first query ends Refresh before it asks for the
    // description.
    fake.Script("ZybQuerySystem2", FakeResponse{}.Result(0).Error(17));
    try {
        subsystem.Refresh();
        FAIL() << "no exception";
    } catch (const zys::Exception& e) {
        EXPECT_EQ(e.GetCode(), 1213);
    }
    // A server-name pointer outside the buffer is not followed.
    zyrt::Bytes system(288, 0);
    const uint64_t outside = 0x10;
    std::memcpy(system.data() + 8, &outside, sizeof(outside));
    fake.Script("ZybQuerySystem2", FakeResponse{}.Result(32).Write(2, system));
    fake.Script("ZybQuerySystem2", FakeResponse{}.Result(0).Error(0));
    subsystem.Refresh();
    EXPECT_EQ(subsystem.GetServerName(), "");
}

TEST(SubSystemTest, RefusedReleaseRaisesAndTheDestructorSwallowsIt) {
    zyrt::ScopedFakeRuntime fake;
    // A standing answer is needed because the release is tried twice: once by Close, which raises
    // and leaves the subsystem open, and again by the destructor, which must not let the exception
    // out.
    fake.SetDefault("ZybRelease2", FakeResponse{}.Result(0).Error(102));
    {
        zys::SubSystem subsystem(4);
        try {
            subsystem.Close();
            FAIL() << "no exception";
        } catch (const zys::Exception& e) {
            EXPECT_EQ(e.GetCode(), 1307);
        }
        EXPECT_TRUE(subsystem.IsOpen());
    }
    EXPECT_EQ(fake.CallCount("ZybRelease2"), 2u);
}

}  // namespace
