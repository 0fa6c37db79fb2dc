// The simulator's operations through the runtime interface, on the default box set.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "runtime/sim/box_model.h"
#include "sim_test_util.h"

namespace zyrt::sim::test {
namespace {

const ZYBSERIAL kOlder{1234567, 4, 0};
const ZYBSERIAL kNewer{2345678, 8, 0};
const ZYBSERIAL kOldest{3456789, 1, 0};
const uint32_t kToday = DayFromCivil(2026, 12, 22);

class SimOperations : public testing::Test {
  protected:
    SimOperations() : sim_(DefaultState()) { sim_->SetToday(kToday); }
    InstalledSimulator sim_;
};

std::vector<ZYBSERIAL> Serials(const std::vector<uint8_t>& block) {
    uint16_t count;
    std::memcpy(&count, block.data() + 4, 2);
    std::vector<ZYBSERIAL> serials(count);
    if (count != 0)
        std::memcpy(serials.data(), block.data() + 8, count * sizeof(ZYBSERIAL));
    return serials;
}

TEST_F(SimOperations, ListPortByNameOrNumberWithTheSizeRules) {
    std::vector<uint8_t> block(88);
    ASSERT_EQ(ZybListPort2(1, 0x100, "usb", block.data(), 88), 24u) << "names match without case";
    auto serials = Serials(block);
    ASSERT_EQ(serials.size(), 2u);
    EXPECT_EQ(serials[0].ulSerial, kOlder.ulSerial);
    EXPECT_EQ(serials[1].usMask, kNewer.usMask);

    ASSERT_EQ(ZybListPort2(1, 0x108, ZybPortNumberArg(2), block.data(), 88), 16u);
    EXPECT_EQ(Serials(block)[0].ulSerial, kOldest.ulSerial);

    // Too small a buffer: the size needed, and only whole records counted in cBox.
    std::vector<uint8_t> small(12, 0xEE);
    EXPECT_EQ(ZybListPort2(1, 0x100, "USB", small.data(), 12), 24u);
    EXPECT_TRUE(Serials(small).empty());
    EXPECT_EQ(small[8], 0xEE) << "nothing written past the records that fit";
    EXPECT_EQ(ZybListPort2(1, 0x108, ZybPortNumberArg(2), nullptr, 0), 16u);

    EXPECT_EQ(ZybListPort2(1, 0x100, "COM9", block.data(), 88), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrPortNotFound);
    EXPECT_EQ(ZybListPort2(1, 0x100, nullptr, block.data(), 88), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrInvalidParameter);
    EXPECT_EQ(ZybListPort2(77, 0x100, "USB", block.data(), 88), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrInvalidHandle);
}

TEST(SimListing, EmptyPortAndMoreBoxesThanAFirstBuffer) {
    SimState state;
    state.ports.resize(2);
    state.ports[0].name = "EMPTY";
    state.ports[0].number = 1;
    state.ports[1].name = "HUB";
    state.ports[1].number = 2;
    for (uint32_t i = 0; i < 100; ++i) {
        SimBox box;
        box.serial = 1000 + i;
        state.ports[1].boxes.push_back(box);
    }
    InstalledSimulator sim(state);
    ZybSetLastError(99);
    EXPECT_EQ(ZybListPort2(1, 0x100, "EMPTY", nullptr, 0), 0u);
    EXPECT_EQ(ZybGetLastError(), 0u) << "an empty port is result 0 with last error 0";

    // The engine's way: a 648-byte scratch buffer first, then the size the runtime asked for.
    std::vector<uint8_t> scratch(648);
    const uint32_t needed = ZybListPort2(1, 0x108, ZybPortNumberArg(2), scratch.data(), 648);
    ASSERT_EQ(needed, 808u);
    EXPECT_EQ(Serials(scratch).size(), 80u);
    std::vector<uint8_t> block(needed);
    ASSERT_EQ(ZybListPort2(1, 0x108, ZybPortNumberArg(2), block.data(), needed), 808u);
    auto serials = Serials(block);
    ASSERT_EQ(serials.size(), 100u);
    EXPECT_EQ(serials[99].ulSerial, 1099u);
}

TEST_F(SimOperations, PortNameNumberInformationAndConnector) {
    ZYBPORTNAME name{};
    ASSERT_EQ(ZybQueryPort2(1, 0x118, ZybPortNumberArg(2), &name, sizeof name), 48u);
    EXPECT_EQ(name.lPort, 2);
    ASSERT_EQ(name.pszPort, name.szPort);
    EXPECT_STREQ(name.pszPort, "LPT1");

    // The engine asks for the number with only the first 16 bytes.
    uint8_t head[16];
    std::memset(head, 0xEE, sizeof head);
    ASSERT_EQ(ZybQueryPort2(1, 0x110, "USB", head, 16), 48u);
    int32_t number;
    std::memcpy(&number, head + 4, 4);
    EXPECT_EQ(number, 1);

    ZYBPORT info{};
    ASSERT_EQ(ZybQueryPort2(1, 0x108, ZybPortNumberArg(2), &info, sizeof info), 16u);
    EXPECT_EQ(info.ulAddress, 0x378u);
    EXPECT_EQ(info.bBusType, 1);
    ASSERT_EQ(ZybQueryPort2(1, 0x100, "USB", &info, sizeof info), 16u);
    EXPECT_EQ(info.bBusType, 255);

    char connector[40];
    ASSERT_EQ(ZybQueryPort2(1, 0x120, "USB", connector, sizeof connector), 12u);
    EXPECT_STREQ(connector, "C1,05|C3,12");
    char tiny[6];
    EXPECT_EQ(ZybQueryPort2(1, 0x128, ZybPortNumberArg(1), tiny, sizeof tiny), 12u);
    EXPECT_STREQ(tiny, "C1,05") << "a cut text stays terminated inside the buffer";
}

TEST_F(SimOperations, BoxDataConfigurationAndExpirationDates) {
    const ZYBBOXDATA data = ReadData(1, kOlder);
    EXPECT_EQ(data.usVersion, 3);
    ASSERT_EQ(data.cEntry, 7);
    EXPECT_EQ(data.azybbxe[0].flCtrl, 0x200u);
    EXPECT_EQ(data.azybbxe[3].ulData1, 7u);
    // Entry 5 expires on Tuesday 2030-12-31: the packed date and the days left from today.
    const ZYBBOXENTRY& expiring = data.azybbxe[4];
    EXPECT_EQ(expiring.flCtrl, 0x4104u);
    EXPECT_EQ(expiring.ulData1, 31u | 12u << 8 | 2030u << 16 | 2u << 28);
    EXPECT_EQ(expiring.ulData2, DayFromCivil(2030, 12, 31) - kToday);

    const ZYBBOXDATA newer = ReadData(1, kNewer);
    // An expiry in 2075 is reported in the day-number form.
    EXPECT_EQ(newer.azybbxe[3].flCtrl, 0x2103u);
    EXPECT_EQ(newer.azybbxe[3].ulData1, 0xFFFF0000u + DayFromCivil(2075, 6, 30));
    EXPECT_EQ(newer.azybbxe[3].ulData2, 0xFFu);

    sim_->SetToday(DayFromCivil(2031, 1, 1));
    EXPECT_EQ(ReadData(1, kOlder).azybbxe[4].ulData2, 0xFFFFu) << "passed";

    const ZYBBOXCONFIG config = ReadConfig(1, kNewer);
    EXPECT_EQ(config.usVersion, 4);
    EXPECT_EQ(config.ulProgramCount, 300u);
    EXPECT_EQ(config.ulConfig, 0x1Bu);
    EXPECT_EQ(config.usExtMemSize, 128);
    EXPECT_EQ(config.usAsicBuild, 5);

    ZYBBOXDATA unused{};
    const ZYBSERIAL wrongMask{kOlder.ulSerial, 5, 0};
    EXPECT_EQ(ZybListBox2(1, 0x108, ZybPortNumberArg(1), &wrongMask, &unused, sizeof unused), 0);
    EXPECT_EQ(ZybGetLastError(), kErrBoxNotFound);
    EXPECT_EQ(ZybListBox2(1, 0x108, ZybPortNumberArg(1), nullptr, &unused, sizeof unused), 0);
    EXPECT_EQ(ZybGetLastError(), kErrInvalidParameter);
}

TEST_F(SimOperations, ExtendedMemoryPagesAndProtectedAccessValues) {
    ZYBEXTMEM page{};
    page.iPage = 63;
    ASSERT_EQ(ZybListBox2(1, 0x128, ZybPortNumberArg(1), &kNewer, &page, sizeof page), 44);
    const uint8_t guid[16] = {0x01, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x12,
                              0x80, 0x02, 0x00, 0x00, 0xC0, 0x6B, 0x51, 0x61};
    EXPECT_EQ(std::memcmp(page.abData, guid, 16), 0);
    EXPECT_EQ(page.abData[16], 10) << "user area 0 holds 10 pages";

    struct Case {
        uint16_t fsCtrl;
        int16_t page;
        uint8_t firstSignatureByte;
        uint32_t result;
        uint32_t error;
    } cases[] = {
        {1, 43, 0x11, 44, 0},                    // the right access value
        {1, 43, 0x00, 0, kErrAccessDenied},      // a wrong one
        {1, 10, 0x00, 44, 0},                    // a protected page without access value: zeros
        {0, 64, 0x00, 0, kErrInvalidParameter},  // past the last page
        {0, -1, 0x00, 0, kErrInvalidParameter},
    };
    for (const Case& c : cases) {
        ZYBEXTMEM request{};
        request.fsCtrl = c.fsCtrl;
        request.iPage = c.page;
        if (c.firstSignatureByte != 0) {
            const uint8_t value[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
            std::memcpy(request.abSignature, value, 8);
        }
        EXPECT_EQ(ZybListBox2(1, 0x128, ZybPortNumberArg(1), &kNewer, &request, sizeof request),
                  c.result)
            << "page " << c.page;
        EXPECT_EQ(ZybGetLastError(), c.error) << "page " << c.page;
        if (c.result != 0 && c.page == 43) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(request.abData), 8), "protecte");
        }
    }
    ZYBEXTMEM none{};
    EXPECT_EQ(ZybListBox2(1, 0x128, ZybPortNumberArg(1), &kOlder, &none, sizeof none), 0)
        << "a box without extended memory has no pages";
    EXPECT_EQ(ZybGetLastError(), kErrInvalidParameter);
}

