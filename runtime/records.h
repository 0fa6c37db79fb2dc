#pragma once

// The fixed C records exchanged with the box runtime (zywin64) and its extension (zyext64).
//
// Their layout is part of the runtime's binary interface: every size and offset below is
// checked at compile time. Multi-byte fields are little-endian (the native order of the
// targets we build for). Pointer fields are 64-bit; where a record holds a pointer, the
// padding in front of it is spelled out so that the layout does not depend on the compiler.
//
// Field names keep the runtime's Hungarian prefixes: ul/us/fl unsigned 32/16-bit (fl: a flag
// word), l signed 32-bit, c a count, b a byte, ab a byte array, psz a text pointer.

#include <cstddef>
#include <cstdint>

// Serial record of a box as its port lists it.
struct ZYBSERIAL {
    uint32_t ulSerial;
    uint16_t usMask;
    uint16_t usReserved;
};

// One entry of a box. flCtrl: entry number in bits 0-3, kind in bits 8-11, extension bits
// (0x1000 limit counter, 0x2000 data extension / day-number date, 0x4000 packed date,
// 0x10000-0x40000 extension flags; 0x100000 relative counter value in program requests).
struct ZYBBOXENTRY {
    uint32_t flCtrl;
    uint32_t ulFirmCode;
    uint32_t ulUserCode;
    uint32_t ulData1;
    uint32_t ulData2;
};

constexpr uint32_t kZybMaxEntries = 10;

// The entries of a box; cEntry records are valid.
struct ZYBBOXDATA {
    uint32_t flCtrl;
    uint16_t usVersion;
    uint16_t cEntry;
    ZYBBOXENTRY azybbxe[kZybMaxEntries];
};

struct ZYBBOXCONFIG {
    uint32_t flCtrl;
    uint16_t usVersion;
    uint16_t usReserved;
    uint32_t ulProgramCount;
    uint32_t ulConfig;
    uint16_t usExtMemSize;  // pages = usExtMemSize / 2
    uint16_t usAsicBuild;   // non-zero on boxes of the newer generation
};

// One 32-byte page of extended memory; fsCtrl bit 0 selects the protected memory, whose
// pages are read and written only with their 8-byte access value in abSignature.
struct ZYBEXTMEM {
    uint16_t fsCtrl;
    int16_t iPage;
    uint8_t abSignature[8];
    uint8_t abData[32];
};

constexpr uint16_t kZybExtMemProtected = 0x0001;
constexpr uint32_t kZybExtMemPageSize = 32;

// Head of a box list. A runtime returns the 8-byte head followed by cBox serial records;
// the record below is the fixed 88-byte form with room for ten.
struct ZYBBOXLIST {
    uint32_t flCtrl;
    uint16_t cBox;
    uint16_t usReserved;
    ZYBSERIAL azybsr[10];
};

constexpr uint32_t kZybBoxListHeadSize = 8;

struct ZYBVERSION {
    uint16_t usVersion;
    uint16_t usSubVersion;
    uint16_t usBuild;
    uint16_t usCount;
    uint16_t usYear;
    uint8_t bMonth;
    uint8_t bDay;
    uint32_t ulReserved1;
};

struct ZYBSTATUS {
    uint16_t usFlags;
    uint16_t usDrvInt;
};

// Port information. bBusType 255 means no bus; 0-5 Local, ISA, EISA, MCA, TurbC, PCI.
struct ZYBPORT {
    uint32_t ulAddress;
    uint8_t abReserved[8];
    uint8_t bBusType;
    uint8_t bSlot;
    uint8_t abReserved2[2];
};

// Port name and number. The runtime stores the name in szPort and points pszPort at it.
struct ZYBPORTNAME {
    uint32_t flCtrl;
    int32_t lPort;
    char* pszPort;
    char szPort[32];
};

// One programming request. zybbxe is the image of what entry (zybbxe.flCtrl & 0xF) becomes.
struct ZYBPROGRAM {
    uint32_t flCtrl;
    ZYBBOXENTRY zybbxe;
    uint8_t abSignature[8];
};

