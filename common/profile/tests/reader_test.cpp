/*
 * Tests readProfile, which fills a TZEPFile from a profile's INI text, or from an IniDoc the
 * caller parsed, under ReadOptions: code page, local drive list, scramble parameters and whether
 * the reader is ZepClient. The cases cover where each key lands, defaults for missing or
 * non-numeric values, the fields derived while reading (cut farm protocol and host, server host
 * and port, shell program), the full-desktop rule, widths counted in code-page bytes, and texts
 * that are too long or no profile at all.
 */
#include "common/profile/reader.h"

#include <gtest/gtest.h>

#include <string>

#include "common/codepage/codepage.h"
#include "common/encoding/fields.h"
#include "common/profile/tests/sample_profile.h"

namespace zep::profile {
namespace {

using sample::crlf;

// The agent's options: sessionClient keeps its default, and the tests below show that this leaves
// SessionID and ShellProgram empty.
ReadOptions agentOptions(int codePage = 936) {
    ReadOptions o;
    o.codePage = codePage;
    o.localDriveList = sample::kLocalDrives;
    o.scramble = sample::kScramble;
    return o;
}

// ZepClient's options, which fill SessionID and ShellProgram on top of the agent's fields.
ReadOptions clientOptions(int codePage = 936) {
    ReadOptions o = agentOptions(codePage);
    o.sessionClient = true;
    return o;
}

// EXPECT_EQ rather than ASSERT_EQ, as gtest's ASSERT macros need a function returning void; a
// failure is still reported and the record read so far is returned.
TZEPFile read(const std::string& text, const ReadOptions& options) {
    TZEPFile z;
    EXPECT_EQ(readProfile(text, options, z), 0);
    return z;
}

TEST(ReadProfile, EveryKeyReachesItsField) {
    // The agent gets the gateway record exactly; ZepClient gets the same plus two fields.
    EXPECT_EQ(read(sample::gatewayProfile(), agentOptions()), sample::gatewayRecord());

    TZEPFile expected = sample::gatewayRecord();
    expected.SessionID = "SID00001234";
    // The sample has x64=1, so the file name becomes ZepShell64.exe while the folder comes from
    // ZepShellPath.
    expected.ShellProgram = "D:\\Zep\\bin\\ZepShell64.exe";  // x64=1
    EXPECT_EQ(read(sample::gatewayProfile(), clientOptions()), expected);
}

TEST(ReadProfile, MissingKeysReadAsTheirDefaults) {
    // An empty text has no keys, so every field takes its default: -1 for the three type fields,
    // 5872 for the server port, a zero session id and the default shell path; the drive list still
    // comes from the options.
    const TZEPFile z = read("", clientOptions());
    EXPECT_EQ(z.Farm.Auth_Type, -1);
    EXPECT_EQ(z.Farm.SessionType, -1);
    EXPECT_EQ(z.App_type_mode, -1);
    EXPECT_EQ(z.Farm.FarmPort, 0);
    EXPECT_EQ(z.Screen_FULL, 0);
    EXPECT_FALSE(z.ShareSession);
    EXPECT_EQ(z.Farm.FarmHost, "");
    EXPECT_EQ(z.ServerHost, "");
    EXPECT_EQ(z.ServerPort, 5872);
    EXPECT_EQ(z.SessionID, "SID00000000");
    EXPECT_EQ(z.ShellProgram, "C:\\Program Files\\Corvane\\Zep Server\\bin\\ZepShell.exe");
    EXPECT_EQ(z.Farm.ClientDrvType, sample::kLocalDrives);

    // Values that are not numbers read as the default too.
    const TZEPFile bad = read(crlf({"[Farm]", "Auth_Type=x", "FarmPort=80a", "[Application]",
                                    "App_type_mode=", "Maxed=one"}),
                              agentOptions());
    EXPECT_EQ(bad.Farm.Auth_Type, -1);
    // "80a" does not read as 80: a number must be the whole value.
    EXPECT_EQ(bad.Farm.FarmPort, 0);
    EXPECT_EQ(bad.App_type_mode, -1);
    EXPECT_EQ(bad.Maxed, 0);
}

TEST(ReadProfile, SessionIdIsZepClientsOnly) {
    // The agent's own profiles never carry one.
    EXPECT_EQ(read(crlf({"[Farm]", "FarmName=x"}), clientOptions()).SessionID, "SID00000000");
    EXPECT_EQ(read(crlf({"[Farm]", "SessionID=SID00000077"}), clientOptions()).SessionID,
              "SID00000077");
    // SessionID is cut to its width of 11 bytes, so "SID000000770000" keeps "SID00000077".
    EXPECT_EQ(read(crlf({"[Farm]", "SessionID=SID000000770000"}), clientOptions()).SessionID,
              "SID00000077");  // text 11
    // The agent leaves SessionID and ShellProgram empty even when the key is present.
    const TZEPFile agent = read(crlf({"[Farm]", "SessionID=SID00000077"}), agentOptions());
    EXPECT_EQ(agent.SessionID, "");
    EXPECT_EQ(agent.ShellProgram, "");
}

// Farmprotocol loses "/1.1" and whatever follows it, while "/1.0" stays; FarmHost is cut at its
// first ":", so "a:b:c" gives "a" and ":80" gives "".
TEST(ReadProfile, FarmAddressCuts) {
    const struct {
        std::string protocol, host;
        std::string expectedProtocol, expectedHost;
    } cases[] = {
        {"HTTP/1.1", "host:8080", "HTTP", "host"}, {"http", "host", "http", "host"},
        {"https/1.1x", "a:b:c", "https", "a"},     {"/1.1", ":80", "", ""},
        {"HTTP/1.0", "host", "HTTP/1.0", "host"},
    };
    for (const auto& c : cases) {
        const TZEPFile z = read(
            crlf({"[Farm]", "Farmprotocol=" + c.protocol, "FarmHost=" + c.host}), agentOptions());
        EXPECT_EQ(z.Farm.Farmprotocol, c.expectedProtocol) << c.protocol;
        EXPECT_EQ(z.Farm.FarmHost, c.expectedHost) << c.host;
    }
}

// Server_Address is kept as given; ServerHost is the part before the first ":", cut to 50 bytes,
// and ServerPort is the part after it only when that is a whole number, else 5872. With "a:1:2"
// the rest "1:2" is no number, so the port is 5872; with ":3389" the host is empty and the port
// 3389.
TEST(ReadProfile, ServerAddressGivesHostAndPort) {
    const struct {
        std::string address;
        std::string host;
        int32_t port;
    } cases[] = {
        {"10.0.0.5:3390", "10.0.0.5", 3390},
        {"10.0.0.5", "", 5872},  // no ":" gives no host
        {"ts01:", "ts01", 5872},
        {"ts01:rdp", "ts01", 5872},
        {"ts01:3389x", "ts01", 5872},
        {":3389", "", 3389},
        {"a:1:2", "a", 5872},
        {std::string(60, 'h') + ":3389", std::string(50, 'h'), 3389},  // host cut to 50
    };
    for (const auto& c : cases) {
        const TZEPFile z = read(crlf({"[Server]", "Server_Address=" + c.address}), agentOptions());
        EXPECT_EQ(z.Server_Address, c.address);
        EXPECT_EQ(z.ServerHost, c.host) << c.address;
        EXPECT_EQ(z.ServerPort, c.port) << c.address;
    }
}

// With App_type_mode 1, Screen_FULL 3 becomes 1, other screen values stay, and ShareSession is
// cleared; any other mode, including a missing one (-1), keeps both as given.
TEST(ReadProfile, FullDesktopNeverRunsSeamlessOrShared) {
    const struct {
        int typeMode, screen;
        int expectedScreen;
        bool expectedShare;
    } cases[] = {
        {1, 3, 1, false}, {1, 2, 2, false}, {1, 0, 0, false},
        {0, 3, 3, true},  {5, 3, 3, true},  {-1, 3, 3, true},
    };
    for (const auto& c : cases) {
        const TZEPFile z =
            read(crlf({"[Session]", "Screen_FULL=" + std::to_string(c.screen), "ShareSession=1",
                       "[Application]", "App_type_mode=" + std::to_string(c.typeMode)}),
                 agentOptions());
        EXPECT_EQ(z.Screen_FULL, c.expectedScreen) << c.typeMode << " " << c.screen;
        EXPECT_EQ(z.ShareSession, c.expectedShare) << c.typeMode << " " << c.screen;
    }
}

// ClientDrvType in the text is never used: the field takes the options' drive list, cut to 50
// bytes, and is empty when that list is empty.
TEST(ReadProfile, DriveListIsAlwaysTheReadersOwn) {
    const std::string text = crlf({"[Farm]", "ClientDrvType=A4B4C1"});
    EXPECT_EQ(read(text, agentOptions()).Farm.ClientDrvType, "C1H4Z5");
    ReadOptions none = agentOptions();
    none.localDriveList = "";
    EXPECT_EQ(read(text, none).Farm.ClientDrvType, "");
    ReadOptions many = agentOptions();
    many.localDriveList = std::string(60, 'C');
    EXPECT_EQ(read(text, many).Farm.ClientDrvType, std::string(50, 'C'));
}

TEST(ReadProfile, WidthsCountCodePageBytesAndNeverSplitACharacter) {
    std::string zhong30;
    for (int i = 0; i < 30; ++i) {
        zhong30 += "中";
    }
    std::string zhong24 = zhong30.substr(0, 24 * 3);  // UTF-8: 3 bytes each
    std::string zhong200;
    for (int i = 0; i < 200; ++i) {
        zhong200 += "文";
    }
    const std::string utf8 = crlf({
        "[Farm]",
        "FarmName=a" + zhong30,  // 61 GBK bytes into 50: "a" and 24 characters
        "SessionTTL=" + std::string(40, '7'),
        "[Application]",
        "App_name=" + zhong200,  // 400 GBK bytes into 255: 127 characters
        "[Server]",
        "Login_domain=" + std::string(51, 'd'),
    });
    // The text is encoded to GBK before reading, so the reader gets code-page bytes and must
    // return UTF-8.
    const TZEPFile z = read(codepage::encode(utf8, 936), agentOptions(936));
    // "a" takes 1 GBK byte and leaves 49, which hold 24 two-byte characters (48 bytes); a 25th
    // would end at byte 51, so it is dropped whole.
    EXPECT_EQ(z.Farm.FarmName, "a" + zhong24);
    // SessionTTL is cut to 30 bytes.
    EXPECT_EQ(z.Farm.SessionTTL, std::string(30, '7'));
    // 255 bytes hold 127 two-byte characters (254 bytes); the 128th would end at byte 256.
    EXPECT_EQ(z.App_name, zhong200.substr(0, 127 * 3));
    // Login_domain is cut to 50 bytes.
    EXPECT_EQ(z.Login_domain, std::string(50, 'd'));

    // The same text in Big5 is decoded with its own code page.
    const TZEPFile big5 =
        read(codepage::encode(crlf({"[Farm]", "FarmName=繁體"}), 950), agentOptions(950));
    EXPECT_EQ(big5.Farm.FarmName, "繁體");
}

// An empty or undecodable ZepShellPath gives the default path; only x64 equal to 1 replaces the
// file name after the last "\", "/" or ":" with ZepShell64.exe, or the whole value when there is
// none of these; the decoded path ends at its first NUL.
TEST(ReadProfile, ShellProgramDefaultsAndSixtyFourBitRule) {
    const auto enc = [](const std::string& path) {
        return encoding::EncodeScrambledBase64(path, sample::kScramble);
    };
    const std::string def = "C:\\Program Files\\Corvane\\Zep Server\\bin\\ZepShell.exe";
    const std::string def64 = "C:\\Program Files\\Corvane\\Zep Server\\bin\\ZepShell64.exe";
    const struct {
        std::string value;
        int x64;
        std::string expected;
    } cases[] = {
        {"", 0, def},
        {"", 1, def64},
        {enc("E:\\Zep\\ZepShell.exe"), 0, "E:\\Zep\\ZepShell.exe"},
        {enc("E:\\Zep\\ZepShell.exe"), 1, "E:\\Zep\\ZepShell64.exe"},
        {enc("E:\\Zep\\ZepShell.exe"), 2, "E:\\Zep\\ZepShell.exe"},
        {enc("E:/Zep/shell.exe"), 1, "E:/Zep/ZepShell64.exe"},
        {enc("E:shell.exe"), 1, "E:ZepShell64.exe"},
        {enc("shell.exe"), 1, "ZepShell64.exe"},
        {enc(std::string("E:\\a.exe\0junk", 13)), 0, "E:\\a.exe"},
        {"not base64!", 0, def},                               // damaged values decode to nothing
        {enc("E:\\Zep\\ZepShell.exe").substr(0, 25), 0, def},  // cut Base64
    };
    for (const auto& c : cases) {
        const TZEPFile z = read(crlf({"[Application]", "x64=" + std::to_string(c.x64), "[Server]",
                                      "ZepShellPath=" + c.value}),
                                clientOptions());
        EXPECT_EQ(z.ShellProgram, c.expected) << c.value << " x64=" << c.x64;
        EXPECT_EQ(z.ZepShellPath, c.value);  // kept as given, for writing back
    }
    // A path in the code page comes out as UTF-8.
    const std::string gbkPath = codepage::encode("D:\\应用\\ZepShell.exe", 936);
    EXPECT_EQ(decodeShellProgram(enc(gbkPath), 0, 936, sample::kScramble),
              "D:\\应用\\ZepShell.exe");
}

// Fields without a key in the profile (proxy, PIN, AutoLogin here) keep what the caller set, so
// the record is not reset before reading.
TEST(ReadProfile, OnlyTheProfilesFieldsAreAssigned) {
    TZEPFile z;
    z.Farm.Proxy.ProxyType = 2;
    z.Farm.Proxy.ProxyServer = "proxy.example";
    z.Farm.PIN = "MTIzNA==";
    z.Farm.AutoLogin = true;
    ASSERT_EQ(readProfile(sample::gatewayProfile(), agentOptions(), z), 0);
    EXPECT_EQ(z.Farm.Proxy.ProxyType, 2);
    EXPECT_EQ(z.Farm.Proxy.ProxyServer, "proxy.example");
    EXPECT_EQ(z.Farm.PIN, "MTIzNA==");
    EXPECT_TRUE(z.Farm.AutoLogin);
}

TEST(ReadProfile, TextsThatAreNoProfile) {
    TZEPFile z;
    // A text longer than kMaxProfileBytes is the one failure shown, and returns -1.
    EXPECT_EQ(readProfile(std::string(kMaxProfileBytes + 1, 'x'), clientOptions(), z), -1);
    // Garbage is read as a profile without keys: nothing to fail on.
    const char bytes[] = "\x00\xFF[\xD6]\r\n=\x81=\n[Farm\nFarmPort=\xFE\xFE";
    const std::string garbage(bytes, sizeof bytes - 1);
    // Bytes outside any code page, keys without names and an unclosed section are no error;
    // numbers keep their defaults.
    EXPECT_EQ(readProfile(garbage, clientOptions(), z), 0);
    EXPECT_EQ(z.Farm.FarmPort, 0);
    EXPECT_EQ(z.ServerPort, 5872);
}

TEST(ReadProfile, ReadsAnIniTheCallerParsed) {
    // A document the caller parsed reads the same as its text.
    const ini::IniDoc doc(sample::gatewayProfile());
    TZEPFile z;
    ASSERT_EQ(readProfile(doc, agentOptions(), z), 0);
    EXPECT_EQ(z, sample::gatewayRecord());
}

}  // namespace
}  // namespace zep::profile
