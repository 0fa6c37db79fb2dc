// The record classes of com.mavu as the host's object model knows them: every field with its
// descriptor and the value the class's constructor gives it. The host prints this table and
// the Java twin prints the real classes the same way, so that the two are compared.

#include "vm.h"

namespace jnihost {

namespace {

constexpr FieldInit kZero{};
constexpr FieldInit kNew{FieldInit::Kind::kNew, 0};
constexpr FieldInit Array(int n) {
    return FieldInit{FieldInit::Kind::kNewArray, n};
}

const std::string kApi = "com/mavu/ZyJavaApi$";
const std::string kExt = "com/mavu/ZyExtended$";
const std::string kSb = "Ljava/lang/StringBuffer;";
const std::string kString = "Ljava/lang/String;";
const std::string kObject = "Ljava/lang/Object;";

// (Built by appending: g++ 12 at -O3 warns falsely on a literal + a temporary string.)
std::string Api(const std::string& name) {
    std::string sig = "L";
    sig += kApi;
    sig += name;
    sig += ";";
    return sig;
}
std::string ArrayOf(const std::string& sig) {
    std::string array = "[";
    array += sig;
    return array;
}

}  // namespace

const std::vector<RecordSpec>& RecordClasses() {
    static const std::vector<RecordSpec> classes = {
        {kApi + "ZYBSERIAL",
         {{"ulSerial", "J", kZero}, {"usMask", "S", kZero}, {"usReserved", "S", kZero}}},
        {kApi + "ZYBBOXENTRY",
         {{"flCtrl", "J", kZero},
          {"ulFirmCode", "J", kZero},
          {"ulUserCode", "J", kZero},
          {"ulData1", "J", kZero},
          {"ulData2", "J", kZero}}},
        {kApi + "ZYBBOXDATA",
         {{"flCtrl", "J", kZero},
          {"usVersion", "S", kZero},
          {"cEntry", "S", kZero},
          {"azybbxe", ArrayOf(Api("ZYBBOXENTRY")), Array(10)}}},
        {kApi + "ZYBBOXCONFIG",
         {{"flCtrl", "J", kZero},
          {"usVersion", "S", kZero},
          {"usReserved", "S", kZero},
          {"ulProgramCount", "J", kZero},
          {"ulConfig", "J", kZero},
          {"usExtMemSize", "S", kZero},
          {"usAsicBuild", "S", kZero}}},
        {kApi + "ZYBEXTMEM",
         {{"fsCtrl", "S", kZero},
          {"iPage", "S", kZero},
          {"abSignature", "[B", Array(8)},
          {"abData", "[B", Array(32)}}},
        {kApi + "ZYBBOXLIST",
         {{"flCtrl", "J", kZero},
          {"cBox", "S", kZero},
          {"usReserved", "S", kZero},
          {"azybsr", ArrayOf(Api("ZYBSERIAL")), Array(10)}}},
        {kApi + "ZYBVERSION",
         {{"usVersion", "S", kZero},
          {"usSubVersion", "S", kZero},
          {"usBuild", "S", kZero},
          {"usCount", "S", kZero},
          {"usYear", "S", kZero},
          {"bMonth", "B", kZero},
          {"bDay", "B", kZero},
          {"ulReserved1", "J", kZero}}},
        {kApi + "ZYBSTATUS", {{"usFlags", "S", kZero}, {"usDrvInt", "S", kZero}}},
        {kApi + "ZYBPORT", {{"ulAddress", "J", kZero}}},
        {kApi + "ZYBPORTNAME",
         {{"flCtrl", "J", kZero}, {"lPort", "J", kZero}, {"pszPort", kString, kZero}}},
        {kApi + "ZYBPROGRAM",
         {{"flCtrl", "J", kZero},
          {"zybbxe", Api("ZYBBOXENTRY"), kNew},
          {"abSignature", "[B", Array(8)}}},
        {kApi + "ZYBSYSTEM",
         {{"flCtrl", "J", kZero},
          {"pszServerName", kSb, kNew},
          {"idNetUser", "S", kZero},
          {"cMaxUser", "S", kZero},
          {"cFreeUser", "S", kZero},
          {"cbMaxData", "S", kZero},
          {"cRefreshError", "S", kZero},
          {"usReserved1", "S", kZero}}},
        {kApi + "ZYBOPENENTRY",
         {{"flCtrl", "J", kZero},
          {"hzybsys", "J", kZero},
          {"lPort", "J", kZero},
          {"pszPort", kSb, kNew},
          {"zybsr", Api("ZYBSERIAL"), kNew},
          {"usVersion", "S", kZero},
          {"usEntry", "S", kZero},
          {"ulFirmCode", "J", kZero},
          {"ulUserCode", "J", kZero}}},
        {kApi + "ZYBACCESS",
         {{"flCtrl", "J", kZero},
          {"lFirmCode", "J", kZero},
          {"lUserCode", "J", kZero},
          {"flStdCtrl", "J", kZero},
          {"bVersionLow", "B", kZero},
          {"bVersionHigh", "B", kZero},
          {"idNetUser", "I", kZero},
          {"pszAppName", kSb, kZero},
          {"pszServerName", kSb, kZero}}},
        {kApi + "ZYBAREA",
         {{"flCtrl", "J", kZero},
          {"flSelCtrl", "J", kZero},
          {"ulSelectCode", "J", kZero},
          {"ulCrc", "J", kZero},
          {"ulReserved", "J", kZero},
          {"pbGapMap", "[B", kZero},
          {"pvCtrl", Api("ZYBSELECT"), kZero}}},
        {kApi + "ZYBSELECT",
         {{"flCtrl", "J", kZero},
          {"ulCacheId", "J", kZero},
          {"ulCrc", "J", kZero},
          {"cbInit", "I", kZero},
          {"abInit", "[B", Array(26)}}},
        {kApi + "pInt", {{"value", "I", kZero}}},
        {kApi + "ZYBIPADDR", {{"aus", "[S", Array(8)}}},
        {kApi + "ZYMSERVER",
         {{"ulCtrl", "J", kZero},
          {"pszName", kSb, kNew},
          {"pszDescription", kSb, kNew},
          {"zybia", Api("ZYBIPADDR"), kNew},
          {"idUpdate", "J", kZero},
          {"cAvailCluster", "S", kZero},
          {"cUsedCluster", "S", kZero}}},
        {kApi + "ZYMCLUSTERMAP",
         {{"ulCtrl", "J", kZero}, {"idUpdate", "J", kZero}, {"abMap", "[B", Array(204)}}},
        {kApi + "ZYMCLUSTER",
         {{"ulCtrl", "J", kZero},
          {"szName", kSb, kNew},
          {"ulFirmCode", "J", kZero},
          {"ulUserCode", "J", kZero},
          {"idCluster", "S", kZero},
          {"cMaxUser", "S", kZero},
          {"cFreeUser", "S", kZero},
          {"cFreeUserZyNet", "S", kZero}}},
        {kApi + "ZYMCLUSTERLIST",
         {{"ulCtrl", "J", kZero},
          {"idUpdate", "J", kZero},
          {"cEntry", "S", kZero},
          {"cSubsequent", "S", kZero},
          {"azymclu", ArrayOf(Api("ZYMCLUSTER")), Array(9)}}},
        {kApi + "ZYMUSERLIST",
         {{"ulCtrl", "J", kZero},
          {"idUpdate", "J", kZero},
          {"usVersion", "S", kZero},
          {"cUser", "S", kZero},
          {"azymusr", ArrayOf(Api("ZYMUSER")), kZero}}},
        {kApi + "ZYMUSER", {}},
        {kApi + "ZYMUSERMAPLIST", {}},
        {kExt + "ZYXEXTMEMACCESS",
         {{"mfsCtrl", "S", kZero}, {"miPage", "S", kZero}, {"mabSignature", "[B", Array(8)}}},
        {kExt + "ZYXCONTEXTREQUEST",
         {{"mpszSubSystem", kString, kZero},
          {"mpszPortSpec", kString, kZero},
          {"mpzybsrFirst", Api("ZYBSERIAL"), kZero},
          {"mcBox", "J", kZero},
          {"mflCtrl", "J", kZero},
          {"mfuEntries", "J", kZero},
          {"mpvDest", kObject, kZero},
          {"mpxmacc", ArrayOf("L" + kExt + "ZYXEXTMEMACCESS;"), kZero}}},
        {kExt + "ZYXUPDATEREQUEST",
         {{"mpszSubSystem", kString, kZero},
          {"mpszPortSpec", kString, kZero},
          {"mpzybsrFirst", Api("ZYBSERIAL"), kZero},
          {"mcBox", "J", kZero},
          {"mflCtrl", "J", kZero},
          {"mpvSrc", kObject, kZero}}},
        {kExt + "ZYXTRANSFERRESULT", {{"mcBox", "I", kZero}, {"mcbTransferSize", "I", kZero}}},
    };
    return classes;
}

}  // namespace jnihost