// System information; the runtime places the server name text in the rest of a
// kZybSystemBufferSize buffer and points pszServerName at it.
struct ZYBSYSTEM {
    uint32_t flCtrl;
    uint32_t ulPad0;
    char* pszServerName;
    uint16_t idNetUser;
    uint16_t cMaxUser;
    uint16_t cFreeUser;
    uint16_t cbMaxData;
    uint16_t cRefreshError;
    uint16_t usReserved1;
    uint32_t ulPad1;
};

constexpr uint32_t kZybSystemBufferSize = 64;

// An opened entry (in for ZybOpen2; out, inside a kZybOpenEntryBufferSize buffer that also
// holds the port text pszPort points to, for the entry and system queries).
struct ZYBOPENENTRY {
    uint32_t flCtrl;
    uint32_t hzybsys;
    int32_t lPort;
    uint32_t ulPad0;
    char* pszPort;
    ZYBSERIAL zybsr;
    uint16_t usVersion;
    uint16_t usEntry;
    uint32_t ulFirmCode;
    uint32_t ulUserCode;
    uint32_t ulPad1;
};

constexpr uint32_t kZybOpenEntryBufferSize = 80;

// Entry access request: find an entry of the given firm and user code.
struct ZYBACCESS {
    uint32_t flCtrl;
    int32_t lFirmCode;
    int32_t lUserCode;
    uint32_t flStdCtrl;
    uint8_t bVersionLow;
    uint8_t bVersionHigh;
    uint16_t idNetUser;
    uint32_t ulPad0;
    char* pszAppName;     // may be null
    char* pszServerName;  // may be null
    uint8_t abReserved[40];
};

struct ZYBSELECT {
    uint32_t flCtrl;
    uint32_t ulCacheId;
    uint32_t ulCrc;
    uint16_t cbInit;  // valid bytes of abInit
    uint8_t abInit[26];
};

// Crypt area. pbGapMap and pvCtrl may be null.
struct ZYBAREA {
    uint32_t flCtrl;
    uint32_t flSelCtrl;
    uint32_t ulSelectCode;
    uint32_t ulCrc;  // out when flCtrl has 0x04
    uint32_t ulReserved;
    uint32_t ulPad0;
    uint8_t* pbGapMap;
    ZYBSELECT* pvCtrl;
};

constexpr uint32_t kZybAreaSelect = 0x01;
constexpr uint32_t kZybAreaCrc = 0x04;

struct ZYBIPADDR {
    uint16_t aus[8];
};

// Network server description, inside a kZymServerBufferSize buffer; pszName and
// pszDescription are offsets of zero-terminated texts from the start of the buffer.
struct ZYMSERVER {
    uint32_t ulCtrl;
    uint32_t pszName;
    uint32_t pszDescription;
    ZYBIPADDR zybia;
    uint32_t idUpdate;
    uint16_t cAvailCluster;
    uint16_t cUsedCluster;
};

constexpr uint32_t kZymServerBufferSize = 548;

// Cluster map of a server: bit i of abMap set when cluster id i is in use.
struct ZYMCLUSTERMAP {
    uint32_t ulCtrl;
    uint32_t idUpdate;
    uint8_t abMap[204];
};

constexpr uint32_t kZymClusterMapBufferSize = 212;

// One cluster; szName is the offset of its zero-terminated name from the start of this
// record (the text lies in the same result buffer).
struct ZYMCLUSTER {
    uint32_t ulCtrl;
    uint32_t szName;
    uint32_t ulFirmCode;
    uint32_t ulUserCode;
    uint16_t idCluster;
    uint16_t cMaxUser;
    uint16_t cFreeUser;
    uint16_t cFreeUserZyNet;
};

// Clusters from a start index; cEntry records follow the head, cSubsequent more exist after
// them. The result buffer is kZymClusterListBufferSize bytes.
struct ZYMCLUSTERLIST {
    uint32_t ulCtrl;
    uint32_t idUpdate;
    uint16_t cEntry;
    uint16_t cSubsequent;
    ZYMCLUSTER azymclu[9];
};

constexpr uint32_t kZymClusterListBufferSize = 236;

// One network user (layout of this runtime layer; szName is an offset from the start of this
// record, like ZYMCLUSTER.szName).
struct ZYMUSER {
    uint32_t ulCtrl;
    uint32_t szName;
    uint16_t idNetUser;
    uint16_t idCluster;
    uint32_t ulFirmCode;
    uint32_t ulUserCode;
    uint32_t ulReserved;
};

