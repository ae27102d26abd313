#pragma once
// A test farm written into a temporary folder, a running simulator on it, and the
// helpers to talk to its gateway the way the agent does (values percent-encoded byte
// by byte in the farm's code page).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/codepage/codepage.h"
#include "common/encoding/codec_settings.h"
#include "common/encoding/md5.h"
#include "common/ini/ini.h"
#include "sim/gateway/query.h"
#include "sim/tests/farmsim_process.h"
#include "sim/tests/http_probe.h"
#include "testing/tempdir.h"

namespace zep::sim::testing {

// Scrambler constants pinned by the test farm, unlike any default, so that a gateway
// that ignored the farm's [Codec] section would be caught.
inline encoding::CodecParams testCodec() {
    encoding::CodecParams codec;
    codec.scramble = {0x1234, 0x0101, 0x7777};
    codec.url = {0x2345, 0x0011};
    return codec;
}

inline constexpr std::string_view kIcon("\x00\x00\x01\x00\xFF\x10", 6);
inline constexpr std::string_view kBitmap("BM\x01\x02\xAB", 5);

// Users: alice (0, policy 6,1,0,1,0), 张伟 (0), tok (1), key (2), sms (3), fresh (0, must
// change with MsgID 21), guest (0, sees only the top-level app).
inline constexpr const char* kTestFarm = R"([Farm]
Name=测试农场
AuthType=0
CodePage=936
ClientVersion=4.3.2.1
ClientDownload=setup.bin
ClientDownloadName=ZepSetup 4.3.exe
BoardNotice=Notice <b>

[Codec]
ScrambleStart=0x1234
ScrambleMultiplier=0x0101
ScrambleAddend=0x7777
UrlStart=0x2345
UrlStep=0x0011

[Profile]
Server_Name=SRV1
Login_User=farmuser
Login_domain=CORP

[User:alice]
Password=Secret99
AuthType=0
PwdPolicy=6,1,0,1,0

[User:张伟]
Password=密码12
AuthType=0

[User:tok]
Password=TokenPw1
AuthType=1

[User:key]
AuthType=2
TokenKey=00112233445566778899AABBCCDDEEFF

[User:sms]
Password=Sms-123
AuthType=3
OneTimePassword=559911

[User:fresh]
Password=Fresh123
AuthType=0
MustChange=21

[User:guest]
Password=Guest123
AuthType=0

[User:Li Lei&Co]
Password=Li+Lei 1
AuthType=0

[Folder:work]
ID=DIR01
Name=办公
Desc=工作用

[App:APP01]
Name=记事本
Description=文本编辑
Folder=work
Icon=app.ico
Bitmap=app.bmp
AppOpenFileTypes=.txt
Login_PassWord=口令Pw
ZepShellPath=D:\Zep\bin\ZepShell.exe
Screen_FULL=0
Width=1280
x64=1

[App:APP02]
Name=Top
Users=alice,张伟,tok,key,sms,fresh,guest
URL=ZEP://abc
App_Type_mode=2

[App:APP03]
Name=ERP
Folder=work
IsAutoLogin=1
AutoLoginForm=form.ini
Users=alice,张伟
)";

inline constexpr const char* kTestForm = R"([Head]
FORM_ID=0
FORM_RECT=HEAD
FORM_NAME=登录
FORM_TYPE=0
SEND_COM=默认
ORDERINDEX=0

[Book]
FORM_ID=1
FORM_RECT=BOOK
FORM_NAME=账套
FORM_TYPE=2
SEND_COM=
ORDERINDEX=1
CONTEXTLIST=总账|Sales
)";

// Writes the farm (with `extra` appended to its text) and its files; the farm file.
inline std::filesystem::path writeTestFarm(const zep::testing::TempDir& dir,
                                           std::string_view extra = {},
                                           std::string_view replaceFarmSection = {}) {
    std::string farm = kTestFarm;
    if (!replaceFarmSection.empty()) {
        farm.replace(0, farm.find("[Codec]"), replaceFarmSection);
    }
    farm += extra;
    zep::testing::writeFile(dir / "farm.ini", farm);
    zep::testing::writeFile(dir / "app.ico", kIcon);
    zep::testing::writeFile(dir / "app.bmp", kBitmap);
    zep::testing::writeFile(dir / "setup.bin", std::string_view("MZ\x90\x00setup", 9));
    zep::testing::writeFile(dir / "form.ini", kTestForm);
    return dir / "farm.ini";
}

// A value as the agent puts it into a query: UTF-8 to GBK, then percent-encoded.
inline std::string q(std::string_view utf8) {
    return percentEncode(codepage::encode(utf8, codepage::kGbk));
}

inline std::string md5(std::string_view utf8) {
    return encoding::Md5Hex(codepage::encode(utf8, codepage::kGbk));
}

// The reply body in UTF-8, read as INI.
inline ini::IniDoc readReply(const HttpReply& reply) {
    return ini::IniDoc(codepage::decode(reply.body, codepage::kGbk));
}

class FarmSimTest : public ::testing::Test {
  protected:
    // Starts the simulator on the test farm (or the given farm file) with a request log.
    void start(std::vector<std::string> extraArgs = {}) {
        if (farmFile.empty()) {
            farmFile = writeTestFarm(dir);
        }
        std::vector<std::string> args = {"--config", farmFile.string(), "--log-requests",
                                         (dir / "requests.log").string()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        sim = std::make_unique<FarmSimProcess>(args);
        ASSERT_GT(sim->gatewayPort(), 0) << sim->firstLine();
    }
    void SetUp() override { start(); }

    HttpReply get(std::string_view target) { return testing::get(sim->gatewayPort(), target); }

    HttpReply appList(std::string_view user, std::string_view pwd, std::string_view flag, int type,
                      std::string_view policy = "8,y,y,y,n") {
        return get("/ZEPAGENT.xgi?CMD=GETAppList&Language=ZH-CN&User=" + q(user) +
                   "&PWD=" + q(pwd) + "&AuthFlag=" + q(flag) + "&AuthType=" + std::to_string(type) +
                   "&Policy=" + q(policy));
    }
    HttpReply application(std::string_view user, std::string_view pwd, std::string_view flag,
                          int type, std::string_view app) {
        return get("/ZEPAGENT.XGI?CMD=GETApplication&Language=ZH-CN&User=" + q(user) +
                   "&PWD=" + q(pwd) + "&Auth_Flag=" + q(flag) +
                   "&AuthType=" + std::to_string(type) + "&AppID=" + q(app));
    }

    zep::testing::TempDir dir;
    std::filesystem::path farmFile;
    std::unique_ptr<FarmSimProcess> sim;
};

}  // namespace zep::sim::testing
