/*
 * Splits the remote shell's command line into its path and ten switch values and checks the two
 * fixed switches. The path is either the quoted text or everything before the first " /N:". Each
 * value then runs up to the next expected switch and the last one to the end of the line.
 */
#include "sim/rdpserver/shellcmd.h"

#include <array>

namespace zep::sim::rdp {

// Example: in "\"s.exe\" /N:A /U:a b /P:x ..." the value of /U: is "a b", spaces included. A value
// that itself contains the next switch's text is cut at that point.
ShellCommandParse parseShellCommandLine(std::string_view text) {
    ShellCommandParse result;
    ShellCommandLine& line = result.line;
    std::size_t pos = 0;
    if (!text.empty() && text.front() == '"') {
        const std::size_t close = text.find('"', 1);
        if (close == std::string_view::npos) {
            result.error = "the shell path has no closing quote";
            return result;
        }
        line.shellPath = std::string(text.substr(1, close - 1));
        pos = close + 1;
    } else {
        pos = text.find(" /N:");
        if (pos == std::string_view::npos) {
            result.error = "no /N: switch";
            return result;
        }
        line.shellPath = std::string(text.substr(0, pos));
    }

    const std::array<std::pair<std::string_view, std::string*>, 10> switches = {{
        {" /N:", &line.app},
        {" /U:", &line.farmUser},
        {" /P:", &line.farmPassword},
        {" /T:", &line.token},
        {" /S:", &line.sessionType},
        {" /D:", &line.drives},
        {" /M:", &line.fingerprint},
        {" /H:", &line.h},
        {" /I:", &line.ime},
        {" /E:", &line.sessionId},
    }};
    // The quoted path must be followed at once by " /N:", including its leading space.
    if (text.substr(pos, 4) != switches[0].first) {
        result.error = "the shell path is not followed by /N:";
        return result;
    }
    std::size_t valueStart = pos + 4;
    for (std::size_t i = 0; i < switches.size(); ++i) {
        std::size_t valueEnd = text.size();
        if (i + 1 < switches.size()) {
            valueEnd = text.find(switches[i + 1].first, valueStart);
            if (valueEnd == std::string_view::npos) {
                result.error = "no" + std::string(switches[i + 1].first) + " switch";
                return result;
            }
        }
        *switches[i].second = std::string(text.substr(valueStart, valueEnd - valueStart));
        // Every switch text is exactly four characters, so adding 4 skips past it to its value.
        valueStart = valueEnd + 4;
    }
    result.ok = true;
    return result;
}

// Checks /N: before /T: and reports only the first fault; both comparisons are exact byte matches.
std::string shellLineFault(const ShellCommandLine& line) {
    if (line.app != kShellAppPlaceholder) {
        return "/N: is not the application placeholder";
    }
    if (line.token != kShellToken) {
        return "/T: is not the session token";
    }
    return {};
}

}  // namespace zep::sim::rdp