// Users from a start index; cUser records follow the head.
struct ZYMUSERLIST {
    uint32_t ulCtrl;
    uint32_t idUpdate;
    uint16_t usVersion;
    uint16_t cUser;
    ZYMUSER azymusr[11];
};

constexpr uint32_t kZymUserListBufferSize = 284;

// Users of one cluster: bit i of abMap set when user id i holds a licence of the cluster.
struct ZYMUSERMAPLIST {
    uint32_t ulCtrl;
    uint32_t idUpdate;
    uint16_t idCluster;
    uint16_t cUser;
    uint8_t abMap[208];
};

constexpr uint32_t kZymUserMapBufferSize = 220;

// Extension runtime records.

struct ZYXEXTMEMACCESS {
    uint16_t fsCtrl;
    int16_t iPage;
    uint8_t abSignature[8];
};

struct ZYXCONTEXTREQUEST {
    uint32_t cbSize;  // 72
    uint32_t ulPad0;
    const char* pszSubSystem;
    const char* pszPortSpec;
    const ZYBSERIAL* pzybsrFirst;
    uint32_t cBox;
    uint32_t flCtrl;
    uint32_t fuEntries;
    uint32_t ulPad1;
    void* pvDest;
    uint32_t cbDest;
    uint32_t cxmacc;
    const ZYXEXTMEMACCESS* pxmacc;
};

struct ZYXUPDATEREQUEST {
    uint32_t cbSize;  // 56
    uint32_t ulPad0;
    const char* pszSubSystem;
    const char* pszPortSpec;
    const ZYBSERIAL* pzybsrFirst;
    uint32_t cBox;
    uint32_t flCtrl;
    const void* pvSrc;
    uint32_t cbSrc;
    uint32_t ulPad1;
};

struct ZYXTRANSFERRESULT {
    uint32_t cbSize;  // 12
    uint32_t cBox;
    uint32_t cbTransferSize;
};

// Layout checks.
static_assert(sizeof(void*) == 8, "the runtime records are laid out for 64-bit pointers");

static_assert(sizeof(ZYBSERIAL) == 8);
static_assert(offsetof(ZYBSERIAL, usMask) == 4 && offsetof(ZYBSERIAL, usReserved) == 6);

static_assert(sizeof(ZYBBOXENTRY) == 20);
static_assert(offsetof(ZYBBOXENTRY, ulFirmCode) == 4 && offsetof(ZYBBOXENTRY, ulUserCode) == 8 &&
              offsetof(ZYBBOXENTRY, ulData1) == 12 && offsetof(ZYBBOXENTRY, ulData2) == 16);

static_assert(sizeof(ZYBBOXDATA) == 208);
static_assert(offsetof(ZYBBOXDATA, usVersion) == 4 && offsetof(ZYBBOXDATA, cEntry) == 6 &&
              offsetof(ZYBBOXDATA, azybbxe) == 8);

static_assert(sizeof(ZYBBOXCONFIG) == 20);
static_assert(offsetof(ZYBBOXCONFIG, usVersion) == 4 && offsetof(ZYBBOXCONFIG, usReserved) == 6 &&
              offsetof(ZYBBOXCONFIG, ulProgramCount) == 8 &&
              offsetof(ZYBBOXCONFIG, ulConfig) == 12 &&
              offsetof(ZYBBOXCONFIG, usExtMemSize) == 16 &&
              offsetof(ZYBBOXCONFIG, usAsicBuild) == 18);

static_assert(sizeof(ZYBEXTMEM) == 44);
static_assert(offsetof(ZYBEXTMEM, iPage) == 2 && offsetof(ZYBEXTMEM, abSignature) == 4 &&
              offsetof(ZYBEXTMEM, abData) == 12);

static_assert(sizeof(ZYBBOXLIST) == 88);
static_assert(offsetof(ZYBBOXLIST, cBox) == 4 && offsetof(ZYBBOXLIST, usReserved) == 6 &&
              offsetof(ZYBBOXLIST, azybsr) == kZybBoxListHeadSize);

