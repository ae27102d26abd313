// ZepAgent: the desktop agent. With a command word it runs headless (see
// agent/core/headless.h); without one it is the tray program with its main window.

#include <iostream>
#include <string>
#include <vector>

#include "agent/core/headless.h"
#include "agent/window/app.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (zep::agent::isHeadlessCommand(args)) {
        return zep::agent::runHeadless(args, std::cin, std::cout, std::cerr);
    }
    return zep::agent::window::runAgentWindow(argc, argv);
}