TEST_F(SimOperations, SubsystemsOpenQueryAndRelease) {
    const uint32_t local = ZybOpen2(0, 0, nullptr, 0, 0, nullptr);
    ASSERT_GE(local, 2u);
    uint8_t buffer[kZybSystemBufferSize];
    ASSERT_EQ(ZybQuerySystem2(local, 0x100, buffer, sizeof buffer), 33u);
    ZYBSYSTEM system;
    std::memcpy(&system, buffer, sizeof system);
    EXPECT_EQ(system.cMaxUser, 1);
    ASSERT_NE(system.pszServerName, nullptr);
    EXPECT_STREQ(system.pszServerName, "");

    const uint32_t net = ZybOpen2(0, 0, "mavusrv", 0, 0, nullptr);
    ASSERT_GE(net, 2u);
    EXPECT_NE(net, local);
    ASSERT_EQ(ZybQuerySystem2(net, 0x100, buffer, sizeof buffer), 40u);
    std::memcpy(&system, buffer, sizeof system);
    EXPECT_STREQ(system.pszServerName, "MAVUSRV");
    EXPECT_EQ(system.cMaxUser, 7);
    EXPECT_EQ(system.cFreeUser, 3);
    // Too small: the size needed, and no pointer to text outside the buffer.
    ASSERT_EQ(ZybQuerySystem2(net, 0x100, buffer, 32), 40u);
    std::memcpy(&system, buffer, sizeof system);
    EXPECT_EQ(system.pszServerName, nullptr);
    char text[256];
    ASSERT_GT(ZybQuerySystem2(net, 0x20, text, sizeof text), 1u);
    EXPECT_STREQ(text, "MavuKey simulated licence server");

    EXPECT_EQ(ZybRelease2(net), 1u);
    EXPECT_EQ(ZybRelease2(net), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrInvalidHandle);
    EXPECT_EQ(ZybClose2(local), 1u);
    EXPECT_EQ(ZybClose2(1), 1u) << "the local subsystem stays usable";
    EXPECT_EQ(ZybOpen2(0, 0, "OTHERSRV", 0, 0, nullptr), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrNoNetwork);
    EXPECT_EQ(ZybOpen2(0, 0x10, nullptr, 0, 0, nullptr), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrInvalidParameter);
}

