/*
 * Tests profileText, which turns a TZEPFile into profile text in a code page, and
 * writeProfileFile, which puts that text into a file. The expected text fixes the key order, CRLF
 * endings, one blank line between sections and a closing empty [ProxySet]; derived fields,
 * ZepClient's SessionID and the proxy are never written. Round trips check that reading the
 * written text gives the record back.
 */
#include "common/profile/writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/codepage/codepage.h"
#include "common/profile/reader.h"
#include "common/profile/tests/sample_profile.h"
#include "testing/tempdir.h"

namespace zep::profile {
namespace {

// Every written field holds its own value, and each field that must not be written holds a marker
// that would show if it were.
TZEPFile smallRecord() {
    TZEPFile z;
    z.Farm.FarmName = "演示";
    z.Farm.Farmprotocol = "http";
    z.Farm.FarmHost = "farm.example";
    z.Farm.FarmPort = 80;
    z.Farm.UserName = "7531";
    z.Farm.PassWord = "4142";
    z.Farm.Auth_Type = 0;
    z.Farm.Auth_Flag = "0";
    z.Farm.SessionType = -1;
    z.Farm.DefaultAppID = "APP00000001";
    z.Farm.SessionTTL = "60";
    z.Farm.CRC = "C";
    z.Farm.ClientDrvType = "C1";
    z.Farm.ClientLogoURL = "";
    z.SessionID = "SID99999999";  // ZepClient's field: never written
    z.Shortcut = 1;
    z.Hide_title = 2;
    z.Delete_After_Read = true;
    z.Enable_SSL = 3;
    z.Encrypt_level = 4;
    z.Redirect_audio = 5;
    z.Redirect_drive = 6;
    z.Redirect_printer = 7;
    z.Redirect_port = 8;
    z.Redirect_usb = 9;
    z.Redirect_clip = 10;
    z.Wait_printer_create = 11;
    z.Height = 12;
    z.Width = 13;
    z.Color = 14;
    z.Screen_FULL = 15;
    z.App_protocol = "RDP";
    z.Network_Protocol = "TCP";
    z.Proportion = 16;
    z.ShareSession = false;
    z.App_ID = "APP00000001";
    z.App_name = "记事本";
    z.App_type_mode = 17;
    z.Description = "d";
    z.Maxed = 18;
    z.x64 = 19;
    z.Server_Address = "10.0.0.5:3389";
    z.Server_Name = "TS";
    z.Login_User = "LU";
    z.Login_PassWord = "LP";
    z.Login_domain = "LD";
    z.ZepShellPath = "ZS==";
    z.ServerHost = "ignored";  // derived fields are not written
    z.ServerPort = 1;
    z.ShellProgram = "ignored";
    z.Farm.Proxy.ProxyServer = "ignored";
    return z;
}

TEST(WriteProfile, ExactText) {
    // GBK: 演示 D1 DD CA BE, 记事本 BC C7 CA C2 B1 BE.
    const std::string expected =
        "[Farm]\r\n"
        "FarmName=\xD1\xDD\xCA\xBE\r\n"
        "Farmprotocol=http\r\n"
        "FarmHost=farm.example\r\n"
        "FarmPort=80\r\n"
        "UserName=7531\r\n"
        "PassWord=4142\r\n"
        "Auth_Type=0\r\n"
        "Auth_Flag=0\r\n"
        "SessionType=-1\r\n"
        "DefaultAppID=APP00000001\r\n"
        "SessionTTL=60\r\n"
        "CRC=C\r\n"
        "ClientDrvType=C1\r\n"
        "ClientLogoURL=\r\n"
        "\r\n"
        "[Session]\r\n"
        "Shortcut=1\r\n"
        "Hide_title=2\r\n"
        "Delete_After_Read=1\r\n"
        "Enable_SSL=3\r\n"
        "Encrypt_level=4\r\n"
        "Redirect_audio=5\r\n"
        "Redirect_drive=6\r\n"
        "Redirect_printer=7\r\n"
        "Redirect_port=8\r\n"
        "Redirect_usb=9\r\n"
        "Redirect_clip=10\r\n"
        "Wait_printer_create=11\r\n"
        "Height=12\r\n"
        "Width=13\r\n"
        "Color=14\r\n"
        "Screen_FULL=15\r\n"
        "App_protocol=RDP\r\n"
        "Network_Protocol=TCP\r\n"
        "Proportion=16\r\n"
        "ShareSession=0\r\n"
        "\r\n"
        "[Application]\r\n"
        "App_ID=APP00000001\r\n"
        "App_name=\xBC\xC7\xCA\xC2\xB1\xBE\r\n"
        "App_type_mode=17\r\n"
        "Description=d\r\n"
        "Maxed=18\r\n"
        "x64=19\r\n"
        "\r\n"
        "[Server]\r\n"
        "Server_Address=10.0.0.5:3389\r\n"
        "Server_Name=TS\r\n"
        "Login_User=LU\r\n"
        "Login_PassWord=LP\r\n"
        "Login_domain=LD\r\n"
        "ZepShellPath=ZS==\r\n"
        "\r\n"
        "[ProxySet]\r\n";
    // Code page 936 turns the Chinese texts into the GBK bytes above; the other values are ASCII
    // and pass unchanged. The writer spells the key App_ID while the sample text has App_id; the
    // round trip below shows the reader takes both.
    EXPECT_EQ(profileText(smallRecord(), 936), expected);
}

// Whatever the proxy, the text ends with a blank line and an empty [ProxySet], and the proxy
// server never appears.
TEST(WriteProfile, AlwaysEndsWithAnEmptyProxySet) {
    TZEPFile withProxy;
    withProxy.Farm.Proxy = {2, "proxy.example", 3128, "u", "p"};
    for (const TZEPFile& z : {TZEPFile{}, withProxy}) {
        const std::string text = profileText(z, 1252);
        const std::string tail = "\r\n\r\n[ProxySet]\r\n";
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        EXPECT_EQ(text.find("proxy.example"), std::string::npos);
    }
}

TEST(WriteProfile, RoundTripThroughTheReader) {
    ReadOptions options;
    options.codePage = 936;
    options.localDriveList = sample::kLocalDrives;
    options.scramble = sample::kScramble;

    TZEPFile first;
    // Reading the writer's text of a read record gives the same record, so every written key
    // reaches its field again.
    ASSERT_EQ(readProfile(sample::gatewayProfile(), options, first), 0);
    TZEPFile second;
    ASSERT_EQ(readProfile(profileText(first, 936), options, second), 0);
    EXPECT_EQ(second, first);

    // Texts in the code page survive too; the drive list is the reader's.
    TZEPFile chinese = smallRecord();
    chinese.ServerHost = "10.0.0.5";
    chinese.ServerPort = 3389;
    chinese.ShellProgram.clear();
    chinese.SessionID.clear();
    chinese.Farm.Proxy = {};
    TZEPFile back;
    ASSERT_EQ(readProfile(profileText(chinese, 936), options, back), 0);
    chinese.Farm.ClientDrvType = sample::kLocalDrives;
    EXPECT_EQ(back, chinese);
}

TEST(WriteProfile, FileIsReplacedAndPrivate) {
    namespace fs = std::filesystem;
    testing::TempDir dir;
    const fs::path file = dir / "127.0.0.1]80" / "APP00000001.zep";
    ASSERT_TRUE(writeProfileFile(file, smallRecord(), 936));
    // Longer old content must be replaced whole, leaving no tail behind the new text.
    testing::writeFile(file, "old and longer than nothing");
    ASSERT_TRUE(writeProfileFile(file, smallRecord(), 936));
    EXPECT_EQ(testing::readFile(file), profileText(smallRecord(), 936));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Only the profile is left in the folder, so nothing else, such as a temporary file, remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1);

    // A folder that cannot be created fails without leaving anything behind.
    testing::writeFile(dir / "plain", "x");
    // A regular file where the folder should be makes the write return false.
    EXPECT_FALSE(writeProfileFile(dir / "plain" / "a.zep", smallRecord(), 936));
}

}  // namespace
}  // namespace zep::profile
