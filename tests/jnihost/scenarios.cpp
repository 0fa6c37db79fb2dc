// The scenarios: every native of ZyJavaApi, ZyExtended and ZyJavaRmtPgm called through the
// host's JNIEnv on the built-in simulator, one printed line per result. JniTwin.java holds
// the same table for a real JVM; the two outputs are compared line for line.

#include "scenarios.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <type_traits>

namespace jnihost {

namespace {

#define API "Java_com_mavu_ZyJavaApi_"
#define STR "Ljava_lang_String_2"
#define REC(name) "Lcom_mavu_ZyJavaApi_00024" #name "_2"

constexpr const char* kListBoxConfig = API "ZybListBox2__JJJ" STR REC(ZYBSERIAL) REC(ZYBBOXCONFIG);
constexpr const char* kListBoxData = API "ZybListBox2__JJJ" STR REC(ZYBSERIAL) REC(ZYBBOXDATA);
constexpr const char* kListBoxPage = API "ZybListBox2__JJ" STR REC(ZYBSERIAL) REC(ZYBEXTMEM);
constexpr const char* kProgramConfig = API "ZybProgram2__JJ" STR REC(ZYBSERIAL) REC(ZYBBOXCONFIG);
constexpr const char* kProgramPage = API "ZybProgram2__JJ" STR REC(ZYBSERIAL) REC(ZYBEXTMEM);
constexpr const char* kProgramEntry = API "ZybProgram2__JJ" STR REC(ZYBSERIAL) REC(ZYBPROGRAM);
constexpr const char* kQueryEntryData = API "ZybQueryEntry2__JJ" REC(ZYBBOXDATA);
constexpr const char* kQueryEntryEntry = API "ZybQueryEntry2__JJ" REC(ZYBBOXENTRY);
constexpr const char* kQueryEntryOpen = API "ZybQueryEntry2__JJ" REC(ZYBOPENENTRY);
constexpr const char* kQuerySystemOpen = API "ZybQuerySystem2__JJ" REC(ZYBOPENENTRY) "I";
constexpr const char* kQuerySystemRecord = API "ZybQuerySystem2__JJ" REC(ZYBSYSTEM) "I";
constexpr const char* kQuerySystemText = API "ZybQuerySystem2__JJLjava_lang_Object_2I";
constexpr const char* kNetClusterList = API "ZymQueryNetCluster__JJI" REC(ZYMCLUSTERLIST);
constexpr const char* kNetUserMap = API "ZymQueryNetCluster__JJI" REC(ZYMUSERMAPLIST);
constexpr const char* kNetServerMap = API "ZymQueryNetServer__JJ" REC(ZYMCLUSTERMAP);
constexpr const char* kNetServer = API "ZymQueryNetServer__JJ" REC(ZYMSERVER);

constexpr const char* kApi = "com/mavu/ZyJavaApi$";
constexpr const char* kExt = "com/mavu/ZyExtended$";

const std::vector<std::uint8_t> kSixteen = {'s', 'i', 'x', 't', 'e', 'e', 'n', ' ',
                                            'b', 'y', 't', 'e', 's', '.', '.', '.'};

// The file names of the scenarios, from ASCII to a supplementary character.
const std::u16string kContextNames[] = {u"ctx.rtc", u"ctx \u00e9.rtc", u"\u65e5\u672c ctx.rtc",
                                        u"\U0001F600.rtc"};
const std::u16string kUpdateNames[] = {u"\U0001F600 upd.rtu", u"upd \u00e9.rtu",
                                       u"\u65e5\u672c.rtu", u"u.rtu", u"missing \u00e9.rtu"};

class Table {
  public:
    Table(Natives& natives, std::ostream& out) : natives_(natives), out_(out), vm_(Vm::Get()) {
        rmt_ = vm_.New("com/mavu/ZyJavaRmtPgm");
    }

    void Run();