TEST_F(SimOperations, EntryAccessQueriesSelectAndCrypt) {
    ZYBACCESS access{};
    access.lFirmCode = 10;
    access.lUserCode = 1;
    const int32_t h = ZybAccess2(1, &access);
    ASSERT_GT(h, 1);
    const uint32_t entry = static_cast<uint32_t>(h);

    ZYBBOXENTRY record{};
    ASSERT_EQ(ZybQueryEntry2(entry, 0x10, &record, sizeof record), 20);
    EXPECT_EQ(record.flCtrl, 0x101u);
    ZYBBOXDATA data{};
    ASSERT_EQ(ZybQueryEntry2(entry, 0x20, &data, sizeof data), 208);
    EXPECT_EQ(data.cEntry, 7);
    uint8_t open[kZybOpenEntryBufferSize]{};
    ASSERT_EQ(ZybQueryEntry2(entry, 0, open, sizeof open), 80);
    ZYBOPENENTRY opened;
    std::memcpy(&opened, open, sizeof opened);
    EXPECT_EQ(opened.zybsr.ulSerial, kOlder.ulSerial);
    EXPECT_EQ(opened.lPort, 1);
    EXPECT_EQ(opened.usEntry, 1);
    EXPECT_STREQ(opened.pszPort, "USB");

    ZYBSELECT select{};
    select.cbInit = 3;
    select.abInit[0] = 'a';
    EXPECT_EQ(ZybSelect2(entry, 0x40, 77, &select), 1u);
    EXPECT_EQ(select.ulCacheId, entry);
    EXPECT_NE(select.ulCrc, 0u);

    const std::string plain = "the quick brown fox jumps";
    std::string data1 = plain, data2 = plain;
    ZYBAREA area{};
    area.ulSelectCode = 5;
    area.flCtrl = kZybAreaCrc;
    uint32_t out = 0;
    ASSERT_EQ(ZybCrypt2(entry, 0, data1.data(), &area, static_cast<uint32_t>(data1.size()), &out),
              1u);
    EXPECT_NE(data1, plain);
    const uint32_t plainCrc = area.ulCrc;
    area.ulSelectCode = 6;
    ZybCrypt2(entry, 0, data2.data(), &area, static_cast<uint32_t>(data2.size()), &out);
    EXPECT_NE(data1, data2) << "the select code keys the transformation";
    area.ulSelectCode = 5;
    ASSERT_EQ(
        ZybCrypt2(entry, 0x01, data1.data(), &area, static_cast<uint32_t>(data1.size()), &out), 1u);
    EXPECT_EQ(data1, plain) << "the decrypt flag gives the data back";
    EXPECT_EQ(area.ulCrc, plainCrc);

    // Without a select code in the area, the value of the last select keys it.
    ZYBAREA unkeyed{};
    std::string viaSelect = plain, viaArea = plain;
    ZybCrypt2(entry, 0, viaSelect.data(), &unkeyed, static_cast<uint32_t>(viaSelect.size()), &out);
    area.ulSelectCode = 77;
    ZybCrypt2(entry, 0, viaArea.data(), &area, static_cast<uint32_t>(viaArea.size()), &out);
    EXPECT_EQ(viaSelect, viaArea);

    EXPECT_EQ(ZybUnSelect2(entry), 1u);
    EXPECT_EQ(ZybRelease2(entry), 1u);
    EXPECT_EQ(ZybQueryEntry2(entry, 0x10, &record, sizeof record), 0);
    EXPECT_EQ(ZybGetLastError(), kErrInvalidHandle);

    access.lUserCode = 99;
    EXPECT_EQ(ZybAccess2(1, &access), 0);
    EXPECT_EQ(ZybGetLastError(), kErrEntryNotFound);

    ZYBOPENENTRY request{};
    request.lPort = 2;
    request.ulFirmCode = 30;
    request.ulUserCode = 1;
    const uint32_t byOpen = ZybOpen2(0, 0x10, nullptr, 0, 0, &request);
    ASSERT_GT(byOpen, 1u);
    ASSERT_EQ(ZybQueryEntry2(byOpen, 0x10, &record, sizeof record), 20);
    EXPECT_EQ(record.ulFirmCode, 30u);
}

