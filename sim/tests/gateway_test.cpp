// The gateway commands as the agent sends them, against the real simulator.

#include <gtest/gtest.h>

#include "common/encoding/fields.h"
#include "common/text/hex.h"
#include "sim/tests/farm_fixture.h"

namespace zep::sim::testing {
namespace {

using encoding::DecodeProfileField;
using encoding::DecodeScrambledBase64;

// Converts UTF-8 test text to GBK bytes, the charset the gateway declares for its replies, so
// expected bodies can be compared byte for byte. Replies made only of ASCII are compared without
// it.
std::string gbk(std::string_view utf8) {
    return codepage::encode(utf8, codepage::kGbk);
}

// The answer of the test farm's USB token (key 00112233...EEFF) to the challenge "1A2B".
constexpr const char* kTokenAnswer = "e1c8174b369ab573d985fc99b07a2b1b43415db5";

using GatewayTest = FarmSimTest;

// Every gateway reply is INI text with CRLF line ends, starting with a [RESULT] section whose
// result and MsgID are 0 and whose MsgDesc is empty on success.
TEST_F(GatewayTest, AuthTypeAndClientVersionReplies) {
    EXPECT_EQ(get("/ZEPAGENT.xgi?CMD=GETAUTHTYPE").body,
              "[RESULT]\r\nresult=0\r\nMsgID=0\r\nMsgDesc=\r\n[Farm]\r\nAuthType=0\r\n");
    EXPECT_EQ(get("/ZEPAGENT.xgi?CMD=GetClientExeVer&Language=ZH-CN").body,
              "[RESULT]\r\nresult=0\r\nMsgID=0\r\nMsgDesc=\r\nVersion=4.3.2.1\r\n");
}

// Each case sends one GETAppList through the fixture's appList. The result codes seen are 1 with
// MsgID 1001 for wrong credentials, 1 with 1002 for an auth type the user does not have, 2 with 22
// for a failed Policy, and 2 with 21 for a password that must change.
TEST_F(GatewayTest, SignInChecksEachAuthenticationTypeAsTheAgentSendsIt) {
    struct Case {
        const char* what;
        const char* user;
        std::string pwd;
        const char* flag;
        int type;
        const char* policy;
        int result;
        const char* msgId;
    };
    // For type 0 only the lower-case MD5 hex digest signs in. The clear password and the digest
    // re-encoded through text::HexEncode are refused. Type 1 takes the clear password and refuses
    // its digest. For type 2 the AuthFlag carries the challenge, so the same answer fails under
    // another challenge or none. AuthType -1 is still a number and gets 1002, unlike the
    // non-numeric AuthType of the next test.
    const Case cases[] = {
        {"type 0 with the MD5 digest", "alice", md5("Secret99"), "", 0, "8,y,y,y,n", 0, "0"},
        {"user names ignore case", "ALICE", md5("Secret99"), "", 0, "8,y,y,y,n", 0, "0"},
        {"Chinese user name in GBK", "张伟", md5("密码12"), "", 0, "6,n,n,y,y", 0, "0"},
        {"name with a blank and an ampersand", "li lei&co", md5("Li+Lei 1"), "", 0, "8,y,y,y,y", 0,
         "0"},
        {"type 0 with the clear password", "alice", "Secret99", "", 0, "8,y,y,y,n", 1, "1001"},
        {"upper-case digest", "alice", text::HexEncode(text::HexDecode(md5("Secret99"))), "", 0,
         "8,y,y,y,n", 1, "1001"},
        {"wrong password", "alice", md5("secret99"), "", 0, "8,y,y,y,n", 1, "1001"},
        {"unknown user", "mallory", md5("Secret99"), "", 0, "8,y,y,y,n", 1, "1001"},
        {"auth type of another method", "alice", md5("Secret99"), "", 3, "", 1, "1002"},
        {"auth type not a number", "alice", md5("Secret99"), "", -1, "", 1, "1002"},
        {"policy: no lower-case letter", "alice", md5("Secret99"), "", 0, "8,y,n,y,n", 2, "22"},
        {"policy: too short", "alice", md5("Secret99"), "", 0, "5,y,y,y,n", 2, "22"},
        {"policy: unreadable text", "alice", md5("Secret99"), "", 0, "8yyyn", 2, "22"},
        {"password must change", "fresh", md5("Fresh123"), "", 0, "8,y,y,y,n", 2, "21"},
        {"type 1: the token's password", "tok", "TokenPw1", "", 1, "", 0, "0"},
        {"type 1: a digest is not the password", "tok", md5("TokenPw1"), "", 1, "", 1, "1001"},
        {"type 2: the token's answer", "key", kTokenAnswer, "1A2B", 2, "", 0, "0"},
        {"type 2: answer to another challenge", "key", kTokenAnswer, "1A2C", 2, "", 1, "1001"},
        {"type 2: no challenge", "key", kTokenAnswer, "", 2, "", 1, "1001"},
        {"type 3: the typed password", "sms", "Sms-123", "", 3, "", 0, "0"},
        {"type 3: wrong password", "sms", "Sms-124", "", 3, "", 1, "1001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ini::IniDoc reply = readReply(appList(c.user, c.pwd, c.flag, c.type, c.policy));
        EXPECT_EQ(reply.readInt("RESULT", "result", -100), c.result);
        EXPECT_EQ(reply.readString("RESULT", "MsgID"), c.msgId);
        // A catalogue comes only with success, and MsgDesc is empty exactly when the result is 0.
        EXPECT_EQ(reply.hasSection("dirList"), c.result == 0);
        EXPECT_EQ(reply.readString("RESULT", "MsgDesc").empty(), c.result == 0);
    }
}

// A non-numeric AuthType is not an authentication failure but result 4, MsgID 1201, the same reply
// as a request with missing parameters.
TEST_F(GatewayTest, AuthTypeNotANumberIsAMalformedRequest) {
    const HttpReply reply =
        get("/ZEPAGENT.xgi?CMD=GETAppList&Language=EN&User=alice&PWD=x&AuthFlag=&AuthType=zero"
            "&Policy=");
    EXPECT_EQ(reply.body, "[RESULT]\r\nresult=4\r\nMsgID=1201\r\nMsgDesc=Malformed request\r\n");
}

// The whole body is compared as GBK bytes, so key order, CRLFs and empty keys all count. [dirList]
// names folder sections in order, and DIR_NULL, which holds applications outside any folder, comes
// first. Each folder names its list section, and each list names one section per application. Icon
// data is sent as hex text.
TEST_F(GatewayTest, CatalogueLayoutWithFoldersIconsAndCharSet) {
    const HttpReply reply = appList("guest", md5("Guest123"), "", 0);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=GBK");
    EXPECT_EQ(reply.body, gbk("[RESULT]\r\nresult=0\r\nMsgID=0\r\nMsgDesc=\r\n"
                              "[ServerCharSet]\r\nCHARSET=2052\r\n"
                              "[dirList]\r\ndir1=DIR_NULL\r\ndir2=DIR1\r\n"
                              "[DIR_NULL]\r\napplist=DIR_NULL_LIST\r\n"
                              "[DIR_NULL_LIST]\r\napp1=DIR_NULL_APP1\r\n"
                              "[DIR_NULL_APP1]\r\napp_id=APP02\r\nName=Top\r\n"
                              "App_Type_mode=2\r\ndescription=\r\nIsAutoLogin=0\r\n"
                              "URL=ZEP://abc\r\nIco_Name=\r\nIco=\r\nIcoIco=\r\n"
                              "AppOpenFileTypes=\r\n"
                              "[DIR1]\r\nID=DIR01\r\nName=办公\r\nDesc=工作用\r\n"
                              "applist=DIR1_LIST\r\n"
                              "[DIR1_LIST]\r\napp1=DIR1_APP1\r\n"
                              "[DIR1_APP1]\r\napp_id=APP01\r\nName=记事本\r\n"
                              "App_Type_mode=0\r\ndescription=文本编辑\r\nIsAutoLogin=0\r\n"
                              "URL=\r\nIco_Name=app.ico\r\nIco=424D0102AB\r\n"
                              "IcoIco=00000100FF10\r\nAppOpenFileTypes=.txt\r\n"));
}

TEST_F(GatewayTest, CatalogueHoldsOnlyTheApplicationsPublishedToTheUser) {
    // Collects app_id values in section order, so the expected strings also fix the catalogue
    // order: the top-level APP02 before the folder's applications.
    const auto ids = [&](std::string_view user, std::string_view password) {
        const ini::IniDoc reply = readReply(appList(user, md5(password), "", 0));
        std::string out;
        for (const std::string& section : reply.sections()) {
            if (reply.hasKey(section, "app_id")) {
                out += reply.readString(section, "app_id") + " ";
            }
        }
        return out;
    };
    EXPECT_EQ(ids("alice", "Secret99"), "APP02 APP01 APP03 ");
    // guest gets the same catalogue without APP03, which is not published to that user.
    EXPECT_EQ(ids("guest", "Guest123"), "APP02 APP01 ");
}

// A type 3 sign-in issues a one-time password in [dynpwd]. From then on a launch with the typed
// password fails with 1001, while the issued value signs in.
TEST_F(GatewayTest, OneTimePasswordReplacesThePasswordAfterSignIn) {
    // A failed sign-in still carries the section, empty: the client replaces its
    // password whatever the result.
    EXPECT_EQ(appList("sms", "wrong", "", 3).body,
              gbk("[RESULT]\r\nresult=1\r\nMsgID=1001\r\nMsgDesc=用户名或密码错误\r\n"
                  "[dynpwd]\r\ndynpwd=\r\n"));

    const ini::IniDoc signIn = readReply(appList("sms", "Sms-123", "", 3));
    ASSERT_EQ(signIn.readString("dynpwd", "dynpwd"), "559911");
    EXPECT_EQ(
        readReply(application("sms", "Sms-123", "0", 3, "APP01")).readString("RESULT", "MsgID"),
        "1001");
    EXPECT_EQ(
        readReply(application("sms", "559911", "0", 3, "APP01")).readInt("RESULT", "result", -1),
        0);
    // A refresh with the replacement keeps it.
    EXPECT_EQ(readReply(appList("sms", "559911", "", 3)).readString("dynpwd", "dynpwd"), "559911");
}

TEST_F(GatewayTest, LaunchProfileCarriesTheApplicationsValuesEncodedForTheClient) {
    const HttpReply reply = application("alice", md5("Secret99"), "0", 0, "APP01");
    ASSERT_EQ(reply.status, 200);
    const ini::IniDoc profile = readReply(reply);
    // FarmPort must echo the port this run's gateway listens on, which changes from run to run, so
    // the expected value is built at run time.
    const std::string port = std::to_string(sim->gatewayPort());

    // Section and key order as the agent's own writer has them.
    EXPECT_EQ(profile.sections(),
              (std::vector<std::string>{"RESULT", "Farm", "Session", "Application", "Server"}));
    EXPECT_EQ(profile.keys("Server"),
              (std::vector<std::string>{"Server_Address", "Server_Name", "Login_User",
                                        "Login_PassWord", "Login_domain", "ZepShellPath"}));
    EXPECT_EQ(profile.keys("Application"),
              (std::vector<std::string>{"App_ID", "App_name", "App_type_mode", "Description",
                                        "Maxed", "x64"}));
    // Only the count of Session keys is fixed here; three of their values are checked below.
    EXPECT_EQ(profile.keys("Session").size(), 20u);

    const struct {
        const char* section;
        const char* key;
        std::string value;
    } plain[] = {
        {"RESULT", "result", "0"},
        {"Farm", "FarmName", "测试农场"},
        {"Farm", "Farmprotocol", "http"},
        {"Farm", "FarmHost", "127.0.0.1"},
        {"Farm", "FarmPort", port},
        {"Farm", "UserName", "616C696365"},
        {"Farm", "PassWord", text::HexEncode(md5("Secret99"))},
        {"Farm", "Auth_Type", "0"},
        {"Farm", "Auth_Flag", "0"},
        {"Farm", "SessionID", "SID00000001"},
        {"Farm", "DefaultAppID", "APP01"},
        {"Session", "Screen_FULL", "0"},
        {"Session", "Width", "1280"},
        {"Session", "Redirect_clip", "1"},
        {"Application", "App_ID", "APP01"},
        {"Application", "App_name", "记事本"},
        {"Application", "Description", "文本编辑"},
        {"Application", "x64", "1"},
        {"Server", "Server_Name", "SRV1"},
    };
    for (const auto& p : plain) {
        EXPECT_EQ(profile.readString(p.section, p.key), p.value) << p.section << " " << p.key;
    }

    // Encoded fields decode with the farm's constants, to the farm's values in GBK.
    const auto scramble = testCodec().scramble;
    EXPECT_EQ(DecodeProfileField(profile.readString("Server", "Login_User"), scramble), "farmuser");
    EXPECT_EQ(DecodeProfileField(profile.readString("Server", "Login_PassWord"), scramble),
              gbk("口令Pw"));
    EXPECT_EQ(DecodeProfileField(profile.readString("Server", "Login_domain"), scramble), "CORP");
    EXPECT_EQ(DecodeScrambledBase64(profile.readString("Server", "ZepShellPath"), scramble),
              "D:\\Zep\\bin\\ZepShell.exe");

    // Every launch gets a session id of its own.
    EXPECT_EQ(readReply(application("alice", md5("Secret99"), "0", 0, "APP01"))
                  .readString("Farm", "SessionID"),
              "SID00000002");
}

// Refused launches never carry a [Server] section. An application that is unknown and one that is
// not published get the same 3/1101 reply.
TEST_F(GatewayTest, LaunchIsRefusedWithoutRightsOrCredentials) {
    struct Case {
        const char* what;
        const char* user;
        std::string pwd;
        const char* app;
        int result;
        const char* msgId;
    };
    const Case cases[] = {
        {"application not published to the user", "guest", md5("Guest123"), "APP03", 3, "1101"},
        {"unknown application", "alice", md5("Secret99"), "APP99", 3, "1101"},
        {"wrong password", "alice", md5("Secret98"), "APP01", 1, "1001"},
        {"password must change first", "fresh", md5("Fresh123"), "APP01", 2, "21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ini::IniDoc reply = readReply(application(c.user, c.pwd, "0", 0, c.app));
        EXPECT_EQ(reply.readInt("RESULT", "result", -100), c.result);
        EXPECT_EQ(reply.readString("RESULT", "MsgID"), c.msgId);
        EXPECT_FALSE(reply.hasSection("Server"));
    }
}

// Only the user name goes through q; the digests go into the target unchanged.
TEST_F(GatewayTest, PasswordChangeChecksOldAndRepeatedPassword) {
    const auto rePwd = [&](std::string_view user, std::string_view oldPwd, std::string_view new1,
                           std::string_view new2) {
        return readReply(get("/ZEPAGENT.xgi?CMD=RePWD&Language=EN&User=" + q(user) +
                             "&OldPwd=" + std::string(oldPwd) + "&NewPwd1=" + std::string(new1) +
                             "&NewPwd2=" + std::string(new2)));
    };
    struct Case {
        const char* what;
        const char* user;
        std::string oldPwd, new1, new2;
        int result;
        const char* msgId;
        const char* text;
    };
    // The cases run in order. "accepted" is last because it changes fresh's password, which the
    // earlier cases still need to be Fresh123. A clear old password is a malformed request
    // (4/1201), while a wrong digest is 5/1301.
    const Case cases[] = {
        {"wrong old password", "fresh", md5("Fresh124"), md5("New1234a"), md5("New1234a"), 5,
         "1301", "The old password is wrong"},
        {"new passwords differ", "fresh", md5("Fresh123"), md5("New1234a"), md5("New1234b"), 5,
         "1302", "The new passwords differ"},
        {"not a digest", "fresh", "Fresh123", md5("New1234a"), md5("New1234a"), 4, "1201",
         "Malformed request"},
        {"token account", "key", md5("x"), md5("y"), md5("y"), 5, "1303",
         "This account's password cannot be changed here"},
        {"unknown user", "nobody", md5("x"), md5("y"), md5("y"), 1, "1001",
         "Wrong user name or password"},
        {"accepted", "fresh", md5("Fresh123"), md5("New1234a"), md5("New1234a"), 0, "0",
         "Password changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ini::IniDoc reply = rePwd(c.user, c.oldPwd, c.new1, c.new2);
        EXPECT_EQ(reply.readInt("RESULT", "result", -100), c.result);
        EXPECT_EQ(reply.readString("RESULT", "MsgID"), c.msgId);
        EXPECT_EQ(reply.readString("RESULT", "MsgDesc"), c.text);
    }
    // The change clears the demand and only the new password signs in.
    EXPECT_EQ(readReply(appList("fresh", md5("New1234a"), "", 0)).readInt("RESULT", "result", -1),
              0);
    EXPECT_EQ(readReply(appList("fresh", md5("Fresh123"), "", 0)).readInt("RESULT", "result", -1),
              1);
}

// Language picks the text of MsgDesc: ZH-TW gets its own wording, GBK-encoded. A failure still
// carries an empty PwdPolicy key.
TEST_F(GatewayTest, PasswordPolicyPerUser) {
    EXPECT_EQ(get("/ZEPAGENT.xgi?CMD=GetPwdPolicy&Language=ZH-CN&User=alice").body,
              "[RESULT]\r\nresult=0\r\nMsgID=0\r\nMsgDesc=\r\nPwdPolicy=6,1,0,1,0\r\n");
    EXPECT_EQ(
        get("/ZEPAGENT.xgi?CMD=GetPwdPolicy&Language=ZH-TW&User=nobody").body,
        gbk("[RESULT]\r\nresult=1\r\nMsgID=1001\r\nMsgDesc=用戶名或密碼錯誤\r\nPwdPolicy=\r\n"));
}

TEST_F(GatewayTest, AutoLoginAnswersRoundTripPerUserAndApplication) {
    const auto scramble = testCodec().scramble;
    // getautologin answers only under this spelling of the path; ZEPAGENT.xgi gives 404, as the
    // address test below checks.
    const auto form = [&](std::string_view extra = {}) {
        return get("/ZepAgent.XGI?CMD=getautologin&AppID=APP03" + std::string(extra)).body;
    };
    // Before anyone signed in from here: the farm's defaults, encoded; the choices as
    // lines, CONTEXTLIST last in its section.
    const ini::IniDoc fresh(codepage::decode(form(), codepage::kGbk));
    EXPECT_EQ(fresh.sections(), (std::vector<std::string>{"Head", "Book"}));
    EXPECT_EQ(DecodeScrambledBase64(fresh.readString("Head", "SEND_COM"), scramble), gbk("默认"));
    EXPECT_EQ(fresh.keys("Book").back(), "CONTEXTLIST");
    EXPECT_EQ(DecodeScrambledBase64(fresh.readString("Book", "CONTEXTLIST"), scramble),
              gbk("总账\r\nSales"));

    // The answer is encoded the same way the gateway encodes its own values. The post sends both
    // choices as HEAD= and BOOK= lines inside one AutoLogin field.
    const std::string answer = encoding::EncodeScrambledBase64(gbk("总账"), scramble);
    const HttpReply posted = postField(
        sim->gatewayPort(), "/ZEPAgent.XGI?CMD=PostAutoLogin&UserID=alice&AppID=APP03", "AutoLogin",
        "HEAD=" + fresh.readString("Head", "SEND_COM") + "\nBOOK=" + answer + "\n");
    EXPECT_EQ(readReply(posted).readInt("RESULT", "result", -1), 0);

    // The command names no user: the gateway takes the one who signed in from this
    // address; UserID names one explicitly.
    EXPECT_EQ(readReply(appList("alice", md5("Secret99"), "", 0)).readInt("RESULT", "result", -1),
              0);
    EXPECT_EQ(ini::IniDoc(form()).readString("Book", "SEND_COM"), answer);
    EXPECT_EQ(ini::IniDoc(form("&UserID=" + q("张伟"))).readString("Book", "SEND_COM"), "");

    // An application without a form: an empty body, which means nothing to set up.
    EXPECT_EQ(get("/ZepAgent.XGI?CMD=getautologin&AppID=APP01").body, "");
}

// Unknown user gives 1, a user without APP03 gives 3, and a wrong field name or a missing UserID
// gives 4.
TEST_F(GatewayTest, AutoLoginPostIsRefusedForStrangers) {
    const struct {
        const char* target;
        const char* field;
        int result;
    } cases[] = {
        {"/ZEPAgent.XGI?CMD=PostAutoLogin&UserID=nobody&AppID=APP03", "AutoLogin", 1},
        {"/ZEPAgent.XGI?CMD=PostAutoLogin&UserID=guest&AppID=APP03", "AutoLogin", 3},
        {"/ZEPAgent.XGI?CMD=PostAutoLogin&UserID=alice&AppID=APP03", "Other", 4},
        {"/ZEPAgent.XGI?CMD=PostAutoLogin&AppID=APP03", "AutoLogin", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const HttpReply reply = postField(sim->gatewayPort(), c.target, c.field, "BOOK=x\n");
        EXPECT_EQ(readReply(reply).readInt("RESULT", "result", -100), c.result);
    }
}

// Any pram other than Client is answered 404.
TEST_F(GatewayTest, ClientDownloadNamesItsFile) {
    const HttpReply reply = get("/Download.XGI?pram=Client");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, std::string_view("MZ\x90\x00setup", 9));
    EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"ZepSetup 4.3.exe\"");
    EXPECT_EQ(get("/Download.XGI?pram=Server").status, 404);
}

// Uses no fixture. Each case writes its own farm with other [Farm] download keys and starts its
// own simulator. An empty ClientDownloadName drops Content-Disposition, and a redirect key answers
// 302 with Location set.
TEST(GatewayDownload, UnnamedAndRedirectedDownloads) {
    const struct {
        const char* farmKeys;
        int status;
        const char* disposition;
        const char* location;
    } cases[] = {
        {"ClientDownload=setup.bin\nClientDownloadName=\n", 200, "", ""},
        {"ClientDownloadRedirect=http://mirror.example/zep.deb\n", 302, "",
         "http://mirror.example/zep.deb"},
    };
    for (const auto& c : cases) {
        zep::testing::TempDir dir;
        const std::string farmSection =
            std::string("[Farm]\nName=D\nCodePage=936\n") + c.farmKeys + "\n";
        FarmSimProcess sim({"--config", writeTestFarm(dir, {}, farmSection).string()});
        ASSERT_GT(sim.gatewayPort(), 0) << sim.firstLine();
        const HttpReply reply = testing::get(sim.gatewayPort(), "/Download.XGI?pram=Client");
        EXPECT_EQ(reply.status, c.status) << c.farmKeys;
        EXPECT_EQ(reply.header("Content-Disposition"), c.disposition) << c.farmKeys;
        EXPECT_EQ(reply.header("Location"), c.location) << c.farmKeys;
    }
}

// The user name goes into the target as raw GBK bytes, and the page shows it as UTF-8. Text from
// the farm is HTML-escaped.
TEST_F(GatewayTest, BoardPageGreetsTheUser) {
    // The agent appends the user name as stored, without escaping.
    const HttpReply reply = get("/AgentBoard.XGI?cmd=UserLogin&user=" + gbk("张伟"));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=UTF-8");
    EXPECT_NE(reply.body.find("<p class=\"user\">张伟</p>"), std::string::npos);
    EXPECT_NE(reply.body.find("Notice &lt;b&gt;"), std::string::npos);
}

// Paths and command names match exactly. A different path spelling gives 404, a different CMD
// value or key gives 400, and the wrong method on a known address gives 405. A command under the
// other path spelling also gives 404. Status 0 in a case accepts any error status.
TEST_F(GatewayTest, AddressesAreExactAndUnknownOnesGetHttpErrors) {
    const struct {
        const char* method;
        const char* target;
        int status;
    } cases[] = {
        {"GET", "/ZEPAGENT.xgi?CMD=GETAUTHTYPE", 200},
        {"GET", "/ZEPAGENT.XGI?CMD=GETAUTHTYPE", 404},
        {"GET", "/zepagent.xgi?CMD=GETAUTHTYPE", 404},
        {"GET", "/ZEPAGENT.xgi?CMD=GETApplication&Language=ZH-CN", 404},
        {"GET", "/ZEPAGENT.XGI?CMD=GETAppList", 404},
        {"GET", "/ZEPAGENT.xgi?CMD=getautologin&AppID=APP03", 404},
        {"GET", "/ZepAgent.XGI?CMD=getautologin&AppID=APP03", 200},
        {"GET", "/ZEPAgent.XGI?CMD=PostAutoLogin&UserID=alice&AppID=APP03", 405},
        {"POST", "/ZEPAGENT.xgi?CMD=GETAUTHTYPE", 405},
        {"GET", "/ZEPAGENT.xgi?CMD=getauthtype", 400},
        {"GET", "/ZEPAGENT.xgi?CMD=DELETEALL", 400},
        {"GET", "/ZEPAGENT.xgi", 400},
        {"GET", "/ZEPAGENT.xgi?cmd=GETAUTHTYPE", 400},
        {"GET", "/", 404},
        {"GET", "/agentboard.xgi?cmd=UserLogin&user=a", 404},
        {"GET", "/AgentBoard.XGI?cmd=Other&user=a", 400},
        {"GET", "/download.xgi?pram=Client", 404},
        {"DELETE", "/ZEPAGENT.xgi?CMD=GETAUTHTYPE", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        // Content-Length: 0 makes the POST and DELETE requests complete, so the server answers at
        // once instead of waiting for a body.
        const std::string request = std::string(c.method) + " " + c.target +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
                                    "Connection: close\r\n\r\n";
        const int status = exchange(sim->gatewayPort(), request).status;
        if (c.status == 0) {
            EXPECT_GE(status, 400);
        } else {
            EXPECT_EQ(status, c.status);
        }
    }
}

// Each of these requests still gets HTTP 200 with the outcome in the body. Missing parameters and
// binary text where numbers are read give 4. A binary AppID with valid credentials gives 3, an
// unknown application. A 6000-byte user name gives 1, an unknown user. A %u escape is not decoded,
// so the user it spells is unknown.
TEST_F(GatewayTest, MalformedRequestsGetErrorsAndTheGatewayKeepsServing) {
    const std::string garbage = "\x01\xFF\xFE%00%zz%%\x7F";
    const struct {
        const char* what;
        std::string target;
        int result;  // -1: any reply without a catalogue or profile
    } cases[] = {
        {"no parameters", "/ZEPAGENT.xgi?CMD=GETAppList", 4},
        {"no Policy",
         "/ZEPAGENT.xgi?CMD=GETAppList&Language=ZH-CN&User=alice&PWD=x&AuthFlag=&"
         "AuthType=0",
         4},
        {"no AppID",
         "/ZEPAGENT.XGI?CMD=GETApplication&Language=ZH-CN&User=alice&PWD=x&"
         "Auth_Flag=0&AuthType=0",
         4},
        {"no User for the policy", "/ZEPAGENT.xgi?CMD=GetPwdPolicy&Language=ZH-CN", 4},
        {"no language for the version", "/ZEPAGENT.xgi?CMD=GetClientExeVer", 4},
        {"no AppID for auto-login", "/ZepAgent.XGI?CMD=getautologin", 4},
        {"binary user",
         "/ZEPAGENT.xgi?CMD=GETAppList&Language=" + garbage + "&User=" + garbage + "&PWD=" +
             garbage + "&AuthFlag=" + garbage + "&AuthType=" + garbage + "&Policy=" + garbage,
         4},
        {"binary application",
         "/ZEPAGENT.XGI?CMD=GETApplication&Language=ZH-CN&User=alice&PWD=" + md5("Secret99") +
             "&Auth_Flag=0&AuthType=0&AppID=" + garbage,
         3},
        {"long value",
         "/ZEPAGENT.xgi?CMD=GETAppList&Language=ZH-CN&User=" + std::string(6000, 'A') +
             "&PWD=&AuthFlag=&AuthType=0&Policy=",
         1},
        {"percent-u form", "/ZEPAGENT.xgi?CMD=GetPwdPolicy&Language=ZH-CN&User=%u0061lice", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HttpReply reply = get(c.target);
        EXPECT_EQ(reply.status, 200);
        const ini::IniDoc doc = readReply(reply);
        EXPECT_EQ(doc.readInt("RESULT", "result", -100), c.result);
    }
    // Whole requests only: the server would wait its read time-out for the rest of a
    // cut one.
    const std::string brokenBody = "--x\r\nbroken";
    // The replies to these requests are ignored. The multipart body is exactly Content-Length long
    // but has no closing boundary, and the plain GET has no HTTP version.
    for (const std::string& raw :
         {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15),
          std::string("GET /ZEPAGENT.xgi?CMD=GETAUTHTYPE\r\n\r\n"),
          "POST /ZEPAgent.XGI?CMD=PostAutoLogin&UserID=alice&AppID=APP03 HTTP/1.1\r\n"
          "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: " +
              std::to_string(brokenBody.size()) + "\r\nConnection: close\r\n\r\n" + brokenBody}) {
        exchange(sim->gatewayPort(), raw);
    }
    // Passing here shows that the broken requests left the gateway able to answer.
    EXPECT_EQ(get("/ZEPAGENT.xgi?CMD=GETAUTHTYPE").status, 200);
}

// requests.log in the fixture's folder gets one line per target, in order, exactly as sent:
// percent escapes stay undecoded, raw bytes stay raw, and targets with no handler are logged too.
TEST_F(GatewayTest, RequestLogHoldsEveryTargetAsReceived) {
    const std::string targets[] = {
        "/ZEPAGENT.xgi?CMD=GETAUTHTYPE",
        "/ZEPAGENT.xgi?CMD=GetPwdPolicy&Language=ZH-CN&User=%D5%C5%CE%B0%20a%26b",
        std::string("/ZEPAGENT.xgi?CMD=GetPwdPolicy&Language=ZH-CN&User=") + "\xD5\xC5" + "+%zz",
        "/nowhere?x=1",
    };
    std::string expected;
    for (const std::string& target : targets) {
        get(target);
        expected += target + "\n";
    }
    EXPECT_EQ(zep::testing::readFile(dir / "requests.log"), expected);
}

}  // namespace
}  // namespace zep::sim::testing