static_assert(sizeof(ZYBVERSION) == 16);
static_assert(offsetof(ZYBVERSION, usSubVersion) == 2 && offsetof(ZYBVERSION, usBuild) == 4 &&
              offsetof(ZYBVERSION, usCount) == 6 && offsetof(ZYBVERSION, usYear) == 8 &&
              offsetof(ZYBVERSION, bMonth) == 10 && offsetof(ZYBVERSION, bDay) == 11 &&
              offsetof(ZYBVERSION, ulReserved1) == 12);

static_assert(sizeof(ZYBSTATUS) == 4 && offsetof(ZYBSTATUS, usDrvInt) == 2);

static_assert(sizeof(ZYBPORT) == 16);
static_assert(offsetof(ZYBPORT, bBusType) == 12 && offsetof(ZYBPORT, bSlot) == 13);

static_assert(sizeof(ZYBPORTNAME) == 48);
static_assert(offsetof(ZYBPORTNAME, lPort) == 4 && offsetof(ZYBPORTNAME, pszPort) == 8 &&
              offsetof(ZYBPORTNAME, szPort) == 16);

static_assert(sizeof(ZYBPROGRAM) == 32);
static_assert(offsetof(ZYBPROGRAM, zybbxe) == 4 && offsetof(ZYBPROGRAM, abSignature) == 24);

static_assert(sizeof(ZYBSYSTEM) == 32);
static_assert(offsetof(ZYBSYSTEM, pszServerName) == 8 && offsetof(ZYBSYSTEM, idNetUser) == 16 &&
              offsetof(ZYBSYSTEM, cMaxUser) == 18 && offsetof(ZYBSYSTEM, cFreeUser) == 20 &&
              offsetof(ZYBSYSTEM, cbMaxData) == 22 && offsetof(ZYBSYSTEM, cRefreshError) == 24 &&
              offsetof(ZYBSYSTEM, usReserved1) == 26);

static_assert(sizeof(ZYBOPENENTRY) == 48);
static_assert(offsetof(ZYBOPENENTRY, hzybsys) == 4 && offsetof(ZYBOPENENTRY, lPort) == 8 &&
              offsetof(ZYBOPENENTRY, pszPort) == 16 && offsetof(ZYBOPENENTRY, zybsr) == 24 &&
              offsetof(ZYBOPENENTRY, usVersion) == 32 && offsetof(ZYBOPENENTRY, usEntry) == 34 &&
              offsetof(ZYBOPENENTRY, ulFirmCode) == 36 && offsetof(ZYBOPENENTRY, ulUserCode) == 40);

static_assert(sizeof(ZYBACCESS) == 80);
static_assert(offsetof(ZYBACCESS, lFirmCode) == 4 && offsetof(ZYBACCESS, lUserCode) == 8 &&
              offsetof(ZYBACCESS, flStdCtrl) == 12 && offsetof(ZYBACCESS, bVersionLow) == 16 &&
              offsetof(ZYBACCESS, bVersionHigh) == 17 && offsetof(ZYBACCESS, idNetUser) == 18 &&
              offsetof(ZYBACCESS, pszAppName) == 24 && offsetof(ZYBACCESS, pszServerName) == 32 &&
              offsetof(ZYBACCESS, abReserved) == 40);

static_assert(sizeof(ZYBSELECT) == 40);
static_assert(offsetof(ZYBSELECT, ulCacheId) == 4 && offsetof(ZYBSELECT, ulCrc) == 8 &&
              offsetof(ZYBSELECT, cbInit) == 12 && offsetof(ZYBSELECT, abInit) == 14);

static_assert(sizeof(ZYBAREA) == 40);
static_assert(offsetof(ZYBAREA, flSelCtrl) == 4 && offsetof(ZYBAREA, ulSelectCode) == 8 &&
              offsetof(ZYBAREA, ulCrc) == 12 && offsetof(ZYBAREA, ulReserved) == 16 &&
              offsetof(ZYBAREA, pbGapMap) == 24 && offsetof(ZYBAREA, pvCtrl) == 32);

static_assert(sizeof(ZYBIPADDR) == 16);