TEST_F(SimOperations, StatusInformationEnumerationsAndVersion) {
    ZYBSTATUS status{};
    EXPECT_EQ(ZybQueryStatus2(1, 0, &status, sizeof status), 4u);
    EXPECT_EQ(status.usFlags, 1);
    ZYBVERSION version{};
    EXPECT_EQ(ZybQueryInfo2(1, 0x10, &version, sizeof version), 16u);
    EXPECT_EQ(version.usVersion, 6);
    EXPECT_EQ(version.usSubVersion, 50);
    EXPECT_EQ(version.usCount, 3) << "boxes attached";
    char text[256] = "";
    EXPECT_GT(ZybQueryInfo2(1, 0, text, sizeof text), 1u);
    EXPECT_NE(std::string(text).find("3 boxes"), std::string::npos) << text;
    EXPECT_EQ(ZybQueryInfo2(1, 0x04, text, sizeof text), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrUnknownOption);
    EXPECT_EQ(ZybGetVersion2(0), 0x00060032u);

    struct Case {
        const char* filter;
        const char* list;
        uint32_t error;
    } cases[] = {{"", "USB,LPT1", 0}, {"lp", "LPT1", 0}, {"X", "", kErrPortNotFound}};
    for (const Case& c : cases) {
        char buffer[256];
        std::strcpy(buffer, c.filter);
        const uint32_t r = ZybEnumPorts2(0, 0, buffer, sizeof buffer);
        EXPECT_EQ(ZybGetLastError(), c.error) << c.filter;
        if (c.error == 0) {
            EXPECT_EQ(r, std::strlen(c.list) + 1);
            EXPECT_STREQ(buffer, c.list);
        }
    }
    char four[5] = "";
    EXPECT_EQ(ZybEnumPorts2(0, 0, four, sizeof four), 9u);
    EXPECT_STREQ(four, "USB") << "only whole names that fit";
    char servers[256] = "";
    EXPECT_EQ(ZybEnumServers2(0, servers, sizeof servers), 8u);
    EXPECT_STREQ(servers, "MAVUSRV");
    EXPECT_EQ(ZybControlSystem2(0, 0, nullptr, 0), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrNotSupported);
}