  private:
    // ---- values ----
    JString S(const std::u16string& text) { return {vm_.NewString(text)}; }
    JBytes B(const std::vector<std::uint8_t>& bytes) { return {vm_.NewByteArray(bytes)}; }
    Object* Sb(const std::u16string& text) { return vm_.NewStringBuffer(text); }
    Object* Api(const char* name) { return vm_.New(std::string(kApi) + name); }
    Object* Ext(const char* name) { return vm_.New(std::string(kExt) + name); }
    Object* Serial(jlong number, int mask) {
        Object* s = Api("ZYBSERIAL");
        SetJ(s, "ulSerial", number);
        SetJ(s, "usMask", mask);
        return s;
    }
    JObjects Serials(const std::vector<Object*>& boxes) {
        return {vm_.NewObjectArray(std::string(kApi) + "ZYBSERIAL", boxes)};
    }
    JObjects Strings(const std::vector<std::u16string>& texts) {
        std::vector<Object*> strings;
        for (const std::u16string& t : texts) {
            strings.push_back(S(t));
        }
        return {vm_.NewObjectArray("java/lang/String", strings)};
    }
    void SetJ(Object* o, const char* field, jlong value) {
        Value v;
        v.j = value;
        vm_.Set(o, field, v);
    }
    jlong GetJ(Object* o, const char* field) { return vm_.GetValue(o, field).j; }
    std::string D(Object* o) { return vm_.Dump(o); }

    // ---- calls ----
    // Calls the native of that export name: static natives get their class, the natives of
    // ZyJavaRmtPgm the one instance. Returns the result as printed ("threw CLASS" when it
    // left an exception); value receives the result itself.
    template <typename R, typename... A>
    std::string CallGet(const char* native, jlong& value, A... args) {
        const bool instance = std::string(native).rfind("Java_com_mavu_ZyJavaRmtPgm_", 0) == 0;
        const std::string owner = instance ? ""
                                  : std::string(native).rfind("Java_com_mavu_ZyExtended_", 0) == 0
                                      ? "com/mavu/ZyExtended"
                                      : "com/mavu/ZyJavaApi";
        Object* receiver = instance ? rmt_ : vm_.ClassObject(owner);
        void* fn = natives_.Find(native);
        NativeResult r = instance ? CallNative<R, false>(native, fn, receiver, args...)
                                  : CallNative<R, true>(native, fn, receiver, args...);
        value = r.value.j;
        if (r.exception != nullptr) {
            return "threw " + vm_.ClassName(r.exception);
        }
        if constexpr (std::is_same_v<R, jboolean>) {
            return r.value.j != 0 ? "true" : "false";
        } else {
            return std::to_string(r.value.j);
        }
    }
    template <typename R, typename... A>
    std::string Call(const char* native, A... args) {
        jlong ignored = 0;
        return CallGet<R>(native, ignored, args...);
    }

    std::string LastError() { return "err=" + Call<jint>(API "ZybGetLastError"); }
    std::string ExtError() {
        return "xerr=" + Call<jint>("Java_com_mavu_ZyExtended_ZyxGetLastError");
    }
    std::string RmtError() {
        Object* sb = Sb(u"");
        const std::string code = Call<jint>("Java_com_mavu_ZyJavaRmtPgm_GetLastError");
        const std::string length = Call<jint>("Java_com_mavu_ZyJavaRmtPgm_GetLastErrorText", sb);
        return "rerr=" + code + " text(" + length + ")=" + D(sb);
    }

    // One result line: the label, then the parts separated by spaces. The parts are given
    // as a braced list, so that they are evaluated in order (a call before the dump of what
    // it filled).
    void Line(const std::string& label, std::initializer_list<std::string> parts) {
        out_ << label << ":";
        for (const std::string& part : parts) {
            out_ << " " << part;
        }
        out_ << "\n";
    }

    void Records();
    void Versions();
    void Memory();
    void Subsystem();
    void Texts();
    void Listing();
    void Access();
    void Programming();
    void Network();
    void RemoteContext();
    void RemoteUpdate();
    void Extended();
    void SecondThread();
    void Files();

