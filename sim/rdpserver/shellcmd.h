#pragma once
// The remote shell's command line, as the session client puts it into the session's
// start program:
//
//   "<shell path>" /N:<app> /U:<farm user> /P:<farm password> /T:<token> /S:<type>
//     /D:<drives> /M:<fingerprint> /H:<empty> /I:<ime> /E:<session id>
//
// The client inserts values as they are, without quoting or escaping, so a value may
// hold spaces or even a slash. The switches always come in this order, which is what
// makes the line readable: each value runs up to the next expected switch.

#include <string>
#include <string_view>

namespace zep::sim::rdp {

struct ShellCommandLine {
    std::string shellPath;     // without the quotes
    std::string app;           // /N: the placeholder "APP00000000"
    std::string farmUser;      // /U:
    std::string farmPassword;  // /P:
    std::string token;         // /T: the client's fixed session token
    std::string sessionType;   // /S: decimal
    std::string drives;        // /D:
    std::string fingerprint;   // /M:
    std::string h;             // /H: always empty
    std::string ime;           // /I: decimal
    std::string sessionId;     // /E:
};

struct ShellCommandParse {
    bool ok = false;
    ShellCommandLine line;
    std::string error;  // why the line was refused
};

// A line without every switch, in order, is refused; texts are taken byte for byte.
ShellCommandParse parseShellCommandLine(std::string_view text);

// What the remote shell expects of every client: the application placeholder (the real
// application is asked for over the shell channel) and the fixed session token, the
// hexadecimal text of the ten digits "1234567890".
inline constexpr std::string_view kShellAppPlaceholder = "APP00000000";
inline constexpr std::string_view kShellToken = "31323334353637383930";

// Why the remote shell refuses a parsed line's fixed switches (/N: and /T:); empty when
// it takes them. Who /U: names is the farm's to check.
std::string shellLineFault(const ShellCommandLine& line);

}  // namespace zep::sim::rdp