TEST_F(SimOperations, SetPortDataMemoryHandlesAndPortCommand) {
    const uint8_t bytes[3] = {1, 2, 3};
    ASSERT_EQ(ZybSetPort2(1, 0x08, ZybPortNumberArg(2), bytes, 3), 1u);
    EXPECT_EQ(sim_->Snapshot().ports[1].portData, std::vector<uint8_t>(bytes, bytes + 3));
    EXPECT_EQ(ZybSetPort2(1, 0, "USB", nullptr, 5), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrInvalidParameter);

    const uint32_t memory = ZybAllocMem(16, 0);
    ASSERT_NE(memory, 0u);
    const std::string text = "0123456789abcdefXYZ";
    EXPECT_EQ(ZybWriteMem(memory, text.data(), static_cast<uint32_t>(text.size())), 16);
    char back[32] = "";
    EXPECT_EQ(ZybReadMem(memory, back, sizeof back), 16);
    EXPECT_EQ(std::string(back, 16), text.substr(0, 16));
    EXPECT_EQ(ZybFreeMem(memory), 1u);
    EXPECT_EQ(ZybFreeMem(memory), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrInvalidHandle);
    EXPECT_EQ(ZybAllocMem(0x7FFFFFFF, 0), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrOutOfMemory);

    // Command 1 unplugs a box, 2 plugs it back.
    ASSERT_EQ(ZybPortCommand(1, &kOlder, 1, 0), 1u);
    EXPECT_EQ(ZybListPort2(1, 0x108, ZybPortNumberArg(1), nullptr, 0), 16u);
    ASSERT_EQ(ZybPortCommand(1, &kOlder, 2, 0), 1u);
    EXPECT_EQ(ZybListPort2(1, 0x108, ZybPortNumberArg(1), nullptr, 0), 24u);
    EXPECT_EQ(ZybPortCommand(1, nullptr, 0, 0), 1u);
    EXPECT_EQ(ZybPortCommand(9, nullptr, 0, 0), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrPortNotFound);
}

