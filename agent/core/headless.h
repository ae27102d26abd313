#pragma once
// The agent's commands without a window, for scripts and tests:
//   ZepAgent list [options]            the published applications, one per line
//   ZepAgent launch APP_ID [options]   writes the launch profile and starts the session
//   ZepAgent check-update [options]    the update check's result number (0 to 4)
//   ZepAgent farms [--json]            the stored farms
// Options: --farm ADDRESS (else the auto farm), --user NAME, --password-stdin (the
// password is read from the first line of standard input and never from the command
// line), --auth-type N, --json, --no-open (launch only).
//
// They sign in the way the desktop agent does (same requests, same stored farm) but
// take no single-instance lock and need no display.

#include <iosfwd>
#include <string>
#include <vector>

namespace zep::agent {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitGatewayError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUpdateRequired = 3;
inline constexpr int kExitLocalError = 4;

// True when args[0] names a headless command.
bool isHeadlessCommand(const std::vector<std::string>& args);
// The usage of the program, headless commands and desktop agent alike.
std::string usageText();

int runHeadless(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                std::ostream& err);

}  // namespace zep::agent
