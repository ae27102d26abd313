// ZepAgent: the desktop agent. With a command word it runs headless (see
// agent/core/headless.h); without one it is the tray program with its main window.
// Exit codes: 0 success, 1 failure (no display for the desktop agent, a refused
// sign-in...), 2 usage; the headless commands add theirs (README).

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "agent/core/headless.h"
#include "agent/window/app.h"
#include "common/update/version.h"
#include "platform/base/display.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto given = [&args](const char* option) {
        return std::find(args.begin(), args.end(), option) != args.end();
    };
    if (given("--help")) {
        std::cout << zep::agent::usageText();
        return 0;
    }
    if (given("--version")) {
        std::cout << "ZepAgent " << zep::update::agentVersionText() << "\n";
        return 0;
    }
    if (zep::agent::isHeadlessCommand(args)) {
        return zep::agent::runHeadless(args, std::cin, std::cout, std::cerr);
    }
    // Options of the toolkit (-platform, -display...) pass; a word is a command.
    if (!args.empty() && !args.front().starts_with('-')) {
        std::cerr << "ZepAgent: unknown command \"" << args.front() << "\"\n"
                  << zep::agent::usageText();
        return 2;
    }
    if (!zep::platform::displayAvailable()) {
        std::cerr << zep::platform::noDisplayMessage("ZepAgent")
                  << "; the commands of ZepAgent --help run without one\n";
        return 1;
    }
    return zep::agent::window::runAgentWindow(argc, argv);
}