static_assert(sizeof(ZYMSERVER) == 36 && sizeof(ZYMSERVER) <= kZymServerBufferSize);
static_assert(offsetof(ZYMSERVER, pszName) == 4 && offsetof(ZYMSERVER, pszDescription) == 8 &&
              offsetof(ZYMSERVER, zybia) == 12 && offsetof(ZYMSERVER, idUpdate) == 28 &&
              offsetof(ZYMSERVER, cAvailCluster) == 32 && offsetof(ZYMSERVER, cUsedCluster) == 34);

static_assert(sizeof(ZYMCLUSTERMAP) == kZymClusterMapBufferSize);
static_assert(offsetof(ZYMCLUSTERMAP, idUpdate) == 4 && offsetof(ZYMCLUSTERMAP, abMap) == 8);

static_assert(sizeof(ZYMCLUSTER) == 24);
static_assert(offsetof(ZYMCLUSTER, szName) == 4 && offsetof(ZYMCLUSTER, ulFirmCode) == 8 &&
              offsetof(ZYMCLUSTER, ulUserCode) == 12 && offsetof(ZYMCLUSTER, idCluster) == 16 &&
              offsetof(ZYMCLUSTER, cMaxUser) == 18 && offsetof(ZYMCLUSTER, cFreeUser) == 20 &&
              offsetof(ZYMCLUSTER, cFreeUserZyNet) == 22);

static_assert(offsetof(ZYMCLUSTERLIST, idUpdate) == 4 && offsetof(ZYMCLUSTERLIST, cEntry) == 8 &&
              offsetof(ZYMCLUSTERLIST, cSubsequent) == 10 &&
              offsetof(ZYMCLUSTERLIST, azymclu) == 12);
static_assert(sizeof(ZYMCLUSTERLIST) <= kZymClusterListBufferSize);

static_assert(sizeof(ZYMUSER) == 24);
static_assert(offsetof(ZYMUSERLIST, idUpdate) == 4 && offsetof(ZYMUSERLIST, usVersion) == 8 &&
              offsetof(ZYMUSERLIST, cUser) == 10 && offsetof(ZYMUSERLIST, azymusr) == 12);
static_assert(sizeof(ZYMUSERLIST) <= kZymUserListBufferSize);

static_assert(sizeof(ZYMUSERMAPLIST) == kZymUserMapBufferSize);

static_assert(sizeof(ZYXEXTMEMACCESS) == 12);
static_assert(offsetof(ZYXEXTMEMACCESS, iPage) == 2 && offsetof(ZYXEXTMEMACCESS, abSignature) == 4);

static_assert(sizeof(ZYXCONTEXTREQUEST) == 72);
static_assert(
    offsetof(ZYXCONTEXTREQUEST, pszSubSystem) == 8 &&
    offsetof(ZYXCONTEXTREQUEST, pszPortSpec) == 16 &&
    offsetof(ZYXCONTEXTREQUEST, pzybsrFirst) == 24 && offsetof(ZYXCONTEXTREQUEST, cBox) == 32 &&
    offsetof(ZYXCONTEXTREQUEST, flCtrl) == 36 && offsetof(ZYXCONTEXTREQUEST, fuEntries) == 40 &&
    offsetof(ZYXCONTEXTREQUEST, pvDest) == 48 && offsetof(ZYXCONTEXTREQUEST, cbDest) == 56 &&
    offsetof(ZYXCONTEXTREQUEST, cxmacc) == 60 && offsetof(ZYXCONTEXTREQUEST, pxmacc) == 64);

static_assert(sizeof(ZYXUPDATEREQUEST) == 56);
static_assert(offsetof(ZYXUPDATEREQUEST, pszSubSystem) == 8 &&
              offsetof(ZYXUPDATEREQUEST, pszPortSpec) == 16 &&
              offsetof(ZYXUPDATEREQUEST, pzybsrFirst) == 24 &&
              offsetof(ZYXUPDATEREQUEST, cBox) == 32 && offsetof(ZYXUPDATEREQUEST, flCtrl) == 36 &&
              offsetof(ZYXUPDATEREQUEST, pvSrc) == 40 && offsetof(ZYXUPDATEREQUEST, cbSrc) == 48);

static_assert(sizeof(ZYXTRANSFERRESULT) == 12);
static_assert(offsetof(ZYXTRANSFERRESULT, cBox) == 4 &&
              offsetof(ZYXTRANSFERRESULT, cbTransferSize) == 8);