TEST_F(SimOperations, NetworkQueries) {
    uint8_t buffer[kZymServerBufferSize]{};
    const uint32_t r = ZymQueryNetServer(1, 0x80000, buffer, sizeof buffer);
    ZYMSERVER server;
    std::memcpy(&server, buffer, sizeof server);
    ASSERT_GT(r, sizeof server);
    ASSERT_LE(r, kZymServerBufferSize);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer + server.pszName), "MAVUSRV");
    EXPECT_STREQ(reinterpret_cast<char*>(buffer + server.pszDescription),
                 "MavuKey simulated licence server");
    EXPECT_EQ(server.zybia.aus[7], 1);
    EXPECT_EQ(server.cAvailCluster, 2);
    EXPECT_EQ(server.cUsedCluster, 2);

    ZYMCLUSTERMAP map{};
    EXPECT_EQ(ZymQueryNetServer(1, 0x10, &map, sizeof map), kZymClusterMapBufferSize);
    EXPECT_EQ(map.abMap[0], 0x06) << "clusters 1 and 2";

    uint8_t list[kZymClusterListBufferSize]{};
    ASSERT_GT(ZymQueryNetCluster(1, 0x80000, 0, list, sizeof list), 12u);
    ZYMCLUSTERLIST head;
    std::memcpy(&head, list, 12);
    ASSERT_EQ(head.cEntry, 2);
    EXPECT_EQ(head.cSubsequent, 0);
    ZYMCLUSTER second;
    std::memcpy(&second, list + 12 + 24, sizeof second);
    EXPECT_EQ(second.idCluster, 2);
    EXPECT_STREQ(reinterpret_cast<char*>(list + 12 + 24 + second.szName), "Render");
    ZYMUSERMAPLIST users{};
    EXPECT_EQ(ZymQueryNetCluster(1, 0x10, 1, &users, sizeof users), kZymUserMapBufferSize);
    EXPECT_EQ(users.cUser, 2);
    EXPECT_EQ(users.abMap[0], 0x18) << "users 3 and 4 hold Render licences";

    uint8_t userList[kZymUserListBufferSize]{};
    ASSERT_GT(ZymQueryNetUser(1, 0, 1, 0, userList, sizeof userList), 12u);
    ZYMUSERLIST userHead;
    std::memcpy(&userHead, userList, 12);
    ASSERT_EQ(userHead.cUser, 3) << "from index 1";
    ZYMUSER first;
    std::memcpy(&first, userList + 12, sizeof first);
    EXPECT_EQ(first.idNetUser, 2);
    EXPECT_STREQ(reinterpret_cast<char*>(userList + 12 + first.szName), "bob");
    ASSERT_GT(ZymQueryNetUser(1, 0, 0, 2, userList, sizeof userList), 12u);
    std::memcpy(&userHead, userList, 12);
    EXPECT_EQ(userHead.cUser, 2) << "users of cluster 2";
}

