// ZepAgent: the desktop agent. With a command word it runs headless (see
// agent/core/headless.h); the desktop window comes without one.

#include <iostream>
#include <string>
#include <vector>

#include "agent/core/headless.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (zep::agent::isHeadlessCommand(args)) {
        return zep::agent::runHeadless(args, std::cin, std::cout, std::cerr);
    }
    std::cerr << "ZepAgent: the desktop window is not part of this build yet; commands: list, "
                 "launch APP_ID, check-update, farms\n";
    return zep::agent::kExitUsage;
}