    Natives& natives_;
    std::ostream& out_;
    Vm& vm_;
    Object* rmt_;
};

void Table::Records() {
    for (const std::string& line : vm_.DescribeRecords()) {
        Line("records", {line});
    }
}

void Table::Versions() {
    Object* sb = Sb(u"v: ");
    Line("version", {Call<jint>(API "MavuKJniGetVersionString", sb), D(sb)});
    Line("set last error", {Call<jint>(API "ZybSetLastError", jlong{77}), LastError()});
    Line("set last error", {Call<jint>(API "ZybSetLastError", jlong{0x1FFFFFFFFLL}), LastError()});
    Line("runtime version 2", {Call<jint>(API "ZybGetVersion2", jlong{0}), LastError()});
    Line("runtime version 3", {Call<jint>(API "ZybGetVersion3", jlong{0}), LastError()});
    Line("extension last error",
         {Call<jint>("Java_com_mavu_ZyExtended_ZyxSetLastError", jlong{5}), ExtError()});
}

void Table::Memory() {
    jlong mem = 0;
    const std::string alloc = CallGet<jlong>(API "ZybAllocMem", mem, jlong{16}, jlong{0});
    Line("alloc", {std::string(mem != 0 ? "handle" : "none"), LastError()});
    (void)alloc;
    JBytes source = B({1, 2, 3, 4, 5, 6});
    Line("write mem", {Call<jlong>(API "ZybWriteMem", mem, source, jint{4}), LastError()});
    JBytes target = B(std::vector<std::uint8_t>(6, 0xEE));
    Line("read mem", {Call<jlong>(API "ZybReadMem", mem, target, jint{6}), D(target)});
    JBytes small = B(std::vector<std::uint8_t>(4, 0));
    Line("read beyond", {Call<jlong>(API "ZybReadMem", mem, small, jint{5}), LastError()});
    Line("read null", {Call<jlong>(API "ZybReadMem", mem, JBytes{}, jint{1}), LastError()});
    Line("free", {Call<jboolean>(API "ZybFreeMem", mem)});
    Line("free again", {Call<jboolean>(API "ZybFreeMem", mem), LastError()});
}

void Table::Subsystem() {
    jlong h = 0;
    CallGet<jlong>(API "ZybOpen2", h, jlong{0}, jlong{0}, JString{}, jlong{0}, jlong{0},
                   static_cast<Object*>(nullptr));
    Line("open", {std::string(h != 0 ? "handle" : "none"), LastError()});
    for (const char16_t* filter : {u"", u"COM", u"LP"}) {
        Object* ports = Sb(filter);
        Line("enum ports",
             {Call<jint>(API "ZybEnumPorts2", jlong{0}, jlong{0}, ports), D(ports), LastError()});
    }
    Object* list = Api("ZYBBOXLIST");
    Line("list port USB", {Call<jint>(API "ZybListPort2", h, jlong{0}, S(u"USB"), list), D(list)});
    Object* shortList = Api("ZYBBOXLIST");
    vm_.SetRef(shortList, "azybsr", vm_.NewObjectArray(std::string(kApi) + "ZYBSERIAL", {nullptr}));
    Line("list port short array",
         {Call<jint>(API "ZybListPort2", h, jlong{0}, S(u"USB"), shortList), D(shortList)});
    Line("list port null",
         {Call<jint>(API "ZybListPort2", h, jlong{0}, S(u"USB"), static_cast<Object*>(nullptr)),
          LastError()});
    Object* name = Api("ZYBPORTNAME");
    Line("query port name",
         {Call<jint>(API "ZybQueryPort2", h, jlong{0x10}, S(u"lpt1"), name), D(name)});
    Object* connector = Sb(u"old");
    Line("query port connector",
         {Call<jint>(API "ZybQueryPort2", h, jlong{0x20}, S(u"USB"), connector), D(connector)});
    Object* port = Api("ZYBPORT");
    Line("query port address",
         {Call<jint>(API "ZybQueryPort2", h, jlong{0}, S(u"LPT1"), port), D(port)});
    Line("query port wrong record",
         {Call<jint>(API "ZybQueryPort2", h, jlong{0x10}, S(u"USB"), Api("ZYBPORT")), LastError()});
    Line("query port non-ASCII name", {Call<jint>(API "ZybQueryPort2", h, jlong{0},
                                                  S(u"\u00e9\u65e5\U0001F600"), Api("ZYBPORT")),
                                       LastError()});
    Object* status = Api("ZYBSTATUS");
    Line("status", {Call<jint>(API "ZybQueryStatus2", jlong{1}, jlong{0}, status), D(status)});
    Line("is complete", {Call<jboolean>(API "ZybIsComplete", h), LastError()});
    Line("set port",
         {Call<jint>(API "ZybSetPort2", h, jlong{0}, S(u"USB"), B({1, 2, 3, 4}), jint{4}),
          LastError()});
    Line("control system",
         {Call<jint>(API "ZybControlSystem2", h, jlong{0}, jlong{0}, jlong{0}), LastError()});
    Line("close", {Call<jint>(API "ZybClose2", h), LastError()});
    Line("close again", {Call<jint>(API "ZybClose2", h), LastError()});
}

void Table::Texts() {
    Object* servers = Sb(u"");
    Line("enum servers",
         {Call<jint>(API "ZybEnumServers2", jlong{1}, servers), D(servers), LastError()});
    Object* text = Sb(u"");
    Line("system text",
         {Call<jint>(kQuerySystemText, jlong{1}, jlong{0x20}, text, jint{0}), D(text)});
    Line("system text wrong class", {Call<jint>(kQuerySystemText, jlong{1}, jlong{0x20},
                                                static_cast<Object*>(S(u"not a buffer")), jint{0}),
                                     LastError()});
    Object* system = Api("ZYBSYSTEM");
    Line("system record",
         {Call<jint>(kQuerySystemRecord, jlong{1}, jlong{0}, system, jint{0}), D(system)});
    Object* open = Api("ZYBOPENENTRY");
    Line("system open entry", {Call<jint>(kQuerySystemOpen, jlong{1}, jlong{0x10}, open, jint{0}),
                               D(open), LastError()});
    Object* own = Api("ZYBVERSION");
    Line("info own version", {Call<jint>(API "ZybQueryInfo2", jlong{1}, jlong{0x14}, own), D(own)});
    Object* runtime = Api("ZYBVERSION");
    Line("info runtime version",
         {Call<jint>(API "ZybQueryInfo2", jlong{1}, jlong{0x10}, runtime), D(runtime)});
    Object* info = Sb(u"replaced");
    Line("info text", {Call<jint>(API "ZybQueryInfo2", jlong{1}, jlong{0}, info), D(info)});
    Line("info own version as text",
         {Call<jint>(API "ZybQueryInfo2", jlong{1}, jlong{0x04}, Sb(u"")), LastError()});
    Line("application info",
         {Call<jint>(API "ZybApplicationInfo2", jlong{1}, jlong{0}, static_cast<Object*>(nullptr)),
          LastError()});
}

void Table::Listing() {
    struct Box {
        const char16_t* port;
        jlong serial;
        int mask;
    };
    for (const Box& box :
         {Box{u"USB", 1234567, 4}, Box{u"USB", 2345678, 8}, Box{u"LPT1", 3456789, 1},
          Box{u"COM9", 2345678, 8}, Box{u"USB", 99, 1}}) {
        Object* config = Api("ZYBBOXCONFIG");
        Line("list box config", {Call<jlong>(kListBoxConfig, jlong{1}, jlong{0}, jlong{0},
                                             S(box.port), Serial(box.serial, box.mask), config),
                                 D(config), LastError()});
        Object* data = Api("ZYBBOXDATA");
        Line("list box data", {Call<jlong>(kListBoxData, jlong{1}, jlong{0}, jlong{0}, S(box.port),
                                           Serial(box.serial, box.mask), data),
                               D(data)});
    }
    Object* byNumber = Api("ZYBBOXDATA");
    vm_.SetRef(byNumber, "azybbxe", nullptr);
    Line("list box data by port number", {Call<jlong>(kListBoxData, jlong{1}, jlong{0x08}, jlong{1},
                                                      S(u"ignored"), Serial(2345678, 8), byNumber),
                                          D(byNumber)});
    Object* page = Api("ZYBEXTMEM");
    Line("list box page 0",
         {Call<jlong>(kListBoxPage, jlong{1}, jlong{0}, S(u"USB"), Serial(2345678, 8), page),
          D(page)});
    Object* secret = Api("ZYBEXTMEM");
    SetJ(secret, "fsCtrl", 1);
    SetJ(secret, "iPage", 43);
    vm_.SetRef(secret, "abSignature",
               vm_.NewByteArray({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    Line("list box page 43",
         {Call<jlong>(kListBoxPage, jlong{1}, jlong{0}, S(u"USB"), Serial(2345678, 8), secret),
          D(secret)});
    SetJ(secret, "iPage", 42);
    Line("list box page wrong key",
         {Call<jlong>(kListBoxPage, jlong{1}, jlong{0}, S(u"USB"), Serial(2345678, 8), secret),
          LastError()});
}

void Table::Access() {
    Object* access = Api("ZYBACCESS");
    SetJ(access, "lFirmCode", 10);
    SetJ(access, "lUserCode", 1);
    vm_.SetRef(access, "pszAppName", Sb(u"JNI host \u00e9\u65e5\U0001F600"));
    jlong entry = 0;
    CallGet<jlong>(API "ZybAccess2", entry, jlong{1}, access);
    Line("access", {std::string(entry > 0 ? "entry" : "none"), D(access), LastError()});
    JBytes data = B(kSixteen);
    Object* area = Api("ZYBAREA");
    SetJ(area, "flCtrl", 0x04);
    SetJ(area, "ulSelectCode", 0x5EED);
    Object* crc = Api("pInt");
    Line("encrypt",
         {Call<jint>(API "ZybCrypt2", entry, jlong{0}, data, area, crc), D(data), D(area), D(crc)});
    SetJ(area, "ulCrc", 0);
    Line("decrypt", {Call<jint>(API "ZybCrypt2", entry, jlong{0x01}, data, area, crc), D(data),
                     D(area), D(crc)});
    Object* e = Api("ZYBBOXENTRY");
    Line("query entry", {Call<jlong>(kQueryEntryEntry, entry, jlong{0}, e), D(e)});
    Object* box = Api("ZYBBOXDATA");
    Line("query entry data", {Call<jlong>(kQueryEntryData, entry, jlong{0}, box), D(box)});
    Object* open = Api("ZYBOPENENTRY");
    vm_.SetRef(open, "pszPort", Sb(u"stale"));
    Call<jlong>(kQueryEntryOpen, entry, jlong{0}, open);
    Line("query entry open", {D(vm_.GetValue(open, "pszPort").ref),
                              D(vm_.GetValue(open, "zybsr").ref) +
                                  " usEntry=" + std::to_string(GetJ(open, "usEntry"))});
    Line("query entry bad handle",
         {Call<jlong>(kQueryEntryEntry, jlong{0x7FFF0000LL}, jlong{0}, Api("ZYBBOXENTRY")),
          LastError()});
    Object* select = Api("ZYBSELECT");
    SetJ(select, "cbInit", 3);
    vm_.SetRef(select, "abInit", vm_.NewByteArray({'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    Line("select", {Call<jint>(API "ZybSelect2", entry, jlong{0x40}, jlong{0x1234}, select),
                    "ulCrc=" + std::to_string(GetJ(select, "ulCrc")) +
                        " cached=" + (GetJ(select, "ulCacheId") == entry ? "entry" : "other")});
    Line("unselect", {Call<jint>(API "ZybUnSelect2", entry), LastError()});
    Line("release", {Call<jint>(API "ZybRelease2", entry), LastError()});
    Line("release again", {Call<jint>(API "ZybRelease2", entry), LastError()});
    Line("open entry without record",
         {Call<jlong>(API "ZybOpen2", jlong{0}, jlong{0x10}, JString{}, jlong{0}, jlong{0},
                      static_cast<Object*>(nullptr)),
          LastError()});
}

void Table::Programming() {
    Object* program = Api("ZYBPROGRAM");
    Object* entry = vm_.GetValue(program, "zybbxe").ref;
    SetJ(entry, "flCtrl", 0x102);
    SetJ(entry, "ulFirmCode", 30);
    SetJ(entry, "ulUserCode", 7);
    Line("program entry", {Call<jboolean>(kProgramEntry, jlong{1}, jlong{0x10}, S(u"LPT1"),
                                          Serial(3456789, 1), program),
                           LastError()});
    Object* data = Api("ZYBBOXDATA");
    Line("list after program", {Call<jlong>(kListBoxData, jlong{1}, jlong{0}, jlong{0}, S(u"LPT1"),
                                            Serial(3456789, 1), data),
                                D(data)});
    Object* page = Api("ZYBEXTMEM");
    SetJ(page, "iPage", 1);
    const std::string text = "written by the JNI host: 32 b...";
    vm_.SetRef(page, "abData",
               vm_.NewByteArray(std::vector<std::uint8_t>(text.begin(), text.end())));
    Line("program page",
         {Call<jint>(kProgramPage, jlong{1}, jlong{0}, S(u"USB"), Serial(2345678, 8), page),
          LastError()});
    Object* back = Api("ZYBEXTMEM");
    SetJ(back, "iPage", 1);
    Line("page back",
         {Call<jlong>(kListBoxPage, jlong{1}, jlong{0}, S(u"USB"), Serial(2345678, 8), back),
          D(back)});
    Object* config = Api("ZYBBOXCONFIG");
    Line("program config",
         {Call<jint>(kProgramConfig, jlong{1}, jlong{0}, S(u"USB"), Serial(2345678, 8), config),
          LastError()});
    Line("program config 0x20",
         {Call<jint>(kProgramConfig, jlong{1}, jlong{0x20}, S(u"USB"), Serial(2345678, 8), config),
          LastError()});
}

void Table::Network() {
    jlong h = 0;
    CallGet<jlong>(API "ZybOpen2", h, jlong{0}, jlong{0}, S(u"MAVUSRV"), jlong{0}, jlong{0},
                   static_cast<Object*>(nullptr));
    Line("open server", {std::string(h != 0 ? "handle" : "none"), LastError()});
    Object* server = Api("ZYMSERVER");
    Line("net server", {Call<jint>(kNetServer, h, jlong{0}, server), D(server)});
    Object* map = Api("ZYMCLUSTERMAP");
    Line("net cluster map", {Call<jint>(kNetServerMap, h, jlong{0}, map), D(map)});
    Object* clusters = Api("ZYMCLUSTERLIST");
    Line("net clusters",
         {Call<jint>(kNetClusterList, h, jlong{0}, jint{0}, clusters), D(clusters), LastError()});
    Object* users = Api("ZYMUSERMAPLIST");
    Line("net user map",
         {Call<jint>(kNetUserMap, h, jlong{0}, jint{0}, users), D(users), LastError()});
    Object* userList = Api("ZYMUSERLIST");
    Line("net users", {Call<jint>(API "ZymQueryNetUser", h, jlong{0}, jlong{0}, jlong{0}, userList),
                       D(userList), LastError()});
    Line("net server refused",
         {Call<jint>(kNetServer, jlong{1}, jlong{0x11}, Api("ZYMSERVER")), LastError()});
    Line("close server", {Call<jint>(API "ZybClose2", h)});
}

void Table::RemoteContext() {
    const char* create = "Java_com_mavu_ZyJavaRmtPgm_CreateRemoteContext";
    for (const std::u16string& name : kContextNames) {
        Line("context " + Escape(name),
             {Call<jint>(create, S(name), Serials({Serial(1234567, 4), Serial(2345678, 8)}),
                         Strings({u"USB", u"USB"}), jboolean{JNI_FALSE}),
              RmtError()});
    }
    Line("context append", {Call<jint>(create, S(u"ctx.rtc"), Serials({Serial(3456789, 1)}),
                                       Strings({u"LPT1"}), jboolean{JNI_TRUE}),
                            RmtError()});
    Line("context absent box", {Call<jint>(create, S(u"absent.rtc"), Serials({Serial(7777777, 4)}),
                                           Strings({u"USB"}), jboolean{JNI_FALSE}),
                                RmtError()});
    Line("context null name", {Call<jint>(create, JString{}, Serials({Serial(1234567, 4)}),
                                          Strings({u"USB"}), jboolean{JNI_FALSE}),
                               RmtError()});
    Line("context no boxes",
         {Call<jint>(create, S(u"none.rtc"), Serials({}), Strings({}), jboolean{JNI_FALSE}),
          RmtError()});
    Line("context lengths differ",
         {Call<jint>(create, S(u"two.rtc"), Serials({Serial(1234567, 4), Serial(2345678, 8)}),
                     Strings({u"USB"}), jboolean{JNI_FALSE}),
          RmtError()});
    Line("context null element",
         {Call<jint>(create, S(u"two.rtc"), Serials({Serial(1234567, 4), nullptr}),
                     Strings({u"USB", u"USB"}), jboolean{JNI_FALSE}),
          RmtError()});
    Line("context long port name",
         {Call<jint>(create, S(u"port.rtc"), Serials({Serial(1234567, 4)}),
                     Strings({u"USB\u00e9\u00e9\u00e9\u00e9"}), jboolean{JNI_FALSE}),
          RmtError()});
    Line("error text into null", {Call<jint>("Java_com_mavu_ZyJavaRmtPgm_GetLastErrorText",
                                             static_cast<Object*>(nullptr))});
}

void Table::RemoteUpdate() {
    const char* execute = "Java_com_mavu_ZyJavaRmtPgm_ExecuteRemoteUpdate";
    for (const std::u16string& name : kUpdateNames) {
        Line("update " + Escape(name),
             {Call<jint>(execute, S(name), Serials({Serial(1234567, 4), Serial(3456789, 1)}),
                         Strings({u"USB", u"LPT1"})),
              RmtError()});
    }
    Line("update empty name", {Call<jint>(execute, S(u""), Serials({}), Strings({})), RmtError()});
    Object* data = Api("ZYBBOXDATA");
    Line("after update", {Call<jlong>(kListBoxData, jlong{1}, jlong{0}, jlong{0}, S(u"USB"),
                                      Serial(1234567, 4), data),
                          D(data)});
}

void Table::Extended() {
    const char* context = "Java_com_mavu_ZyExtended_ZyxGetRemoteContext";
    Line("ext context",
         {Call<jboolean>(context, S(u"USB"), jlong{0x3FF}, jlong{0}, jboolean{JNI_FALSE},
                         jboolean{JNI_FALSE}, S(u"ext \u00e9.rtc")),
          ExtError()});
    Line("ext update missing", {Call<jboolean>("Java_com_mavu_ZyExtended_ZyxSetRemoteUpdate",
                                               S(u"none \u65e5\u672c.rtu"), jboolean{JNI_TRUE}),
                                ExtError()});
    Line("ext update empty",
         {Call<jboolean>("Java_com_mavu_ZyExtended_ZyxSetRemoteUpdate", S(u""), jboolean{JNI_TRUE}),
          ExtError()});
    const char* context2 = "Java_com_mavu_ZyExtended_ZyxGetRemoteContext2";
    Object* request = Ext("ZYXCONTEXTREQUEST");
    vm_.SetRef(request, "mpszPortSpec", S(u"USB"));
    vm_.SetRef(request, "mpzybsrFirst", Serial(1234567, 4));
    SetJ(request, "mcBox", 1);
    SetJ(request, "mfuEntries", 0x3FF);
    Object* result = Ext("ZYXTRANSFERRESULT");
    Line("ext context in memory", {Call<jint>(context2, request, result), D(result),
                                   D(vm_.GetValue(request, "mpvDest").ref)});
    Object* toFile = Ext("ZYXCONTEXTREQUEST");
    vm_.SetRef(toFile, "mpszPortSpec", S(u"LPT1"));
    SetJ(toFile, "mflCtrl", 0x10);
    SetJ(toFile, "mfuEntries", 0x3FF);
    vm_.SetRef(toFile, "mpvDest", S(u"ext \u65e5\u672c \U0001F600.rtc"));
    Line("ext context to file", {Call<jint>(context2, toFile, result), D(result), ExtError()});
    vm_.SetRef(toFile, "mpzybsrFirst", Serial(7777777, 4));
    Line("ext context absent box", {Call<jint>(context2, toFile, result), ExtError()});
    Line("ext context null",
         {Call<jint>(context2, static_cast<Object*>(nullptr), result), ExtError()});
    Line("ext context not a request", {Call<jint>(context2, vm_.New("java/lang/Object"), result)});
    const char* update2 = "Java_com_mavu_ZyExtended_ZyxSetRemoteUpdate2";
    Object* apply = Ext("ZYXUPDATEREQUEST");
    vm_.SetRef(apply, "mpszPortSpec", S(u"USB"));
    vm_.SetRef(apply, "mpzybsrFirst", Serial(1234567, 4));
    SetJ(apply, "mcBox", 1);
    vm_.SetRef(apply, "mpvSrc", vm_.NewByteArray({'n', 'o', ' ', 'u', 'p', 'd', 'a', 't', 'e'}));
    Object* applied = Ext("ZYXTRANSFERRESULT");
    Line("ext update bytes", {Call<jboolean>(update2, apply, applied), D(applied), ExtError()});
    SetJ(apply, "mflCtrl", 0x10);
    vm_.SetRef(apply, "mpvSrc", S(u"\U0001F600 upd.rtu"));
    Line("ext update file", {Call<jboolean>(update2, apply, applied), D(applied), ExtError()});
    Line("ext update not a request",
         {Call<jboolean>(update2, static_cast<Object*>(S(u"not a request")), applied)});
}

void Table::SecondThread() {
    // A thread of its own, attached through the JavaVM as a Java thread would be: the last
    // error it sets and what the first thread reads afterwards.
    Call<jint>(API "ZybSetLastError", jlong{11});
    std::string seen;
    std::thread other([&] {
        JNIEnv* env = nullptr;
        JavaVM* jvm = vm_.javaVm();
        if (jvm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
            Fail("AttachCurrentThread failed");
        }
        seen = Call<jint>(API "ZybSetLastError", jlong{22});
        seen += " " + LastError();
        jvm->DetachCurrentThread();
    });
    other.join();
    Line("second thread", {seen, "then first thread", LastError()});
}

// FNV-1a of a file's bytes: the scenarios print it with the size of every file written.
std::uint32_t Fnv(const std::string& bytes) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h = (h ^ c) * 16777619u;
    }
    return h;
}

// A file name as a Java program lists it. Names the system keeps as UTF-16 are taken as they
// are; names kept as bytes are decoded as UTF-8 the way the JVM decodes them in a UTF-8
// locale: a byte that starts no well-formed character, and an encoded surrogate (three
// bytes), each become U+FFFD.
// (A template, so that only the branch of this system is compiled.)
template <typename Path>
std::u16string ListedName(const Path& path) {
    if constexpr (!std::is_same_v<typename Path::value_type, char>) {
        return path.u16string();
    } else {
        const std::string& bytes = path.native();
        std::u16string name;
        std::size_t i = 0;
        while (i < bytes.size()) {
            const auto b = [&](std::size_t k) {
                return i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0u;
            };
            const auto tail = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
            const unsigned c = b(0);
            char32_t code = 0;
            std::size_t n = 1;
            bool ok = true;
            if (c < 0x80) {
                code = c;
            } else if (c >= 0xC2 && c <= 0xDF && tail(1)) {
                code = ((c & 0x1F) << 6) | (b(1) & 0x3F);
                n = 2;
            } else if ((c & 0xF0) == 0xE0 && tail(1) && tail(2) && (c != 0xE0 || b(1) >= 0xA0)) {
                code = ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
                n = 3;
                ok = code < 0xD800 || code > 0xDFFF;
            } else if (c >= 0xF0 && c <= 0xF4 && tail(1) && tail(2) && tail(3) &&
                       (c != 0xF0 || b(1) >= 0x90) && (c != 0xF4 || b(1) < 0x90)) {
                code = ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                       (b(3) & 0x3F);
                n = 4;
            } else {
                ok = false;
            }
            if (!ok) {
                name += u'\uFFFD';
            } else if (code >= 0x10000) {
                name += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
                name += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                name += static_cast<char16_t>(code);
            }
            i += n;
        }
        return name;
    }
}

void Table::Files() {
    std::vector<std::pair<std::u16string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::u16string name = ListedName(entry.path().filename());
        const auto besideItsFile = [&](size_t suffix) {
            return std::filesystem::exists(entry.path().parent_path() /
                                           std::filesystem::path(entry.path().native().substr(
                                               0, entry.path().native().size() - suffix)));
        };
        if ((name.ends_with(u".lock") && besideItsFile(5)) ||
            (name.ends_with(u".counter") && besideItsFile(8))) {
            // The lock and the change counter beside a state file, which only some systems
            // keep there (others in no file, or in the user's private counter folder): not
            // part of the result (a file of that ending and another name is).
            continue;
        }
        if (name.ends_with(u".journal")) {
            // The simulator's own write-ahead record of its state file, not written by a
            // native: only its presence is part of the result.
            files.emplace_back(name, "present");
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        char text[64];
        std::snprintf(text, sizeof text, "%zu bytes fnv %08x", bytes.size(), Fnv(bytes));
        files.emplace_back(name, text);
    }
    std::sort(files.begin(), files.end());
    for (const auto& [name, text] : files) {
        Line("file \"" + Escape(name) + "\"", {text});
    }
}

void Table::Run() {
    Records();
    Versions();
    Memory();
    Subsystem();
    Texts();
    Listing();
    RemoteUpdate();  // first: the update file was made for the boxes as they start
    Access();
    Programming();
    Network();
    RemoteContext();
    Extended();
    SecondThread();
    Files();
}

}  // namespace

void RunScenarios(Natives& natives, std::ostream& out) {
    Table table(natives, out);
    table.Run();
}

}  // namespace jnihost