TEST(SimNetwork, QueriesFailWithoutANetworkSection) {
    SimState state = DefaultState();
    state.network.reset();
    InstalledSimulator sim(state);
    uint8_t buffer[kZymServerBufferSize];
    EXPECT_EQ(ZymQueryNetServer(1, 0, buffer, sizeof buffer), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrNoNetwork);
    EXPECT_EQ(ZymQueryNetCluster(1, 0, 0, buffer, 236), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrNoNetwork);
    EXPECT_EQ(ZymQueryNetUser(1, 0, 0, 0, buffer, 284), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrNoNetwork);
    char text[256] = "";
    EXPECT_EQ(ZybEnumServers2(0, text, sizeof text), 0u);
    EXPECT_EQ(ZybGetLastError(), kErrNoNetwork);
}

TEST(SimNetwork, ClusterListsArePagedWithinTheBuffer) {
    SimState state = DefaultState();
    state.network->clusters.clear();
    for (uint16_t id = 1; id <= 12; ++id)
        state.network->clusters.push_back({id, "cluster-" + std::to_string(id), 1, id, 3, 1, 1});
    InstalledSimulator sim(state);
    size_t seen = 0;
    for (uint32_t index = 0; index < 12;) {
        uint8_t list[kZymClusterListBufferSize]{};
        const uint32_t used = ZymQueryNetCluster(1, 0x80000, index, list, sizeof list);
        ASSERT_GT(used, 12u);
        ASSERT_LE(used, kZymClusterListBufferSize);
        ZYMCLUSTERLIST head;
        std::memcpy(&head, list, 12);
        ASSERT_GT(head.cEntry, 0);
        EXPECT_EQ(head.cEntry + head.cSubsequent, 12u - index);
        for (uint16_t i = 0; i < head.cEntry; ++i) {
            ZYMCLUSTER c;
            std::memcpy(&c, list + 12 + 24 * i, sizeof c);
            EXPECT_EQ(c.idCluster, index + i + 1);
            const size_t nameAt = 12 + 24 * i + c.szName;
            ASSERT_LT(nameAt, used);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(list + nameAt)),
                      "cluster-" + std::to_string(index + i + 1));
        }
        seen += head.cEntry;
        index += head.cEntry;
    }
    EXPECT_EQ(seen, 12u);
}

TEST_F(SimOperations, ExtensionOperationsAreNotSupportedWithoutAnExtension) {
    // A simulator made without extension operations (runtime/extension.h) refuses each of them
    // with the extension's last error 9 and leaves the box runtime's last error alone.
    ZybSetLastError(0);
    char file[260] = "";
    ZYXCONTEXTREQUEST request{};
    ZYXUPDATEREQUEST update{};
    ZYXTRANSFERRESULT result{};
    const std::function<uint32_t()> operations[] = {
        [&] { return ZyxGetRemoteContext(nullptr, 0, 0, 0, 0, file); },
        [&] { return ZyxSetRemoteUpdate("x.rtu", 0); },
        [&] { return ZyxGetRemoteContext2(&request, &result); },
        [&] { return ZyxSetRemoteUpdate2(&update, &result); },
    };
    for (const auto& operation : operations) {
        ZyxSetLastError(0);
        EXPECT_EQ(operation(), 0u);
        EXPECT_EQ(ZyxGetLastError(), kErrNotSupported);
    }
    EXPECT_EQ(ZybGetLastError(), 0u) << "the box runtime's last error is its own";
}

