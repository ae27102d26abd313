/*
 * Tests the connect-plan helpers against one sample launch record. The cases cover
 * shellCommandLine's exact text and its length limit, which counts characters rather than bytes.
 * makeConnectPlan is checked for how it maps record fields and ConnectInputs onto control
 * settings, along with its colour, keyboard-layout and audio tables and its keyboard handling by
 * screen and application mode. The add-in list and shareSessionKey are covered as well.
 * sampleRecord hex-encodes the farm credentials and encodes the login fields with kScramble, and
 * sampleInputs carries the same kScramble, so the plan's decoding must give those values back.
 */
#include "common/session/connectplan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "common/encoding/fields.h"
#include "common/text/hex.h"

namespace zep::session {
namespace {

using zep::profile::TZEPFile;

// The same parameters encode the login fields in sampleRecord and travel in sampleInputs, which is
// what lets makeConnectPlan decode them again.
const zep::encoding::ScrambleParams kScramble{0x1111, 0x2222, 0x3333};

TZEPFile sampleRecord() {
    TZEPFile r;
    r.Farm.Farmprotocol = "HTTP";
    r.Farm.FarmHost = "farm.example";
    r.Farm.FarmPort = 8080;
    r.Farm.UserName = zep::text::HexEncode("farmuser");
    // The password holds a space and a slash, and the expected command line shows both unescaped
    // after /P:.
    r.Farm.PassWord = zep::text::HexEncode("p w/d");
    r.Farm.SessionType = 2;
    r.Farm.ClientDrvType = "C3D5";
    r.Farm.SessionTTL = "from the profile";
    r.SessionID = "SID00000042";
    r.ShellProgram = "C:\\Program Files\\Corvane\\Zep Server\\bin\\ZepShell.exe";
    r.ServerHost = "10.0.0.5";
    r.ServerPort = 5872;
    r.Login_User = zep::encoding::EncodeProfileField("administrator", kScramble);
    // The password's trailing space must survive into ClearTextPassword, while the domain's
    // surrounding spaces are trimmed to "CORP".
    r.Login_PassWord = zep::encoding::EncodeProfileField("s3cret ", kScramble);
    r.Login_domain = zep::encoding::EncodeProfileField(" CORP ", kScramble);
    r.Color = 3;
    r.Redirect_drive = 1;
    r.Redirect_usb = 1;
    r.Redirect_clip = 1;
    return r;
}

ConnectInputs sampleInputs() {
    ConnectInputs in;
    in.settings.UseServerIME = 1;
    in.fingerprint = "A1B2C3";
    in.scramble = kScramble;
    return in;
}

TEST(ShellCommandLine, ByteForByte) {
    const TZEPFile r = sampleRecord();
    ClientSettings s;
    s.UseServerIME = 1;
    // Field order of the expected line: quoted shell path, /N, /U and /P hex-decoded, /T with
    // kDefaultShellToken when no token is passed, /S, /D, /M the fingerprint, an empty /H, /I from
    // UseServerIME, /E the SessionID.
    EXPECT_EQ(shellCommandLine(r, s, "A1B2C3"),
              "\"C:\\Program Files\\Corvane\\Zep Server\\bin\\ZepShell.exe\" /N:APP00000000 "
              "/U:farmuser /P:p w/d /T:31323334353637383930 /S:2 /D:C3D5 /M:A1B2C3 /H: /I:1 "
              "/E:SID00000042");
    // The token is the hexadecimal text of ten decimal digits.
    const std::string token = zep::text::HexDecode(kDefaultShellToken);
    EXPECT_EQ(token.size(), 10u);
    EXPECT_TRUE(std::all_of(token.begin(), token.end(), [](char c) {
        return c >= '0' && c <= '9';
    })) << token;
    // An explicit token replaces the default in /T, and an empty fingerprint leaves /M: empty.
    EXPECT_EQ(shellCommandLine(r, s, "", "00"),
              "\"C:\\Program Files\\Corvane\\Zep Server\\bin\\ZepShell.exe\" /N:APP00000000 "
              "/U:farmuser /P:p w/d /T:00 /S:2 /D:C3D5 /M: /H: /I:1 /E:SID00000042");
}

TEST(ShellCommandLine, DecodesFarmCredentialsInTheProfileCodePage) {
    TZEPFile r = sampleRecord();
    r.Farm.UserName = zep::text::HexEncode("\xd5\xc5");  // GBK
    r.Farm.PassWord = "41420043";                        // ends at the zero byte
    r.Farm.SessionType = -1;
    // 936 is the code page the hex-decoded farm user name is read in; the check expects its UTF-8
    // form on the line.
    const std::string line = shellCommandLine(r, ClientSettings{}, "F", kDefaultShellToken, 936);
    EXPECT_NE(line.find(" /U:\xe5\xbc\xa0 /P:AB /T:"), std::string::npos) << line;
    EXPECT_NE(line.find(" /S:-1 "), std::string::npos) << line;
    // A default ClientSettings gives /I:0, and a negative SessionType is printed as it is.
    EXPECT_NE(line.find(" /I:0 "), std::string::npos) << line;
}

TEST(ShellCommandLine, LengthLimitCountsCharacters) {
    // 255 is the largest length accepted; 255 three-byte UTF-8 characters (765 bytes) still fit,
    // and one more character does not.
    EXPECT_TRUE(startProgramFits(std::string(255, 'a')));
    EXPECT_FALSE(startProgramFits(std::string(256, 'a')));
    std::string wide;
    for (int i = 0; i < 255; ++i) {
        wide += "\xe5\xbc\xa0";
    }
    EXPECT_TRUE(startProgramFits(wide));
    EXPECT_FALSE(startProgramFits(wide + "a"));
}

TEST(ConnectPlan, FromTheRecord) {
    // Only a.so and c.so exist, so the missing path and the empty entry are dropped and the
    // remaining order of addInPaths is kept in the comma list.
    std::set<std::string> existing{"/opt/addin/a.so", "/opt/addin/c.so"};
    ConnectInputs in = sampleInputs();
    in.addInPaths = {"/opt/addin/a.so", "/opt/addin/missing.so", "", "/opt/addin/c.so"};
    in.fileExists = [&](const std::string& p) { return existing.count(p) != 0; };
    const ConnectPlan p = makeConnectPlan(sampleRecord(), in);

    EXPECT_EQ(p.channelNames, "CSML,CSMT");
    EXPECT_EQ(p.channelOptions,
              (std::vector<ChannelOption>{{"CSML", 0x48A00000}, {"CSMT", 0x08800000}}));
    EXPECT_TRUE(p.EnableAutoReconnect);
    EXPECT_EQ(p.MaximizeShell, 0);
    EXPECT_EQ(p.DoubleClickDetect, 1);
    EXPECT_EQ(p.PluginDlls, "/opt/addin/a.so,/opt/addin/c.so");
    EXPECT_EQ(p.farmUrl, "HTTP://farm.example:8080");
    EXPECT_FALSE(p.useProxy);
    EXPECT_EQ(p.Server, "10.0.0.5");
    EXPECT_EQ(p.RDPPort, 5872);
    EXPECT_EQ(p.UserName, "administrator");
    EXPECT_EQ(p.ClearTextPassword, std::optional<std::string>("s3cret "));
    EXPECT_EQ(p.Domain, "CORP");
    // StartProgram must equal the command line built from the same settings and fingerprint.
    EXPECT_EQ(p.StartProgram, shellCommandLine(sampleRecord(), in.settings, "A1B2C3"));
    EXPECT_EQ(p.ColorDepth, 24);
    EXPECT_EQ(p.PerformanceFlags, -1);
    // Drive, USB and clipboard are 1 in the sample; smart cards follow Redirect_usb, while
    // printers and ports stay at the record defaults and read as off.
    EXPECT_TRUE(p.RedirectDrives);
    EXPECT_FALSE(p.RedirectPrinters);
    EXPECT_FALSE(p.RedirectPorts);
    EXPECT_TRUE(p.RedirectSmartCards);
    EXPECT_TRUE(p.RedirectClipboard);
    // The layout comes from CodeConversion (0 in sampleInputs) through the table checked in
    // SettingTables.
    EXPECT_EQ(p.KeyBoardLayoutStr, std::optional<std::string>("0804"));
    EXPECT_EQ(p.AudioRedirectionMode, std::optional<int32_t>(2));
    EXPECT_EQ(p.Compress, 1);
    EXPECT_EQ(p.CachePersistenceActive, 1);
}

TEST(ConnectPlan, ThroughAProxyTheControlUsesTheLocalListener) {
    ConnectInputs in = sampleInputs();
    in.proxy.ProxyType = zep::farm::ProxyHttp;
    in.proxy.ProxyServer = "proxy";
    in.proxy.ProxyPort = 3128;
    const ConnectPlan p = makeConnectPlan(sampleRecord(), in);
    EXPECT_TRUE(p.useProxy);
    EXPECT_EQ(p.Server, "127.0.0.1");
    EXPECT_EQ(p.RDPPort, 0);
    EXPECT_EQ(p.targetHost, "10.0.0.5");
    EXPECT_EQ(p.targetPort, 5872);
    EXPECT_EQ(p.proxy, in.proxy);
}

TEST(ConnectPlan, EmptyPasswordStaysUnset) {
    TZEPFile r = sampleRecord();
    // Empty and whitespace-only passwords, and a field that is not a valid encoding, all leave
    // ClearTextPassword unset rather than set to an empty string.
    for (const char* password : {"", "   ", "\t"}) {
        r.Login_PassWord = zep::encoding::EncodeProfileField(password, kScramble);
        EXPECT_FALSE(makeConnectPlan(r, sampleInputs()).ClearTextPassword.has_value()) << password;
    }
    r.Login_PassWord = "not encoded";
    EXPECT_FALSE(makeConnectPlan(r, sampleInputs()).ClearTextPassword.has_value());
}

TEST(ConnectPlan, SettingTables) {
    // Codes 0 to 3 have their own depths; any other code, negative included, falls back to 15.
    const std::pair<int32_t, int32_t> colours[] = {{0, 8},  {1, 15}, {2, 16}, {3, 24},
                                                   {4, 15}, {5, 15}, {-1, 15}};
    for (const auto& [code, depth] : colours) {
        EXPECT_EQ(colorDepthOf(code), depth) << code;
    }
    // CodeConversion 1 gives 0404, while 0, 2 and 3 give 0804; 4 and above, or negative, leave the
    // layout unset.
    const std::pair<int32_t, std::optional<std::string>> layouts[] = {
        {0, "0804"},       {1, "0404"},       {2, "0804"},       {3, "0804"},
        {4, std::nullopt}, {7, std::nullopt}, {-1, std::nullopt}};
    for (const auto& [conversion, layout] : layouts) {
        ConnectInputs in = sampleInputs();
        in.settings.CodeConversion = conversion;
        EXPECT_EQ(makeConnectPlan(sampleRecord(), in).KeyBoardLayoutStr, layout) << conversion;
    }
    // Redirect_audio 1 gives mode 0 and 0 gives 2; any other value leaves the mode unset.
    const std::pair<int32_t, std::optional<int32_t>> audio[] = {
        {1, 0}, {0, 2}, {2, std::nullopt}, {-1, std::nullopt}};
    for (const auto& [redirect, mode] : audio) {
        TZEPFile r = sampleRecord();
        r.Redirect_audio = redirect;
        EXPECT_EQ(makeConnectPlan(r, sampleInputs()).AudioRedirectionMode, mode) << redirect;
    }
    TZEPFile r = sampleRecord();
    // Only the value 1 turns drive redirection on, so 2 reads as off.
    r.Redirect_drive = 2;
    r.Redirect_printer = 1;
    r.Redirect_port = 1;
    r.Redirect_usb = 0;
    r.Redirect_clip = 0;
    const ConnectPlan p = makeConnectPlan(r, sampleInputs());
    EXPECT_FALSE(p.RedirectDrives);
    EXPECT_TRUE(p.RedirectPrinters);
    EXPECT_TRUE(p.RedirectPorts);
    EXPECT_FALSE(p.RedirectSmartCards);
    EXPECT_FALSE(p.RedirectClipboard);
}

TEST(ConnectPlan, KeyboardByMode) {
    struct Case {
        int32_t screen;
        int32_t appType;
        int32_t windowsKey;
        HotKeys keys;
    };
    // Screen_FULL 3 sets all six hot keys to 0 and turns the Windows key off; screens 1 and 0 with
    // app types other than 1 set only the first key to 0; app type 1 keeps the default HotKeys.
    const Case cases[] = {
        {3, 0, 0, HotKeys{0, 0, 0, 0, 0, 0}},
        {1, 0, 1, HotKeys{0, {}, {}, {}, {}, {}}},
        {0, -1, 1, HotKeys{0, {}, {}, {}, {}, {}}},
        {1, 1, 1, HotKeys{}},  // a full remote desktop keeps Ctrl+Alt+Del
        {2, 1, 1, HotKeys{}},
    };
    for (const Case& c : cases) {
        TZEPFile r = sampleRecord();
        r.Screen_FULL = c.screen;
        r.App_type_mode = c.appType;
        const ConnectPlan p = makeConnectPlan(r, sampleInputs());
        EXPECT_EQ(p.EnableWindowsKey, c.windowsKey) << c.screen << "/" << c.appType;
        EXPECT_EQ(p.hotKeys, c.keys) << c.screen << "/" << c.appType;
    }
}

TEST(ConnectPlan, PluginListWithoutACheckIsEmpty) {
    // A null existence check or an empty path list both give an empty string.
    EXPECT_EQ(pluginList({"/a.so"}, nullptr), "");
    EXPECT_EQ(pluginList({}, [](const std::string&) { return true; }), "");
}

TEST(ShareSessionKey, TrimmedEncodedFields) {
    TZEPFile r;
    r.ServerHost = " 10.0.0.5 ";
    r.ServerPort = 3389;
    r.Login_domain = " 4142 ";
    r.Login_User = "4344";
    r.Login_PassWord = "4546 ";
    r.Screen_FULL = 3;
    r.x64 = 1;
    // The key joins host, port, domain, user, password, Screen_FULL and x64 with "|", trimming
    // spaces and leaving the encoded fields undecoded.
    EXPECT_EQ(shareSessionKey(r), "10.0.0.5|3389|4142|4344|4546|3|1");
}

}  // namespace
}  // namespace zep::session
