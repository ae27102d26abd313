/*
 * Tests how a client ini adjusts a launch record and which serial and parallel port mappings it
 * yields. applyClientIni reads the [Local Property], [ZepClient] and [FingerPrints] sections. It
 * narrows the TZEPFile device switches and colour in place and returns the client-only
 * ClientSettings. applyOpenDocument then adds a document to open, and portRedirects reads only
 * [Ports]. Each table test copies its profile, applies an IniDoc built from CRLF text and streams
 * the ini text with a failure, so the failing case can be told apart.
 */
#include "common/session/overrides.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zep::session {
namespace {

using zep::profile::TZEPFile;

// All six device switches at 1, the only profile value the local switches may replace; colour
// defaults to 0.
TZEPFile allRedirected(int32_t color = 0) {
    TZEPFile r;
    r.Redirect_usb = r.Redirect_port = r.Redirect_drive = 1;
    r.Redirect_audio = r.Redirect_printer = r.Redirect_clip = 1;
    r.Color = color;
    return r;
}

// The six switches as one value, so a case checks them all with a single EXPECT_EQ; the defaulted
// operator== compares member by member.
struct Switches {
    int32_t usb, port, drive, audio, printer, clip;
    bool operator==(const Switches&) const = default;
};

// The order here (usb, port, drive, audio, printer, clip) is the order of the braces in every
// expected value below.
Switches switchesOf(const TZEPFile& r) {
    return {r.Redirect_usb,   r.Redirect_port,    r.Redirect_drive,
            r.Redirect_audio, r.Redirect_printer, r.Redirect_clip};
}

TEST(ClientIni, LocalSwitchesOnlyNarrowWhatTheProfileAllows) {
    struct Case {
        const char* ini;
        TZEPFile profile;
        Switches expected;
    };
    // A default record: asking for devices in the ini leaves it all zero, since local switches can
    // only narrow.
    TZEPFile none;
    TZEPFile mixed = allRedirected();
    mixed.Redirect_audio = 0;
    // A port value of 2 is not 1, so MapCOM=0 must leave it at 2.
    mixed.Redirect_port = 2;
    TZEPFile fileServer;
    // With App_type_mode 5 the drive switch comes out 1 even against MapDisk=0, while the other
    // switches keep the record's defaults.
    fileServer.App_type_mode = 5;
    // Trace of the first case: no [Local Property] keys, so audio and printer drop to 0 by default
    // and usb, port, drive and clip stay 1. In the second case each ini value replaces a 1.
    const Case cases[] = {
        // Defaults: sound and printers off, the rest kept.
        {"", allRedirected(), {1, 1, 1, 0, 0, 1}},
        {"[Local Property]\r\nMapUSB=0\r\nMapCOM=0\r\nMapDisk=0\r\nMapSound=1\r\nMapPrinter=1\r\n"
         "MapClipboard=0\r\n",
         allRedirected(),
         {0, 0, 0, 1, 1, 0}},
        // A profile value other than 1 is never replaced.
        {"[Local Property]\r\nMapSound=1\r\nMapCOM=0\r\n", mixed, {1, 2, 1, 0, 0, 1}},
        {"[Local Property]\r\nMapUSB=1\r\nMapDisk=1\r\nMapSound=1\r\n", none, {0, 0, 0, 0, 0, 0}},
        // Values other than 0 and 1 pass through as the ini gives them.
        {"[Local Property]\r\nMapDisk=7\r\n", allRedirected(), {1, 1, 7, 0, 0, 1}},
        // App_type_mode 5 redirects the drives whatever the settings say.
        {"[Local Property]\r\nMapDisk=0\r\n", fileServer, {0, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        TZEPFile r = c.profile;
        // The IniDoc is a temporary; applyClientIni changes r in place and its returned settings
        // are ignored here.
        applyClientIni(zep::ini::IniDoc(c.ini), r);
        EXPECT_EQ(switchesOf(r), c.expected) << c.ini;
    }
}

// Colour is capped, never raised: without a Color key any profile above 1 becomes 1 (2 and 3 give
// 1, 0 and 1 stay). Color=3 against 2 keeps 2, Color=0 lowers 3 to 0, and the unparsable "oops"
// acts like a missing key, giving 1.
TEST(ClientIni, ColourCanOnlyBeLowered) {
    struct Case {
        const char* ini;
        int32_t profile;
        int32_t expected;
    };
    const Case cases[] = {
        {"[Local Property]\r\nColor=3\r\n", 2, 2},
        {"[Local Property]\r\nColor=1\r\n", 2, 1},
        {"", 2, 1},
        {"", 3, 1},
        {"", 0, 0},
        {"", 1, 1},
        {"[Local Property]\r\nColor=0\r\n", 3, 0},
        {"[Local Property]\r\nColor=oops\r\n", 3, 1},
    };
    for (const Case& c : cases) {
        // A fresh record per case, so only Color differs between them.
        TZEPFile r;
        r.Color = c.profile;
        applyClientIni(zep::ini::IniDoc(c.ini), r);
        EXPECT_EQ(r.Color, c.expected) << c.ini << " profile " << c.profile;
    }
}

TEST(ClientIni, ClientOnlyValues) {
    TZEPFile r;
    // An empty ini gives exactly the default ClientSettings, whose logon timeout is 30000.
    const ClientSettings defaults = applyClientIni(zep::ini::IniDoc(""), r);
    EXPECT_EQ(defaults, ClientSettings{});
    EXPECT_EQ(defaults.FLogonTimeout, 30000);

    // Four keys from three sections land in four ClientSettings fields; section names other than
    // [Local Property] are matched as written here.
    const ClientSettings set = applyClientIni(
        zep::ini::IniDoc("[ZepClient]\r\nTimeOut=45000\r\n[Local Property]\r\nUseServerIME=1\r\n"
                         "CodeConversion=2\r\n[FingerPrints]\r\nUSE=3\r\n"),
        r);
    EXPECT_EQ(set.FLogonTimeout, 45000);
    EXPECT_EQ(set.UseServerIME, 1);
    EXPECT_EQ(set.CodeConversion, 2);
    EXPECT_EQ(set.FingerprintUse, 3);

    // A watchdog that can never fire is not accepted.
    for (const char* bad : {"0", "-5", "soon"}) {
        // Zero, a negative number and a non-number each fall back to the 30000 default rather than
        // being stored.
        const std::string ini = std::string("[ZepClient]\r\nTimeOut=") + bad + "\r\n";
        EXPECT_EQ(applyClientIni(zep::ini::IniDoc(ini), r).FLogonTimeout, 30000) << bad;
    }
}

// applyOpenDocument forces Redirect_drive back to 1 after MapDisk=0 turned it off, and records the
// path in the settings, which is why s is not const.
TEST(ClientIni, OpenDocumentRedirectsTheDrives) {
    TZEPFile r;
    ClientSettings s = applyClientIni(zep::ini::IniDoc("[Local Property]\r\nMapDisk=0\r\n"), r);
    // In C++ source the literal reads \\tsclient\C\Docs\a.txt.
    applyOpenDocument("\\\\tsclient\\C\\Docs\\a.txt", r, s);
    EXPECT_EQ(r.Redirect_drive, 1);
    EXPECT_EQ(s.OpenDocument, "\\\\tsclient\\C\\Docs\\a.txt");
}

// Only entries named COM or LPT with a number in the accepted range qualify. Each must map to a
// path below "/dev/" that has a name after the slash and no "..". Names come out in upper case
// ("com1" gives "COM1"), and a repeated name keeps its first line.
TEST(ClientIni, PortsAreOnlyTheListedDevicesUnderDev) {
    const zep::ini::IniDoc ini(
        "[Ports]\r\n"
        "com1=/dev/ttyS0\r\n"
        "COM2=/dev/serial/by-id/usb-FTDI-if00\r\n"
        "LPT1=/dev/lp0\r\n"
        "COM3=/home/user/.ssh/id_rsa\r\n"  // not a device
        "COM4=/dev/../etc/shadow\r\n"
        "COM5=/dev/\r\n"
        "COM6=dev/ttyS1\r\n"
        "COM0=/dev/ttyS2\r\n"  // no such port
        "COM257=/dev/ttyS3\r\n"
        "LPT10=/dev/lp1\r\n"
        "AUX=/dev/ttyS4\r\n"
        "COM1=/dev/ttyS5\r\n"  // the first line of a name counts
        "COM7=\r\n");
    // The result keeps the order of the lines in the ini.
    EXPECT_EQ(portRedirects(ini),
              (std::vector<PortRedirect>{{"COM1", "/dev/ttyS0"},
                                         {"COM2", "/dev/serial/by-id/usb-FTDI-if00"},
                                         {"LPT1", "/dev/lp0"}}));
    // MapCOM alone names no device, so without a [Ports] section there is nothing to redirect.
    EXPECT_TRUE(portRedirects(zep::ini::IniDoc("[Local Property]\r\nMapCOM=1\r\n")).empty());

    // Forty valid entries; the expected size shows the list stops at kMaxPortRedirects.
    std::string many = "[Ports]\r\n";
    for (int i = 1; i <= 40; ++i) {
        many += "COM" + std::to_string(i) + "=/dev/ttyS" + std::to_string(i) + "\r\n";
    }
    EXPECT_EQ(portRedirects(zep::ini::IniDoc(many)).size(), kMaxPortRedirects);
}

}  // namespace
}  // namespace zep::session