TEST_F(SimOperations, NullRecordsAndZeroSizesAreRefusedOrAnsweredWithTheSizeNeeded) {
    struct Case {
        const char* name;
        std::function<uint64_t()> call;
        uint64_t result;  // 0: refused with error
        uint32_t error;
    } cases[] = {
        {"box data, no buffer",
         [] { return ZybListBox2(1, 0x108, ZybPortNumberArg(1), &kOlder, nullptr, 0); }, 208, 0},
        {"page, no record",
         [] { return ZybListBox2(1, 0x128, ZybPortNumberArg(1), &kNewer, nullptr, 44); }, 0,
         kErrInvalidParameter},
        {"program, no data",
         [] { return ZybProgram2(1, 0x108, ZybPortNumberArg(1), &kOlder, nullptr); }, 0,
         kErrInvalidParameter},
        {"program, no serial",
         [] { return ZybProgram2(1, 0x108, ZybPortNumberArg(1), nullptr, nullptr); }, 0,
         kErrInvalidParameter},
        {"port name, no buffer",
         [] { return ZybQueryPort2(1, 0x118, ZybPortNumberArg(1), nullptr, 0); }, 48, 0},
        {"connector, no buffer", [] { return ZybQueryPort2(1, 0x120, "USB", nullptr, 0); }, 12, 0},
        {"system, no buffer", [] { return ZybQuerySystem2(1, 0x100, nullptr, 0); }, 33, 0},
        {"status, no buffer", [] { return ZybQueryStatus2(1, 0, nullptr, 0); }, 4, 0},
        {"complete, no cell", [] { return ZybIsComplete(1, nullptr); }, 1, 0},
        {"access, no record", [] { return static_cast<uint32_t>(ZybAccess2(1, nullptr)); }, 0,
         kErrInvalidParameter},
        {"enum ports, no text", [] { return ZybEnumPorts2(0, 0, nullptr, 256); }, 0,
         kErrInvalidParameter},
        {"set port, no name", [] { return ZybSetPort2(1, 0, nullptr, nullptr, 0); }, 0,
         kErrInvalidParameter},
        {"cluster map, no buffer", [] { return ZymQueryNetServer(1, 0x10, nullptr, 0); }, 212, 0},
        {"port command, no serial", [] { return ZybPortCommand(1, nullptr, 1, 0); }, 0,
         kErrInvalidParameter},
        {"write memory, no handle",
         [] { return static_cast<uint32_t>(ZybWriteMem(0, nullptr, 5)); }, 0, kErrInvalidHandle},
        {"crypt, no entry handle", [] { return ZybCrypt2(1, 0, nullptr, nullptr, 0, nullptr); }, 0,
         kErrInvalidHandle},
    };
    for (const Case& c : cases) {
        ZybSetLastError(12345);
        EXPECT_EQ(c.call(), c.result) << c.name;
        EXPECT_EQ(ZybGetLastError(), c.error) << c.name;
    }
}

TEST_F(SimOperations, LastErrorIsPerThread) {
    ZybSetLastError(0);
    std::thread other([] {
        EXPECT_EQ(ZybListPort2(1, 0x100, "NOPE", nullptr, 0), 0u);
        EXPECT_EQ(ZybGetLastError(), kErrPortNotFound);
    });
    other.join();
    EXPECT_EQ(ZybGetLastError(), 0u);
}

TEST_F(SimOperations, ManyThreadsProgramAndReadAtOnce) {
    // Relative +1 steps on the limit counter of entry 2 of the newer box, from 8 threads.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) {
                ZYBPROGRAM program = ProgramRecord(0x101101, 20, 1, 1, 0);
                EXPECT_EQ(ZybProgram2(1, 0x148, ZybPortNumberArg(1), &kNewer, &program), 1u);
                ZYBBOXDATA data{};
                EXPECT_EQ(ZybListBox2(1, 0x108, ZybPortNumberArg(1), &kNewer, &data, sizeof data),
                          208);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(ReadData(1, kNewer).azybbxe[1].ulData1, 100u + 400u);
}

}  // namespace
}  // namespace zyrt::sim::test
