/*
 * Tests how the simulated shell reads its launch line. `parseShellCommandLine` splits off a quoted
 * or bare executable path, then expects the switches /N /U /P /T /S /D /M /H /I /E in that exact
 * order, and any deviation fails. `shellLineFault` then judges the values of a parsed line and
 * returns an empty string when it accepts them.
 */
#include "sim/rdpserver/shellcmd.h"

#include <gtest/gtest.h>

#include <string>

namespace zep::sim::rdp {
namespace {

// The password holds a space, a slash and a colon yet comes back whole, so the test expects a
// value to run up to the next expected switch.
TEST(ShellCommandLine, ReadsEverySwitchInOrder) {
    const auto parsed = parseShellCommandLine(
        "\"C:\\Program Files\\Corvane\\Zep Server\\bin\\ZepShell.exe\" /N:APP00000000 /U:alice "
        "/P:pa ss/w:rd /T:31323334353637383930 /S:0 /D:C3D5 /M:A1B2C3D4E /H: /I:1 /E:SID00000001");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const ShellCommandLine& l = parsed.line;
    EXPECT_EQ(l.shellPath, "C:\\Program Files\\Corvane\\Zep Server\\bin\\ZepShell.exe");
    EXPECT_EQ(l.app, "APP00000000");
    EXPECT_EQ(l.farmUser, "alice");
    EXPECT_EQ(l.farmPassword, "pa ss/w:rd");  // values are not escaped by the client
    EXPECT_EQ(l.token, "31323334353637383930");
    EXPECT_EQ(l.sessionType, "0");
    EXPECT_EQ(l.drives, "C3D5");
    EXPECT_EQ(l.fingerprint, "A1B2C3D4E");
    EXPECT_EQ(l.h, "");
    EXPECT_EQ(l.ime, "1");
    EXPECT_EQ(l.sessionId, "SID00000001");
}

// Every value may be empty, and a path without quotes ends at the first space.
TEST(ShellCommandLine, EmptyValuesAndUnquotedPath) {
    const auto parsed =
        parseShellCommandLine("shell.exe /N: /U: /P: /T: /S:0 /D: /M: /H: /I:0 /E:");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.line.shellPath, "shell.exe");
    EXPECT_EQ(parsed.line.farmUser, "");
    EXPECT_EQ(parsed.line.sessionId, "");
}

// Rejected inputs: empty text, an unclosed quote, switches out of order, a missing last switch,
// text glued to the closing quote, and a path with no switches.
TEST(ShellCommandLine, RefusesIncompleteLines) {
    for (const char* text : {
             "",
             "\"unterminated /N:A /U:b /P:c /T:d /S:0 /D: /M: /H: /I:0 /E:x",
             "\"shell\" /U:b /N:A /P:c /T:d /S:0 /D: /M: /H: /I:0 /E:x",  // out of order
             "\"shell\" /N:A /U:b /P:c /T:d /S:0 /D: /M: /H: /I:0",       // no /E:
             "\"shell\"x /N:A /U:b /P:c /T:d /S:0 /D: /M: /H: /I:0 /E:x",
             "notepad.exe",
         }) {
        EXPECT_FALSE(parseShellCommandLine(text).ok) << text;
    }
}

TEST(ShellCommandLine, OnlyThePlaceholderAndTheTokenOfTenDigitsAreTaken) {
    // Asserts that the line parses first, so a non-empty result can only come from
    // `shellLineFault`.
    const auto fault = [](const char* app, const char* token) {
        const auto parsed =
            parseShellCommandLine(std::string("shell /N:") + app + " /U:u /P:p /T:" + token +
                                  " /S:0 /D: /M: /H: /I:0 /E:x");
        EXPECT_TRUE(parsed.ok) << parsed.error;
        return shellLineFault(parsed.line);
    };
    EXPECT_EQ(fault("APP00000000", "31323334353637383930"), "");
    EXPECT_NE(fault("APP00000000", "3132333435363738393A"), "");  // "123456789:"
    // The trailing space stays in the token value and makes it unacceptable.
    EXPECT_NE(fault("APP00000000", "31323334353637383930 "), "");
    EXPECT_NE(fault("APP00000000", ""), "");
    // The only app value accepted is the one in the first case; any other name, or an empty one,
    // is a fault.
    EXPECT_NE(fault("NOTEPAD", "31323334353637383930"), "");
    EXPECT_NE(fault("", "31323334353637383930"), "");
}

}  // namespace
}  // namespace zep::sim::rdp
